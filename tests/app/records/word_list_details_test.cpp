// The word-list editor and the patient details window.
#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include "app/records/edit_form.h"
#include "app/records/info_form.h"
#include "platform/core/modal.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class WordLists : public MainFormFixture {
 public:
  // The base SetUp can fail fatally, and that only ends its own body, so the failure is checked
  // here before form_ is used. Form1 borrows the fixture's form and does not own it.
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    Form1 = form_.get();
    Reset();
  }
  // Three words of "kb", the second "内科" after "外科".
  void Reset() {
    Connection()->Execute(QStringLiteral("delete from other where nb='kb'"));
    // The same word is stored twice on purpose: a case can then show which of two equal rows a
    // command touches.
    for (const char* word : {"内科", "外科", "内科"})
      Connection()->Execute(
          QStringLiteral("insert into other (name, nb) values ('%1', 'kb')").arg(QString::fromUtf8(word)));
    editor_.SetCategory(QStringLiteral("kb"));
    editor_.FormActivate();
  }
  void TearDown() override {
    // Form1 is cleared before the base tears down, so the global never points at a form that is
    // already gone.
    Form1 = nullptr;
    MainFormFixture::TearDown();
  }
  QStringList Listed() const {
    QStringList words;
    for (int i = 0; i < editor_.lstItem->count(); ++i) words << editor_.lstItem->item(i)->text();
    return words;
  }
  // Setting the row from code sends no click signal, so the click handler is called by hand.
  void Choose(int row) {
    editor_.lstItem->setCurrentRow(row);
    editor_.lstItemClick();
  }
  QStringList Stored() { return Column(QStringLiteral("select name from other where nb=:name"), QStringLiteral("kb")); }
  QStringList MainList() const {
    QStringList words;
    for (int i = 0; i < form_->ComboBox4->count(); ++i) words << form_->ComboBox4->itemText(i);
    return words;
  }

  // Built with the fixture, before SetUp assigns Form1, and destroyed only after TearDown has
  // cleared it.
  Tedit_form editor_;
};

TEST_F(WordLists, CommandsChangeTheCategoryAndTheRecordListsOnClosing) {
  const QString in = QStringLiteral("内科"), out = QStringLiteral("外科");
  struct Case {
    const char* name;
    // The actions reach the fixture through a WordLists reference, which compiles because its
    // members are public; protected ones would be refused from the class TEST_F derives.
    std::function<void(WordLists&)> act;
    QStringList stored;
  };
  const std::vector<Case> cases = {
      {"add",
       [](WordLists& t) {
         // The word typed here is stored by btncloseClick, not btnaddClick, and lands after the
         // three existing ones.
         t.editor_.Edit1->setText(QStringLiteral("儿科"));
         t.editor_.btncloseClick();
       },
       {in, out, in, QStringLiteral("儿科")}},
      {"empty add",
       [](WordLists& t) {
         t.editor_.Edit1->setText(QStringLiteral("  "));
         t.editor_.btncloseClick();
       },
       {in, out, in}},
      {"change first of two",
       [](WordLists& t) {
         // Row 2 is the second 内科, yet the expected list has row 0 changed: the command goes by
         // the word and takes its first row.
         t.Choose(2);
         t.editor_.Edit1->setText(QStringLiteral("眼科"));
         t.editor_.btnmodClick();
       },
       {QStringLiteral("眼科"), out, in}},
      {"change without choice",
       [](WordLists& t) {
         t.editor_.Edit1->setText(QStringLiteral("眼科"));
         t.editor_.btnmodClick();
       },
       {in, out, in}},
      {"delete",
       [](WordLists& t) {
         t.Choose(1);
         t.editor_.btndelClick();
       },
       {in, in}},
      {"delete without choice",
       [](WordLists& t) {
         // The typed text equals a stored word and still nothing is deleted, because only a chosen
         // row counts.
         t.editor_.Edit1->setText(QStringLiteral("外科"));
         t.editor_.btndelClick();
       },
       {in, out, in}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once per test, not per case, so each case restores the three words itself.
    Reset();
    c.act(*this);
    EXPECT_EQ(Stored(), c.stored);
    EXPECT_EQ(Listed(), c.stored);
    // Even a rejected close has to bring ComboBox4 up to date, since the commands have already
    // changed the table.
    editor_.done(QDialog::Rejected);
    EXPECT_EQ(MainList(), c.stored);
  }
}

TEST_F(WordLists, ButtonsFollowTheEntryField) {
  EXPECT_FALSE(editor_.btnmod->isEnabled());
  Choose(0);
  EXPECT_EQ(editor_.Edit1->text(), QStringLiteral("内科"));
  for (QPushButton* b : {editor_.btnadd, editor_.btnmod, editor_.btndel}) EXPECT_TRUE(b->isEnabled());
  // Starting a new word empties the field, which disables btnadd itself along with the other two.
  editor_.btnaddClick();
  EXPECT_TRUE(editor_.Edit1->text().isEmpty());
  for (QPushButton* b : {editor_.btnadd, editor_.btnmod, editor_.btndel}) EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(editor_.btnclose->isEnabled());
}

TEST_F(WordLists, DetailsAmountsTakeOnlyDigitsAndPoints) {
  Tinfo_form details;
  struct Case {
    const char* name;
    Qt::Key key;
    QString text;
    QString result;
  };
  const Case cases[] = {
      {"digit", Qt::Key_5, QStringLiteral("5"), QStringLiteral("125")},
      {"point", Qt::Key_Period, QStringLiteral("."), QStringLiteral("12.")},
      {"letter", Qt::Key_A, QStringLiteral("a"), QStringLiteral("12")},
      {"minus", Qt::Key_Minus, QStringLiteral("-"), QStringLiteral("12")},
      {"backspace", Qt::Key_Backspace, QStringLiteral("\b"), QStringLiteral("1")},
  };
  for (QLineEdit* edit : {details.Edit2, details.Edit3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      edit->setText(QStringLiteral("12"));
      // With the cursor behind the 2, a key appends to "12" and backspace leaves "1".
      edit->setCursorPosition(2);
      QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
      // sendEvent delivers at once and takes no ownership, so the event may live on the stack and
      // the text can be read right after.
      QApplication::sendEvent(edit, &press);
      EXPECT_EQ(edit->text(), c.result);
    }
    // Pasted text obeys the same rule.
    edit->clear();
    // A paste with one bad character is refused whole: "12abc" leaves the field empty and is not
    // cut down to "12".
    QApplication::clipboard()->setText(QStringLiteral("12abc"));
    edit->paste();
    EXPECT_EQ(edit->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("3.5"));
    edit->paste();
    EXPECT_EQ(edit->text(), QStringLiteral("3.5"));
  }
}

TEST_F(WordLists, DetailsShowTheRecordsDateAndFeedTheRecord) {
  // The window is fetched by name from the application, so the button click below must show this
  // same instance.
  Tinfo_form* details = endo::Application()->FindOrCreate<Tinfo_form>(QStringLiteral("info_form"));
  ASSERT_NE(details, nullptr);
  form_->DateTimePicker1->setDate(QDate(2020, 3, 4));
  details->FormActivate();
  EXPECT_EQ(details->Edit1->text(), QStringLiteral("2020-03-04"));
  EXPECT_FALSE(details->Edit1->isEnabled());
  details->ComboBox1->setEditText(QStringLiteral("北京"));
  EXPECT_EQ(form_->DetailText(TForm1::Detail::Address), QStringLiteral("北京"));
  endo::ScopedModalHandler modal(QDialog::Accepted);
  form_->SpeedButton22Click();
  // Fatal, because front() on an empty list would be undefined.
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_EQ(modal.Shown().front(), details);
}

}  // namespace
