// Report expressions: postfix form, values, built-in functions, names and
// errors.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/base/exception.h"
#include "report/expr/rm_parser.h"
#include "report/expr/rm_variables.h"
#include "report/expr/rm_variant.h"

namespace {

// A parser whose names come from a variable list; the functions it does not
// know are recorded and answered with the upper-cased name.
struct Harness {
  TRMVariables vars;
  TRMParser parser;
  QStringList calls;
  Harness() {
    vars.SetVariable("A", 5);
    vars.SetVariable("B", 1);
    vars.SetVariable("NAME", QStringLiteral("张三"));
    vars.SetVariable("病人 姓名", QStringLiteral("李四"));
    vars.SetVariable("D", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    parser.OnValue = [this](const QString& name, QVariant& v) { v = vars.GetVariable(name); };
    parser.OnFunctionCall = [this](const QString& name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                   QVariant& val) {
      calls.append(name + "|" + p1.toString() + "|" + p2.toString() + "|" + p3.toString());
      val = name;
    };
  }
};

TEST(ExpressionTest, PostfixUsesOneCharacterOpcodes) {
  TRMParser p;
  const struct {
    const char* expr;
    QString postfix;
  } cases[] = {
      {"1+2*3", "1 2 3 *+"},
      {"(1+2)*3", "1 2 +3 *"},
      {"A>=B", QString("A B ") + QChar(1)},
      {"A<>B", QString("A B ") + QChar(3)},
      {"-A", QString("A ") + QChar(9)},
      {"NOT A", QString("A ") + QChar(12)},
      {"A MOD B", QString("A B ") + QChar(13)},
      {"'x''y' + [Field 1]", "'x''y' [Field 1]+"},
      {"COPY('a,b', 1, 2) + 1", "COPY('a,b', 1, 2)1 +"},
      {"1+2 ; ignored", "1 2 +"},
  };
  for (const auto& c : cases) EXPECT_EQ(p.ToPostfix(c.expr), c.postfix) << c.expr;
}

TEST(ExpressionTest, ValuesOfExpressions) {
  Harness h;
  const struct {
    const char* expr;
    QVariant value;
  } cases[] = {
      // Arithmetic and precedence.
      {"1+2*3", 7},
      {"2*3-4", 2},
      {"10/4", 2.5},
      {"5/0", 0},
      {"-2*3", -6},
      {"2*-3", -6},
      {"2+-3", -1},
      {"5 - -3", 8},
      {"2*(-3)", -6},
      {"7 MOD 3", 1},
      {"((((((((((1+2))))))))))*2", 6},
      {"1+(2+(3+(4+(5+(6+(7+(8+(9+(10+1)))))))))", 56},
      // Comparisons and logic give 0 and 1; OR adds and AND multiplies.
      {"NOT 0", 1},
      {"NOT 5", 0},
      {"1 OR 0", 1},
      {"1 OR 1", 2},
      {"1 AND 0", 0},
      {"3 >= 3", 1},
      {"3 <> 3", 0},
      {"2 < 3", 1},
      {"TRUE", 1},
      {"false", 0},
      {"(A>1) OR (B>2)", 1},
      {"3=1+2", 1},  // "+" binds tighter than a comparison
      {"1+2=3", 1},
      {"2*3=6", 1},
      {"A>1 OR B>2", 0},  // A > (1 OR B) > 2
      // INT, FRAC, ROUND, STR.
      {"INT(2.9999999999999)", 3},
      {"INT(-2.7)", -2},
      {"FRAC(3.00000000001)", 0},
      {"FRAC(2.25)", 0.25},
      {"ROUND(2.5)", 2},
      {"ROUND(3.5)", 4},
      {"STR(1.5) + 'x'", "1.5x"},
      {"1,5 * 2", 3},
      // Texts.
      {"'it''s'", "it's"},
      {"'a' + 'b'", "ab"},
      {"NAME + '先生'", QStringLiteral("张三先生")},
      {"[病人 姓名]", QStringLiteral("李四")},
      {"'b' > 'a'", 1},
      {"'5' * 2", 10},
      // Names: case-insensitive, unknown names are Null.
      {"a + b", 6},
      {"", 0},
      // Built-in functions.
      {"COPY('abcdef', 2, 3)", "bcd"},
      {"COPY('abcdef', 5, 10)", "ef"},
      {"IF(0.5, 'a', 'b')", "b"},
      {"IF(A > 1, 'big', 'small')", "big"},
      {"CNUMBER('12.5')", QStringLiteral("十二点五")},
      {"STRTODATE('2024-03-05') - STRTODATE('2024-03-01')", 4},
      {"STR(STRTODATE('2024-03-05'))", "2024-03-05"},
      {"STR(D + 1)", "2024-03-02"},
      {"STR(STRTOTIME('12:30:00'))", "12:30:00"},
      {"D < STRTODATE('2024-03-02')", 1},
  };
  for (const auto& c : cases) {
    QVariant v;
    ASSERT_NO_THROW(v = h.parser.Evaluate(c.expr)) << c.expr;
    if (c.value.typeId() == QMetaType::QString)
      EXPECT_EQ(endo::report::ToText(v), c.value.toString()) << c.expr;
    else
      EXPECT_DOUBLE_EQ(endo::report::ToDouble(v), c.value.toDouble()) << c.expr;
  }
}

TEST(ExpressionTest, UnknownNamesAreNullAndUnknownFunctionsGoToTheCallback) {
  Harness h;
  EXPECT_TRUE(endo::report::IsNull(h.parser.Evaluate("NOSUCH")));
  EXPECT_EQ(h.parser.Evaluate("sum([A], 'x,y', (1,2), 4)").toString(), "SUM");
  EXPECT_EQ(h.parser.Evaluate("Arr[A+1]").toString(), "GETARRAY");
  EXPECT_EQ(h.calls, (QStringList{"SUM|[A]|'x,y'|(1,2)", "GETARRAY|Arr|A+1|"}));

  TRMParser bare;  // no callbacks at all
  EXPECT_TRUE(endo::report::IsNull(bare.Evaluate("X")));
  EXPECT_TRUE(endo::report::IsNull(bare.Evaluate("F(1)")));
}

TEST(ExpressionTest, IfEvaluatesOnlyTheChosenBranch) {
  Harness h;
  h.parser.Evaluate("IF(1, 'a', F(1))");
  h.parser.Evaluate("IF(0, G(1), 'b')");
  EXPECT_EQ(h.calls, QStringList{});
}

TEST(ExpressionTest, ErrorsReachTheCaller) {
  Harness h;
  const struct {
    const char* expr;
    const char* kind;
  } cases[] = {
      {"COPY('abc', 1", "parser"},  // argument list without ")"
      {"(1+2", "parser"},
      {"1+2)", "parser"},
      {"1 +", "parser"},
      {"*", "parser"},
      {"'abc' * 2", "variant"},
      {"5 MOD 0", "divzero"},
      {"COPY('abc', 'x', 1)", "convert"},
      {"IF('yes', 1, 2)", "convert"},
      {"CNUMBER('abc')", "convert"},
      {"STRTODATE('13/45/2024')", "convert"},
  };
  for (const auto& c : cases) {
    const std::string kind = c.kind;
    try {
      h.parser.Evaluate(c.expr);
      ADD_FAILURE() << "no error for " << c.expr;
    } catch (const EParserError&) {
      EXPECT_EQ(kind, "parser") << c.expr;
    } catch (const EVariantError&) {
      EXPECT_EQ(kind, "variant") << c.expr;
    } catch (const EDivByZero&) {
      EXPECT_EQ(kind, "divzero") << c.expr;
    } catch (const EConvertError&) {
      EXPECT_EQ(kind, "convert") << c.expr;
    }
  }
  try {
    h.parser.Evaluate("COPY('abc', 1");
  } catch (const EParserError& e) {
    EXPECT_STREQ(e.what(), "");
  }
}

TEST(ExpressionTest, DeepExpressionsGrowTheStack) {
  TRMParser p;
  // 200 pending operands: (1+(1+(1+ ... ))) and 1-(1-(1- ... )).
  QString sum, diff;
  for (int i = 0; i < 200; ++i) {
    sum += "1+(";
    diff += "1-(";
  }
  sum += "1" + QString(200, ')');
  diff += "1" + QString(200, ')');
  EXPECT_DOUBLE_EQ(endo::report::ToDouble(p.Evaluate(sum)), 201);
  EXPECT_DOUBLE_EQ(endo::report::ToDouble(p.Evaluate(diff)), 1);  // alternating signs
}

// Parentheses, calls and the built-in functions that evaluate their
// arguments, nested up to the limit and one past it (and far past it, where
// the stack would once run out): a value below, the parser's error with the
// position of the opening that goes too deep above.
TEST(ExpressionTest, NestingIsBoundedWithAnErrorAndItsPosition) {
  Harness h;
  const struct {
    const char* name;
    const char* open;  // repeated depth times
    int parenAt;       // index of "(" within open
    const char* inner;
    const char* close;  // repeated depth times
    QVariant value;
  } cases[] = {
      {"parentheses", "(", 0, "1+2", ")", 3},
      {"IF", "IF(1,", 2, "7", ",0)", 7},
      {"COPY", "COPY(", 4, "'abc'", ",1,3)", "abc"},
      {"calls", "F(", 1, "1", ")", "F"},
  };
  for (const auto& c : cases) {
    for (int depth : {kRMMaxNesting, kRMMaxNesting + 1, 5000}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth));
      QString expr;
      for (int k = 0; k < depth; ++k) expr += c.open;
      expr += c.inner;
      for (int k = 0; k < depth; ++k) expr += c.close;
      if (depth <= kRMMaxNesting) {
        QVariant v;
        ASSERT_NO_THROW(v = h.parser.Evaluate(expr));
        EXPECT_EQ(endo::report::ToText(v), endo::report::ToText(c.value));
        continue;
      }
      const int position = int(qstrlen(c.open)) * kRMMaxNesting + c.parenAt + 1;
      try {
        h.parser.Evaluate(expr);
        ADD_FAILURE() << "no error";
      } catch (const EParserError& e) {
        EXPECT_EQ(std::string(e.what()), "Nesting too deep at position " + std::to_string(position));
      }
    }
  }
}

// A name whose value is evaluated through the same parser and names itself
// again ends with the parser's error instead of exhausting the stack.
TEST(ExpressionTest, EvaluationsStartedInsideEvaluationsAreBounded) {
  TRMParser parser;
  parser.OnValue = [&parser](const QString& name, QVariant& v) {
    if (name == "SELF") v = parser.Evaluate("SELF + 1");
  };
  try {
    parser.Evaluate("SELF");
    ADD_FAILURE() << "no error";
  } catch (const EParserError& e) {
    EXPECT_STREQ(e.what(), "Nesting too deep");
  }
}

TEST(ExpressionTest, FunctionSplitterFindsCallsNestedFirst) {
  TRMVariables vars;
  vars.SetVariable("Total", QStringLiteral("SUM([Fee])"));
  vars.SetVariable("Loop", QStringLiteral("Loop + 1"));  // refers to itself
  // Variables whose texts name themselves several times, or each other:
  // walked once each, so the walk ends at once.
  vars.SetVariable("X2", QStringLiteral("X2 + X2 + COUNT(Y)"));
  vars.SetVariable("X3", QStringLiteral("X3*X3*X3"));
  vars.SetVariable("P", QStringLiteral("Q + SUM(P1)"));
  vars.SetVariable("Q", QStringLiteral("P + SUM(Q1)"));
  vars.SetVariable("a", QStringLiteral("a//b"));
  vars.SetVariable("b", QStringLiteral("a//b"));
  // A chain of forty variables ending in a call.
  for (int k = 0; k < 40; ++k) vars.SetVariable(QString("V%1").arg(k), QString("V%1 + 1").arg(k + 1));
  vars.SetVariable("V40", QStringLiteral("SUM(Z)"));
  const QStringList names = {"SUM", "COUNT"};
  const struct {
    const char* expr;
    QStringList calls;
  } cases[] = {
      {"SUM(COUNT(1)) + 2", {"COUNT(1)", "SUM(COUNT(1))"}},
      {"IF(A > 1, SUM(B), COUNT(C))", {"COUNT(C)", "SUM(B)"}},
      {"Total * 2", {"SUM([Fee])"}},
      {"[Total]", {"SUM([Fee])"}},
      {"1 + [Total]", {"SUM([Fee])"}},
      {"(sum(x))", {"sum(x)"}},
      {"'SUM(1)'", {}},
      {"Loop", {}},
      {"X2", {"COUNT(Y)"}},
      {"X3", {}},
      {"P", {"SUM(Q1)", "SUM(P1)"}},
      {"a + b", {}},
      {"V0", {"SUM(Z)"}},
      // Quoted text is text wherever it stands, parentheses and all.
      {"[姓名] + '(' + [性别]", {}},
      {"B + 'Total(' + SUM(D)", {"SUM(D)"}},
      {"COUNT(')', SUM(')('))", {"SUM(')(')", "COUNT(')', SUM(')('))"}},
  };
  for (const auto& c : cases) {
    QStringList found;
    TRMFunctionSplitter splitter(&names, &found, &vars);
    ASSERT_NO_THROW(splitter.FindCalls(c.expr)) << c.expr;
    EXPECT_EQ(found, c.calls) << c.expr;
  }

  // Calls nested past the limit, and a chain of variables as long.
  QString deep;
  for (int k = 0; k <= kRMMaxNesting; ++k) deep += "SUM(";
  deep += "1" + QString(kRMMaxNesting + 1, ')');
  TRMVariables chain;
  for (int k = 0; k <= kRMMaxNesting; ++k) chain.SetVariable(QString("C%1").arg(k), QString("C%1").arg(k + 1));
  const struct {
    QString expr;
    const TRMVariables* vars;
    const char* error;
  } deepCases[] = {
      {deep, nullptr, "Nesting too deep at position 1028"},
      // The position is in the text being walked: C256 in the value of C255.
      {"C0", &chain, "Nesting too deep at position 1"},
  };
  for (const auto& c : deepCases) {
    QStringList found;
    TRMFunctionSplitter splitter(&names, &found, c.vars);
    try {
      splitter.FindCalls(c.expr);
      ADD_FAILURE() << "no error";
    } catch (const EParserError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST(VariablesTest, ListOperations) {
  TRMVariables v;
  v.SetVariable("One", 1);
  v.SetVariable("Two", 2);
  EXPECT_EQ(v.GetValue(5).toInt(), 0);
  EXPECT_TRUE(endo::report::IsNull(v.GetVariable("three")));
  EXPECT_EQ(v.IndexOf("TWO"), 1);
  v.SetVariable("two", 22);  // replaces, keeps the name as created
  EXPECT_EQ(v.Count(), 2);
  EXPECT_EQ(v.GetName(1), "Two");
  EXPECT_EQ(v.GetVariable("Two").toInt(), 22);
  v.Insert(0, "X");
  EXPECT_EQ(v.GetName(0), "X");
  EXPECT_EQ(v.GetValue(0).toInt(), 0);
  v.Delete(7);       // ignored
  v.SetValue(9, 1);  // ignored
  EXPECT_EQ(v.Count(), 3);

  TRMVariables copy;
  copy.SetVariable("old", 1);
  copy.Assign(v);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.GetName(2), "Two");

  v.SetSorted(true);
  v.SetVariable("Alpha", 0);
  v.SetVariable("ALPHA", 5);  // no duplicate while sorted
  EXPECT_EQ(v.Count(), 4);
  EXPECT_EQ(v.GetName(0), "Alpha");
  EXPECT_EQ(v.GetName(3), "X");
}

}  // namespace

namespace {

// Expressions are read once and then evaluated many times: every evaluation
// must see the current values, and nested evaluations (functions that
// evaluate other expressions through the same parser, as report functions
// do) must not disturb the one in progress, even when they push the caches
// past their bound.
TEST(ExpressionTest, RepeatedAndNestedEvaluationsSeeCurrentValues) {
  TRMVariables vars;
  TRMParser parser;
  parser.OnValue = [&vars](const QString& name, QVariant& v) { v = vars.GetVariable(name); };
  int nested = 0;
  parser.OnFunctionCall = [&](const QString& name, const QVariant& p1, const QVariant&, const QVariant&,
                              QVariant& val) {
    if (name != "EVAL") return;
    // Many distinct expressions, so that the caches are emptied meanwhile.
    for (int k = 0; k < 1100; ++k) parser.Evaluate(QString::number(nested++) + "+1");
    val = parser.Evaluate(p1.toString());
  };
  const QString expr = "IF([Fee] * 1.05 > 100, 'big ' + STR(ROUND([Fee] * 105) / 100), EVAL([Fee] + 1) * 2)";
  const QString postfix = parser.ToPostfix(expr);
  const struct {
    double fee;
    QVariant value;
  } cases[] = {{120.5, "big 126.52"}, {10, qint64(22)}, {95.25, "big 100.01"}, {0, qint64(2)}};
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      vars.SetVariable("Fee", c.fee);
      EXPECT_TRUE(endo::report::Equal(parser.Evaluate(expr), c.value)) << c.fee;
      EXPECT_TRUE(endo::report::Equal(parser.CalcPostfix(postfix), c.value)) << c.fee;
    }
}

// A fault is raised where the evaluation reaches it: what comes before it
// has run, and a branch IF does not take may hold any text.
TEST(ExpressionTest, FaultsAreRaisedWhenReached) {
  QStringList asked;
  TRMParser parser;
  parser.OnValue = [&asked](const QString& name, QVariant& v) {
    asked.append(name);
    v = 1;
  };
  EXPECT_THROW(parser.CalcPostfix("X 1.2.3 +"), EConvertError);
  EXPECT_EQ(asked, QStringList{"X"});
  EXPECT_THROW(parser.CalcPostfix("Y F(1, 2"), EParserError);
  EXPECT_EQ(asked, (QStringList{"X", "Y"}));
  for (int k = 0; k < 2; ++k) {  // the second time from the compiled form
    EXPECT_EQ(parser.Evaluate("IF(1, 'ok', (1+))").toString(), "ok");
    EXPECT_THROW(parser.Evaluate("IF(0, 'ok', (1+))"), EParserError);
  }
}

}  // namespace
