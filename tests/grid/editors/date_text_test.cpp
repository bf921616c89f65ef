// Date and time text of the date edit: pictures and masks from the short
// date format, reading, completing and stepping masked texts.
#include "grid/editors/date_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/exception.h"
#include "platform/core/format_settings.h"

using ::testing::HasSubstr;

namespace {

namespace fs = endo::formats;

// Sets the process-wide date format for one test and restores it.
class DateFormat {
 public:
  // The initialisers save the old format and separator before the body overwrites them; the
  // destructor puts them back. The object has to be a named local, as a temporary would restore
  // them at the end of its own statement.
  DateFormat(const QString& format, QChar separator)
      : savedFormat_(fs::ShortDateFormat()), savedSeparator_(fs::DateSeparator()) {
    fs::SetShortDateFormat(format);
    fs::SetDateSeparator(separator);
  }
  ~DateFormat() {
    fs::SetShortDateFormat(savedFormat_);
    fs::SetDateSeparator(savedSeparator_);
  }

 private:
  QString savedFormat_;
  QChar savedSeparator_;
};

QDateTime Day(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0)); }

// The order is 0 for month first, 1 for day first and 2 for year first. Only the order of the
// letters counts, not how often they repeat: "d/M/yy" still gives two-digit parts, DD/MM/YY.
// Whether the year has four digits is passed in separately.
TEST(DateText, PicturesAndMasksFollowTheShortDateFormat) {
  struct Case {
    const char* format;
    int order;
    bool four;
    const char* picture;
    const char* mask;
  } cases[] = {
      {"yyyy-mm-dd", 2, true, "YYYY/MM/DD", "!9999/99/99;1; "},
      {"d/M/yy", 1, false, "DD/MM/YY", "!99/99/99;1; "},
      {"M/d/yyyy", 0, true, "MM/DD/YYYY", "!99/99/9999;1; "},
      {"dd.mm.yyyy", 1, true, "DD/MM/YYYY", "!99/99/9999;1; "},
      {"hh", 1, false, "DD/MM/YY", "!99/99/99;1; "},  // no date letter: day first
  };
  for (const Case& c : cases) {
    // Built inside the loop, so each round restores the settings before the next one saves them.
    DateFormat f(c.format, '/');
    EXPECT_EQ(DateOrderOf(c.format), c.order) << c.format;
    EXPECT_EQ(DatePicture(c.four), c.picture) << c.format;
    EXPECT_EQ(DateEditMask(' ', c.four), c.mask) << c.format;
  }
  EXPECT_EQ(TimeEditMask('_'), "!99:99:99;1;_");
}

// The picture says where a letter's run lies and the text is read at the same places. With minRun
// 2, "YMYYY" passes over the single Y at the front and reads 345 from "12345". A text shorter than
// the picture gives the default even if the wanted part is there, as with the month of "2024-05".
TEST(DateText, ExtractPictureFieldReadsRunsBlanksAndGarbage) {
  struct Case {
    const char* picture;
    const char* text;
    char letter;
    int minRun, expected;
  } cases[] = {
      {"YYYY/MM/DD", "2024-05-06", 'M', 1, 5},
      {"YYYY/MM/DD", "2024-05-06", 'y', 1, 2024},  // the letter in either case
      {"YYYY/MM/DD", "2024-  -06", 'M', 1, -2},    // blank run: the empty value
      {"YYYY/MM/DD", "2 4 -05-06", 'Y', 1, 24},    // blanks inside are skipped
      {"YYYY/MM/DD", "20x4-05-06", 'Y', 1, -1},    // not a number
      {"YYYY/MM/DD", "2024-05", 'M', 1, 7},        // text shorter: the default
      {"YYYY/MM/DD", "2024-05-06", 'H', 1, 7},     // no run: the default
      {"YMYYY", "12345", 'Y', 2, 345},             // the first run long enough
  };
  for (const Case& c : cases) {
    // 99 is none of the expected results, so a call that left the value untouched would be
    // noticed. The default 7, the empty value -2 and the -1 for garbage also differ from each
    // other.
    int value = 99;
    ExtractPictureField(c.picture, c.text, c.letter, 7, -2, value, c.minRun);
    EXPECT_EQ(value, c.expected) << c.picture << " " << c.text << " " << c.letter;
  }
}

// The window holds a hundred years. In 2025 it would run from 1965 to 2064, so 65 gives 1965 and
// 64, one before the start, moves on to 2064. Numbers from 100 up are returned unchanged.
TEST(DateText, TwoDigitYearsFallIntoTheWindowAroundTheCurrentYear) {
  const int year = QDate::currentDate().year();
  const int first = year - 60;  // oldest year of the window
  EXPECT_EQ(ExpandTwoDigitYear(first % 100), first);
  EXPECT_EQ(ExpandTwoDigitYear((first - 1) % 100), first - 1 + 100);
  EXPECT_EQ(ExpandTwoDigitYear(year % 100), year);
  EXPECT_EQ(ExpandTwoDigitYear(100), 100);
  EXPECT_EQ(ExpandTwoDigitYear(2024), 2024);
}

TEST(DateText, TextToDateValueReadsBlanksDatesAndRefusesNonDates) {
  DateFormat f("yyyy-mm-dd", '-');
  const QString picture = "YYYY/MM/DD";
  struct Case {
    const char* text;
    QDateTime expected;  // invalid: Null
  } cases[] = {
      {"2024-05-06", Day(2024, 5, 6)},
      {"    -  -  ", QDateTime()},
      {"", QDateTime()},
      {"0024-05-06", Day(2024, 5, 6)},  // typed below 100: the two-digit rule
  };
  for (const Case& c : cases) {
    QString text = c.text;
    // Starts as 1 and not Null, so that a Null result proves the call wrote it.
    QVariant value = 1;
    TextToDateValue(picture, text, true, value, true, false);
    if (c.expected.isValid())
      EXPECT_EQ(value.toDateTime(), c.expected) << c.text;
    else
      EXPECT_TRUE(value.isNull()) << c.text;
    EXPECT_EQ(text, c.text) << "no fill, no rewrite";
  }
  // Without filling, a partly blank date is refused just like month 13; only an entirely blank one
  // counts as Null. Year 0000 is refused as well, although 0024 is read as a two-digit year.
  for (const char* bad : {"2024-13-01", "2024-02-30", "2024-  -06", "0000-01-01"}) {
    QString text = bad;
    QVariant value;
    try {
      TextToDateValue(picture, text, true, value, true, false);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Invalid argument to date encode") << bad;
    }
    // The fifth argument decides what a refused date does: true raises, false gives Null.
    TextToDateValue(picture, text, true, value, false, false);
    EXPECT_TRUE(value.isNull()) << bad;
  }
}

// With filling on, wrong parts are cut and blank ones taken from today, and the text is rewritten
// to match. Month 13 becomes 12; a blank day in February 2024 becomes today's day, at most 29.
TEST(DateText, FillingCompletesFromTodayAndCutsTheDay) {
  DateFormat f("yyyy-mm-dd", '-');
  const QDate today = QDate::currentDate();
  struct Case {
    QString text;
    QDate expected;
  } cases[] = {
      {"2024-02-31", QDate(2024, 2, 29)},
      {"2023-02-31", QDate(2023, 2, 28)},
      {"    -  -15", QDate(today.year(), today.month(), std::min(15, today.daysInMonth()))},
      {"2024-02-  ", QDate(2024, 2, std::min(today.day(), 29))},
      {"2024-13-01", QDate(2024, 12, 1)},
  };
  for (const Case& c : cases) {
    QString text = c.text;
    QVariant value;
    TextToDateValue("YYYY/MM/DD", text, true, value, true, true);
    EXPECT_EQ(value.toDateTime().date(), c.expected) << c.text.toStdString();
    if (c.expected != today) {
      EXPECT_EQ(text, c.expected.toString("yyyy-MM-dd")) << c.text.toStdString();
    }
  }
  // An entirely blank text is not completed to today: it stays blank and gives Null.
  QString blank = "    -  -  ";
  QVariant value = 1;
  TextToDateValue("YYYY/MM/DD", blank, true, value, true, true);
  EXPECT_TRUE(value.isNull());
  EXPECT_EQ(blank, "    -  -  ");
}

TEST(DateText, TimesClampOrRefuse) {
  // Hour 25 and minute 70 are both out of range. The refusing call comes first, because the
  // clamping one rewrites the text to 23:59:10.
  QString text = "25:70:10";
  QVariant value;
  try {
    TextToTimeValue("HH:NN:SS", text, false, value, true);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
  TextToTimeValue("HH:NN:SS", text, true, value, true);
  EXPECT_EQ(text, "23:59:10");
  EXPECT_EQ(value.toDateTime().time(), QTime(23, 59, 10));
  // A serial counts days, with the time of day as the fraction: noon is 0.5, and 10:30 is 10.5 /
  // 24 = 0.4375.
  double serial = 0;
  ASSERT_TRUE(TryMakeTime(12, 0, 0, 0, serial));
  EXPECT_DOUBLE_EQ(serial, 0.5);
  ASSERT_TRUE(TryMakeDate(2024, 5, 6, serial));
  EXPECT_DOUBLE_EQ(serial, 45418);
  EXPECT_EQ(SerialToDateTime(45418.4375), QDateTime(QDate(2024, 5, 6), QTime(10, 30)));
}

// Positions count from 1. Position 5 is the first separator and moves on to the month at 6,
// position 3 goes back to the start of the year at 1, and 40, far past the end, gives the last
// part.
TEST(DateText, FindPicturePartSkipsSeparatorsAndGoesToThePartStart) {
  struct Case {
    int pos, expectedPos, expectedLen;
  } cases[] = {{1, 1, 4}, {3, 1, 4}, {5, 6, 2}, {7, 6, 2}, {8, 9, 2}, {10, 9, 2}, {40, 9, 2}};
  for (const Case& c : cases) {
    int pos = c.pos, len = -1;
    FindPicturePart("YYYY/MM/DD", pos, len);
    EXPECT_EQ(pos, c.expectedPos) << c.pos;
    EXPECT_EQ(len, c.expectedLen) << c.pos;
  }
}

// Positions count from 1 here too, and come back as the start of the stepped part: 10 becomes 9.
// Wrapping stays within the part, so December goes to January of the same year and year 9999 to
// 0001. A blank part starts at its lowest value going up and at its highest going down.
TEST(DateText, SteppingWrapsAndNeverNamesAMissingDay) {
  DateFormat f("yyyy-mm-dd", '-');
  struct Case {
    const char* text;
    int pos;
    bool up;
    const char* expected;
    int partPos;
  } cases[] = {
      {"2024-12-06", 6, true, "2024-01-06", 6},   // month wraps
      {"2024-05-01", 9, false, "2024-05-31", 9},  // day wraps at the month's length
      {"2024-02-29", 10, true, "2024-02-01", 9},
      {"2024-04-30", 9, true, "2024-04-01", 9},
      {"2024-01-31", 6, true, "2024-02-29", 6},  // a month step cuts the day
      {"2024-02-29", 1, true, "2025-02-28", 1},  // a year step too
      {"9999-05-06", 1, true, "0001-05-06", 1},
      {"    -  -  ", 6, true, "    -01-  ", 6},   // a blank part starts at its lowest
      {"    -  -  ", 9, false, "    -  -31", 9},  // no month: the day wraps at 31
  };
  for (const Case& c : cases) {
    QString stepped;
    int pos = c.pos, len = 0;
    StepPicturePart(c.text, "YYYY/MM/DD", c.up, stepped, len, pos);
    EXPECT_EQ(stepped, c.expected) << c.text << " at " << c.pos;
    EXPECT_EQ(pos, c.partPos) << c.text;
  }
  // Times wrap without a carry as well: 10:00 with the minutes stepped down gives 10:59, not
  // 09:59.
  struct TimeCase {
    const char* text;
    int pos;
    bool up;
    const char* expected;
  } times[] = {
      {"23:10:00", 1, true, "00:10:00"}, {"10:00:00", 4, false, "10:59:00"}, {"10:00:59", 8, true, "10:00:00"}};
  for (const TimeCase& c : times) {
    QString stepped;
    int pos = c.pos, len = 0;
    StepPicturePart(c.text, "HH:NN:SS", c.up, stepped, len, pos);
    EXPECT_EQ(stepped, c.expected) << c.text;
  }
}

TEST(DateText, FormatByPictureUsesTheCurrentSeparators) {
  // Only the separator matters below: each '/' of the picture comes out as '.', while the order
  // and widths follow the picture and not the d/M/yy set here. Year 24 is padded to 0024 and not
  // moved into the current century.
  DateFormat f("d/M/yy", '.');
  EXPECT_EQ(FormatByPicture("DD/MM/YY", Day(1970, 2, 1)), "01.02.70");
  EXPECT_EQ(FormatByPicture("YYYY/MM/DD", Day(24, 5, 6)), "0024.05.06");
}

}  // namespace
