/*
 * Turns numbers and dates into text by pattern strings, with no state kept between calls.
 * FormatFloat picks a section of the pattern by the sign of the value and gives it to
 * FormatSection, which reads it twice: first to count the placeholders and build the digits, then
 * to copy the literal text around them. FormatDateTime reads its pattern once, a run of equal
 * letters at a time.
 */
#include "platform/db/display_format.h"

#include <QStringList>
#include <cmath>

namespace endo::db {
namespace {

// Splits at ";" outside quotes.
QStringList Sections(const QString& pattern) {
  // Quotes stay in the pieces because FormatSection has to recognise them again. The last piece is
  // added even when empty, so the list has at least one entry.
  QStringList out;
  QString cur;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      out << cur;
      cur.clear();
      continue;
    }
    cur += c;
  }
  out << cur;
  return out;
}

QString FormatSection(const QString& pattern, double value) {
  // Placeholders of the integer and the fraction part, grouping, and where
  // the digits go among the literal text.
  int intZeros = 0, fracZeros = 0, fracHashes = 0;
  bool dot = false, grouping = false, anyDigit = false;
  QChar quote;
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if (c == '\'' || c == '"')
      quote = c;
    else if (c == '0') {
      anyDigit = true;
      dot ? ++fracZeros : ++intZeros;
    } else if (c == '#') {
      anyDigit = true;
      if (dot) ++fracHashes;
    } else if (c == '.')
      dot = true;
    else if (c == ',')
      grouping = true;
  }
  QString digits;
  if (anyDigit) {
    const int decimals = fracZeros + fracHashes;
    // Rounds to the most decimals the pattern allows; the zeros past fracZeros then go: 2.5 in
    // 0.0## becomes 2.500, then 2.5.
    digits = QString::number(std::fabs(value), 'f', decimals);
    QString intPart = digits.section('.', 0, 0), frac = digits.section('.', 1);
    while (frac.size() > fracZeros && frac.endsWith('0')) frac.chop(1);
    // With no '0' before the point a lone zero is dropped: 0.5 in #.## gives .5.
    if (intPart == "0" && intZeros == 0) intPart.clear();
    while (intPart.size() < intZeros) intPart.prepend('0');
    // Works from the right so that the positions still to come stay valid: 1234567 takes a comma
    // at 4, then at 1, giving 1,234,567.
    if (grouping)
      for (int p = int(intPart.size()) - 3; p > 0; p -= 3) intPart.insert(p, ',');
    digits = frac.isEmpty() ? intPart : intPart + '.' + frac;
  }
  // Literal text before the first and after the last placeholder stays.
  QString out;
  bool placed = false;
  quote = QChar();
  for (QChar c : pattern) {
    if (!quote.isNull()) {
      if (c == quote)
        quote = QChar();
      else
        out += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '0' || c == '#' || c == '.' || c == ',') {
      if (!placed) {
        out += digits;
        placed = true;
      }
    } else {
      out += c;
    }
  }
  return out;
}

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

}  // namespace

QString FormatFloat(const QString& pattern, double value) {
  if (pattern.isEmpty()) return QString::number(value, 'g', 15);
  const QStringList s = Sections(pattern);
  if (value == 0 && s.size() >= 3 && !s[2].isEmpty()) return FormatSection(s[2], value);
  // -1234.5 in 0.00;(0.00) gives (1234.50). An empty section falls through to the first one.
  if (value < 0 && s.size() >= 2 && !s[1].isEmpty()) return FormatSection(s[1], value);
  const QString text = FormatSection(s[0], value);
  // Without a negative section the sign goes in front, unless the value
  // shows as zero.
  if (value < 0) {
    bool nonZero = false;
    for (QChar c : text)
      if (c.isDigit() && c != '0') nonZero = true;
    // So -0.001 in 0.00 reads 0.00, not -0.00.
    if (nonZero) return '-' + text;
  }
  return text;
}

QString FormatDateTime(const QString& pattern, const QDateTime& d) {
  QString out;
  // Tells minutes from months for 'm': in yyyy-mm-dd hh:mm the first mm follows no hour and is the
  // month, the second is the minutes.
  bool afterHour = false;
  for (int i = 0; i < pattern.size();) {
    const QChar raw = pattern[i];
    if (raw == '"' || raw == '\'') {
      const int end = int(pattern.indexOf(raw, i + 1));
      // A quote without its end makes the rest of the pattern literal.
      const int stop = end < 0 ? int(pattern.size()) : end;
      out += pattern.mid(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    const QChar c = raw.toLower();
    int n = 1;
    while (i + n < pattern.size() && pattern[i + n].toLower() == c) ++n;
    if (c == 'y') {
      out += n >= 3 ? QString::number(d.date().year()) : Two(d.date().year() % 100);
    } else if (c == 'm') {
      const int v = afterHour ? d.time().minute() : d.date().month();
      out += n >= 2 ? Two(v) : QString::number(v);
      afterHour = false;
    } else if (c == 'd') {
      out += n >= 2 ? Two(d.date().day()) : QString::number(d.date().day());
    } else if (c == 'h') {
      out += n >= 2 ? Two(d.time().hour()) : QString::number(d.time().hour());
      afterHour = true;
    } else if (c == 'n') {
      out += n >= 2 ? Two(d.time().minute()) : QString::number(d.time().minute());
      afterHour = false;
    } else if (c == 's') {
      out += n >= 2 ? Two(d.time().second()) : QString::number(d.time().second());
    } else {
      // Copied from the pattern, not from the lower-cased c, so letters keep their case.
      out += pattern.mid(i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace endo::db
