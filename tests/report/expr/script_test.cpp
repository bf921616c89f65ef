// Report scripts: compilation to intermediate code, execution, labels and
// the syntax errors with their positions.
#include <gtest/gtest.h>

#include "report/expr/rm_interpreter.h"
#include "report/expr/rm_variables.h"
#include "report/expr/rm_variant.h"

namespace {

// Puts report scripts through both of their stages: CompileScript turns source lines into code
// lines or a list of errors, and RunScript executes the code. The interpreter class supplies the
// hooks a script needs from its surroundings: variables are read from and stored in vars, and
// assignments and function calls leave their order in log. Tests judge a script by its error list,
// by the text of a variable afterwards, or by the log. Code is run only after a compile without
// errors, and one table of variables serves all runs of the same object.
class TestInterpreter : public TRMInterpretator {
 public:
  TRMVariables vars;
  QStringList log;  // "name=value" per assignment, "call:NAME" per function

  void ResolveName(const QString& Name, QVariant& Value) override { Value = vars.GetVariable(Name); }
  void AssignName(const QString& Name, const QVariant& Value) override {
    vars.SetVariable(Name, Value);
    log.append(Name + "=" + endo::report::ToText(Value));
  }
  void CallFunction(const QString& Name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                    QVariant& Val) override {
    // Array elements are ordinary variables whose name includes the index: with p1 "M", p2 "2" and
    // p3 "7", SETARRAY stores 7 under "M[2]", where GETARRAY finds it. The value p3 comes as
    // expression text and is evaluated here. For other names Val stays as the caller passed it.
    log.append("call:" + Name);
    if (Name == "SETARRAY") vars.SetVariable(p1.toString() + "[" + p2.toString() + "]", Evaluate(p3.toString()));
    if (Name == "GETARRAY") Val = vars.GetVariable(p1.toString() + "[" + p2.toString() + "]");
  }
  QVariant Evaluate(const QString& e) { return Parser().Evaluate(e); }

  // Compiles and runs; returns the compile errors.
  QStringList Run(const QString& script) {
    QStringList code, errors;
    CompileScript(script.split('\n'), code, errors);
    // A script with errors is not run, so its variables stay unset. Exceptions from RunScript are
    // not caught here and reach the test.
    if (errors.isEmpty()) RunScript(code);
    return errors;
  }
  QString Text(const char* name) { return endo::report::ToText(vars.GetVariable(name)); }
};

TEST(ScriptTest, WhileLoopCompilesToFourLines) {
  TestInterpreter in;
  QStringList code, errors;
  in.CompileScript({"BEGIN I := 0; WHILE I < 3 DO I := I + 1 END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  ASSERT_EQ(code.size(), 4);
  EXPECT_EQ(code[0], "I 0 ");
  // Joined character by character, because a C string literal would end at the zero character. The
  // 4 equals code.size(), the index just past the loop, and the 1 in the last line is the index of
  // this condition line.
  EXPECT_EQ(code[1], QString(QChar(1)) + QChar(4) + QChar(0) + "I 3 <");
  EXPECT_EQ(code[2], "I I 1 +");
  EXPECT_EQ(code[3], QString(QChar(2)) + QChar(1) + QChar(0));
  in.RunScript(code);
  EXPECT_EQ(in.log, (QStringList{"I=0", "I=1", "I=2", "I=3"}));
}

// One list is both source and output here, so the compiler must have read all of the source before
// it changes the output.
TEST(ScriptTest, CompileInPlace) {
  TestInterpreter in;
  QStringList lines = {"BEGIN", "  X := 'a' + 'b'", "END"};
  QStringList errors;
  in.CompileScript(lines, lines, errors);  // the engine keeps code where the source was
  ASSERT_TRUE(errors.isEmpty());
  in.RunScript(lines);
  EXPECT_EQ(in.Text("X"), "ab");
}

TEST(ScriptTest, StatementsRunAsTheLanguageSays) {
  const struct {
    const char* script;
    const char* var;
    const char* value;
  } cases[] = {
      {"A := 1 + 2 * 3", "A", "7"},
      {"A := 1; B := 2", "B", ""},  // only the first statement without BEGIN
      {"BEGIN A := 'x'; A := A + 'y'; END", "A", "xy"},
      {"IF 0 THEN A := 1 ELSE A := 2", "A", "2"},
      {"IF 1 THEN A := 1 ELSE A := 2", "A", "1"},
      {"BEGIN A := 5; IF A > 3 THEN BEGIN B := 1; C := 2 END END", "C", "2"},
      {"BEGIN I := 0; REPEAT I := I + 2 UNTIL I >= 7 END", "I", "8"},
      {"BEGIN S := 0; FOR I := 1 TO 4 DO S := S + I END", "S", "10"},
      {"BEGIN S := 0; N := 2; FOR I := 1 TO N DO BEGIN S := S + 1; N := 4 END END", "S", "4"},
      {"BEGIN S := 0; FOR I := 3 TO 1 DO S := 1 END", "S", "0"},
      {"BEGIN A := 1; GOTO 10; A := 2; 10: B := A END", "B", "1"},
      {"BEGIN I := 0; 5: I := I + 1; IF I < 3 THEN GOTO 5 END", "I", "3"},
      {"BEGIN A := 1; EXIT; A := 2 END", "A", "1"},
      {"BEGIN A := 1; IF A = 1 THEN EXIT ELSE A := 3; A := 2 END", "A", "1"},
      {"BEGIN A := 1; { A := 2; } // A := 3\n A := A + 10 END", "A", "11"},
      {"begin a := 'it''s' end", "A", "it's"},
      {"BEGIN\tX := 4;\n\tY := X * X\nEND", "Y", "16"},
      {"BEGIN M[2] := 7; R := M[2] END", "R", "7"},
      {"", "A", ""},
  };
  for (const auto& c : cases) {
    // A new interpreter for each row, since many rows use A and an earlier value would hide a
    // missing assignment.
    TestInterpreter in;
    const QStringList errors = in.Run(c.script);
    EXPECT_TRUE(errors.isEmpty()) << c.script << ": " << errors.join(";").toStdString();
    EXPECT_EQ(in.Text(c.var), c.value) << c.script;
  }
}

TEST(ScriptTest, CallsWithoutArgumentsAndExpressionStatements) {
  TestInterpreter in;
  in.Run("BEGIN Beep; ShowIt(1, 2); IF 1 THEN Done END");
  // Names arrive in upper case however the script spells them.
  EXPECT_EQ(in.log, (QStringList{"call:BEEP", "call:SHOWIT", "call:DONE"}));
}

TEST(ScriptTest, SyntaxErrorsGiveLineAndColumn) {
  // Lines and columns count from 1, and comments count too: B stands at column 14, and at 28
  // behind a comment of 14 characters with its space. Where the text ends too early the column is
  // one past it, 12 for the 11 characters of "A := (1 + 2"; an open quote or square bracket is
  // reported where it begins.
  const struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"BEGIN A := 1 B := 2 END", "Line 1/14: Need \";\" or \"end\" here"},
      {"BEGIN\n  A := 1\n  B := 2\nEND", "Line 3/3: Need \";\" or \"end\" here"},
      {"{ a comment } BEGIN A := 1 B := 2 END", "Line 1/28: Need \";\" or \"end\" here"},
      {"IF A > 1 A := 2", "Line 1/10: Need \"then\" here"},
      {"BEGIN REPEAT A := 1 B END", "Line 1/21: Need \";\" or \"until\" here"},
      {"WHILE A < 1 A := 1", "Line 1/13: Need \"do\" here"},
      {"FOR I := 1 DO A := 1", "Line 1/12: Need \"to\" here"},
      {"FOR I := 1 TO 3 A := 1", "Line 1/17: Need \"do\" here"},
      {"FOR I = 1 TO 3 DO A := 1", "Line 1/7: Need \":=\" here"},
      {"GOTO X", "Line 1/6: \"goto\" label must be a number"},
      {"A := (1 + 2", "Line 1/12: Need \")\" here"},
      {"A := [Field", "Line 1/6: Need \"]\" here"},
      {"A := F(1 2)", "Line 1/10: Need \",\" or \")\" here"},
      {"BEGIN A := 1; GOTO 20 END", "Line 1/20: Label 20 is not defined"},
      {"A := ", "Line 1/6: Need expression here"},
      {"A := 'open", "Line 1/6: Need \"'\" here"},
  };
  for (const auto& c : cases) {
    TestInterpreter in;
    const QStringList errors = in.Run(c.script);
    EXPECT_EQ(errors, QStringList{c.error}) << c.script;
  }
}

TEST(ScriptTest, LimitsAreRefusedAtCompileTime) {
  TestInterpreter in;
  QStringList code, errors;

  // More source than the 32000-byte buffer (Chinese characters take two).
  QStringList big;
  // By that count a line takes 7 + 4 * 2 = 15 bytes, or 31500 for 2100 lines; a byte for each line
  // break makes it 33600, which is over the limit.
  for (int i = 0; i < 2100; ++i) big.append(QStringLiteral("A := '中文中文'"));
  in.CompileScript(big, code, errors);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].endsWith("Script is too long")) << errors[0].toStdString();

  // More labels than the table holds.
  QString labels = "BEGIN ";
  for (int i = 0; i < 102; ++i) labels += QString("%1: A := %1; ").arg(i);
  // The list still holds the previous error, so a size of 1 also shows that each compile starts it
  // afresh.
  in.CompileScript({labels + "END"}, code, errors);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].endsWith("Too many labels")) << errors[0].toStdString();

  // 101 labels are fine.
  labels = "BEGIN ";
  for (int i = 0; i < 101; ++i) labels += QString("%1: A := %1; ").arg(i);
  // Jumps to the last label, so the final entry of the full table must be found as well.
  in.CompileScript({labels + "GOTO 100 END"}, code, errors);
  EXPECT_TRUE(errors.isEmpty());
}

TEST(ScriptTest, EndlessLoopStopsWithAnError) {
  TestInterpreter in;
  in.SetMaxSteps(10000);
  QStringList code, errors;
  in.CompileScript({"BEGIN I := 0; WHILE 1 DO I := I + 1 END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  EXPECT_THROW(in.RunScript(code), EScriptError);
  // Assignments made before the stop are kept, and the count shows that the loop really ran.
  EXPECT_GT(in.vars.GetVariable("I").toInt(), 1000);

  // This loop has neither condition nor assignment, so the jump alone must use up steps.
  in.CompileScript({"BEGIN 1: GOTO 1 END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  EXPECT_THROW(in.RunScript(code), EScriptError);
}

// A runaway script is stopped by time as well, long before its steps run out.
TEST(ScriptTest, RunawayScriptStopsAfterItsTime) {
  TestInterpreter in;
  in.SetMaxRunMilliseconds(50);
  QStringList code, errors;
  in.CompileScript({"BEGIN I := 0; WHILE 1 DO I := I + 1 END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  try {
    in.RunScript(code);
    ADD_FAILURE() << "no error";
  } catch (const EScriptError& e) {
    EXPECT_STREQ(e.what(), "Script stopped after 50 ms (endless loop?)");
  }
  EXPECT_LT(in.vars.GetVariable("I").toLongLong(), TRMInterpretator::kDefaultMaxSteps / 2);
}

// Statements in statements and terms in terms, nested up to the limit and
// one past it (and far past it, where the stack would once run out): the
// script compiles and runs below, and the error names the line and column of
// the level that goes too deep above.
TEST(ScriptTest, NestingIsBoundedWithAnErrorAndItsPosition) {
  const struct {
    const char* name;
    const char* prefix;
    const char* open;  // repeated depth times
    int at;            // index of the too deep level within open
    const char* inner;
    const char* close;  // repeated depth times
    const char* value;  // of A after the run
  } cases[] = {
      {"BEGIN", "", "BEGIN ", 6, "A := 1", " END", "1"},
      {"IF", "", "IF 1 THEN ", 10, "A := 1", "", "1"},
      {"REPEAT", "", "REPEAT ", 7, "A := 1", " UNTIL 1", "1"},
      {"WHILE", "", "WHILE 0 DO ", 11, "A := 1", "", ""},
      {"parentheses", "A := ", "(", 0, "1", ")", "1"},
      {"signs", "A := ", "-", 0, "1", "", "1"},
      {"NOT", "A := ", "NOT ", 0, "0", "", "0"},
      {"calls", "A := ", "F(", 1, "1", ")", ""},
  };
  for (const auto& c : cases) {
    // Far past the limit, as deep as the source buffer allows.
    const int far = int((TRMInterpretator::kMaxSourceBytes - 100) / (qstrlen(c.open) + qstrlen(c.close)));
    for (int depth : {kRMMaxNesting, kRMMaxNesting + 1, far}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(depth));
      QString script = c.prefix;
      for (int k = 0; k < depth; ++k) script += c.open;
      script += c.inner;
      for (int k = 0; k < depth; ++k) script += c.close;
      TestInterpreter in;
      const QStringList errors = in.Run(script);
      if (depth <= kRMMaxNesting) {
        EXPECT_EQ(errors, QStringList{});
        // The rows for signs and NOT expect their inner value back, which holds only while
        // kRMMaxNesting is even; an odd limit would give -1 and 1. WHILE 0 never assigns A, and F
        // leaves its result unset, so both expect an empty text.
        EXPECT_EQ(in.Text("A"), c.value);
        continue;
      }
      // The first kRMMaxNesting levels are accepted, so the column lies behind that many openings,
      // plus the offset at, plus 1 as columns count from 1. It does not depend on depth: scripts
      // one level too deep and far too deep report the same place.
      const int column = int(qstrlen(c.prefix) + qstrlen(c.open) * kRMMaxNesting) + c.at + 1;
      EXPECT_EQ(errors, QStringList{QString("Line 1/%1: Nesting too deep").arg(column)});
    }
  }
}

TEST(ScriptTest, RunTimeErrorsPropagate) {
  TestInterpreter in;
  QStringList code, errors;
  in.CompileScript({"A := 'x' * 2"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  // Multiplying a text compiles, as operand types matter only when the code runs.
  EXPECT_THROW(in.RunScript(code), EVariantError);
}

TEST(ScriptTest, CollectFunctionCallsOverCompiledCode) {
  TestInterpreter in;
  QStringList code, errors, calls;
  in.CompileScript({"BEGIN IF SUM(A) > 1 THEN B := COUNT(C) + 1; Print(SUM(D)) END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  // Print is not in the list, yet its argument is searched, so SUM(D) is found inside it.
  in.CollectFunctionCalls(code, {"SUM", "COUNT"}, nullptr, calls);
  EXPECT_EQ(calls, (QStringList{"SUM(A)", "COUNT(C)", "SUM(D)"}));

  // With the variables the script assigned: a's text "a//b" names a and b,
  // whose texts name them again. Quoted parentheses are text.
  in.CompileScript({"BEGIN a := 'a//b'; b := a; T := b + 'Total('; C := SUM(D) END"}, code, errors);
  ASSERT_TRUE(errors.isEmpty());
  // The run must come first, since it gives a, b and T the texts that the search then follows.
  in.RunScript(code);
  calls.clear();
  in.CollectFunctionCalls(code, {"SUM", "COUNT"}, &in.vars, calls);
  EXPECT_EQ(calls, QStringList{"SUM(D)"});
}

}  // namespace
