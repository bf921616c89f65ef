// The expression builder: its result, the sub-pages that insert a field, a
// variable and a function with arguments, the nested argument builder, and
// the designer's InsertExpression.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "designer_fixture.h"
#include "platform/core/modal.h"
#include "report/designer/rm_expr_builder.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_registries.h"
#include "report_data_sets.h"

namespace {

// Checks the expression builder's text helpers directly and the builder itself by pressing its
// buttons while it runs. Run opens it through EditExpression, with the string passed in serving as
// both the starting text and the result. An insert button runs its sub-page in an event loop of
// its own, so its click returns only when that page is closed; OnSubPage therefore queues the
// answer before it clicks, and deeper pages are answered by further timers. The last data set and
// variable category are static and outlive a builder, so SetUp clears them.
class ExprBuilderTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    TRMFormExpressionBuilder::LastExprDataSet.clear();
    TRMFormExpressionBuilder::LastVarCategory.clear();
  }
  void TearDown() override {
    RMActiveReportOwner = nullptr;
    DesignerTest::TearDown();
  }
  // Called only by the tests that need data; without it the builder's data set list is empty,
  // which one test relies on.
  void AddDataSets() { data.Add(); }
  // Runs the builder; Act gets it while it is shown.
  bool Run(QString& expression, const std::function<void(TRMFormExpressionBuilder&)>& Act,
           const QString& heading = {}) {
    // Local, so the handler covers this one run and the next Run can install its own.
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* d) {
      Act(*static_cast<TRMFormExpressionBuilder*>(d));
      return d->result();
    };
    return EditExpression(heading, expression);
  }
  // Clicks Button, which runs a sub-page; Answer acts on the page meanwhile.
  static void OnSubPage(QPushButton* Button, std::function<void()> Answer) {
    // Must be queued before the click: the timer fires inside the sub-page's loop, whereas code
    // after the click would run only once the page is gone. Answer has to close the page, or the
    // click does not return.
    QTimer::singleShot(0, Button, std::move(Answer));
    Button->click();
  }
  static void Select(QListWidget* List, const QString& Text) {
    const auto found = List->findItems(Text, Qt::MatchExactly);
    // A missing entry fails the test but returns from this helper only; the caller goes on with
    // the selection as it was.
    ASSERT_FALSE(found.isEmpty()) << Text.toStdString();
    List->setCurrentItem(found.first());
  }
  ReportDataSets data;
};

// Nothing is put in place of a break, so "a\r\nb" becomes "ab". U+2029 is among them because Qt's
// text cursor gives it for a line break in selected text.
TEST(ExprBuilderText, StripLineBreaksRemovesLineBreaksOnly) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"a\r\nb", "ab"}, {"a\rb", "ab"},
      {"a\nb", "ab"},   {QString("a") + QChar(0x2029) + "b", "ab"},
      {"\r\n\r\n", ""}, {"[a] + [b]", "[a] + [b]"},
      {"", ""},         {"a\r", "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripLineBreaks(c.in), c.out) << c.in.toStdString();
}

// Latin letters, digits, dots and underscores stay bare. A blank, a #, a quote or a Chinese
// character brings brackets, and an empty name stays empty.
TEST(ExprBuilderText, BracketNameBracketsAnythingButPlainNames) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"Total", "Total"},
      {"Sum 1", "[Sum 1]"},
      {"Page#", "[Page#]"},
      {"a.b_9", "a.b_9"},
      {"Query1.\"Name\"", "[Query1.\"Name\"]"},
      {"病人", "[病人]"},
      {"TRUE", "TRUE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(BracketName(c.in), c.out) << c.in.toStdString();
}

// The letters are case-sensitive: 'S' has a label while 's', like the unknown 'X', gives an empty
// one.
TEST(ExprBuilderText, ArgumentLettersHaveTheirLabels) {
  struct Case {
    char letter;
    const char* label;
  } cases[] = {{'B', "逻辑型"}, {'D', "日期型"}, {'E', "日期时间型"}, {'N', "数字型"}, {'S', "字符型"},
               {'T', "时间型"}, {'V', "值"},     {'X', ""},           {'s', ""}};
  for (const Case& c : cases) EXPECT_EQ(RMArgumentTypeLabel(QChar(c.letter)), QString::fromUtf8(c.label)) << c.letter;
}

TEST_F(ExprBuilderTest, CancelGivesFalseAndEmptyButStoresTheUseTableNameBox) {
  AddPage();
  TRMDesignerForm* d = Open();
  d->UseTableName = true;
  QString e = QStringLiteral("[a]");
  EXPECT_FALSE(Run(e, [](TRMFormExpressionBuilder& b) {
    EXPECT_TRUE(b.chkUseTableName->isChecked());
    EXPECT_EQ(b.ExprEdit->textCursor().selectedText(), QStringLiteral("[a]"));  // all selected
    // Changed just before Cancel, to show that the box is stored even though the expression is
    // dropped.
    b.chkUseTableName->setChecked(false);
    b.btnCancel->click();
  }));
  // Cancel does not hand back the text passed in: the caller's string is emptied, so a caller that
  // wants to keep it must look at the return value.
  EXPECT_EQ(e, QString());
  EXPECT_FALSE(d->UseTableName);
  // Closing the window cancels as well.
  e = QStringLiteral("x");
  EXPECT_FALSE(Run(e, [](TRMFormExpressionBuilder& b) { b.close(); }));
  EXPECT_EQ(e, QString());
}

TEST_F(ExprBuilderTest, OKReturnsTheTextAsOneLineAndOperatorsGoToTheCaret) {
  AddPage();
  Open();
  QString e;
  EXPECT_TRUE(Run(e, [](TRMFormExpressionBuilder& b) {
    b.ExprEdit->setPlainText(QStringLiteral("[a]\n+\r\n[b]"));
    // Setting the text leaves the caret at the start, and operators go in at the caret, so it is
    // moved to the end first.
    b.ExprEdit->moveCursor(QTextCursor::End);
    b.OperatorButtons[3]->click();   // "/"
    b.OperatorButtons[7]->click();   // "<>"
    b.OperatorButtons[12]->click();  // "Or"
    b.btnOK->click();
  }));
  // Each operator brings a blank on both sides, which is why two blanks stand between neighbours:
  // " / " followed by " <> ". The line breaks of the typed text are gone without a blank.
  EXPECT_EQ(e, QStringLiteral("[a]+[b] /  <>  Or "));
  EXPECT_TRUE(Run(e, [](TRMFormExpressionBuilder& b) {
    b.btnClearExpr->click();
    b.btnOK->click();
  }));
  // Empty as after Cancel, but with true returned: the user confirmed an empty expression.
  EXPECT_EQ(e, QString());
}

TEST_F(ExprBuilderTest, AFieldIsInsertedWithOrWithoutItsTableAndTheDataSetIsRemembered) {
  AddDataSets();
  AddPage();
  TRMDesignerForm* d = Open();
  for (bool useTable : {true, false}) {
    d->UseTableName = useTable;
    QString e;
    EXPECT_TRUE(Run(e, [&](TRMFormExpressionBuilder& b) {
      EXPECT_EQ(b.lstDatasets->count(), 2);
      OnSubPage(b.btnInsertDataField, [&] {
        EXPECT_EQ(b.PageControl1->currentWidget(), b.TabSheetDatabase);
        Select(b.lstDatasets, "Query1");
        Select(b.lstFields, "Name");
        b.btnDataFieldOK->click();
      });
      // The click has returned by now, so the sub-page is closed and the expression page is in
      // front again.
      EXPECT_EQ(b.PageControl1->currentWidget(), b.TabSheetExpr);
      b.btnOK->click();
    }));
    EXPECT_EQ(e, useTable ? QStringLiteral("[Query1.\"Name\"]") : QStringLiteral("[\"Name\"]"));
  }
  EXPECT_EQ(TRMFormExpressionBuilder::LastExprDataSet, QStringLiteral("Query1"));
  // Set by hand to the data set that was not used above, so the new builder can only have it from
  // this variable. Its single field shows that the field list was filled to match.
  TRMFormExpressionBuilder::LastExprDataSet = QStringLiteral("Query2");
  TRMFormExpressionBuilder again;
  EXPECT_EQ(again.lstDatasets->currentItem()->text(), QStringLiteral("Query2"));
  EXPECT_EQ(again.lstFields->count(), 1);
}

TEST_F(ExprBuilderTest, VariablesAreInsertedByNameAndSystemVariablesByPosition) {
  // The leading blank makes this entry a category, listed without the blank; the two variables set
  // after it appear under it.
  report->Dictionary()->Variables.SetVariable(QStringLiteral(" 病人"), QString());
  report->Dictionary()->Variables.SetVariable(QStringLiteral("Total"), QStringLiteral("1"));
  report->Dictionary()->Variables.SetVariable(QStringLiteral("Sum 1"), QStringLiteral("2"));
  AddPage();
  Open();
  struct Case {
    QString category, variable, inserted;
  } cases[] = {
      {"病人", "Total", "Total"},
      {"病人", "Sum 1", "[Sum 1]"},
      {"系统变量", "页#", "[Page#]"},
      {"系统变量", "日期", "Date"},
      {"系统变量", "总页数(需要选择'两遍报表')", "TotalPages"},
  };
  for (const Case& c : cases) {
    QString e;
    EXPECT_TRUE(Run(e, [&](TRMFormExpressionBuilder& b) {
      OnSubPage(b.btnInsertVariable, [&] {
        Select(b.CategoryLB, c.category);
        Select(b.VarLB, c.variable);
        b.btnVariableOK->click();
      });
      b.btnOK->click();
    }));
    // A system variable is listed under a Chinese label but inserted by its English name, with
    // brackets where the name needs them: "页#" gives "[Page#]" and "日期" gives "Date".
    EXPECT_EQ(e, c.inserted) << c.variable.toStdString();
    EXPECT_EQ(TRMFormExpressionBuilder::LastVarCategory, c.category);
  }
  TRMFormExpressionBuilder b;
  EXPECT_EQ(b.CategoryLB->currentItem()->text(), QStringLiteral("系统变量"));  // remembered
  EXPECT_EQ(b.VarLB->count(), 8);
}

// An argument left empty is dropped together with its comma: "a", "" and "b" give MessageBox(a,b).
// A function without arguments is inserted at once, and cancelling the argument page inserts
// nothing at all.
TEST_F(ExprBuilderTest, FunctionsWithAndWithoutArgumentsEmptyArgumentsLeftOut) {
  AddPage();
  Open();
  struct Case {
    const char* function;
    QStringList arguments;  // typed into the argument edits
    bool cancelArguments;
    QString inserted;
  } cases[] = {
      {"TRUE", {}, false, "TRUE"},
      {"PAGE#", {}, false, "[PAGE#]"},
      {"MessageBox", {"a", "", "b"}, false, "MessageBox(a,b)"},
      {"Copy", {"'x'", "1", "2"}, false, "Copy('x',1,2)"},
      {"Copy", {"'x'", "1", "2"}, true, ""},
  };
  for (const Case& c : cases) {
    QString e;
    EXPECT_TRUE(Run(e, [&](TRMFormExpressionBuilder& b) {
      OnSubPage(b.btnInsertFunction, [&] {
        Select(b.lstFunc, c.function);
        b.btnFunctionOK->click();
        // These cases have no argument page to answer, so no second timer is queued.
        if (c.arguments.isEmpty()) return;
        // The argument page is filled when the function page's loop returns.
        QTimer::singleShot(0, &b, [&] {
          ASSERT_EQ(b.ArgEdits.size(), size_t(c.arguments.size()));
          // The argument rows lie 40 pixels apart, the first edit at 15 and the second at 55.
          EXPECT_EQ(b.ArgEdits[0]->geometry().top(), 15);
          EXPECT_EQ(b.ArgEdits[1]->geometry().top(), 55);
          for (int i = 0; i < c.arguments.size(); ++i) b.ArgEdits[size_t(i)]->setText(c.arguments[i]);
          (c.cancelArguments ? b.btnFuncArgCancel : b.btnFuncParamOk)->click();
        });
      });
      EXPECT_TRUE(b.ArgEdits.empty());  // freed in both cases
      b.btnOK->click();
    }));
    EXPECT_EQ(e, c.inserted) << c.function;
  }
}

// The function page names the chosen function with its call and explains it.
TEST_F(ExprBuilderTest, TheFunctionPageShowsEveryFunctionsCallAndDescription) {
  AddPage();
  Open();
  RMAddFunctionLibrary(RMStdFunctionLibraryClass());  // as every report run does
  QString e;
  EXPECT_FALSE(Run(e, [&](TRMFormExpressionBuilder& b) {
    OnSubPage(b.btnInsertFunction, [&] {
      // Cancelled however the checks end: the page's loop waits for it.
      const auto cancel = qScopeGuard([&] { b.btnFunctionCancel->click(); });
      EXPECT_GT(b.lstFunc->count(), 60);  // all functions
      // Walks the whole list, so a function registered without a description fails here unless it
      // is the one named below.
      for (int row = 0; row < b.lstFunc->count(); ++row) {
        b.lstFunc->setCurrentRow(row);
        const QString name = b.lstFunc->item(row)->text();
        // Compared without regard to case, as the list and the call may spell a name differently.
        EXPECT_TRUE(b.FuncName->text().contains(name, Qt::CaseInsensitive))
            << name.toStdString() << " shows " << b.FuncName->text().toStdString();
        // The one function the library describes by no text shows its name only.
        if (name != QLatin1String("StrToFloat")) {
          EXPECT_FALSE(b.FuncDescription->text().isEmpty()) << name.toStdString();
        }
      }
      struct Case {
        const char *function, *call, *description;
      } cases[] = {
          {"Copy", "Copy(<Str>, <Index>, <Count>)", "返回字符串 <Str> 中从第 <Index> 个字符起的 <Count> 个字符"},
          {"Count", "Count(<Band>)", "返回数据栏 <Band> 的记录数"},
          {"StrToFloat", "StrToFloat", ""},
      };
      for (const Case& c : cases) {
        Select(b.lstFunc, c.function);
        EXPECT_EQ(b.FuncName->text(), QString::fromUtf8(c.call));
        EXPECT_EQ(b.FuncDescription->text(), QString::fromUtf8(c.description));
      }
    });
    b.btnCancel->click();
  }));
}

// A mouse click in the builder's lists shows what the arrow keys show: the
// fields of the data set, the function's call and description, and the
// argument page's heading.
TEST_F(ExprBuilderTest, AMouseClickInTheListsActsAsTheKeysDo) {
  AddDataSets();
  AddPage();
  Open();
  RMAddFunctionLibrary(RMStdFunctionLibraryClass());
  QString e;
  EXPECT_FALSE(Run(e, [&](TRMFormExpressionBuilder& b) {
    // Mouse clicks need the lists laid out on screen; the tests that only set a current item do
    // without this.
    b.show();
    OnSubPage(b.btnInsertDataField, [&] {
      // Closes the page however the checks end, since the button's click waits for it.
      const auto cancel = qScopeGuard([&] { b.DataFieldCancelBtn->click(); });
      ClickItem(b.lstDatasets, "Query2");
      EXPECT_EQ(ItemTexts(b.lstFields), QStringList{"code"});
    });
    OnSubPage(b.btnInsertFunction, [&] {
      const struct {
        const char *function, *call;
      } cases[] = {{"Count", "Count(<Band>)"}, {"Avg", "Avg("}, {"Copy", "Copy(<Str>, <Index>, <Count>)"}};
      // Copy has to stay the last case: the OK after the loop takes the function clicked last, and
      // the argument page is then expected to show Copy's call.
      for (const auto& c : cases) {
        ClickItem(b.lstFunc, c.function);
        // Only the beginning is compared, because the entry for Avg gives no more than the name
        // and the opening bracket.
        EXPECT_TRUE(b.FuncName->text().startsWith(QString::fromUtf8(c.call)))
            << c.function << " shows " << b.FuncName->text().toStdString();
        EXPECT_FALSE(b.FuncDescription->text().isEmpty()) << c.function;
      }
      b.btnFunctionOK->click();
      QTimer::singleShot(0, &b, [&] {
        EXPECT_EQ(b.CopyFuncName->text(), QStringLiteral("Copy(<Str>, <Index>, <Count>)"));
        b.btnFuncArgCancel->click();
      });
    });
    b.btnCancel->click();
  }));
}

TEST_F(ExprBuilderTest, OKOnASubPageWithoutASelectionDoesNothingAndAnEmptyReportStillWorks) {
  AddPage();
  Open();
  QString e = QStringLiteral("1");
  EXPECT_TRUE(Run(e, [&](TRMFormExpressionBuilder& b) {
    EXPECT_EQ(b.lstDatasets->count(), 0);
    EXPECT_EQ(b.lstFields->count(), 0);
    OnSubPage(b.btnInsertDataField, [&] {
      b.btnDataFieldOK->click();  // nothing selected: the page stays
      // The result stays 0 while the page is still running, so OK without a chosen field has not
      // ended it.
      EXPECT_EQ(b.DataFieldResult, 0);
      EXPECT_EQ(b.PageControl1->currentWidget(), b.TabSheetDatabase);
      b.DataFieldCancelBtn->click();
    });
    OnSubPage(b.btnInsertVariable, [&] {
      Select(b.CategoryLB, "系统变量");
      // Row -1 clears the selection that the list may have made by itself when the category was
      // chosen.
      b.VarLB->setCurrentRow(-1);
      b.btnVariableOK->click();
      EXPECT_EQ(b.VariableResult, 0);
      b.btnVariableCancel->click();
    });
    // The builder opens with its whole text selected; moving the caret drops the selection and
    // leaves the text as it is.
    b.ExprEdit->moveCursor(QTextCursor::End);
    b.btnOK->click();
  }));
  EXPECT_EQ(e, QStringLiteral("1"));
}

TEST_F(ExprBuilderTest, TheArgumentBuilderRunsNestedAndClosingTheOuterEndsBoth) {
  AddPage();
  Open();
  // Confirmed: the argument takes the nested result.
  QString e;
  EXPECT_TRUE(Run(e, [&](TRMFormExpressionBuilder& b) {
    b.show();
    OnSubPage(b.btnInsertFunction, [&] {
      Select(b.lstFunc, "Str");
      b.btnFunctionOK->click();
      QTimer::singleShot(0, &b, [&] {
        // The "..." button lies inside the scroll box.
        EXPECT_LE(b.ArgButtons[0]->geometry().right(), b.FuncParamSB->viewport()->width());
        EXPECT_GT(b.ArgButtons[0]->geometry().left(), b.ArgEdits[0]->geometry().right());
        // Queued before the "..." button is clicked, because that click runs the nested builder in
        // yet another loop. This timer fires there, when NestedBuilder exists.
        QTimer::singleShot(0, &b, [&] {
          ASSERT_TRUE(b.NestedBuilder);
          EXPECT_EQ(b.NestedBuilder->lblHeading->text(), QStringLiteral("第1个参数：Str(<Value>)"));
          EXPECT_EQ(b.NestedBuilder->parentWidget(), &b);
          EXPECT_FALSE(b.NestedBuilder->isWindow());
          // It covers the argument page inside the skin's caption and
          // frame: what the user sees is the nested builder alone, none of
          // the page's labels and buttons, under a caption it leaves whole.
          EXPECT_EQ(b.NestedBuilder->geometry(), b.contentsRect());
          EXPECT_TRUE(b.grab(b.contentsRect()).toImage() == b.NestedBuilder->grab().toImage());
          b.NestedBuilder->ExprEdit->setPlainText(QStringLiteral("1 +\n2"));
          b.NestedBuilder->btnOK->click();
        });
        // Set before the click, so that the contents area is smaller than the window and a nested
        // builder laid over the whole window would fail the geometry check.
        b.setContentsMargins(4, 26, 4, 4);  // as a skin's caption and frame
        b.ArgButtons[0]->click();
        EXPECT_FALSE(b.NestedBuilder);  // freed before the parent goes on
        // The nested result loses its line break like any other, so "1 +\n2" arrives as "1 +2".
        EXPECT_EQ(b.ArgEdits[0]->text(), QStringLiteral("1 +2"));
        EXPECT_EQ(b.PageControl1->currentWidget(), b.TabSheetFuncParam);
        b.btnFuncParamOk->click();
      });
    });
    b.btnOK->click();
  }));
  EXPECT_EQ(e, QStringLiteral("Str(1 +2)"));
  // Closing the outer builder while the argument builder runs.
  bool nestedReturned = false;
  e = QStringLiteral("x");
  EXPECT_FALSE(Run(e, [&](TRMFormExpressionBuilder& b) {
    OnSubPage(b.btnInsertFunction, [&] {
      Select(b.lstFunc, "Str");
      b.btnFunctionOK->click();
      QTimer::singleShot(0, &b, [&] {
        // Closes the outer builder from inside the nested builder's loop, so three loops have to
        // end: the nested builder's, the argument page's and the outer dialog's.
        QTimer::singleShot(0, &b, [&] { b.close(); });
        b.ArgButtons[0]->click();
        // Reached only if the click came back, which shows that closing the outer builder ended
        // the nested one too.
        nestedReturned = true;
      });
    });
    EXPECT_EQ(b.ExprResult, 2);
  }));
  EXPECT_TRUE(nestedReturned);
  EXPECT_EQ(e, QString());
}

// Looking at the first and last character is not enough: "[a] + [b]" begins and ends with a
// bracket but holds two parts, so it is wrapped once more. An empty expression stays empty, and
// Cancel gives an empty string whatever was typed.
TEST_F(ExprBuilderTest, InsertExpressionWrapsAllButOneBracketedPart) {
  AddPage();
  TRMDesignerForm* d = Open();
  struct Case {
    QString typed, returned;
    bool ok;
  } cases[] = {
      {"[Query1.\"Name\"]", "[Query1.\"Name\"]", true},
      {"[a] + [b]", "[[a] + [b]]", true},
      {"1 + 2", "[1 + 2]", true},
      {"", "", true},
      {"[a]", "", false},
  };
  for (const Case& c : cases) {
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* dialog) {
      auto* b = static_cast<TRMFormExpressionBuilder*>(dialog);
      b->ExprEdit->setPlainText(c.typed);
      (c.ok ? b->btnOK : b->btnCancel)->click();
      return dialog->result();
    };
    EXPECT_EQ(d->InsertExpression(), c.returned) << c.typed.toStdString();
  }
}

// The lists draw each entry with their list's icon before the text, though
// the entries hold only their text.
TEST_F(ExprBuilderTest, ListEntriesAreDrawnWithTheirListsIcon) {
  AddDataSets();
  AddPage();
  Open();
  TRMFormExpressionBuilder b;
  b.resize(460, 360);
  b.show();
  QListWidget* list = b.lstDatasets;  // makes the page
  ASSERT_EQ(list->count(), 2);
  b.PageControl1->setCurrentWidget(b.TabSheetDatabase);
  // Lets the page switch and the layout take effect before the entry's rectangle is read.
  QApplication::processEvents();
  // The entry that is not selected, so that its icon is drawn as it is.
  const QRect row = list->visualItemRect(list->item(1));
  const QImage shot = list->viewport()->grab().toImage();
  // The colour to look for is read from the icon itself, at a point inside it, so the test names
  // no colour of its own.
  const QColor fill = RMDesignerListIcon(2).pixmap(18, 16).toImage().pixelColor(8, 7);
  int iconPixels = 0;
  // Searches the first 20 pixels of the row, left of the text, and adds one for each pixel of that
  // colour. More than 20 hits are asked for, so a few stray pixels do not pass.
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left(); x < row.left() + 20; ++x) iconPixels += shot.pixelColor(x, y) == fill;
  EXPECT_GT(iconPixels, 20) << "row " << row.top() << ".." << row.bottom();
  // A lower row would cut off the icon, which is 16 pixels high.
  EXPECT_GE(row.height(), 16);
}

// Opening makes the expression page only; a page's controls are made with
// it when first used, and the use-table-name box keeps the designer's
// setting whether or not its page was ever made.
TEST_F(ExprBuilderTest, OpeningMakesTheExpressionPageAndTheOthersWhenFirstUsed) {
  AddPage();
  TRMDesignerForm* d = Open();
  {
    TRMFormExpressionBuilder b;
    // The page count and the two null pointers have to be checked before VarLB is used, since
    // reaching for that list makes the variable page.
    EXPECT_EQ(b.PageControl1->count(), 1);
    EXPECT_EQ(b.TreeViewFunctions, nullptr);
    EXPECT_EQ(b.btnVariableOK, nullptr);
    // Called while the box's page does not exist yet; the value is kept and shows in the box once
    // that is made.
    b.SetUseTableName(true);
    EXPECT_EQ(b.VarLB->count(), 8);  // the system variables, the only category
    EXPECT_EQ(b.PageControl1->count(), 2);
    EXPECT_NE(b.btnVariableOK, nullptr);
    EXPECT_TRUE(b.chkUseTableName->isChecked());
  }
  for (bool useTable : {true, false}) {
    d->UseTableName = useTable;
    QString e;
    // Cancel stores the use-table-name setting too, so a builder whose data field page was never
    // made must give back the value it was opened with.
    EXPECT_FALSE(Run(e, [](TRMFormExpressionBuilder& b) { b.btnCancel->click(); }));
    EXPECT_EQ(d->UseTableName, useTable);
  }
}

}  // namespace
