/*
 * Turns one Jet SQL statement into text for SQLite. TranslateJet cuts the text into tokens, whose
 * texts joined together give the output, and has DescribeSelect note result columns and tables
 * while they still read as written. It then rewrites tokens in place, lets RewriteOperators wrap
 * the operands of operators SQLite lacks, and finishes by verb: column definitions for create and
 * alter, a limit and a rowid variant for select. Tokens are mostly blanked or given extra text
 * instead of being removed, so that indexes taken earlier stay valid. The order of these stages
 * matters, because they read token texts that later ones change.
 */
#include "platform/db/jet_dialect.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

#include "platform/db/column_types.h"
#include "platform/db/date_values.h"
#include "platform/db/db_types.h"

namespace endo::db {
namespace {

enum class Tok { Space, Word, Quoted, String, Number, Param, Date, Op, Comment };

// Quoted names, parameters and dates hold their SQLite form from the start; the other kinds begin
// with their source text.
struct Token {
  Tok kind;
  QString text;  // output text
  QString lower() const { return text.toLower(); }
};

// Characters from 0x80 up count as letters, so a Chinese name stays one word.
bool IsWordStart(QChar c) { return c.isLetter() || c == '_' || c.unicode() >= 0x80; }
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$' || c.unicode() >= 0x80; }

// Doubles the quotes inside: a"b becomes "a""b".
QString QuoteName(const QString& name) {
  QString q = name;
  q.replace('"', "\"\"");
  return '"' + q + '"';
}

// Date literals as Jet reads them: ISO order, or month first, or day first
// when the first number cannot be a month (#25/12/2024#).
constexpr std::string_view kLiteralDatePatterns[] = {
    "yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy-M-d",       "yyyy/M/d H:m:s", "yyyy/M/d", "M/d/yyyy H:m:s",
    "M/d/yyyy H:m",   "M/d/yyyy",     "d/M/yyyy H:m:s", "d/M/yyyy H:m",   "d/M/yyyy"};

// #25/12/2024# becomes '2024-12-25', a quoted text in the form that DateTimeStorageText gives.
QString DateLiteral(const QString& body) {
  const QDateTime dt = ParseDateText(body, kLiteralDatePatterns);
  if (dt.isValid()) return '\'' + DateTimeStorageText(dt) + '\'';
  throw EDatabaseError(QStringLiteral("Syntax error in date in query expression '#%1#'.").arg(body));
}

// Makes one pass, each branch leaving i just past its token. Strings and comments are taken whole,
// so later stages cannot mistake what is in them for names or operators.
std::vector<Token> Tokenize(const QString& s) {
  std::vector<Token> out;
  const int n = int(s.size());
  int i = 0;
  while (i < n) {
    const QChar c = s[i];
    const int start = i;
    if (c.isSpace()) {
      while (i < n && s[i].isSpace()) ++i;
      out.push_back({Tok::Space, s.mid(start, i - start)});
    } else if (c == '\'') {
      ++i;
      for (;;) {
        if (i >= n) throw EDatabaseError(QStringLiteral("Unterminated string in query expression: %1").arg(s));
        if (s[i] == '\'') {
          // A doubled quote does not end the string. Both characters are kept, because SQLite
          // reads them the same way.
          if (i + 1 < n && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out.push_back({Tok::String, s.mid(start, i - start)});
    } else if (c == '"' || c == '`') {
      ++i;
      while (i < n && s[i] != c) ++i;
      if (i >= n) throw EDatabaseError(QStringLiteral("Unterminated name in query expression: %1").arg(s));
      ++i;
      // The offset and the length less two drop the delimiters: for `ab`, start 0 and i 4 give the
      // two characters from position 1.
      out.push_back({Tok::Quoted, QuoteName(s.mid(start + 1, i - start - 2))});
    } else if (c == '[') {
      int j = s.indexOf(']', i);
      if (j < 0) throw EDatabaseError(QStringLiteral("Unterminated name in query expression: %1").arg(s));
      out.push_back({Tok::Quoted, QuoteName(s.mid(i + 1, j - i - 1))});
      i = j + 1;
    } else if (c == '#') {
      int j = s.indexOf('#', i + 1);
      if (j < 0) throw EDatabaseError(QStringLiteral("Syntax error in date in query expression: %1").arg(s));
      out.push_back({Tok::Date, DateLiteral(s.mid(i + 1, j - i - 1))});
      i = j + 1;
    } else if (c == ':' && i + 1 < n && IsWordStart(s[i + 1])) {
      ++i;
      while (i < n && IsWordChar(s[i])) ++i;
      // Lower case makes :Id and :ID one parameter.
      out.push_back({Tok::Param, ':' + s.mid(start + 1, i - start - 1).toLower()});
    } else if (c.isDigit() || (c == '.' && i + 1 < n && s[i + 1].isDigit())) {
      while (i < n && (s[i].isDigit() || s[i] == '.')) ++i;
      // The exponent needs a digit after the "e" or after its sign, so in "1else" the "e" begins a
      // word.
      if (i < n && (s[i] == 'e' || s[i] == 'E') && i + 1 < n &&
          (s[i + 1].isDigit() || ((s[i + 1] == '+' || s[i + 1] == '-') && i + 2 < n && s[i + 2].isDigit()))) {
        i += 2;
        while (i < n && s[i].isDigit()) ++i;
      }
      out.push_back({Tok::Number, s.mid(start, i - start)});
    } else if (IsWordStart(c)) {
      while (i < n && IsWordChar(s[i])) ++i;
      out.push_back({Tok::Word, s.mid(start, i - start)});
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      out.push_back({Tok::Comment, s.mid(start, i - start)});
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      int j = s.indexOf(QStringLiteral("*/"), i + 2);
      // An unclosed block comment runs to the end of the text.
      i = j < 0 ? n : j + 2;
      out.push_back({Tok::Comment, s.mid(start, i - start)});
    } else {
      // Pairs are tried first, so "<>" does not fall apart into "<" and ">".
      static const char* two[] = {"<>", "<=", ">=", "!=", "==", "||"};
      bool matched = false;
      for (const char* t : two) {
        if (i + 1 < n && s[i] == QChar::fromLatin1(t[0]) && s[i + 1] == QChar::fromLatin1(t[1])) {
          out.push_back({Tok::Op, s.mid(i, 2)});
          i += 2;
          matched = true;
          break;
        }
      }
      if (!matched) {
        out.push_back({Tok::Op, QString(c)});
        ++i;
      }
    }
  }
  return out;
}

// Decides in DetectBaseTable whether a bare word can be an alias, and in IsValueEnd and IsStopWord
// whether it can be a value. A word added here therefore also ends the operands of "&" and "\".
const QSet<QString>& SqlKeywords() {
  static const QSet<QString> k = {
      "select",  "from",   "where", "and",    "or",     "not",     "delete", "update",  "set",        "into",  "values",
      "insert",  "join",   "on",    "by",     "order",  "group",   "having", "as",      "like",       "in",    "is",
      "between", "table",  "alter", "add",    "column", "create",  "drop",   "null",    "distinct",   "top",   "union",
      "all",     "case",   "when",  "then",   "else",   "end",     "asc",    "desc",    "left",       "right", "inner",
      "outer",   "exists", "limit", "escape", "unique", "primary", "key",    "default", "constraint", "index", "mod"};
  return k;
}

// Function names of Jet whose SQLite namesakes behave differently.
const QSet<QString>& RenamedFunctions() {
  // A call to one of these gets the prefix "jet_", so the connection has to provide functions such
  // as jet_left and jet_instr.
  static const QSet<QString> f = {"format", "left", "right", "instr", "int", "str"};
  return f;
}

bool IsSignificant(const Token& t) { return t.kind != Tok::Space && t.kind != Tok::Comment; }

// Tells the operator in "a mod b" from a column named mod: in "select mod from t" the word before
// is a keyword, so no value ends there.
bool IsValueEnd(const Token& t) {
  switch (t.kind) {
    case Tok::Quoted:
    case Tok::String:
    case Tok::Number:
    case Tok::Param:
    case Tok::Date:
      return true;
    case Tok::Word:
      return !SqlKeywords().contains(t.lower());
    case Tok::Op:
      return t.text == ")";
    default:
      return false;
  }
}

// The end may lie past the last token, as it can when ColumnDefinition finds no closing bracket;
// the loop stops at the size.
QString Join(const std::vector<Token>& toks, size_t from, size_t to) {
  QString s;
  for (size_t i = from; i < to && i < toks.size(); ++i) s += toks[i].text;
  return s;
}

// Without a significant token from i on, the result is not below t.size(), so it must be tested
// before it serves as an index.
size_t NextSig(const std::vector<Token>& t, size_t i) {
  while (i < t.size() && !IsSignificant(t[i])) ++i;
  return i;
}

// Rewrites column definitions in place: tokens [from, to) hold one
// definition "name type [(n)] constraints...".
QString ColumnDefinition(const std::vector<Token>& t, size_t from, size_t to) {
  size_t i = NextSig(t, from);
  if (i >= to) return Join(t, from, to);
  const QString first = t[i].lower();
  // Table constraints begin with one of these words instead of a column name and are passed on
  // unchanged.
  if (first == "constraint" || first == "primary" || first == "unique" || first == "foreign" || first == "check")
    return Join(t, from, to);
  QString out = Join(t, from, i + 1);  // leading space + name
  size_t j = NextSig(t, i + 1);
  if (j >= to || t[j].kind != Tok::Word) return out + Join(t, i + 1, to);
  QString type = t[j].text;
  size_t k = NextSig(t, j + 1);
  QString args;
  if (k < to && t[k].text == "(") {
    size_t e = k;
    while (e < to && t[e].text != ")") ++e;
    // Brackets are kept and spaces dropped: "decimal(10, 2)" gives the arguments "(10,2)".
    args = Join(t, k, e + 1);
    args.remove(' ');
    k = e + 1;
  } else {
    // Goes back to just after the type, so that the space before the constraints is kept.
    k = j + 1;
  }
  bool counter = false;
  out += ' ' + JetDeclaredType(type, args, &counter);
  QString rest = Join(t, k, to);
  if (counter) {
    static const QRegularExpression pk(QStringLiteral("\\bprimary\\s+key\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    // For a counter the "primary key" of the source is taken out, whatever its case and spacing,
    // while other constraints stay.
    rest.remove(pk);
  }
  return out + rest;
}

// Splits [from, to) at top-level commas.
std::vector<std::pair<size_t, size_t>> SplitTop(const std::vector<Token>& t, size_t from, size_t to) {
  std::vector<std::pair<size_t, size_t>> parts;
  int depth = 0;
  size_t start = from;
  for (size_t i = from; i < to; ++i) {
    if (t[i].kind != Tok::Op) continue;
    if (t[i].text == "(")
      ++depth;
    else if (t[i].text == ")")
      --depth;
    else if (t[i].text == "," && depth == 0) {
      // In "a decimal(10,2), b int" the comma inside the brackets is met at depth 1 and does not
      // split. The separating comma belongs to neither part.
      parts.push_back({start, i});
      start = i + 1;
    }
  }
  // Runs even for an empty range, so the result holds at least one part.
  parts.push_back({start, to});
  return parts;
}

// Fills rowidSelect and baseTable when it finds a plain select from one table, and returns early
// with both untouched otherwise. "select xm from t a where nl > 3" becomes "select a.rowid AS
// "__rowid__", xm from t a where nl > 3".
void DetectBaseTable(const std::vector<Token>& t, JetStatement& st) {
  std::vector<size_t> sig;
  for (size_t i = 0; i < t.size(); ++i)
    if (IsSignificant(t[i])) sig.push_back(i);
  if (sig.empty() || t[sig[0]].lower() != "select") return;
  // With a rowid added, no two rows of a distinct select would be equal any more.
  if (sig.size() > 1 && (t[sig[1]].lower() == "distinct" || t[sig[1]].lower() == "all")) return;
  static const QSet<QString> aggregates = {"count",        "sum",   "max",  "min",   "avg", "total",
                                           "group_concat", "first", "last", "stdev", "var"};
  int depth = 0;
  // 0 means not found yet, as position 0 holds "select".
  size_t fromPos = 0;
  for (size_t k = 1; k < sig.size(); ++k) {
    const Token& tok = t[sig[k]];
    if (tok.kind == Tok::Op && tok.text == "(")
      ++depth;
    else if (tok.kind == Tok::Op && tok.text == ")")
      --depth;
    else if (depth == 0 && tok.kind == Tok::Word) {
      const QString w = tok.lower();
      if (w == "group" || w == "having" || w == "union" || w == "join" || w == "except" || w == "intersect") return;
      if (w == "from" && fromPos == 0) fromPos = k;
      // An aggregate call ahead of "from" folds many rows into one, which then has no rowid of its
      // own.
      if (fromPos == 0 && aggregates.contains(w) && k + 1 < sig.size() && t[sig[k + 1]].text == "(") return;
    }
  }
  if (fromPos == 0 || fromPos + 1 >= sig.size()) return;
  size_t k = fromPos + 1;
  const Token& table = t[sig[k]];
  if (table.kind != Tok::Word && table.kind != Tok::Quoted) return;
  // Undoes QuoteName, so that baseTable gets the bare name.
  QString tableName =
      table.kind == Tok::Quoted ? table.text.mid(1, table.text.size() - 2).replace("\"\"", "\"") : table.text;
  QString alias = table.text;
  ++k;
  if (k < sig.size() && t[sig[k]].lower() == "as") ++k;
  // The keyword test keeps "where" or "order" from being read as an alias.
  if (k < sig.size() &&
      (t[sig[k]].kind == Tok::Quoted || (t[sig[k]].kind == Tok::Word && !SqlKeywords().contains(t[sig[k]].lower())))) {
    alias = t[sig[k]].text;
    ++k;
  }
  if (k < sig.size()) {
    const QString w = t[sig[k]].lower();
    // Whatever else comes next, such as the comma before a second table, rules the statement out.
    if (w != "where" && w != "order" && w != "limit" && w != ";") return;
  }
  for (size_t m = fromPos; m < sig.size(); ++m)
    if (t[sig[m]].text == "," && m < k) return;
  QString s =
      Join(t, 0, sig[0] + 1) + QStringLiteral(" %1.rowid AS \"__rowid__\",").arg(alias) + Join(t, sig[0] + 1, t.size());
  st.rowidSelect = s.toStdString();
  st.baseTable = tableName;
}

// --- Jet operators SQLite does not have -------------------------------------
// "&" joins texts with Null taken as "", "/" always divides as reals, "\"
// divides integers. Each operand is found by Jet's precedence: the run of
// tokens bound tighter than the operator (names, literals, calls, brackets
// and the operators in `inner`).

bool IsStopWord(const Token& t) {
  // null is a keyword but also a value; without the exception "a & null" would have no right
  // operand.
  return t.kind == Tok::Word && t.lower() != "null" && SqlKeywords().contains(t.lower());
}

// Walks left from op and returns the first token of its left operand, or op itself if there is
// none. expectValue tells whether a value is still wanted: in "a + b & c", b satisfies it, "+"
// from `inner` asks for another, and a becomes the start.
size_t OperandStart(const std::vector<Token>& t, size_t op, const QSet<QString>& inner) {
  size_t start = op;
  bool expectValue = true;
  for (size_t j = op; j-- > 0;) {
    const Token& k = t[j];
    if (!IsSignificant(k)) continue;
    if (k.kind == Tok::Op) {
      if (k.text == ")" && expectValue) {
        int depth = 0;
        size_t m = j;
        for (;; --m) {
          if (t[m].kind == Tok::Op && t[m].text == ")")
            ++depth;
          else if (t[m].kind == Tok::Op && t[m].text == "(" && --depth == 0)
            break;
          // m is unsigned, so the search for the bracket that opens an unmatched ")" has to end
          // here instead of counting below 0.
          if (m == 0) return start;
        }
        j = m;
        start = m;
        expectValue = false;
        continue;
      }
      // A dot ties a qualified name such as t.a together, whatever `inner` holds.
      if (k.text == "." || (!expectValue && inner.contains(k.text))) {
        expectValue = true;
        continue;
      }
      break;
    }
    if (IsStopWord(k)) break;
    if (!expectValue) {
      // In "f(a) & b" the bracket was taken first, and f before it belongs to the operand too. A
      // keyword such as "in" has already ended the walk above.
      if (k.kind == Tok::Word && t[start].text == "(") {  // name of a called function
        start = j;
        continue;
      }
      break;
    }
    start = j;
    expectValue = false;
  }
  return start;
}

// Mirror of OperandStart: walks right and returns the last token of the right operand, or op
// itself if there is none.
size_t OperandEnd(const std::vector<Token>& t, size_t op, const QSet<QString>& inner) {
  size_t end = op;
  bool expectValue = true;
  for (size_t j = op + 1; j < t.size(); ++j) {
    const Token& k = t[j];
    if (!IsSignificant(k)) continue;
    if (k.kind == Tok::Op) {
      // A bracket opens a group where a value is wanted, or else the arguments of the name just
      // read.
      if (k.text == "(" && (expectValue || t[end].kind == Tok::Word)) {
        int depth = 0;
        size_t m = j;
        for (; m < t.size(); ++m) {
          if (t[m].kind == Tok::Op && t[m].text == "(")
            ++depth;
          else if (t[m].kind == Tok::Op && t[m].text == ")" && --depth == 0)
            break;
        }
        if (m >= t.size()) return end;
        j = end = m;
        expectValue = false;
        continue;
      }
      if (k.text == "." || (!expectValue && inner.contains(k.text))) {
        expectValue = true;
        continue;
      }
      // Allowed just after the operator: in "a & -1" the sign is passed over and end becomes the
      // 1. The wrap still covers the sign, since it opens at the first significant token after the
      // operator.
      if (expectValue && end == op && (k.text == "-" || k.text == "+")) continue;  // a sign
      break;
    }
    if (IsStopWord(k)) break;
    if (!expectValue) break;
    end = j;
    expectValue = false;
  }
  return end;
}

struct Wrap {
  size_t first, last;  // tokens wrapped
  int layer;           // lower layers enclose higher ones over the same tokens
  QString open, close;
};

void RewriteOperators(std::vector<Token>& t) {
  // "%" is among these because TranslateJet has turned mod into it by now; "&" binds looser than
  // all of them.
  static const QSet<QString> concatInner = {"+", "-", "*", "/", "\\", "%", "^"};
  static const QSet<QString> divLeft = {"*", "/", "^", "\\"};
  // Leaves out "\", so that a\b\c groups from the left as jet_idiv((jet_idiv((a),(b))),(c)).
  static const QSet<QString> divRight = {"*", "/", "^"};
  std::vector<Wrap> wraps;
  std::vector<std::pair<size_t, QString>> replaced;  // operator texts, changed once every operand is found
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Tok::Op) continue;
    if (t[i].text == "&") {
      const size_t ls = OperandStart(t, i, concatInner), re = OperandEnd(t, i, concatInner);
      if (ls == i || re == i)
        throw EDatabaseError(QStringLiteral("Syntax error (missing operand) in query expression '&'."));
      // ls and re differ from i, so a significant token lies on each side and neither search runs
      // out of bounds. le and rs then sit on the tokens nearest the operator, leaving spaces
      // outside the wraps.
      size_t le = i - 1, rs = i + 1;
      while (!IsSignificant(t[le])) --le;
      while (!IsSignificant(t[rs])) ++rs;
      // "a & b" comes out as ifnull((a),'') || ifnull((b),''). In "a & b & c" the middle operand
      // is wrapped twice, which does not change its value.
      wraps.push_back({ls, le, 0, QStringLiteral("ifnull(("), QStringLiteral("),'')")});
      wraps.push_back({rs, re, 0, QStringLiteral("ifnull(("), QStringLiteral("),'')")});
      replaced.emplace_back(i, QStringLiteral("||"));
    } else if (t[i].text == "\\") {
      const size_t ls = OperandStart(t, i, divLeft), re = OperandEnd(t, i, divRight);
      if (ls == i || re == i)
        throw EDatabaseError(QStringLiteral("Syntax error (missing operand) in query expression '\\'."));
      wraps.push_back({ls, re, 1, QStringLiteral("jet_idiv(("), QStringLiteral("))")});
      // The operator becomes the border between the two arguments: a\b gives jet_idiv((a),(b)).
      replaced.emplace_back(i, QStringLiteral("),("));
    } else if (t[i].text == "/") {
      // 1/2 becomes 1*1.0/2, which is 0.5, where SQLite would divide the two integers to 0.
      replaced.emplace_back(i, QStringLiteral("*1.0/"));
    }
  }
  // Done any earlier, a "\" already turned into "),(" would not be found in `inner` when the next
  // operator looks left across it.
  for (const auto& [i, text] : replaced) t[i].text = text;
  if (wraps.empty()) return;
  // Wider wraps open first and close last.
  std::vector<const Wrap*> order;
  for (const Wrap& w : wraps) order.push_back(&w);
  std::stable_sort(order.begin(), order.end(), [](const Wrap* a, const Wrap* b) {
    if (a->first != b->first) return a->first < b->first;
    if (a->last != b->last) return a->last > b->last;
    // In "a & b\c" two wraps cover b\c. ifnull has the lower layer and stays outside, as
    // ifnull((jet_idiv((b),(c))),''); the other way round, the "),(" would split the arguments of
    // ifnull.
    return a->layer < b->layer;
  });
  std::vector<QString> pre(t.size()), post(t.size());
  for (const Wrap* w : order) pre[w->first] += w->open;
  // Runs in reverse, so that of several wraps ending on one token the last opened closes first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) post[(*it)->last] += (*it)->close;
  for (size_t i = 0; i < t.size(); ++i)
    if (!pre[i].isEmpty() || !post[i].isEmpty()) t[i].text = pre[i] + t[i].text + post[i];
}

// Result columns of a select that name an aggregate of one column, for the
// typing of the result (sum of a Currency column is Currency).
void DescribeSelect(const std::vector<Token>& t, JetStatement& st) {
  std::vector<size_t> sig;
  for (size_t i = 0; i < t.size(); ++i)
    if (IsSignificant(t[i])) sig.push_back(i);
  if (sig.empty() || t[sig[0]].lower() != "select") return;
  size_t k = 1;
  if (k < sig.size() && (t[sig[k]].lower() == "distinct" || t[sig[k]].lower() == "all")) ++k;
  if (k + 1 < sig.size() && t[sig[k]].lower() == "top") k += 2;
  auto name = [&](size_t i) {
    const Token& n = t[sig[i]];
    return n.kind == Tok::Quoted ? n.text.mid(1, n.text.size() - 2).replace("\"\"", "\"") : n.text;
  };
  int depth = 0;
  size_t itemStart = k;
  size_t from = sig.size();
  // Goes one past the last token, where tok is null, so that a select without "from" still closes
  // its last item.
  for (size_t m = k; m <= sig.size(); ++m) {
    const bool atEnd = m == sig.size();
    const Token* tok = atEnd ? nullptr : &t[sig[m]];
    if (tok && tok->kind == Tok::Op && tok->text == "(") ++depth;
    if (tok && tok->kind == Tok::Op && tok->text == ")") --depth;
    const bool endsItem = atEnd || (depth == 0 && ((tok->kind == Tok::Op && tok->text == ",") ||
                                                   (tok->kind == Tok::Word && tok->lower() == "from")));
    if (!endsItem) continue;
    // An entry goes in for each item, blank for a plain column, so positions in selectItems follow
    // the select list.
    JetStatement::SelectItem item;
    const size_t n = m - itemStart;
    if (n >= 1 && t[sig[m - 1]].text == "*") item.star = true;
    // The shortest match has four tokens, as in max(a).
    if (n >= 4 && t[sig[itemStart]].kind == Tok::Word && t[sig[itemStart + 1]].text == "(") {
      size_t a = itemStart + 2;
      if (t[sig[a]].lower() == "distinct") ++a;
      size_t close = a + 1;
      if (close + 1 < m && t[sig[a + 1]].text == ".") {
        // For sum(t.je) the table is t; a then moves on to je and close to the bracket after it.
        item.table = name(a);
        a += 2;
        close = a + 1;
      }
      if (close < m && t[sig[close]].text == ")" &&
          (t[sig[a]].kind == Tok::Word || t[sig[a]].kind == Tok::Quoted || t[sig[a]].text == "*")) {
        item.aggregate = t[sig[itemStart]].lower();
        // count(*) is recorded with an empty column and, below, not as a star item.
        item.column = t[sig[a]].text == "*" ? QString() : name(a);
        item.star = false;
      }
    }
    st.selectItems.push_back(item);
    itemStart = m + 1;
    if (!atEnd && tok->kind == Tok::Word) {
      // Without a "from" it keeps sig.size(), and the loop over the tables does not run.
      from = m;
      break;
    }
  }
  // Tables of the from clause: names after "from", "join" and top-level commas.
  depth = 0;
  // Set again by a comma or "join" and cleared by the name taken: in "from a x, b" the alias x is
  // passed over, and a and b are listed.
  bool expectTable = true;
  for (size_t m = from + 1; m < sig.size(); ++m) {
    const Token& tok = t[sig[m]];
    if (tok.kind == Tok::Op && tok.text == "(")
      ++depth;
    else if (tok.kind == Tok::Op && tok.text == ")")
      --depth;
    if (depth != 0) continue;
    const QString w = tok.lower();
    if (tok.kind == Tok::Word && (w == "where" || w == "group" || w == "order" || w == "having" || w == "union")) break;
    if ((tok.kind == Tok::Op && tok.text == ",") || w == "join") {
      expectTable = true;
    } else if (expectTable && (tok.kind == Tok::Word || tok.kind == Tok::Quoted)) {
      st.fromTables << name(m);
      expectTable = false;
    }
  }
}

}  // namespace

// Midnight is written as a bare date, 2024-01-06, and other times as 2024-01-06 08:05:00, so these
// texts sort in time order. Milliseconds are dropped, and an invalid value gives a null text.
QString DateTimeStorageText(const QDateTime& v) {
  if (!v.isValid()) return QString();
  if (v.time() == QTime(0, 0)) return v.date().toString(QStringLiteral("yyyy-MM-dd"));
  return v.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Puts each pattern character in brackets, where Jet's LIKE takes it literally: 50% becomes 50[%].
// Quotes stay as they are; JetStringLiteral doubles those.
QString EscapeLikeText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == '%' || c == '_' || c == '[')
      out += '[' + QString(c) + ']';
    else
      out += c;
  }
  return out;
}

// it's becomes 'it''s', which Tokenize reads back as one string.
QString JetStringLiteral(const QString& text) {
  QString q = text;
  q.replace('\'', QStringLiteral("''"));
  return '\'' + q + '\'';
}

JetStatement TranslateJet(const QString& jetSql) {
  std::vector<Token> t = Tokenize(jetSql);
  JetStatement st;
  // Text of nothing but spaces and comments counts as empty too.
  if (std::none_of(t.begin(), t.end(), IsSignificant))
    throw EDatabaseError(QStringLiteral("The command text is empty."));
  // Runs first because it looks for plain names, "(" and "*", which the steps below may blank,
  // quote or wrap.
  DescribeSelect(t, st);

  // Token-level rewrites.
  size_t prevSig = size_t(-1);
  for (size_t i = 0; i < t.size(); ++i) {
    Token& tok = t[i];
    if (!IsSignificant(tok)) continue;
    const size_t next = NextSig(t, i + 1);
    const bool nextIsParen = next < t.size() && t[next].text == "(";
    const bool nextIsDot = next < t.size() && t[next].text == ".";
    const bool prevIsDot = prevSig != size_t(-1) && t[prevSig].text == ".";
    const QString prevWord = prevSig != size_t(-1) && t[prevSig].kind == Tok::Word ? t[prevSig].lower() : QString();
    if (tok.kind == Tok::Param) {
      // mid(1) leaves out the colon; a name used twice is listed once, at its first place.
      if (!st.parameters.contains(tok.text.mid(1))) st.parameters << tok.text.mid(1);
    } else if (tok.kind == Tok::Op && tok.text == "*" && prevWord == "delete") {
      tok.text.clear();  // "delete * from t"
      if (i + 1 < t.size() && t[i + 1].kind == Tok::Space) t[i + 1].text.clear();
      // prevSig stays on "delete", as if the star had never been there.
      continue;
    } else if (tok.kind == Tok::Word) {
      const QString w = tok.lower();
      bool nonAscii = false;
      for (QChar c : tok.text) nonAscii |= c.unicode() >= 0x80;
      if (nonAscii) {
        // As a Quoted token the name takes no further part in keyword tests.
        tok.kind = Tok::Quoted;
        tok.text = QuoteName(tok.text);
      } else if ((w == "true" || w == "false") && !nextIsDot && !prevIsDot && !nextIsParen) {
        // A qualified name such as t.true, or true followed by a bracket, is not taken for the
        // constant.
        tok.kind = Tok::Number;
        tok.text = w == "true" ? QStringLiteral("-1") : QStringLiteral("0");  // Jet's True
      } else if (w == "index" && prevWord != "create" && prevWord != "unique" && prevWord != "drop") {
        // Here index is a name, such as a column's; after create, unique or drop it stays a
        // keyword.
        tok.kind = Tok::Quoted;
        tok.text = QuoteName(tok.text);
      } else if (w == "mod" && prevSig != size_t(-1) && IsValueEnd(t[prevSig]) && !nextIsDot && next < t.size() &&
                 t[next].text != ")" && t[next].lower() != "where") {
        // As an Op it is seen by the operand search in RewriteOperators.
        tok.kind = Tok::Op;
        tok.text = QStringLiteral("%");
      } else if (nextIsParen && !prevIsDot && RenamedFunctions().contains(w)) {
        // The bracket is required, so the "left" of "left join" is not renamed.
        tok.text = QStringLiteral("jet_") + w;
      }
    }
    prevSig = i;
  }

  // Needs mod already turned into "%", and has to come before the Join calls below, which copy the
  // texts.
  RewriteOperators(t);

  // Statement-level rewrites.
  size_t first = NextSig(t, 0);
  const QString verb = first < t.size() ? t[first].lower() : QString();
  st.isSelect = verb == "select";
  // Drop a trailing ";". Anything after a ";" is refused, as Jet does: one
  // text is one statement, so text pasted into a statement cannot start another.
  for (size_t i = t.size(); i-- > 0;) {
    if (!IsSignificant(t[i])) continue;
    // Looks at the last significant token and no further; of two closing ";" the other one is
    // refused below.
    if (t[i].text == ";") t.erase(t.begin() + long(i));
    break;
  }
  // A ";" inside a string or a comment is part of that token and does not count.
  for (const Token& tok : t)
    if (tok.kind == Tok::Op && tok.text == ";")
      throw EDatabaseError(QStringLiteral("Characters found after end of SQL statement."));

  if (verb == "alter") {
    const size_t tableKw = NextSig(t, first + 1);
    const size_t name = NextSig(t, tableKw + 1);
    const size_t add = NextSig(t, name + 1);
    if (add < t.size() && t[add].lower() == "add") {
      size_t defs = NextSig(t, add + 1);
      if (defs < t.size() && t[defs].lower() == "column") defs = defs + 1;
      const QString head = QStringLiteral("ALTER TABLE ") + t[name].text + QStringLiteral(" ADD COLUMN ");
      // SQLite adds one column per ALTER TABLE, so "add a int, b int" gives two statements.
      for (auto [a, b] : SplitTop(t, defs, t.size())) {
        size_t s = NextSig(t, a);
        if (s < b && t[s].lower() == "column") a = s + 1;
        st.statements.push_back((head + ColumnDefinition(t, a, b).trimmed()).toStdString());
      }
      return st;
    }
  } else if (verb == "create") {
    const size_t kw = NextSig(t, first + 1);
    if (kw < t.size() && t[kw].lower() == "table") {
      size_t open = kw;
      while (open < t.size() && t[open].text != "(") ++open;
      size_t close = t.size();
      while (close > open && t[close - 1].text != ")") --close;
      // close is one past the last ")", so the definitions lie from open + 1 up to close - 1.
      // Without such brackets the statement goes on to the common end.
      if (open < t.size() && close > open + 1) {
        QString s = Join(t, 0, open + 1);
        bool firstDef = true;
        for (auto [a, b] : SplitTop(t, open + 1, close - 1)) {
          if (!firstDef) s += ',';
          s += ColumnDefinition(t, a, b);
          firstDef = false;
        }
        s += Join(t, close - 1, t.size());
        st.statements.push_back(s.toStdString());
        return st;
      }
    }
  } else if (verb == "select") {
    // "select top n ..." -> "select ... limit n"
    const size_t topPos = NextSig(t, first + 1);
    if (topPos < t.size() && t[topPos].lower() == "top") {
      const size_t count = NextSig(t, topPos + 1);
      if (count < t.size() && t[count].kind == Tok::Number) {
        const QString n = t[count].text;
        for (size_t i = topPos; i <= count; ++i) t[i].text.clear();
        // The limit goes at the end of the text, which works because a trailing ";" has been
        // dropped above.
        t.push_back({Tok::Space, " "});
        t.push_back({Tok::Word, "LIMIT " + n});
      }
    }
    DetectBaseTable(t, st);
  }
  // Other statements, including forms of alter and create not matched above, leave here as their
  // rewritten tokens joined.
  st.statements.push_back(Join(t, 0, t.size()).toStdString());
  return st;
}

}  // namespace endo::db
