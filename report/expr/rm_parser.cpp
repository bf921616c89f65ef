/*
 * Turns infix expressions into postfix text, compiles that text into a small program and runs it
 * on a stack of values. Evaluate goes through ToPostfix, Compile and Run; CalcPostfix enters at
 * Compile with text that is already postfix. Compiled programs are cached by their text, and the
 * caches, the nesting depth and the value stacks change even in const calls. Names and functions
 * the parser does not know leave through OnValue and OnFunctionCall, which may evaluate again.
 * TRMFunctionSplitter reads expressions with the same word and argument readers, but only gathers
 * calls and evaluates nothing.
 */
#include "report/expr/rm_parser.h"

#include <QDate>
#include <cmath>
#include <vector>

#include "platform/db/date_values.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variables.h"
#include "report/expr/rm_variant.h"

namespace {

// Programs kept per cache; a report uses far fewer distinct expressions.
constexpr qsizetype kMaxCachedPrograms = 1024;

// Opcodes of the postfix form.
constexpr char16_t kGe = 1, kLe = 2, kNe = 3, kOr = 4, kAnd = 5, kInt = 6, kFrac = 7, kNeg = 9, kPlus = 10, kStr = 11,
                   kNot = 12, kMod = 13, kRound = 14;

// Smaller binds tighter; "(" is a barrier above every operator.
int Priority(QChar op) {
  // AND and OR bind as tightly as "*", so comparisons joined by them need parentheses: "a=1 AND
  // b=1" groups as "(a=(1 AND b))=1". A minus sign ranks with "+", so "-2*3" negates the product.
  switch (op.unicode()) {
    case kInt:
    case kFrac:
    case kStr:
    case kRound:
      return 0;
    case kOr:
    case kAnd:
    case kNot:
    case kMod:
    case u'*':
    case u'/':
      return 1;
    case u'+':
    case u'-':
    case kNeg:
    case kPlus:
      return 2;
    case kGe:
    case kLe:
    case kNe:
    case u'<':
    case u'=':
    case u'>':
      return 3;
    default:
      return 5;  // "("
  }
}

// Must list the same opcodes as IsUnary: ToPostfix treats these as having no left operand, and Run
// takes one value for them.
bool IsPrefix(QChar op) {
  switch (op.unicode()) {
    case kInt:
    case kFrac:
    case kStr:
    case kRound:
    case kNot:
    case kNeg:
    case kPlus:
      return true;
    default:
      return false;
  }
}

// Each code accepted here needs a case in Run, which otherwise would drop the right operand and
// leave the left one as the result.
bool IsBinary(char16_t c) {
  switch (c) {
    case kGe:
    case kLe:
    case kNe:
    case kOr:
    case kAnd:
    case kMod:
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'<':
    case u'=':
    case u'>':
      return true;
    default:
      return false;
  }
}

bool IsUnary(char16_t c) {
  switch (c) {
    case kInt:
    case kFrac:
    case kNeg:
    case kPlus:
    case kStr:
    case kNot:
    case kRound:
      return true;
    default:
      return false;
  }
}

// The comma is not a delimiter, so "1,5" stays one word and can be read as a decimal number.
// Control characters are, so an opcode directly after a name ends the name.
bool IsDelimiter(QChar c) {
  switch (c.unicode()) {
    case u'\r':
    case u' ':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u'-':
    case u'/':
    case u'<':
    case u'=':
    case u'>':
    case u'[':
      return true;
    default:
      return c.unicode() < 32;  // opcodes of the postfix form
  }
}

[[noreturn]] void NestingTooDeep(int position) {
  throw EParserError(std::string(kRMNestingTooDeep) + " at position " + std::to_string(position + 1));
}

// Parentheses (of terms and of argument lists) nested deeper than the limit
// anywhere in the expression; quoted texts and bracketed names do not count.
void CheckNesting(const QString& s) {
  // One flat pass over the whole text, argument lists included, so that too deep an expression is
  // refused before anything recurses into it.
  const int n = int(s.size());
  int depth = 0;
  int i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c == u'\'') {
      TRMParser::ReadQuoted(s, i);
      continue;
    }
    if (c == u'[') {
      const int stop = RMMatchingBracket(s, i);
      if (stop < 0) return;  // the conversion reports it
      i = stop + 1;
      continue;
    }
    if (c == u';') return;
    if (c == u'(' && ++depth > kRMMaxNesting) NestingTooDeep(i);
    // A surplus ")" does not push the depth below zero, which would let later parentheses exceed
    // the limit; ToPostfix reports it.
    if (c == u')' && depth > 0) --depth;
    ++i;
  }
}

bool StartsNumber(QChar c) { return c == u',' || c == u'.' || c.isDigit(); }

// Expects upper-cased text. A null QChar means "no keyword", which works because no opcode is 0.
QChar KeywordOpcode(const QString& upper) {
  if (upper.size() < 2 || upper.size() > 5) return QChar();
  if (upper == u"INT") return QChar(kInt);
  if (upper == u"FRAC") return QChar(kFrac);
  if (upper == u"ROUND") return QChar(kRound);
  if (upper == u"OR") return QChar(kOr);
  if (upper == u"AND") return QChar(kAnd);
  if (upper == u"NOT") return QChar(kNot);
  if (upper == u"STR") return QChar(kStr);
  if (upper == u"MOD") return QChar(kMod);
  return QChar();
}

// A comma counts as the decimal point: "1,5" reads as 1.5, while "1,234.5" ends up with two points
// and throws.
double NumberOf(const QString& token) {
  QString t = token;
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  if (!ok) throw EConvertError("'" + token.toStdString() + "' is not a valid floating point value");
  return d;
}

// Goes through the text of the value, so digits held as text are accepted too; a text such as
// "2.5" throws rather than being rounded.
int TextToInt(const QVariant& v) {
  const QString text = endo::report::ToText(v).trimmed();
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok) throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
  return n;
}

// x taken as its nearest integer when closer than 1e-10.
double Snap(double x) {
  // Removes the noise of binary fractions before INT and FRAC cut the number: 434.99999999999994
  // becomes 435, so INT does not give 434.
  const double n = std::nearbyint(x);
  return std::fabs(n - x) < 1e-10 ? n : x;
}

constexpr std::string_view kDatePatterns[] = {"yyyy-M-d", "yyyy/M/d", "yyyy.M.d", "yy-M-d"};
constexpr std::string_view kTimePatterns[] = {"h:m:s", "h:m", "h:m:s.z"};

QDateTime ParseDate(const QString& text) {
  const QDateTime d = endo::db::ParseDateText(text, kDatePatterns);
  if (!d.isValid()) throw EConvertError("'" + text.trimmed().toStdString() + "' is not a valid date");
  return d;
}

QDateTime ParseTime(const QString& text) {
  const QDateTime t = endo::db::ParseDateText(text, kTimePatterns);
  if (!t.isValid()) throw EConvertError("'" + text.trimmed().toStdString() + "' is not a valid time");
  return t;
}

}  // namespace

// --- word reading ----------------------------------------------------------------

QString TRMParser::ReadWord(const QString& Text, int& Position) {
  // Skips leading blanks, then reads up to a delimiter. Between double quotes delimiters are
  // ordinary characters, and the quotes stay in the result. The result is empty when Position
  // already stands on a delimiter; Position then does not pass it, so a caller that loops must
  // step on itself.
  const int n = int(Text.size());
  while (Position < n && Text[Position].unicode() <= 32) ++Position;
  const int start = Position;
  bool quoted = false;
  while (Position < n) {
    const QChar c = Text[Position];
    if (c == u'"')
      quoted = !quoted;
    else if (!quoted && IsDelimiter(c))
      break;
    ++Position;
  }
  return Text.mid(start, Position - start);
}

// Position must stand on the opening quote and ends after the closing one, or at the end of the
// text if there is none. The quotes are part of the result.
QString TRMParser::ReadQuoted(const QString& Text, int& Position) {
  const int n = int(Text.size());
  const int start = Position;
  ++Position;  // opening quote
  while (Position < n) {
    if (Text[Position] == u'\'') {
      // A doubled quote is a quote inside the literal, so 'it''s' is read as one piece.
      if (Position + 1 < n && Text[Position + 1] == u'\'') {
        Position += 2;
        continue;
      }
      ++Position;
      break;
    }
    ++Position;
  }
  return Text.mid(start, Position - start);
}

// Position must stand on "(" and ends after the matching ")". Only commas outside inner
// parentheses and literals separate: "(a, g(b, c))" gives "a" and "g(b, c)". Missing arguments
// stay empty, and those after the third are dropped.
void TRMParser::SplitArguments(const QString& Text, int& Position, QString& P1, QString& P2, QString& P3) {
  P1.clear();
  P2.clear();
  P3.clear();
  const int n = int(Text.size());
  int depth = 1;
  int argIndex = 0;
  bool quoted = false;
  int argStart = ++Position;  // after "("
  auto take = [&](int end) {
    const QString arg = Text.mid(argStart, end - argStart).trimmed();
    if (argIndex == 0)
      P1 = arg;
    else if (argIndex == 1)
      P2 = arg;
    else if (argIndex == 2)
      P3 = arg;
    ++argIndex;
  };
  while (Position < n) {
    const QChar c = Text[Position];
    if (c == u'\'') {
      // A doubled quote flips the flag twice and so leaves it as it was.
      quoted = !quoted;
    } else if (!quoted) {
      if (c == u'(') {
        ++depth;
      } else if (c == u')') {
        if (--depth == 0) {
          take(Position);
          ++Position;
          return;
        }
      } else if (c == u',' && depth == 1) {
        take(Position);
        argStart = Position + 1;
      }
    }
    ++Position;
  }
  throw EParserError("");
}

// --- infix to postfix ------------------------------------------------------------

QString TRMParser::ToPostfix(const QString& Expression) const {
  const QString& s = Expression;
  const int n = int(s.size());
  // Argument lists are copied below without being converted, so this is where their nesting is
  // checked together with the rest.
  CheckNesting(s);
  QString out;
  out.reserve(n + 8);
  QString stack;  // operators; the last character is the top
  // True where an operand is due: at the start, after "(" and after an operator. It tells the
  // minus of "3*-2" from that of "3-2".
  bool signIsUnary = true;

  auto pushOperator = [&](QChar op) {
    // A prefix operator has no left operand: it never emits what is pending
    // (otherwise "2*-3" would emit "*" before its second operand).
    if (!IsPrefix(op)) {
      // Pending operators that bind at least as tightly go out first, which groups equal ones from
      // the left: "8-3-2" becomes "8 3 -2 -", that is (8-3)-2.
      while (!stack.isEmpty() && stack.back() != u'(' && Priority(op) >= Priority(stack.back())) {
        out += stack.back();
        stack.chop(1);
      }
    }
    stack += op;
  };

  int i = 0;
  while (i < n) {
    const QChar c = s[i];
    if (c.unicode() <= 32) {
      ++i;
      continue;
    }
    // A semicolon outside literals and brackets ends the expression; what follows is ignored.
    if (c == u';') break;
    if (c == u'(') {
      stack += c;
      signIsUnary = true;
      ++i;
      continue;
    }
    if (c == u')') {
      while (!stack.isEmpty() && stack.back() != u'(') {
        out += stack.back();
        stack.chop(1);
      }
      if (stack.isEmpty()) throw EParserError("Need \"(\" here");
      stack.chop(1);
      // A closed term is an operand, so a sign after it is binary, as in "(a)-b".
      signIsUnary = false;
      ++i;
      continue;
    }
    QChar op;
    // The two-character comparisons are tried first; otherwise "<>" would be taken as "<" followed
    // by ">".
    if (c == u'<' && i + 1 < n && s[i + 1] == u'>') {
      op = QChar(kNe);
      i += 2;
    } else if (c == u'>' && i + 1 < n && s[i + 1] == u'=') {
      op = QChar(kGe);
      i += 2;
    } else if (c == u'<' && i + 1 < n && s[i + 1] == u'=') {
      op = QChar(kLe);
      i += 2;
    } else if (c == u'*' || c == u'+' || c == u'-' || c == u'/' || c == u'<' || c == u'=' || c == u'>') {
      op = c;
      ++i;
      if (signIsUnary && c == u'-')
        op = QChar(kNeg);
      else if (signIsUnary && c == u'+')
        op = QChar(kPlus);
    }
    if (!op.isNull()) {
      pushOperator(op);
      signIsUnary = true;
      continue;
    }

    // An operand.
    const int start = i;
    // A "%" takes the next character with it unexamined, and a token that starts this way is
    // tested neither as a keyword nor as a call.
    if (c == u'%') i = std::min(n, i + 2);
    if (i < n && s[i] == u'\'') {
      ReadQuoted(s, i);
      // A blank keeps two literals in a row apart: "'a''b'" would read as
      // one literal with a doubled quote.
      out += s.mid(start, i - start);
      out += u' ';
    } else if (i < n && s[i] == u'[') {
      const int stop = RMMatchingBracket(s, i);
      if (stop < 0) throw EParserError("Need \"]\" here");
      i = stop + 1;
      out += s.mid(start, i - start);
    } else {
      const QString word = ReadWord(s, i);
      // A word directly followed by "[" is an array access; it is copied up to the matching "]"
      // with its index still unconverted.
      if (i < n && s[i] == u'[') {
        const int stop = RMMatchingBracket(s, i);
        if (stop < 0) throw EParserError("Need \"]\" here");
        i = stop + 1;
      }
      const QString token = s.mid(start, i - start);
      if (token.isEmpty()) {  // a character no rule takes
        ++i;
        continue;
      }
      if (!StartsNumber(token[0]) && c != u'%') {
        // Keywords are tested before calls, so "INT(x)" is a prefix operator on a parenthesised
        // term: INT waits on the stack until x has gone out.
        const QChar kw = KeywordOpcode(token.toUpper());
        if (!kw.isNull()) {
          pushOperator(kw);
          signIsUnary = true;
          continue;
        }
        // The "(" must follow the name without a blank. Once an index was added, token differs
        // from word and the text is no call.
        if (i < n && s[i] == u'(' && token == word) {
          QString p1, p2, p3;
          SplitArguments(s, i, p1, p2, p3);
          // The call goes out as written, arguments still infix. EvaluateArgument converts an
          // argument when it is needed, which lets IF leave one branch untouched.
          out += s.mid(start, i - start);
          signIsUnary = false;
          continue;
        }
      }
      out += token;
      // The blank keeps neighbouring operands apart: "a+b" becomes "a b +".
      out += u' ';
    }
    signIsUnary = false;
  }
  // Whatever is still pending goes out from the top down; a "(" left here was never closed.
  while (!stack.isEmpty()) {
    if (stack.back() == u'(') throw EParserError("Need \")\" here");
    out += stack.back();
    stack.chop(1);
  }
  return out;
}

// --- evaluation ------------------------------------------------------------------

// The functions the parser knows itself.
enum class Builtin : unsigned char { kNone, kIf, kCopy, kStrToDate, kStrToTime, kCNumber };

// One place in an expression where a function or array is used. The arguments stay texts: the
// built-in functions evaluate them through compiled, while OnFunctionCall gets the texts
// themselves.
struct TRMParser::Call {
  QString name;  // upper-cased (for GETARRAY: the word as written)
  Builtin builtin = Builtin::kNone;
  QString args[3];                 // argument texts as written (trimmed)
  QVariant argValues[3];           // the same texts as values, for OnFunctionCall
  mutable ProgramPtr compiled[3];  // argument programs, made on first use
};

// Instructions refer to the side tables by index rather than by pointer, because the vectors move
// their elements while Compile adds to them. After Compile only the argument programs inside calls
// still change.
struct TRMParser::Program {
  // Instructions of a compiled postfix text.
  enum class Op : unsigned char {
    kBinary,     // code: the opcode
    kUnary,      // code: the opcode
    kConst,      // index into constants
    kName,       // index into names: the value OnValue gives
    kCall,       // index into calls: a function call
    kArray,      // index into calls: GETARRAY(word, index text)
    kBadNumber,  // index into names: a number token that does not convert
    kFail,       // an argument list without ")": ends the evaluation
  };
  struct Instr {
    Op op;
    char16_t code;
    int index;
  };
  std::vector<Instr> code;
  std::vector<QVariant> constants;
  std::vector<QString> names;
  std::vector<Call> calls;
};

// Translates postfix text in one pass from left to right. A bad number or an unclosed argument
// list does not throw here but becomes an instruction, so the error appears in evaluation order
// and the program can still be cached.
TRMParser::ProgramPtr TRMParser::Compile(const QString& postfix) {
  auto program = std::make_shared<Program>();
  Program& p = *program;
  const QString& s = postfix;
  const int n = int(s.size());
  using Op = Program::Op;
  auto addInstr = [&p](Op op, char16_t code, int index) { p.code.push_back(Program::Instr{op, code, index}); };
  auto constant = [&p](QVariant v) {
    p.constants.push_back(std::move(v));
    return int(p.constants.size()) - 1;
  };
  auto name = [&p](QString v) {
    p.names.push_back(std::move(v));
    return int(p.names.size()) - 1;
  };

  int i = 0;
  while (i < n) {
    const char16_t c = s[i].unicode();
    // A unary plus changes nothing and is dropped. This test must come before IsUnary, which
    // accepts kPlus too, as Run has no case for it.
    if (c == u' ' || c == kPlus) {
      ++i;
      continue;
    }
    if (IsBinary(c)) {
      addInstr(Op::kBinary, c, 0);
      ++i;
      continue;
    }
    if (IsUnary(c)) {
      addInstr(Op::kUnary, c, 0);
      ++i;
      continue;
    }
    if (c < 32) {  // not an opcode: ignore
      ++i;
      continue;
    }
    if (c == u'\'') {
      const QString q = ReadQuoted(s, i);
      // Strips the closing quote only if there is one, then reduces doubled quotes: 'it''s'
      // becomes the text it's.
      QString text = q.mid(1, q.size() >= 2 && q.endsWith(u'\'') ? q.size() - 2 : q.size() - 1);
      text.replace(QLatin1String("''"), QLatin1String("'"));
      addInstr(Op::kConst, 0, constant(text));
      continue;
    }
    if (c == u'[') {
      const int stop = RMMatchingBracket(s, i);
      // Without a "]" the name runs to the end of the text. ToPostfix rejects such input, but
      // CalcPostfix can be given it.
      const int end = stop < 0 ? n : stop;
      addInstr(Op::kName, 0, name(s.mid(i + 1, end - i - 1)));
      i = stop < 0 ? n : stop + 1;
      continue;
    }
    const QString word = ReadWord(s, i);
    if (word.isEmpty()) {
      ++i;
      continue;
    }
    // ToPostfix drops grouping parentheses, so in its output a "(" directly after a word opens an
    // argument list.
    if (i < n && (s[i] == u'(' || s[i] == u'[')) {
      Call call;
      Op op = Op::kCall;
      if (s[i] == u'(') {
        try {
          SplitArguments(s, i, call.args[0], call.args[1], call.args[2]);
        } catch (const EParserError&) {
          // Reported when the evaluation reaches it, after what comes before.
          addInstr(Op::kFail, 0, 0);
          // Leaves the loop over the text, since nothing after kFail would run.
          break;
        }
        call.name = word.toUpper();
        if (call.name == u"IF")
          call.builtin = Builtin::kIf;
        else if (call.name == u"COPY")
          call.builtin = Builtin::kCopy;
        else if (call.name == u"STRTODATE")
          call.builtin = Builtin::kStrToDate;
        else if (call.name == u"STRTOTIME")
          call.builtin = Builtin::kStrToTime;
        else if (call.name == u"CNUMBER")
          call.builtin = Builtin::kCNumber;
      } else {
        const int stop = RMMatchingBracket(s, i);
        const int end = stop < 0 ? n : stop;
        // "Tab[2]" is stored as the word "Tab" and the index text "2", in the case they were
        // written.
        call.name = word;
        call.args[0] = word;
        call.args[1] = s.mid(i + 1, end - i - 1);
        i = stop < 0 ? n : stop + 1;
        op = Op::kArray;
      }
      for (int k = 0; k < 3; ++k) call.argValues[k] = QVariant(call.args[k]);
      // An array access has no third argument, so its value is invalid here, unlike a missing
      // function argument, which is an empty text.
      if (op == Op::kArray) call.argValues[2] = QVariant();
      p.calls.push_back(std::move(call));
      addInstr(op, 0, int(p.calls.size()) - 1);
      continue;
    }
    if (StartsNumber(word[0])) {
      QString t = word;
      t.replace(QLatin1Char(','), QLatin1Char('.'));
      bool ok = false;
      const double d = t.toDouble(&ok);
      if (ok)
        addInstr(Op::kConst, 0, constant(d));
      else
        addInstr(Op::kBadNumber, 0, name(word));
      continue;
    }
    // TRUE and FALSE become 1 and 0, the values comparisons give. Other plain names are looked up
    // in upper case, whereas names in brackets keep their case.
    const QString upper = word.toUpper();
    if (upper == u"TRUE")
      addInstr(Op::kConst, 0, constant(1));
    else if (upper == u"FALSE")
      addInstr(Op::kConst, 0, constant(0));
    else
      addInstr(Op::kName, 0, name(upper));
  }
  return program;
}

TRMParser::ProgramPtr TRMParser::ProgramOfPostfix(const QString& postfix) const {
  // A report evaluates the same text again and again: the last one is
  // recognised by comparing it, without hashing.
  if (lastPostfixProgram_ && postfix == lastPostfix_) return lastPostfixProgram_;
  // Fetched before the members change, so an exception leaves the remembered text and program
  // matching each other.
  ProgramPtr program = CachedPostfixProgram(postfix);
  lastPostfix_ = postfix;
  lastPostfixProgram_ = program;
  return program;
}

TRMParser::ProgramPtr TRMParser::CachedPostfixProgram(const QString& postfix) const {
  auto it = postfixPrograms_.constFind(postfix);
  if (it != postfixPrograms_.constEnd()) return it.value();
  // A full cache is emptied as a whole. Programs that are running survive, because their callers
  // hold a ProgramPtr.
  if (postfixPrograms_.size() >= kMaxCachedPrograms) postfixPrograms_.clear();
  ProgramPtr program = Compile(postfix);
  postfixPrograms_.insert(postfix, program);
  return program;
}

// Asks the recently used expressions first and goes to expressionPrograms_ only when they lack the
// text.
TRMParser::ProgramPtr TRMParser::ProgramOfExpression(const QString& expression) const {
  if (const ProgramPtr* recent = recentExpressions_.Find(expression)) return *recent;
  return recentExpressions_.Put(expression, CachedExpressionProgram(expression));
}

TRMParser::ProgramPtr TRMParser::CachedExpressionProgram(const QString& expression) const {
  auto it = expressionPrograms_.constFind(expression);
  if (it != expressionPrograms_.constEnd()) return it.value();
  // A syntax error throws here, before the cache is touched, so a faulty expression is converted
  // and reported anew each time.
  ProgramPtr program = Compile(ToPostfix(expression));
  if (expressionPrograms_.size() >= kMaxCachedPrograms) expressionPrograms_.clear();
  expressionPrograms_.insert(expression, program);
  return program;
}

QVariant TRMParser::Evaluate(const QString& Expression) const {
  const ProgramPtr program = ProgramOfExpression(Expression);  // kept alive while it runs
  return Run(*program);
}

// Needs postfix input. The infix text "1+2" would reach "+" with only one value on the stack and
// fail with a missing operand.
QVariant TRMParser::CalcPostfix(const QString& Postfix) const {
  const ProgramPtr program = ProgramOfPostfix(Postfix);
  return Run(*program);
}

// The result is an invalid QVariant when there is no handler or it leaves the value alone.
QVariant TRMParser::ValueOf(const QString& name) const {
  QVariant v;
  if (OnValue) OnValue(name, v);
  return v;
}

// Compiles the argument on first use and keeps the program with the call. An omitted argument is
// an empty program, which yields 0: "IF(a>1, 5)" gives 0 when the condition fails.
QVariant TRMParser::EvaluateArgument(const Call& call, int k) const {
  if (!call.compiled[k]) call.compiled[k] = Compile(ToPostfix(call.args[k]));
  const ProgramPtr program = call.compiled[k];
  return Run(*program);
}

QVariant TRMParser::CallFunction(const Call& call) const {
  switch (call.builtin) {
    case Builtin::kIf: {
      const QVariant cond = EvaluateArgument(call, 0);
      // The condition goes through its text to a number; a whole number (the
      // result of every comparison) reads back as itself.
      const double value =
          endo::report::IsWholeNumber(cond) ? double(cond.toLongLong()) : RMStrToFloat(endo::report::ToText(cond));
      // The fraction is cut off first, so 0.5 counts as false, as do 0 and negative numbers. The
      // branch not taken is not evaluated, so an error in it does not surface.
      return std::trunc(value) > 0 ? EvaluateArgument(call, 1) : EvaluateArgument(call, 2);
    }
    // Positions count from 1: COPY('report', 3, 2) gives "po". A start below 1 becomes 1 without
    // shortening the count.
    case Builtin::kCopy: {
      const QString text = endo::report::ToText(EvaluateArgument(call, 0));
      int from = TextToInt(EvaluateArgument(call, 1));
      int count = TextToInt(EvaluateArgument(call, 2));
      if (from < 1) from = 1;
      // A negative count must be caught here, because QString::mid takes -1 as "up to the end".
      if (count < 0 || from > text.size()) return QString();
      return text.mid(from - 1, count);
    }
    case Builtin::kStrToDate:
      return ParseDate(endo::report::ToText(EvaluateArgument(call, 0)));
    case Builtin::kStrToTime:
      return ParseTime(endo::report::ToText(EvaluateArgument(call, 0)));
    case Builtin::kCNumber:
      return RMNumberToChinese(endo::report::ToText(EvaluateArgument(call, 0)));
    case Builtin::kNone:
      break;
  }
  // Other functions receive the argument texts unevaluated; a handler that needs values has to
  // evaluate them itself.
  QVariant val;
  if (OnFunctionCall) OnFunctionCall(call.name, call.argValues[0], call.argValues[1], call.argValues[2], val);
  return val;
}

QVariant TRMParser::Run(const Program& program) const {
  // Evaluations nest through IF and COPY and through the callbacks (a name
  // whose value is an expression naming it again).
  if (depth_ > size_t(kRMMaxNesting)) throw EParserError(kRMNestingTooDeep);
  // Each nesting level has its own stack, reused by later evaluations. The reference st is held
  // while nested runs append further stacks, so stacks_ must be a container whose emplace_back
  // keeps references valid, as std::deque does.
  if (depth_ == stacks_.size()) stacks_.emplace_back();
  std::vector<QVariant>& st = stacks_[depth_];
  // Restores the depth and empties the stack on exceptions as well, so an evaluation that fails
  // midway leaves no values behind for the next one at this level.
  struct Level {
    size_t& depth;
    std::vector<QVariant>& stack;
    Level(size_t& d, std::vector<QVariant>& s) : depth(d), stack(s) { ++depth; }
    ~Level() {
      stack.clear();  // keeps the capacity for the next evaluation
      --depth;
    }
  } level(depth_, st);

  using Op = Program::Op;
  auto need = [&](size_t count) {
    if (st.size() < count) throw EParserError("Missing operand in expression");
  };
  for (const Program::Instr& in : program.code) {
    switch (in.op) {
      case Op::kBinary: {
        need(2);
        // The right operand is on top. It is moved off first, then the result overwrites the left
        // one in place: for "8 3 -", b is 3 and a goes from 8 to 5.
        QVariant b = std::move(st.back());
        st.pop_back();
        QVariant& a = st.back();
        switch (in.code) {
          case u'+':
          // OR is addition and AND multiplication on the 1 and 0 of comparisons. Two true sides of
          // OR give 2, which IF and NOT still take as true, though it does not equal 1.
          case kOr:
            a = endo::report::Add(a, b);
            break;
          case u'-':
            a = endo::report::Sub(a, b);
            break;
          case u'*':
          case kAnd:
            a = endo::report::Mul(a, b);
            break;
          case u'/':
            a = endo::report::Div(a, b);
            break;
          case kMod:
            a = endo::report::Mod(a, b);
            break;
          case u'<':
            a = endo::report::Compare(a, b) < 0 ? 1 : 0;
            break;
          case u'>':
            a = endo::report::Compare(a, b) > 0 ? 1 : 0;
            break;
          case u'=':
            a = endo::report::Compare(a, b) == 0 ? 1 : 0;
            break;
          case kGe:
            a = endo::report::Compare(a, b) >= 0 ? 1 : 0;
            break;
          case kLe:
            a = endo::report::Compare(a, b) <= 0 ? 1 : 0;
            break;
          case kNe:
            a = endo::report::Compare(a, b) != 0 ? 1 : 0;
            break;
        }
        break;
      }
      case Op::kUnary: {
        need(1);
        QVariant& a = st.back();
        switch (in.code) {
          case kNeg:
            a = endo::report::Neg(a);
            break;
          case kNot:
            a = endo::report::Equal(a, 0) ? 1 : 0;
            break;
          case kStr:
            a = endo::report::ToText(a);
            break;
          case kInt:
            // Cuts towards zero: -2.7 gives -2.
            a = std::trunc(Snap(endo::report::ToDouble(a)));
            break;
          case kFrac: {
            // Without the snap 2.99999999999 would give a fraction of nearly 1; with it the result
            // is 0. A negative number keeps its sign in the fraction.
            const double x = Snap(endo::report::ToDouble(a));
            a = x - std::trunc(x);
            break;
          }
          case kRound: {
            const double r = std::nearbyint(endo::report::ToDouble(a));  // ties to even
            // qint64 ends near 9.22e18, and converting a larger double is undefined, so such
            // values stay doubles. NaN fails the comparison and stays a double too.
            if (std::fabs(r) < 9.2e18)
              a = qint64(r);
            else
              a = r;
            break;
          }
        }
        break;
      }
      case Op::kConst:
        st.push_back(program.constants[size_t(in.index)]);
        break;
      case Op::kName:
        st.push_back(ValueOf(program.names[size_t(in.index)]));
        break;
      case Op::kCall:
        st.push_back(CallFunction(program.calls[size_t(in.index)]));
        break;
      case Op::kArray: {
        const Call& call = program.calls[size_t(in.index)];
        QVariant val;
        // The handler gets the array word and the index as text, so evaluating an index such as
        // "i+1" is up to it.
        if (OnFunctionCall)
          OnFunctionCall(QStringLiteral("GETARRAY"), call.argValues[0], call.argValues[1], call.argValues[2], val);
        st.push_back(std::move(val));
        break;
      }
      case Op::kBadNumber:
        NumberOf(program.names[size_t(in.index)]);
        break;  // raises the conversion error
      case Op::kFail:
        throw EParserError("");
    }
  }
  // An empty expression has the value 0.
  if (st.empty()) return 0;
  // With operands that no operator joins, as in "1 2", the first one is the result. The value is
  // copied before Level clears the stack.
  return st.front();
}

// --- function splitter -----------------------------------------------------------

TRMFunctionSplitter::TRMFunctionSplitter(const QStringList* FunctionNames, QStringList* CallList,
                                         const TRMVariables* Variables)
    : functionNames_(FunctionNames), callList_(CallList), variables_(Variables) {}

// Variables are remembered per expression, so each FindCalls looks into them afresh. The call list
// is only appended to, which lets the calls of several expressions gather in it.
void TRMFunctionSplitter::FindCalls(const QString& Expression) {
  CheckNesting(Expression);
  visited_.clear();
  Split(Expression, 0);
}

// Returns whether the name is a known variable, even if it was visited before, so that the caller
// does not go on to read the name as an expression.
bool TRMFunctionSplitter::SplitVariable(const QString& name, int depth, int position) {
  if (variables_ == nullptr || variables_->IndexOf(name) < 0) return false;
  const QString key = name.toUpper();
  if (visited_.contains(key)) return true;
  // Marked before its text is split: if A's text names B and B's names A, the second visit to A
  // stops the recursion. The key is upper-cased so that spelling differences do not defeat this.
  visited_.insert(key);
  if (depth >= kRMMaxNesting) NestingTooDeep(position);
  Split(endo::report::ToText(variables_->GetVariable(name)), depth + 1);
  return true;
}

void TRMFunctionSplitter::Split(const QString& expression, int depth) {
  const QString s = expression.trimmed();
  if (s.isEmpty() || s.startsWith(u'\'')) return;
  const int n = int(s.size());
  int i = 0;
  while (i < n) {
    if (s[i].unicode() <= 32) {
      ++i;
      continue;
    }
    if (s[i] == u'[') {
      const int stop = RMMatchingBracket(s, i);
      const int end = stop < 0 ? n : stop;
      const QString name = s.mid(i + 1, end - i - 1);
      // Bracketed text that is no variable is searched as an expression of its own.
      if (!SplitVariable(name, depth, i)) {
        if (depth >= kRMMaxNesting) NestingTooDeep(i);
        Split(name, depth + 1);
      }
      // Without a "]" end is n, so this steps past the text and ends the loop.
      i = end + 1;
      continue;
    }
    if (s[i] == u'\'') {  // text, wherever it stands: never a call
      TRMParser::ReadQuoted(s, i);
      continue;
    }
    const int wordStart = i;
    const QString word = TRMParser::ReadWord(s, i);
    if (i < n && s[i] == u'(' && !word.isEmpty()) {
      const int callStart = int(s.indexOf(word, wordStart));
      if (depth >= kRMMaxNesting) NestingTooDeep(callStart);
      QString p1, p2, p3;
      TRMParser::SplitArguments(s, i, p1, p2, p3);
      // Arguments are searched before the call itself is added, last one first. With all three
      // functions wanted, "SUM(A(x), B(y))" lists B(y), A(x) and then the whole SUM call.
      Split(p3, depth + 1);
      Split(p2, depth + 1);
      Split(p1, depth + 1);
      // The call is stored as written, arguments included, and a repeated call is added again.
      // Without a list of names nothing is collected.
      if (functionNames_ && functionNames_->contains(word, Qt::CaseInsensitive))
        callList_->append(s.mid(callStart, i - callStart));
      continue;
    }
    if (!word.isEmpty() && SplitVariable(word, depth, wordStart)) continue;
    if (i < n) {
      const QChar c = s[i];
      // Parentheses and commas are stepped over as well, so that calls inside
      // a parenthesised term or an argument list are found too.
      const bool separator = c == u'\r' || c == u' ' || c == u'*' || c == u'+' || c == u'-' || c == u'/' || c == u'<' ||
                             c == u'=' || c == u'>' || c == u'(' || c == u')' || c == u',';
      // A word that stopped before "[" goes round again, and the bracket branch takes over. An
      // empty word without a separator would not advance, so the loop ends there.
      if (separator)
        ++i;
      else if (word.isEmpty())
        break;
    }
  }
}
