/*
 * Holds the state that reports share in a process and connects the script interpreter to it. The
 * interpreter's three callbacks go to the report that BoundReport picks, or to the global
 * variables when there is none. Parser, interpreter and variables belong to one TRMGlobals object,
 * created on first use, while the plain globals are set by whoever runs or designs a report.
 * Nothing here locks, so these values serve one running report at a time.
 */
#include "report/model/rm_globals.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_report.h"

TRMReport* RMActiveReport = nullptr;
QObject* RMActiveReportOwner = nullptr;
QObject* RMActiveReportSecondOwner = nullptr;

namespace {
// A report being generated takes precedence over the active one.
TRMReport* BoundReport() { return RMGeneratingReport ? RMGeneratingReport : RMActiveReport; }
}  // namespace

void TInterpretator::ResolveName(const QString& Name, QVariant& Value) {
  if (TRMReport* report = BoundReport())
    report->GetVariableValue(Name, Value);
  else
    Value = RMGlobalVariables()->GetVariable(Name);
}

// The order of the tests decides where a value lands: an existing global variable first, then a
// dictionary variable, the built-in names, an object property, and otherwise a new global
// variable. A misspelled name thus creates a variable without an error.
void TInterpretator::AssignName(const QString& Name, const QVariant& Value) {
  TRMReport* report = BoundReport();
  if (!report || RMGlobalVariables()->IndexOf(Name) >= 0) {
    RMGlobalVariables()->SetVariable(Name, Value);
    return;
  }
  TRMDataDictionary* dictionary = report->Dictionary();
  if (dictionary->IsVariable(Name)) {
    dictionary->Variables.SetVariable(Name, Value);
  } else if (Name.compare(QLatin1String("CURY"), Qt::CaseInsensitive) == 0 && RMCurrentPage) {
    // Marks the band when the script sets CurY while a page or column break is still pending.
    if (RMCurrentBand && (RMCurrentBand->ForcedPages > 0 || RMCurrentBand->ForcedColumns > 0))
      RMCurrentBand->RestoreY = true;
    RMCurrentPage->CurY = qint32(endo::report::VariantToInt(Value));
  } else if (Name.compare(QLatin1String("PROGRESS"), Qt::CaseInsensitive) == 0) {
    if (RMProgressText) RMProgressText(endo::report::ToText(Value));
  } else if (Name.compare(QLatin1String("MODALRESULT"), Qt::CaseInsensitive) == 0) {
    // Ignored unless the current page is a dialog.
    if (RMCurrentPage && RMCurrentPage->Type == ptDialog) RMDialogModalResult = int(endo::report::VariantToInt(Value));
  } else {
    TRMObject* object = nullptr;
    QString prop;
    RMResolveObjectProperty(Name, object, prop);
    // Needed before FindPropRec, which searches the property table.
    if (object) RMEnsureProps(object);
    if (object && object->FindPropRec(prop))
      object->SetPropValue(prop, Value);
    else
      RMGlobalVariables()->SetVariable(Name, Value);
  }
}

void TInterpretator::CallFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                  QVariant& Val) {
  if (TRMReport* report = BoundReport()) report->DoFunction(Name, p1, p2, p3, Val);
}

namespace {
// Both ends are included: 47169 to 47172 gives four texts.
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
  const int charset = RMLocalizedString(47337).toInt(&ok);
  // Used when the localized text is not a number.
  DefaultCharset = ok ? charset : 134;
  interpreter_ = std::make_unique<TInterpretator>();
  variables_ = std::make_unique<TRMVariables>();
  parser_ = std::make_unique<TRMParser>();
  RMSetChineseFontSizes(RMLocalizedString(47483) == QLatin1String("1"));
  RMAddFunctionLibrary(RMStdFunctionLibraryClass());
  MeasuringBitmap.fill(Qt::white);
  RMFunctionLib();
}

// Defined here, where the types owned by the unique_ptr members are complete.
TRMGlobals::~TRMGlobals() = default;

namespace {
// The form goes with the application (its controls with it); a later
// program end finds it gone.
QPointer<QWidget>& DialogFormPointer() {
  // QPointer turns null when the widget is deleted, so a second run of FreeDialogForm deletes
  // null, which does nothing.
  static QPointer<QWidget> form;
  return form;
}
void FreeDialogForm() { delete DialogFormPointer().data(); }
}  // namespace

QWidget* TRMGlobals::DialogForm() {
  QPointer<QWidget>& form = DialogFormPointer();
  // A widget needs a QApplication; in a console program with a plain QCoreApplication the result
  // is null, and callers must expect that.
  if (!form && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    form = new QWidget;
    form->setObjectName(QStringLiteral("RMDialogForm"));
    // Ends at -90 in both directions, outside a screen that starts at 0.
    form->setGeometry(-100, -100, 10, 10);
    qAddPostRoutine(FreeDialogForm);
  }
  return form.data();
}

// Built on the first call. Code run by the constructor must not call this function, because
// re-entering the initialization of a static is undefined.
TRMGlobals& RMGlobals() {
  static TRMGlobals globals;
  return globals;
}

TRMParser* RMGlobalParser() { return RMGlobals().Parser(); }
TInterpretator* RMGlobalInterpreter() { return RMGlobals().Interpreter(); }
TRMVariables* RMGlobalVariables() { return RMGlobals().Variables(); }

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
TRMEditorHook RMMemoTextEditorHook;
TRMEditorHook RMScriptEditorHook;
TRMEditorHook RMAfterPrintScriptEditorHook;
TRMEditorHook RMPictureEditorHook;
TRMEditorHook RMBackPictureEditorHook;
TRMEditorHook RMTagEditorHook;
TRMEditorHook RMRestrictionsEditorHook;
TRMEditorHook RMHighlightEditorHook;
TRMEditorHook RMDataFieldEditorHook;
TRMEditorHook RMBandEditorHook;
TRMEditorHook RMCrossBandEditorHook;
TRMEditorHook RMCalcMemoEditorHook;
TRMEditorHook RMFontEditorHook;
TRMEditorHook RMFrameEditorHook;

// Returns addresses, so a caller can set or clear the hooks themselves. A new hook needs an entry
// here and a larger array size.
std::array<TRMEditorHook*, 14> RMEditorHooks() {
  return {&RMMemoTextEditorHook,    &RMScriptEditorHook, &RMAfterPrintScriptEditorHook, &RMPictureEditorHook,
          &RMBackPictureEditorHook, &RMTagEditorHook,    &RMRestrictionsEditorHook,     &RMHighlightEditorHook,
          &RMDataFieldEditorHook,   &RMBandEditorHook,   &RMCrossBandEditorHook,        &RMCalcMemoEditorHook,
          &RMFontEditorHook,        &RMFrameEditorHook};
}

// Captures the hook by reference: one installed later is still found, and an empty one does
// nothing. The hook must outlive the returned editor, as the globals above do.
TRMPropEditor RMHookEditor(const TRMEditorHook& Hook) {
  return [&Hook](TRMObject* Object) {
    if (Hook) Hook(Object);
  };
}
QVariant RMValue;
int RMPageCounter = 0;
int RMTotalPages = 0;
QDateTime RMPrepareDateTime;
QString RMCurrentExpression;
// GetVariableValue compares against this to stop a name from evaluating itself without end.
QString RMNameUnderEvaluation;
bool RMAggregatePreparing = false;
std::function<void(const QString& Text)> RMProgressText;
int RMDialogModalResult = 0;
