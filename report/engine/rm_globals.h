#pragma once
// Engine-wide objects and values of the report library, kept in one place:
// the global expression parser, the script interpreter and its variables,
// the display-format tables, the library's key in the key store and the
// localised string table (TRMLocale / RMLocalizedString). They are created
// once, on first use, and live until the program ends.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "report/engine/rm_interpreter.h"
#include "report/engine/rm_parser.h"
#include "report/engine/rm_variables.h"

class QObject;
class TRMReport;

// The report being shown or printed (none outside report work).
extern TRMReport* RMActiveReport;
// The owner of the active report and its second owner component (searched
// for data sets when the owner does not hold them); set by the report.
extern QObject* RMActiveReportOwner;
extern QObject* RMActiveReportSecondOwner;
// Set while a band entry must show no values: bracketed texts read empty.
extern bool RMEmptyValuesFlag;
// Design resolution of every coordinate of the library.
extern int RMScreenDpi;

// The engine's script interpreter: names resolve to the global variables and
// assignments store into them (the report binds the rest when it prepares).
class TInterpretator : public TRMInterpretator {
 public:
  void ResolveName(const QString& Name, QVariant& Value) override;
  void AssignName(const QString& Name, const QVariant& Value) override;
};

class TRMGlobals {
 public:
  TRMGlobals();
  ~TRMGlobals();
  TRMGlobals(const TRMGlobals&) = delete;
  TRMGlobals& operator=(const TRMGlobals&) = delete;

  TInterpretator* Interpreter() { return interpreter_.get(); }
  TRMVariables* Variables() { return variables_.get(); }
  TRMParser* Parser() { return parser_.get(); }

  QStringList BandTypeNames;   // 23 names, band types 0..22
  QStringList BooleanFormats;  // strings 47169..47172
  QStringList DateFormats;     // strings 47174..47180
  QStringList TimeFormats;     // strings 47181..47184
  int DefaultCharset = 134;    // string 47337

 private:
  std::unique_ptr<TInterpretator> interpreter_;
  std::unique_ptr<TRMVariables> variables_;
  std::unique_ptr<TRMParser> parser_;
};

// The one TRMGlobals of the process, created on first use.
TRMGlobals& RMGlobals();
TRMParser* RMGlobalParser();
TInterpretator* RMGlobalInterpreter();
TRMVariables* RMGlobalVariables();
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
