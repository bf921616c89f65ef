/*
 * Parses a filter text into a tree of nodes and evaluates that tree against the fields' current
 * values. The constructor runs a recursive-descent Parser that pulls words and constants from its
 * Lexer: Expr reads an "or" chain, Term an "and" chain, and Factor one comparison, a NOT or a
 * bracketed expression. Fields are looked up and constants converted during the parse, so Evaluate
 * just walks the tree and reads fields. Nodes keep plain pointers to those fields, which therefore
 * have to outlive the expression. Malformed text leaves the constructor as an EDatabaseError.
 */
#include "platform/db/filter_expression.h"

#include <algorithm>
#include <vector>

#include "platform/base/expression_nesting.h"
#include "platform/db/data_set.h"
#include "platform/db/date_values.h"
#include "platform/db/value_compare.h"

namespace endo::db {
namespace {

// Dates a filter takes, in #...# or in quotes against a date field.
constexpr std::string_view kFilterDatePatterns[] = {"yyyy-M-d H:m:s", "yyyy-M-d H:m",   "yyyy-M-d", "yyyy/M/d H:m:s",
                                                    "yyyy/M/d",       "M/d/yyyy H:m:s", "M/d/yyyy", "d/M/yyyy"};

enum class Cmp { Eq, Ne, Lt, Gt, Le, Ge };

bool Apply(Cmp cmp, int c) {
  switch (cmp) {
    case Cmp::Eq:
      return c == 0;
    case Cmp::Ne:
      return c != 0;
    case Cmp::Lt:
      return c < 0;
    case Cmp::Gt:
      return c > 0;
    case Cmp::Le:
      return c <= 0;
    case Cmp::Ge:
      return c >= 0;
  }
  return false;
}

// Needs no more than operator<, so numbers, dates and texts can all go through it; values where
// neither is less count as equal.
template <class T>
int Sign(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool IsAnyRun(QChar c) { return c == '*' || c == '%'; }

// "*" and "%" any run, "?" and "_" one character; both sides case-folded.
// Without recursion: on a mismatch the last any-run takes one character
// more, so a pattern of many runs costs at most pattern × text steps.
bool LikeMatch(const QChar* p, const QChar* pe, const QChar* s, const QChar* se) {
  const QChar* star = nullptr;  // just after the last any-run met
  const QChar* resume = s;      // where the text goes on after that run
  while (s < se) {
    // Tested before the character comparison, so that a "*" standing in the text cannot use up the
    // pattern's "*" as a plain character.
    if (p < pe && IsAnyRun(*p)) {
      while (p < pe && IsAnyRun(*p)) ++p;
      star = p;
      resume = s;
    } else if (p < pe && (*p == '?' || *p == '_' || *p == *s)) {
      ++p;
      ++s;
    } else if (star) {
      // For pattern "*ab" and text "aab", the first "a" matches, "b" fails on the second "a", and
      // matching restarts at "ab" with the run holding one character.
      p = star;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pe && IsAnyRun(*p)) ++p;
  return p == pe;
}

}  // namespace

struct FilterExpression::Node {
  enum Kind { And, Or, Not, Compare, Like, IsNull, IsNotNull } kind = Compare;
  enum class Const { Text, Number, Date } constKind = Const::Text;
  // And, Or: every operand of a chain (a long chain nests no deeper than
  // one); Not: its operand, first.
  std::vector<std::unique_ptr<Node>> operands;
  // Not owned; stays null in And, Or and Not nodes.
  TField* field = nullptr;
  Cmp cmp = Cmp::Eq;
  QString text;       // Text constant, case-folded; LIKE pattern, case-folded
  double number = 0;  // Number constant, or a Text constant that is a number
  bool textIsNumber = false;
  QDateTime date;  // Date constant, or a Text constant that is a date
  bool partial = false;
  bool negate = false;  // NOT LIKE

  bool Eval() const {
    switch (kind) {
      case And:
        return std::all_of(operands.begin(), operands.end(), [](const auto& n) { return n->Eval(); });
      case Or:
        return std::any_of(operands.begin(), operands.end(), [](const auto& n) { return n->Eval(); });
      case Not:
        return !operands.front()->Eval();
      case IsNull:
        return field->IsNull();
      case IsNotNull:
        return !field->IsNull();
      case Like: {
        // Returns before negate is looked at, so a Null field fails NOT LIKE as well as LIKE.
        if (field->IsNull()) return false;
        const QString v = field->AsString().toCaseFolded();
        return LikeMatch(text.constData(), text.constData() + text.size(), v.constData(), v.constData() + v.size()) !=
               negate;
      }
      case Compare:
        break;
    }
    if (field->IsNull()) return cmp == Cmp::Ne;
    const bool dateField = IsDateField(field);
    // A text constant that is no date does not enter here, even for a date field, and goes on to
    // the comparisons below.
    if (constKind == Const::Date || (constKind == Const::Text && dateField && date.isValid())) {
      const QDateTime d = field->AsDateTime();
      return d.isValid() ? Apply(cmp, Sign(d, date)) : cmp == Cmp::Ne;
    }
    // A numeric field against '10' compares as numbers: 9 is less than 10, while as texts "9"
    // would come after "10".
    if (constKind == Const::Number || (constKind == Const::Text && textIsNumber && IsNumericField(field))) {
      double v = 0;
      if (!FieldNumber(field, &v)) return cmp == Cmp::Ne;  // a text that is not a number
      return Apply(cmp, Sign(v, number));
    }
    QString v = field->AsString().toCaseFolded();
    // Both sides are case-folded by now, so their lengths agree: 'A*' is stored as "a", and "abc"
    // is cut to "a" and equals it.
    if (partial) v.truncate(text.size());
    return Apply(cmp, Sign(v, text));
  }
};

namespace {

// Reads on demand instead of building a token list; i is the next unread character, and the Parser
// also moves it directly.
struct Lexer {
  QString s;
  int i = 0;
  void Skip() {
    while (i < s.size() && s[i].isSpace()) ++i;
  }
  bool AtEnd() {
    Skip();
    return i >= s.size();
  }
  QChar Peek() {
    Skip();
    return i < s.size() ? s[i] : QChar();
  }
  // A name in square brackets may hold spaces. Outside brackets "-" and "." belong to the word,
  // and an empty result means that no word starts here.
  QString Word() {
    Skip();
    if (i < s.size() && s[i] == '[') {
      const int j = int(s.indexOf(']', i));
      if (j < 0) Fail();
      const QString w = s.mid(i + 1, j - i - 1);
      i = j + 1;
      return w;
    }
    const int start = i;
    while (i < s.size() &&
           (s[i].isLetterOrNumber() || s[i] == '_' || s[i] == '-' || s[i] == '.' || s[i].unicode() >= 0x80))
      ++i;
    return s.mid(start, i - start);
  }
  // Compares a whole word, so "order" is not taken for "or", and puts i back on a mismatch so that
  // the same word can be read as something else.
  bool TakeKeyword(const char* kw) {
    Skip();
    const int save = i;
    const QString w = Word();
    if (w.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0) return true;
    i = save;
    return false;
  }
  // A doubled quote stands for one: 'it''s' gives it's. The other kind of quote is an ordinary
  // character inside.
  QString Quoted() {  // at a quote
    const QChar q = s[i++];
    QString v;
    for (;;) {
      if (i >= s.size()) Fail();
      if (s[i] == q) {
        if (i + 1 < s.size() && s[i + 1] == q) {
          v += q;
          i += 2;
          continue;
        }
        ++i;
        return v;
      }
      v += s[i++];
    }
  }
  [[noreturn]] void Fail() const {
    throw EDatabaseError(QStringLiteral("Filter expression incorrectly terminated: %1").arg(s));
  }
};

using NodePtr = std::unique_ptr<FilterExpression::Node>;
using Node = FilterExpression::Node;

struct Parser {
  Lexer lex;
  TDataSet* ds;
  TFilterOptions options;
  int depth = 0;  // brackets and NOT around the factor being read

  // One level deeper for the scope's life; past kMaxExpressionNesting the
  // expression is refused, before the recursion could exhaust the stack.
  class Nested {
   public:
    // The check comes before the increment: when the constructor throws, no destructor runs, and
    // depth is still what it was.
    Nested(Parser& p, int position) : depth_(p.depth) {
      if (depth_ >= endo::kMaxExpressionNesting)
        throw EDatabaseError(QStringLiteral("Filter expression nesting too deep at position %1").arg(position + 1));
      ++depth_;
    }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    int& depth_;
  };

  // left joined with the operands that follow each `keyword`, in one node.
  template <class ReadOperand>
  NodePtr Chain(Node::Kind kind, const char* keyword, ReadOperand read) {
    // A lone operand is returned without a wrapping node; "a=1 or b=2 or c=3" gives one Or node
    // with three operands.
    NodePtr left = read();
    if (!lex.TakeKeyword(keyword)) return left;
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->operands.push_back(std::move(left));
    do {
      n->operands.push_back(read());
    } while (lex.TakeKeyword(keyword));
    return n;
  }
  // Or is the outermost level, so "a=1 or b=2 and c=3" groups as a=1 or (b=2 and c=3).
  NodePtr Expr() {
    return Chain(Node::Or, "or", [this] { return Term(); });
  }
  NodePtr Term() {
    return Chain(Node::And, "and", [this] { return Factor(); });
  }
  NodePtr Factor() {
    lex.Skip();
    const int start = lex.i;
    if (lex.TakeKeyword("not")) {
      Nested nested(*this, start);
      auto n = std::make_unique<Node>();
      n->kind = Node::Not;
      // Takes one factor, so "not a=1 and b=2" negates a=1 alone.
      n->operands.push_back(Factor());
      return n;
    }
    if (lex.Peek() == '(') {
      Nested nested(*this, start);
      ++lex.i;
      NodePtr n = Expr();
      if (lex.Peek() != ')') lex.Fail();
      ++lex.i;
      return n;
    }
    const QString name = lex.Word();
    if (name.isEmpty()) lex.Fail();
    auto n = std::make_unique<Node>();
    n->field = ds->FieldByName(name);
    if (lex.TakeKeyword("is")) {
      const bool negate = lex.TakeKeyword("not");
      if (!lex.TakeKeyword("null")) lex.Fail();
      n->kind = negate ? Node::IsNotNull : Node::IsNull;
      return n;
    }
    const bool notLike = lex.TakeKeyword("not");
    if (lex.TakeKeyword("like")) {
      lex.Skip();
      // Quoted reads s[i] without a bounds check, so the end of the text and the quote are tested
      // first.
      if (lex.i >= lex.s.size() || (lex.s[lex.i] != '\'' && lex.s[lex.i] != '"')) lex.Fail();
      n->kind = Node::Like;
      n->negate = notLike;
      n->text = lex.Quoted().toCaseFolded();
      return n;
    }
    if (notLike) lex.Fail();
    // Must precede Constant, which looks at cmp when the constant is null.
    n->cmp = Operator();
    Constant(*n);
    return n;
  }
  Cmp Operator() {
    lex.Skip();
    // Two-character operators come first; otherwise "<=" would be read as "<" and leave "=" for
    // the constant.
    static const struct {
      const char* text;
      Cmp cmp;
    } kOps[] = {{"<>", Cmp::Ne}, {"!=", Cmp::Ne}, {"<=", Cmp::Le}, {">=", Cmp::Ge},
                {"=", Cmp::Eq},  {"<", Cmp::Lt},  {">", Cmp::Gt}};
    for (const auto& op : kOps) {
      const QLatin1String t(op.text);
      if (lex.s.mid(lex.i, t.size()) == t) {
        lex.i += int(t.size());
        return op.cmp;
      }
    }
    lex.Fail();
  }
  void Constant(Node& n) {
    lex.Skip();
    const QChar c = lex.i < lex.s.size() ? lex.s[lex.i] : QChar();
    if (c == '\'' || c == '"') {
      QString v = lex.Quoted();
      if (v.endsWith('*') && !(options & foNoPartialCompare)) {
        v.chop(1);
        n.partial = true;
      }
      n.constKind = Node::Const::Text;
      bool ok = false;
      n.number = v.trimmed().toDouble(&ok);
      // '12*' stays a text prefix and is not compared as the number 12.
      n.textIsNumber = ok && !n.partial;
      if (!n.partial) n.date = ParseDateText(v, kFilterDatePatterns);
      n.text = v.toCaseFolded();
    } else if (c == '#') {
      const int end = int(lex.s.indexOf('#', lex.i + 1));
      if (end < 0) lex.Fail();
      n.date = ParseDateText(lex.s.mid(lex.i + 1, end - lex.i - 1), kFilterDatePatterns);
      if (!n.date.isValid()) lex.Fail();
      n.constKind = Node::Const::Date;
      lex.i = end + 1;
    } else if (lex.TakeKeyword("null")) {
      n.kind = n.cmp == Cmp::Eq ? Node::IsNull : Node::IsNotNull;
    } else {
      const int start = lex.i;
      while (lex.i < lex.s.size() &&
             (lex.s[lex.i].isDigit() || lex.s[lex.i] == '.' || lex.s[lex.i] == '-' || lex.s[lex.i] == '+'))
        ++lex.i;
      bool ok = false;
      const double d = lex.s.mid(start, lex.i - start).toDouble(&ok);
      n.constKind = Node::Const::Number;
      if (ok) {
        n.number = d;
      } else {
        // A word such as true leaves the number scan empty, and "1-2" fails to convert; both are
        // read again from start as a word.
        lex.i = start;
        const QString w = lex.Word();
        if (w.compare("true", Qt::CaseInsensitive) == 0)
          n.number = -1;  // Jet's True
        else if (w.compare("false", Qt::CaseInsensitive) == 0)
          n.number = 0;
        else
          lex.Fail();
      }
    }
  }
};

}  // namespace

FilterExpression::FilterExpression(TDataSet* dataSet, const QString& text, TFilterOptions options) {
  Parser p{Lexer{text}, dataSet, options};
  root_ = p.Expr();
  // Expr stops at the first thing it cannot join on, such as a surplus ")", and that rest is
  // refused here.
  if (!p.lex.AtEnd()) p.lex.Fail();
}

// Defined where Node is complete, which the unique_ptr needs to delete it.
FilterExpression::~FilterExpression() = default;

bool FilterExpression::Evaluate() const { return root_->Eval(); }

}  // namespace endo::db
