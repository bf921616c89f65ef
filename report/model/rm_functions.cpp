/*
 * Answers the names and function calls that report expressions contain, and keeps the catalogue
 * that describes the functions. BindParser hooks a report to the shared parser; from then on names
 * arrive in GetVariableValue and calls in DoFunction. Arguments arrive as expression text, and a
 * function evaluates them itself through Calc, which goes back into the parser and so may re-enter
 * both methods. GetExpressionText is the entry for a whole expression with its format. The current
 * page, band, object and the name under evaluation are process-wide state, so evaluation depends
 * on what generation has set there.
 */
#include "report/model/rm_functions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QInputDialog>
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "platform/core/edit_mask.h"
#include "platform/core/format_settings.h"
#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_band.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

using endo::report::IsNull;
using endo::report::IsText;
using endo::report::ToDouble;
using endo::report::ToText;
using endo::report::VariantToInt;

// A cancelled box gives the default, so the caller cannot tell a cancel from an accepted default.
std::function<QString(const QString& Prompt, const QString& Default)> RMInputQuery = [](const QString& prompt,
                                                                                        const QString& def) {
  bool ok = false;
  const QString text = QInputDialog::getText(nullptr, QString(), prompt, QLineEdit::Normal, def, &ok);
  return ok ? text : def;
};

std::function<void(int, const QString&, const QString&, const QString&, QVariant&)>
    TRMStdFunctionLibrary::AggregateHandler;

namespace {

// Category ids of the string table, by category code.
constexpr int kCategoryIds[] = {47354, 47350, 47353, 47351, 47355, 47352, 47358};
constexpr int kAllFunctionsId = 47348;
// The order GetCategoryList shows them in.
constexpr int kCategoryOrder[] = {0, 1, 2, 4, 3, 6, 5};

// Function arguments come in as source text, and this turns one into its value. Two calls on the
// same argument evaluate it twice, side effects included, so a result needed more than once is
// kept in a local.
QVariant Calc(const QVariant& argument) { return RMGlobalParser()->Evaluate(ToText(argument)); }

QString CalcText(const QVariant& argument) { return ToText(Calc(argument)); }

// A name each call of the parser gives in upper case; special names of the
// report are matched the same way.
bool Is(const QString& name, const char* upper) { return name.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0; }

}  // namespace

// A category outside the table gives an empty text instead of reading past its end.
QString RMFunctionCategoryText(int Category) {
  if (Category < 0 || Category >= int(std::size(kCategoryIds))) return {};
  return RMLocalizedString(kCategoryIds[Category]);
}

QString RMAllFunctionsText() { return RMLocalizedString(kAllFunctionsId); }

// --- catalogue -------------------------------------------------------------------

void TRMFunctionLib::Add(TRMFunctionClass FunctionClass, const QString& FuncName, quint8 Category,
                         const QString& FuncPara, const QString& Description) {
  // Items are keyed by upper-case name, so adding a name again replaces the earlier item. Records
  // without a class are appended, and a repeated name stays in the list twice.
  if (FunctionClass) {
    items_[FuncName.toUpper()] = TRMFunctionItem{Description, FuncPara, std::move(FunctionClass), FuncName, Category};
  } else {
    descs_.push_back(TRMFunctionDesc{FuncName, Category, Description, FuncPara});
  }
}

void TRMFunctionLib::GetCategoryList(QStringList& List) const {
  List.clear();
  for (int c : kCategoryOrder) List.append(RMFunctionCategoryText(c));
}

void TRMFunctionLib::GetFunctionList(const QString& CategoryText, QStringList& List) const {
  const bool all = CategoryText == RMAllFunctionsText();
  // Stays 5 when the text matches no category, which makes that category the catch-all.
  int category = 5;
  for (int c = 0; c < int(std::size(kCategoryIds)); ++c)
    if (CategoryText == RMFunctionCategoryText(c)) category = c;
  QStringList names;
  for (const auto& [key, item] : items_)
    if (all || item.Category == category) names.append(item.FuncName);
  for (const TRMFunctionDesc& d : descs_)
    if (all || d.Category == category) names.append(d.FuncName);
  // Libraries keep descriptions of their own; they are read at each call, so one registered later
  // shows up without a refill.
  for (int i = 0; i < RMFunctionLibraryCount(); ++i)
    for (const TRMFunctionDesc& d : RMGetFunctionLibrary(i)->Descs)
      if (all || d.Category == category) names.append(d.FuncName);
  // Sorting is case-sensitive, so upper-case letters come before lower-case ones: IF stands before
  // Inc. Duplicates are kept.
  names.sort();
  List = names;
}

const TRMFunctionItem* TRMFunctionLib::FindItem(const QString& Name) const {
  const auto it = items_.find(Name.toUpper());
  return it == items_.end() ? nullptr : &it->second;
}

// The description and signature of Name: an item (any case), else the first
// record of exactly that name, else the first library description of that
// name in any case; both empty when none.
std::pair<QString, QString> TRMFunctionLib::FindTexts(const QString& Name) const {
  if (const TRMFunctionItem* item = FindItem(Name)) return {item->Description, item->FuncPara};
  for (const TRMFunctionDesc& d : descs_)
    if (d.FuncName == Name) return {d.Description, d.FuncPara};
  for (int i = 0; i < RMFunctionLibraryCount(); ++i)
    for (const TRMFunctionDesc& d : RMGetFunctionLibrary(i)->Descs)
      if (d.FuncName.compare(Name, Qt::CaseInsensitive) == 0) return {d.Description, d.FuncPara};
  return {};
}

QString TRMFunctionLib::GetDescription(const QString& Name) const { return FindTexts(Name).first; }

QString TRMFunctionLib::GetSignature(const QString& Name) const { return FindTexts(Name).second; }

std::unique_ptr<TRMFunction> TRMFunctionLib::FindFunction(const QString& Name) const {
  // CMONEY has no item of its own; it is mapped to the name under which the class is registered.
  const QString name = Is(Name, "CMONEY") ? QStringLiteral("CURRTOBIGNUM") : Name;
  const TRMFunctionItem* item = FindItem(name);
  return item && item->FunctionClass ? item->FunctionClass() : nullptr;
}

void RMAddFunctionDesc(TRMFunctionClass FunctionClass, const QString& FuncName, const QString& Description,
                       quint8 Category, const QString& FuncPara) {
  // The two functions take their parameters in a different order: here the description comes
  // before category and signature, in Add it comes last.
  RMFunctionLib()->Add(std::move(FunctionClass), FuncName, Category, FuncPara, Description);
}

// The catalogue is built once, inside the initializer of a static, and the same pointer is
// returned from then on. Descriptions are localized during that fill and keep the language they
// had then.
TRMFunctionLib* RMFunctionLib() {
  static TRMFunctionLib* lib = [] {
    static TRMFunctionLib instance;
    struct Row {
      const char* name;
      quint8 category;
      const char* signature;
      int description;
    };
    // The catalogue in the order the expression builder was filled in.
    static const Row rows[] = {
        {"Copy", 3, "SNN", 47379},       {"FormatDateTime", 3, "SE", 47363},
        {"FormatFloat", 3, "SV", 47364}, {"FormatText", 3, "SS", 47416},
        {"Length", 3, "S", 47366},       {"LowerCase", 3, "S", 47367},
        {"NameCase", 3, "S", 47371},     {"Pos", 3, "SS", 47414},
        {"Str", 3, "N", 47381},          {"Trim", 3, "S", 47375},
        {"UpperCase", 3, "S", 47376},    {"CurrToBigNum", 3, "N", 47418},
        {"CNumber", 3, "N", 47417},      {"Dec", 2, "N", 47411},
        {"Div", 2, "NN", 47419},         {"Frac", 2, "N", 47386},
        {"Inc", 2, "N", 47410},          {"Int", 2, "N", 47387},
        {"MaxNum", 2, "NN", 47412},      {"MinNum", 2, "NN", 47413},
        {"Mod", 2, "", 47380},           {"Round", 2, "", 47385},
        {"RMRound", 2, "NN", 47420},     {"Date", 1, "D", 47391},
        {"Day", 1, "D", 47362},          {"Month", 1, "D", 47370},
        {"StrtoDate", 1, "S", 47372},    {"StrtoTime", 1, "S", 47373},
        {"Time", 1, "", 47392},          {"Year", 1, "D", 47377},
        {"IF", 0, "BVV", 47378},         {"TRUE", 0, "", 47388},
        {"FALSE", 0, "", 47389},         {"AND", 0, "", 47383},
        {"NOT", 0, "", 47382},           {"OR", 0, "", 47384},
        {"COLUMN#", 5, "", 47395},       {"Input", 5, "SS", 47365},
        {"LINE#", 5, "", 47393},         {"LINETHROUGH#", 5, "", 47394},
        {"MessageBox", 5, "SSS", 47415}, {"PAGE#", 5, "", 47390},
        {"TOTALPAGES", 5, "", 47396},    {"Cury", 4, "", 47399},
        {"FinalPass", 4, "", 47401},     {"FreeSpace", 4, "", 47400},
        {"ModalResult", 4, "", 47405},   {"mrCancel", 4, "", 47398},
        {"mrOK", 4, "", 47397},          {"NewColumn", 4, "", 47408},
        {"NewPage", 4, "", 47407},       {"PageHeight", 4, "", 47402},
        {"PageWidth", 4, "", 47403},     {"Progress", 4, "", 47404},
        {"ShowBand", 4, "", 47409},      {"StopReport", 4, "", 47406},
    };
    // Rows are told apart by the class: the two names below get a factory and become items that
    // FindFunction can create, the others leave cls empty and become plain descriptions. A
    // described name still needs code in DoFunction, a library, the parser or the variable look-up
    // to have an effect.
    for (const Row& r : rows) {
      TRMFunctionClass cls;
      const QString name = QString::fromLatin1(r.name);
      if (name == QLatin1String("CurrToBigNum")) cls = [] { return std::make_unique<TRMFunctionCurrToBIGNum>(); };
      if (name == QLatin1String("RMRound")) cls = [] { return std::make_unique<TRMFunctionRMRound>(); };
      instance.Add(cls, name, r.category, QString::fromLatin1(r.signature), RMLocalizedString(r.description));
    }
    return &instance;
  }();
  return lib;
}

// Uses the first argument alone; the amount passes through a double before it is converted to
// text.
void TRMFunctionCurrToBIGNum::Execute(const QVariant& p1, const QVariant&, const QVariant&, QVariant& Val) {
  Val = RMCurrencyToChineseCapital(ToDouble(Calc(p1)));
}

void TRMFunctionRMRound::Execute(const QVariant& p1, const QVariant& p2, const QVariant&, QVariant& Val) {
  // Rounded as the "#." format with that many decimals rounds; a value that
  // rounds to nothing is 0.
  Val = RMRoundTo(int(VariantToInt(Calc(p2))), ToDouble(Calc(p1)));
}

// --- standard library --------------------------------------------------------------

TRMStdFunctionLibrary::TRMStdFunctionLibrary() {
  // The order is part of the contract with DoFunction, which works by position: 0 to 4 are the
  // aggregates, 5 is STRTOFLOAT, 6 PARAMSTR and 7 EXTRACTFILEPATH. A new name goes at the end,
  // with a case of its own.
  Names = {"AVG", "COUNT", "MAX", "MIN", "SUM", "STRTOFLOAT", "PARAMSTR", "EXTRACTFILEPATH"};
  AddFunctionDesc("Avg", 6, "NSN", RMLocalizedString(47422));
  AddFunctionDesc("Count", 6, "S", RMLocalizedString(47421));
  AddFunctionDesc("Max", 6, "NSN", RMLocalizedString(47423));
  AddFunctionDesc("Min", 6, "NSN", RMLocalizedString(47424));
  AddFunctionDesc("Sum", 6, "NSN", RMLocalizedString(47425));
  AddFunctionDesc("StrToFloat", 2, "S", QString());
  AddFunctionDesc("ParamStr", 3, "S", QStringLiteral("ParamStr(<Index>)|Same as the run-time function ParamStr"));
  AddFunctionDesc("ExtractFilePath", 3, "S",
                  QStringLiteral("ExtractFilePath(<FileName>)|Same as the run-time function ExtractFilePath"));
}

void TRMStdFunctionLibrary::DoFunction(int FNo, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                       QVariant& Val) {
  // The result when no branch sets another, for example for an aggregate while no handler is
  // installed.
  Val = QStringLiteral("0");
  switch (FNo) {
    case 5: {
      const QVariant v = Calc(p1);
      // Null and empty text are answered with 0 here, so RMStrToFloat gets non-empty text.
      if (IsNull(v) || ToText(v).isEmpty())
        Val = 0;
      else
        Val = RMStrToFloat(ToText(v));
      break;
    }
    case 6: {
      const QStringList args = QCoreApplication::arguments();
      // Index 0 is the program itself and 1 the first argument. An index below 0 or past the last
      // argument gives empty text.
      const qint64 index = VariantToInt(Calc(p1));
      Val = index >= 0 && index < args.size() ? args[index] : QString();
      break;
    }
    case 7: {
      const QString name = CalcText(p1);
      // The slash stays in the result: /tmp/a.txt gives /tmp/, and a name without a slash gives
      // empty text.
      const int slash = int(name.lastIndexOf(u'/'));
      Val = slash >= 0 ? name.left(slash + 1) : QString();
      break;
    }
    default: {
      // The aggregate kind of each function number.
      static const int codes[] = {akAvg, akCount, akMax, akMin, akSum};
      if (FNo < 0 || FNo > 4 || !AggregateHandler) break;
      // COUNT has no expression to aggregate, so its first argument already is the band name and
      // the second the flag; the others have expression, band and flag. The arguments are handed
      // over as text, not evaluated, because the handler needs the expression itself.
      if (FNo == 1)
        AggregateHandler(codes[FNo], QString(), ToText(p1), ToText(p2), Val);
      else
        AggregateHandler(codes[FNo], ToText(p1), ToText(p2), ToText(p3), Val);
      break;
    }
  }
}

const TRMFunctionLibraryClass& RMStdFunctionLibraryClass() {
  static const TRMFunctionLibraryClass cls{QStringLiteral("TRMStdFunctionLibrary"),
                                           [] { return std::make_unique<TRMStdFunctionLibrary>(); }};
  return cls;
}

// --- aggregate splitter --------------------------------------------------------------

TAggregateFunctionsSplitter::TAggregateFunctionsSplitter(QStringList* CallList) : callList_(CallList) {}

// Looks for aggregate calls in the bracketed expressions of each line; text outside brackets is
// passed over. An expression must open and close on the same line, as lines are scanned one by
// one.
void TAggregateFunctionsSplitter::SplitMemo(const QStringList& Lines) {
  const TRMVariables* variables = RMActiveReport ? &RMActiveReport->Dictionary()->Variables : nullptr;
  TRMFunctionSplitter splitter(&functionNames_, callList_, variables);
  for (const QString& line : Lines) {
    int start = 0;
    while (start < line.size()) {
      int stop = -1;
      const QString inner = RMGetBracketedText(line, start, stop);
      if (start < 0 || start >= line.size() || line[start] != u'[') break;
      // The brackets are put back, since RMGetBracketedText returns the text without them.
      splitter.FindCalls(u'[' + inner + u']');
      if (stop < 0) break;
      // Goes on behind the closing bracket, so a line such as [Sum(A)] of [Count(B)] yields both
      // calls.
      start = stop + 1;
    }
  }
}

// A script has no brackets to search, so it is compiled first and the calls are collected from the
// compiled code. They go to the same list that SplitMemo fills.
void TAggregateFunctionsSplitter::SplitScript(const QStringList& Lines) {
  if (Lines.isEmpty()) return;
  const TRMVariables* variables = RMActiveReport ? &RMActiveReport->Dictionary()->Variables : nullptr;
  TRMInterpretator interpreter;
  QStringList code, errors;
  interpreter.CompileScript(Lines, code, errors);
  interpreter.CollectFunctionCalls(code, functionNames_, variables, *callList_);
}

// --- the report's variables and functions ----------------------------------------------

void TRMReport::BindParser() {
  RMAddFunctionLibrary(RMStdFunctionLibraryClass());
  RMFunctionLib();
  TRMParser* parser = RMGlobalParser();
  parser->OnValue = [this](const QString& name, QVariant& value) { GetVariableValue(name, value); };
  parser->OnFunctionCall = [this](const QString& name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                  QVariant& val) { DoFunction(name, p1, p2, p3, val); };
}

// Tries the sources in a fixed order, and the first that knows the name wins: the OnGetValue
// handler, the cached field, dictionary variables, built-in names, global variables, special
// values, and last the parser. A dictionary variable called Date therefore hides the built-in one.
// An empty name leaves Value as it was.
void TRMReport::GetVariableValue(const QString& Name, QVariant& Value) {
  if (Name.isEmpty()) return;
  Value = QVariant();
  if (OnGetValue) {
    OnGetValue(Name, Value);
    // The handler declines a name by leaving Value invalid, which is why Value is cleared before
    // the call.
    if (Value.isValid()) return;
  }
  Value = 0;
  // A data field asked for again is found with one look-up.
  if (dictionary_->CachedValue(Name, Value)) return;
  if (dictionary_->IsVariable(Name)) {
    Value = dictionary_->GetValue(Name);
    return;
  }
  if (Name == QLatin1String("VALUE")) {
    Value = RMValue;
    return;
  }
  if (Is(Name, "Page#")) {
    // The counter starts at 0 while page numbers start at 1.
    Value = RMPageCounter + 1;
  } else if (Is(Name, "Date")) {
    Value = RMPrepareDateTime.date();
  } else if (Is(Name, "Time")) {
    Value = RMPrepareDateTime.time();
  } else if (Is(Name, "Line#") || Is(Name, "LineThough#")) {
    // A band without a data set, such as a footer, takes the number of the nearest earlier band
    // that has one. If none has, the walk ends at the first band of the chain.
    TRMBand* band = RMCurrentBand;
    while (band && !band->DataSet && band->Prev) band = band->Prev;
    Value = band ? (Is(Name, "Line#") ? band->LineNo : band->LineThroughNo) : 0;
  } else if (Is(Name, "Column#")) {
    Value = RMCurrentPage ? RMCurrentPage->CrossColumnNo : 0;
  } else if (Is(Name, "Current#")) {
    Value = RMCurrentPage ? RMCurrentPage->CurrentNo : 0;
  } else if (Is(Name, "TotalPages")) {
    Value = RMTotalPages;
  } else if (Name == QLatin1String("CALCWIDTH")) {
    Value = RMCurrentObject ? RMCurrentObject->Width : 0;
  } else if (RMGlobalVariables()->IndexOf(Name) >= 0) {
    Value = RMGlobalVariables()->GetVariable(Name);
  } else {
    // A separate variant, because an invalid value is the sign for "not found" and Value already
    // holds 0.
    QVariant special;
    GetSpecialValue(Name, special);
    if (special.isValid()) {
      Value = special;
    } else if (Name.compare(RMNameUnderEvaluation, Qt::CaseInsensitive) != 0) {
      // Text that is no known name, such as Price * 2, is given to the parser, which calls back
      // for Price. If the parser calls back with the same text, the comparison above stops the
      // recursion and the branches below decide. The scoped value restores the previous name when
      // evaluation ends, also by an exception.
      const endo::ScopedValue evaluating(RMNameUnderEvaluation, Name);
      Value = RMGlobalParser()->Evaluate(Name);
    } else if (RMInDictionary) {
      // With the dictionary flag set, an unresolved name stands for itself instead of raising an
      // error.
      Value = Name;
    } else if (!RMAggregatePreparing) {
      // An unknown name is an error in normal evaluation; while aggregates are being prepared it
      // passes without one.
      throw EParserError(
          (RMLocalizedString(47439) + QStringLiteral(" \"") + RMNameUnderEvaluation + u'"').toStdString());
    }
  }
}

// Leaves Value untouched when nothing matches, and the caller takes an invalid value as "unknown".
// Without a current page the page names fall through to objects and constants.
void TRMReport::GetSpecialValue(const QString& Name, QVariant& Value) {
  TRMPage* page = RMCurrentPage;
  if (page && Name == QLatin1String("CURY")) {
    Value = page->CurY;
  } else if (page && Name == QLatin1String("FREESPACE")) {
    // The height left on the page: with CurBottomY 1000 and CurY 750 the result is 250.
    Value = page->CurBottomY - page->CurY;
  } else if (Name == QLatin1String("FINALPASS")) {
    // A report that is being generated answers for its own pass, even when the name is asked of
    // another report object.
    TRMReport* r = RMGeneratingReport ? RMGeneratingReport : this;
    Value = r->FinalPass;
  } else if (page && Name == QLatin1String("PAGEHEIGHT")) {
    Value = page->CurBottomY;
  } else if (page && Name == QLatin1String("PAGEWIDTH")) {
    Value = page->RightMarginX();
  } else {
    TRMObject* object = nullptr;
    QString prop;
    RMResolveObjectProperty(Name, object, prop);
    if (object) {
      // The property table must be set up before FindPropRec can search it.
      RMEnsureProps(object);
      if (object->FindPropRec(prop)) {
        Value = object->GetPropValue(prop);
        return;
      }
    }
    // Script constants come last, so an object property of the same name wins.
    if (RMGetScriptConstants()->IndexOf(Name) >= 0) Value = RMGetScriptConstants()->GetVariable(Name);
  }
}

// Evaluates one expression and returns its formatted text; the raw value stays in RMValue, where
// the name VALUE reads it.
QString TRMReport::GetExpressionText(const QString& Expression) {
  // With a name left here, an equal expression would be taken for a recursion and never reach the
  // parser.
  RMNameUnderEvaluation.clear();
  QString expression = Expression;
  QString formatStr;
  quint32 format = 0;
  // The format suffix is taken off first, as it is no part of what the parser can evaluate.
  // RMCurrentExpression likewise holds the text without it.
  RMParseFormatSuffix(expression, formatStr, format);
  RMCurrentExpression = expression;
  if (RMEmptyValuesFlag) {
    RMValue = 0;
    return {};
  }
  // Assumes there is a value to show; the zero check below takes this back when it blanks the
  // value.
  if (RMCurrentObject) RMCurrentObject->ValueFlag = true;
  RMValue = 0;
  // The whole expression is looked up as if it were a name. A plain variable is found directly,
  // and anything longer ends in the parser at the end of that look-up.
  GetVariableValue(expression, RMValue);
  // Texts are left out, so a text "0" stays visible while a numeric 0 is blanked.
  if (RMCurrentObject && (RMCurrentObject->Flags & flHideZeros) && !IsText(RMValue) && !IsNull(RMValue)) {
    try {
      if (ToDouble(RMValue) == 0) {
        RMValue = QString();
        RMCurrentObject->ValueFlag = false;
      }
    } catch (const Exception&) {
      // A value that is no number is shown as it is.
    }
  }
  // In the preparing pass the expression is evaluated for its effects alone, so no text is built.
  if (RMAggregatePreparing) return {};
  return RMFormatValue(RMValue, format, formatStr);
}

// Names are compared exactly and must come in upper case. Built-ins are tried first, then
// catalogue classes, libraries, control functions and the user handler. A built-in of the chain
// therefore cannot be replaced by a library function of the same name.
void TRMReport::DoFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                           QVariant& Val) {
  // Calls that have no result of their own, such as NEWPAGE, return this text.
  Val = QStringLiteral("0");
  if (Name == QLatin1String("FORMATDATETIME")) {
    const QVariant format = Calc(p1), value = Calc(p2);
    if (!IsNull(format) && !IsNull(value))
      Val = RMFormatDate(ToText(format),
                         endo::report::IsDate(value) ? value.toDateTime() : endo::report::DaysToDate(ToDouble(value)));
  } else if (Name == QLatin1String("FORMATFLOAT")) {
    Val = endo::formats::FormatFloat(CalcText(p1), ToDouble(Calc(p2)));
  } else if (Name == QLatin1String("FORMATTEXT")) {
    Val = FormatMaskText(CalcText(p1) + QStringLiteral(";0; "), CalcText(p2));
  } else if (Name == QLatin1String("LENGTH")) {
    Val = int(CalcText(p1).size());
  } else if (Name == QLatin1String("LOWERCASE")) {
    Val = CalcText(p1).toLower();
  } else if (Name == QLatin1String("NAMECASE")) {
    QString s = CalcText(p1);
    // Changes the first letter only: "new YORK" becomes "New YORK". The test keeps an empty text
    // from being indexed.
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    Val = s;
  } else if (Name == QLatin1String("POS")) {
    // Positions count from 1: "b" in "abc" has index 1 and gives 2. A missing text has index -1
    // and gives 0.
    Val = int(CalcText(p2).indexOf(CalcText(p1))) + 1;
  } else if (Name == QLatin1String("TRIM")) {
    Val = CalcText(p1).trimmed();
  } else if (Name == QLatin1String("UPPERCASE")) {
    Val = CalcText(p1).toUpper();
  } else if (Name == QLatin1String("DIV")) {
    // Both sides become whole numbers before the division, and the quotient is cut toward zero: 7
    // and 2 give 3, -7 and 2 give -3. The zero test must come first, as integer division by zero
    // is undefined in C++.
    const qint64 a = VariantToInt(Calc(p1)), b = VariantToInt(Calc(p2));
    if (b == 0) throw EDivByZero("Division by zero");
    Val = a / b;
  } else if (Name == QLatin1String("MAXNUM") || Name == QLatin1String("MINNUM")) {
    const QVariant a = Calc(p1), b = Calc(p2);
    // Compares b with a, so a positive c means b is larger. With 3 and 5, MAXNUM returns 5 and
    // MINNUM 3; on a tie both return the first argument. The value keeps its own type.
    const int c = endo::report::Compare(b, a);
    Val = (Name == QLatin1String("MAXNUM") ? c > 0 : c < 0) ? b : a;
  } else if (Name == QLatin1String("DAY") || Name == QLatin1String("MONTH") || Name == QLatin1String("YEAR")) {
    Val = Calc(p1);
    // A Null argument is returned as Null. Other values are dates or day numbers, and both are
    // brought to a QDate first.
    if (!IsNull(Val)) {
      const QDate d =
          endo::report::IsDate(Val) ? Val.toDateTime().date() : endo::report::DaysToDate(ToDouble(Val)).date();
      Val = Name == QLatin1String("DAY") ? d.day() : Name == QLatin1String("MONTH") ? d.month() : d.year();
    }
  } else if (Name == QLatin1String("INPUT")) {
    Val = RMInputQuery(CalcText(p1), CalcText(p2));
  } else if (Name == QLatin1String("MESSAGEBOX")) {
    Val = endo::MessageBox(nullptr, CalcText(p1), CalcText(p2), unsigned(VariantToInt(Calc(p3))));
  } else {
    if (Name == QLatin1String("SHOWMESSAGE")) MessageDlg(CalcText(p1), mtInformation, mbOK);
    // The object lives for this one call and evaluates its arguments itself.
    if (std::unique_ptr<TRMFunction> f = RMFunctionLib()->FindFunction(Name)) {
      f->Execute(p1, p2, p3, Val);
      return;
    }
    // The first library that reports the call as handled ends the search, so registration order
    // decides between equal names.
    for (int i = 0; i < RMFunctionLibraryCount(); ++i)
      if (RMGetFunctionLibrary(i)->OnFunction(Name, p1, p2, p3, Val)) return;
    DoControlFunction(Name, p1, p2, p3, Val);
    // Runs even when a control function has just acted, and it may overwrite that result.
    if (OnUserFunction) OnUserFunction(Name, p1, p2, p3, Val);
  }
}

// Functions that act on the running report instead of computing a value. They work on the
// process-wide current page and band, and most do nothing while these are null.
void TRMReport::DoControlFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                  QVariant& Val) {
  TRMInterpretator* interpreter = RMGlobalInterpreter();
  if (Name == QLatin1String("STOPREPORT")) {
    // Sets a flag and returns; the rest of the current expression or script is not cut off here.
    if (RMActiveReport) RMActiveReport->Terminated = true;
  } else if (Name == QLatin1String("NEWPAGE")) {
    // Counted, not carried out: two calls in one band ask for two page breaks. NEWCOLUMN works the
    // same way.
    if (RMCurrentBand) ++RMCurrentBand->ForcedPages;
  } else if (Name == QLatin1String("NEWCOLUMN")) {
    if (RMCurrentBand) ++RMCurrentBand->ForcedColumns;
  } else if (Name == QLatin1String("SHOWBAND")) {
    if (RMCurrentPage && TRMPage::PrintBandByName) TRMPage::PrintBandByName(RMCurrentPage, ToText(p1));
  } else if (Name == QLatin1String("INC") || Name == QLatin1String("DEC")) {
    // The argument is the variable's name, so it is not evaluated. Its value is read under the
    // upper-case name, because names such as CURY are matched exactly, and written back through
    // the interpreter's assignment rules. With Total at 4, INC stores 5 and DEC stores 3.
    const QString name = ToText(p1);
    QVariant value;
    GetVariableValue(name.toUpper(), value);
    interpreter->AssignName(name, endo::report::Add(value, Name == QLatin1String("INC") ? 1 : -1));
  } else if (Name == QLatin1String("SETARRAY") || Name == QLatin1String("GETARRAY")) {
    const QString array = ToText(p1);
    const QVariant indexValue = Calc(p2);
    // A dotted name means an indexed property of a report object; a name without a dot is a script
    // array.
    if (array.contains(u'.')) {
      TRMObject* object = nullptr;
      QString prop;
      RMResolveObjectProperty(array, object, prop);
      if (!object) return;
      if (Name == QLatin1String("SETARRAY"))
        object->DoMethod(QStringLiteral("SETINDEXPROPERTY"), prop.toUpper(), Calc(p3), indexValue);
      else
        Val = object->DoMethod(QStringLiteral("GETINDEXPROPERTY"), prop.toUpper(), QVariant(), indexValue);
      return;
    }
    const QString index = IsText(indexValue) ? indexValue.toString() : QString::number(VariantToInt(indexValue));
    // Array cells are ordinary global variables. Array Sum with index 3 is stored as Arr_Sum_3,
    // and with index "A" as Arr_Sum_A; the number 3 and the text "3" meet in the same cell.
    const QString cell = QStringLiteral("Arr_") + array + u'_' + index;
    if (Name == QLatin1String("SETARRAY"))
      RMGlobalVariables()->SetVariable(cell, Calc(p3));
    else
      Val = RMGlobalVariables()->GetVariable(cell);
  } else if (Name.contains(u'.')) {
    const int dot = int(Name.lastIndexOf(u'.'));
    TRMObject* object = nullptr;
    QString prop;
    RMResolveObjectProperty(Name, object, prop);
    if (object) {
      // The part behind the last dot is the method name. The arguments are passed on as expression
      // text, without Calc.
      const QVariant result = object->DoMethod(Name.mid(dot + 1), p1, p2, p3);
      // A method without a result leaves Val as it was.
      if (result.isValid()) Val = result;
    }
  }
}
