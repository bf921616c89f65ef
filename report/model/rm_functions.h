#pragma once
// The report's built-in functions and their catalogue: the classes behind
// catalogue entries (TRMFunction), the catalogue the expression builder
// lists (TRMFunctionLib), the standard library of aggregates and small
// helpers (TRMStdFunctionLibrary) and the splitter that finds aggregate
// calls in memo texts and scripts. The report's own dispatch
// (GetVariableValue, DoFunction, ...) is in rm_functions.cpp too.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "report/model/rm_registries.h"

class TRMVariables;

// A function implemented by a class of its own; one instance per call.
class TRMFunction {
 public:
  virtual ~TRMFunction() = default;
  virtual void Execute(const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val) = 0;
};

// CURRTOBIGNUM (also CMONEY): the amount in Chinese capital money numerals.
class TRMFunctionCurrToBIGNum : public TRMFunction {
 public:
  void Execute(const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val) override;
};

// RMROUND(value, digits).
class TRMFunctionRMRound : public TRMFunction {
 public:
  void Execute(const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val) override;
};

using TRMFunctionClass = std::function<std::unique_ptr<TRMFunction>()>;

struct TRMFunctionItem {
  QString Description;
  QString FuncPara;
  TRMFunctionClass FunctionClass;
  QString FuncName;
  quint8 Category = 5;
};

// The category texts: 0 "逻辑" ... 6 "统计"; AllFunctions "所有函数".
QString RMFunctionCategoryText(int Category);
QString RMAllFunctionsText();

class TRMFunctionLib {
 public:
  // With a class an item of Items, without one a record of Descs.
  void Add(TRMFunctionClass FunctionClass, const QString& FuncName, quint8 Category, const QString& FuncPara,
           const QString& Description);
  // The seven category texts: logic, date/time, math, interpreter, string,
  // aggregate, other.
  void GetCategoryList(QStringList& List) const;
  // Sorted names of a category text; "所有函数" lists everything, a text
  // that is no category lists category 5.
  void GetFunctionList(const QString& CategoryText, QStringList& List) const;
  QString GetDescription(const QString& Name) const;
  QString GetSignature(const QString& Name) const;
  // A new instance of the class of Name ("CMONEY" is "CURRTOBIGNUM"), or nil.
  std::unique_ptr<TRMFunction> FindFunction(const QString& Name) const;
  const std::map<QString, TRMFunctionItem>& Items() const { return items_; }
  const std::vector<TRMFunctionDesc>& Descs() const { return descs_; }

 private:
  const TRMFunctionItem* FindItem(const QString& Name) const;
  std::pair<QString, QString> FindTexts(const QString& Name) const;
  std::map<QString, TRMFunctionItem> items_;  // keyed by the upper-case name
  std::vector<TRMFunctionDesc> descs_;
};

// The catalogue of the process, filled on first use.
TRMFunctionLib* RMFunctionLib();
void RMAddFunctionDesc(TRMFunctionClass FunctionClass, const QString& FuncName, const QString& Description,
                       quint8 Category, const QString& FuncPara);

// AVG, COUNT, MAX, MIN, SUM, STRTOFLOAT, PARAMSTR, EXTRACTFILEPATH.
class TRMStdFunctionLibrary : public TRMFunctionLibrary {
 public:
  TRMStdFunctionLibrary();
  QString ClassName() const override { return QStringLiteral("TRMStdFunctionLibrary"); }
  void DoFunction(int FNo, const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val) override;
  // Aggregates are computed by generation: it sets this to register and
  // read them (empty: the aggregate calls leave "0").
  static std::function<void(int Code, const QString& Expression, const QString& BandName, const QString& Flag,
                            QVariant& Val)>
      AggregateHandler;
};
const TRMFunctionLibraryClass& RMStdFunctionLibraryClass();

// Collects the AVG, COUNT, MAX, MIN and SUM calls of memo texts and scripts,
// also inside the active report's dictionary variables.
class TAggregateFunctionsSplitter {
 public:
  explicit TAggregateFunctionsSplitter(QStringList* CallList);
  void SplitMemo(const QStringList& Lines);
  void SplitScript(const QStringList& Lines);

 private:
  QStringList functionNames_{"AVG", "COUNT", "MAX", "MIN", "SUM"};
  QStringList* callList_;
};

// The input box of INPUT (prompt, default) -> entered text; replaceable in
// tests. The default shows a QInputDialog with an empty caption.
extern std::function<QString(const QString& Prompt, const QString& Default)> RMInputQuery;
