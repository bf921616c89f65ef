// Report stream primitives, the view record of every stream version, the
// picture block and the reading of damaged streams.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <random>

#include "report/expr/rm_utils.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::HasSubstr;

namespace {

// Checks the binary form of report streams by comparing written bytes, by reading hand-built
// records field by field, and by feeding cut, altered or misplaced data to the readers. Input
// comes from Record() or a Bytes chain and is wrapped by StreamOf; output is captured in a
// TMemoryStream and taken out with StreamBytes. The readers are not passed the stream version:
// ScopedStreamVersion sets it around them, so that object must stay alive for the whole read.
// RMErrorFlag, RMErrorMessage and the class registrations are also shared between tests, and tests
// that fill the first two clear them again.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

TEST(ReportStreamTest, PrimitivesWriteTheDocumentedBytes) {
  struct Case {
    const char* name;
    std::function<void(TStream&)> write;
    QByteArray expected;
  };
  TRMFrameLine half, sixteenth;
  half.Width = 0.5f;
  sixteenth.Width = 0.0625f;
  TestView halfView, sixteenthView;
  const Case cases[] = {
      {"empty string", [](TStream& s) { RMWriteString(s, QString()); }, Hex("000000")},
      {"two-line memo",
       [](TStream& s) {
         // The expected bytes are the line count 2 as a little-endian word, then each line as a
         // length word and its bytes. 0d stands between two lines and 00 closes the list, so an
         // empty memo is still three bytes long.
         RMWriteMemo(s, {"ab", "c"});
       },
       Hex("0200"
           "0200"
           "6162"
           "0d"
           "0100"
           "63"
           "00")},
      {"empty memo", [](TStream& s) { RMWriteMemo(s, {}); }, Hex("000000")},
      {"Chinese text counts bytes", [](TStream& s) { RMWriteString(s, QStringLiteral("伸展")); },
       Hex("0400"
           "c9ecd5b9"
           "00")},
      {"word and integer",
       [](TStream& s) {
         // Both numbers are stored low byte first: 0x1234 becomes 34 12, and -2 in two's
         // complement becomes fe ff ff ff.
         RMWriteWord(s, 0x1234);
         RMWriteInt32(s, -2);
       },
       Hex("3412"
           "feffffff")},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    c.write(s);
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(StreamBytes(s).toHex(), c.expected.toHex()) << c.name;
  }
  // Frame widths are stored in thousandths, halves to even.
  for (auto [width, stored] : {std::pair{0.5f, 500}, {0.0625f, 62}, {1.0f, 1000}}) {
    // 0.0625 is exact in binary, so 0.0625 * 1000 is a true tie at 62.5. Rounding halves up would
    // store 63 where 62 is expected.
    TestView v;
    v.LeftLine.Width = width;
    TMemoryStream s;
    v.SaveToStream(s);
    // Name (3 bytes), sub-versions (2), bounds (16), flags (2), then the
    // left line: visible, style, colour, width.
    s.SetPosition(3 + 2 + 16 + 2 + 1 + 1 + 4);
    EXPECT_EQ(RMReadInt32(s), stored) << width;
  }
}

TEST(ReportStreamTest, ReadersFollowSeparatorsAndLegacyForms) {
  struct Case {
    const char* name;
    quint8 version;
    QByteArray bytes;
    QStringList expected;
  };
  // The version 40 form has a count and length words; the version 22 form has neither, only text
  // with a carriage return between lines and a 0 at the end. In the third case the count says 5,
  // but the 0 after the first line stops the reading there.
  const Case cases[] = {
      {"empty memo", 40, Hex("000000"), {}},
      {"two lines",
       40,
       Hex("0200"
           "0200"
           "6162"
           "0d"
           "0100"
           "63"
           "00"),
       {"ab", "c"}},
      {"a 0 separator ends the list whatever the count",
       40,
       Hex("0500"
           "0100"
           "61"
           "00"),
       {"a"}},
      {"legacy memo", 22, QByteArray("ab\rc", 4) + QByteArray(1, 0), {"ab", "c"}},
      {"legacy memo: a 0 at a line's start adds no line", 22, QByteArray("ab\r", 3) + QByteArray(1, 0), {"ab"}},
      {"legacy empty memo", 22, QByteArray(1, 0), {}},
  };
  for (const Case& c : cases) {
    endo::report::ScopedStreamVersion version(c.version);
    auto s = StreamOf(c.bytes);
    // The list starts with a line of its own to prove that the reader replaces the content. The
    // empty memos would otherwise come back as {"old"}.
    QStringList lines = {"old"};
    RMReadMemoByVersion(*s, lines);
    EXPECT_EQ(lines, c.expected) << c.name;
    // The closing 0 must be consumed as well, or the next field of a record would be read one byte
    // early.
    EXPECT_EQ(s->Position(), s->Size()) << c.name;
  }
  // The style byte gives italic 1 and bold 2, so 3 is both. Italic, underline and strike-out
  // together make 13 = 1 + 4 + 8.
  EXPECT_EQ(RMStyleByteToFontStyles(3), TFontStyles(fsBold | fsItalic));
  EXPECT_EQ(RMFontStylesToStyleByte(fsBold), 2);
  EXPECT_EQ(RMFontStylesToStyleByte(fsItalic | fsUnderline | fsStrikeOut), 13);
}

// Lengths and line counts are stored in 16-bit words, so 65535 is the largest value that fits. The
// limit applies to encoded bytes and not to characters: 32768 double-byte characters make 65536
// bytes and are refused.
TEST(ReportStreamTest, TextTooLongForItsLengthIsRefused) {
  struct Case {
    const char* name;
    std::function<void(TStream&)> write;
    const char* message;
  };
  const Case cases[] = {
      {"string of 65536 bytes", [](TStream& s) { RMWriteString(s, QString(65536, QLatin1Char('a'))); },
       "Text too long for a report stream: 65536 bytes"},
      {"string of 32768 double-byte characters", [](TStream& s) { RMWriteString(s, QString(32768, QChar(0x4E2D))); },
       "Text too long for a report stream: 65536 bytes"},
      {"memo line of 65536 bytes",
       [](TStream& s) {
         // The first line is valid and only the second is too long. The size check below therefore
         // also proves that all lines are measured before the count or the first line is written.
         RMWriteMemo(s, {"x", QString(65536, QLatin1Char('a'))});
       },
       "Line too long for a report stream"},
      {"memo of 65536 lines", [](TStream& s) { RMWriteMemo(s, QStringList(65536, QStringLiteral("a"))); },
       "Too many lines for a report stream: 65536"},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    try {
      c.write(s);
      ADD_FAILURE() << c.name;
    } catch (const EWriteError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_EQ(s.Size(), 0) << c.name << ": nothing is written";
  }
  // The longest text that fits the length word, 65535 bytes, must still go through and come back
  // whole.
  TMemoryStream s;
  RMWriteString(s, QString(65535, QLatin1Char('a')));
  s.SetPosition(0);
  EXPECT_EQ(RMReadString(s).size(), 65535);
}

// One record layout: the stream version, the record's first sub-version, and whether the view is a
// prepared one. All three are passed to Record(), and the expectations are worked out from the
// same three values.
struct VersionCase {
  int version;
  int sub1;
  bool prepared;
};

class ViewRecordVersions : public ::testing::TestWithParam<VersionCase> {};

// Loads a complete record and works out for each field whether that version carries it. Where it
// does not, the expected value is the one the view must hold without it. The end position matters
// as much as the fields, since a skipped or extra field would shift whatever follows the record.
TEST_P(ViewRecordVersions, RecordReadsFieldByField) {
  const VersionCase c = GetParam();
  endo::report::ScopedStreamVersion version(quint8(c.version));
  const int v = c.version;
  TestView view;
  // A name set beforehand shows whether the reader leaves it alone when the record has none.
  view.Name = QStringLiteral("Orig");
  view.PreparedMode = c.prepared;
  auto s = StreamOf(Record(v, c.sub1, c.prepared));
  view.LoadFromStream(*s);
  EXPECT_EQ(s->Position(), s->Size());

  // Names are in the stream from version 24 on, and in version 23 only for views that are not
  // prepared. Without one, a prepared view keeps its own name, while a template view is given a
  // new one: version 21 gives "Orig" when prepared and "View1" when not.
  const bool named = v >= 24 || (v == 23 && !c.prepared);
  EXPECT_EQ(view.Name, named ? "Memo1" : (c.prepared ? "Orig" : "View1"));
  EXPECT_EQ(view.SubVersion1, v >= 29 ? c.sub1 : 0);
  EXPECT_EQ(QList<int>({view.Left, view.Top, view.Width, view.Height, view.Flags}),
            QList<int>({10, 20, 30, 40, 0x0C01}));
  for (const TRMFrameLine* line : {&view.LeftLine, &view.TopLine, &view.RightLine, &view.BottomLine}) {
    EXPECT_TRUE(line->Visible);
    EXPECT_EQ(line->Style, 1);
    EXPECT_EQ(line->Color, kColor);
    EXPECT_FLOAT_EQ(line->Width, 2.5f);
  }
  // Version and first sub-version are joined into one number to find the frame layout. Version 38
  // with sub-version 2 gives 3820 and has the old frame word; sub-version 3 gives 3830 and has the
  // new form, as does version 40 with 4000.
  const bool newFrame = v * 100 + c.sub1 * 10 >= 3830;
  EXPECT_EQ(view.LineKind, newFrame ? 3 : 1) << "bit $20 of the old frame word is diagonal kind 1";
  EXPECT_EQ(view.GapX, v >= 24 ? 4 : 2);
  EXPECT_EQ(view.GapY, v >= 24 ? 5 : 2);
  EXPECT_EQ(view.FillColor, 0xFFFFFF);
  EXPECT_EQ(view.BandAlign, v >= 28 ? 3 : 0);
  EXPECT_EQ(view.FormatStr, c.prepared ? QString() : QStringLiteral("#,##0"));
  EXPECT_EQ(view.Memo, QStringList({"a[1]", "b"}));
  // Scripts are read from version 23 on and only for views that are not prepared; the script run
  // after printing joins them at version 26.
  const bool scripts = v >= 23 && !c.prepared;
  EXPECT_EQ(view.BeforePrintScript, scripts ? QStringList{"x := 1"} : QStringList());
  EXPECT_EQ(view.AfterPrintScript, scripts && v >= 26 ? QStringList{"y := 2"} : QStringList());
  // Visible is expected to be false exactly where the scripts are expected, so a reader that skips
  // one of these fields but not the other is noticed.
  EXPECT_EQ(view.Visible, !scripts);
  EXPECT_EQ(view.Restrictions, v >= 29 ? 8 : 0);
  EXPECT_EQ(view.Tag, v >= 29 ? QStringLiteral("t") : QString());
}

// Cuts the record at each length from 0 to one byte short of complete. A load must either finish
// or leave the view as it was, so values may be put into the view only after the last field has
// been read.
TEST_P(ViewRecordVersions, EveryCutIsAReadErrorAndChangesNothing) {
  const VersionCase c = GetParam();
  endo::report::ScopedStreamVersion version(quint8(c.version));
  const QByteArray full = Record(c.version, c.sub1, c.prepared);
  for (int cut = 0; cut < full.size(); ++cut) {
    TestView view;
    view.Name = QStringLiteral("Orig");
    view.PreparedMode = c.prepared;
    auto s = StreamOf(full.left(cut));
    try {
      view.LoadFromStream(*s);
      ADD_FAILURE() << "cut at " << cut;
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), ::testing::AnyOf(HasSubstr("Stream read error"), HasSubstr("Damaged report stream")));
    }
    // Name and Left stand near the start of the record and would already hold "Memo1" and 10 if
    // the reader filled the view as it went along.
    EXPECT_EQ(view.Name, "Orig") << cut;
    EXPECT_EQ(view.Left, 0) << cut;
    EXPECT_TRUE(view.Memo.isEmpty()) << cut;
  }
}

// The cases stand on both sides of the layout changes checked above: 23 and 24 for the gaps and
// the prepared name, 25 and 28 for the second script and the band alignment, 28 and 29 for the
// tag, and 38 with sub-versions 2 and 3 for the frame. A new layout change needs a case on each
// side too.
INSTANTIATE_TEST_SUITE_P(AllVersions, ViewRecordVersions,
                         ::testing::Values(VersionCase{21, 0, false}, VersionCase{21, 0, true},
                                           VersionCase{23, 0, false}, VersionCase{23, 0, true},
                                           VersionCase{24, 0, false}, VersionCase{24, 0, true},
                                           VersionCase{25, 0, false}, VersionCase{28, 0, false},
                                           VersionCase{29, 0, false}, VersionCase{30, 0, false},
                                           VersionCase{38, 2, false}, VersionCase{38, 3, false},
                                           VersionCase{40, 0, false}, VersionCase{40, 0, true}));

TEST(ViewRecordTest, Version40IsWrittenBackIdentically) {
  for (bool prepared : {false, true}) {
    endo::report::ScopedStreamVersion version(40);
    const QByteArray record = Record(40, 0, prepared);
    TestView view;
    view.PreparedMode = prepared;
    // The temporary stream lives to the end of the full statement, which covers the whole load.
    view.LoadFromStream(*StreamOf(record));
    // Loading leaves the text in Memo. A prepared view gets the same lines in PrintedMemo here, so
    // that the saved text can match the record.
    if (prepared) view.PrintedMemo = view.Memo;
    TMemoryStream out;
    view.SaveToStream(out);
    EXPECT_EQ(StreamBytes(out).toHex(), record.toHex()) << prepared;
  }
}

TEST(ViewRecordTest, LegacyFrameWidthTextTakesEitherSeparator) {
  // Version 30 gives 3000, which is below 3830, so the record has the old frame layout with its
  // width stored as text and not as thousandths.
  endo::report::ScopedStreamVersion version(30);
  struct Case {
    const char* text;
    float width;
    const char* error;
  };
  // A null error marks a width that must load. Otherwise the text must appear in the conversion
  // error.
  const Case cases[] = {{"2,5", 2.5f, nullptr}, {"0.25", 0.25f, nullptr}, {"wide", 0, "'wide' is not a valid"}};
  for (const Case& c : cases) {
    Bytes r;
    // The first word after the bounds holds the flags and the next one, 15, is the old frame word;
    // the width text follows it directly. Fields must stay in this order, because the stream has
    // no field marks to recover by.
    r.s("M").b(0).b(0).i(1).i(2).i(3).i(4).w(0).w(15).s(c.text).i(0).w(0).w(0).i(2).w(2).i(0).b(0);
    r.i(0).s("").m({}).m({}).m({}).w(1).w(0).s("");
    TestView view;
    auto s = StreamOf(r.data);
    try {
      view.LoadFromStream(*s);
      // Reached only after a load that succeeded, so a case that names an error fails here.
      EXPECT_EQ(c.error, nullptr) << c.text;
      EXPECT_FLOAT_EQ(view.TopLine.Width, c.width) << c.text;
    } catch (const EConvertError& e) {
      ASSERT_NE(c.error, nullptr) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.error));
      EXPECT_EQ(view.Name, QString()) << "a damaged record changes nothing";
    }
  }
}

// Report streams keep a system colour as $80000000 plus its index; the
// program holds it as $FF000000 plus the index. Other colours are the same in
// both, and a stream value in the program's form reads as the system colour.
TEST(ReportStreamTest, SystemColoursTakeTheStreamForm) {
  // For example, button face has index 15: it is held as $FF00000F and stored as $8000000F. The
  // last four rows are not system colours and must be stored exactly as held, even though clNone
  // and clDefault also have a high byte that is not zero.
  const struct {
    const char* name;
    TColor held;
    quint32 stored;
  } cases[] = {{"button face", clBtnFace, 0x8000000Fu},
               {"window text", clWindowText, 0x80000008u},
               {"info background", clInfoBk, 0x80000018u},
               {"red", clRed, 0x000000FFu},
               {"white", clWhite, 0x00FFFFFFu},
               {"no colour", clNone, 0x1FFFFFFFu},
               {"default", clDefault, 0x20000000u}};
  for (const auto& c : cases) {
    TMemoryStream s;
    RMWriteColor(s, c.held);
    EXPECT_EQ(StreamBytes(s), Bytes().i(qint32(c.stored)).data) << c.name;
    s.SetPosition(0);
    EXPECT_EQ(RMReadColor(s), c.held) << c.name;
    // The program's own form of the value reads the same.
    EXPECT_EQ(RMColorFromStream(qint32(c.held)), c.held) << c.name;
  }
}

// Every colour field of the views' records: each system colour is written in
// the stream form and reads back as the program's colour.
TEST(ViewRecordTest, ColourFieldsAreStoredInTheStreamForm) {
  const auto lines = [](TRMView& v) {
    for (TRMFrameLine* line : {&v.LeftLine, &v.TopLine, &v.RightLine, &v.BottomLine}) line->Color = clBtnFace;
    v.FillColor = clBtnFace;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRMView>()> make;
    std::function<void(TRMView&)> paint;
    std::function<std::vector<TColor>(TRMView&)> colours;
  };
  const auto viewColours = [](TRMView& v) {
    return std::vector<TColor>{v.LeftLine.Color, v.TopLine.Color, v.RightLine.Color, v.BottomLine.Color, v.FillColor};
  };
  const auto memoColours = [viewColours](TRMView& v) {
    // The cast is unchecked and relies on the make function of the same row having created this
    // class or one derived from it. The money view reuses these functions because it is a memo
    // view as well.
    auto& m = static_cast<TRMMemoView&>(v);
    std::vector<TColor> all = viewColours(v);
    all.insert(all.end(), {m.FontColor, m.Highlight.FontColor, m.Highlight.FillColor});
    return all;
  };
  const auto paintMemo = [lines](TRMView& v) {
    lines(v);
    auto& m = static_cast<TRMMemoView&>(v);
    m.FontColor = m.Highlight.FontColor = m.Highlight.FillColor = clBtnFace;
  };
  const Case cases[] = {
      {"view", [] { return std::make_unique<TestView>(); }, lines, viewColours},
      {"memo", [] { return std::make_unique<TRMMemoView>(); }, paintMemo, memoColours},
      {"money view", [] { return std::make_unique<TRMMoneyView>(); },
       [paintMemo](TRMView& v) {
         paintMemo(v);
         auto& m = static_cast<TRMMoneyView&>(v);
         m.DecimalSeparatorColor = m.KilobitSeparatorColor = m.GridLineColor = clBtnFace;
       },
       [memoColours](TRMView& v) {
         auto& m = static_cast<TRMMoneyView&>(v);
         std::vector<TColor> all = memoColours(v);
         all.insert(all.end(), {m.DecimalSeparatorColor, m.KilobitSeparatorColor, m.GridLineColor});
         return all;
       }},
      {"check box", [] { return std::make_unique<TRMCheckBoxView>(); },
       [lines](TRMView& v) {
         lines(v);
         static_cast<TRMCheckBoxView&>(v).CheckColor = clBtnFace;
       },
       [viewColours](TRMView& v) {
         std::vector<TColor> all = viewColours(v);
         all.push_back(static_cast<TRMCheckBoxView&>(v).CheckColor);
         return all;
       }},
  };
  // The two forms differ only in their highest byte, so one search finds the converted fields and
  // the other finds a field written without conversion.
  const QByteArray streamForm = Bytes().i(qint32(0x8000000F)).data;
  const QByteArray programForm = Bytes().i(qint32(clBtnFace)).data;
  for (const Case& c : cases) {
    endo::report::ScopedStreamVersion version(40);
    std::unique_ptr<TRMView> view = c.make();
    c.paint(*view);
    // The number of fields comes from the list itself: 5 for the plain view, 8 for the memo, 11
    // for the money view and 6 for the check box. The saved bytes must contain the stream form
    // exactly that often.
    const size_t fields = c.colours(*view).size();
    TMemoryStream s;
    view->SaveToStream(s);
    const QByteArray bytes = StreamBytes(s);
    EXPECT_EQ(size_t(bytes.count(streamForm)), fields) << c.name;
    EXPECT_EQ(bytes.count(programForm), 0) << c.name;

    // A new view is used for the reading, since the painted one already holds the expected
    // colours.
    std::unique_ptr<TRMView> back = c.make();
    back->LoadFromStream(*StreamOf(bytes));
    EXPECT_EQ(c.colours(*back), std::vector<TColor>(fields, clBtnFace)) << c.name;
  }
}

TEST(ViewRecordTest, BandsKeepTheOldFrameWordAsTheirType) {
  // Version 25 still has the old frame word, which is what this test is about.
  endo::report::ScopedStreamVersion version(25);
  BuiltInViewClasses classes;
  auto band = RMCreateViewByType(2, QString());
  band->LoadFromStream(*StreamOf(Record(25, 0, false)));
  // Other views take only the diagonal kind from this word and get 1 from the same record. A band
  // keeps the whole value, 0x2F.
  EXPECT_EQ(band->LineKind, 0x2F);
}

TEST(ViewRecordTest, ViewsCarriedWithTypeAndClassName) {
  BuiltInViewClasses classes;
  // Type code 10 says only that a class name follows, so the reader needs a factory registered
  // under that name. The factory must return a view that reports the same class name.
  RMRegisterAddInObject({QStringLiteral("TRMShapeView"), [] { return std::make_unique<TestView>("TRMShapeView"); }},
                        "RM_SHAPE", "Shape");
  TestView shape(QStringLiteral("TRMShapeView"));
  shape.TypeCode = 10;
  shape.Name = QStringLiteral("Shape1");
  TestView memo(QStringLiteral("TRMMemoView"));
  memo.TypeCode = 0;
  memo.Name = QStringLiteral("Memo1");
  TMemoryStream s;
  RMWriteViewWithType(s, shape);
  RMWriteViewWithType(s, memo);
  const QByteArray bytes = StreamBytes(s);
  // Code 10 is followed by the class name and then the record. Built-in codes such as 0 have no
  // name after them.
  EXPECT_TRUE(bytes.startsWith(Bytes().b(10).s("TRMShapeView").data));
  s.SetPosition(0);
  auto first = RMReadViewWithType(s, false);
  // Nothing separates the two objects, so this read succeeds only if the first one ended exactly
  // at its last byte.
  auto second = RMReadViewWithType(s, false);
  EXPECT_EQ(first->ClassName(), "TRMShapeView");
  EXPECT_EQ(first->TypeCode, 10);
  EXPECT_EQ(first->Name, "Shape1");
  EXPECT_EQ(second->ClassName(), "TRMMemoView");
  EXPECT_EQ(second->Name, "Memo1");
  EXPECT_EQ(s.Position(), s.Size());
  RMFreeRegistries();
}

TEST(ViewRecordTest, UnknownCodesAndMissingClassesAreClearErrors) {
  BuiltInViewClasses classes;
  // The message collects names over several reads, so it must be empty before the first one.
  RMErrorFlag = false;
  RMErrorMessage.clear();
  try {
    RMReadViewWithType(*StreamOf(Bytes().b(6).data), false);
    ADD_FAILURE();
  } catch (const EReadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("unknown object type code 6"));
  }
  // Every missing add-in class is listed.
  for (const char* name : {"TRMFooView", "TRMBarView"}) {
    try {
      RMReadViewWithType(*StreamOf(Bytes().b(10).s(name).data), false);
      ADD_FAILURE() << name;
    } catch (const EClassNotFound& e) {
      EXPECT_THAT(e.what(), HasSubstr(name));
    }
  }
  EXPECT_TRUE(RMErrorFlag);
  // Each missing class adds its name and a carriage return. The unknown type code 6 above raised
  // an error but added nothing to this list.
  EXPECT_EQ(RMErrorMessage, "TRMFooView\rTRMBarView\r");
  RMErrorFlag = false;
  RMErrorMessage.clear();
}

// Encodes a 3 x 2 image as BMP bytes. Tests call it again to get the expected value, so it must
// give the same bytes each time.
QByteArray SmallBitmap() {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "bmp").write(image);
  return buffer.data();
}

TEST(PictureBlockTest, BytesReadAreWrittenBackUnchanged) {
  endo::report::ScopedStreamVersion version(40);
  TRMPicture picture;
  picture.LoadFromBytes(TRMPicture::pkBitmap, SmallBitmap());
  const quint8 option = 7;
  TMemoryStream s;
  // The byte in front moves the block away from position 0. A picture block stores where it ends
  // in the stream and not how long it is, and only with an offset do the two differ.
  RMWriteByte(s, 0xEE);
  RMWritePicture(s, picture, &option);
  RMWriteByte(s, 0xEF);
  s.SetPosition(1);
  TRMPicture read;
  quint8 readOption = 0;
  RMReadPicture(s, read, &readOption);
  EXPECT_EQ(RMReadByte(s), 0xEF) << "the reader stops at the end position";
  EXPECT_EQ(read.GraphicKind(), TRMPicture::pkBitmap);
  EXPECT_EQ(read.Bytes(), SmallBitmap());
  EXPECT_EQ(read.Image().size(), QSize(3, 2));
  EXPECT_EQ(readOption, 7);
  TMemoryStream again;
  // The same leading byte is needed again: the end position is counted from the start of the
  // stream, so without it the copy would differ by one there.
  RMWriteByte(again, 0xEE);
  RMWritePicture(again, read, &readOption);
  RMWriteByte(again, 0xEF);
  EXPECT_EQ(StreamBytes(again), StreamBytes(s));
}

TEST(PictureBlockTest, OptionByteFromVersion29AndReplacedPictures) {
  // Version 28 streams carry no option byte for picture views.
  struct Case {
    quint8 version;
    QByteArray bytes;
    quint8 option;
  };
  // Both blocks are empty, and their end positions count the header alone: kind 1 + position 4 = 5
  // in version 28, and kind 1 + option 1 + position 4 = 6 in version 29. The preset option 9 must
  // survive where the stream has no such byte.
  const Case cases[] = {{28, Bytes().b(0).i(5).data, 9}, {29, Bytes().b(0).b(4).i(6).data, 4}};
  for (const Case& c : cases) {
    endo::report::ScopedStreamVersion version(c.version);
    quint8 option = 9;
    TRMPicture picture;
    auto s = StreamOf(c.bytes);
    RMReadPicture(*s, picture, &option);
    EXPECT_EQ(option, c.option) << int(c.version);
    EXPECT_EQ(s->Position(), s->Size()) << int(c.version);
  }
  // A replaced picture is stored from its new image.
  TRMPicture picture;
  picture.LoadFromBytes(TRMPicture::pkBitmap, SmallBitmap());
  QImage image(5, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // The new image must displace the bitmap bytes loaded before, or the writer would store the old
  // picture again.
  picture.SetImage(image, TRMPicture::pkJpeg);
  TMemoryStream s;
  RMWritePicture(s, picture);
  s.SetPosition(0);
  TRMPicture read;
  RMReadPicture(s, read);
  EXPECT_EQ(read.GraphicKind(), TRMPicture::pkJpeg);
  EXPECT_EQ(read.Image().size(), QSize(5, 4));
  // JPEG loses detail, so only the kind, the size and the two bytes that open a JPEG file are
  // compared.
  EXPECT_TRUE(read.Bytes().startsWith("\xFF\xD8"));
}

TEST(PictureBlockTest, DamagedBlocksAreReadErrors) {
  endo::report::ScopedStreamVersion version(40);
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* message;
  };
  // The header takes 5 bytes, so data cannot end at 2, and the whole stream has 7, so it cannot
  // end at 400. The last case holds only two of the four bytes of the end position.
  const Case cases[] = {
      {"end before the start", Bytes().b(1).i(2).raw("xx").data, "a picture ends at 2"},
      {"end past the stream", Bytes().b(1).i(400).raw("xx").data, "a picture ends at 400"},
      {"cut in the end position", Bytes().b(4).w(0).data, "Stream read error"},
  };
  for (const Case& c : cases) {
    TRMPicture picture;
    // The picture is filled first so that a failed read can be seen to leave it untouched.
    picture.LoadFromBytes(TRMPicture::pkBitmap, SmallBitmap());
    try {
      RMReadPicture(*StreamOf(c.bytes), picture);
      ADD_FAILURE() << c.name;
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_EQ(picture.Bytes(), SmallBitmap()) << c.name << ": the picture is kept";
  }
  // Bitmap bytes that do not decode are kept, to be written back unchanged,
  // with no image to draw.
  TRMPicture broken;
  // The end position is 9: kind 1 + position 4 + data 4. This block is whole, so only the decoding
  // fails and no error is raised.
  RMReadPicture(*StreamOf(Bytes().b(1).i(9).raw("xxxx").data), broken);
  EXPECT_EQ(broken.GraphicKind(), TRMPicture::pkBitmap);
  EXPECT_EQ(broken.Bytes(), "xxxx");
  EXPECT_TRUE(broken.Image().isNull());
  TMemoryStream rewritten;
  RMWritePicture(rewritten, broken);
  EXPECT_EQ(StreamBytes(rewritten), Bytes().b(1).i(9).raw("xxxx").data);
  // A metafile keeps its bytes only; an empty block reads as no picture.
  TRMPicture meta;
  RMReadPicture(*StreamOf(Bytes().b(2).i(9).raw("EMF!").data), meta);
  EXPECT_EQ(meta.GraphicKind(), TRMPicture::pkMetafile);
  EXPECT_EQ(meta.Bytes(), "EMF!");
  // Read into the picture that still holds the metafile, so the empty block has to clear it.
  RMReadPicture(*StreamOf(Bytes().b(0).i(5).data), meta);
  EXPECT_TRUE(meta.Empty());
}

// A metafile picture is drawn at its own size; bytes that are not a
// metafile are kept with nothing to draw.
TEST(ViewRecordTest, MetafilePicturesDrawAtTheirOwnSize) {
  // A placeable 40 x 40 WMF at 96 per inch: a red rectangle (10,10)-(30,20)
  // drawn with a solid red brush and no pen.
  const unsigned char redBox[] = {
      0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x28, 0x00, 0x60, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x71, 0x57, 0x01, 0x00, 0x09, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0xFC, 0x02, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0xFA, 0x02, 0x05, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x2D, 0x01, 0x01, 0x00, 0x07, 0x00, 0x00, 0x00,
      0x1B, 0x04, 0x14, 0x00, 0x1E, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
  TRMPicture meta;
  // The size is passed explicitly because the data contains zero bytes, at which a plain C string
  // would end.
  meta.LoadFromBytes(TRMPicture::pkMetafile, QByteArray(reinterpret_cast<const char*>(redBox), sizeof redBox));
  // An assertion, because the pixel reads below need an image of this size.
  ASSERT_EQ(meta.Image().size(), QSize(40, 40));
  // (20,15) lies inside the red rectangle, while (2,2) lies outside it and must stay fully
  // transparent.
  EXPECT_EQ(meta.Image().pixelColor(20, 15), QColor(Qt::red));
  EXPECT_EQ(meta.Image().pixelColor(2, 2).alpha(), 0);
  TRMPicture broken;
  broken.LoadFromBytes(TRMPicture::pkMetafile, "EMF!");
  EXPECT_EQ(broken.Bytes(), "EMF!");
  EXPECT_TRUE(broken.Image().isNull());
}

// The seeds of the view-record fuzz target: byte 0 the stream version,
// byte 1 the mode (bit 0 prepared, bit 2 a picture block first), then whole
// objects. Written when ENDO_WRITE_FUZZ_SEEDS is set; always read back.
TEST(ViewRecordTest, FuzzSeedsReadCompletely) {
  struct Seed {
    const char* file;
    int version, sub1, mode;
  };
  const Seed seeds[] = {{"v21_template", 21, 0, 0}, {"v25_template", 25, 0, 0}, {"v38_legacy_frame", 38, 2, 0},
                        {"v40_template", 40, 0, 0}, {"v40_prepared", 40, 0, 1}, {"v40_picture", 40, 0, 4}};
  const QString dir = QStringLiteral(ENDO_SOURCE_DIR "/fuzz/seeds/report_view_record/");
  BuiltInViewClasses classes;
  for (const Seed& seed : seeds) {
    QByteArray bytes = Bytes().b(seed.version).b(seed.mode).data;
    // The end position counts from the stream that starts after the two leading bytes: kind 1 +
    // option 1 + position 4 + data 4 = 10. The option byte is there because the seed is version
    // 40.
    if (seed.mode & 4) bytes += Bytes().b(2).b(0).i(10).raw("EMF!").data;
    // The 0 is the type code of a memo view, which needs no class name before its record.
    bytes += Bytes().b(0).data + Record(seed.version, seed.sub1, seed.mode & 1);
    QFile file(dir + seed.file);
    if (qEnvironmentVariableIsSet("ENDO_WRITE_FUZZ_SEEDS")) {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << seed.file;
      file.write(bytes);
      file.close();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << seed.file;
    const QByteArray stored = file.readAll();
    // The stored seeds must equal what Record() builds now, so a change to it calls for a run with
    // the variable set.
    EXPECT_EQ(stored, bytes) << seed.file;
    const endo::report::ScopedStreamVersion version{quint8(stored[0])};
    // The two leading bytes are removed here, so that picture end positions count from the same
    // place as when the seed was built.
    auto s = StreamOf(stored.mid(2));
    if (stored[1] & 4) {
      TRMPicture picture;
      quint8 option = 0;
      RMReadPicture(*s, picture, &option);
    }
    auto view = RMReadViewWithType(*s, stored[1] & 1);
    EXPECT_EQ(view->Left, 10) << seed.file;
    EXPECT_EQ(s->Position(), s->Size()) << seed.file;
  }
}

TEST(ViewRecordTest, SeededMutationsGiveErrorsNotCrashes) {
  BuiltInViewClasses classes;
  // A fixed seed makes the same changes on each run, so a failing round can be repeated.
  std::mt19937 random(20261212);
  int errors = 0;
  for (int round = 0; round < 400; ++round) {
    // Round 6 gives version 38 with first sub-version 2, and round 7 gives version 40 with 3. The
    // 400 rounds visit each of the eight versions 50 times.
    const VersionCase c = {std::vector<int>{21, 23, 24, 25, 29, 30, 38, 40}[round % 8], round % 2 ? 3 : 2, false};
    endo::report::ScopedStreamVersion version(quint8(c.version));
    QByteArray bytes = Bytes().b(0).data + Record(c.version, c.sub1, false);
    // Overwrites one to four bytes, depending on the round. The type code at index 0 can be hit as
    // well as the record itself.
    for (int k = 0; k < 1 + round % 4; ++k) bytes[int(random() % bytes.size())] = char(random());
    try {
      RMReadViewWithType(*StreamOf(bytes), false);
    } catch (const Exception& e) {
      // A changed record may also load without complaint. What counts is that a refusal is one of
      // the library's own exceptions and has a message.
      EXPECT_STRNE(e.what(), "");
      ++errors;
    }
  }
  EXPECT_GT(errors, 0);
  // A changed type code can lead to a failed class lookup, which leaves its mark in this shared
  // state.
  RMErrorFlag = false;
  RMErrorMessage.clear();
}

// Records are gathered before they reach the page stream; a picture's end
// position is still the stream's own, wherever the record starts.
TEST(ViewRecordTest, PictureRecordsAfterOtherBytesKeepTheirStreamPositions) {
  TRMPictureView picture;
  picture.Name = QStringLiteral("Picture1");
  picture.Picture.LoadFromBytes(TRMPicture::pkBitmap, SmallBitmap());
  TestView memo(QStringLiteral("TRMMemoView"));
  memo.TypeCode = 0;
  memo.Name = QStringLiteral("Memo1");
  TMemoryStream s;
  const char prefix[] = "leading";
  // Seven bytes, without the closing zero of the array, so the picture's record starts at position
  // 7.
  s.WriteBuffer(prefix, 7);
  RMWriteViewWithType(s, picture);
  EXPECT_EQ(s.Position(), s.Size());
  RMWriteViewWithType(s, memo);
  EXPECT_EQ(s.Position(), s.Size());
  s.SetPosition(7);
  EXPECT_EQ(RMReadByte(s), picture.TypeCode);
  // The type code has just been read by hand and the class is known here, so the record is loaded
  // straight into a view of that class.
  TRMPictureView first;
  first.LoadFromStream(s);
  EXPECT_EQ(first.Name, "Picture1");
  EXPECT_EQ(first.Picture.Bytes(), SmallBitmap());
  // The memo's type code comes directly after the picture's record. Reading 0 here shows that the
  // picture ended at its own end position.
  EXPECT_EQ(RMReadByte(s), 0);
  TestView second;
  second.LoadFromStream(s);
  EXPECT_EQ(second.Name, "Memo1");
  EXPECT_EQ(s.Position(), s.Size());
}

}  // namespace
