/*
 * Holds the engine's shared state: plain global variables, plus TRMGlobals and TRMLocale, which
 * are built on first use. The TRMGlobals constructor fills its tables through RMLocalizedString,
 * which goes through the locale rather than RMGlobals(). Those texts are read once, so an
 * OnLocalize handler must be installed before the first RMGlobals() call to affect them, while
 * later look-ups ask it each time.
 */
#include "report/engine/rm_globals.h"

#include "report/engine/rm_utils.h"

TRMReport* RMActiveReport = nullptr;
QObject* RMActiveReportOwner = nullptr;
QObject* RMActiveReportSecondOwner = nullptr;
bool RMEmptyValuesFlag = false;
int RMScreenDpi = 96;

void TInterpretator::ResolveName(const QString& Name, QVariant& Value) {
  Value = RMGlobalVariables()->GetVariable(Name);
}

void TInterpretator::AssignName(const QString& Name, const QVariant& Value) {
  RMGlobalVariables()->SetVariable(Name, Value);
}

namespace {
// Both ends are included, and an id without text still adds an empty entry, so positions keep
// matching ids: 47077 to 47099 gives 23 names at 0 to 22.
QStringList Strings(int first, int last) {
  QStringList list;
  for (int id = first; id <= last; ++id) list.append(RMLocalizedString(id));
  return list;
}
}  // namespace

TRMGlobals::TRMGlobals() {
  BooleanFormats = Strings(47169, 47172);
  DateFormats = Strings(47174, 47180);
  TimeFormats = Strings(47181, 47184);
  BandTypeNames = Strings(47077, 47099);
  RMScreenDpi = 96;
  bool ok = false;
  // Text that is not a whole number, empty text included, clears ok and leaves the charset at 134.
  const int charset = RMLocalizedString(47337).toInt(&ok);
  DefaultCharset = ok ? charset : 134;
  interpreter_ = std::make_unique<TInterpretator>();
  variables_ = std::make_unique<TRMVariables>();
  parser_ = std::make_unique<TRMParser>();
  RMSetChineseFontSizes(RMLocalizedString(47483) == QLatin1String("1"));
}

TRMGlobals::~TRMGlobals() = default;

TRMGlobals& RMGlobals() {
  static TRMGlobals globals;
  return globals;
}

TRMParser* RMGlobalParser() { return RMGlobals().Parser(); }
TInterpretator* RMGlobalInterpreter() { return RMGlobals().Interpreter(); }
TRMVariables* RMGlobalVariables() { return RMGlobals().Variables(); }

QString RMRegistryKey() { return QStringLiteral("Software\\QRX SoftWare\\Dorudi Zoridaz"); }

QString TRMLocale::LoadString(int Id) const {
  // Text left empty by the handler counts as no answer, so a handler may deal with just some ids.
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

quint8 RMStreamVersion = 40;
quint8 RMDocumentMode = 0;
bool RMFirstPassFlag = false;
TRMPage* RMCurrentPage = nullptr;
TRMBand* RMCurrentBand = nullptr;
TRMView* RMCurrentObject = nullptr;
TRMReport* RMGeneratingReport = nullptr;
TRMReportDesigner* RMActiveDesigner = nullptr;
bool RMErrorFlag = false;
QString RMErrorMessage;
qint32 RMObjectIdCounter = 0;
TRMPropEditor RMMemoEditorCallback;
TRMPropEditor RMTagEditorCallback;
TRMPropEditor RMRestrictionsEditorCallback;
