#pragma once
// Values of the whole report library that every part of it reads: its key in
// the key store, the design resolution of every coordinate, the switch that
// makes bracketed texts read empty, and the localised strings (TRMLocale and
// RMLocalizedString over the program's own string table).
#include <QString>
#include <functional>

// Set while a band entry must show no values: bracketed texts read empty.
extern bool RMEmptyValuesFlag;
// Design resolution of every coordinate of the library.
extern int RMScreenDpi;

// The library's key in the key store: "Software\QRX SoftWare\Dorudi Zoridaz".
QString RMRegistryKey();

// Look-up of the library's user-visible texts by string-table id.
class TRMLocale {
 public:
  TRMLocale() = default;
  // Asked first; a non-empty answer wins.
  std::function<void(int Id, QString& Text)> OnLocalize;
  bool LocalPropNames = false;
  // The text of the id: OnLocalize's answer, else the program's own string
  // table; empty text when the table lacks the id.
  QString LoadString(int Id) const;
};

TRMLocale* RMGetLocale();
QString RMLocalizedString(int Id);
// The program's own string table entry (empty when absent).
QString RMStringTableText(int Id);
