// The process-wide date and time formats: formatting by pattern letters,
// reading dates back, and keeping the values against system changes.
#include "platform/core/format_settings.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "platform/base/exception.h"

namespace fs = endo::formats;

namespace {

// Every test starts from the workstation's formats and leaves the process
// as it found it.
class FormatSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Use changes settings shared by the whole process, so the old ones are read first. The braces
    // fill saved_ by position, so this list must keep the order of the struct's members.
    saved_ = {fs::ShortDateFormat(), fs::LongTimeFormat(), fs::DateSeparator(), fs::TimeSeparator(),
              fs::UpdateFormatSettings()};
    Use(QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:mm:ss"), QLatin1Char('-'), QLatin1Char(':'));
  }
  void TearDown() override {
    // Runs after a failed assertion too, so a test may set odd formats without undoing them. The
    // update flag is restored separately because Use does not touch it.
    Use(saved_.date, saved_.time, saved_.dateSeparator, saved_.timeSeparator);
    fs::SetUpdateFormatSettings(saved_.update);
  }
  static void Use(const QString& date, const QString& time, QChar dateSeparator, QChar timeSeparator) {
    fs::SetShortDateFormat(date);
    fs::SetLongTimeFormat(time);
    fs::SetDateSeparator(dateSeparator);
    fs::SetTimeSeparator(timeSeparator);
  }

  struct {
    QString date, time;
    QChar dateSeparator, timeSeparator;
    bool update;
  } saved_;
};

// Single-digit fields show whether a pattern pads: "hh" gives 07, "h" gives 7, and "zzz" turns 42
// milliseconds into 042.
const QDateTime kMorning(QDate(2024, 3, 9), QTime(7, 5, 9, 42));

}  // namespace

TEST_F(FormatSettings, FormatsFollowThePatternLetters) {
  EXPECT_EQ(fs::DateToStr(QDate(2024, 3, 9)), QStringLiteral("2024-03-09"));
  // "mm" after an hour is minutes.
  EXPECT_EQ(fs::TimeToStr(QTime(7, 5, 9)), QStringLiteral("07:05:09"));
  EXPECT_EQ(fs::TimeToStr(QTime(23, 59, 0)), QStringLiteral("23:59:00"));
  EXPECT_EQ(fs::DateTimeToStr(kMorning), QStringLiteral("2024-03-09 07:05:09"));
  // Exactly midnight shows the date alone.
  EXPECT_EQ(fs::DateTimeToStr(QDateTime(QDate(2024, 3, 9), QTime(0, 0))), QStringLiteral("2024-03-09"));

  // The morning and afternoon designators are the system locale's ("AM" and
  // "PM" under C, "上午" and "下午" under zh_CN); "am/pm" writes them in
  // lower case, "AM/PM" in upper case.
  const QString am = QLocale::system().amText().toLower();
  const QString pm = QLocale::system().pmText().toUpper();
  struct Case {
    const char* format;
    QString expected;
  } cases[] = {
      {"yyyymmdd", "20240309"},
      {"d/m/yy h:n:s", "9-3-24 7:5:9"},  // '/' and ':' are the separators
      {"hh:nn:ss.zzz", "07:05:09.042"},
      {"'at' hh\"h\"nn", "at 07h05"},  // quoted text is copied
      {"yyyy年m月d日", QStringLiteral("2024年3月9日")},
      {"h:nn am/pm", QStringLiteral("7:05 ") + am},
      {"ddddd tt", "2024-03-09 07:05:09"},
      {"c", "2024-03-09 07:05:09"},
  };
  // In "d/m/yy h:n:s" the '/' comes out as '-', the separator set in SetUp, and "m" is the month
  // because no hour precedes it. "ddddd" and "tt" follow the short date and long time settings;
  // "c" gives both.
  for (const Case& c : cases)
    EXPECT_EQ(fs::FormatDateTime(QString::fromUtf8(c.format), kMorning), c.expected) << c.format;

  // Twelve hours on is 19:05; with a designator in the pattern the hour is written on the
  // twelve-hour clock, as 7.
  EXPECT_EQ(fs::FormatDateTime(QStringLiteral("h:nn AM/PM"), kMorning.addSecs(12 * 3600)),
            QStringLiteral("7:05 ") + pm);
}

TEST_F(FormatSettings, SeparatorsAndOrderComeFromTheSettings) {
  // The 'h' separator goes in as text and is not read as an hour letter, so "hh:nn" gives 07h05.
  Use(QStringLiteral("dd/mm/yyyy"), QStringLiteral("hh:nn"), QLatin1Char('.'), QLatin1Char('h'));
  EXPECT_EQ(fs::DateToStr(QDate(2024, 3, 9)), QStringLiteral("09.03.2024"));
  EXPECT_EQ(fs::TimeToStr(QTime(7, 5)), QStringLiteral("07h05"));
  EXPECT_EQ(fs::StrToDate(QStringLiteral("09.03.2024")), QDate(2024, 3, 9));
  // Valid under SetUp's format, but now the order is day, month, year and the separator is '.'.
  EXPECT_THROW(fs::StrToDate(QStringLiteral("2024-03-09")), EConvertError);
  // Qt reads "mm" as minutes, so the month becomes "MM"; the separators are quoted so that Qt
  // copies them.
  EXPECT_EQ(fs::ToQtFormat(QStringLiteral("dd/mm/yyyy")), QStringLiteral("dd'.'MM'.'yyyy"));
}

TEST_F(FormatSettings, StrToDateReadsTheShortDateOrder) {
  // A two-digit year takes the century of the current one: in 2031, 2031 / 100 * 100 + 24 is 2024.
  const int year = QDate::currentDate().year();
  struct Case {
    const char* text;
    QDate expected;
  } cases[] = {
      {"2024-03-09", QDate(2024, 3, 9)},  {" 2024-3-9 ", QDate(2024, 3, 9)},
      {"2000-02-29", QDate(2000, 2, 29)}, {"24-12-31", QDate(year / 100 * 100 + 24, 12, 31)},
      {"3-9", QDate(year, 3, 9)},  // no year: the current one
  };
  for (const Case& c : cases) EXPECT_EQ(fs::StrToDate(QString::fromUtf8(c.text)), c.expected) << c.text;

  for (const QDate& date : {QDate(1999, 12, 31), QDate(2024, 1, 1), QDate(2023, 10, 5)})
    EXPECT_EQ(fs::StrToDate(fs::DateToStr(date)), date);
}

TEST_F(FormatSettings, BadDateTextRaisesEConvertError) {
  // Besides empty and non-numeric text, the rows hold days and months outside the calendar (2023
  // is no leap year), a foreign separator, an empty first part, trailing text, a fourth part and a
  // five-digit year.
  const char* texts[] = {"",           "abc",        "2024-02-30", "2023-02-29",
                         "2024-13-01", "2024/03/09", "-03-09",     "2024-03-09 10:00",
                         "2024-03-0x", "1-2-3-4",    "20240-1-1"};
  for (const char* text : texts) {
    try {
      fs::StrToDate(QString::fromUtf8(text));
      // Reached only when StrToDate returns. It records the failure without ending the test, so
      // the remaining texts are still tried.
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_NE(std::string(e.what()).find("is not a valid date"), std::string::npos);
    }
  }
}

TEST_F(FormatSettings, SystemChangesReplaceTheValuesOnlyWhenAllowed) {
  // These odd values serve as markers: the test need not know the system's own formats, only
  // whether the markers survived.
  Use(QStringLiteral("dd'x'mm"), QStringLiteral("nn"), QLatin1Char('#'), QLatin1Char('#'));
  fs::SetUpdateFormatSettings(false);
  fs::SystemSettingsChanged();
  EXPECT_EQ(fs::ShortDateFormat(), QStringLiteral("dd'x'mm"));
  EXPECT_EQ(fs::DateSeparator(), QLatin1Char('#'));

  fs::SetUpdateFormatSettings(true);
  fs::SystemSettingsChanged();
  EXPECT_NE(fs::ShortDateFormat(), QStringLiteral("dd'x'mm"));
  EXPECT_NE(fs::DateSeparator(), QLatin1Char('#'));
}

TEST_F(FormatSettings, OwnDateSeparatorLeavesTheProcessWideOneAlone) {
  // The separator argument counts for this call alone; the last call, without it, writes '-'
  // again.
  EXPECT_EQ(fs::FormatDateTime(QStringLiteral("yyyy/mm/dd"), kMorning, QLatin1Char('/')), QStringLiteral("2024/03/09"));
  EXPECT_EQ(fs::DateSeparator(), QLatin1Char('-'));
  EXPECT_EQ(fs::FormatDateTime(QStringLiteral("yyyy/mm/dd"), kMorning), QStringLiteral("2024-03-09"));
}

TEST(NumberFormats, PatternsAndStyles) {
  struct Case {
    const char* name;
    QString text;
    QString expected;
  };
  // Halves round away from zero: -0.25 gives -0.3 and -7.5 gives -8. FormatFixed rounds to 15
  // significant digits first, since 0.285 is stored slightly below its decimal value and would
  // otherwise give 0.28. The section is chosen after rounding: 0.01 under "0.0" becomes 0.0, so
  // the third one is used. A negative section supplies its own sign, so -2.5 becomes (2.5).
  const Case cases[] = {
      {"pattern, optional decimals", fs::FormatFloat("##0.##", 1234.5), "1234.5"},
      {"pattern, no decimals rounds half up", fs::FormatFloat("##0.", 1234.5), "1235"},
      {"pattern, comma separator", fs::FormatFloat("##0.#", 1234.5, ','), "1234,5"},
      {"pattern, required decimals", fs::FormatFloat("0.00", 2), "2.00"},
      {"pattern, grouping", fs::FormatFloat("#,##0.##", 1234567.891), "1,234,567.89"},
      {"pattern, negative", fs::FormatFloat("0.0", -0.25), "-0.3"},
      {"pattern, small value without leading zero", fs::FormatFloat("#.##", 0.5), ".5"},
      {"pattern, general", fs::FormatFloat("0.########", 1.0 / 3), "0.33333333"},
      {"pattern, literal text", fs::FormatFloat("'$'0.00' yuan'", 3.5), "$3.50 yuan"},
      {"pattern, negative section", fs::FormatFloat("0.0;(0.0)", -2.5), "(2.5)"},
      {"pattern, zero section", fs::FormatFloat("0.0;-0.0;'nil'", 0.01), "nil"},
      {"fixed", fs::FormatFixed(1234.5, 15, 2, ','), "1234,50"},
      {"fixed, 15 significant digits first", fs::FormatFixed(0.285, 15, 2), "0.29"},
      {"fixed, carry", fs::FormatFixed(9.999, 15, 2), "10.00"},
      {"fixed, no decimals", fs::FormatFixed(-7.5, 15, 0), "-8"},
      {"fixed, tiny", fs::FormatFixed(0.004, 15, 2), "0.00"},
      {"number", fs::FormatNumber(-1234567.5, 15, 2), "-1,234,567.50"},
      {"number, short", fs::FormatNumber(12.345, 15, 1), "12.3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}
