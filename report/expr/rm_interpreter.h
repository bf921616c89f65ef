#pragma once
// The report script interpreter. Scripts are BEGIN ... END blocks of
// assignments, procedure calls, IF, WHILE, REPEAT, FOR and GOTO.
// CompileScript checks the syntax and turns the source into intermediate code
// (one text line per instruction, expressions already in postfix form);
// RunScript executes that code. Names, assignments and function calls go
// through three virtual operations that the engine overrides.
//
// Intermediate code lines (targets are line indexes, two characters holding
// the low and the high byte):
//   #1 target condition   continue at target when the condition equals 0
//   #2 target             continue at target
//   #3 expression         evaluate and drop; EXIT(0) ends the script
//   name blank expression assign the value to name
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/base/exception.h"
#include "report/expr/rm_parser.h"

class TRMVariables;

// A running script that took more steps or more time than allowed (an
// endless loop).
class EScriptError : public Exception {
 public:
  using Exception::Exception;
};

class TRMInterpretator {
 public:
  // Limits of compiled scripts.
  static constexpr int kMaxSourceBytes = 32000;  // source text, code-page bytes
  static constexpr int kMaxLabels = 101;
  static constexpr int kMaxLabelLength = 16;
  static constexpr int kMaxCodeLines = 65535;  // jump targets are 16-bit
  static constexpr long long kDefaultMaxSteps = 50'000'000;
  // A script runs on the GUI thread: a few seconds at most, so that a
  // runaway one does not freeze the program.
  static constexpr long long kDefaultMaxRunMilliseconds = 3000;

  TRMInterpretator();
  virtual ~TRMInterpretator() = default;
  TRMInterpretator(const TRMInterpretator&) = delete;
  TRMInterpretator& operator=(const TRMInterpretator&) = delete;

  virtual void ResolveName(const QString& Name, QVariant& Value) {}
  virtual void AssignName(const QString& Name, const QVariant& Value) {}
  virtual void CallFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                            QVariant& Val) {}

  // Compiles Source into Code (Source and Code may be the same list). Errors
  // is cleared and receives "Line L/C: message" for a syntax error (one per
  // script; Code is then incomplete).
  virtual void CompileScript(const QStringList& Source, QStringList& Code, QStringList& Errors);
  // Runs compiled code. Errors of evaluation propagate; more than MaxSteps()
  // executed lines or more than MaxRunMilliseconds() raise EScriptError.
  virtual void RunScript(const QStringList& Code);
  // Finds the calls of FunctionNames in every expression of compiled code.
  void CollectFunctionCalls(const QStringList& Code, const QStringList& FunctionNames, const TRMVariables* Variables,
                            QStringList& CallList);

  long long MaxSteps() const { return maxSteps_; }
  void SetMaxSteps(long long v) { maxSteps_ = v > 0 ? v : kDefaultMaxSteps; }
  long long MaxRunMilliseconds() const { return maxRunMilliseconds_; }
  void SetMaxRunMilliseconds(long long v) { maxRunMilliseconds_ = v > 0 ? v : kDefaultMaxRunMilliseconds; }
  TRMParser& Parser() { return parser_; }

 private:
  TRMParser parser_;
  long long maxSteps_ = kDefaultMaxSteps;
  long long maxRunMilliseconds_ = kDefaultMaxRunMilliseconds;
};
