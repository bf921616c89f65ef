/*
 * Holds the library-wide settings and finds localised texts: one shared locale, created on first
 * use, asks its hook before falling back to the string table.
 */
#include "report/expr/rm_library.h"

bool RMEmptyValuesFlag = false;
int RMScreenDpi = 96;

QString RMRegistryKey() { return QStringLiteral("Software\\QRX SoftWare\\Dorudi Zoridaz"); }

QString TRMLocale::LoadString(int Id) const {
  if (OnLocalize) {
    QString text;
    OnLocalize(Id, text);
    if (!text.isEmpty()) return text;
  }
  return RMStringTableText(Id);
}

TRMLocale* RMGetLocale() {
  static TRMLocale locale;
  return &locale;
}

QString RMLocalizedString(int Id) { return RMGetLocale()->LoadString(Id); }
