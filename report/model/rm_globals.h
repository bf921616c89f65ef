#pragma once
// Engine-wide objects and values of the report library, kept in one place:
// the global expression parser, the script interpreter and its variables,
// the display-format tables (the library's key, design resolution and
// localised strings are in rm_library.h, included here). They are created
// once, on first use, and live until the program ends.
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "report/expr/rm_interpreter.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_parser.h"
#include "report/expr/rm_variables.h"

class QObject;
class QWidget;
class TRMView;
class TRMReport;

// The report being shown or printed (none outside report work).
extern TRMReport* RMActiveReport;
// The owner of the active report and its second owner component (searched
// for data sets when the owner does not hold them); set by the report.
extern QObject* RMActiveReportOwner;
extern QObject* RMActiveReportSecondOwner;
// The engine's script interpreter, bound to the report being generated (or
// else the active one): names are its variables, calls its functions, and
// assignments go to the global variables, the dictionary, the page or an
// object's property. Without a report it keeps to the global variables.
class TInterpretator : public TRMInterpretator {
 public:
  void ResolveName(const QString& Name, QVariant& Value) override;
  void AssignName(const QString& Name, const QVariant& Value) override;
  void CallFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                    QVariant& Val) override;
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

  // Temporary list of the old dictionary reader.
  QStringList ScratchList;
  // Objects notified while pages generate; cleared at the start of every
  // single or first pass.
  std::vector<TRMView*> NotifiedObjects;
  // The hidden window that owns the controls of dialog pages ("RMDialogForm",
  // never shown); made on first use, once the application exists.
  QWidget* DialogForm();
  // 8 x 8 canvas on which objects are drawn to measure themselves.
  QImage MeasuringBitmap{8, 8, QImage::Format_RGB32};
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
// --- state of the engine while reports are read, generated and designed -------

class TRMBand;
class TRMObject;
class TRMPage;
class TRMReportDesigner;
class TRMView;

// Version byte of the template or prepared stream being read; the view record
// and the picture block are read under it. Everything written is version 40.
extern quint8 RMStreamVersion;
// 0 while the designer draws, 1 while pages are generated, previewed or printed.
extern quint8 RMDocumentMode;
// True while the first pass of a two-pass report runs.
extern bool RMFirstPassFlag;
// The page being generated (also set while designing), the band being printed
// and the view being drawn or printed; none outside that work.
extern TRMPage* RMCurrentPage;
extern TRMBand* RMCurrentBand;
extern TRMView* RMCurrentObject;
// The report whose pages are being generated.
extern TRMReport* RMGeneratingReport;
// The designer window while it runs.
extern TRMReportDesigner* RMActiveDesigner;
// Set by the view factory (missing add-in classes, one name and a carriage
// return each in RMErrorMessage) and by an evaluation error; cleared by the
// template reader and the prepare step.
extern bool RMErrorFlag;
extern QString RMErrorMessage;
// Values of a preparation that expressions read: VALUE (the value being
// printed), the page counter (0-based), TotalPages of the first pass and the
// date and time taken when preparation started.
extern QVariant RMValue;
extern int RMPageCounter;
extern int RMTotalPages;
extern QDateTime RMPrepareDateTime;
// The expression being expanded and the name whose evaluation runs (a name
// that evaluates to itself is reported as undefined).
extern QString RMCurrentExpression;
extern QString RMNameUnderEvaluation;
// Set while generation registers aggregates: undefined names are no error.
extern bool RMAggregatePreparing;
// Shows a text in the progress window's second line (script "PROGRESS");
// set by the progress window.
extern std::function<void(const QString& Text)> RMProgressText;
// The modal result a dialog page's script set ("MODALRESULT").
extern int RMDialogModalResult;
// Next ObjectID the view factory hands out.
extern qint32 RMObjectIdCounter;

// Editor callback of an inspector property (called with the edited object).
using TRMPropEditor = std::function<void(TRMObject* Sender)>;
// The designer's editors. A designer window installs them while it is
// shown and empties them when it closes (a nested window puts the outer
// one's back); report objects call them from their property editors and
// context-menu items with the object, or nil. An empty hook does nothing.
using TRMEditorHook = std::function<void(TRMObject* Object)>;
extern TRMEditorHook RMMemoTextEditorHook;
extern TRMEditorHook RMScriptEditorHook;  // before-print script; a page's script
extern TRMEditorHook RMAfterPrintScriptEditorHook;
extern TRMEditorHook RMPictureEditorHook;
extern TRMEditorHook RMBackPictureEditorHook;
extern TRMEditorHook RMTagEditorHook;
extern TRMEditorHook RMRestrictionsEditorHook;
extern TRMEditorHook RMHighlightEditorHook;
extern TRMEditorHook RMDataFieldEditorHook;
extern TRMEditorHook RMBandEditorHook;
extern TRMEditorHook RMCrossBandEditorHook;
extern TRMEditorHook RMCalcMemoEditorHook;
extern TRMEditorHook RMFontEditorHook;
extern TRMEditorHook RMFrameEditorHook;
// The fourteen hooks above, in that order.
std::array<TRMEditorHook*, 14> RMEditorHooks();
// A property editor that calls the hook as it is when the editor runs.
TRMPropEditor RMHookEditor(const TRMEditorHook& Hook);
