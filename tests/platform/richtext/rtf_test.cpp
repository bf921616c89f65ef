/*
 * Checks the RTF writer and reader against each other, against fixed input and against an office
 * suite. BuildRichDocument makes a document with many kinds of formatting, and Describe turns a
 * document into lines of text, so that two documents can be compared and a difference can be read
 * in the failure message. The reader tests feed short RTF texts and compare the resulting text or
 * these lines. Refused input must raise ERtfError and leave the document empty.
 */
#include "platform/richtext/rtf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <functional>

#include "platform/core/codepage_qt.h"

using endo::richtext::ERtfError;
using endo::richtext::ReadRtf;
using endo::richtext::WriteRtf;
using testing::HasSubstr;

namespace {

QByteArray Gb(const char* utf8) { return endo::codepage::ToGb(QString::fromUtf8(utf8)); }

// A description of a document that two equal documents share: each block's
// alignment, margins, list state, and each fragment's text and attributes.
QStringList Describe(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    QStringList tabs;
    for (const auto& t : f.tabPositions()) tabs << QString("%1/%2").arg(t.position).arg(t.type);
    out << QString("block align=%1 li=%2 ri=%3 fi=%4 sb=%5 sa=%6 lh=%7/%8 list=%9 tabs=%10")
               .arg(int(f.alignment() & Qt::AlignHorizontal_Mask))
               .arg(f.leftMargin())
               .arg(f.rightMargin())
               .arg(f.textIndent())
               .arg(f.topMargin())
               .arg(f.bottomMargin())
               .arg(f.lineHeight())
               .arg(f.lineHeightType())
               .arg(b.textList() != nullptr)
               .arg(tabs.join(','));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat c = it.fragment().charFormat();
      const QStringList fam = c.fontFamilies().toStringList();
      // The weight is reduced to bold or not, with DemiBold as the limit, so two weights on the
      // same side of it count as equal. A missing font family shows as empty text, and a run with
      // no colour of its own shows "-", which keeps it apart from one that is explicitly black.
      out << QString("  [%1] b=%2 i=%3 u=%4 s=%5 pt=%6 font=%7 color=%8 va=%9")
                 .arg(it.fragment().text())
                 .arg(c.fontWeight() >= QFont::DemiBold)
                 .arg(c.fontItalic())
                 .arg(c.fontUnderline())
                 .arg(c.fontStrikeOut())
                 .arg(c.fontPointSize())
                 .arg(fam.value(0))
                 .arg(c.foreground().style() == Qt::NoBrush ? QString("-") : c.foreground().color().name())
                 .arg(int(c.verticalAlignment()));
    }
  }
  return out;
}

// Sets each basic attribute explicitly before the caller changes some of them. An attribute left
// unset in one document and set to its default in another could otherwise show up as a difference,
// such as a point size of 0 against 12.
QTextCharFormat Format(std::function<void(QTextCharFormat&)> set) {
  QTextCharFormat f;
  f.setFontPointSize(12);
  f.setFontFamilies({QStringLiteral("宋体")});
  f.setFontWeight(QFont::Normal);
  f.setFontItalic(false);
  f.setFontUnderline(false);
  f.setFontStrikeOut(false);
  set(f);
  return f;
}

// Every feature the writer knows, one per run or paragraph.
void BuildRichDocument(QTextDocument& doc) {
  QTextCursor c(&doc);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  c.setBlockFormat(centred);
  c.insertText(QStringLiteral("内镜检查报告"), Format([](auto& f) {
                 f.setFontWeight(QFont::Bold);
                 f.setFontPointSize(16);
               }));
  QTextBlockFormat indented;
  indented.setAlignment(Qt::AlignRight);
  indented.setLeftMargin(20);
  indented.setRightMargin(10);
  indented.setTextIndent(-8);
  indented.setTopMargin(4);
  indented.setBottomMargin(6);
  indented.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
  indented.setTabPositions({QTextOption::Tab(96, QTextOption::LeftTab), QTextOption::Tab(200, QTextOption::RightTab)});
  c.insertBlock(indented);
  c.insertText(QStringLiteral("斜体"), Format([](auto& f) { f.setFontItalic(true); }));
  c.insertText(QStringLiteral("\tunder"), Format([](auto& f) { f.setFontUnderline(true); }));
  c.insertText(QStringLiteral("strike"), Format([](auto& f) {
                 f.setFontStrikeOut(true);
                 f.setFontFamilies({"Arial"});
               }));
  c.insertText(QStringLiteral("红色"), Format([](auto& f) { f.setForeground(QColor(255, 0, 0)); }));
  c.insertText(QStringLiteral("2"), Format([](auto& f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); }));
  c.insertText(QStringLiteral("x"), Format([](auto& f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); }));
  // Mixes the hard cases for the writer: a line break inside a paragraph, braces and a backslash
  // that are RTF syntax, and characters up to one that needs a surrogate pair.
  c.insertText(QString(QChar(QChar::LineSeparator)) + QStringLiteral("{a\\b} é € 😀 ㈠"), Format([](auto&) {}));
  QTextBlockFormat plain;
  c.insertBlock(plain);
  QTextListFormat list;
  list.setStyle(QTextListFormat::ListDisc);
  list.setIndent(0);
  c.insertText(QStringLiteral("第一项"), Format([](auto&) {}));
  // The list is created around the block the cursor is in; the block inserted next continues the
  // list and becomes its second item.
  c.createList(list);
  c.insertBlock();
  c.insertText(QStringLiteral("第二项"), Format([](auto&) {}));
  c.insertBlock(plain);
  // A block inserted after a list item can still belong to the list, so it is taken out if it
  // does. It then stays empty, which puts an empty paragraph into the round trip as well.
  if (c.block().textList()) c.block().textList()->remove(c.block());
  c.insertBlock(plain);
  c.insertText(QStringLiteral("最后"), Format([](auto& f) { f.setFontPointSize(9); }));
}

TEST(Rtf, OwnRtfReadsBackToTheSameDocument) {
  QTextDocument doc;
  BuildRichDocument(doc);
  const QByteArray rtf = WriteRtf(doc);
  QTextDocument back;
  ReadRtf(back, rtf);
  EXPECT_EQ(Describe(back), Describe(doc)) << rtf.constData();
  // Written a second time, the document gives the same bytes.
  EXPECT_EQ(WriteRtf(back), rtf);
}

TEST(Rtf, WriterUsesCodePage936PairsAndUnicodeEscapes) {
  QTextDocument doc;
  QTextCursor(&doc).insertText(QStringLiteral("胃{x}\\ 😀"));
  const QByteArray rtf = WriteRtf(doc);
  EXPECT_THAT(rtf.toStdString(), HasSubstr("\\ansicpg936"));
  // A character beyond 16 bits is written as its two surrogates, each as a signed 16 bit number
  // with "?" as fallback. For the emoji these are 0xD83D = 55357, minus 65536 gives -10179, and
  // 0xDE00 = 56832, which gives -8704.
  EXPECT_THAT(rtf.toStdString(), HasSubstr("\\'ce\\'b8\\{x\\}\\\\ \\u-10179?\\u-8704?"));
  EXPECT_EQ(endo::richtext::EscapeRtfText(QStringLiteral("{a}\\")), QByteArray("\\{a\\}\\\\"));
}

struct ReadCase {
  const char* name;
  QByteArray rtf;
  const char* text;  // UTF-8 plain text expected
};

TEST(Rtf, ReaderCases) {
  const ReadCase cases[] = {
      {"gb pairs without code page", "{\\rtf1 \\'ce\\'b8\\'be\\'b5}", "胃镜"},
      {"unicode with fallback skipped", "{\\rtf1\\uc1 a\\u8364?b\\u8364\\'80c}", "a€b€c"},
      {"uc0 has no fallback", "{\\rtf1\\uc0 \\u26159 x}", "是x"},
      {"uc2 skips two", "{\\rtf1\\uc2 \\u26159\\'ca\\'c7y}", "是y"},
      {"negative unicode", "{\\rtf1 \\u-3913?}", "\xef\x82\xb7"},
      {"ignorable destination skipped", "{\\rtf1 a{\\*\\foo {b} c}d}", "ad"},
      {"unknown word ignored, its text kept", "{\\rtf1 a\\frobnicate12 b}", "ab"},
      {"known destinations skipped", "{\\rtf1{\\info{\\title t}}{\\stylesheet{\\s0 Normal;}}x}", "x"},
      {"code page 1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}", "café"},
      {"font charset beats code page",
       "{\\rtf1\\ansicpg936{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\f0 \\'e9\\f1 "
       "\\'ce\\'b8}",
       "é胃"},
      {"line, tab and paragraphs", "{\\rtf1 a\\line b\\tab c\\par d\\par}",
       "a\xe2\x80\xa8"
       "b\tc\nd"},
      {"escaped symbols", "{\\rtf1 \\{\\}\\\\\\~x}", "{}\\\xc2\xa0x"},
      {"ends early keeps what was read", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 hello \\b wor", "hello wor"},
      {"bin inside skipped data", "{\\rtf1 a{\\*\\blob\\bin2 {}}b}", "ab"},
      {"bullet destination outside every group", "{\\rtf1 a}\\pn\\pnlvlblt b", "a"},
      {"bullet text skipped", "{\\rtf1{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}item\\par}", "item"},
  };
  for (const ReadCase& c : cases) {
    QTextDocument doc;
    ReadRtf(doc, c.rtf);
    // The raw text keeps line separators and no-break spaces, which toPlainText would turn into
    // newlines and ordinary spaces. Only the paragraph separator is replaced, so the cases can
    // still tell \line from \par.
    EXPECT_EQ(doc.toRawText().replace(QChar::ParagraphSeparator, '\n'), QString::fromUtf8(c.text)) << c.name;
  }
}

TEST(Rtf, ReaderTakesFormatsFromTablesAndGroups) {
  QTextDocument doc;
  // Lengths are in twips, 15 to a pixel at 96 dpi: \li300 gives 20, \fi-150 gives -10, \sb60 gives
  // 4, \sa90 gives 6 and \tx720 gives 48. Font sizes are in half points, so \fs28 is 14. The
  // colour table starts with an empty entry, which makes red number 1 and blue number 2.
  ReadRtf(doc,
          "{\\rtf1{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}{\\f1 Arial;}}"
          "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
          "\\pard\\qc\\f1\\fs28 {\\b\\cf1 A}B\\par\\pard\\li300\\fi-150\\sb60\\sa90\\tx720 \\i\\ul\\strike\\cf2 "
          "C\\super D\\nosupersub\\sub E}");
  const QStringList d = Describe(doc);
  // Two paragraph lines and five run lines. The final count also shows that neighbouring runs with
  // different formats were not merged.
  ASSERT_EQ(d.size(), 7) << d.join('\n').toStdString();
  EXPECT_EQ(d.value(0), "block align=4 li=0 ri=0 fi=0 sb=0 sa=0 lh=0/0 list=0 tabs=");
  EXPECT_EQ(d.value(1), "  [A] b=1 i=0 u=0 s=0 pt=14 font=Arial color=#ff0000 va=0");
  // Bold and red were set inside the group and end with it, while the font and size set before the
  // group still apply to B.
  EXPECT_EQ(d.value(2), "  [B] b=0 i=0 u=0 s=0 pt=14 font=Arial color=- va=0");
  // \pard has put the alignment back from centred to left; the font and size carry on into this
  // paragraph, because it resets paragraph settings only.
  EXPECT_EQ(d.value(3).toStdString(), "block align=1 li=20 ri=0 fi=-10 sb=4 sa=6 lh=0/0 list=0 tabs=48/0");
  EXPECT_EQ(d.value(4), "  [C] b=0 i=1 u=1 s=1 pt=14 font=Arial color=#0000ff va=0");
  EXPECT_EQ(d.value(5), "  [D] b=0 i=1 u=1 s=1 pt=14 font=Arial color=#0000ff va=1");
  EXPECT_EQ(d.value(6), "  [E] b=0 i=1 u=1 s=1 pt=14 font=Arial color=#0000ff va=2");
}

TEST(Rtf, HeaderAndTablesRepeatedInTheBodyApplyToTheTextAfterThem) {
  // Two documents joined into one: the second brings its own tables, whose
  // entry 0 and colour 1 differ from the first's.
  QTextDocument doc;
  ReadRtf(doc,
          "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}\\f0\\cf1 A\\par "
          "\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Courier;}}{\\colortbl ;\\red0\\green128\\blue0;}"
          "\\pard\\qc\\plain\\f0\\cf1 \\'e9\\par}");
  const QStringList d = Describe(doc);
  // Two paragraphs with one run each. The \par at the very end must not add an empty third
  // paragraph.
  ASSERT_EQ(d.size(), 4) << d.join('\n').toStdString();
  EXPECT_THAT(d[1].toStdString(), HasSubstr("[A] b=0 i=0 u=0 s=0 pt=12 font=Arial color=#ff0000"));
  EXPECT_THAT(d[2].toStdString(), HasSubstr("align=4"));
  // The same \f0 and \cf1 now mean Courier and green, and the byte e9 is read as é through the
  // second font's character set, so the later tables have replaced the earlier ones. The run A
  // read before them keeps its font and colour.
  EXPECT_THAT(d[3].toStdString(), HasSubstr("[é] b=0 i=0 u=0 s=0 pt=12 font=Courier color=#008000"));
}

TEST(Rtf, RefusedInputNamesTheReason) {
  const struct {
    const char* name;
    QByteArray rtf;
    const char* message;
  } cases[] = {
      {"bin past the data", "{\\rtf1 a\\bin40 xyz}", "binary data of 40 bytes runs past the end"},
      {"negative bin", "{\\rtf1 a\\bin-4 xyz}", "binary data of -4 bytes"},
      {"deep nesting", "{\\rtf1 " + QByteArray(1001, '{') + "x" + QByteArray(1001, '}') + "}",
       "RTF groups nested deeper than 1000 levels"},
  };
  for (const auto& c : cases) {
    QTextDocument doc;
    // The old text makes the final check meaningful: a refused read has to clear the document,
    // including anything it had already inserted, and may not leave the previous content in place.
    doc.setPlainText("old");
    try {
      ReadRtf(doc, c.rtf);
      // Reached only if ReadRtf did not throw, which is itself a failure; another kind of
      // exception is not caught here and fails the test too.
      ADD_FAILURE() << c.name;
    } catch (const ERtfError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_TRUE(doc.isEmpty()) << c.name;
  }
  QTextDocument doc;
  // With the outer group this is 999 levels, just inside the limit of 1000. The refused case above
  // has 1001 inner groups and thus 1002 levels.
  ReadRtf(doc, "{\\rtf1 " + QByteArray(998, '{') + "deep" + QByteArray(998, '}') + "}");
  EXPECT_EQ(doc.toPlainText(), "deep");
}

TEST(Rtf, DataThatIsNoRtfLoadsAsPlainText) {
  QTextDocument doc;
  // Without an RTF header the bytes are decoded as GB text. CR LF becomes one paragraph break, and
  // the braces and the backslash stay ordinary characters.
  ReadRtf(doc, Gb("第一行\r\n{not rtf}\\"));
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("第一行\n{not rtf}\\"));
}

TEST(Rtf, PlainTextFileIsGbWithCrLf) {
  QTextDocument doc;
  ReadRtf(doc, "{\\rtf1 \\b \\'ce\\'b8\\line a\\par b}");
  // The line break and the paragraph break both come out as CR LF, so the file no longer tells
  // them apart, and the bold is dropped.
  EXPECT_EQ(endo::richtext::WritePlainText(doc), Gb("胃\r\na\r\nb"));
}

TEST(Rtf, OfficeSuiteReadsOurRtf) {
  const QString soffice = QStandardPaths::findExecutable("soffice");
  if (soffice.isEmpty()) GTEST_SKIP() << "no office suite installed";
  QTemporaryDir dir;
  QTextDocument doc;
  BuildRichDocument(doc);
  QFile file(dir.filePath("report.rtf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(WriteRtf(doc));
  // Closing flushes the buffered bytes to disk; the other process would otherwise find an
  // incomplete file.
  file.close();
  QProcess office;
  // A profile inside the temporary folder keeps the run apart from the user's own settings and
  // from an office instance that is already open.
  office.start(soffice, {"-env:UserInstallation=file://" + dir.filePath("profile"), "--headless", "--convert-to",
                         "html:HTML (StarWriter):UTF8", "--outdir", dir.path(), file.fileName()});
  // Minutes for a cold start with a new profile on a busy machine.
  ASSERT_TRUE(office.waitForFinished(600000)) << "the office suite did not finish within 10 minutes";
  QFile html(dir.filePath("report.html"));
  ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << office.readAllStandardError().constData();
  const QString text = QString::fromUtf8(html.readAll());
  QTextDocument back;
  back.setHtml(text);
  // The words are looked up in text taken from the parsed HTML, where tags and entities can no
  // longer split or disguise them. The formatting is checked in the HTML source instead.
  const QString plain = back.toPlainText();
  for (const char* piece :
       {"内镜检查报告", "斜体", "under", "strike", "红色", "{a\\b} é € 😀 ㈠", "第一项", "第二项", "最后"})
    EXPECT_TRUE(plain.contains(QString::fromUtf8(piece))) << piece << "\n" << plain.toStdString();
  // The title is bold and centred, the red text red.
  EXPECT_THAT(text.toStdString(), HasSubstr("<b>内镜检查报告</b>"));
  // Lower case makes the checks independent of how the suite writes colours and attribute names.
  EXPECT_THAT(text.toLower().toStdString(), HasSubstr("#ff0000"));
  EXPECT_THAT(text.toLower().toStdString(), HasSubstr("align=\"center\""));
}

}  // namespace
