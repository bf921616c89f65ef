// The memo: its record and version rules, properties and setters, the
// height queries, wrapping of Chinese and Latin text and the drawing of its
// lines at every scale.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMap>

#include "report/expr/rm_utils.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"
#include "tests/report/model/view_draw_support.h"

using ::testing::HasSubstr;

namespace {

using MemoTest = ViewDrawTest;

const QChar kMark(1);

QByteArray SavedRecord(TRMView& v, quint8 version = 40) {
  endo::report::ScopedStreamVersion scoped(version);
  TMemoryStream s;
  RMWriteViewWithType(s, v);
  return StreamBytes(s);
}

std::unique_ptr<TRMView> ReadRecord(const QByteArray& bytes, quint8 version = 40, bool prepared = false) {
  endo::report::ScopedStreamVersion scoped(version);
  return RMReadViewWithType(*StreamOf(bytes), prepared);
}

TEST_F(MemoTest, NewMemoDefaults) {
  TRMMemoView m;
  EXPECT_EQ(m.TypeCode, 0);
  EXPECT_EQ(m.BaseName, "Memo");
  EXPECT_TRUE(m.HideZeros());
  EXPECT_FALSE(m.Stretched());
  EXPECT_EQ(m.LineSpacing, 2);
  EXPECT_EQ(m.CharSpacing, 0);
  EXPECT_EQ(m.FontSize, 10);
  EXPECT_EQ(m.Font.family(), "Arial");
  EXPECT_EQ(m.Highlight.FontStyle, 2);
  EXPECT_EQ(m.Highlight.FillColor, clWhite);
}

TEST_F(MemoTest, RecordRoundTripsByteForByte) {
  TRMMemoView m;
  m.Name = "Memo7";
  m.Memo = QStringList{"病人：[Q.\"Name\"]", "Line two"};
  m.Font.setFamily("宋体");
  m.SetFontSize(12);
  m.Font.setBold(true);
  m.FontColor = clRed;
  m.Adjust = 0x12;
  m.Highlight = {3, clBlue, clYellow};
  m.HighlightCondition = "[A] > 1";
  m.CharSpacing = 1;
  m.LineSpacing = 5;
  const QByteArray bytes = SavedRecord(m);
  auto read = ReadRecord(bytes);
  auto* memo = dynamic_cast<TRMMemoView*>(read.get());
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Font.family(), "宋体");
  EXPECT_EQ(memo->FontSize, 12);
  EXPECT_TRUE(memo->Font.bold());
  EXPECT_EQ(memo->HighlightCondition, "[A] > 1");
  EXPECT_EQ(memo->Highlight.FillColor, clYellow);
  EXPECT_EQ(SavedRecord(*memo), bytes);
  // Font sizes of 0 and below are kept as stored.
  m.SetFontSize(0);
  const QByteArray zero = SavedRecord(m);
  EXPECT_EQ(SavedRecord(*ReadRecord(zero)), zero);
}

// The memo's own part of a record after the base part, as a version writes it.
QByteArray MemoTail(int v, bool prepared, bool withSpacing) {
  Bytes b;
  if (v < 23)
    b.ls("Arial");
  else
    b.s("Arial");
  b.i(11).w(2).i(0x123).i(1).w(0);
  if (!prepared) {
    b.w(2).i(0).i(0xFFFFFF);
    if (v < 23)
      b.ls("");
    else
      b.s("");
  } else if (v < 29) {
    b.b(0);
  }
  if (withSpacing) b.i(3).i(7);
  return b.data;
}

TEST_F(MemoTest, VersionRulesOfOldRecords) {
  struct Case {
    int version;
    bool prepared;
    bool wordWrap;
    quint32 formatAdded;
    int lineSpacing, charSpacing;
    int charset;
  };
  const Case cases[] = {
      {21, false, true, 3, 2, 0, 134},  // version 21 sets WordWrap; spacing stays default
      {23, false, false, 3, 2, 0, 0},   // up to 23 no spacing fields
      {24, false, false, 3, 7, 3, 0},   // from 24 on the spacing is read
      {32, false, false, 2, 7, 3, 0},   // at 32 the format moves by 2
      {40, false, false, 0, 7, 3, 0},  {28, true, false, 0, 7, 3, 0},  // prepared below 29: a skipped byte
  };
  for (const Case& c : cases) {
    QByteArray bytes = Record(c.version, 0, c.prepared);
    bytes += MemoTail(c.version, c.prepared, c.version >= 24);
    endo::report::ScopedStreamVersion scoped(quint8(c.version));
    TRMMemoView m;
    m.PreparedMode = c.prepared;
    const quint32 formatBefore = m.Format;
    auto s = StreamOf(bytes);
    m.LoadFromStream(*s);
    EXPECT_EQ(s->Position(), s->Size()) << c.version;
    EXPECT_EQ(m.WordWrap(), c.wordWrap) << c.version;
    EXPECT_EQ(m.LineSpacing, c.lineSpacing) << c.version;
    EXPECT_EQ(m.CharSpacing, c.charSpacing) << c.version;
    if (!c.prepared) {
      const quint32 stored = 0x01020200u | quint32('.');
      EXPECT_EQ(m.Format, stored + c.formatAdded) << c.version;
    } else {
      EXPECT_EQ(m.Format, formatBefore) << c.version;
    }
    EXPECT_EQ(m.FontSize, 11) << c.version;
    if (c.charset) {
      EXPECT_EQ(m.FontCharset, c.charset) << c.version;
    }
  }
}

TEST_F(MemoTest, SettersKeepToTheirBitsAndRespectRestrictions) {
  TRMMemoView m;
  m.SetAlignment(3);
  m.SetLayout(2);
  m.SetVertical(true);
  EXPECT_EQ(m.Adjust, 3 | 16 | 4);
  EXPECT_EQ(m.GetAlignment(), 3);
  EXPECT_EQ(m.GetLayout(), 2);
  m.SetLayout(7);  // no meaning: nothing changes
  EXPECT_EQ(m.GetLayout(), 2);
  const quint16 flags = m.Flags;
  m.SetPropValue("RTLREADING", true);
  EXPECT_EQ(m.Flags, quint16(flags | 0x200));
  m.Restrictions = 8;
  m.SetPropValue("WordWrap", true);
  m.SetPropValue("Alignment", 1);
  m.SetPropValue("RTLReading", false);
  EXPECT_FALSE(m.WordWrap());
  EXPECT_EQ(m.GetAlignment(), 3);
  EXPECT_EQ(m.Flags, flags) << "RTLReading changes even on a protected memo";
  EXPECT_EQ(m.GetPropValue("LINES.COUNT"), qint64(0));
  EXPECT_EQ(m.GetPropValue("CalcValue"), qint64(0));
}

TEST_F(MemoTest, HeightQueriesSurviveStepsOfZeroOrLess) {
  struct Case {
    int fontSize, lineSpacing;
    int minLine, slack;
  };
  // Height 100, GapY 2, frame lines of width 1 invisible (F = round(1 + 1) = 2).
  const Case cases[] = {
      {12, 2, 2 + 2 + 16, 4 + 2 + (100 - 2 - 4) % 18},
      {0, 0, 2, 4 + 2},    // step 0: no division
      {0, -3, -1, 4 + 2},  // negative step
  };
  for (const Case& c : cases) {
    TRMMemoView m;
    m.SetBounds(0, 0, 100, 100);
    m.SetFontSize(c.fontSize);
    m.LineSpacing = c.lineSpacing;
    EXPECT_EQ(m.MinLineHeight(), c.minLine) << c.fontSize << " " << c.lineSpacing;
    EXPECT_EQ(m.SlackHeight(), c.slack) << c.fontSize << " " << c.lineSpacing;
    m.Memo = QStringList{"a", "b"};
    m.SetUnderlines(true);
    (void)Drawn(m, 120, 120);  // underlines with that step draw, or not, without fault
  }
}

// Ruled lines cover the whole object, a line step apart, with or without
// text: the same pixels as plain lines drawn at those heights.
TEST_F(MemoTest, UnderlinesRuleTheWholeObjectEvenWithoutText) {
  struct Case {
    int fontSize, lineSpacing, height;
    std::vector<int> rows;  // GapY 2 + step * i + 2 + font pixels
  };
  const Case cases[] = {
      {12, 2, 60, {20, 38, 56}},     // step 16 + 2
      {9, 0, 50, {16, 28, 40, 52}},  // step 12: the last rule lies below the object
      {12, 10, 30, {20}},            // step 26 fits once
  };
  for (const Case& c : cases) {
    TRMMemoView m;
    m.SetBounds(0, 0, 100, c.height);
    m.SetFontSize(c.fontSize);
    m.LineSpacing = c.lineSpacing;
    m.SetUnderlines(true);
    QImage expected = WhiteImage(110, 70);
    {
      QPainter p(&expected);
      p.setPen(QPen(Qt::black, 1));
      for (int y : c.rows) p.drawLine(0, y, 99, y);
    }
    EXPECT_EQ(DifferentPixels(Drawn(m, 110, 70), expected), 0) << c.fontSize << " " << c.lineSpacing;
  }
}

// Lines of the memo after a draw at Scale (Dpi for a printer canvas).
QStringList LinesAt(TRMMemoView& m, double scale, int dpi, bool printing) {
  m.ScaleX = m.ScaleY = scale;
  m.IsPrinting = printing;
  const int w = int(400 * scale) + 10;
  (void)Drawn(m, w, int(300 * scale) + 10, dpi);
  return m.PrintedMemo;
}

TEST_F(MemoTest, ChineseWrapsWithoutPunctuationStartingALine) {
  TRMMemoView m;
  m.SetBounds(0, 0, 130, 300);
  m.Font.setFamily("宋体");
  m.SetWordWrap(true);
  m.SetWordBreak(true);
  m.Memo = QStringList{"内镜检查所见：胃窦黏膜充血水肿，可见散在糜烂。十二指肠球部未见异常，降部正常。建议复查。"};
  const QStringList lines = LinesAt(m, 1.0, 96, false);
  ASSERT_GT(lines.size(), 3);
  for (const QString& l : lines) {
    EXPECT_TRUE(l.endsWith(kMark)) << l.toStdString();
    EXPECT_FALSE(l.startsWith(QStringLiteral("，")) || l.startsWith(QStringLiteral("。"))) << l.toStdString();
  }
  EXPECT_EQ(QStringList(lines).replaceInStrings(QString(kMark), QString()).join(QString()), m.Memo.front());
  // Latin words break at blanks.
  m.Memo = QStringList{"The mucosa of the antrum shows erosions and the duodenum is normal"};
  for (const QString& l : LinesAt(m, 1.0, 96, false)) {
    const QString text = QString(l).remove(kMark);
    EXPECT_FALSE(text.startsWith(' ')) << text.toStdString();
  }
}

TEST_F(MemoTest, LineBreaksAreTheSameAtEveryZoomAndOnAPrinter) {
  TRMMemoView m;
  m.SetBounds(0, 0, 150, 300);
  m.SetWordWrap(true);
  m.Memo = QStringList{"胃镜 examination of the stomach 所见黏膜光滑，色泽正常，未见溃疡 and no bleeding."};
  const QStringList at100 = LinesAt(m, 1.0, 96, false);
  ASSERT_GT(at100.size(), 2);
  EXPECT_EQ(LinesAt(m, 0.5, 96, false), at100);
  EXPECT_EQ(LinesAt(m, 2.0, 96, false), at100);
  EXPECT_EQ(LinesAt(m, 600.0 / 96, 600, true), at100);
  // Prewrapped lines (a prepared page) keep their breaks.
  m.Memo = at100;
  EXPECT_EQ(LinesAt(m, 2.0, 96, false), at100);
}

TEST_F(MemoTest, MeasuringCountsTheLinesThatFit) {
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 60);
  m.PrintedMemo = QStringList{"one", "two", "three", "four", "five", "six"};
  m.PreWrapped = true;
  m.Measuring = true;
  m.BeginDraw();
  m.WrapText();
  m.PrintedMemo = RMWrappedLines();
  m.DrawText();
  m.EndDraw();
  // Step 2 + 13 = 15; the text rectangle runs from 0 to 60 - 1, gap 2:
  // lines at 2, 17, 32 fit (32 + 15 = 47), 47 + 15 = 62 does not.
  EXPECT_EQ(m.LinesDone, 3);
  EXPECT_EQ(m.LineStep, 15);
}

TEST_F(MemoTest, AlignmentPlacesTextLeftRightAndCentre) {
  struct Case {
    int align;
    bool right;
  };
  auto inkRange = [](const QImage& img) {
    int lo = img.width(), hi = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
    return std::make_pair(lo, hi);
  };
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 30);
  m.Memo = QStringList{"ABC"};
  m.SetAlignment(0);
  const auto left = inkRange(Drawn(m, 210, 40));
  m.SetAlignment(1);
  const auto right = inkRange(Drawn(m, 210, 40));
  m.SetAlignment(2);
  const auto centre = inkRange(Drawn(m, 210, 40));
  EXPECT_LT(left.first, 10);
  EXPECT_GT(right.second, 185);
  EXPECT_NEAR((centre.first + centre.second) / 2.0, 100, 6);
}

// AutoWidth sizes a running report's memo to its widest line: the frame
// and gaps around the text, on one line; right-aligned and justified text
// keeps its right edge and grows to the left.
TEST_F(MemoTest, AutoWidthKeepsTheRightEdgeOfRightAlignedText) {
  struct Case {
    int align;
    bool keepsRight;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
  const QString text = QStringLiteral("AutoWidth 体温");
  for (const Case& c : cases) {
    TRMMemoView m;
    m.SetBounds(100, 0, 40, 30);
    m.SetAlignment(c.align);
    m.SetAutoWidth(true);
    m.Memo = QStringList{text, QStringLiteral("AW")};
    (void)Drawn(m, 400, 40);
    QImage probe = WhiteImage(1, 1);
    QFont font = m.Font;
    font.setPixelSize(13);
    const double textW = QFontMetricsF(font, &probe).horizontalAdvance(text);
    // Text, two gaps of 2, half of each frame line of width 1, one pixel.
    EXPECT_NEAR(m.Width, textW + 2 * 2 + 1 + 1, 1) << c.align;
    EXPECT_EQ(m.Left + (c.keepsRight ? m.Width : 0), c.keepsRight ? 140 : 100) << c.align;
    EXPECT_EQ(m.PrintedMemo.size(), 2) << c.align << " the widest line stays whole";
  }
}

// Layouts place the block of lines by its height; the lines that do not
// fit are cut at the object's edges, where they would stand in a memo tall
// enough to hold them all, placed so that its block starts at the same row.
TEST_F(MemoTest, LayoutsCutWhatDoesNotFitAtTheObjectsEdges) {
  struct Case {
    int layout;
    int tallTop, tallHeight;
  };
  // Five lines of 15 pixels, a block 73 high, starting at row 22 (top), 4
  // (centre) or -15 (bottom) in both memos.
  const Case cases[] = {{0, 20, 80}, {1, 0, 81}, {2, -21, 81}};
  const QStringList lines{"A1", "B2", "C3", "D4", "E5"};
  for (const Case& c : cases) {
    TRMMemoView m;
    m.SetBounds(0, 20, 100, 40);
    m.SetLayout(c.layout);
    m.Memo = lines;
    TRMMemoView tall;
    tall.SetBounds(0, c.tallTop, 100, c.tallHeight);
    tall.SetLayout(c.layout);
    tall.Memo = lines;
    const QImage cut = Drawn(m, 110, 80), whole = Drawn(tall, 110, 80);
    int outside = 0, differ = 0, inside = 0;
    for (int y = 0; y < cut.height(); ++y)
      for (int x = 0; x < cut.width(); ++x) {
        const bool ink = qGray(cut.pixel(x, y)) < 128;
        if (y < 20 || y >= 60) {
          outside += ink;
        } else {
          inside += ink;
          differ += ink != (qGray(whole.pixel(x, y)) < 128);
        }
      }
    EXPECT_EQ(outside, 0) << c.layout;
    EXPECT_GT(inside, 50) << c.layout;
    EXPECT_EQ(differ, 0) << c.layout;
  }
}

// A justified line without blanks has nothing to spread and draws as a
// left-aligned one; a line with a blank does not.
TEST_F(MemoTest, JustifiedLinesWithoutBlanksDrawLeftAligned) {
  struct Case {
    const char* text;
    bool sameAsLeft;
  };
  const Case cases[] = {{"ABC", true}, {"体温记录", true}, {"AB C", false}};
  for (const Case& c : cases) {
    TRMMemoView justified, left;
    for (TRMMemoView* m : {&justified, &left}) {
      m->SetBounds(0, 0, 200, 30);
      m->Memo = QStringList{QString::fromUtf8(c.text)};
    }
    justified.SetAlignment(3);
    const int differ = DifferentPixels(Drawn(justified, 210, 40), Drawn(left, 210, 40));
    if (c.sameAsLeft)
      EXPECT_EQ(differ, 0) << c.text;
    else
      EXPECT_GT(differ, 20) << c.text;
  }
}

TEST_F(MemoTest, JustifiedAndVerticalTextDraw) {
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 40);
  m.Memo = QStringList{"a b"};
  m.SetAlignment(3);
  const QImage img = Drawn(m, 210, 50);
  // The "b" moves to the right edge of the text rectangle.
  int last = -1;
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 128) last = x;
  EXPECT_GT(last, 180);
  TRMMemoView v;
  v.SetBounds(0, 0, 30, 150);
  v.Memo = QStringList{"vertical"};
  v.SetVertical(true);
  const QImage vi = Drawn(v, 40, 160);
  int top = vi.height(), bottom = -1;
  for (int y = 0; y < vi.height(); ++y)
    for (int x = 0; x < vi.width(); ++x)
      if (qGray(vi.pixel(x, y)) < 128) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_GT(bottom - top, 35) << "the text runs upwards";
  EXPECT_GT(bottom, 100) << "from the bottom";
}

// Right-to-left reading order puts the closing punctuation of a Latin line
// on its left, as a reader of a right-to-left language expects; the line
// keeps its place in the object.
TEST_F(MemoTest, RightToLeftReadingMovesTrailingPunctuationLeft) {
  struct Case {
    const char* text;
    const char* seen;  // the same line as it shows left to right
    int align;
  };
  const Case cases[] = {{"ABC!", "!ABC", 0}, {"ABC DEF.", ".ABC DEF", 0}, {"ABC!", "!ABC", 1}};
  for (const Case& c : cases) {
    TRMMemoView rtl;
    rtl.SetBounds(0, 0, 200, 30);
    rtl.SetAlignment(c.align);
    rtl.Memo = QStringList{QString::fromLatin1(c.text)};
    rtl.SetPropValue("RTLReading", true);
    TRMMemoView seen;
    seen.SetBounds(0, 0, 200, 30);
    seen.SetAlignment(c.align);
    seen.Memo = QStringList{QString::fromLatin1(c.seen)};
    TRMMemoView plain;
    plain.SetBounds(0, 0, 200, 30);
    plain.SetAlignment(c.align);
    plain.Memo = rtl.Memo;
    const QImage got = Drawn(rtl, 210, 40), expected = Drawn(seen, 210, 40), ltr = Drawn(plain, 210, 40);
    EXPECT_LE(DifferentPixels(got, expected), 6) << c.text << " align " << c.align;
    EXPECT_GT(DifferentPixels(ltr, expected), 20) << c.text << " align " << c.align;
  }
}

TEST_F(MemoTest, ExportHandsEachLineWithItsFrameBits) {
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 100);
  m.SetPropValue("FrameTyp", 15);
  m.Memo = QStringList{"one", "two", "three"};
  std::vector<std::pair<QString, int>> got;
  RMExportLine = [&](const QRect&, int, TRMView*, int bits, const QString& text, int) { got.emplace_back(text, bits); };
  m.ExportData();
  RMExportLine = nullptr;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(QString("one"), 8 | 4 | 1));
  EXPECT_EQ(got[1], std::make_pair(QString("two"), 4 | 1));
  EXPECT_EQ(got[2], std::make_pair(QString("three"), 4 | 2 | 1));
}

// Prints Memo into a prepared stream and reads the printed lines back.
class MemoPrintTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    saved_ = RMActiveReport;
    RMActiveReport = &report;
    report.OnGetValue = [this](const QString& name, QVariant& value) {
      if (values.contains(name)) value = values.value(name);
    };
  }
  void TearDown() override {
    RMActiveReport = saved_;
    RMCurrentObject = nullptr;
    MemoTest::TearDown();
  }
  QStringList Printed(TRMMemoView& m) {
    TMemoryStream s;
    m.PrintToStream(s);
    if (s.Size() == 0) return {QStringLiteral("<nothing>")};
    s.SetPosition(0);
    return RMReadViewWithType(s, true)->Memo;
  }
  TRMReport report;
  QMap<QString, QVariant> values;

 private:
  TRMReport* saved_ = nullptr;
};

TEST_F(MemoPrintTest, ExpandsUnlessTheHandlerChangedTheText) {
  values["NAME"] = QStringLiteral("张三");
  TRMMemoView m;
  m.Memo = QStringList{"姓名：[NAME]", "plain"};
  EXPECT_EQ(Printed(m), (QStringList{"姓名：张三", "plain"}));
  report.OnBeforePrint = [](QStringList& lines, TRMView*) { lines = QStringList{"[NAME] by hand"}; };
  EXPECT_EQ(Printed(m), QStringList{"[NAME] by hand"});
  report.OnBeforePrint = [](QStringList&, TRMView*) {};
  EXPECT_EQ(Printed(m), (QStringList{"姓名：张三", "plain"}));
  m.Visible = false;
  EXPECT_EQ(Printed(m), QStringList{"<nothing>"});
}

TEST_F(MemoPrintTest, SuppressPrintsARepeatedValueOnce) {
  TRMMemoView m;
  m.SetSuppress(true);
  m.Memo = QStringList{"[V]"};
  const char* values_[] = {"7", "7", "7", "8"};
  const QStringList expected[] = {{"7"}, {}, {}, {"8"}};
  for (int i = 0; i < 4; ++i) {
    values["V"] = QString::fromLatin1(values_[i]);
    EXPECT_EQ(Printed(m), expected[i]) << i;
  }
}

// A tag that cannot be expanded stops the print with its error, and the
// memo is left as designed: its display format, its tag and its look before
// the highlight.
TEST_F(MemoPrintTest, FailedTagLeavesTheMemoAsDesigned) {
  TRMMemoView m;
  m.Memo = QStringList{"text"};
  m.Tag = "[Broken]";
  report.OnGetValue = [](const QString& name, QVariant&) {
    if (name == "Broken") throw Exception("the data source of Broken is closed");
  };
  const quint32 format = 0x01000200;  // a number with 2 decimals
  m.Format = format;
  m.FillColor = clWhite;
  m.FontColor = clBlack;
  m.Font.setBold(false);
  m.HighlightCondition = "1";
  m.Highlight = {2, clRed, clYellow};
  TMemoryStream s;
  try {
    m.PrintToStream(s);
    ADD_FAILURE() << "printed";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("the data source of Broken is closed"));
  }
  EXPECT_EQ(m.Format, format);
  EXPECT_EQ(m.Tag, "[Broken]");
  EXPECT_EQ(m.FillColor, clWhite);
  EXPECT_EQ(m.FontColor, clBlack);
  EXPECT_FALSE(m.Font.bold());
  EXPECT_EQ(m.PrintPass, 0);
}

TEST_F(MemoPrintTest, BlankRowsOfDataBandsExpandToNothing) {
  values["V"] = 5;
  TRMBand band;
  band.Type = 5;
  TRMMemoView m;
  m.ParentBand = &band;
  m.Memo = QStringList{"[V]", "text"};
  RMEmptyValuesFlag = true;
  EXPECT_EQ(Printed(m), QStringList{});
  band.Type = 3;  // other bands print their text, with empty values
  EXPECT_EQ(Printed(m), (QStringList{"", "text"}));
  RMEmptyValuesFlag = false;
  // A zero value prints empty on a new memo (HideZeros).
  values["V"] = 0;
  m.ParentBand = nullptr;
  EXPECT_EQ(Printed(m), (QStringList{"", "text"}));
}

// "CalcValue" reads the first printed line; an empty one is the number 0,
// unless an expression of the memo really gave an empty value.
TEST_F(MemoPrintTest, CalcValueTellsAnEmptyValueFromAHiddenZero) {
  struct Case {
    const char* text;
    QVariant value;
    bool hideZeros;
    QVariant expected;
  };
  const Case cases[] = {
      {"[V]", 5, true, QStringLiteral("5")},
      {"[V]", QStringLiteral(""), true, QStringLiteral("")},
      {"[V]", 0, true, qint64(0)},
      {"[V]", 0, false, QStringLiteral("0")},
      {"", 5, true, qint64(0)},
  };
  for (const Case& c : cases) {
    values["V"] = c.value;
    TRMMemoView m;
    m.SetHideZeros(c.hideZeros);
    m.Memo = QStringList{QString::fromUtf8(c.text)};
    RMCurrentObject = &m;
    Printed(m);
    const QVariant got = m.GetPropValue("CalcValue");
    EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.text << " " << c.value.toString().toStdString();
    EXPECT_EQ(got, c.expected) << c.text << " " << c.value.toString().toStdString();
  }
}

TEST_F(MemoPrintTest, SplitPrintKeepsTheLinesThatDoNotFit) {
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 46);
  m.Memo = QStringList{"one", "two", "three", "four"};
  m.PrintPass = 2;
  m.PrintedMemo = m.Memo;
  // Lines of 15 pixels from y 2 in a text rectangle ending at 46: the
  // third (32 + 15 = 47) does not fit.
  const QStringList printed = Printed(m);
  ASSERT_EQ(printed.size(), 2);
  EXPECT_EQ(QString(printed[1]).remove(kMark), "two");
  EXPECT_EQ(m.PrintedMemo.size(), 2);
  EXPECT_EQ(QString(m.PrintedMemo[0]).remove(kMark), "three");
  EXPECT_EQ(m.PrintPass, 0);
}

// A stretched memo split over a page end prints the lines its height
// calculation wrapped as they are, each with its one line-end mark: the
// piece holds the first of them, the rest wait for the next page, and none
// is wrapped a second time (which drew the mark as a character and pushed
// lines down).
TEST_F(MemoPrintTest, SplitPrintTakesTheWrappedLinesAsTheyAre) {
  TRMMemoView m;
  m.SetBounds(0, 0, 200, 80);
  m.SetWordWrap(true);
  m.SetStretched(true);
  m.Memo = QStringList{QString(120, QChar(0x80C3)) + QStringLiteral("。")};
  m.CalcHeight();
  const QStringList wrapped = m.PrintedMemo;
  ASSERT_GE(wrapped.size(), 8);
  for (const QString& line : wrapped) ASSERT_EQ(line.count(kMark), 1) << line.toStdString();
  m.PrintPass = 2;
  const QStringList printed = Printed(m);
  ASSERT_FALSE(printed.isEmpty());
  ASSERT_LT(printed.size(), wrapped.size());
  EXPECT_EQ(printed, wrapped.mid(0, printed.size()));
  EXPECT_EQ(m.PrintedMemo, wrapped.mid(printed.size()));
}

}  // namespace
