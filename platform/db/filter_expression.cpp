#include "platform/db/filter_expression.h"

#include <vector>

#include "platform/db/data_set.h"

namespace endo::db {

struct FilterExpression::Node {
  enum Kind { And, Or, Not, Compare, IsNull, IsNotNull } kind = Compare;
  std::unique_ptr<Node> a, b;
  TField* field = nullptr;
  QString op;
  QVariant value;
  bool caseInsensitive = false;
  bool partial = false;

  bool Eval() const {
    switch (kind) {
      case And: return a->Eval() && b->Eval();
      case Or: return a->Eval() || b->Eval();
      case Not: return !a->Eval();
      case IsNull: return field->IsNull();
      case IsNotNull: return !field->IsNull();
      case Compare: break;
    }
    if (field->IsNull()) return op == "<>" && value.isValid();
    int cmp = 0;
    if (value.typeId() == QMetaType::QString) {
      QString v = value.toString();
      QString f = field->AsString();
      if (partial) {
        f = f.left(v.size());
      }
      cmp = QString::compare(f, v, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    } else {
      const double f = field->AsFloat(), v = value.toDouble();
      cmp = f < v ? -1 : f > v ? 1 : 0;
    }
    if (op == "=") return cmp == 0;
    if (op == "<>") return cmp != 0;
    if (op == "<") return cmp < 0;
    if (op == ">") return cmp > 0;
    if (op == "<=") return cmp <= 0;
    return cmp >= 0;
  }
};

namespace {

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
  QString Word() {
    Skip();
    if (i < s.size() && s[i] == '[') {
      const int j = s.indexOf(']', i);
      if (j < 0) Fail();
      const QString w = s.mid(i + 1, j - i - 1);
      i = j + 1;
      return w;
    }
    const int start = i;
    while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == '_' || s[i] == '-' || s[i].unicode() >= 0x80)) ++i;
    return s.mid(start, i - start);
  }
  bool TakeKeyword(const char* kw) {
    Skip();
    const int save = i;
    const QString w = Word();
    if (w.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0) return true;
    i = save;
    return false;
  }
  [[noreturn]] void Fail() const {
    throw EDatabaseError(QStringLiteral("Filter expression incorrectly terminated: %1").arg(s));
  }
};

}  // namespace

namespace {
using NodePtr = std::unique_ptr<FilterExpression::Node>;

struct Parser {
  Lexer lex;
  TDataSet* ds;
  TFilterOptions options;

  NodePtr Expr() {
    NodePtr left = Term();
    while (lex.TakeKeyword("or")) {
      auto n = std::make_unique<FilterExpression::Node>();
      n->kind = FilterExpression::Node::Or;
      n->a = std::move(left);
      n->b = Term();
      left = std::move(n);
    }
    return left;
  }
  NodePtr Term() {
    NodePtr left = Factor();
    while (lex.TakeKeyword("and")) {
      auto n = std::make_unique<FilterExpression::Node>();
      n->kind = FilterExpression::Node::And;
      n->a = std::move(left);
      n->b = Factor();
      left = std::move(n);
    }
    return left;
  }
  NodePtr Factor() {
    if (lex.TakeKeyword("not")) {
      auto n = std::make_unique<FilterExpression::Node>();
      n->kind = FilterExpression::Node::Not;
      n->a = Factor();
      return n;
    }
    if (lex.Peek() == '(') {
      ++lex.i;
      NodePtr n = Expr();
      if (lex.Peek() != ')') lex.Fail();
      ++lex.i;
      return n;
    }
    const QString name = lex.Word();
    if (name.isEmpty()) lex.Fail();
    auto n = std::make_unique<FilterExpression::Node>();
    n->field = ds->FieldByName(name);
    if (lex.TakeKeyword("is")) {
      const bool negate = lex.TakeKeyword("not");
      if (!lex.TakeKeyword("null")) lex.Fail();
      n->kind = negate ? FilterExpression::Node::IsNotNull : FilterExpression::Node::IsNull;
      return n;
    }
    lex.Skip();
    static const char* ops[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (const char* op : ops) {
      if (lex.s.mid(lex.i, int(strlen(op))) == QLatin1String(op)) {
        n->op = QString::fromLatin1(op);
        lex.i += int(strlen(op));
        break;
      }
    }
    if (n->op.isEmpty()) lex.Fail();
    n->caseInsensitive = (options & foCaseInsensitive) != 0;
    lex.Skip();
    if (lex.i < lex.s.size() && (lex.s[lex.i] == '\'' || lex.s[lex.i] == '"')) {
      const QChar q = lex.s[lex.i++];
      QString v;
      for (;;) {
        if (lex.i >= lex.s.size()) lex.Fail();
        if (lex.s[lex.i] == q) {
          if (lex.i + 1 < lex.s.size() && lex.s[lex.i + 1] == q) {
            v += q;
            lex.i += 2;
            continue;
          }
          ++lex.i;
          break;
        }
        v += lex.s[lex.i++];
      }
      if (v.endsWith('*') && !(options & foNoPartialCompare)) {
        v.chop(1);
        n->partial = true;
      }
      n->value = v;
    } else if (lex.TakeKeyword("null")) {
      n->kind = n->op == "=" ? FilterExpression::Node::IsNull : FilterExpression::Node::IsNotNull;
    } else {
      const int start = lex.i;
      while (lex.i < lex.s.size() && (lex.s[lex.i].isDigit() || lex.s[lex.i] == '.' || lex.s[lex.i] == '-')) ++lex.i;
      bool ok = false;
      const double d = lex.s.mid(start, lex.i - start).toDouble(&ok);
      if (!ok) {
        const QString w = lex.Word();
        if (w.compare("true", Qt::CaseInsensitive) == 0) n->value = 1.0;
        else if (w.compare("false", Qt::CaseInsensitive) == 0) n->value = 0.0;
        else lex.Fail();
      } else {
        n->value = d;
      }
    }
    return n;
  }
};
}  // namespace

FilterExpression::FilterExpression(TDataSet* dataSet, const QString& text, TFilterOptions options) {
  Parser p{Lexer{text}, dataSet, options};
  root_ = p.Expr();
  if (!p.lex.AtEnd()) p.lex.Fail();
}

FilterExpression::~FilterExpression() = default;

bool FilterExpression::Evaluate() const { return root_->Eval(); }

}  // namespace endo::db
