// The rich text object: its record with the end position, expansion in the
// format of the replaced text, the heights and the split over pages, the
// registration, and its editor's files and status line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include "platform/core/codepage_qt.h"
#include "platform/richtext/rich_layout.h"
#include "platform/richtext/rtf.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_rich_form.h"
#include "report/model/rm_rich_view.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/model/view_draw_support.h"

using ::testing::HasSubstr;

namespace {

// Makes its own report the active one, so that expressions in a printed text get their values from
// the map: a test sets values["NAME"] and the next print uses it.
class RichViewTest : public ViewDrawTest {
 protected:
  void SetUp() override {
    ViewDrawTest::SetUp();
    saved_ = RMActiveReport;
    RMActiveReport = &report;
    // A name missing from the map leaves the value as the caller passed it, so a test has to enter
    // the names it wants replaced.
    report.OnGetValue = [this](const QString& name, QVariant& value) {
      if (values.contains(name)) value = values.value(name);
    };
  }
  void TearDown() override {
    RMActiveReport = saved_;
    // Cleared so that the global cannot go on pointing at a view that was destroyed with its test.
    RMCurrentObject = nullptr;
    ViewDrawTest::TearDown();
  }
  // The object printed into a prepared stream, read back.
  std::unique_ptr<TRMRichView> Printed(TRMRichView& v) {
    // An object that prints nothing leaves the stream empty and gives null here, which the callers
    // check for. Each call prints once, so for a text split over pages repeated calls on the same
    // object give one part after the other.
    TMemoryStream s;
    v.PrintToStream(s);
    if (s.Size() == 0) return nullptr;
    // Writing left the position at the end of the stream, so it goes back to the start before the
    // record is read.
    s.SetPosition(0);
    std::unique_ptr<TRMView> back = RMReadViewWithType(s, true);
    return std::unique_ptr<TRMRichView>(dynamic_cast<TRMRichView*>(back.release()));
  }
  TRMReport report;
  QMap<QString, QVariant> values;

 private:
  TRMReport* saved_ = nullptr;
};

void SetRtf(TRMRichView& v, const QByteArray& rtf) { endo::richtext::ReadRtf(*v.RichEdit, rtf); }

QByteArray Record(TRMView& v) {
  // The record layout depends on the stream version, so it is fixed at 40 while writing. Code that
  // reads these bytes back sets the same version in a scope of its own.
  endo::report::ScopedStreamVersion scoped(40);
  TMemoryStream s;
  RMWriteViewWithType(s, v);
  return StreamBytes(s);
}

TEST_F(RichViewTest, RegisteredAsAnAddInAndMadeByTheFactory) {
  bool found = false;
  // Other objects may be registered as well and in any order, so the list is searched by class
  // name instead of by a fixed index.
  for (int i = 0; i < RMAddInObjectCount(); ++i) {
    TRMAddInObjectInfo* info = RMGetAddInObject(i);
    if (info->ClassRef.ClassName != "TRMRichView") continue;
    found = true;
    EXPECT_EQ(info->ButtonHint, QStringLiteral("插入 RichText 对象"));
    EXPECT_EQ(info->ButtonBmpRes, "RM_RichObject");
    EXPECT_TRUE(bool(info->EditorFormClass));
  }
  EXPECT_TRUE(found);
  std::unique_ptr<TRMView> v = RMCreateViewByType(10, "TRMRichView");
  ASSERT_TRUE(dynamic_cast<TRMRichView*>(v.get()));
  EXPECT_EQ(v->BaseName, "Rich");
  EXPECT_EQ(v->GetDesignCaption(), "[Rich]");
}

TEST_F(RichViewTest, RecordKeepsTheTextAndTheNextObjectReadsAfterIt) {
  TRMRichView v;
  v.Name = "Rich1";
  // The four escaped bytes are two double-byte GB characters, so the text read back shows that
  // they were joined in pairs. The paragraph is centred to check that its format survives along
  // with the text.
  SetRtf(v, "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\qc\\b\\cf1 \\'ce\\'b8\\'be\\'b5\\par second}");
  TRMMemoView next;
  next.Name = "After";
  // The records stand back to back. The second can only be read if reading the first stops exactly
  // at its end, which its stored end position is there for.
  const QByteArray bytes = Record(v) + Record(next);
  endo::report::ScopedStreamVersion scoped(40);
  auto s = StreamOf(bytes);
  auto back = RMReadViewWithType(*s, false);
  auto* rich = dynamic_cast<TRMRichView*>(back.get());
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->RichEdit->toPlainText(), QStringLiteral("胃镜\nsecond"));
  EXPECT_EQ(rich->RichEdit->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(RMReadViewWithType(*s, false)->Name, "After");
  // Saved again, the same bytes.
  EXPECT_EQ(Record(*rich), Record(v));
}

TEST_F(RichViewTest, EmptyTextStoresNoRtf) {
  TRMRichView v;
  const QByteArray bytes = Record(v);
  // The record ends with has-text 0 and the end position of the stream.
  ASSERT_GE(bytes.size(), 5);
  // The last five bytes are the has-text flag and then four bytes of end position, so the flag
  // stands fifth from the end. With no text nothing comes after the position.
  EXPECT_EQ(quint8(bytes[bytes.size() - 5]), 0);
  // Puts the position together with the lowest byte first. It counts from the start of the stream,
  // and as this stream holds a single record, it must equal the total size.
  const qint32 end = qint32(quint8(bytes[bytes.size() - 4])) | qint32(quint8(bytes[bytes.size() - 3])) << 8 |
                     qint32(quint8(bytes[bytes.size() - 2])) << 16 | qint32(quint8(bytes[bytes.size() - 1])) << 24;
  EXPECT_EQ(end, bytes.size());
}

// The record of v with its RTF replaced by Rtf and its end position set to
// EndDelta bytes past the RTF's end.
QByteArray WithRtf(TRMRichView& v, const QByteArray& Rtf, int EndDelta) {
  QByteArray bytes = Record(v);
  // The RTF starts right behind the four bytes of end position, so at - 4 is where that position
  // begins. The object must hold some text: an empty one stores no RTF and nothing would be found
  // here.
  const int at = int(bytes.indexOf("{\\rtf"));
  bytes = bytes.left(at) + Rtf;
  // A delta of 0 gives a well-formed record whatever the length of the new RTF. Other values put
  // the end before or behind the place where the data really stops.
  const qint32 end = qint32(bytes.size()) + EndDelta;
  for (int k = 0; k < 4; ++k) bytes[at - 4 + k] = char((quint32(end) >> (8 * k)) & 0xFF);
  return bytes;
}

TEST_F(RichViewTest, DamagedRecordsAreRefusedNamingTheObject) {
  TRMRichView v;
  v.Name = "Rich3";
  SetRtf(v, "{\\rtf1 x}");
  TRMMemoView next;
  next.Name = "After";
  // The first two cases spoil only the end position: the RTF has 9 bytes, so -40 points 31 bytes
  // before its start, and 1000 points far past the stream. The other two have a correct position
  // but bad content: \bin99 announces 99 bytes where 2 are left, and 1200 open groups exceed the
  // limit of 1000.
  const struct {
    const char* name;
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {"end before the record", WithRtf(v, "{\\rtf1 x}", -40), "Rich text object Rich3: its end position"},
      {"end past the stream", WithRtf(v, "{\\rtf1 x}", 1000), "Rich text object Rich3: its end position"},
      {"binary past the data", WithRtf(v, "{\\rtf1 \\bin99 x}", 0),
       "Rich text object Rich3: RTF binary data of 99 bytes"},
      {"nesting", WithRtf(v, "{\\rtf1 " + QByteArray(1200, '{') + QByteArray(1200, '}') + "}", 0),
       "Rich text object Rich3: RTF groups nested deeper than 1000"},
  };
  for (const auto& c : cases) {
    endo::report::ScopedStreamVersion scoped(40);
    auto s = StreamOf(c.bytes);
    try {
      // This call has to throw, and the failure behind it is reached only when it returns. The
      // message must name the object, so that a user can tell which one in the report is damaged.
      RMReadViewWithType(*s, false);
      ADD_FAILURE() << c.name;
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
  }
  // RTF that ends early keeps what was read, and the next object follows.
  endo::report::ScopedStreamVersion scoped(40);
  // The closing brace is missing but the end position is right, so this is no error: the text so
  // far is kept and the next record is found. The space after \b only ends the control word, which
  // is why the result is "short tex" with one space.
  auto s = StreamOf(WithRtf(v, "{\\rtf1 short \\b tex", 0) + Record(next));
  auto back = RMReadViewWithType(*s, false);
  EXPECT_EQ(dynamic_cast<TRMRichView*>(back.get())->RichEdit->toPlainText(), "short tex");
  EXPECT_EQ(RMReadViewWithType(*s, false)->Name, "After");
}

TEST_F(RichViewTest, ExpressionsTakeTheFormatOfTheirTextUnlessTextOnly) {
  values["NAME"] = QStringLiteral("张三");
  values["AGE"] = 42;
  TRMRichView v;
  v.SetBounds(0, 0, 300, 100);
  // Only [NAME] stands in the bold red group. Its value must take over that format, and the words
  // behind it must not.
  SetRtf(v, "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}Name: {\\b\\cf1 [NAME]} age [AGE]}");
  auto printed = Printed(v);
  ASSERT_TRUE(printed);
  QTextDocument& doc = *printed->RichEdit;
  EXPECT_EQ(doc.toPlainText(), QStringLiteral("Name: 张三 age 42"));
  const int at = int(doc.toPlainText().indexOf(QStringLiteral("张三")));
  QTextCursor c(&doc);
  // A cursor reports the format of the character before it, so at + 1 looks at the first character
  // of the name. With at being 6, at + 4 is position 10 and looks at the "a" of "age", past the
  // two characters of the name and the space.
  c.setPosition(at + 1);
  EXPECT_GE(c.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
  c.setPosition(at + 4);  // " age": plain again
  EXPECT_LT(c.charFormat().fontWeight(), QFont::Bold);

  v.SetPropValue("TextOnly", true);
  // The same object is printed again with the property set, and now the brackets come out as they
  // were typed. That also needs the first print to have worked on a copy.
  EXPECT_EQ(Printed(v)->RichEdit->toPlainText(), "Name: [NAME] age [AGE]");
  // The object's own text is never expanded.
  EXPECT_EQ(v.RichEdit->toPlainText(), "Name: [NAME] age [AGE]");
}

TEST_F(RichViewTest, TextOnlyMenuItemSetsTheSelectedObjects) {
  TRMPage* page = MakePage();
  // The page takes ownership of the object, and the plain pointer is kept only to look at it
  // afterwards.
  auto* selected = static_cast<TRMRichView*>(page->AddObject(std::make_unique<TRMRichView>()));
  auto* other = static_cast<TRMRichView*>(page->AddObject(std::make_unique<TRMRichView>()));
  selected->Selected = true;
  selected->Restrictions = rmrtDontModify;  // the item sets the bit regardless
  TestDesigner designer;
  designer.Page = page;
  // The designer is a local object, so the global pointing to it is set back to null before the
  // test ends.
  RMActiveDesigner = &designer;
  QMenu menu;
  selected->AddPopupMenuItems(&menu);
  // The object adds its own item behind those already in the menu, so the last action is the one
  // to test.
  QAction* item = menu.actions().last();
  EXPECT_EQ(item->text(), QStringLiteral("只能是文本"));
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(selected->TextOnly());
  EXPECT_FALSE(other->TextOnly());
  // One BeforeChange and one AfterChange enclose the whole command, so the designer sees a single
  // change.
  EXPECT_EQ(designer.before, 1);
  EXPECT_EQ(designer.after, 1);
  RMActiveDesigner = nullptr;
  EXPECT_EQ(selected->GetPropValue("TextOnly").toBool(), true);
}

TEST_F(RichViewTest, InvisibleObjectPrintsNothing) {
  TRMRichView v;
  SetRtf(v, "{\\rtf1 x}");
  v.Visible = false;
  // Nothing is written for a hidden object, so Printed finds an empty stream and returns null.
  EXPECT_FALSE(Printed(v));
}

// The text of n numbered paragraphs.
QByteArray Paragraphs(int n, int halfPoints = 20) {
  // RTF gives font sizes in half points, so the default of 20 is a 10 point font.
  QByteArray rtf = "{\\rtf1\\fs" + QByteArray::number(halfPoints) + " ";
  for (int i = 0; i < n; ++i) rtf += "Line " + QByteArray::number(i) + " of the findings\\par ";
  return rtf + "}";
}

TEST_F(RichViewTest, HeightsFollowTheText) {
  TRMRichView v;
  v.SetBounds(0, 0, 400, 50);
  v.GapY = 2;
  // An empty text still counts as one line of the minimum height 8, and GapY adds 2 pixels above
  // and 2 below.
  EXPECT_EQ(v.CalcHeight(), 8 + 4);  // empty text
  SetRtf(v, Paragraphs(1));
  const int one = v.CalcHeight();
  SetRtf(v, Paragraphs(10));
  const int ten = v.CalcHeight();
  EXPECT_GT(one, 12);
  // The two gaps of 2 pixels occur once whatever the number of lines, so they are taken off before
  // comparing. The tolerance leaves one pixel of rounding for each of the ten lines.
  EXPECT_NEAR(ten - 4, 10 * (one - 4), 10);
  EXPECT_EQ(v.MinLineHeight(), 8);
  EXPECT_EQ(v.SlackHeight(), 0);
}

TEST_F(RichViewTest, SplitPrintsEveryCharacterOnceAndAlwaysAdvances) {
  // In the second case \fs200 is a 100 point line on an object 30 pixels high, so it can never
  // fit. It must be printed all the same, or the split would stay at that line for good.
  const struct {
    const char* name;
    QByteArray rtf;
    int height;
  } cases[] = {
      {"ordinary lines", Paragraphs(30), 60},
      {"a line taller than the page", "{\\rtf1 a\\par\\fs200 TALL\\par\\fs20 b\\par c}", 30},
  };
  for (const auto& c : cases) {
    TRMRichView v;
    v.SetBounds(0, 0, 300, c.height);
    SetRtf(v, c.rtf);
    v.CalcHeight();
    QTextDocument expanded;
    TRMRichView::CopyRich(expanded, *v.RichEdit);
    // The raw text keeps paragraph breaks as separator characters, each taking one position, so
    // lengths and indexes in it can be compared with those of the parts.
    const QString whole = expanded.toRawText();
    QString joined;
    int pages = 0;
    // The limit of 100 pages ends the loop if the split stops advancing, so that such a fault
    // fails the test and does not hang it.
    while (joined.size() < whole.size() && pages < 100) {
      // The object remembers how far it has printed, so each print in pass 2 goes on where the one
      // before ended.
      v.PrintPass = 2;
      auto part = Printed(v);
      ASSERT_TRUE(part) << c.name;
      const QString text = part->RichEdit->toRawText();
      ASSERT_FALSE(text.isEmpty()) << c.name << " page " << pages;
      // A page ends where a line ends: at a paragraph break or inside one.
      joined += text;
      // When a page ends at a paragraph break, the separator there belongs to neither part and is
      // added here. After a break inside a paragraph the next character is ordinary text, and
      // nothing may be added.
      if (joined.size() < whole.size() && whole[joined.size()] == QChar::ParagraphSeparator)
        joined += whole[joined.size()];
      ++pages;
    }
    EXPECT_EQ(joined, whole) << c.name;
    EXPECT_GT(pages, 2) << c.name;
  }
}

// Long findings that wrap over several lines at 200 pixels, so that pages
// break inside paragraphs; Prefix starts each paragraph.
QByteArray WrappedFindings(int n, const QByteArray& Prefix) {
  QByteArray rtf = "{\\rtf1 ";
  // Every third paragraph, from the first on, goes on in 16 points and the others in 10. The size
  // changes only after "Finding N", and \pard does not reset the font, so a paragraph starts in
  // the size of the one before and lines of mixed height appear.
  for (int i = 0; i < n; ++i)
    rtf += Prefix + "Finding " + QByteArray::number(i) + (i % 3 ? "\\fs20 " : "\\fs32 ") +
           "the mucosa of the antrum is slightly hyperaemic with scattered erosions [NAME]\\par ";
  return rtf + "}";
}

// N sentences whose runs change size and face, a paragraph break after every
// Per of them.
QByteArray Sentences(int n, int Per, bool MixedFonts) {
  QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}\\pard\\fs22 ";
  for (int i = 0; i < n; ++i) {
    // The face alternates with each sentence, and the sizes run through 16, 24, 32 and 40 half
    // points, so 8, 12, 16 and 20 points.
    if (MixedFonts) rtf += "\\f" + QByteArray::number(i % 2) + "\\fs" + QByteArray::number(16 + 8 * (i % 4));
    // After a font size or \par the leading space only ends the control word and does not become
    // text.
    rtf += " Sentence " + QByteArray::number(i) + " of the report, [NAME].";
    // A break follows sentence number Per, 2 * Per and so on. With Per 1000 and 60 sentences there
    // is none, which gives one paragraph running over all pages.
    if ((i + 1) % Per == 0) rtf += "\\par";
  }
  return rtf + "}";
}

// For each page the test makes a fresh layout of the text not yet printed and asks how much of it
// fits. The printed part must end at exactly that place, so however the object keeps track of its
// lines between pages, the result may not differ from this plain calculation.
TEST_F(RichViewTest, SplitPartsAreTheWholeLinesThatFitOfTheRemainingText) {
  // Height 0: the page is exactly as high as the whole text.
  const struct {
    const char* name;
    QByteArray rtf;
    QString value;    // of [NAME]
    QString changed;  // of [NAME] from the first page on, when not null
    int height;
    int minPages;
  } cases[] = {
      {"wrapped paragraphs of two sizes", WrappedFindings(40, "\\pard "), QStringLiteral("张三"), {}, 90, 6},
      {"indented first lines", WrappedFindings(40, "\\pard\\fi900 "), QString(), {}, 90, 6},
      {"expressions with long values",
       WrappedFindings(30, "\\pard "),
       QStringLiteral("biopsy taken from the lesser curvature, see the pathology report"),
       {},
       90,
       6},
      {"one long paragraph broken by every page", Sentences(60, 1000, false), QStringLiteral("张三"), {}, 40, 6},
      {"fonts changing inside paragraphs", Sentences(80, 9, true), QStringLiteral("李四"), {}, 90, 6},
      {"a value changed after the height was measured", WrappedFindings(30, "\\pard "), QStringLiteral("王五"),
       QStringLiteral("a value long enough to wrap onto a line of its own and move every page break"), 90, 6},
      {"text exactly filling a page", WrappedFindings(6, "\\pard "), QStringLiteral("张三"), {}, 0, 1},
      {"empty text", "{\\rtf1 }", QString(), {}, 90, 1},
  };
  for (const auto& c : cases) {
    values["NAME"] = c.value;
    TRMRichView v;
    v.SetBounds(0, 0, 200, c.height);
    SetRtf(v, c.rtf);
    // The height is measured with the first value of [NAME]. Where a case has a second value, it
    // is set only afterwards, so line breaks found while measuring no longer hold when the pages
    // are printed.
    const int textHeight = v.CalcHeight();
    if (c.height == 0) v.SetBounds(0, 0, 200, textHeight);
    if (!c.changed.isNull()) values["NAME"] = c.changed;
    // The text gets what is left of the object after the gaps on both sides and the room for the
    // frame lines. The reference layouts need the same width and height, or their lines would
    // break elsewhere.
    const double width = v.Width - 2.0 * v.GapX - v.FrameWidthAllowance(v.RightLine.Width, v.LeftLine.Width);
    const double height = v.Height - 2.0 * v.GapY - v.FrameHeightAllowance(v.BottomLine.Width, v.TopLine.Width);
    QTextDocument expanded;
    TRMRichView::CopyRich(expanded, *v.RichEdit);
    // Expanded with the values as they are now, after any change, since this is the text that the
    // pages together have to show.
    TRMRichView::ExpandRich(expanded);
    const QString whole = expanded.toRawText();
    // Where the lines of one layout of the whole text start.
    endo::richtext::RichTextLayout wholeLayout(expanded, TRMRichView::LayoutTarget());
    wholeLayout.SetWidth(width);
    // The result is not needed: the call is made so that the lines exist when the loop below reads
    // them from the blocks.
    wholeLayout.FittingHeight(0);
    // Line starts are stored as positions in the whole text. A line knows only its place within
    // its own block, so the block's position is added to it.
    QSet<int> lineStarts;
    for (QTextBlock b = expanded.begin(); b.isValid(); b = b.next())
      for (int i = 0; i < b.layout()->lineCount(); ++i)
        lineStarts.insert(b.position() + b.layout()->lineAt(i).textStart());
    QString joined;
    int pages = 0;
    // An empty text still prints one (empty) page.
    do {
      const int from = int(joined.size());
      // Each page has to begin at one of the lines of the whole layout, so a page break never cuts
      // through a line.
      EXPECT_TRUE(whole.isEmpty() || lineStarts.contains(from))
          << c.name << ": page " << pages + 1 << " starts inside a line";
      // What a layout of the remaining text alone puts on the page.
      QTextCursor range(&expanded);
      range.setPosition(from);
      range.setPosition(int(whole.size()), QTextCursor::KeepAnchor);
      QTextDocument rest;
      // A new document has a default font of its own. Without this, text that names no font could
      // be measured in another size than in the original.
      rest.setDefaultFont(expanded.defaultFont());
      QTextCursor into(&rest);
      into.insertFragment(range.selection());
      // Gives the first block the alignment and indents of the paragraph in which the remaining
      // text starts, as inserting the fragment into an empty document need not bring them along.
      QTextCursor(&rest).setBlockFormat(expanded.findBlock(from).blockFormat());
      endo::richtext::RichTextLayout restLayout(rest, TRMRichView::LayoutTarget());
      restLayout.SetWidth(width);
      // The layout counts from the start of the remaining text, so from is added to get a position
      // in the whole text.
      const int expectedEnd = from + restLayout.EndPosition(0, height, true);
      v.PrintPass = 2;
      auto part = Printed(v);
      ASSERT_TRUE(part) << c.name;
      joined += part->RichEdit->toRawText();
      if (joined.size() < whole.size() && whole[joined.size()] == QChar::ParagraphSeparator)
        joined += whole[joined.size()];
      // The expected end is cut to the text's length, as the layout may count past the last
      // character on the final page.
      EXPECT_EQ(joined.size(), std::min<qsizetype>(expectedEnd, whole.size())) << c.name << " page " << pages + 1;
      ++pages;
      // Once the parts differ from the text, all later positions would be wrong too. The loop ends
      // here and the comparison after it reports the difference once.
      if (!whole.startsWith(joined)) break;
    } while (joined.size() < whole.size() && pages < 200);
    EXPECT_EQ(joined, whole) << c.name;
    // A case meant for a single page must give exactly one. The others name a lower bound, since
    // the real number depends on the fonts installed.
    if (c.minPages == 1)
      EXPECT_EQ(pages, 1) << c.name;
    else
      EXPECT_GE(pages, c.minPages) << c.name;
  }
}

TEST_F(RichViewTest, ZeroSizedObjectDrawsOnlyBackgroundAndFrame) {
  // Each size has one side of 0 and the other not, so neither the width nor the height alone may
  // let the text be drawn.
  for (QSize size : {QSize(0, 40), QSize(100, 0)}) {
    TRMRichView v;
    SetRtf(v, "{\\rtf1\\fs40 XXXX}");
    v.SetBounds(10, 10, size.width(), size.height());
    v.FillColor = clWhite;
    QImage image = WhiteImage(200, 100);
    QPainter p(&image);
    v.Draw(&p);
    // Painting has to be finished before the pixels of the image are read.
    p.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_EQ(dark, 0) << size.width() << "x" << size.height();
  }
  // The counterpart: the same text in an object of ordinary size does leave dark pixels, so the
  // zeros above are not owed to a text that would never show.
  TRMRichView v;
  SetRtf(v, "{\\rtf1\\fs40 XXXX}");
  v.SetBounds(10, 10, 150, 60);
  QImage image = WhiteImage(200, 100);
  QPainter p(&image);
  v.Draw(&p);
  p.end();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 40);
}

TEST_F(RichViewTest, DrawsAtTheCanvasScaleWithTheLinesOfTheDesignSize) {
  // A centred line drawn three times as large stays centred in the
  // object's scaled rectangle.
  for (double scale : {1.0, 3.0}) {
    TRMRichView v;
    SetRtf(v, "{\\rtf1\\qc\\fs28 XXXX}");
    v.SetBounds(10, 10, 150, 60);
    v.ScaleX = v.ScaleY = scale;
    QImage image = WhiteImage(int(200 * scale), int(100 * scale));
    QPainter p(&image);
    v.Draw(&p);
    p.end();
    int dark = 0;
    double sumX = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          ++dark;
          // Summing the x of all dark pixels gives the middle of the drawn text when divided by
          // their number.
          sumX += x;
          EXPECT_TRUE(QRect(int(10 * scale), int(10 * scale), int(150 * scale), int(60 * scale)).contains(x, y));
        }
    // An ASSERT, because the next line divides by this count and must not run with 0.
    ASSERT_GT(dark, 20) << scale;
    // The object's middle is 10 + 150 / 2 = 85, so 255 at scale 3, with a tolerance of 4 design
    // pixels scaled alike.
    EXPECT_NEAR(sumX / dark, 85 * scale, 4 * scale) << scale;
  }
}

TEST_F(RichViewTest, EditorSavesRtfOrGbTextWithCrLf) {
  QTemporaryDir dir;
  TRMRichForm form;
  QTextCursor c(form.Editor->document());
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  c.insertText(QStringLiteral("胃镜"), bold);
  c.insertBlock();
  c.insertText("b");
  // With false the file name decides, so .txt is written as plain text and .rtf as RTF. With true
  // the text is plain whatever the name, as b.dat shows.
  form.SaveFile(dir.filePath("a.txt"), false);
  form.SaveFile(dir.filePath("a.rtf"), false);
  form.SaveFile(dir.filePath("b.dat"), true);
  QFile txt(dir.filePath("a.txt"));
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
  // The bytes are compared, not decoded text, so both the GB encoding and the line end as CR LF
  // are checked.
  EXPECT_EQ(txt.readAll(), endo::codepage::ToGb(QStringLiteral("胃镜\r\nb")));
  QFile dat(dir.filePath("b.dat"));
  ASSERT_TRUE(dat.open(QIODevice::ReadOnly));
  EXPECT_EQ(dat.readAll(), endo::codepage::ToGb(QStringLiteral("胃镜\r\nb")));
  // No temporary file is left beside them.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
  TRMRichForm other;
  other.LoadFile(dir.filePath("a.rtf"));
  EXPECT_EQ(other.Editor->toPlainText(), QStringLiteral("胃镜\nb"));
  QTextCursor at(other.Editor->document());
  // Position 1 looks back at the first character, which was inserted in bold. The format therefore
  // survived saving and loading.
  at.setPosition(1);
  EXPECT_GE(at.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(TRMRichForm::SaveFilter(), QStringLiteral("Rich Text 文件 (*.rtf);;ASCII Text 文件 (*.txt)"));
}

TEST_F(RichViewTest, EditorStatusShowsCaretAndModified) {
  TRMRichForm form;
  form.Editor->setPlainText("ab\ncdef");
  // The flag is cleared by hand so that the status starts out empty and the insertion below is
  // what turns it to "Modified".
  form.Editor->document()->setModified(false);
  QTextCursor c = form.Editor->textCursor();
  c.setPosition(6);
  form.Editor->setTextCursor(c);
  EXPECT_THAT(form.StatusPosition->text().toStdString(), HasSubstr(":   2"));
  EXPECT_THAT(form.StatusPosition->text().toStdString(), HasSubstr(":   4"));
  EXPECT_EQ(form.StatusModified->text(), "");
  form.Editor->textCursor().insertText("x");
  EXPECT_EQ(form.StatusModified->text(), "Modified");
  // Bold from the button applies to the selection.
  c.setPosition(0);
  // Selects "ab". The "x" was inserted further back, so these positions still hold the same
  // characters.
  c.setPosition(2, QTextCursor::KeepAnchor);
  form.Editor->setTextCursor(c);
  form.ActBold->trigger();
  // The colour button and the font name box of the tool bar apply too.
  form.ColorButton->SetCurrentColor(clRed);
  // Setting the colour from code is not a choice by the user, so the test calls the handler itself
  // to apply it to the selection.
  form.ColorButton->OnColorChange(form.ColorButton);
  form.FontName->SetFontName("Arial");
  // SetFontName reports nothing when the box shows that name already. Calling the handler here
  // applies the font in that case too, and applying it twice changes nothing.
  form.FontName->OnFontChange(form.FontName);
  QTextCursor probe(form.Editor->document());
  probe.setPosition(1);
  EXPECT_GE(probe.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(probe.charFormat().foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(probe.charFormat().fontFamilies().toStringList().value(0), "Arial");
  EXPECT_EQ(form.Ruler->RichEdit, form.Editor);
}

// The editor is replaced by a function that changes the text it is given in both passes and
// differs only in its answer. After a refusal the object must still hold "old", so the changes may
// not reach its own document before they are accepted.
TEST_F(RichViewTest, ShowEditorCopiesBackOnlyWhenAccepted) {
  TRMRichView v;
  SetRtf(v, "{\\rtf1 old}");
  // The refusal has to come first: once "new" was accepted, an unchanged text could no longer be
  // told from a changed one.
  for (bool accept : {false, true}) {
    TRMRichView::RichEditor = [accept](QTextDocument& text) {
      text.setPlainText("new");
      return accept;
    };
    v.ShowEditor();
    EXPECT_EQ(v.RichEdit->toPlainText(), accept ? "new" : "old");
  }
  TRMRichView::RichEditor = nullptr;
  // The replaced function is static and would stay in force for later tests, so the program's own
  // editor is installed again.
  RMInstallRichEditor();
}

}  // namespace
