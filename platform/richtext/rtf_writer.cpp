// RTF writer: the subset the reader understands, code page 936.
#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <cmath>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/core/codepage_qt.h"
#include "platform/richtext/rtf.h"

namespace endo::richtext {
namespace {

// An inch has 1440 twips, so 15 to a pixel stands for 96 pixels to the inch.
constexpr double kTwipsPerPixel = 15.0;

int Twips(double Pixels) { return static_cast<int>(std::lround(Pixels * kTwipsPerPixel)); }

// Writes the byte as \'hh; a double-byte character takes two calls, lead byte first.
void AppendHex(QByteArray& Out, unsigned char b) {
  static const char kDigits[] = "0123456789abcdef";
  Out += "\\'";
  Out += kDigits[b >> 4];
  Out += kDigits[b & 15];
}

// One character (or surrogate half) as RTF text.
void AppendChar(QByteArray& Out, const QString& Text, qsizetype& i) {
  const QChar c = Text[i];
  const char16_t u = c.unicode();
  if (u == '\\' || u == '{' || u == '}') {
    Out += '\\';
    Out += static_cast<char>(u);
  } else if (u == '\t') {
    // The trailing space ends the control word and is swallowed by the reader; without it a
    // following letter would be read as part of the word.
    Out += "\\tab ";
  } else if (u == QChar::LineSeparator || u == '\n') {
    Out += "\\line ";
  } else if (u == 0x00A0) {
    Out += "\\~";
  } else if (u >= 0x20 && u < 0x80) {
    Out += static_cast<char>(u);
  } else if (u < 0x20) {
    // Control characters have no text form.
  } else if (c.isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate()) {
    Out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "?";
    // Moves the caller's index onto the low half, so the loop in AppendText does not write it a
    // second time.
    ++i;
    Out += "\\u" + QByteArray::number(static_cast<qint16>(Text[i].unicode())) + "?";
  } else {
    // A double-byte character of code page 936 as other programs read it;
    // the rest (the euro sign, 0x80 there, too) as UTF-16.
    unsigned char bytes[2];
    if (endo::codepage::Cp936Bytes(u, bytes) == 2) {
      AppendHex(Out, bytes[0]);
      AppendHex(Out, bytes[1]);
    } else {
      Out += "\\u" + QByteArray::number(static_cast<qint16>(u)) + "?";
    }
  }
}

void AppendText(QByteArray& Out, const QString& Text) {
  for (qsizetype i = 0; i < Text.size(); ++i) AppendChar(Out, Text, i);
}

// Collects fonts and colours while the body is being written. Entries are only appended, so an
// index already written into the body stays valid when WriteRtf prints the tables afterwards.
class Tables {
 public:
  int Font(const QString& Family) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == Family) return static_cast<int>(i);
    fonts.push_back(Family);
    return static_cast<int>(fonts.size() - 1);
  }
  // Index in the colour table; 0 is the automatic colour.
  int Color(const QColor& c) {
    // Drops alpha, so colours that differ only in transparency share one entry.
    const QRgb rgb = c.rgb() & 0xFFFFFF;
    for (size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == rgb) return static_cast<int>(i + 1);
    colors.push_back(rgb);
    // The size after the push is already the one-based index: the first colour gets 1, leaving 0
    // for the automatic colour.
    return static_cast<int>(colors.size());
  }
  std::vector<QString> fonts;
  std::vector<QRgb> colors;
};

QString FamilyOf(const QTextCharFormat& f, const QTextDocument& Doc) {
  const QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
  return Doc.defaultFont().family();
}

// \pard resets the paragraph properties, so only what differs from the defaults has to follow;
// left alignment therefore writes no word.
void AppendParagraph(QByteArray& Out, const QTextBlock& Block) {
  const QTextBlockFormat f = Block.blockFormat();
  Out += "\\pard";
  const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
  if (a & Qt::AlignHCenter) {
    Out += "\\qc";
  } else if (a & Qt::AlignRight) {
    Out += "\\qr";
  } else if (a & Qt::AlignJustify) {
    Out += "\\qj";
  }
  auto number = [&Out](const char* Word, double Pixels) {
    const int tw = Twips(Pixels);
    if (tw != 0) Out += QByteArray("\\") + Word + QByteArray::number(tw);
  };
  number("li", f.leftMargin());
  number("ri", f.rightMargin());
  number("fi", f.textIndent());
  number("sb", f.topMargin());
  number("sa", f.bottomMargin());
  switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
      // In multiple mode 240 means single spacing, so 150 percent becomes \sl360.
      Out += "\\sl" + QByteArray::number(static_cast<int>(std::lround(f.lineHeight() * 240.0 / 100.0))) + "\\slmult1";
      break;
    case QTextBlockFormat::MinimumHeight:
      // A positive value with \slmult0 is a minimum: 20 pixels give \sl300. The minus sign in the
      // fixed case below makes the height exact.
      Out += "\\sl" + QByteArray::number(Twips(f.lineHeight())) + "\\slmult0";
      break;
    case QTextBlockFormat::FixedHeight:
      Out += "\\sl-" + QByteArray::number(Twips(f.lineHeight())) + "\\slmult0";
      break;
    default:
      break;
  }
  // The alignment word must come before the \tx it applies to; a left tab has none.
  for (const QTextOption::Tab& tab : f.tabPositions()) {
    if (tab.type == QTextOption::RightTab) Out += "\\tqr";
    if (tab.type == QTextOption::CenterTab) Out += "\\tqc";
    if (tab.type == QTextOption::DelimiterTab) Out += "\\tqdec";
    Out += "\\tx" + QByteArray::number(Twips(tab.position));
  }
  // The \pntext group holds a ready-made bullet for readers that don't know \pn, and \* lets those
  // readers skip the group that follows.
  if (Block.textList()) Out += "{\\pntext\\bullet\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\bullet}}";
}

// \plain clears the character format, so each run states its whole format and inherits nothing
// from the run before.
void AppendCharFormat(QByteArray& Out, const QTextCharFormat& f, const QTextDocument& Doc, Tables& T) {
  Out += "\\plain\\f" + QByteArray::number(T.Font(FamilyOf(f, Doc)));
  double points = f.fontPointSize();
  // The size is 0 when the format sets none, and the default font reports -1 when it was sized in
  // pixels; 12 points is the last resort.
  if (points <= 0) points = Doc.defaultFont().pointSizeF() > 0 ? Doc.defaultFont().pointSizeF() : 12;
  // \fs counts half points, so 10.5 points become \fs21.
  Out += "\\fs" + QByteArray::number(static_cast<int>(std::lround(points * 2)));
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    Out += "\\cf" + QByteArray::number(T.Color(f.foreground().color()));
  if (f.fontWeight() >= QFont::DemiBold) Out += "\\b";
  if (f.fontItalic()) Out += "\\i";
  if (f.fontUnderline()) Out += "\\ul";
  if (f.fontStrikeOut()) Out += "\\strike";
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) Out += "\\super";
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) Out += "\\sub";
  // Ends the last control word. Without it, text starting with a digit would run into the number,
  // as in \fs21 followed by 5.
  Out += ' ';
}

}  // namespace

QByteArray WriteRtf(const QTextDocument& Document) {
  Tables tables;
  // Registered before anything else so that the default font gets index 0, the one \deff0 names.
  tables.Font(Document.defaultFont().family());
  QByteArray body;
  for (QTextBlock block = Document.begin(); block.isValid(); block = block.next()) {
    AppendParagraph(body, block);
    bool any = false;
    bool shifted = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      // Some readers lose the rest of a paragraph when \plain ends a super-
      // or subscript; \nosupersub ends it first.
      if (shifted) body += "\\nosupersub";
      shifted = fragment.charFormat().verticalAlignment() != QTextCharFormat::AlignNormal;
      AppendCharFormat(body, fragment.charFormat(), Document, tables);
      AppendText(body, fragment.text());
      any = true;
    }
    // An empty paragraph has no fragment to carry a format, so the block's own character format
    // sets the font and size of the blank line.
    if (!any) AppendCharFormat(body, block.charFormat(), Document, tables);
    body += "\\par\r\n";
  }
  // The header can only be built now, because the body pass filled the tables it lists. Code page
  // 936 here tells readers how to decode the \' pairs.
  QByteArray out = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl";
  for (size_t i = 0; i < tables.fonts.size(); ++i) {
    out += "{\\f" + QByteArray::number(static_cast<int>(i)) + "\\fnil\\fcharset134 ";
    AppendText(out, tables.fonts[i]);
    out += ";}";
  }
  // The lone semicolon is the empty entry 0, the automatic colour, which is why Tables::Color
  // counts from 1.
  out += "}\r\n{\\colortbl ;";
  for (QRgb rgb : tables.colors)
    out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue" +
           QByteArray::number(qBlue(rgb)) + ";";
  out += "}\r\n\\viewkind4\\uc1";
  out += body;
  out += "}\r\n";
  return out;
}

QByteArray WritePlainText(const QTextDocument& Document) {
  QString text = Document.toPlainText();
  text.replace(QChar(QChar::LineSeparator), QLatin1Char('\n'));
  text.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
  // Has to follow the separator replacement, otherwise line separators would end up as a bare \n.
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return endo::codepage::ToGb(text);
}

QByteArray EscapeRtfText(const QString& Text) {
  QByteArray out;
  AppendText(out, Text);
  return out;
}

}  // namespace endo::richtext
