#pragma once
// The report expression engine. TRMParser turns an infix expression into a
// compact postfix text (operands in source form, every operator one
// character) and evaluates it over a stack of values, asking its owner for
// the values of names (OnValue) and the results of functions it does not know
// itself (OnFunctionCall).
//
// Postfix opcodes: #1 ">=", #2 "<=", #3 "<>", #4 OR, #5 AND, #6 INT, #7 FRAC,
// #9 unary minus, #10 unary plus, #11 STR, #12 NOT, #13 MOD, #14 ROUND and the
// characters + - * / < = > themselves. Number, name and quoted-text tokens are
// followed by one blank; bracketed names and function calls stay as written.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/expression_nesting.h"
#include "report/expr/rm_identity_cache.h"

class TRMVariables;

// Malformed expression: an argument list without ")" (empty message, as the
// report shows it), unbalanced parentheses, an operator without operands,
// nesting deeper than kRMMaxNesting.
class EParserError : public Exception {
 public:
  using Exception::Exception;
};

// Deepest nesting the report language accepts: parentheses and calls in an
// expression, evaluations started inside evaluations, statements inside
// statements, variables that name variables.
inline constexpr int kRMMaxNesting = endo::kMaxExpressionNesting;
// What a nesting past kRMMaxNesting is reported as (the parser adds
// " at position N", the script compiler gives the line and column).
inline constexpr const char* kRMNestingTooDeep = "Nesting too deep";

using TGetPValueEvent = std::function<void(const QString& Name, QVariant& Value)>;
using TFunctionEvent =
    std::function<void(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3, QVariant& Val)>;

class TRMParser {
 public:
  TGetPValueEvent OnValue;
  TFunctionEvent OnFunctionCall;

  QString ToPostfix(const QString& Expression) const;
  QVariant CalcPostfix(const QString& Postfix) const;
  // CalcPostfix(ToPostfix(Expression)); the postfix forms of recent
  // expressions are kept, as a report evaluates the same ones on every row.
  QVariant Evaluate(const QString& Expression) const;

  // Word reader: skips characters up to code 32, then reads to a delimiter
  // (CR, blank, ( ) * + - / < = > [ or a control character); a double quote
  // toggles a state in which delimiters belong to the word.
  static QString ReadWord(const QString& Text, int& Position);
  // Quoted literal at Position, both quotes included; a doubled quote does not
  // end it. Position ends after the closing quote (or at the end of Text).
  static QString ReadQuoted(const QString& Text, int& Position);
  // Position is at "("; reads up to the matching ")" and returns the first
  // three arguments (trimmed; further ones are dropped). Position ends after
  // the ")". EParserError with empty text when the text ends first.
  static void SplitArguments(const QString& Text, int& Position, QString& P1, QString& P2, QString& P3);

 private:
  // A postfix text read once into instructions with their operands already
  // converted (literals unquoted, names upper-cased, calls split), so that a
  // report evaluating the same expression on every row reads it only once.
  struct Program;
  struct Call;
  using ProgramPtr = std::shared_ptr<Program>;

  static ProgramPtr Compile(const QString& postfix);
  // The program of a postfix text / of an expression, from the caches.
  ProgramPtr ProgramOfPostfix(const QString& postfix) const;
  ProgramPtr ProgramOfExpression(const QString& expression) const;
  ProgramPtr CachedPostfixProgram(const QString& postfix) const;
  ProgramPtr CachedExpressionProgram(const QString& expression) const;
  QVariant Run(const Program& program) const;
  // Value of argument k of a call (compiled on first use).
  QVariant EvaluateArgument(const Call& call, int k) const;
  QVariant CallFunction(const Call& call) const;
  QVariant ValueOf(const QString& name) const;

  // Bounded caches; programs are shared so that one still running survives
  // a cache that a nested evaluation cleared.
  mutable QHash<QString, ProgramPtr> postfixPrograms_;
  mutable QHash<QString, ProgramPtr> expressionPrograms_;
  mutable QString lastPostfix_;
  mutable ProgramPtr lastPostfixProgram_;
  // Expressions asked for again as the same strings (aggregates and
  // calculated memos, on every row).
  mutable TRMIdentityCache<ProgramPtr, 16> recentExpressions_;
  // One value stack per nesting level (IF and COPY evaluate their arguments
  // while the caller's stack is in use), reused from call to call.
  mutable std::deque<std::vector<QVariant>> stacks_;
  mutable size_t depth_ = 0;
};

// Walks expressions and collects the calls of a set of functions, nested
// calls first. Quoted texts are never taken for calls; a variable's text is
// walked once per FindCalls, so variables that name each other end at once.
class TRMFunctionSplitter {
 public:
  TRMFunctionSplitter(const QStringList* FunctionNames, QStringList* CallList, const TRMVariables* Variables);
  void FindCalls(const QString& Expression);

 private:
  void Split(const QString& text, int depth);
  // Walks the text of the variable Name unless done already in this run;
  // false when Name is no variable.
  bool SplitVariable(const QString& name, int depth, int position);
  const QStringList* functionNames_;
  QStringList* callList_;
  const TRMVariables* variables_;
  QSet<QString> visited_;  // upper-case names of the variables walked
};
