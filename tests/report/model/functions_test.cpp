// The report's built-in variables and functions, the function catalogue and
// the standard library, as expressions and scripts reach them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class FunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMActiveReport = &report;
    report.BindParser();
    RMGlobalVariables()->Clear();
  }
  // The parser and the global variables are shared beyond one test, so the callbacks are emptied
  // before report goes away and no later evaluation can reach it through them.
  void TearDown() override {
    RMActiveReport = nullptr;
    RMGlobalVariables()->Clear();
    RMGlobalParser()->OnValue = nullptr;
    RMGlobalParser()->OnFunctionCall = nullptr;
  }
  QString Text(const QString& expression) { return report.GetExpressionText(expression); }
  TRMReport report;
};

TEST_F(FunctionsTest, StringNumberAndDateFunctions) {
  // Born holds an expression, not a date, and is evaluated when a case reads it. NoDate is a null
  // value, for the cases that take a date.
  report.Dictionary()->Variables.SetVariable("Born", "StrToDate('2001-02-03')");
  RMGlobalVariables()->SetVariable("NoDate", QVariant());
  // Length counts characters, so the two Chinese ones give 2. In the FormatText masks > turns
  // letters to upper case and unfilled 9 places become blanks, so ab12 gives AB-12 and two blanks.
  // A backslash makes the next 0 literal: from 12, that mask gives 0, then 1, the dash and 2. A
  // function nobody knows gives 0 instead of an error.
  const struct {
    const char* expression;
    const char* text;
  } cases[] = {
      {"NameCase('zhang san')", "Zhang san"},
      {"NameCase('')", ""},
      {"Pos('b', 'abc')", "2"},
      {"Pos('x', 'abc')", "0"},
      {"MaxNum(2, 2)", "2"},
      {"MaxNum(2, 3)", "3"},
      {"MinNum(2, 3)", "2"},
      {"Length('胃镜')", "2"},
      {"UpperCase('ab')", "AB"},
      {"LowerCase('AB')", "ab"},
      {"Trim('  a ')", "a"},
      {"Div(7, 2)", "3"},
      {"Day(Born)", "3"},
      {"Month(Born)", "2"},
      {"Year(Born)", "2001"},
      {"Day(NoDate)", ""},
      {"Year(NoDate)", ""},
      {"FormatDateTime('yyyy', NoDate)", "0"},
      {"FormatDateTime('yyyy-mm', Born)", "2001-02"},
      {"FormatFloat('0.00', 2.5)", "2.50"},
      {"RMRound(2.345, 2)", "2.35"},
      {"RMRound(0.2, 0)", "0"},
      {"CMoney(12.5)", "拾贰圆伍角整"},
      {"CurrToBigNum(12.5)", "拾贰圆伍角整"},
      {"NoSuchFunction(1)", "0"},
      {"FormatText('(000)000-0000', '1234567890')", "(123)456-7890"},
      {"FormatText('>LL-9999', 'ab12')", "AB-12  "},
      {"FormatText('\\00-0', '12')", "01-2"},
      {"StrToFloat('1,5')", "1.5"},
      {"ExtractFilePath('/data/print/a.rmf')", "/data/print/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.expression), QString::fromUtf8(c.text)) << c.expression;
}

TEST_F(FunctionsTest, ErrorsNameTheirCause) {
  // Names are reported in upper case, however the expression wrote them.
  const struct {
    const char* expression;
    const char* message;
  } cases[] = {
      {"Div(1, 0)", "Division by zero"},
      {"Nobody + 1", "符号没定义 \"NOBODY\""},
      {"Day(Nobody)", "符号没定义 \"NOBODY\""},
  };
  for (const auto& c : cases) {
    try {
      Text(c.expression);
      ADD_FAILURE() << c.expression;
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.expression;
    }
  }
  // Inside a dictionary variable an unknown name is its own text.
  report.Dictionary()->Variables.SetVariable("Label", "Nobody");
  EXPECT_EQ(Text("Label"), "NOBODY");
}

TEST_F(FunctionsTest, ArraysCountersAndVariables) {
  TRMInterpretator* script = RMGlobalInterpreter();
  QStringList code, errors;
  // A is passed as a bare name and becomes part of the variable Arr_A_1. n goes from 1 to 3 by two
  // Inc and back to 2 by Dec.
  script->CompileScript({"begin", "  SetArray(A, 1, 5);", "  n := 1;", "  Inc(n); Inc(n); Dec(n);", "end"}, code,
                        errors);
  ASSERT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
  script->RunScript(code);
  EXPECT_EQ(Text("GetArray(A, 1)"), "5");
  EXPECT_EQ(endo::report::ToDouble(RMGlobalVariables()->GetVariable("Arr_A_1")), 5);
  EXPECT_EQ(Text("n"), "2");
  // Built-in variables and constants.
  RMPageCounter = 2;
  RMTotalPages = 7;
  // The page counter counts from zero, so 2 prints as page 3, with or without brackets.
  EXPECT_EQ(Text("[Page#]"), "3");
  EXPECT_EQ(Text("Page#"), "3");
  EXPECT_EQ(Text("TotalPages"), "7");
  EXPECT_EQ(Text("poLandscape"), "1");
  // VALUE, the value being printed, as conditions read it.
  RMValue = 42;
  EXPECT_EQ(endo::report::ToText(RMGlobalParser()->Evaluate("VALUE + 1")), "43");
  // OnGetValue comes first.
  report.OnGetValue = [](const QString& name, QVariant& value) {
    // The handler sets a value for this name alone, and that value replaces the built-in 7.
    if (name == "TotalPages") value = 99;
  };
  EXPECT_EQ(Text("TotalPages"), "99");
  // TearDown does not reset these two, so the test does it itself.
  RMPageCounter = 0;
  RMTotalPages = 0;
}

TEST_F(FunctionsTest, UserFunctionAndLibrariesComeLast) {
  QStringList seen;
  // The handler gets the upper-case name and the argument as unevaluated text. It evaluates 1+2
  // itself and doubles the 3 to 6. Pos is found before the handler is asked, so it does not appear
  // in seen.
  report.OnUserFunction = [&](const QString& name, const QVariant& p1, const QVariant&, const QVariant&,
                              QVariant& val) {
    seen << name + ":" + p1.toString();
    if (name == "TWICE") val = 2 * endo::report::ToDouble(RMGlobalParser()->Evaluate(p1.toString()));
  };
  EXPECT_EQ(Text("Twice(1+2)"), "6");
  EXPECT_EQ(Text("Pos('a', 'a')"), "1");
  EXPECT_THAT(seen, ElementsAre("TWICE:1+2"));
}

TEST_F(FunctionsTest, MessageBoxAndInput) {
  // The handler answers Yes in place of a user, and its code 6 is what the expression returns.
  endo::ScopedMessageHandler boxes(IDYES);
  EXPECT_EQ(Text("MessageBox('继续?', '确认', 4)"), "6");
  ASSERT_EQ(boxes.Messages().size(), 1u);
  EXPECT_EQ(boxes.Messages()[0].caption, "确认");
  auto saved = RMInputQuery;
  RMInputQuery = [](const QString& prompt, const QString& def) { return prompt + "/" + def; };
  EXPECT_EQ(Text("Input('姓名', '无')"), "姓名/无");
  RMInputQuery = saved;
}

TEST_F(FunctionsTest, StopReport) {
  Text("StopReport()");
  EXPECT_TRUE(report.Terminated);
}

TEST(FunctionCatalogueTest, CategoriesListsAndClasses) {
  TRMFunctionLib* lib = RMFunctionLib();
  RMAddFunctionLibrary(RMStdFunctionLibraryClass());
  QStringList list;
  lib->GetCategoryList(list);
  EXPECT_THAT(list, ElementsAre("逻辑", "日期/时间", "数学", "解释器", "字符串", "统计", "其它"));
  lib->GetFunctionList("逻辑", list);
  EXPECT_THAT(list, ElementsAre("AND", "FALSE", "IF", "NOT", "OR", "TRUE"));
  lib->GetFunctionList("统计", list);
  EXPECT_THAT(list, ElementsAre("Avg", "Count", "Max", "Min", "Sum"));
  // An unknown category does not give an empty list but these functions.
  lib->GetFunctionList("no such", list);
  EXPECT_THAT(list, ElementsAre("COLUMN#", "Input", "LINE#", "LINETHROUGH#", "MessageBox", "PAGE#", "TOTALPAGES"));
  lib->GetFunctionList("所有函数", list);
  EXPECT_EQ(list.size(), 56 + 8);
  EXPECT_EQ(lib->GetSignature("rmround"), "NN");
  EXPECT_EQ(lib->GetSignature("MaxNum"), "NN");
  EXPECT_EQ(lib->GetSignature("sum"), "NSN");
  EXPECT_EQ(lib->GetSignature("none"), "");
  EXPECT_NE(lib->FindFunction("cmoney"), nullptr);
  EXPECT_NE(lib->FindFunction("RMROUND"), nullptr);
  // Pos works in expressions, yet FindFunction does not know it. The lookups above show that
  // FindFunction and GetSignature ignore case.
  EXPECT_EQ(lib->FindFunction("Pos"), nullptr);
}

}  // namespace
