// Text and number utilities: Chinese money amounts and numerals, line
// wrapping with the line-start rule, brackets, quoting and font sizes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "platform/base/codepage.h"
#include "platform/base/exception.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_globals.h"

namespace {

// Checks the text and number functions of the report engine, mostly by running local tables of
// inputs through one function and comparing the result with a literal Chinese or Latin string. The
// wrapping tests share GbWidth, a fixed measure that makes line breaks independent of installed
// fonts, and Wrap, which strips the end mark from each line. Some tests change state shared by the
// whole process: the empty-values flag, the Chinese font-size flag, the localization hook and the
// global variables. Each of them puts that state back at its end, because later tests in the same
// run read it.
TEST(ChineseNumbersTest, MoneyAmountsInCapitals) {
  const struct {
    double amount;
    // 整 closes an amount that ends at 圆 or 角; one that goes on to 分 or further has none. A leading
    // ten is written 拾 without 壹 (15 gives 拾伍), but inside a number the 壹 stays (1010 gives
    // 壹仟零壹拾). The fourth decimal has no unit, so 1.2345 ends in a bare 伍.
    const char* text;
  } cases[] = {
      {0, "零整"},
      {1005, "壹仟零伍圆整"},
      {10.5, "拾圆伍角整"},
      {100001, "拾万零壹圆整"},
      {-3.25, "负叁圆贰角伍分"},
      {0.5, "伍角整"},
      {1.05, "壹圆零角伍分"},
      {1010, "壹仟零壹拾圆整"},
      {100000001, "壹亿零壹圆整"},
      {123456789.12, "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖圆壹角贰分"},
      {2000000000000.0, "贰兆圆整"},
      {1.2345, "壹圆贰角叁分肆厘伍"},
      {15, "拾伍圆整"},
      // Large amounts keep their exact digits.
      {922337203685477.0, "玖佰贰拾贰兆叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆整"},
      {-922337203685477.5, "负玖佰贰拾贰兆叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆伍角整"},
      {123456789012.34, "壹仟贰佰叁拾肆亿伍仟陆佰柒拾捌万玖仟零壹拾贰圆叁角肆分"},
  };
  for (const auto& c : cases) EXPECT_EQ(RMCurrencyToChineseCapital(c.amount), QString::fromUtf8(c.text)) << c.amount;

  // The currency value itself, to the last of its four decimals.
  const struct {
    // The amount times 10000, as a whole number: 10050 is 1.0050. The two limits of qint64 end in
    // 5807 and 5808, digits that a double of this size could not carry.
    qint64 raw;
    const char* text;
  } exact[] = {
      {std::numeric_limits<qint64>::max(), "玖佰贰拾贰兆叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆伍角捌分零厘柒"},
      {std::numeric_limits<qint64>::min(),
       "负玖佰贰拾贰兆叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆伍角捌分零厘捌"},
      {10050, "壹圆零角零分伍厘"},
  };
  for (const auto& c : exact)
    EXPECT_EQ(RMCurrencyToChineseCapital(TCurrency::FromRaw(c.raw)), QString::fromUtf8(c.text)) << c.raw;

  // Outside the currency range.
  for (double amount : {922337203685478.0, -922337203685478.0, 1e16, std::nan(""), HUGE_VAL}) {
    // The range ends near 922337203685477.58, so 922337203685478 is just beyond it on either side.
    // The catch block, unlike EXPECT_THROW, lets the message be compared too.
    try {
      RMCurrencyToChineseCapital(amount);
      ADD_FAILURE() << amount;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "Money amount out of range") << amount;
    }
  }
}

TEST(ChineseNumbersTest, OrdinaryNumerals) {
  const struct {
    const char* number;
    // A leading ten drops its 一 (12.5 gives 十二点五), but not after a minus sign (-15 gives 负一十五). A
    // zero before the decimal point is not read, so 0.5 starts with 点, while 0.001 comes out as
    // plain 零.
    const char* text;
  } cases[] = {
      {"0", "零"},
      {"0.001", "零"},
      {"12.5", "十二点五"},
      {"100000", "十万"},
      {"1000000", "一百万"},
      {"1005", "一千零五"},
      {"0.5", "点五"},
      {"0.05", "点零五"},
      {"3.14", "三点一四"},
      {"10010", "一万零一十"},
      {"110", "一百一十"},
      {"-15", "负一十五"},
      {"-12.5", "负一十二点五"},
      {"1000005", "一百万零五"},
      {"100000000", "一亿"},
      {"123456789", "一亿二千三百四十五万六千七百八十九"},
      {"1000000000", "十亿"},
      {"2300000001", "二十三亿零一"},
      {"100001000", "一亿零一千"},
      {"999999999999", "九千九百九十九亿九千九百九十九万九千九百九十九"},
      // Group boundaries: one 零 for the zeros between two digits, also when
      // they end a group of four.
      {"1001", "一千零一"},
      {"10010", "一万零一十"},
      {"100100", "十万零一百"},
      {"1001000", "一百万零一千"},
      {"10000100", "一千万零一百"},
      {"100010000", "一亿零一万"},
      {"1000000001", "十亿零一"},
      {"1010000", "一百零一万"},
      {"1200300", "一百二十万零三百"},
      {"1000000000000", "一万亿"},
  };
  for (const auto& c : cases) EXPECT_EQ(RMNumberToChinese(c.number), QString::fromUtf8(c.text)) << c.number;
  EXPECT_THROW(RMNumberToChinese("abc"), EConvertError);
  // 1e15 raises the same error as text that is no number, while 1000000000000 in the table above
  // still converts.
  EXPECT_THROW(RMNumberToChinese("1e15"), EConvertError);
}

// Widths in bytes of the code page, three units a byte: a Chinese character
// is 6 wide, a Latin letter 3.
int GbWidth(const QString& s) { return 3 * int(endo::codepage::GbByteLength(s.toStdString())); }

// Wraps into a fresh list with a line height of 10 and returns the lines without their end mark,
// so that the tables can hold plain text.
QStringList Wrap(const QStringList& source, int maxWidth, bool rule, int* height = nullptr) {
  QStringList dest;
  const int h = RMWrapLines(source, dest, GbWidth, maxWidth, 10, rule);
  if (height) *height = h;
  for (QString& line : dest) {
    // Must stay an EXPECT: the ASSERT macros return without a value and do not compile in a
    // function that returns a list.
    EXPECT_TRUE(line.endsWith(QChar(1)));
    line.chop(1);
  }
  return dest;
}

TEST(WrapLinesTest, Cases) {
  const struct {
    const char* text;
    // In the units of GbWidth: 30 is room for five Chinese characters or ten Latin letters.
    int maxWidth;
    // Turns the line-start rule on. At width 12, 我们 fills the line and the full stop no longer
    // fits: with the rule 们 moves down along with it, without the rule the full stop stands alone
    // on the second line.
    bool rule;
    QStringList lines;
  } cases[] = {
      {"我们。", 12, true, {"我", "们。"}},  // the full stop never starts a line
      {"我们。", 12, false, {"我们", "。"}},
      {"abc def", 15, true, {"abc ", "def"}},
      {"abcdefgh", 15, true, {"abcd", "efgh"}},  // broken by characters, each narrower
      {"", 15, true, {""}},
      {"病人姓名：张三", 24, true, {"病人姓", "名：张三"}},
      {"病人姓名：张三", 24, false, {"病人姓名", "：张三"}},
      {"病人姓名：张三，男", 30, true, {"病人姓名：", "张三，男"}},  // exactly full is fine
      {"内镜所见good-looking黏膜", 36, true, {"内镜所见", "good-looking", "黏膜"}},
      {"a\r\nb", 30, true, {"a", "b"}},
      {"中", 3, true, {"中"}},  // too wide even alone: moved anyway
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Wrap({QString::fromUtf8(c.text)}, c.maxWidth, c.rule), c.lines) << c.text << " " << c.maxWidth;
  }
}

TEST(WrapLinesTest, HeightCountsLinesAndDestIsAppended) {
  QStringList dest = {"kept"};
  // At width 15 "abc def" breaks into two lines and "x" adds one, so the height is 3 * 7 = 21. The
  // line already in the list is not counted.
  const int h = RMWrapLines({"abc def", "x"}, dest, GbWidth, 15, 7, true);
  EXPECT_EQ(h, 21);
  EXPECT_EQ(dest.size(), 4);
  EXPECT_EQ(dest[0], "kept");
}

TEST(WrapLinesTest, EveryNoLineStartCharacterIsKnown) {
  for (const char* s : {"。", "，", "、", "；", "：", "？", "！", "…",  "·",  "‘",
                        "’",  "“",  "”",  "》", "〕", "）", "］", "｝", "】", "．"})
    EXPECT_TRUE(RMIsNoLineStartChar(QString::fromUtf8(s)[0])) << s;
  // Opening brackets, letters and digits may start a line.
  for (const char* s : {"我", "a", "(", "1"}) EXPECT_FALSE(RMIsNoLineStartChar(QString::fromUtf8(s)[0])) << s;
}

TEST(TextUtilsTest, BracketsQuotesAndSemicolons) {
  const struct {
    const char* text;
    int start;
    const char* inside;
    // Index of the closing bracket that matches the first opening one, or -1 if there is none.
    // Nested pairs are counted, and brackets inside quotes are skipped: in "x [A[1]] y" the
    // bracket at 6 closes the inner pair and the one at 7 ends the text.
    int stop;
  } brackets[] = {
      {"[A]", 0, "A", 2},
      {"x [A[1]] y", 0, "A[1]", 7},
      {"[IF(A=']', 1, 2)]", 0, "IF(A=']', 1, 2)", 16},
      {"[\"a]b\" + c]", 0, "\"a]b\" + c", 10},
      {"['it\"s]' + x]", 0, "'it\"s]' + x", 12},
      {"[open", 0, "open", -1},
  };
  for (const auto& b : brackets) {
    // Both positions are passed by reference, so the constant table row needs a local copy.
    int start = b.start, stop = 0;
    EXPECT_EQ(RMGetBracketedText(b.text, start, stop), QString::fromUtf8(b.inside)) << b.text;
    EXPECT_EQ(stop, b.stop) << b.text;
  }
  int start = 0, stop = 0;
  // While this flag is set, the bracketed text comes back empty. It is global and has to be
  // cleared again.
  RMEmptyValuesFlag = true;
  EXPECT_EQ(RMGetBracketedText("[A]", start, stop), "");
  RMEmptyValuesFlag = false;

  QStringList parts;
  RMSplitSemicolons("a;;b", parts);
  EXPECT_EQ(parts, (QStringList{"a", "", "b"}));
  // The list still holds three parts here, so this also shows that a call replaces the old
  // content. An empty part in the middle is kept, but a final semicolon adds none.
  RMSplitSemicolons("a;b;", parts);
  EXPECT_EQ(parts, (QStringList{"a", "b"}));

  EXPECT_EQ(RMUnquote("\"ab\""), "ab");
  // A pair of quotes with nothing between them is left as it is.
  EXPECT_EQ(RMUnquote("\"\""), "\"\"");
  EXPECT_EQ(RMReverseString("ab中"), "中ba");
  EXPECT_DOUBLE_EQ(RMStrToFloat(" 1,25 "), 1.25);
  EXPECT_THROW(RMStrToFloat("x"), EConvertError);
  EXPECT_DOUBLE_EQ(RMRoundTo(2, 1.005001), 1.01);
  EXPECT_DOUBLE_EQ(RMRoundTo(0, 0.4), 0);
  EXPECT_DOUBLE_EQ(RMRoundTo(0, 0.5), 1);
  // Halves go away from zero: -2.25 is exact in binary and gives -2.3, not -2.2.
  EXPECT_DOUBLE_EQ(RMRoundTo(1, -2.25), -2.3);
}

TEST(FontSizeTest, ChineseNamesAndNumbers) {
  RMGlobals();  // reads the Chinese-size flag from the string table
  ASSERT_TRUE(RMChineseFontSizes());
  QStringList names;
  RMFillFontSizeList(names);
  ASSERT_EQ(names.size(), 32);
  QComboBox combo;
  combo.setEditable(true);
  combo.addItems(names);
  RMSetFontSizeText(&combo, 12);
  EXPECT_EQ(combo.currentText(), "小四");
  EXPECT_EQ(RMGetFontSizeValue(&combo), 12);
  // 13 has no Chinese name, so the box shows the number itself.
  RMSetFontSizeText(&combo, 13);
  EXPECT_EQ(combo.currentText(), "13");
  EXPECT_EQ(RMGetFontSizeValue(&combo), 13);
  combo.setCurrentIndex(0);
  EXPECT_EQ(RMGetFontSizeValue(&combo), 42);
  combo.setCurrentIndex(31);
  EXPECT_EQ(RMGetFontSizeValue(&combo), 72);

  RMSetChineseFontSizes(false);
  // The list is refilled, not extended: 19 entries, not 32 + 19. The combo box keeps its Chinese
  // items, yet size 12 is now shown as a number.
  RMFillFontSizeList(names);
  EXPECT_EQ(names.first(), "5");
  EXPECT_EQ(names.size(), 19);
  RMSetFontSizeText(&combo, 12);
  EXPECT_EQ(combo.currentText(), "12");
  combo.setEditText("abc");
  EXPECT_EQ(RMGetFontSizeValue(&combo), 0);
  // Later tests in the process expect the flag to be on.
  RMSetChineseFontSizes(true);
}

TEST(LocaleTest, StringTableAndOverride) {
  EXPECT_EQ(RMLocalizedString(47209), "未命名");
  EXPECT_EQ(RMLocalizedString(47206), "错误");
  // An id that is not in the table gives an empty text, not an error.
  EXPECT_EQ(RMLocalizedString(44999), "");
  RMGetLocale()->OnLocalize = [](int id, QString& text) {
    if (id == 47206) text = "Error";
  };
  EXPECT_EQ(RMLocalizedString(47206), "Error");
  EXPECT_EQ(RMLocalizedString(47209), "未命名");  // empty answer: the table wins
  // The hook belongs to the shared locale object and would otherwise answer later lookups too.
  RMGetLocale()->OnLocalize = nullptr;
  EXPECT_EQ(RMGlobals().DateFormats.size(), 7);
  EXPECT_EQ(RMGlobals().BandTypeNames.value(22), "无");
  EXPECT_EQ(RMGlobals().DefaultCharset, 134);
}

// The captions of the designer's windows are Chinese: the restrictions, the
// aggregate and frame editors, a band's options, the palette's hints and the
// dictionary's pages.
TEST(LocaleTest, WindowCaptionsHaveNoEnglishWords) {
  const int ids[] = {45261, 45262, 45263, 45264, 45265, 45266, 45267, 45343, 45765, 45800, 47224, 47226, 47440};
  const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
  for (int id : ids) {
    const QString text = RMLocalizedString(id);
    // An empty text would pass the search for Latin words, so a missing caption has to be caught
    // here.
    EXPECT_FALSE(text.isEmpty()) << id;
    EXPECT_FALSE(word.match(text).hasMatch()) << id << ": " << text.toStdString();
  }
}

TEST(GlobalsTest, GlobalInterpreterKeepsVariables) {
  QStringList code, errors;
  RMGlobalInterpreter()->CompileScript({"BEGIN TestTotal := 2; TestTotal := TestTotal * 21 END"}, code, errors);
  // Stops here on a compile error, so that RunScript gets only code that compiled.
  ASSERT_TRUE(errors.isEmpty());
  RMGlobalInterpreter()->RunScript(code);
  // The script runs 2 * 21. The variable is found under a name in other case than the script used.
  EXPECT_EQ(RMGlobalVariables()->GetVariable("TESTTOTAL").toInt(), 42);
  EXPECT_NE(RMGlobalParser(), nullptr);
  RMGlobalVariables()->Delete(RMGlobalVariables()->IndexOf("TestTotal"));
}

}  // namespace
