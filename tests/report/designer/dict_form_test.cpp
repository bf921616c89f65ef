// The data dictionary editor: variables in categories and their values,
// field aliases and excluded fields, band data sources, and OK against
// Cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include "designer_fixture.h"
#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_dict_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_fields_form.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_dictionary.h"
#include "report_data_sets.h"

namespace {

// Runs the dictionary editor in two ways. Make builds the form directly on the report, without a
// modal loop, for tests of its lists and trees; other tests open it from the designer to check
// what OK and Cancel do to the report. The form edits lists of its own (Variables, FieldAliases,
// DataSourceAliases), so a test must look at those before OK and at Dict() after it.
class DictFormTest : public DesignerTest {
 public:
  // The field window keeps its placement in the key store.
  void SetUp() override {
    ASSERT_TRUE(keys.isValid());
    // The folder is set before the base set-up, so nothing started there can read or write the
    // user's own settings.
    endo::SetKeyStoreFolder(keys.path());
    DesignerTest::SetUp();
  }
  void TearDown() override {
    // One test points this global at an object local to its body, which is gone by now; clearing
    // it keeps the pointer from reaching the next test.
    RMActiveReportOwner = nullptr;
    DesignerTest::TearDown();
    // Reset while the temporary folder still exists; the folder is deleted later, together with
    // the member keys.
    endo::SetKeyStoreFolder(QString());
  }
  void AddComponents() { data.Add(); }
  TRMDataDictionary* Dict() { return report->Dictionary(); }
  // Report has to be set before FormShow, which fills the form from it. The caller owns the form.
  std::unique_ptr<TRMDictForm> Make() {
    auto f = std::make_unique<TRMDictForm>();
    f->Report = report.get();
    f->FormShow();
    return f;
  }
  // Gives each entry as "name=value" in list order. The list is flat: a name with a leading blank
  // is a category, and the variables after it belong to it up to the next such name. " A=", "a1=1"
  // is thus category A holding a1 with the value 1.
  static QStringList Entries(const TRMVariables& v) {
    QStringList out;
    for (int i = 0; i < v.Count(); ++i) out << v.GetName(i) + "=" + endo::report::ToText(v.GetValue(i));
    return out;
  }
  // Searches all levels for the exact text and returns the first match, or null. Field nodes are
  // found only after their data set was expanded, and a node with an alias has to be asked for
  // with it, as "Query1 {病例}".
  static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  // Replaces the selection. Each text must be in the list, because first() is taken without a
  // check.
  static void SelectRows(QListWidget* list, const QStringList& texts) {
    list->clearSelection();
    for (const QString& t : texts) list->findItems(t, Qt::MatchExactly).first()->setSelected(true);
  }
  // Must outlive TearDown, which still works with the key store; as a member it does.
  QTemporaryDir keys;
  ReportDataSets data;
};

TEST_F(DictFormTest, AnEmptyListShowsThePlaceholderUntilTheFirstCategory) {
  auto f = Make();
  ASSERT_EQ(f->treeVar->topLevelItemCount(), 1);
  EXPECT_EQ(f->treeVar->topLevelItem(0)->text(0), QStringLiteral("[无]"));
  // The "[无]" row only fills the empty tree and is no entry of Variables. The first category
  // replaces it, which is why the count below is 1 again and not 2.
  EXPECT_TRUE(f->PlaceholderMode());
  EXPECT_FALSE(f->chkExpr->isEnabled());
  EXPECT_FALSE(f->treeVar->rootIsDecorated());
  f->btnNewCategory->click();
  EXPECT_FALSE(f->PlaceholderMode());
  EXPECT_TRUE(f->chkExpr->isEnabled());
  ASSERT_EQ(f->treeVar->topLevelItemCount(), 1);
  EXPECT_EQ(f->treeVar->topLevelItem(0)->text(0), QStringLiteral("Category1"));
  f->btnNewVar->click();
  // The category is stored with a leading blank that the tree does not show, and the new variable
  // follows it.
  EXPECT_EQ(Entries(f->Variables), (QStringList{" Category1=", "Variable1="}));
}

TEST_F(DictFormTest, TheVariableToolButtonsSayWhatTheyDoInChinese) {
  auto f = Make();
  QStringList texts;
  for (QToolButton* b : {f->btnNewCategory, f->btnNewVar, f->btnEdit, f->btnDel}) texts << b->text();
  EXPECT_EQ(texts, (QStringList{"新建分类", "新建变量", "编辑", "删除"}));
}

TEST_F(DictFormTest, NewNamesTakeTheSmallestFreeNumberAndANewVariableStartsEmpty) {
  Dict()->Variables.SetVariable(" Category1", QString());
  Dict()->Variables.SetVariable("Variable1", QStringLiteral("1"));
  // The lower case is on purpose: names are compared without regard to case, so this one takes the
  // number 3 from new categories.
  Dict()->Variables.SetVariable(" category3", QString());
  Dict()->Variables.SetVariable("X", QStringLiteral("2"));
  auto f = Make();
  // The selected node decides which category gets the new variable. Variable1 is taken, so it is
  // named Variable2 and goes in at index 2, ahead of " category3", while the new category goes to
  // the end of the list.
  f->treeVar->setCurrentItem(Find(f->treeVar, "Category1"));
  f->btnNewVar->click();  // before the next category's entry
  f->btnNewCategory->click();
  EXPECT_EQ(Entries(f->Variables),
            (QStringList{" Category1=", "Variable1=1", "Variable2=", " category3=", "X=2", " Category2="}));
  EXPECT_EQ(f->treeVar->currentItem()->text(0), QStringLiteral("Category2"));
  // Insert with Ctrl is a new category, without it a new variable.
  f->treeVar->setCurrentItem(Find(f->treeVar, "X"));
  QTest::keyClick(f->treeVar, Qt::Key_Insert);
  // X is in category3, so the new variable follows it at index 5 and pushes " Category2" to index
  // 6. That makes seven entries, the count that must still hold after the key pressed during the
  // edit.
  EXPECT_EQ(f->Variables.GetName(5), QStringLiteral("Variable3"));
  // The tree's keys wait while the new node's name is edited.
  ASSERT_TRUE(f->VarNodeEditing());
  QTest::keyClick(f->treeVar, Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(f->Variables.Count(), 7);
  // The open editor is the index widget of the current node; Return has to go to it and not to the
  // tree.
  QTest::keyClick(f->treeVar->indexWidget(f->treeVar->currentIndex()), Qt::Key_Return);
  // The edit ends through the event loop, so the state is waited for before the next key is sent
  // to the tree.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f->VarNodeEditing(); }, 30000));
  QTest::keyClick(f->treeVar, Qt::Key_Insert, Qt::ControlModifier);
  // 1 and 2 are in use and " category3" holds 3, which leaves 4.
  EXPECT_EQ(f->Variables.GetName(f->Variables.Count() - 1), QStringLiteral(" Category4"));
}

TEST_F(DictFormTest, RenamesRefuseBlankAndUsedNamesAndKeepTheOldText) {
  Dict()->Variables.SetVariable(" 病人", QString());
  Dict()->Variables.SetVariable("姓名", QString());
  Dict()->Variables.SetVariable("Total", QStringLiteral("1"));
  auto f = Make();
  // The cases run in order on one form: each node is looked up by the name the case before left
  // behind, and entries is the whole list after the step. Moving or dropping a case breaks those
  // after it. "TOTAL" for "Total" is accepted, since a name does not clash with itself.
  struct Case {
    const char* node;
    QString typed, shown;
    QStringList entries;
  } cases[] = {
      {"Total", "姓名", "Total", {" 病人=", "姓名=", "Total=1"}},
      {"Total", "  ", "Total", {" 病人=", "姓名=", "Total=1"}},
      {"Total", "", "Total", {" 病人=", "姓名=", "Total=1"}},
      {"Total", "TOTAL", "TOTAL", {" 病人=", "姓名=", "TOTAL=1"}},
      {"TOTAL", "Sum 1", "Sum 1", {" 病人=", "姓名=", "Sum 1=1"}},
      {"病人", " ", "病人", {" 病人=", "姓名=", "Sum 1=1"}},
      {"病人", "检查", "检查", {" 检查=", "姓名=", "Sum 1=1"}},
      // Blanks around a name are dropped, a variable's leading blank above
      // all: it would make the variable a category. What is left is
      // checked as any name.
      {"Sum 1", " Tax", "Tax", {" 检查=", "姓名=", "Tax=1"}},
      {"Tax", "\t合计 ", "合计", {" 检查=", "姓名=", "合计=1"}},
      {"合计", " 姓名", "合计", {" 检查=", "姓名=", "合计=1"}},
      {"检查", "  病例 ", "病例", {" 病例=", "姓名=", "合计=1"}},
  };
  for (const Case& c : cases) {
    QTreeWidgetItem* node = Find(f->treeVar, c.node);
    ASSERT_TRUE(node) << c.node;
    // Setting the text stands for a finished edit. The form answers at once, by storing the
    // cleaned name or putting the old text back, so the node can be read on the next line.
    node->setText(0, c.typed);
    EXPECT_EQ(node->text(0), c.shown) << c.node << " -> " << c.typed.toStdString();
    EXPECT_EQ(Entries(f->Variables), c.entries) << c.typed.toStdString();
  }
}

// The dictionary as the designer shows it: a name typed into a new node is
// kept however the edit ends, Enter, Tab or a click elsewhere, and reaches
// the saved template. Insert and Delete while typing belong to the editor,
// not to the tree.
TEST_F(DictFormTest, NamesTypedIntoNewNodesAreKeptHoweverTheEditEndsAndAreSaved) {
  AddPage();
  TRMDesignerForm* d = Open();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The values also name the saved files, 0.rmf to 2.rmf, so no pass can read the template of
  // another.
  enum Ending { kEnter, kTab, kClick };
  struct Case {
    const char* name;
    Ending ending;
  } cases[] = {{"Enter", kEnter}, {"Tab", kTab}, {"click elsewhere", kClick}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from the empty dictionary and its placeholder, and so creates the category
    // as the first node.
    Dict()->Variables.Clear();
    // The first function opens the dialog and blocks in it; the second works on the dialog while
    // it is open and has to close it, here with OK.
    WhileModal<TRMDictForm>(
        [d] { d->padVarListClick(); },
        [&](TRMDictForm* f) {
          f->activateWindow();
          // The endings by Tab and by mouse depend on the focus moving, which needs an active
          // window.
          ASSERT_TRUE(QTest::qWaitForWindowActive(f, 30000));
          // Presses a button that makes a node, types text into the editor opened on it and ends
          // the edit in the way of the case. entry is the name expected in Variables: for a
          // category it carries the leading blank that text lacks.
          const auto type = [&](QToolButton* button, const QString& text, const QString& entry) {
            button->click();
            auto* editor = qobject_cast<QLineEdit*>(f->treeVar->indexWidget(f->treeVar->currentIndex()));
            ASSERT_TRUE(editor) << text.toStdString();
            ASSERT_TRUE(f->VarNodeEditing());
            // The editor opens with the generated name, such as Category1; selecting it lets the
            // typed text replace it.
            editor->selectAll();
            QTest::keyClicks(editor, text);
            // Counts the top-level nodes and the children of the first one. Insert reaching the
            // tree would raise the number, Delete would lower it.
            const int nodes = f->treeVar->topLevelItemCount() + f->treeVar->topLevelItem(0)->childCount();
            QTest::keyClick(editor, Qt::Key_Insert);
            QTest::keyClick(editor, Qt::Key_Delete);  // at the end: nothing
            EXPECT_EQ(f->treeVar->topLevelItemCount() + f->treeVar->topLevelItem(0)->childCount(), nodes);
            EXPECT_EQ(editor->text(), text);
            if (c.ending == kEnter) {
              QTest::keyClick(editor, Qt::Key_Return);
            } else if (c.ending == kTab) {
              QTest::keyClick(editor, Qt::Key_Tab);
            } else {
              QWidget* list = f->lstVal->viewport();
              // The corner of the value list is clicked to take the focus away without choosing a
              // value; the entry "Total=" checked below would otherwise not be empty.
              QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(list->width() - 3, list->height() - 3));
            }
            // The editor hands its text over when it closes (Tab may
            // open the next node's editor at once).
            EXPECT_TRUE(QTest::qWaitFor([&] { return f->Variables.IndexOf(entry) >= 0; }, 30000));
            // Return must end the edit only, and not press the dialog's default button as well.
            EXPECT_TRUE(f->isVisible());
          };
          type(f->btnNewCategory, QStringLiteral("Info"), QStringLiteral(" Info"));
          // After Tab another node may be current, so the category is selected again to make the
          // variable its child.
          f->treeVar->setCurrentItem(f->treeVar->topLevelItem(0));
          type(f->btnNewVar, QStringLiteral("Total"), QStringLiteral("Total"));
          EXPECT_TRUE(Find(f->treeVar, "Info"));
          EXPECT_TRUE(Find(f->treeVar, "Total"));
          EXPECT_EQ(Entries(f->Variables), (QStringList{" Info=", "Total="}));
          f->btnOK->click();
        });
    const QString file = dir.filePath(QStringLiteral("%1.rmf").arg(int(c.ending)));
    report->SaveToFile(file);
    // The file is read into a report of its own, so the names found there come from the template
    // and not from memory.
    TRMReport reread;
    ASSERT_TRUE(reread.LoadFromFile(file));
    EXPECT_EQ(Entries(reread.Dictionary()->Variables), (QStringList{" Info=", "Total="}));
    // Working with a second report can change this global, and reread is gone after this pass; it
    // has to name the fixture's report again before the designer is used.
    RMActiveReport = report.get();
  }
}

// The name of a new variable typed with a blank in front, as one pastes it:
// it stays a variable of its category however the edit ends, 确认 pressed
// while it is still being typed too, and is read back so from the saved
// template.
TEST_F(DictFormTest, AVariableTypedWithALeadingBlankStaysAVariableInTheSavedTemplate) {
  AddPage();
  TRMDesignerForm* d = Open();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The two endings with 确认 differ in the focus: the mouse click goes the way of a real one and
  // takes the focus from the editor, while click() on the button leaves it there, so OK has to
  // take over the text of an editor that is still open.
  enum Ending { kEnter, kTab, kClick, kOKWithMouse, kOK };
  struct Case {
    const char* name;
    Ending ending;
  } cases[] = {{"Enter", kEnter},
               {"Tab", kTab},
               {"click elsewhere", kClick},
               {"确认 clicked while typing", kOKWithMouse},
               {"确认 while typing", kOK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dict()->Variables.Clear();
    // The category and Total are there from the start, so the new variable is made as Variable1
    // and belongs behind Total.
    Dict()->Variables.SetVariable(" Info", QString());
    Dict()->Variables.SetVariable("Total", QStringLiteral("1"));
    WhileModal<TRMDictForm>(
        [d] { d->padVarListClick(); },
        [&](TRMDictForm* f) {
          f->activateWindow();
          ASSERT_TRUE(QTest::qWaitForWindowActive(f, 30000));
          f->treeVar->setCurrentItem(Find(f->treeVar, "Info"));
          f->btnNewVar->click();
          auto* editor = qobject_cast<QLineEdit*>(f->treeVar->indexWidget(f->treeVar->currentIndex()));
          ASSERT_TRUE(editor);
          editor->selectAll();
          QTest::keyClicks(editor, QStringLiteral(" Tax"));
          switch (c.ending) {
            case kEnter:
              QTest::keyClick(editor, Qt::Key_Return);
              break;
            case kTab:
              QTest::keyClick(editor, Qt::Key_Tab);
              break;
            case kClick: {
              QWidget* list = f->lstVal->viewport();
              QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(list->width() - 3, list->height() - 3));
              break;
            }
            case kOKWithMouse:
              // OK ends the dialog here, so the function returns at once and skips the checks on
              // the open form below.
              SystemClick(f->btnOK);
              return;
            case kOK:
              f->btnOK->click();
              return;
          }
          // Variable1 is the name the node was created with; it leaves the list when the typed
          // name is taken over.
          ASSERT_TRUE(QTest::qWaitFor([&] { return f->Variables.IndexOf("Variable1") < 0; }, 30000));
          EXPECT_TRUE(Find(f->treeVar, "Tax"));
          f->btnOK->click();
        });
    const QString file = dir.filePath(QStringLiteral("%1.rmf").arg(int(c.ending)));
    report->SaveToFile(file);
    TRMReport reread;
    ASSERT_TRUE(reread.LoadFromFile(file));
    // The blank is dropped: the entry is "Tax=" and not " Tax=", which would read as a second
    // category.
    EXPECT_EQ(Entries(reread.Dictionary()->Variables), (QStringList{" Info=", "Total=1", "Tax="}));
    // Asks the reread dictionary for its structure as well: Info has to be the one category, and
    // both variables have to be in it.
    QStringList categories, variables;
    reread.Dictionary()->GetCategoryList(categories);
    reread.Dictionary()->GetVariableList(QStringLiteral("Info"), variables);
    EXPECT_EQ(categories, QStringList{"Info"});
    EXPECT_EQ(variables, (QStringList{"Total", "Tax"}));
    RMActiveReport = report.get();
  }
}

// A report owned by a form names that form's data sets plainly, at every
// opening of its designer: before anything was printed in the run, and after
// another report of another owner was. The field window, the dictionary and
// the expression builder list the same names, and a variable set to a field
// reopens as that field, as does one a template names with the form.
TEST_F(DictFormTest, ADataSetHasOneNameAtEveryOpeningOfTheDesigner) {
  AddComponents();
  AddPage();
  // The owner is what the data set names are resolved against. It is given as the parent, as a
  // form owning its report would be.
  report->setParent(&data.owner);
  // Takes the report away from its parent again when the test ends, early or not; otherwise
  // data.owner would delete a child that the fixture also holds.
  const auto unparent = qScopeGuard([this] { report->setParent(nullptr); });
  Dict()->Variables.SetVariable(" 病例", QString());
  // Written with the form's name in front, as a template may have it; the dictionary must show it
  // as Query2 and code.
  Dict()->Variables.SetVariable("Written", QStringLiteral("PrintForm.Query2.\"code\""));
  QObject otherOwner;
  otherOwner.setObjectName(QStringLiteral("OtherForm"));
  const QStringList plain{"Query1", "Query2"};
  // The first opening creates Variable1 and sets it to a field; the second finds it in the
  // dictionary and only checks that it shows the same field, so the order of the two matters.
  struct Opening {
    const char* name;
    QObject* ownerBefore;  // the active owner the run left behind
    bool setVariable;
  } openings[] = {{"first opening", nullptr, true}, {"later opening", &otherOwner, false}};
  for (const Opening& o : openings) {
    SCOPED_TRACE(o.name);
    // Set before the designer opens, to stand for the state left by earlier printing: no owner at
    // all, or the owner of another report.
    RMActiveReportOwner = o.ownerBefore;
    QStringList fieldWindow, dictionary, builder;
    WhileModal<TRMDesignerForm>(
        [this] { report->DesignReport(); },
        [&](TRMDesignerForm* d) {
          d->ShowInsFieldsWindow();
          ASSERT_TRUE(InsFieldsWindow);
          fieldWindow = ItemTexts(InsFieldsWindow->DatasetsLB);
          // The field window is removed before the dictionary is opened, so the next opening has
          // to build it and its list anew.
          delete InsFieldsWindow.data();
          {
            endo::ScopedModalHandler modal;
            // Called in place of a user when a dialog is shown; the value it returns is the
            // dialog's result. It is replaced further down, once the dictionary is done, to serve
            // the expression builder.
            modal.OnShow = [&](QDialog* dialog) {
              auto* f = static_cast<TRMDictForm*>(dialog);
              // The last entry of the box is the system variables, not a data set, and is left out
              // of the comparison.
              for (int i = 0; i + 1 < f->cmbVal->count(); ++i) dictionary << f->cmbVal->itemText(i);
              if (o.setVariable) {
                f->treeVar->setCurrentItem(Find(f->treeVar, "病例"));
                f->btnNewVar->click();
                f->cmbVal->setCurrentIndex(f->cmbVal->findText("Query1"));
                // The entry was chosen by code, so the handler for a user's choice is called by
                // hand. It fills lstVal with the fields of Query1, among which the next line
                // searches.
                f->cmbValClick();
                f->lstVal->setCurrentItem(f->lstVal->findItems("Name", Qt::MatchExactly).value(0));
                f->lstValClick();
              }
              for (const char* variable : {"Variable1", "Written"}) {
                f->treeVar->setCurrentItem(Find(f->treeVar, variable));
                EXPECT_FALSE(f->chkExpr->isChecked()) << variable;
                // Without a current field the text ends in a bare point, as "Query2.", and the
                // comparison fails with a readable message where a null item would crash.
                QListWidgetItem* field = f->lstVal->currentItem();
                EXPECT_EQ(f->cmbVal->currentText() + "." + (field ? field->text() : QString()),
                          QString::fromLatin1(variable == std::string("Written") ? "Query2.code" : "Query1.Name"));
              }
              f->btnOK->click();
              return f->result();
            };
            d->padVarListClick();
            modal.OnShow = [&](QDialog* dialog) {
              // Only the list is read; the builder is rejected, so no expression is taken over.
              builder = ItemTexts(static_cast<TRMFormExpressionBuilder*>(dialog)->lstDatasets);
              return int(QDialog::Rejected);
            };
            QString expression;
            EditExpression(QString(), expression);
          }
          // The flag is cleared after the dictionary's OK, so the designer closes as if nothing
          // was left to save.
          report->Modified = false;
          d->accept();
        });
    EXPECT_EQ(fieldWindow, plain);
    EXPECT_EQ(dictionary, plain);
    EXPECT_EQ(builder, plain);
    // The stored form is the plain data set name, a point and the field in quotes, the same after
    // both openings.
    EXPECT_EQ(Dict()->Variables.GetVariable("Variable1").toString(), QStringLiteral("Query1.\"Name\""));
  }
}

TEST_F(DictFormTest, DeletingACategoryDeletesItsVariablesOnly) {
  // The flat list gives category A the entries a1 and a2, up to " B". Deleting A must stop there.
  for (const char* name : {" A", "a1", "a2", " B", "b1"}) Dict()->Variables.SetVariable(name, QString());
  auto f = Make();
  f->treeVar->setCurrentItem(Find(f->treeVar, "A"));
  f->btnDel->click();
  EXPECT_EQ(Entries(f->Variables), (QStringList{" B=", "b1="}));
  f->treeVar->setCurrentItem(Find(f->treeVar, "b1"));
  // On a variable the Delete key removes that entry alone and leaves its category, now empty.
  QTest::keyClick(f->treeVar, Qt::Key_Delete);
  EXPECT_EQ(Entries(f->Variables), QStringList{" B="});
  f->treeVar->setCurrentItem(Find(f->treeVar, "B"));
  f->btnDel->click();
  EXPECT_EQ(f->Variables.Count(), 0);
  // With the last category gone the tree goes back to the placeholder it shows for an empty list.
  EXPECT_TRUE(f->PlaceholderMode());
}

TEST_F(DictFormTest, AVariablesValueShowsAsFieldSystemVariableNoneOrExpression) {
  AddComponents();
  // The names of data set and field have separate aliases, under "Query1" and "Query1.Name". The
  // form shows the aliases, while the variable f below is stored with the real names.
  Dict()->FieldAliases.SetVariable("Query1", QStringLiteral("病例"));
  Dict()->FieldAliases.SetVariable("Query1.Name", QStringLiteral("病人姓名"));
  Dict()->FieldAliases.SetVariable("Query2", QString());
  Dict()->Variables.SetVariable(" V", QString());
  Dict()->Variables.SetVariable("f", QStringLiteral("Query1.\"Name\""));
  Dict()->Variables.SetVariable("d", QStringLiteral("Date"));
  Dict()->Variables.SetVariable("n", QString());
  Dict()->Variables.SetVariable("e", QStringLiteral("[f] + 1"));
  auto f = Make();
  EXPECT_EQ(f->cmbVal->itemText(f->cmbVal->count() - 1), QStringLiteral("系统变量"));
  struct Case {
    const char* variable;
    // A null entry marks an expression, told apart with isNull; an empty combo means the box is
    // not checked for that case, as for n, which has no value and so no data set.
    QString combo, entry;  // entry null: expression
    QString expression;
  } cases[] = {
      {"f", "病例", "病人姓名", {}},
      {"d", "系统变量", "日期", {}},
      {"n", {}, "[无]", {}},
      {"e", {}, QString(), "[f] + 1"},
  };
  // Selecting the variable makes the form work out what kind of value it has: Query1."Name" is
  // found as a field, Date as a system variable, nothing as "[无]", and "[f] + 1" is none of these
  // and goes to the expression edit.
  for (const Case& c : cases) {
    f->treeVar->setCurrentItem(Find(f->treeVar, c.variable));
    if (!c.combo.isEmpty()) {
      EXPECT_EQ(f->cmbVal->currentText(), c.combo) << c.variable;
    }
    EXPECT_EQ(f->chkExpr->isChecked(), c.entry.isNull()) << c.variable;
    if (c.entry.isNull())
      EXPECT_EQ(f->edtExpr->text(), c.expression);
    else
      EXPECT_EQ(f->lstVal->currentItem()->text(), c.entry) << c.variable;
  }
  // Choosing a field of an aliased data set stores the real names.
  f->treeVar->setCurrentItem(Find(f->treeVar, "n"));
  // The alias is picked in the box, then the handler lists that data set's fields under their own
  // aliases. Choosing 病人姓名 must store Query1."Name".
  f->cmbVal->setCurrentIndex(f->cmbVal->findText("病例"));
  f->cmbValClick();
  f->lstVal->setCurrentRow(f->lstVal->row(f->lstVal->findItems("病人姓名", Qt::MatchExactly).first()));
  f->lstValClick();
  EXPECT_EQ(f->Variables.GetVariable("n").toString(), QStringLiteral("Query1.\"Name\""));
  f->cmbVal->setCurrentIndex(f->cmbVal->count() - 1);
  f->cmbValClick();
  // Row 8 of the system variables is TotalPages. The test depends on the order of that list, so a
  // new entry ahead of it changes the number.
  f->lstVal->setCurrentRow(8);
  f->lstValClick();
  EXPECT_EQ(f->Variables.GetVariable("n").toString(), QStringLiteral("TotalPages"));
  // Expression off stores no value; on, leaving the edit stores its text.
  f->treeVar->setCurrentItem(Find(f->treeVar, "e"));
  // The first click drops "[f] + 1" at once. The second makes the edit usable again, and its text
  // reaches the variable when ExprEditExit runs, called here as if the focus had left.
  f->chkExpr->click();
  EXPECT_EQ(f->Variables.GetVariable("e").toString(), QString());
  f->chkExpr->click();
  f->edtExpr->setText(QStringLiteral("1 + 2"));
  f->ExprEditExit();
  EXPECT_EQ(f->Variables.GetVariable("e").toString(), QStringLiteral("1 + 2"));
}

TEST_F(DictFormTest, ExcludingAFieldHidesItFromTheFieldListsAndIncludingRemovesItsEntry) {
  AddComponents();
  Dict()->FieldAliases.SetVariable("Query1", QString());
  TRMPage* page = AddPage();
  (void)page;
  TRMDesignerForm* d = Open();
  d->ShowInsFieldsWindow();
  ASSERT_TRUE(InsFieldsWindow);
  // Selects Query1 before the dictionary is used, so that FieldsLB shows the fields whose number
  // is compared after each pass.
  InsFieldsWindow->DatasetsLB->setCurrentRow(0);  // Query1
  // The second pass needs the result of the first: it opens the saved dictionary, finds Name
  // excluded and clicks the same box to include it again.
  for (bool exclude : {true, false}) {
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog* dialog) {
      auto* f = static_cast<TRMDictForm*>(dialog);
      QTreeWidgetItem* query1 = Find(f->treeFieldAliases, "Query1");
      EXPECT_EQ(query1->child(0)->text(0), QStringLiteral("[无]"));  // not listed yet
      // A data set's fields are listed when its node is opened; until then it has the one "[无]"
      // child, and Find would return null for Name.
      query1->setExpanded(true);
      QTreeWidgetItem* name = Find(f->treeFieldAliases, "Name");
      f->treeFieldAliases->setCurrentItem(name);
      // The box is read before the click, so it shows what the last OK saved: unchecked in the
      // first pass, checked in the second.
      EXPECT_EQ(f->chkFieldNoSelect->isChecked(), !exclude);
      f->chkFieldNoSelect->click();
      f->btnOK->click();
      return f->result();
    };
    // Cleared in each pass, so the check below shows that this OK marked the report as changed.
    report->Modified = false;
    d->padVarList->trigger();
    QStringList fields;
    Dict()->GetFieldList("Query1", fields);
    EXPECT_EQ(fields, exclude ? QStringList{"id"} : (QStringList{"id", "Name"}));
    // The entry "Query1.Name" exists just while the field is excluded. A field that is neither
    // excluded nor given an alias needs none.
    EXPECT_EQ(Dict()->FieldAliases.IndexOf("Query1.Name") >= 0, exclude);
    EXPECT_TRUE(report->Modified);
    // The field window was refreshed.
    EXPECT_EQ(InsFieldsWindow->FieldsLB->count(), fields.size());
  }
  delete InsFieldsWindow.data();
}

TEST_F(DictFormTest, DataSetsMoveBetweenListAndTreeWithTheirEntries) {
  AddComponents();
  Dict()->FieldAliases.SetVariable("Query1", QStringLiteral("病例"));
  Dict()->FieldAliases.SetVariable("Query1.Name", QStringLiteral("病人姓名"));
  Dict()->FieldAliases.SetVariable("Query1.id", QString());
  auto f = Make();
  // The four captions ">", ">>", "<" and "<<" joined in this order give ">>><<<".
  EXPECT_EQ(
      f->btnTableAdd->text() + f->btnTableAddAll->text() + f->btnTableRemove->text() + f->btnTableRemoveAll->text(),
      QStringLiteral(">>><<<"));
  EXPECT_TRUE(Find(f->treeFieldAliases, "Query1 {病例}"));
  // Query1 is in the aliases and so stands in the tree; of the two data sets Query2 is left in the
  // list.
  ASSERT_EQ(f->lstAllTables->count(), 1);
  SelectRows(f->lstAllTables, {"Query2"});
  f->btnTableAdd->click();
  EXPECT_EQ(f->lstAllTables->count(), 0);
  EXPECT_EQ(Entries(f->FieldAliases), (QStringList{"Query1=病例", "Query1.Name=病人姓名", "Query1.id=", "Query2="}));
  // "<" on a data set whose fields were never listed takes its field entries too.
  f->treeFieldAliases->setCurrentItem(Find(f->treeFieldAliases, "Query1 {病例}"));
  f->btnTableRemove->click();
  // Of the four entries the three beginning with Query1 go, although its node was never opened.
  // The fields are found by name in FieldAliases and not through the tree's children.
  EXPECT_EQ(Entries(f->FieldAliases), QStringList{"Query2="});
  EXPECT_EQ(f->lstAllTables->item(0)->text(), QStringLiteral("Query1"));
  // "<<" puts back the data sets only.
  f->btnTableAddAll->click();
  // Opening the node lists the fields, so that id can be selected and excluded with the space key.
  // The entry this makes gives "<<" a field entry to clear besides the data sets.
  Find(f->treeFieldAliases, "Query1")->setExpanded(true);
  f->treeFieldAliases->setCurrentItem(Find(f->treeFieldAliases, "id"));
  QTest::keyClick(f->treeFieldAliases, Qt::Key_Space);  // toggles the exclude box
  EXPECT_TRUE(f->FieldAliases.IndexOf("Query1.id") >= 0);
  f->btnTableRemoveAll->click();
  EXPECT_EQ(f->FieldAliases.Count(), 0);
  QStringList listed;
  for (int i = 0; i < f->lstAllTables->count(); ++i) listed << f->lstAllTables->item(i)->text();
  // The list holds the two data sets again and no row for the field id.
  EXPECT_EQ(listed, (QStringList{"Query1", "Query2"}));
  // An alias typed for a data set.
  SelectRows(f->lstAllTables, {"Query2"});
  f->btnTableAdd->click();
  f->treeFieldAliases->setCurrentItem(Find(f->treeFieldAliases, "Query2"));
  f->edtFieldAlias->setText(QStringLiteral("门诊"));
  // QLineEdit::setText clears the modified mark that typing would set, so it is set by hand to
  // make the new text count as an edit.
  f->edtFieldAlias->setModified(true);
  f->edtFieldAliasExit();
  EXPECT_TRUE(Find(f->treeFieldAliases, "Query2 {门诊}"));
  EXPECT_EQ(f->FieldAliases.GetVariable("Query2").toString(), QStringLiteral("门诊"));
}

TEST_F(DictFormTest, BandDataSourcesGetAliasesAndGoBack) {
  AddComponents();
  Dict()->DataSourceAliases.SetVariable("RMDBDataSet1", QStringLiteral("主数据"));
  auto f = Make();
  EXPECT_TRUE(Find(f->treeBandDS, "RMDBDataSet1 {主数据}"));
  // RMDBDataSet1 has an alias and is in the tree already, which leaves one band data source to
  // add.
  ASSERT_EQ(f->lstAllBands->count(), 1);
  f->btnDatasourceAddAll->click();
  EXPECT_EQ(f->lstAllBands->count(), 0);
  f->treeBandDS->setCurrentItem(Find(f->treeBandDS, "RMDBDataSet2"));
  f->edtBandAlias->setText(QStringLiteral("副"));
  f->edtBandAlias->setModified(true);
  // Choosing another node commits the pending text, and it must go to the node being left,
  // RMDBDataSet2, not to the one chosen now.
  f->treeBandDS->setCurrentItem(f->treeBandDS->topLevelItem(0));  // leaving commits
  EXPECT_EQ(Entries(f->DataSourceAliases), (QStringList{"RMDBDataSet1=主数据", "RMDBDataSet2=副"}));
  f->treeBandDS->setCurrentItem(Find(f->treeBandDS, "RMDBDataSet1 {主数据}"));
  f->btnDatasourceRemove->click();
  EXPECT_EQ(Entries(f->DataSourceAliases), QStringList{"RMDBDataSet2=副"});
  // Enter in the alias edit commits it.
  f->treeBandDS->setCurrentItem(Find(f->treeBandDS, "RMDBDataSet2 {副}"));
  f->edtBandAlias->setText(QStringLiteral("丙"));
  f->edtBandAlias->setModified(true);
  // The node stays current, so here the key alone has to commit the text and change the node from
  // {副} to {丙}.
  QTest::keyClick(f->edtBandAlias, Qt::Key_Return);
  EXPECT_EQ(Entries(f->DataSourceAliases), QStringList{"RMDBDataSet2=丙"});
  EXPECT_TRUE(Find(f->treeBandDS, "RMDBDataSet2 {丙}"));
  f->btnDatasourceRemoveAll->click();
  // Both sources are back in the list, and their aliases are dropped with the entries.
  EXPECT_EQ(f->lstAllBands->count(), 2);
  EXPECT_EQ(f->DataSourceAliases.Count(), 0);
}

TEST_F(DictFormTest, CancelLeavesDictionaryAndModifiedFlagWithoutDataSetsToo) {
  Dict()->Variables.SetVariable(" A", QString());
  Dict()->Variables.SetVariable("a1", QStringLiteral("1"));
  AddPage();
  TRMDesignerForm* d = Open();
  // Cleared after Open, so that a flag found set at the end could only come from the dictionary.
  report->Modified = false;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    auto* f = static_cast<TRMDictForm*>(dialog);
    // AddComponents is not called in this test, so the form has to open and work with no data set
    // at all.
    EXPECT_EQ(f->lstAllTables->count(), 0);
    EXPECT_EQ(f->cmbVal->count(), 1);  // only the system variables
    f->btnNewCategory->click();
    f->treeVar->setCurrentItem(Find(f->treeVar, "A"));
    // Removes a category with content, so an edit that reached the report in spite of Cancel would
    // show as missing entries.
    f->btnDel->click();
    f->btnCancel->click();
    return f->result();
  };
  d->padVarListClick();
  EXPECT_EQ(Entries(Dict()->Variables), (QStringList{" A=", "a1=1"}));
  EXPECT_FALSE(report->Modified);
}

// A plain TEST, since the function works on strings alone and needs neither a report nor a window.
TEST(DictFieldReference, SplitsDataSetAndQuotedField) {
  // The text is split at the point before the opening quote, so points within either part are
  // kept: Form.Query1."a.b" gives Form.Query1 and a.b. The data set must not be empty and the
  // field must be quoted, but it may be empty: Query1."" is accepted, while Query1." has one quote
  // that cannot both open and close.
  struct Case {
    QString text;
    bool ok;
    QString dataSet, field;
  } cases[] = {
      {"Query1.\"Name\"", true, "Query1", "Name"},
      {"Form.Query1.\"a.b\"", true, "Form.Query1", "a.b"},
      {"Query1.Name", false, {}, {}},
      {".\"x\"", false, {}, {}},
      {"Query1.\"", false, {}, {}},
      {"Query1.\"\"", true, "Query1", ""},
      {"", false, {}, {}},
      {"Date", false, {}, {}},
  };
  for (const Case& c : cases) {
    QString d, f;
    EXPECT_EQ(RMSplitFieldReference(c.text, d, f), c.ok) << c.text.toStdString();
    // The two outputs are compared only after a successful split; what they hold after a refusal
    // is left open.
    if (c.ok) {
      EXPECT_EQ(d, c.dataSet);
      EXPECT_EQ(f, c.field);
    }
  }
}

}  // namespace
