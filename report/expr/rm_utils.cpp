/*
 * Cuts and converts report text, wraps it into lines, spells numbers and money in Chinese, and
 * handles font sizes, window places, component lookup and units. Wrapping runs from RMWrapLines
 * into Wrapper, which splits source lines into pieces, cuts pieces into chunks and fills output
 * lines with them. Money given as a double is checked and turned into a TCurrency, whose overload
 * does the spelling. The font-size functions share one process-wide setting and a fixed order of
 * names, so a combo box has to be filled and read under the same setting.
 */
#include "report/expr/rm_utils.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>
#include <cmath>
#include <set>
#include <string>

#include "platform/base/codepage.h"
#include "platform/core/application.h"
#include "platform/core/key_store.h"
#include "report/expr/rm_library.h"

// --- text ------------------------------------------------------------------------

QString RMUnquote(const QString& Text) {
  // Two quotes alone have size 2 and come back unchanged. Doubled quotes inside the text stay
  // doubled.
  if (Text.size() > 2 && Text.front() == u'"' && Text.back() == u'"') return Text.mid(1, Text.size() - 2);
  return Text;
}

void RMSplitSemicolons(const QString& Text, QStringList& List) {
  List.clear();
  QStringList parts = Text.split(QLatin1Char(';'));
  // Empty Text splits into one empty part, which is dropped here and leaves an empty list. Only
  // one part goes, so "a;;" still gives "a" and an empty part.
  if (!parts.isEmpty() && parts.back().isEmpty()) parts.removeLast();
  List = parts;
}

int RMMatchingBracket(const QString& Text, int Start) {
  const int n = int(Text.size());
  if (Start < 0 || Start >= n || Text[Start] != u'[') return -1;
  // In [a[1]"]"] the depth goes 1, 2, 1, the quoted bracket is skipped, and the last one, at index
  // 8, brings it to 0. A quote left open hides all brackets after it, which gives -1.
  int depth = 0;
  bool inDouble = false, inSingle = false;
  for (int i = Start; i < n; ++i) {
    const QChar c = Text[i];
    if (c == u'"' && !inSingle)
      inDouble = !inDouble;
    else if (c == u'\'' && !inDouble)
      inSingle = !inSingle;
    else if (!inDouble && !inSingle) {
      if (c == u'[')
        ++depth;
      else if (c == u']' && --depth == 0)
        return i;
    }
  }
  return -1;
}

QString RMGetBracketedText(const QString& Text, int& Start, int& Stop) {
  Start = int(Text.indexOf(QLatin1Char('['), std::max(0, Start)));
  if (Start < 0) {
    Stop = -1;
    return QString();
  }
  Stop = RMMatchingBracket(Text, Start);
  // Start and Stop are already set here, so a caller can step past the brackets even when the flag
  // blanks the text. For ab[cd]e they are 2 and 5, and mid(3, 2) gives cd.
  if (RMEmptyValuesFlag) return QString();
  const int end = Stop < 0 ? int(Text.size()) : Stop;
  return Text.mid(Start + 1, end - Start - 1);
}

QString RMReverseString(const QString& Text) {
  QString r;
  r.reserve(Text.size());
  // Reverses characters, keeping surrogate pairs in order.
  for (int i = int(Text.size()) - 1; i >= 0; --i) {
    if (Text[i].isLowSurrogate() && i > 0 && Text[i - 1].isHighSurrogate()) {
      r += Text[i - 1];
      r += Text[i];
      --i;
    } else {
      r += Text[i];
    }
  }
  return r;
}

double RMStrToFloat(const QString& Text) {
  QString t = Text.trimmed();
  // A comma is no thousands separator here: "1,234" reads as 1.234, while "1,234.5" ends up with
  // two points and throws, as empty text does.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double d = t.toDouble(&ok);
  if (!ok) throw EConvertError("'" + Text.trimmed().toStdString() + "' is not a valid floating point value");
  return d;
}

double RMRoundTo(int Decimals, double X) {
  // Decimals is clamped, so -2 rounds like 0. With 2 and 3.14159 the scale is 100, and 314.159
  // becomes 314, then 3.14.
  const double scale = std::pow(10.0, std::clamp(Decimals, 0, 15));
  const double r = std::round(X * scale) / scale;  // halves away from zero
  // Turns negative zero into plain 0: -0.04 at one decimal rounds to -0.0, which could otherwise
  // print with a minus sign.
  return r == 0 ? 0.0 : r;
}

// --- line wrapping -----------------------------------------------------------------

namespace {

// The GB2312 codes of the characters that may not begin a line.
const unsigned short kNoLineStartCodes[] = {
    0xA1A3, 0xA3AC, 0xA1A2, 0xA3BB, 0xA3BA, 0xA3BF, 0xA3A1, 0xA1AD, 0xA1AA, 0xA1A4, 0xA1A5, 0xA1AE, 0xA1AF, 0xA1B0,
    0xA1B1, 0xA1AB, 0xA1C3, 0xA3A2, 0xA3A7, 0xA3E0, 0xA3FC, 0xA1B2, 0xA1B3, 0xA1B4, 0xA1B5, 0xA1B6, 0xA1B7, 0xA1B8,
    0xA1B9, 0xA1BA, 0xA1BB, 0xA3AE, 0xA1BC, 0xA1BD, 0xA1BE, 0xA1BF, 0xA3A8, 0xA3A9, 0xA3DB, 0xA3DD, 0xA3FB, 0xA3FD};

// Built once, on first use. The wrapper compares code points, so each code is split into its high
// and low byte, converted to UTF-8 and decoded.
const std::set<char32_t>& NoLineStartSet() {
  static const std::set<char32_t> set = [] {
    std::set<char32_t> s;
    for (unsigned short code : kNoLineStartCodes) {
      const std::string gb{char(code >> 8), char(code & 0xFF)};
      const std::string utf8 = endo::codepage::GbToUtf8(gb);
      std::size_t pos = 0;
      s.insert(endo::codepage::NextUtf8(utf8, pos));
    }
    return s;
  }();
  return set;
}

// One character of the text (a code point, possibly a surrogate pair).
struct Ch {
  QString text;
  char32_t cp;
  bool wide;  // more than one byte in the code page
};

std::vector<Ch> Characters(const QString& s) {
  std::vector<Ch> out;
  out.reserve(size_t(s.size()));
  for (int i = 0; i < s.size(); ++i) {
    char32_t cp = s[i].unicode();
    QString t(s[i]);
    // A proper pair becomes one entry, so wrapping cannot cut it in two; a lone surrogate stays an
    // entry of its own.
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(s[i], s[i + 1]);
      t += s[i + 1];
      ++i;
    }
    out.push_back(Ch{t, cp, endo::codepage::GbByteLength(cp) > 1});
  }
  return out;
}

// State of one RMWrapLines call. line is the output line being filled; flushed means nothing was
// added since the last Flush, which keeps WrapPiece from ending a piece with an extra empty line.
// Both start afresh with each piece, while total and dest grow over all source lines.
struct Wrapper {
  const TRMTextWidth& width;
  int maxWidth;
  int lineHeight;
  bool rule;
  QStringList& dest;
  int total = 0;
  QString line;
  bool flushed = false;

  void Flush() {
    dest.append(line + QChar(1));
    total += lineHeight;
    line.clear();
    flushed = true;
  }

  // Adds the characters from "from" up to, but not including, "to" if they fit, else closes the
  // line and tries again on an empty one. A chunk too wide even for that is broken up: at 10 units
  // a character and a width of 35, abcde gives abc, then de.
  void AddChunk(const std::vector<Ch>& chars, size_t from, size_t to) {
    while (from < to) {
      QString chunk;
      for (size_t k = from; k < to; ++k) chunk += chars[k].text;
      if (width(line + chunk) <= maxWidth) {
        line += chunk;
        if (!chunk.isEmpty()) flushed = false;
        return;
      }
      if (line.isEmpty()) {
        // Break the chunk by characters; the first always goes.
        line += chars[from].text;
        // Taking one character unmeasured moves from forward, so the loop ends even when maxWidth
        // is less than one character.
        ++from;
        while (from < to && width(line + chars[from].text) < maxWidth) {
          line += chars[from].text;
          ++from;
        }
        flushed = false;
      }
      Flush();
    }
  }

  void WrapPiece(const QString& piece) {
    line.clear();
    flushed = false;
    const std::vector<Ch> chars = Characters(piece);
    size_t i = 0;
    while (i < chars.size()) {
      // A narrow run includes its break character: "ab cd-e" gives "ab ", "cd-" and "e". The blank
      // is therefore measured with its word.
      size_t end = i + 1;
      if (!chars[i].wide) {
        end = i;
        while (end < chars.size() && !chars[end].wide) {
          const char32_t c = chars[end].cp;
          ++end;
          if (c == U'\r' || c == U' ' || c == U'-') break;
        }
      }
      // Looks one character ahead. If the chunk and the barred character after it do not both fit,
      // the line is closed first and they move down together: with a width of 3 and two characters
      // on the line, one more plus a barred one would need 4. An empty line is not closed, as that
      // would only add a blank one.
      if (rule && end < chars.size() && chars[end].wide && NoLineStartSet().count(chars[end].cp) && !line.isEmpty()) {
        QString chunk;
        for (size_t k = i; k < end; ++k) chunk += chars[k].text;
        if (width(line + chunk + chars[end].text) > maxWidth) Flush();
      }
      AddChunk(chars, i, end);
      i = end;
    }
    // An empty piece arrives here with flushed still false and gives one empty line, so blank
    // source lines are kept.
    if (!flushed) Flush();
  }

  void WrapLine(QString text) {
    // Carriage returns separate pieces and line feeds just vanish, so CR LF breaks once and a lone
    // line feed joins the text around it. The pieces hold no CR, so the recursion goes one level
    // deep.
    text.remove(QLatin1Char('\n'));
    if (text.contains(QLatin1Char('\r'))) {
      for (const QString& piece : text.split(QLatin1Char('\r'))) WrapLine(piece);
      return;
    }
    WrapPiece(text);
  }
};

}  // namespace

bool RMIsNoLineStartChar(QChar c) { return NoLineStartSet().count(c.unicode()) > 0; }

int RMWrapLines(const QStringList& Source, QStringList& Dest, const TRMTextWidth& TextWidth, int MaxWidth,
                int LineHeight, bool NoLineStartRule) {
  // The values follow the order of Wrapper's fields; maxWidth and lineHeight are both int, so
  // swapping them there would still compile.
  Wrapper w{TextWidth, MaxWidth, LineHeight, NoLineStartRule, Dest, 0, QString(), false};
  for (const QString& line : Source) w.WrapLine(line);
  return w.total;
}

int RMWrapLines(const QStringList& Source, QStringList& Dest, const QFontMetrics& Metrics, int MaxWidth, int LineHeight,
                bool NoLineStartRule) {
  const TRMTextWidth width = [&Metrics](const QString& s) { return Metrics.horizontalAdvance(s); };
  return RMWrapLines(Source, Dest, width, MaxWidth, LineHeight, NoLineStartRule);
}

// --- numbers in Chinese --------------------------------------------------------------

namespace {

// The code below computes indexes into this table: 0 to 9 digits, 10 to 12 places within a group
// (9 + p), 13 to 15 group words (12 + g), 16 圆, 17 to 19 the decimal units (17 + k), 21 负, 22 整.
const char16_t* const kMoney[] = {u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖", u"拾", u"佰",
                                  u"仟", u"万", u"亿", u"兆", u"圆", u"角", u"分", u"厘", u"点", u"负", u"整"};
QString Money(int i) { return QString::fromUtf16(kMoney[i]); }

const char16_t* const kDigits[] = {u"零", u"一", u"二", u"三", u"四", u"五", u"六", u"七", u"八", u"九"};
QString Digit(int d) { return QString::fromUtf16(kDigits[d]); }

// A whole number above 0, digit by digit from the highest place: each digit
// with its place word, 万 after a group of four that holds a digit, 亿 after
// the group of 10^8, and one 零 for a run of zeros between two digits, also
// where the run crosses a group (1001000 is 一百万零一千, 100010000 is
// 一亿零一万); zeros at the end are silent.
QString IntegerText(quint64 n) {
  static const char16_t* const places[] = {u"", u"十", u"百", u"千"};
  const QString digits = QString::number(n);
  const int count = int(digits.size());
  QString s;
  bool pendingZero = false;
  bool groupHasDigit = false;
  for (int k = 0; k < count; ++k) {
    // power is the exponent of ten of digit k. For 10^12 the 1 gets 万 at power 12 and 亿 follows at
    // power 8, giving 一万亿.
    const int power = count - 1 - k;
    const int d = digits[k].digitValue();
    if (d == 0) {
      pendingZero = true;  // never at the start: the first digit is not 0
    } else {
      if (pendingZero) s += Digit(0);
      pendingZero = false;
      s += Digit(d) + QString::fromUtf16(places[power % 4]);
      groupHasDigit = true;
    }
    if (power > 0 && power % 4 == 0) {
      // 亿 always (the number reaches that place); 万 only for a group with
      // a digit, so that 100000000 is 一亿, not 一亿万.
      if (power % 8 == 0)
        s += QStringLiteral("亿");
      else if (groupHasDigit)
        s += QStringLiteral("万");
      groupHasDigit = false;
    }
  }
  return s;
}

}  // namespace

namespace {

// Largest currency value: 922337203685477.5807 (ten-thousandths in 64 bits).
constexpr quint64 kMaxCurrencyUnits = 922337203685477ULL;
constexpr quint64 kMaxCurrencyFraction = 5807;

[[noreturn]] void MoneyOutOfRange() { throw EConvertError("Money amount out of range"); }

}  // namespace

QString RMCurrencyToChineseCapital(double Amount) {
  // Whole units and ten-thousandths are taken apart, so that a large amount
  // keeps its exact digits instead of the rounding of Amount * 10000.
  if (!std::isfinite(Amount) || std::fabs(Amount) >= double(kMaxCurrencyUnits + 1)) MoneyOutOfRange();
  double whole = 0;
  const double fraction = std::modf(std::fabs(Amount), &whole);
  quint64 units = quint64(whole);
  // Rounding can reach a full unit: 1.99996 gives 10000 here, which is carried below to 2 units
  // and 0.
  quint64 tenThousandths = quint64(std::llround(fraction * 10000.0));
  if (tenThousandths == 10000) {
    ++units;
    tenThousandths = 0;
  }
  // An amount that rounds to nothing loses its sign, so -0.00001 is spelled like 0.
  const bool negative = Amount < 0 && (units > 0 || tenThousandths > 0);
  // A signed 64-bit number reaches one step further below zero, so the fraction limit is 5808
  // there and 5807 above zero.
  if (units > kMaxCurrencyUnits ||
      (units == kMaxCurrencyUnits && tenThousandths > kMaxCurrencyFraction + (negative ? 1 : 0)))
    MoneyOutOfRange();
  const quint64 magnitude = units * 10000 + tenThousandths;
  // Negating magnitude - 1 and then subtracting 1 also works for the lowest value, whose magnitude
  // 2^63 does not fit a qint64. A negative amount has a magnitude of at least 1, so the
  // subtraction cannot wrap.
  return RMCurrencyToChineseCapital(TCurrency::FromRaw(negative ? -qint64(magnitude - 1) - 1 : qint64(magnitude)));
}

QString RMCurrencyToChineseCapital(TCurrency Amount) {
  const bool negative = Amount.value < 0;
  // The magnitude of the smallest value does not fit a signed 64-bit number.
  const quint64 absRaw = negative ? quint64(-(Amount.value + 1)) + 1 : quint64(Amount.value);
  const QString intDigits = QString::number(absRaw / 10000);
  // Padding keeps each digit in its place: 3.05 leaves 500, padded to 0500 and then cut to 05.
  QString fracDigits = QStringLiteral("%1").arg(absRaw % 10000, 4, 10, QLatin1Char('0'));
  while (fracDigits.endsWith(u'0')) fracDigits.chop(1);

  // Reversed, index g * 4 + p is the power of ten. A currency value has at most 15 whole digits,
  // so g ends at 3 and its word at 兆.
  const QString reversed = RMReverseString(intDigits);
  QString result;
  // Tells whether the digit one place lower was 0; starting true keeps trailing zeros silent. In
  // 1005 the 5 gives 伍, the first 0 puts 零 before it, the second adds nothing, and the 1 completes
  // 壹仟零伍.
  bool zero = true;
  for (int g = 0; g * 4 < reversed.size(); ++g) {
    QString group;
    bool allZero = true;
    for (int p = 0; p < 4 && g * 4 + p < reversed.size(); ++p) {
      const int d = reversed[g * 4 + p].digitValue();
      if (d == 0) {
        if (!zero && p != 0) group = Money(0) + group;
        zero = true;
      } else {
        allZero = false;
        group = Money(d) + (p > 0 ? Money(9 + p) : QString()) + group;
        zero = false;
      }
    }
    if (!allZero && !group.isEmpty()) {
      if (g == 0)
        result = group;
      else
        result = group + Money(12 + g) + result;  // 万, 亿, 兆
    } else if (!result.isEmpty() && !result.startsWith(Money(0))) {
      // A group of four zeros between others is read as one 零: 100001234 becomes 壹亿零壹仟贰佰叁拾肆.
      result = Money(0) + result;
    }
  }
  if (!result.isEmpty()) result += Money(16);
  for (int k = 0; k < fracDigits.size(); ++k) {
    result += Money(fracDigits[k].digitValue());
    if (k < 3) result += Money(17 + k);
  }
  if (result.isEmpty()) result = Money(0);
  if (result.startsWith(Money(1) + Money(10))) result.remove(0, 1);
  // The sign goes on after 壹拾 was shortened, so -15 gives 负拾伍圆整; with the sign in front, that test
  // would not match.
  if (negative) result = Money(21) + result;
  // Rounded to hundredths, 3.2 gives 320, whose last digit 0 adds 整, while 3.25 gives 325 and gets
  // none.
  const qint64 hundredths = (absRaw + 50) / 100;
  if (hundredths % 10 == 0) result += Money(22);
  return result;
}

QString RMNumberToChinese(const QString& Text) {
  double value = RMStrToFloat(Text);
  if (!std::isfinite(value) || std::fabs(value) >= 1e15)
    throw EConvertError("'" + Text.trimmed().toStdString() + "' is too large for Chinese numerals");
  QString result;
  if (value < 0) {
    value = -value;
    result = QStringLiteral("负");
  }
  // Two decimals, rounded as the fixed-point formatting rounds.
  const QString fixed = QString::number(value, 'f', 2);
  // This format writes a point and two digits for every finite value, so dot + 1 and dot + 2
  // exist. Its rounding carries into the whole part: 999.999 becomes 1000.00.
  const int dot = int(fixed.indexOf(u'.'));
  const quint64 whole = fixed.left(dot).toULongLong();
  const int d1 = fixed[dot + 1].digitValue(), d2 = fixed[dot + 2].digitValue();
  // Zero (also a value that rounds to it) is written as the one digit 零,
  // never as empty text.
  if (whole == 0 && d1 == 0 && d2 == 0) return Digit(0);
  // IntegerText expects a number above 0; a value below 1 starts with its point, so 0.5 becomes
  // 点五.
  if (whole > 0) result += IntegerText(whole);
  if (d1 == 0 && d2 != 0)
    result += QStringLiteral("点") + Digit(0) + Digit(d2);
  else if (d1 != 0)
    result += QStringLiteral("点") + Digit(d1) + (d2 != 0 ? Digit(d2) : QString());
  // Only a leading 一十 is shortened; after 负 it stays (负一十五).
  if (result.startsWith(QStringLiteral("一十"))) result.remove(0, 1);
  return result;
}

// --- font sizes ---------------------------------------------------------------------

namespace {
// Entry i is the point size of name i in RMFontSizeNames. The bounds 13 and 12 below come from
// this length, so they change together with both tables.
const int kChinesePoints[13] = {42, 36, 26, 24, 22, 18, 16, 15, 14, 12, 11, 9, 8};
bool g_chineseSizes = true;
}  // namespace

const QStringList& RMFontSizeNames() {
  static const QStringList names = {QStringLiteral("初号"),
                                    QStringLiteral("小初"),
                                    QStringLiteral("一号"),
                                    QStringLiteral("小一"),
                                    QStringLiteral("二号"),
                                    QStringLiteral("小二"),
                                    QStringLiteral("三号"),
                                    QStringLiteral("小三"),
                                    QStringLiteral("四号"),
                                    QStringLiteral("小四"),
                                    QStringLiteral("五号"),
                                    QStringLiteral("小五"),
                                    QStringLiteral("六号"),
                                    "5",
                                    "6",
                                    "7",
                                    "8",
                                    "9",
                                    "10",
                                    "11",
                                    "12",
                                    "14",
                                    "16",
                                    "18",
                                    "20",
                                    "22",
                                    "24",
                                    "26",
                                    "28",
                                    "36",
                                    "48",
                                    "72"};
  return names;
}

int RMChineseFontSizePoints(int Index) { return Index >= 0 && Index < 13 ? kChinesePoints[Index] : 0; }
bool RMChineseFontSizes() { return g_chineseSizes; }
void RMSetChineseFontSizes(bool On) { g_chineseSizes = On; }

void RMFillFontSizeList(QStringList& List) {
  List.clear();
  const QStringList& names = RMFontSizeNames();
  // With the Chinese sizes on, a row number equals its index in kChinesePoints, which
  // RMGetFontSizeValue relies on.
  List = g_chineseSizes ? names : names.mid(13);
}

void RMSetFontSizeText(QComboBox* Combo, int Points) {
  // With the Chinese sizes on, 9 points becomes 小五, while 10 is not in kChinesePoints and stays
  // "10".
  QString text = QString::number(Points);
  if (g_chineseSizes) {
    for (int i = 0; i < 13; ++i)
      if (kChinesePoints[i] == Points) {
        text = RMFontSizeNames()[i];
        break;
      }
  }
  // Selects the item of that text when the list has one, so that reading
  // the size back takes the item's point size.
  const int index = Combo->findText(text);
  if (index >= 0)
    Combo->setCurrentIndex(index);
  else
    Combo->setCurrentIndex(-1);
  // Comes after the index, since choosing an item rewrites the edit text. In an editable box a
  // size without an item, such as 13, is shown this way.
  Combo->setEditText(text);
  if (!Combo->isEditable()) Combo->setCurrentText(text);
}

int RMGetFontSizeValue(const QComboBox* Combo) {
  bool ok = false;
  if (g_chineseSizes) {
    const int index = Combo->currentIndex();
    // The row counts only while its own text is shown. Text typed over it is read as a number
    // below and gives 0 when it is none.
    if (index >= 0 && Combo->itemText(index) == Combo->currentText()) {
      if (index <= 12) return kChinesePoints[index];
      const int n = Combo->itemText(index).toInt(&ok);
      if (!ok) throw EConvertError("'" + Combo->itemText(index).toStdString() + "' is not a valid integer value");
      return n;
    }
  }
  const int n = Combo->currentText().trimmed().toInt(&ok);
  return ok ? n : 0;
}

// --- window placement -------------------------------------------------------------------

void RMSaveFormPosition(const QWidget* Form) {
  // A maximised window's geometry is the area it fills on the screen; normalGeometry is the place
  // it returns to.
  RMSaveFormPosition(Form, Form->isMaximized() ? Form->normalGeometry() : Form->geometry());
}

void RMSaveFormPosition(const QWidget* Form, const QRect& r) {
  // One write of the store for the six values, not one each.
  TRegistryBatch batch;
  TRegistryIniFile ini(RMRegistryKey());
  // The class name is the key, so windows of the same class share one stored place.
  const QString section = QStringLiteral("Form\\") + QString::fromLatin1(Form->metaObject()->className());
  ini.WriteBool(section, QStringLiteral("isVisible"), Form->isVisible());
  ini.WriteInteger(section, QStringLiteral("XPosition"), r.x());
  ini.WriteInteger(section, QStringLiteral("YPosition"), r.y());
  ini.WriteInteger(section, QStringLiteral("Width"), r.width());
  ini.WriteInteger(section, QStringLiteral("Height"), r.height());
  ini.WriteBool(section, QStringLiteral("Maximized"), Form->isMaximized());
  batch.Commit();
}

void RMRestoreFormPosition(QWidget* Form) {
  const TRegistryBatch reading;  // one reading of the store for the five values
  TRegistryIniFile ini(RMRegistryKey());
  const QString section = QStringLiteral("Form\\") + QString::fromLatin1(Form->metaObject()->className());
  // Only a stored false changes the window state; a stored true or a missing value leaves it
  // alone.
  if (!ini.ReadBool(section, QStringLiteral("Maximized"), true))
    Form->setWindowState(Form->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  // The present geometry serves as the default, so a window never saved before keeps its place.
  const QRect r = Form->geometry();
  Form->setGeometry(ini.ReadInteger(section, QStringLiteral("XPosition"), r.x()),
                    ini.ReadInteger(section, QStringLiteral("YPosition"), r.y()),
                    ini.ReadInteger(section, QStringLiteral("Width"), r.width()),
                    ini.ReadInteger(section, QStringLiteral("Height"), r.height()));
}

// --- components -------------------------------------------------------------------------

namespace {
QObject* GlobalComponent(const QString& name) {
  if (QWidget* form = endo::Application()->FindComponent(name)) return form;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

// findChildren searches all levels, so the child may sit inside other widgets; case is ignored and
// the first match wins.
QObject* ChildNamed(QObject* parent, const QString& name) {
  if (!parent) return nullptr;
  for (QObject* child : parent->findChildren<QObject*>())
    if (child->objectName().compare(name, Qt::CaseInsensitive) == 0) return child;
  return nullptr;
}
}  // namespace

QObject* RMFindComponentByPath(QObject* Owner, const QString& Name) {
  const QStringList parts = Name.split(QLatin1Char('.'));
  QObject* found = nullptr;
  if (parts.size() == 1) {
    found = ChildNamed(Owner, parts[0]);
  } else if (parts.size() <= 3) {
    found = GlobalComponent(parts[0]);
    // Stops at the first part not found. A name of four or more parts skips both branches and
    // throws below.
    for (int i = 1; found && i < parts.size(); ++i) found = ChildNamed(found, parts[i]);
  }
  if (!found) throw EClassNotFound("Missing " + Name.toStdString());
  return found;
}

// --- units ---------------------------------------------------------------------

double RMConvertToUnits(int Kind, double X) {
  // At 96 dpi a pixel is 254 / 96, about 2.6458 tenths of a millimetre, so 96 pixels give 254 for
  // kind 1.
  const double perPixel = 254.0 / RMScreenDpi;
  switch (Kind) {
    case 1:
      return X * perPixel;
    case 2:
      return X * perPixel * 0.03937 / 100;
    default:
      return X;
  }
}

double RMConvertFromUnits(int Kind, double X) {
  // Divides by the factors RMConvertToUnits multiplies by; a change to one has to be made in both,
  // or values drift on the way there and back.
  const double perPixel = 254.0 / RMScreenDpi;
  switch (Kind) {
    case 1:
      return X / perPixel;
    case 2:
      return X / (perPixel * 0.03937 / 100);
    default:
      return X;
  }
}
