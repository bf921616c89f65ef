// The date edit on its own: its mask, text and value, stepping and jumping
// with the keyboard, completion on leaving, the calendar, and the
// data-aware edit under it (unbound value, bound field, button layout).
#include "grid/editors/date_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "platform/base/exception.h"
#include "platform/core/format_settings.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

namespace {

namespace fs = endo::formats;

// Runs every test of this fixture under one known date format, yyyy-mm-dd with '-' as separator.
// Both settings are process-wide, so SetUp saves the old values before it overwrites them and
// TearDown puts them back. TearDown also runs after a failed assertion, so a test may set another
// format in its body and need not undo it. Focus and Leave move the keyboard focus and wait until
// the move has happened.
class DateEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFormat_ = fs::ShortDateFormat();
    savedSeparator_ = fs::DateSeparator();
    fs::SetShortDateFormat("yyyy-mm-dd");
    fs::SetDateSeparator('-');
  }
  void TearDown() override {
    fs::SetShortDateFormat(savedFormat_);
    fs::SetDateSeparator(savedSeparator_);
  }
  // A shown edit with the keyboard focus.
  void Focus(QWidget& w) {
    // The order matters: a widget reports the focus only while its window is active, so the window
    // is shown and activated before setFocus. The wait covers platforms that activate a window
    // later. A failed ASSERT here ends only this helper; the calling test goes on.
    w.window()->show();
    QApplication::setActiveWindow(w.window());
    w.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.hasFocus(); }, 2000));
  }
  // Moves the focus by giving it to the other widget, and returns once the edit has lost it, so
  // that what the edit does on leaving can be checked next.
  static void Leave(QWidget& edit, QWidget& other) {
    other.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.hasFocus(); }, 2000));
  }

 private:
  QString savedFormat_;
  QChar savedSeparator_;
};

// Midnight of the given day. Comparing a value with it also checks that the value carries no time
// of day.
QDateTime Day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// One examination on 6 May 2024 at 10:30 in a fresh database.
struct ExamTable {
  ExamTable() {
    endo::db::CreateDatabaseFile(dir.filePath("t.db"));
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("t.db"));
    conn.Open();
    conn.Execute("create table e (id integer primary key, ExamTime datetime)");
    conn.Execute("insert into e (id, ExamTime) values (1, #2024-05-06 10:30:00#)");
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from e");
    q.Open();
    src.SetDataSet(&q);
  }
  // Members are destroyed in reverse order: the source, the query and the connection go first, and
  // only then does the directory delete the database file they work on.
  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q;
  TDataSource src;
};

// The blank text is the mask of the fixture's format: four blanks for the year, two each for month
// and day, with the separators standing between them, ten characters in all.
TEST_F(DateEditTest, NewEditIsBlankAndNull) {
  TDBDateTimeEditEh edit;
  EXPECT_EQ(edit.GetText(), "    -  -  ");
  EXPECT_TRUE(edit.Value().isNull());
  EXPECT_TRUE(edit.EditButton()->Visible());
  EXPECT_EQ(edit.EditButton()->ShortCut(), kAltDownShortCut);
}

TEST_F(DateEditTest, SetTextKeepsTextAndValueOnARefusedDate) {
  TDBDateTimeEditEh edit;
  edit.SetText("2024-05-06");
  EXPECT_EQ(edit.Value().toDateTime(), Day(2024, 5, 6));
  EXPECT_EQ(edit.GetText(), "2024-05-06");
  // Caught by hand because the message is checked as well as the type. ADD_FAILURE marks the path
  // on which nothing was raised, which would otherwise pass unnoticed.
  try {
    edit.SetText("2024-13-01");
    ADD_FAILURE() << "month 13 accepted";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  EXPECT_EQ(edit.GetText(), "2024-05-06");
  EXPECT_EQ(edit.Value().toDateTime(), Day(2024, 5, 6));
  // The blank mask is not a refused date: it is accepted and clears the value to Null, where month
  // 13 left the old date standing.
  edit.SetText("    -  -  ");
  EXPECT_TRUE(edit.Value().isNull());
  EXPECT_EQ(edit.GetText(), "    -  -  ");
  // Unbound: the committed text is the link's value.
  edit.SetText("2024-05-07");
  EXPECT_EQ(edit.DataLink()->UnboundValue().toDateTime(), Day(2024, 5, 7));
}

// Two-digit years fall into a window of a hundred years that starts 60 years before the current
// one. If this year is 2025, first is 1965: "65" reads as 1965, and "64", the year before the
// window, reads as 2064, which is first + 99. The format puts the day first, so "01/02" is 1
// February.
TEST_F(DateEditTest, TwoDigitYearFormatUsesTheWindow) {
  fs::SetShortDateFormat("d/M/yy");
  fs::SetDateSeparator('/');
  TDBDateTimeEditEh edit;
  EXPECT_FALSE(edit.FourDigitYear());
  EXPECT_EQ(edit.GetText(), "  /  /  ");
  const int first = QDate::currentDate().year() - 60;
  // Padded to two digits because the year part of the mask is two wide: a year such as 2005 has to
  // be written "05", not "5".
  const QString yy = QString::number(first % 100).rightJustified(2, '0');
  edit.SetText("01/02/" + yy);
  EXPECT_EQ(edit.Value().toDateTime(), Day(first, 2, 1));
  const QString before = QString::number((first - 1) % 100).rightJustified(2, '0');
  edit.SetText("01/02/" + before);
  EXPECT_EQ(edit.Value().toDateTime(), Day(first + 99, 2, 1));
}

TEST_F(DateEditTest, ArrowsStepThePartUnderTheCaretAndSeparatorsJump) {
  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  Focus(*edit);
  edit->SetText("2024-12-06");
  // The steps build on each other, each starting from the text the last one left. Month 12 goes up
  // to 01 and the year stays 2024, as a wrap does not carry into the next part. Afterwards the
  // whole stepped part is selected: caret 6 lies in the month, which starts at 5 and is 2 long.
  struct Step {
    int caret;
    Qt::Key key;
    const char* text;
    int selStart, selLen;
  } steps[] = {
      {6, Qt::Key_Up, "2024-01-06", 5, 2},
      {9, Qt::Key_Down, "2024-01-05", 8, 2},
      {0, Qt::Key_Down, "2023-01-05", 0, 4},
  };
  for (const Step& s : steps) {
    edit->setCursorPosition(s.caret);
    QTest::keyClick(edit, s.key);
    EXPECT_EQ(edit->GetText(), s.text);
    EXPECT_EQ(edit->selectionStart(), s.selStart) << s.text;
    EXPECT_EQ(edit->selectedText().size(), s.selLen) << s.text;
  }
  EXPECT_EQ(edit->Value().toDateTime(), Day(2023, 1, 5));

  // A typed separator selects the part after the one holding the caret: from the year (caret 1) to
  // the month at 5, from the month to the day at 8, and from the day round to the year at 0, the
  // only part 4 long.
  struct Jump {
    int caret, selStart, selLen;
  } jumps[] = {{1, 5, 2}, {6, 8, 2}, {9, 0, 4}};
  for (const Jump& j : jumps) {
    edit->setCursorPosition(j.caret);
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->selectionStart(), j.selStart) << j.caret;
    EXPECT_EQ(edit->selectedText().size(), j.selLen) << j.caret;
    EXPECT_EQ(edit->GetText(), "2023-01-05") << "a separator is not typed";
  }
}

// A date or time typed as it reads, separators included, is what the edit
// holds, however the user first cleared or reached the start of the field.
TEST_F(DateEditTest, ADateTypedWithItsSeparatorsReadsAsTyped) {
  // Each case fills the edit with `before`, lets `start` clear the field or bring the caret to its
  // beginning as a user would, then types `typed` key by key.
  struct Case {
    const char* name;
    TDateTimeKindEh kind;
    const char* before;
    std::function<void(QLineEdit*)> start;
    const char* typed;
    const char* shown;
  };
  auto selectAll = [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier); };
  auto home = [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Home); };
  // Ten backspaces from the end cover all ten positions of the date mask, separators included, so
  // the typing that follows meets an empty field with the caret at its start.
  auto backspaces = [](QLineEdit* e) {
    QTest::keyClick(e, Qt::Key_End);
    for (int i = 0; i < 10; ++i) QTest::keyClick(e, Qt::Key_Backspace);
  };
  const Case cases[] = {
      {"select all", dtkDateEh, "2024-05-06", selectAll, "2026-12-15", "2026-12-15"},
      {"home", dtkDateEh, "2024-05-06", home, "2026-12-15", "2026-12-15"},
      {"backspace", dtkDateEh, "2024-05-06", backspaces, "2026-12-15", "2026-12-15"},
      {"blank", dtkDateEh, "    -  -  ", home, "2026-12-15", "2026-12-15"},
      {"digits only", dtkDateEh, "2024-05-06", selectAll, "20261215", "2026-12-15"},
      {"time", dtkTimeEh, "08:00:00", selectAll, "10:30:45", "10:30:45"},
  };
  // Each case gets its own form and edit, so no text, caret or selection carries over. The form
  // owns the edit and deletes it at the end of the round.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget form;
    auto* edit = new TDBDateTimeEditEh(&form);
    edit->SetKind(c.kind);
    Focus(*edit);
    edit->SetText(QString::fromLatin1(c.before));
    c.start(edit);
    // The hard part is the separator after a full part. Once "2026" is in, the caret may already
    // stand past the first '-'; if the typed '-' then jumped again, the 12 would land in the day
    // instead of the month.
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    EXPECT_EQ(edit->GetText(), QString::fromLatin1(c.shown)) << edit->GetText().toStdString();
    if (c.kind == dtkDateEh) {
      EXPECT_EQ(edit->Value().toDateTime(), Day(2026, 12, 15));
    } else {
      // Only the time of day is compared for a time edit; which date its value carries is left
      // open here.
      EXPECT_EQ(edit->Value().toDateTime().time(), QTime(10, 30, 45));
    }
  }
  // With the caret just past a separator, another one stays in that part;
  // before a separator it still moves to the next part.
  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  Focus(*edit);
  edit->SetText("2024-05-06");
  // Carets 4 and 5 lie on either side of the first separator and both end on the month at 5;
  // carets 7 and 8 do the same for the day at 8.
  for (auto [caret, selStart] : {std::pair{5, 5}, std::pair{8, 8}, std::pair{4, 5}, std::pair{7, 8}}) {
    edit->setCursorPosition(caret);
    QTest::keyClick(edit, '-');
    EXPECT_EQ(edit->selectionStart(), selStart) << caret;
    EXPECT_EQ(edit->selectedText().size(), 2) << caret;
    EXPECT_EQ(edit->GetText(), "2024-05-06") << caret;
  }
}

// Half-typed or impossible dates raise nothing while they are typed; they are put right when the
// focus leaves. Day 31 of February 2024 is cut to 29, a missing day is taken from today and cut to
// the month's length, and a field left blank stays Null.
TEST_F(DateEditTest, TypingNeverRaisesAndLeavingCompletes) {
  const QDate today = QDate::currentDate();
  struct Case {
    // `shown` is null for the case whose day comes from today, since its text changes with the day
    // the test runs.
    const char* typed;  // typed over the blank mask from position 0
    QDate expected;     // invalid: Null
    const char* shown;
  } cases[] = {
      {"20240231", QDate(2024, 2, 29), "2024-02-29"},
      {"202402", QDate(2024, 2, std::min(today.day(), 29)), nullptr},
      {"", QDate(), "    -  -  "},
  };
  for (const Case& c : cases) {
    QWidget form;
    auto* edit = new TDBDateTimeEditEh(&form);
    auto* other = new QLineEdit(&form);
    Focus(*edit);
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, c.typed);
    if (*c.typed) {
      EXPECT_TRUE(edit->isModified());
    }
    Leave(*edit, *other);
    if (c.expected.isValid()) {
      EXPECT_EQ(edit->Value().toDateTime().date(), c.expected) << c.typed;
      // The completed date has to reach the data link too, not only the edit's own value.
      EXPECT_EQ(edit->DataLink()->UnboundValue().toDateTime().date(), c.expected) << c.typed;
    } else {
      EXPECT_TRUE(edit->Value().isNull()) << c.typed;
    }
    if (c.shown) {
      EXPECT_EQ(edit->GetText(), c.shown) << c.typed;
    }
  }
}

TEST_F(DateEditTest, CalendarOpensOnTodayAcceptsWithEnterAndEscapeKeepsTheDate) {
  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  Focus(*edit);
  // The edit is still blank here, so the calendar has no date to start from and opens on today.
  QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(edit->CalendarVisible());
  EXPECT_TRUE(edit->IsDroppedDown());
  EXPECT_EQ(edit->Calendar()->selectedDate(), QDate::currentDate());
  edit->Calendar()->setSelectedDate(QDate(2024, 5, 6));
  // The key goes to the edit, which keeps the focus while the calendar is open, and must still
  // accept the calendar's day.
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(edit->CalendarVisible());
  EXPECT_FALSE(edit->Calendar()->isVisible());
  EXPECT_EQ(edit->GetText(), "2024-05-06");

  QTest::keyClick(edit, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(edit->CalendarVisible());
  EXPECT_EQ(edit->Calendar()->selectedDate(), QDate(2024, 5, 6));
  QTest::keyClick(edit, Qt::Key_Down);  // moves the calendar a week on, not the edit's day
  EXPECT_EQ(edit->Calendar()->selectedDate(), QDate(2024, 5, 13));
  // The calendar stands on the 13th by now, so the unchanged text below shows that Escape drops
  // its selection.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(edit->CalendarVisible());
  EXPECT_EQ(edit->GetText(), "2024-05-06");

  // The main button opens it; a second press closes it and does not reopen.
  TEditButtonControlEh* button = edit->ButtonControls()[0].button;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_TRUE(edit->CalendarVisible());
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_FALSE(edit->CalendarVisible());
}

// The edit shows and takes only the date, while the field holds 6 May 10:30. Setting 7 May must
// replace the date part alone and give 7 May 10:30, not midnight.
TEST_F(DateEditTest, BoundDateKeepsTheFieldsTimeOfDay) {
  ExamTable t;
  TDBDateTimeEditEh edit;
  edit.SetDataSource(&t.src);
  edit.SetDataField("ExamTime");
  EXPECT_EQ(edit.GetText(), "2024-05-06");
  edit.SetText("2024-05-07");
  EXPECT_EQ(t.q.FieldByName("ExamTime")->AsDateTime(), QDateTime(QDate(2024, 5, 7), QTime(10, 30)));
}

TEST_F(DateEditTest, UnknownFieldIsNamed) {
  ExamTable t;
  TDBDateTimeEditEh edit;
  // The object name has to be set before the field, because the error raised by SetDataField
  // begins with it.
  edit.setObjectName("DateFrom");
  edit.SetDataSource(&t.src);
  try {
    edit.SetDataField("ExamDay");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "DateFrom: Field 'ExamDay' not found");
  }
}

// A value typed while unbound must not survive once the edit gets a data source, even though no
// field is named yet. The ASSERT first makes sure there was a value to lose.
TEST_F(DateEditTest, AssigningADataSourceResetsTheUnboundValue) {
  ExamTable t;
  TDBDateTimeEditEh edit;
  edit.SetText("2024-05-06");
  ASSERT_FALSE(edit.DataLink()->UnboundValue().isNull());
  edit.SetDataSource(&t.src);
  EXPECT_FALSE(edit.DataLink()->Unbound());
  EXPECT_TRUE(edit.DataLink()->UnboundValue().isNull());
}

// Control 0 is the main button and lies innermost; the last added button touches the right edge. A
// flat edit puts a separator of 1 beside each button: with widths of 17 the right edges lie 0, 18
// and 36 from the edge and the buttons take 54 together. Without separators these are 0, 17, 34
// and 51.
TEST_F(DateEditTest, ButtonsStackFromTheRightEdgeWithTheMainButtonInnermost) {
  struct Case {
    int clientHeight;
    bool flat;
    int buttonHeight;
  } cases[] = {{17, false, 17}, {30, false, 17}, {17, true, 17}};
  for (const Case& c : cases) {
    TDBDateTimeEditEh edit;
    edit.SetFlat(c.flat);
    edit.EditButton()->SetWidth(17);
    edit.EditButtons()->Add()->SetWidth(17);
    edit.EditButtons()->Add()->SetWidth(17);
    edit.EditButtons()->Items(0)->SetVisible(true);
    edit.EditButtons()->Items(1)->SetVisible(true);
    const QMargins frame = edit.contentsMargins();
    // The frame is added so that the area inside it is exactly clientHeight high. At a height of
    // 30 the button still stays 17 high and is not stretched.
    edit.resize(200, c.clientHeight + frame.top() + frame.bottom());
    edit.LayoutButtons();
    const auto& controls = edit.ButtonControls();
    ASSERT_EQ(controls.size(), 3u);
    const int sep = c.flat ? 1 : 0;
    // QRect::right() is the last pixel inside the rectangle, so 1 is added here and below to
    // compare true edges.
    const int right = edit.contentsRect().right() + 1;
    EXPECT_EQ(controls[2].button->geometry().right() + 1, right);
    EXPECT_EQ(controls[1].button->geometry().right() + 1, right - 17 - sep);
    EXPECT_EQ(controls[0].button->geometry().right() + 1, right - 2 * (17 + sep));
    EXPECT_EQ(controls[0].separator->isVisibleTo(&edit), c.flat);
    EXPECT_EQ(controls[0].button->height(), c.buttonHeight);
    EXPECT_EQ(edit.ButtonsWidth(), 3 * (17 + sep));
  }
}

// The two notations give the digits opposite meanings: the host's optional 9 becomes Qt's 0, and
// its required 0 becomes Qt's 9. Likewise L becomes A and A becomes N. The leading '!' and the
// middle section are dropped, '/' and ':' become the current separators, an escaped character
// stays literal, and a missing blank character becomes a space. An empty mask stays empty.
TEST(EditMasks, HostMasksBecomeQtInputMasks) {
  struct Case {
    const char* host;
    const char* qt;
  } cases[] = {
      {"!9999/99/99;1; ", "0000-00-00; "},
      {"!99:99:99;1;_", "00:00:00;_"},
      {"000;0;", "999; "},
      {"(999)AL\\9", "(000)NA\\9; "},
      {"", ""},
  };
  // This test does not use the fixture, so it saves and restores the separators itself. The loop
  // between uses EXPECT, which goes on after a failure, so the restoring lines are still reached.
  const QChar savedDate = endo::formats::DateSeparator();
  const QChar savedTime = endo::formats::TimeSeparator();
  endo::formats::SetDateSeparator('-');
  endo::formats::SetTimeSeparator(':');
  for (const Case& c : cases) EXPECT_EQ(QtInputMaskOf(c.host), c.qt) << c.host;
  endo::formats::SetDateSeparator(savedDate);
  endo::formats::SetTimeSeparator(savedTime);
}

}  // namespace

namespace {

TEST_F(DateEditTest, SteppingNeverShowsADayTheMonthLacks) {
  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  Focus(*edit);
  // Unlike the arrow steps tested earlier, each case sets its own starting text. Going one month
  // up from 31 January 2024 gives 29 February, because the day is cut to the new month's length
  // instead of spilling into March.
  struct Step {
    const char* from;
    int caret;
    Qt::Key key;
    const char* text;
  } steps[] = {
      {"2024-01-31", 6, Qt::Key_Up, "2024-02-29"},    // a month step cuts the day
      {"2024-03-31", 6, Qt::Key_Down, "2024-02-29"},  //
      {"2024-02-29", 0, Qt::Key_Down, "2023-02-28"},  // and so does a year step
      {"2024-02-29", 9, Qt::Key_Up, "2024-02-01"},    // the day wraps at the month's length
      {"2024-04-01", 9, Qt::Key_Down, "2024-04-30"},
  };
  for (const Step& s : steps) {
    edit->SetText(s.from);
    edit->setCursorPosition(s.caret);
    QTest::keyClick(edit, s.key);
    EXPECT_EQ(edit->GetText(), s.text) << s.from;
  }
}

}  // namespace

namespace {

// A widget that owns a drop-down and records how it was closed.
class RecordingOwner : public QWidget, public IDropDownOwnerEh {
 public:
  // Only notes the flag: true for accept, false for cancel. It does not close anything, so one
  // calendar can be sent several keys and the calls be compared in order.
  void CloseUp(bool accept) override { closes.push_back(accept); }
  std::vector<bool> closes;
};

TEST_F(DateEditTest, CalendarClosesThroughItsOwnerAndWhenTheFocusLeaves) {
  RecordingOwner owner;
  TPopupMonthCalendarEh calendar(&owner);
  // The keys are sent straight to the calendar, without an edit between, to show that it leaves
  // the closing to its owner: Return asks with true, Escape with false.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&calendar, &enter);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&calendar, &escape);
  EXPECT_EQ(owner.closes, (std::vector<bool>{true, false}));

  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  auto* other = new QLineEdit(&form);
  other->move(0, 40);
  Focus(*edit);
  edit->SetText("2024-05-06");
  edit->DropDown();
  ASSERT_TRUE(edit->CalendarVisible());
  QApplication::setActiveWindow(edit->Calendar());
  edit->Calendar()->setFocus();
  // The focus may sit on a child of the calendar, so any widget inside it counts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return edit->Calendar()->isAncestorOf(QApplication::focusWidget()); }, 2000));
  // Lets pending events run before the check, so that a close set off by the edit losing the focus
  // would be seen.
  QApplication::processEvents();
  EXPECT_TRUE(edit->CalendarVisible()) << "the calendar takes the focus and stays open";
  // A day other than the edit's own is chosen, so that accepting it by mistake on leaving would
  // show in the text.
  edit->Calendar()->setSelectedDate(QDate(2024, 5, 9));
  QApplication::setActiveWindow(&form);
  other->setFocus();  // as Tab does
  EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->CalendarVisible(); }, 2000)) << "leaving closes the calendar";
  EXPECT_EQ(edit->GetText(), "2024-05-06") << "without accepting";
}

}  // namespace

namespace {

TEST_F(DateEditTest, CalendarArrowsMoveTheMonthAndADayClickAccepts) {
  QWidget form;
  auto* edit = new TDBDateTimeEditEh(&form);
  Focus(*edit);
  edit->SetText("2024-05-06");
  edit->DropDown();
  TPopupMonthCalendarEh* calendar = edit->Calendar();
  ASSERT_TRUE(calendar->isVisible());
  // These are the names Qt itself gives the children of its calendar widget. findChild returns
  // null if no child matches, so the pointer is checked before it is clicked.
  auto* next = calendar->findChild<QToolButton*>("qt_calendar_nextmonth");
  ASSERT_NE(next, nullptr);
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_TRUE(edit->CalendarVisible()) << "the arrow keeps the calendar open";
  EXPECT_EQ(calendar->monthShown(), 6);
  auto* view = calendar->findChild<QTableView*>("qt_calendar_calendarview");
  ASSERT_NE(view, nullptr);
  // The cell of the third row, fourth column: some day of the June page.
  const QModelIndex cell = view->model()->index(3, 3);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
  EXPECT_FALSE(edit->CalendarVisible()) << "a day closes it";
  // The exact day depends on the first weekday, so it is read from the calendar and not written
  // out here.
  const QDate chosen = calendar->selectedDate();
  EXPECT_EQ(chosen.month(), 6);
  // This pattern is Qt's, where MM is the month and mm the minutes, unlike the yyyy-mm-dd of the
  // short date format.
  EXPECT_EQ(edit->GetText(), chosen.toString("yyyy-MM-dd")) << "and is taken";
}

}  // namespace
