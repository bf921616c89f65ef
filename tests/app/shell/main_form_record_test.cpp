// The main window's examination record: new, save, delete, search, the ID
// and amount rules, word lists and pickers, keyboard path, launchers.
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "app/data/exam_store.h"
#include "app/data/picture_store.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/format_settings.h"
#include "platform/core/modal.h"
#include "tests/app/support/full_disk_test.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

// Reads the Base role of the widget's own palette, which Qt uses as the background of entry
// fields. The tests compare it with white (255, 255, 255) for a record being entered and silver
// (192, 192, 192) for one that is not.
QColor FieldColour(QWidget* field) { return field->palette().color(QPalette::Base); }

}  // namespace

// The examination saved first owns number 1 of today, so the new one must show the date followed
// by -2. A field left over from the saved record would show up in the checks on the emptied name,
// the date and the picture count.
TEST_F(MainFormFixture, NewExaminationTakesNextIdAndEntryLook) {
  NewSavedExamination();  // Index 1
  form_->SpeedButton10Click();
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
  EXPECT_EQ(form_->Edit6->text(), today + QStringLiteral("-2"));
  EXPECT_TRUE(form_->Edit4->text().isEmpty());
  EXPECT_EQ(form_->DateTimePicker1->date(), QDate::currentDate());
  EXPECT_TRUE(form_->RecordFieldsWhite());
  EXPECT_EQ(FieldColour(form_->Edit2), QColor(255, 255, 255));
  EXPECT_EQ(form_->Label14->text(), QStringLiteral("图像(0)张,选择 0 张"));
}

// Saves one record twice under the same ID and reads it back twice: straight from the table, so
// that a fault in loading cannot hide one in saving, and then through the window.
TEST_F(MainFormFixture, SaveWritesTheRecordAndSavingAgainEditsTheSameRow) {
  form_->SpeedButton10Click();
  const QString id = form_->Edit6->text();
  form_->Edit4->setText(QStringLiteral("李四"));
  form_->Edit3->setText(QStringLiteral("45"));
  form_->ComboBox1->setEditText(QStringLiteral("女"));
  form_->ComboBox7->setEditText(QStringLiteral("胃镜"));
  form_->Memo1->setPlainText(QStringLiteral("黏膜光滑"));
  // A date other than today, so that the check after loading cannot pass on the default that a new
  // examination puts into the picker.
  form_->DateTimePicker1->setDate(QDate(2023, 4, 5));
  // One decimal point is a valid amount and must come back letter for letter as 120.5, not as a
  // reformatted number. BadAmountSavesNothing has the texts that are refused.
  form_->SetDetailText(TForm1::Detail::AmountDue, QStringLiteral("120.5"));
  form_->SetDetailText(TForm1::Detail::Address, QStringLiteral("北京"));
  form_->SpeedButton9Click();

  EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Picture/") + id).isDir());
  EXPECT_FALSE(form_->RecordFieldsWhite());
  EXPECT_EQ(FieldColour(form_->Edit4), QColor(192, 192, 192));
  // Comparing the whole list also proves that there is exactly one row with this ID. The checks
  // below use value(0), which gives an empty string when the query finds no row, so a missing row
  // fails there as a wrong value.
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("李四")});
  EXPECT_EQ(Column(QStringLiteral("select Jcjg from data where ID=:name"), id).value(0), QStringLiteral("黏膜光滑"));
  EXPECT_EQ(Column(QStringLiteral("select Add_ from data where ID=:name"), id).value(0), QStringLiteral("北京"));

  form_->Edit4->setText(QStringLiteral("李四四"));
  form_->SpeedButton9Click();
  // The second save must update the row: a count of 2 would mean that it inserted a copy under the
  // same ID.
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 1);
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id).value(0), QStringLiteral("李四四"));

  // The record comes back as saved.
  form_->SpeedButton10Click();
  // The new examination begun just before has replaced the fields on screen, so the values checked
  // below can only come from the table.
  ASSERT_TRUE(form_->LoadExamination(id));
  EXPECT_EQ(form_->Edit4->text(), QStringLiteral("李四四"));
  EXPECT_EQ(form_->Edit3->text(), QStringLiteral("45"));
  EXPECT_EQ(form_->ComboBox1->currentText(), QStringLiteral("女"));
  EXPECT_EQ(form_->ComboBox7->currentText(), QStringLiteral("胃镜"));
  EXPECT_EQ(form_->DateTimePicker1->date(), QDate(2023, 4, 5));
  EXPECT_EQ(form_->DetailText(TForm1::Detail::AmountDue), QStringLiteral("120.5"));
  // The amount paid was not filled in before the save; it must come back as an empty text, not as
  // a zero.
  EXPECT_EQ(form_->DetailText(TForm1::Detail::AmountPaid), QString());
  // An ID without a row is reported by the return value, so callers have to check it before they
  // rely on the fields.
  EXPECT_FALSE(form_->LoadExamination(QStringLiteral("19990101-77")));
}

TEST_F(MainFormFixture, BadAmountSavesNothing) {
  // Three ways of not being a number: two decimal points, a letter after digits, and a point
  // without any digit.
  const QString amounts[] = {QStringLiteral("1.2.3"), QStringLiteral("12a"), QStringLiteral(".")};
  for (const QString& amount : amounts) {
    SCOPED_TRACE(amount.toStdString());
    form_->SpeedButton10Click();
    form_->SetDetailText(TForm1::Detail::AmountPaid, amount);
    // The recorded messages pile up over the loop, so each round counts from where it started.
    // Exactly one more means that the user is told once for each refused save.
    const size_t before = messages_.Messages().size();
    form_->SpeedButton9Click();
    EXPECT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 0);
    // The amount has to be checked before the picture folder is made; otherwise a refused save
    // would leave an empty folder behind, and a folder on disk also uses up an ID.
    EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + form_->Edit6->text()));
  }
}

TEST_F(MainFormFixture, TypedIdMustBeOneSafeFolderName) {
  // The picture folder has to exist beforehand, so that the last check of this test can tell
  // whether a delete with one of these IDs removed it.
  QDir(folder_).mkpath(QStringLiteral("Picture"));
  // The ID becomes the name of a folder under Picture, so it must not lead elsewhere. "../outside"
  // would resolve to a folder beside Picture, ".." to the program folder itself, and "a/b" to a
  // nested one; the backslash and the leading blank are refused as well.
  const QString ids[] = {QStringLiteral("../outside"), QStringLiteral("a/b"), QStringLiteral(".."),
                         QStringLiteral("a\\b"), QStringLiteral(" x")};
  for (const QString& id : ids) {
    SCOPED_TRACE(id.toStdString());
    form_->Edit6->setText(id);
    const size_t before = messages_.Messages().size();
    form_->SpeedButton9Click();
    form_->SpeedButton11Click();
    // Saving and deleting each have to refuse the ID with one message, hence two more per round.
    // Deleting matters most, as it would take away whatever folder the ID leads to.
    EXPECT_EQ(messages_.Messages().size(), before + 2);  // both refused
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 0);
  }
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("outside")));
  EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Picture")).isDir());
}

// Two examinations with a picture file each; the second one is on screen and gets deleted. The
// first serves as the control: its row, folder and file must outlast every step.
TEST_F(MainFormFixture, DeleteExaminationRemovesRowsAndOnlyItsFolder) {
  const QString keep = NewSavedExamination(QStringLiteral("甲"));
  const QString gone = NewSavedExamination(QStringLiteral("乙"));
  WritePicture(folder_ + QStringLiteral("Picture/") + keep + QStringLiteral("/k.jpg"), Qt::red, "JPG");
  WritePicture(folder_ + QStringLiteral("Picture/") + gone + QStringLiteral("/g.jpg"), Qt::red, "JPG");
  // The import adds the image1 row that the deletion has to remove. It goes to the examination
  // saved last, since that is the one the window still holds.
  form_->ImportPictureFiles({folder_ + QStringLiteral("Picture/") + gone + QStringLiteral("/g.jpg")});
  ASSERT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), gone), 1);

  // "No" keeps everything.
  messages_.SetAnswer(mrNo);
  // The refusal must leave the examination on screen too, because the next click, answered with
  // yes, deletes the same one without loading it again.
  form_->SpeedButton11Click();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 2);

  messages_.SetAnswer(mrYes);
  form_->SpeedButton11Click();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("是否确认删除患者资料！"));
  // The remaining list has to be exactly the kept ID, which shows both that the right row went and
  // that no other row went with it.
  EXPECT_EQ(Column(QStringLiteral("select ID from data")), QStringList{keep});
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), gone), 0);
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + gone));
  EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + keep + QStringLiteral("/k.jpg")));
  EXPECT_TRUE(form_->Edit6->text().isEmpty());
  EXPECT_FALSE(form_->RecordFieldsWhite());

  // With no ID on screen the picture store is left alone.
  form_->SpeedButton11Click();
  // An empty ID would make the folder path end at Picture itself, so the command has to stop at
  // this message before it touches the disk. The answer is still set to yes here and would not
  // hold it back.
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("无患者信息，请先录入患者信息！"));
  EXPECT_TRUE(QFileInfo(folder_ + QStringLiteral("Picture/") + keep).isDir());

  // Deleting an examination being entered turns the fields silver except
  // the date picker.
  form_->SpeedButton10Click();
  form_->SpeedButton11Click();
  EXPECT_EQ(FieldColour(form_->Edit2), QColor(192, 192, 192));
  EXPECT_EQ(FieldColour(form_->ComboBox7), QColor(192, 192, 192));
  EXPECT_EQ(FieldColour(form_->DateTimePicker1), QColor(255, 255, 255));
}

// Each word in the table other carries its list's key in the column nb. Two words are given for
// 'kb' and one for 'bw', so ComboBox4 must end up with two entries, ComboBox6 with one, and
// ComboBox2, whose key has no rows, with none.
TEST_F(MainFormFixture, WordListsComeFromTableOtherAndKeepTypedText) {
  Connection()->Execute(QStringLiteral("delete from other"));
  Connection()->Execute(QStringLiteral("insert into other (nb, name) values ('kb', '内科')"));
  Connection()->Execute(QStringLiteral("insert into other (nb, name) values ('kb', '外科')"));
  Connection()->Execute(QStringLiteral("insert into other (nb, name) values ('bw', '胃')"));
  // Typed before the lists are filled and not among the words, so refilling ComboBox4 must put the
  // text back instead of clearing it or choosing an entry.
  form_->ComboBox4->setEditText(QStringLiteral("儿科"));
  form_->FormActivate();
  // Asserted rather than expected, because the next check reads the entry at index 1.
  ASSERT_EQ(form_->ComboBox4->count(), 2);
  EXPECT_EQ(form_->ComboBox4->itemText(1), QStringLiteral("外科"));
  EXPECT_EQ(form_->ComboBox4->currentText(), QStringLiteral("儿科"));
  EXPECT_EQ(form_->ComboBox6->count(), 1);
  EXPECT_EQ(form_->ComboBox2->count(), 0);
}

// An empty target takes the word as it is; a filled one gets a full-width comma first. So "胃"
// followed by "十二指肠" becomes "胃，十二指肠", and a first word has no comma before it.
TEST_F(MainFormFixture, PickedWordsAppendWithChineseComma) {
  struct Case {
    QString before, word, after;
  } cases[] = {
      {QString(), QStringLiteral("胃"), QStringLiteral("胃")},
      {QStringLiteral("胃"), QStringLiteral("十二指肠"), QStringLiteral("胃，十二指肠")},
  };
  for (const Case& c : cases) {
    // Each picker serves its own typed field: ComboBox6 adds to ComboBox7 and ComboBox5 to
    // ComboBox8.
    for (auto [picker, target] :
         {std::pair{form_->ComboBox6, form_->ComboBox7}, std::pair{form_->ComboBox5, form_->ComboBox8}}) {
      picker->clear();
      picker->addItem(c.word);
      picker->setCurrentIndex(0);
      target->setEditText(c.before);
      // Qt sends activated only when a user picks an entry, not when the index is set from code,
      // so the test emits the signal itself.
      emit picker->activated(0);
      EXPECT_EQ(target->currentText(), c.after);
    }
  }
}

TEST_F(MainFormFixture, EnterMovesAlongTheRecordFields) {
  form_->show();
  QApplication::setActiveWindow(form_.get());
  // The application has a focus widget only while one of its windows is active. Without this wait
  // the key events below would have no receiver.
  ASSERT_TRUE(endo::test::WaitFor([&] { return form_->isActiveWindow(); }, 2000));
  // The order in which Enter must walk the fields. It is a ring of twelve: after ComboBox8, at
  // index 11, the next index is (11 + 1) % 12 = 0, which is Edit2 again.
  const std::vector<QWidget*> path = {form_->Edit2,           form_->Edit4,     form_->ComboBox1, form_->Edit3,
                                      form_->DateTimePicker1, form_->Edit6,     form_->ComboBox4, form_->ComboBox2,
                                      form_->Edit5,           form_->ComboBox3, form_->ComboBox7, form_->ComboBox8};
  for (size_t i = 0; i < path.size(); ++i) {
    // Every step sets its own starting point, so one broken link in the chain is reported once and
    // does not upset the steps after it.
    path[i]->setFocus();
    QWidget* receiver = QApplication::focusWidget();
    ASSERT_NE(receiver, nullptr);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(receiver, &enter);
    QWidget* next = path[(i + 1) % path.size()];
    QWidget* focused = QApplication::focusWidget();
    // A compound control may give the focus to a widget inside it, so the next field also counts
    // as reached when the focus is on one of its descendants.
    EXPECT_TRUE(focused == next || next->isAncestorOf(focused)) << "after " << path[i]->objectName().toStdString();
  }
  form_->hide();
}

TEST_F(MainFormFixture, CommandButtonsStandWhereDesigned) {
  // The two columns stand at x 5 and x 941, and their buttons are 64 apart from y 128 on. With a
  // height of 60 that leaves a gap of 4 between neighbours. The number is the one in the object
  // name.
  struct Def {
    int number;
    const char* caption;
    int x, y;
  } defs[] = {
      {1, "采集", 5, 128},        {2, "录像采集", 5, 192},    {3, "高质采集", 5, 256},    {4, "发送邮件", 5, 320},
      {5, "输入", 5, 384},        {6, "查询统计", 5, 448},    {7, "删除图像", 5, 512},    {8, "诊断模板", 5, 576},
      {26, "系统设置", 5, 640},   {25, "打印模板", 5, 704},   {10, "增加患者", 941, 128}, {9, "保存", 941, 192},
      {11, "删除患者", 941, 256}, {15, "报告打印", 941, 320}, {23, "查询", 941, 384},     {16, "显示", 941, 448},
      {14, "图像处理", 941, 512}, {13, "缩放", 941, 576},     {12, "刷新图像", 941, 640}, {24, "退出", 941, 704}};
  for (const Def& d : defs) {
    auto* button = form_->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(d.number));
    ASSERT_NE(button, nullptr) << d.number;
    EXPECT_EQ(button->text(), QString::fromUtf8(d.caption));
    EXPECT_EQ(button->geometry(), QRect(d.x, d.y, 80, 60)) << d.number;
  }
  // These two lie outside the columns and have a size of their own, so the common 80 by 60 does
  // not apply to them.
  EXPECT_EQ(form_->SpeedButton(28)->geometry(), QRect(7, 40, 41, 73));
  EXPECT_EQ(form_->SpeedButton(27)->geometry(), QRect(968, 40, 41, 73));
}

// Each further row of pictures adds 176 to the strip and takes it from the findings area. The
// frame starts 7 below the strip (128 + 177 + 7 = 312 for one row) and ends at 761 in all three
// layouts; the memo sits 8 inside it, from 320 to 753.
TEST_F(MainFormFixture, StripRowsFollowTheLayoutMenuAndSysIni) {
  struct Row {
    QAction* item;
    int rows, boxHeight, shapeTop, shapeHeight, memoTop, memoHeight;
  } rows[] = {{form_->N5, 1, 177, 312, 449, 320, 433},
              {form_->N6, 2, 353, 488, 273, 496, 257},
              {form_->N7, 3, 529, 664, 97, 672, 81}};
  for (const Row& r : rows) {
    r.item->trigger();
    EXPECT_EQ(form_->ScrollBox1->geometry(), QRect(90, 128, form_->ScrollBox1->width(), r.boxHeight));
    EXPECT_EQ(form_->Shape9->geometry().topLeft(), QPoint(92, r.shapeTop));
    EXPECT_EQ(form_->Shape9->height(), r.shapeHeight);
    EXPECT_EQ(form_->Memo1->geometry().topLeft(), QPoint(100, r.memoTop));
    EXPECT_EQ(form_->Memo1->height(), r.memoHeight);
    // The choice must be written to Sys.ini at once. The default of 0 is none of the three row
    // counts, so a missing entry cannot pass as the expected value.
    EXPECT_EQ(TIniFile(folder_ + QStringLiteral("Sys.ini"))
                  .ReadInteger(QStringLiteral("Skins"), QStringLiteral("Picture"), 0),
              r.rows);
    // A window created now starts with the stored layout.
    TForm1 next;
    // The second window has had no menu choice of its own, so its row count and memo place show
    // that the setting is read and applied on creation.
    EXPECT_EQ(next.StripRows(), r.rows);
    EXPECT_EQ(next.Memo1->geometry(), form_->Memo1->geometry());
  }
}

TEST_F(MainFormFixture, MissingWindowIsReportedAndSearchLoadsTheChosenRecord) {
  const QString id = NewSavedExamination(QStringLiteral("王五"));
  form_->SpeedButton10Click();

  // Not part of the program: a clear message, nothing else.
  TForm1::RegisterCommand(QStringLiteral("SpeedButton15"), {});
  form_->SpeedButton(15)->click();
  EXPECT_TRUE(messages_.Texts().last().contains(QStringLiteral("尚未提供")));

  // A stand-in search window that chose the saved record; the record-area
  // icon reaches it even with the search button disabled.
  endo::Application()->RegisterFormClass(QStringLiteral("ask_form"), [id] {
    auto* dialog = new QDialog;
    // The chosen record is handed over as dynamic properties of the dialog. The window can read
    // them without knowing the dialog's class, which is why a plain QDialog is enough here.
    dialog->setProperty("ChosenId", id);
    dialog->setProperty("Chosen", true);
    return dialog;
  });
  // Modal dialogs are answered with Accepted for as long as this object lives, so the click below
  // does not wait for a user. It also records the dialogs shown, which lets the test check that
  // there was exactly one.
  endo::ScopedModalHandler modal(QDialog::Accepted);
  form_->SpeedButton(23)->setEnabled(false);
  form_->SpeedButton(28)->click();
  EXPECT_EQ(modal.Shown().size(), 1u);
  // The window showed a new, empty examination before the click, so the ID and the name can only
  // come from the record chosen in the dialog.
  EXPECT_EQ(form_->Edit6->text(), id);
  EXPECT_EQ(form_->Edit4->text(), QStringLiteral("王五"));
  delete endo::Application()->FindComponent(QStringLiteral("ask_form"));
}

TEST_F(MainFormFixture, CaptureCommandsNeedAnExamination) {
  for (int number : {1, 2, 3}) {
    // Cleared in every round, so that no command can rely on an ID which the one before it left on
    // screen.
    form_->Edit6->clear();
    form_->SpeedButton(number)->click();
    // Asserted because the checks below call back() on the list, which is undefined when the list
    // is empty.
    ASSERT_FALSE(messages_.Messages().empty());
    EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("无采集患者信息，请先录入患者信息！"));
    // A plain message: the program's title, no icon, OK.
    EXPECT_EQ(messages_.Messages().back().type, mtCustom);
    EXPECT_EQ(messages_.Messages().back().buttons, TMsgDlgButtons(mbOK));
  }
}

TEST_F(MainFormFixture, CreationSetsTheProcessWideFormats) {
  namespace fs = endo::formats;
  // The fixture's own window has already been created, so the formats may hold the right values by
  // now. Setting different ones first makes sure that the checks see the work of the window
  // created below.
  fs::SetShortDateFormat(QStringLiteral("d/m/yy"));
  fs::SetLongTimeFormat(QStringLiteral("h:nn"));
  fs::SetDateSeparator(QLatin1Char('.'));
  fs::SetTimeSeparator(QLatin1Char('h'));
  // Lets system changes overwrite the formats again. The new window has to switch this off, or the
  // later call of SystemSettingsChanged could replace what it set.
  fs::SetUpdateFormatSettings(true);
  TForm1 next;
  EXPECT_EQ(fs::ShortDateFormat(), QStringLiteral("yyyy-mm-dd"));
  EXPECT_EQ(fs::LongTimeFormat(), QStringLiteral("hh:mm:ss"));
  EXPECT_EQ(fs::DateSeparator(), QLatin1Char('-'));
  EXPECT_EQ(fs::TimeSeparator(), QLatin1Char(':'));
  fs::SystemSettingsChanged();  // kept against the system's settings
  EXPECT_EQ(fs::ShortDateFormat(), QStringLiteral("yyyy-mm-dd"));
  // In the time format "mm" follows "hh" and therefore means minutes: 14:05:06 must show 05 there,
  // not the month 03. The date part uses the same letters for the month.
  EXPECT_EQ(fs::DateTimeToStr(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 6))), QStringLiteral("2024-03-09 14:05:06"));
  next.DateTimePicker1->setDate(QDate(2024, 3, 9));
  EXPECT_EQ(next.DateTimePicker1->text(), QStringLiteral("2024-03-09"));
}

TEST_F(MainFormFixture, WheelAnywhereOverTheWindowScrollsTheStrip) {
  form_->show();
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(endo::test::WaitFor([&] { return form_->isActiveWindow(); }, 2000));
  // Makes the strip's content taller than its viewport; otherwise the scroll bar would have no
  // range and its value would stay at 0.
  form_->ScrollBox1->widget()->resize(800, 2000);
  // Gives the memo enough lines to scroll by itself. Only then does the later check that it stayed
  // at 0 prove that the wheel went to the strip and not to the memo.
  form_->Memo1->setPlainText(QString(QStringLiteral("行\n")).repeated(200));
  QScrollBar* bar = form_->ScrollBox1->verticalScrollBar();
  // The expected values build on one another, as the bar is not reset between the cases. One notch
  // of 120 moves it by 25: three notches down give 25, 50 and 75, and two up lead back to 50 and
  // 25.
  struct Case {
    QWidget* over;
    int delta, expected;
  } cases[] = {
      {form_->ScrollBox1->viewport(), -120, 25},  // towards the user: down
      {form_->Memo1->viewport(), -120, 50},      {form_->ComboBox1, -120, 75},
      {form_->Memo1->viewport(), 120, 50},       {form_.get(), 120, 25},
  };
  // A combo box normally changes its entry when the wheel turns over it. That would alter the
  // patient's record unnoticed, so the text must be the same after all cases.
  const QString sex = form_->ComboBox1->currentText();
  for (const Case& c : cases) {
    // Puts the focus into the memo before each notch, so that finding it on Edit2 afterwards is
    // the result of this wheel event and not of the one before.
    form_->Memo1->setFocus();
    const QPointF at(c.over->width() / 2.0, c.over->height() / 2.0);
    QWheelEvent wheel(at, c.over->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.over, &wheel);
    EXPECT_EQ(bar->value(), c.expected) << c.over->objectName().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), form_->Edit2);
  }
  EXPECT_EQ(form_->Memo1->verticalScrollBar()->value(), 0);
  EXPECT_EQ(form_->ComboBox1->currentText(), sex);
  form_->hide();
}

TEST_F(MainFormFixture, WindowLaysOutAt1028By753WithoutOverlaps) {
  // A maximised window would not keep the size asked for next, so the normal state comes first.
  form_->setWindowState(Qt::WindowNoState);
  form_->resize(1028, 753);
  form_->show();
  ASSERT_TRUE(endo::test::WaitFor([&] { return form_->isVisible(); }, 2000));
  const QPixmap shot = form_->grab(QRect(0, 0, 1028, 753));
  EXPECT_TRUE(shot.save(QStringLiteral("/tmp/main_form_1028x753.png")));

  // Controls that lie over one another by design: the word pickers under
  // their typed fields and the findings memo inside its frame.
  auto allowed = [&](QWidget* a, QWidget* b) {
    // The controls are compared in the order in which the window lists its children, so a
    // permitted pair has to match either way round.
    auto pair = [&](QWidget* x, QWidget* y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(form_->ComboBox6, form_->ComboBox7) || pair(form_->ComboBox5, form_->ComboBox8) ||
           pair(form_->Memo1, form_->Shape9);
  };
  std::vector<QWidget*> controls;
  // Only direct children share the window's coordinates, which makes their geometries comparable.
  // Hidden controls and separate windows take up no room in the layout and are left out.
  for (QWidget* child : form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child->isVisible() && !child->isWindow()) controls.push_back(child);
  // Guards the loops below: with an empty or nearly empty list they would pass without having
  // checked the layout.
  ASSERT_GT(controls.size(), 40u);
  for (QWidget* control : controls) {
    const QRect r = control->geometry();
    // QRect::right() is the last column inside the rectangle, x + width - 1, so a control that
    // ends exactly at the window's edge has 1027 and still fits.
    EXPECT_TRUE(r.left() >= 0 && r.top() >= 0 && r.right() < 1028) << control->objectName().toStdString();
    // The memo's frame and the lowest buttons reach a little below the
    // designed client area, as designed.
    if (control != form_->Shape9 && control != form_->SpeedButton(24) && control != form_->SpeedButton(25)) {
      // The last row of a window 753 high is 752. The exceptions are the lowest buttons, which
      // start at 704 with a height of 60 and so end at row 763, and the memo's frame.
      EXPECT_LE(r.bottom(), 752) << control->objectName().toStdString();
    }
  }
  // Starting j after i tests each pair once and keeps a control from being compared with itself.
  // Rectangles that merely touch do not count as intersecting.
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (!allowed(controls[i], controls[j])) {
        EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
            << controls[i]->objectName().toStdString() << " / " << controls[j]->objectName().toStdString();
      }
  form_->hide();
}

namespace {

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

}  // namespace

// A number is taken as soon as a record, a picture row or a folder uses it, even if the other two
// are missing. Giving it out again would mix one patient's pictures with another's.
TEST_F(MainFormFixture, NewIdSkipsNumbersThatOwnPicturesRowsOrAFolder) {
  const QString source = dir_.path() + QStringLiteral("/p.jpg");
  WritePicture(source, Qt::red, "JPG");
  struct Case {
    const char* name;
    // Runs on a database without examinations; returns the ID expected next.
    std::function<QString()> before;
  } cases[] = {
      {"pictures imported into an unsaved record",
       [&] {
         // The record is not saved here, so the table data stays empty. Number 1 is held back only
         // by what the import stored, and the next ID must be number 2.
         form_->SpeedButton10Click();
         EXPECT_EQ(form_->Edit6->text(), Today() + QStringLiteral("-1"));
         EXPECT_TRUE(form_->ImportPictureFiles({source}).isEmpty());
         return Today() + QStringLiteral("-2");
       }},
      {"a folder left behind",
       [&] {
         // Only a folder exists, without any row in the database, so the search for a free number
         // has to look at the disk as well.
         QDir().mkpath(folder_ + QStringLiteral("Picture/") + Today() + QStringLiteral("-1"));
         return Today() + QStringLiteral("-2");
       }},
      {"the highest examination deleted, its folder in the trash",
       [&] {
         // Two saves take the numbers 1 and 2, and the deletion clears the rows and the folder of
         // number 2. With nothing left that owns it, it is given out again, so the ID expected is
         // the deleted one.
         NewSavedExamination();
         const QString last = NewSavedExamination();
         messages_.SetAnswer(mrYes);
         form_->SpeedButton11Click();
         EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + last));
         return last;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows, picture rows and folders each hold a number back, so all three are cleared. What
    // remained from one case would otherwise shift the ID expected in the next.
    Connection()->Execute(QStringLiteral("delete from data"));
    Connection()->Execute(QStringLiteral("delete from image1"));
    QDir(folder_ + QStringLiteral("Picture")).removeRecursively();
    // Has to run after the clearing and before the click: it builds the situation of the case and
    // works out the expected ID from it.
    const QString expected = c.before();
    form_->SpeedButton10Click();
    EXPECT_EQ(form_->Edit6->text(), expected);
  }
}

// The record under the typed ID is another examination, even of the same
// patient (the same name; the age typed here was not given there): it is
// never overwritten. The save offers the next free ID, takes it on "是" and
// saves nothing on "否"; the other examination stays as it was either way.
TEST_F(MainFormFixture, SavingUnderAnotherExaminationsIdOffersTheNextFreeId) {
  for (const int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    Connection()->Execute(QStringLiteral("delete from data"));
    const QString other = NewSavedExamination(QStringLiteral("甲"));
    form_->SpeedButton10Click();
    // The ID the window proposes by itself. It is still unused when the other one is typed over
    // it, so it is also the one the save has to offer.
    const QString next = form_->Edit6->text();
    form_->Edit4->setText(QStringLiteral("甲"));
    form_->Edit3->setText(QStringLiteral("45"));
    form_->Edit6->setText(other);
    const size_t before = messages_.Messages().size();
    messages_.SetAnswer(answer);
    form_->SpeedButton9Click();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(messages_.Texts().last(),
              QStringLiteral("内窥检查编号“%1”已是患者“甲”的检查记录，本检查的资料不能保存在这个编号下。\n"
                             "是否改用新的内窥检查编号“%2”保存？")
                  .arg(other, next));
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    // The other examination was saved without an age. One empty value means that its row is still
    // there and did not take over the 45 typed here; an empty list would mean that the row is
    // gone.
    EXPECT_EQ(Column(QStringLiteral("select nl from data where ID=:name"), other), QStringList{QString()});
    EXPECT_EQ(Column(QStringLiteral("select nl from data where ID=:name"), next),
              answer == mrYes ? QStringList{QStringLiteral("45")} : QStringList());
    // "否" keeps what was typed, in the entry look.
    EXPECT_EQ(form_->Edit3->text(), QStringLiteral("45"));
    EXPECT_EQ(form_->Edit6->text(), answer == mrYes ? next : other);
    // After "否" the record is still unsaved and stays white for further entry; after "是" it is
    // saved and turns silver.
    EXPECT_EQ(form_->RecordFieldsWhite(), answer == mrNo);
  }
  // Removes the other examination, which has no age, and leaves the one saved with 45 in the last
  // round. That is why the name check below can expect a single row.
  Connection()->Execute(QStringLiteral("delete from data where ifnull(nl,'')=''"));
  // The examination the window holds is saved again without asking, also
  // with its name corrected.
  const size_t before = messages_.Messages().size();
  form_->Edit4->setText(QStringLiteral("丙"));
  form_->SpeedButton9Click();
  // The window holds this examination, so the row found under its ID is its own and needs no
  // question, although the name no longer agrees with the stored one.
  EXPECT_EQ(messages_.Messages().size(), before);
  EXPECT_EQ(Column(QStringLiteral("select xm from data")), QStringList{QStringLiteral("丙")});
  // A search makes the found examination the held one.
  const QString other = NewSavedExamination(QStringLiteral("丁"));
  ASSERT_TRUE(form_->LoadExamination(other));
  form_->SpeedButton9Click();
  EXPECT_EQ(messages_.Messages().size(), before);
}

// Another program on the same program folder gave the same new ID and
// saved another patient under it: the save offers the next free ID, takes it
// on "是" and saves nothing on "否"; the other patient's record stays as it
// was either way.
TEST_F(MainFormFixture, SavingUnderAnotherPatientsIdOffersTheNextFreeId) {
  // A second connection to the same database stands in for the other workstation. Its changes
  // reach the window only through the shared database, not through any state in the window.
  TADOConnection otherProgram;
  otherProgram.SetBaseFolder(folder_);
  otherProgram.SetConnectionString(QStringLiteral("FILE NAME=Varen.udl"));
  otherProgram.Open();
  for (const int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    Connection()->Execute(QStringLiteral("delete from data"));
    NewSavedExamination(QStringLiteral("甲"));  // an earlier examination
    // Both programs show the same new ID; the other one saves first.
    form_->SpeedButton10Click();
    const QString id = form_->Edit6->text();
    // Confirms the clash this test is about: both sides work out the same free ID as long as
    // neither has saved.
    ASSERT_EQ(endo::app::NextExaminationId(&otherProgram), id);
    otherProgram.Execute(QStringLiteral("insert into data (ID, xm, xb) values ('%1', '钱九', '男')").arg(id));
    // Worked out after the other program's row is in, so it skips the ID now taken and is the one
    // the window must offer.
    const QString next = endo::app::NextExaminationId(&otherProgram);
    ASSERT_NE(next, id);
    form_->Edit4->setText(QStringLiteral("吴十"));
    const size_t before = messages_.Messages().size();
    messages_.SetAnswer(answer);
    form_->SpeedButton9Click();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(messages_.Texts().last(),
              QStringLiteral("内窥检查编号“%1”已是患者“钱九”的检查记录，本检查的资料不能保存在这个"
                             "编号下。\n是否改用新的内窥检查编号“%2”保存？")
                  .arg(id, next));
    EXPECT_EQ(messages_.Messages().back().type, mtWarning);
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("钱九")});
    if (answer == mrYes) {
      EXPECT_EQ(form_->Edit6->text(), next);
      // The window must now hold the new ID as its own; otherwise its next save would treat its
      // own row as a stranger's. After "否" it holds none, since nothing was saved.
      EXPECT_EQ(form_->HeldExaminationId(), next);
      EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), next),
                QStringList{QStringLiteral("吴十")});
      EXPECT_FALSE(form_->RecordFieldsWhite());
    } else {
      EXPECT_EQ(form_->Edit6->text(), id);
      EXPECT_TRUE(form_->HeldExaminationId().isEmpty());
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), next), 0);
      EXPECT_TRUE(form_->RecordFieldsWhite());
    }
    // Counts by name over all IDs, so a row written under any unexpected number is noticed too.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data where xm='吴十'")), answer == mrYes ? 1 : 0);
  }
  otherProgram.Close();
}

// The steps run one after another on the same window, and each starts from the state the last one
// left. The order is therefore part of the test: an activation must keep whichever look came
// before it, white or silver.
TEST_F(MainFormFixture, EntryLookLastsUntilSaveDeleteOrSearch) {
  const QString saved = NewSavedExamination();
  const QColor white(255, 255, 255), silver(192, 192, 192);
  struct Step {
    const char* name;
    std::function<void()> action;
    QColor colour;
  } steps[] = {
      {"new examination", [&] { form_->SpeedButton10Click(); }, white},
      {"a message box, then the window active again",
       [&] {
         form_->SpeedButton7Click();  // "没有选择可删除图像！"
         form_->FormActivate();
       },
       white},
      {"save", [&] { form_->SpeedButton9Click(); }, silver},
      {"activation after the save", [&] { form_->FormActivate(); }, silver},
      {"new examination again", [&] { form_->SpeedButton10Click(); }, white},
      {"search", [&] { ASSERT_TRUE(form_->LoadExamination(saved)); }, silver},
      {"activation after the search", [&] { form_->FormActivate(); }, silver},
  };
  for (const Step& step : steps) {
    step.action();
    // Three kinds of widget, as each may take its colour differently. The casts are needed because
    // a braced list in a range for must have a single element type.
    for (QWidget* field : {static_cast<QWidget*>(form_->Edit2), static_cast<QWidget*>(form_->ComboBox7),
                           static_cast<QWidget*>(form_->DateTimePicker1)})
      EXPECT_EQ(FieldColour(field), step.colour) << step.name << " " << field->objectName().toStdString();
  }
}

TEST_F(MainFormFixture, DeletedFolderGoesToTheUsersTrashOrStays) {
  const QString home = dir_.path() + QStringLiteral("/home");
  const QString work = dir_.path() + QStringLiteral("/work");
  // An ordinary file where a folder would be needed. A data folder below it cannot be created,
  // whatever rights the test runs with, which gives the case without a usable trash.
  const QString blocker = dir_.path() + QStringLiteral("/blocker");
  QDir().mkpath(home);
  QDir().mkpath(work);
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The environment and the working directory belong to the whole process, so they are noted here
  // and set back at the end for the tests that follow.
  const QByteArray savedHome = qgetenv("HOME");
  const QByteArray savedData = qgetenv("XDG_DATA_HOME");
  const QString savedDir = QDir::currentPath();
  // Works from an empty folder of its own, so that the check at the end of each case catches
  // anything that was put under a relative path by mistake.
  ASSERT_TRUE(QDir::setCurrent(work));

  struct Case {
    const char* name;
    QByteArray dataHome;  // empty: unset, so the trash is ~/.local/share/Trash
    bool trashed;
  } cases[] = {{"home lacking its data folder", QByteArray(), true},
               {"no usable trash", (blocker + QStringLiteral("/data")).toLocal8Bit(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trash location follows the environment, so it is set before the deletion in every case
    // and points into the temporary folder rather than at the real user's trash.
    qputenv("HOME", home.toLocal8Bit());
    if (c.dataHome.isEmpty())
      qunsetenv("XDG_DATA_HOME");
    else
      qputenv("XDG_DATA_HOME", c.dataHome);
    const QString id = NewSavedExamination();
    const QString folder = folder_ + QStringLiteral("Picture/") + id;
    WritePicture(folder + QStringLiteral("/a.jpg"), Qt::red, "JPG");
    messages_.SetAnswer(mrYes);
    form_->SpeedButton11Click();

    const QString trash = home + QStringLiteral("/.local/share/Trash");
    // Without a usable trash the folder must still be in its place: the pictures are kept rather
    // than erased for good.
    EXPECT_EQ(QFileInfo::exists(folder), !c.trashed);
    if (c.trashed) {
      EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/files/") + id + QStringLiteral("/a.jpg")));
      // The trash keeps a record beside each item, under the same name with .trashinfo added. Its
      // Path and DeletionDate let a file manager put the folder back where it was.
      QFile info(trash + QStringLiteral("/info/") + id + QStringLiteral(".trashinfo"));
      ASSERT_TRUE(info.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(info.readAll());
      EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]\nPath=") + QDir::cleanPath(folder)))
          << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral("\nDeletionDate="))) << text.toStdString();
      for (const QString& sub : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        EXPECT_EQ(QFileInfo(sub).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                             QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)
            << sub.toStdString();
      // The confirmation is still the last message, so the successful move raised no further one.
      EXPECT_EQ(messages_.Texts().last(), QStringLiteral("是否确认删除患者资料！"));
    } else {
      EXPECT_TRUE(messages_.Texts().last().startsWith(QStringLiteral("不能将图像文件夹移入回收站，文件夹未删除：\n") +
                                                      QDir::cleanPath(folder)))
          << messages_.Texts().last().toStdString();
      // The reason in the user's words, never the trash's own text or the
      // place the folder was set aside in.
      for (const char* raw : {"trash", ".pending"})
        EXPECT_FALSE(messages_.Texts().last().contains(QLatin1String(raw))) << messages_.Texts().last().toStdString();
    }
    EXPECT_TRUE(QDir(work).isEmpty()) << QDir(work).entryList().join(',').toStdString();
  }
  QDir::setCurrent(savedDir);
  qputenv("HOME", savedHome);
  qputenv("XDG_DATA_HOME", savedData);
}

TEST_F(MainFormFixture, TitlePanelSpansAWiderScreen) {
  // A window that is still maximised would not take the size set below, so it is put into the
  // normal state first.
  form_->setWindowState(Qt::WindowNoState);
  form_->show();
  form_->resize(1280, 1024);
  // The window system may carry out the resize later, so the positions are read only once the new
  // width has arrived.
  ASSERT_TRUE(endo::test::WaitFor([&] { return form_->width() == 1280; }, 2000));
  EXPECT_EQ(form_->Panel1->geometry(), QRect(0, 0, 1280, 33));
  // The title's centre must be the middle of the panel, 1280 / 2 = 640. Taking half the label's
  // width from its own geometry keeps the check independent of the font.
  EXPECT_EQ(form_->TitleLabel->x() + form_->TitleLabel->width() / 2, 640);
  EXPECT_EQ(form_->Label14->x(), 8);
  // Everything else keeps its designed place.
  EXPECT_EQ(form_->SpeedButton(10)->geometry(), QRect(941, 128, 80, 60));
  EXPECT_EQ(form_->SpeedButton(27)->x(), 968);
  EXPECT_EQ(form_->ScrollBox1->x(), 90);
  form_->hide();
}

// An examination deleted behind the window's back (another window, another
// workstation) is not brought back by "保存": the user is told, nothing is
// stored, no picture folder is made and the window holds no examination.
TEST_F(MainFormFixture, SavingAnExaminationDeletedElsewhereStoresNothing) {
  const QString id = NewSavedExamination(QStringLiteral("甲"));
  form_->Edit4->setText(QStringLiteral("甲乙"));
  // Goes straight to the database, so the window still believes that it holds a stored
  // examination. Its save then finds no row to update and must not insert one instead.
  Connection()->Execute(QStringLiteral("delete from data where ID='%1'").arg(id));
  // The folder goes as well, so that its absence after the save proves that the refused save did
  // not make it again.
  ASSERT_TRUE(QDir(folder_ + QStringLiteral("Picture/") + id).removeRecursively());
  form_->SpeedButton9Click();
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("内窥检查编号“%1”的检查记录已被删除，资料未保存！").arg(id));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 0);
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + id));
  EXPECT_TRUE(form_->Edit6->text().isEmpty());
  EXPECT_TRUE(form_->HeldExaminationId().isEmpty());
  // A new examination under a fresh ID is saved as ever.
  EXPECT_FALSE(NewSavedExamination(QStringLiteral("丙")).isEmpty());
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 1);
}

namespace {

// Every file under `folder` and the folders in it, hidden ones too.
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  // Subdirectories are searched too, and the hidden flag also lets the search enter hidden
  // folders. A folder that does not exist yields an empty list, so the callers need not check for
  // it first.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  return files;
}

// A save that finds its new ID in use elsewhere, with pictures the window
// stored under it before saving.
class SaveUnderNewIdTest : public MainFormFixture {
 protected:
  // Begins a new examination of 吴十 and imports `files` into it; returns
  // the names of its pictures, in their order.
  QStringList UnsavedExaminationWithPictures(const QStringList& files) {
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("吴十"));
    EXPECT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    // The store chooses the file names, so they are read back from the table. Ordering by RESIM_NO
    // gives the picture order, which the tests use as index when they compare names and bytes.
    return Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"),
                  form_->Edit6->text());
  }
};

}  // namespace

// This window stored two pictures under its new ID before saving; another
// program that gave the same ID saved its patient there meanwhile (its save
// looked before these pictures were in), or stored its own picture there
// while no record was saved. The save is offered the next free ID and takes
// it, and the window's pictures go with the record: rows and files under
// the new ID, named for it, bytes unchanged, nothing left aside; the other
// program's picture stays alone under the old ID.
TEST_F(SaveUnderNewIdTest, ASaveTakingANewIdTakesTheWindowsPicturesAlong) {
  TADOConnection otherProgram;
  otherProgram.SetBaseFolder(folder_);
  otherProgram.SetConnectionString(QStringLiteral("FILE NAME=Varen.udl"));
  otherProgram.Open();
  const QString red = dir_.path() + QStringLiteral("/red.jpg"), blue = dir_.path() + QStringLiteral("/blue.jpg");
  WritePicture(red, Qt::red, "JPG");
  WritePicture(blue, Qt::blue, "JPG");
  // The two cases differ only in whether the other program's record is saved; its picture is there
  // in both. The wording differs because without a record the pictures might still be this
  // patient's, which adds a third choice.
  const struct {
    bool savedItsRecord;
    const char* offer;  // the question: %1 the ID, %2 the next free one
  } cases[] = {{true,
                "内窥检查编号“%1”已是患者“钱九”的检查记录，本检查的资料不能保存在这个编号下。\n"
                "是否改用新的内窥检查编号“%2”保存？"},
               {false,
                "内窥检查编号“%1”还没有保存的患者资料，但已有 1 张不是本窗口采集的图像，"
                "可能是另一工作站正在为其他患者使用这个编号。\n是否改用新的内窥检查编号“%2”保存本患者的资料？\n"
                "（“否”：这些图像是本患者的，资料保存在编号“%1”下；“取消”：不保存）"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.savedItsRecord ? "another patient's record" : "another program's picture");
    const QStringList mine = UnsavedExaminationWithPictures({red, blue});
    const QString id = form_->Edit6->text();
    ASSERT_EQ(mine.size(), 2);
    QList<QByteArray> bytes;
    // Read before the save, because the files leave this folder when the examination changes its
    // ID.
    for (const QString& name : mine) bytes << ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + name);

    if (c.savedItsRecord)
      otherProgram.Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '钱九')").arg(id));
    TADOQuery otherPictures;
    otherPictures.SetConnection(&otherProgram);
    otherPictures.SQL()->SetText(QStringLiteral("select * from image1"));
    // StorePictureUnit is handed this query on image1 together with the folder, so it is opened
    // before the call and closed again afterwards.
    otherPictures.Open();
    // The bytes given are just the name as text, not a real picture. They are enough here, as the
    // file is only compared and must come out unchanged.
    const QString his = endo::app::StorePictureUnit(&otherPictures, endo::app::PictureFolder(id), id, "钱九",
                                                    QDateTime::currentDateTime(), 0);
    otherPictures.Close();
    // Taken once the other program's rows are in and before the save, which makes it the free ID
    // that the question has to name.
    const QString next = endo::app::NextExaminationId(&otherProgram);
    ASSERT_NE(next, id);

    messages_.SetAnswer(mrYes);
    const qsizetype before = messages_.Texts().size();
    form_->SpeedButton9Click();
    ASSERT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().join('\n').toStdString();
    EXPECT_EQ(messages_.Texts().last(), QString::fromUtf8(c.offer).arg(id, next));
    EXPECT_EQ(form_->Edit6->text(), next);
    EXPECT_EQ(form_->HeldExaminationId(), next);
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), next), QStringList{QStringLiteral("吴十")});
    // A picture's name begins with its examination's ID. The move swaps that beginning and keeps
    // the rest: a name starting with 20240309-1 would start with 20240309-2 and go on as before.
    const QStringList moved{next + mine[0].mid(id.size()), next + mine[1].mid(id.size())};
    EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), next), moved);
    QStringList files = QDir(folder_ + QStringLiteral("Picture/") + next).entryList(QDir::Files | QDir::Hidden);
    // The folder listing is sorted by name, so this check also needs the names to sort in picture
    // order. An extra file, even a hidden one, would fail it.
    EXPECT_EQ(files, (QStringList{moved[0], moved[1]}));
    for (int n = 0; n < 2; ++n)
      EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + next + '/' + moved[n]), bytes[n]) << n;
    EXPECT_EQ(form_->Strip()->PictureCount(), 2);

    // The other program's picture must be the only one left under the old ID, in the table as well
    // as on disk. A picture of this window remaining there would belong to the wrong patient.
    EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id), QStringList{his});
    EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + id).entryList(QDir::Files | QDir::Hidden), QStringList{his});
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + his), QByteArray("钱九"));
    // Files on their way between two folders are set aside under .pending. Anything found here
    // after the save would be a picture that did not reach its place.
    EXPECT_TRUE(FilesUnder(folder_ + QStringLiteral(".pending")).isEmpty())
        << FilesUnder(folder_ + QStringLiteral(".pending")).join(' ').toStdString();

    // 吴十's next picture goes into his examination, and saving again asks
    // nothing.
    ASSERT_TRUE(form_->ImportPictureFiles({red}).isEmpty());
    // The two pictures moved plus this one make three. It shows that later imports use the new ID
    // and not the one the window started with.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), next), 3);
    form_->SpeedButton9Click();
    EXPECT_EQ(messages_.Texts().size(), before + 1);
  }
  otherProgram.Close();
}

// Pictures under the window's new ID that it did not store, with no record
// there: another program's capture, or this program's own from before it
// ended unsaved. "取消" saves nothing; "否" says they are this patient's: the
// record is saved under that ID and they are its pictures, and the window
// adds to them without being refused.
TEST_F(SaveUnderNewIdTest, PicturesWithoutARecordAreTakenOnlyWhenTheUserSaysSo) {
  const QString red = dir_.path() + QStringLiteral("/red.jpg");
  WritePicture(red, Qt::red, "JPG");
  for (const int answer : {mrCancel, mrNo}) {
    SCOPED_TRACE(answer == mrNo ? "否" : "取消");
    // The first round leaves its picture under the ID it used, so this click gives the second
    // round a new number, and each round finds exactly one foreign picture.
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("吴十"));
    const QString id = form_->Edit6->text();
    TADOQuery pictures;
    pictures.SetConnection(Connection());
    pictures.SQL()->SetText(QStringLiteral("select * from image1"));
    pictures.Open();
    // Stored without going through the window, which therefore does not count the picture as its
    // own although it lies under the ID on screen.
    const QString earlier = endo::app::StorePictureUnit(&pictures, endo::app::PictureFolder(id), id, "earlier",
                                                        QDateTime::currentDateTime(), 0);
    pictures.Close();

    messages_.SetAnswer(answer);
    const qsizetype before = messages_.Texts().size();
    form_->SpeedButton9Click();
    ASSERT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().join('\n').toStdString();
    EXPECT_TRUE(messages_.Texts().last().startsWith(
        QStringLiteral("内窥检查编号“%1”还没有保存的患者资料，但已有 1 张不是本窗口采集的图像").arg(id)))
        << messages_.Texts().last().toStdString();
    EXPECT_EQ(form_->Edit6->text(), id);
    EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id), QStringList{earlier});
    if (answer == mrCancel) {
      // Cancelling leaves the foreign picture alone under its ID, with no record that would claim
      // it, and the window holds no examination.
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
      EXPECT_TRUE(form_->HeldExaminationId().isEmpty());
      continue;
    }
    EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("吴十")});
    EXPECT_EQ(form_->HeldExaminationId(), id);
    ASSERT_TRUE(form_->ImportPictureFiles({red}).isEmpty()) << messages_.Texts().join('\n').toStdString();
    // The picture found earlier and the one imported now. The import would be refused if the
    // window still took the earlier one for a stranger's.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 2);
    form_->SpeedButton9Click();
    // Once the user has claimed the pictures, the question is settled: this save runs without
    // asking again.
    EXPECT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().join('\n').toStdString();
  }
}

// The record cannot be saved under the new ID (the database refuses the
// row): no picture moves, the user hears why in Chinese, and the window
// shows its ID again; once the database takes the row, the save moves them.
TEST_F(SaveUnderNewIdTest, ASaveUnderANewIdThatFailsMovesNoPicture) {
  const QString red = dir_.path() + QStringLiteral("/red.jpg");
  WritePicture(red, Qt::red, "JPG");
  // The same file twice gives two pictures with equal bytes, so the content read from the first
  // one serves below to check both.
  const QStringList mine = UnsavedExaminationWithPictures({red, red});
  const QString id = form_->Edit6->text();
  ASSERT_EQ(mine.size(), 2);
  const QByteArray bytes = ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + mine[0]);
  // Another program saved 钱九 under the same ID meanwhile.
  Connection()->Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '钱九')").arg(id));
  const QString next = endo::app::NextExaminationId(Connection());
  // The disk is full for 吴十's row: a trigger of the connection's own fills
  // its temporary store, which may not grow.
  sqlite3* db = Connection()->Handle();
  // The condition limits the failure to 吴十's row. The other statements on this connection still
  // work, so the test fails the save at exactly one point.
  ASSERT_EQ(endo::test::FillTheDiskOn(db, "before insert on main.data when new.xm='吴十'"), SQLITE_OK)
      << sqlite3_errmsg(db);

  messages_.SetAnswer(mrYes);
  const qsizetype before = messages_.Texts().size();
  form_->SpeedButton9Click();
  // Two messages: the question about the new ID, answered with yes, and then the report that the
  // save failed.
  ASSERT_EQ(messages_.Texts().size(), before + 2) << messages_.Texts().join('\n').toStdString();
  const QString told = messages_.Texts().last();
  EXPECT_TRUE(told.startsWith(
      QStringLiteral("本窗口采集的图像未能移到新的内窥检查编号“%1”，资料未保存！\n保存检查记录").arg(next)))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("磁盘已满"))) << told.toStdString();
  // The old ID has to come back on screen, since the pictures are still stored under it. Showing
  // the new one would part the record from its pictures.
  EXPECT_EQ(form_->Edit6->text(), id);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where xm='吴十'")), 0);
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id), mine);
  // The table and the folder must both still list the old names. If only one of them had been put
  // back, rows would point to files that are not there.
  EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + id).entryList(QDir::Files | QDir::Hidden), mine);
  for (const QString& name : mine) EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + name), bytes);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), next), 0);
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + next));
  EXPECT_TRUE(FilesUnder(folder_ + QStringLiteral(".pending")).isEmpty());

  // With the trigger gone the same row can be stored. The answer is still yes, so the next save
  // takes the offer; it can name the same ID again because the failed attempt left neither rows
  // nor a folder under it.
  ASSERT_EQ(sqlite3_exec(db, "drop trigger temp.fill", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  form_->SpeedButton9Click();
  EXPECT_EQ(form_->Edit6->text(), next);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), next), 2);
  EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + next).entryList(QDir::Files | QDir::Hidden).size(), 2);
  // The record saved meanwhile by the other program must still be the only one under the old ID,
  // through the failed save and the successful one.
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{QStringLiteral("钱九")});
}
