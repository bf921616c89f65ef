// Grid exchange: the exporters (text, CSV, RTF, "VCLDBIF"), the importers
// (text, "VCLDBIF") and the clipboard commands over a small table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <cstring>

#include "grid/exchange/grid_clipboard.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_import.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/message_box.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

// Expected bytes for cells with Chinese text are made with this, because the exporters write such
// cells in the GB code page while the literals in this source are UTF-8.
QByteArray Gb(const QString& s) { return endo::codepage::ToGb(s); }

// A "VCLDBIF" source built byte by byte.
struct Dbif {
  QByteArray b;
  // Nothing is checked or counted here, so a test can also build broken sources. A plain string
  // literal passed in ends at its first zero byte. Bytes such as 01 00 therefore need a QByteArray
  // with an explicit length.
  Dbif& Raw(const QByteArray& bytes) {
    b.append(bytes);
    return *this;
  }
  // Writes the low byte first on any host. The cast to quint32 keeps the shifts well defined for
  // negative values: -5 goes out as FB FF FF FF, and 1000000 as 40 42 0F 00.
  Dbif& I32(qint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((quint32(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  // Lays down the signature, a version byte, the column count and two bytes for each column.
  // Header(1) is therefore 7 + 1 + 4 + 2 = 14 bytes long. A test that wants a count that disagrees
  // with the descriptors must build the header with Raw and I32 instead.
  Dbif& Header(int columns, char version = 1) {
    Raw("VCLDBIF").Raw(QByteArray(1, version)).I32(columns);
    for (int i = 0; i < columns; ++i) Raw(QByteArray("\x01\x00", 2));
    return *this;
  }
  // The tags these tests use are 0 for the end mark, 1 for leaving the cell as it is, 2 for Null,
  // 3 for a 32-bit integer, 4 for a double, and 5 and 6 for counted bytes.
  Dbif& Tag(int t) { return Raw(QByteArray(1, char(t))); }
  Dbif& Int(qint32 v) { return Tag(3).I32(v); }
  // The length counts bytes, not characters. With tag 6, one Chinese character in GB goes out as
  // 06, then 02 00 00 00, then its two bytes.
  Dbif& Str(const QByteArray& s, int tag = 5) { return Tag(tag).I32(qint32(s.size())).Raw(s); }
  // Writes the eight value bytes only. Unlike Int and Str it adds no tag, so callers must put
  // Tag(4) in front of it. The bits are copied with memcpy and shifted out low byte first, so the
  // result does not depend on the host's byte order.
  Dbif& Dbl(double v) {
    quint64 bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b.append(char((bits >> (8 * i)) & 0xFF));
    return *this;
  }
  Dbif& End() { return Tag(0); }
};

// Runs exporters and importers on the fixture's grid through memory streams and checks the outcome
// in two places: the bytes produced, and the records read back from the database. A test normally
// fills the table, opens q, calls UseColumns, then selects or moves, and only then exports or
// imports, because both work from the selection or the current cell.
class GridExchangeTest : public GridFixture {
 protected:
  // A message no test asked for answers No (so an import stops) and fails
  // the test, instead of waiting for a person.
  void TearDown() override {
    EXPECT_TRUE(unexpected_.Messages().empty()) << unexpected_.Texts().join(" | ").toStdString();
    GridFixture::TearDown();
  }
  // Stands for the whole life of a test. A test that expects a question puts its own handler in a
  // local variable, which must receive the messages while it is in scope, so that this one stays
  // empty until TearDown.
  endo::ScopedMessageHandler unexpected_{mrNo};
  // Replaces all columns, so column indexes in a test follow the order of the names given here.
  // Anything set on a column earlier, such as a caption or read-only, is gone afterwards and has
  // to be set again.
  void UseColumns(const QStringList& fields) {
    grid.LockLayout();
    grid.Columns().Clear();
    for (const QString& f : fields) {
      TColumnEh* c = grid.Columns().Add();
      c->SetFieldName(f);
      // The RTF table test computes its expected cell edge from this width, so the two must change
      // together.
      c->SetWidth(64);
    }
    grid.UnlockLayout();
  }
  // Lets the pending resize and show events run before returning, so that a test can rely on the
  // layout of a visible grid.
  void Show() {
    grid.resize(500, 300);
    grid.show();
    QApplication::processEvents();
  }
  // By default the whole grid is written; with whole false only the selection is. The returned
  // array is a copy, which it has to be, since the stream and its memory end with this function.
  QByteArray Export(TDBGridEhExportClass cls, bool whole = true) {
    TMemoryStream s;
    SaveGridToStream(cls, &grid, s, whole);
    return QByteArray(reinterpret_cast<const char*>(s.Memory()), qsizetype(s.Size()));
  }
  // Here whole defaults to false, the opposite of Export, so a plain call fills the selection or
  // starts at the current cell.
  void Import(TDBGridEhImportClass cls, const QByteArray& bytes, bool whole = false) {
    TMemoryStream s;
    s.WriteBuffer(bytes.constData(), bytes.size());
    // Writing leaves the position at the end of the data, and without going back to the start the
    // importer would find nothing to read.
    s.SetPosition(0);
    LoadGridFromStream(cls, &grid, s, whole);
  }
  void ImportText(const QByteArray& bytes, bool whole = false) {
    Import(MakeGridImporter<TDBGridEhImportAsText>, bytes, whole);
  }
  void ImportDbif(const QByteArray& bytes, bool whole = false) {
    Import(MakeGridImporter<TDBGridEhImportAsVCLDBIF>, bytes, whole);
  }
  // The stored values of a column, in id order ("-" for Null).
  QStringList Stored(const QString& field) {
    // A query of its own reads what is really in the database, not what q has loaded or is still
    // editing. It is tied to table t and to id order, so tests on other tables or on the order on
    // screen read through q.
    TADOQuery r;
    r.SetConnection(&conn);
    r.SQL()->SetText("select * from t order by id");
    r.Open();
    QStringList out;
    // An empty string comes out as an empty entry and Null as a dash, which keeps the two apart in
    // the expected lists.
    for (; !r.Eof(); r.Next()) out << (r.FieldByName(field)->IsNull() ? "-" : r.FieldByName(field)->AsString());
    return out;
  }
  // A failed assertion leaves only this helper, not the test that called it. The test is marked as
  // failed but carries on with the record it had.
  void GoTo(int id) { ASSERT_TRUE(q.Locate("id", id)); }
  // Columns are given as indexes and rows as record ids. The first SelectCell starts a new
  // rectangle at one corner and the second, with true, extends it to the other. Each takes the
  // bookmark of the current record, so the moves must come first, and q is left on bottomId.
  void SelectRect(int leftCol, int topId, int rightCol, int bottomId) {
    GoTo(topId);
    grid.Selection().Rect().SelectCell(leftCol, q.GetBookmark(), false);
    GoTo(bottomId);
    grid.Selection().Rect().SelectCell(rightCol, q.GetBookmark(), true);
  }
  // Adds to whatever rows are selected already, so a test that repeats must clear the selection
  // first. The current record ends up as the last id in the list.
  void SelectRecords(std::initializer_list<int> ids) {
    for (int id : ids) {
      GoTo(id);
      grid.SelectedRows().SetCurrentRowSelected(true);
    }
  }
};

// --- export ---------------------------------------------------------------------------------

TEST_F(GridExchangeTest, NothingSelectedWritesNothingInAnyFormat) {
  OpenWithRows(2);
  UseColumns({"name", "n"});
  // With no selection there must be no output at all, not even the title line, the RTF frame or
  // the VCLDBIF header.
  ASSERT_EQ(grid.Selection().Kind(), gstNon);
  for (TDBGridEhExportClass cls : {MakeGridExporter<TDBGridEhExportAsText>, MakeGridExporter<TDBGridEhExportAsCSV>,
                                   MakeGridExporter<TDBGridEhExportAsRTF>, MakeGridExporter<TDBGridEhExportAsVCLDBIF>})
    EXPECT_TRUE(Export(cls, false).isEmpty());
}

TEST_F(GridExchangeTest, TextAndCsvBytes) {
  AddRow(1, "a\"b", false, 10);
  AddRow(2, "x\ty", true, QVariant());
  AddRow(3, QString::fromUtf8("中\r\n文"), false, 30);
  AddRow(4, "\"q", false, 40);
  q.Open();
  grid.SetDataSource(&src);
  UseColumns({"name", "n"});
  const QByteArray zh = Gb(QString::fromUtf8("中\r\n文"));
  // Text cells are quoted only when they must be: for a TAB, a line break or a quote at the start.
  // So a\"b stays bare, while the cell that starts with a quote gets outer quotes and its own
  // quote doubled. Null is an empty cell, and no line end follows the last row.
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsText>),
            "name\tn\r\na\"b\t10\r\n\"x\ty\"\t\r\n\"" + zh + "\"\t30\r\n\"\"\"q\"\t40");
  // CSV quotes every cell, Null included, and doubles each quote wherever it stands. A TAB needs
  // no special care here, since the separator is a semicolon.
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsCSV>),
            "\"name\";\"n\"\r\n\"a\"\"b\";\"10\"\r\n\"x\ty\";\"\"\r\n\"" + zh + "\";\"30\"\r\n\"\"\"q\";\"40\"");
  // Without titles the first record is the first row.
  grid.SetOptions(grid.Options() & ~dgTitles);
  EXPECT_TRUE(Export(MakeGridExporter<TDBGridEhExportAsText>).startsWith("a\"b\t10\r\n"));
}

TEST_F(GridExchangeTest, FooterSumAndCountCoverTheExportedRecords) {
  AddRow(1, "a", false, 1);
  AddRow(2, "b", false, 2);
  AddRow(3, "c", false, QVariant());
  q.Open();
  grid.SetDataSource(&src);
  UseColumns({"name", "n"});
  grid.SetOptions(grid.Options() & ~dgTitles);
  grid.SetFooterRowCount(2);
  TColumnEh* n = grid.Columns().Items(1);
  // Footers fill the footer rows in the order they are added, so the sum is on the first extra
  // line and the count on the second. The name column has none, which is why both lines start with
  // a TAB.
  n->Footers().Add()->SetValueType(fvtSum);
  n->Footers().Add()->SetValueType(fvtCount);
  // The sum passes over the Null and gives 1 + 2 = 3, while the count takes in every record, the
  // one with Null too, and also gives 3.
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsText>), "a\t1\r\nb\t2\r\nc\t\r\n\t3\r\n\t3");
  SelectRecords({1, 3});
  // Footers are worked out over the exported records alone: for records 1 and 3 the sum is 1 and
  // the count 2.
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsText>, false), "a\t1\r\nc\t\r\n\t1\r\n\t2");
}

TEST_F(GridExchangeTest, RectangleWalksFromTopToBottomOrToTheEndWhenTheBottomIsGone) {
  OpenWithRows(5);
  UseColumns({"id", "name", "n"});
  grid.SetOptions(grid.Options() & ~dgTitles);
  SelectRect(1, 2, 2, 3);
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsText>, false), "r2\t20\r\nr3\t30");
  GoTo(3);
  q.Delete();
  // Record 3 was the bottom corner, so the walk from record 2 never meets its end and runs on
  // through 4 and 5. Clearing a rectangle in the same state is refused instead, as a later test
  // shows.
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsText>, false), "r2\t20\r\nr4\t40\r\nr5\t50");
}

TEST_F(GridExchangeTest, ExportKeepsPositionAndControls) {
  OpenWithRows(5);
  UseColumns({"name"});
  // A record in the middle is used because an export that forgot to return would leave q at the
  // first or the last one.
  GoTo(3);
  Export(MakeGridExporter<TDBGridEhExportAsCSV>);
  EXPECT_EQ(q.FieldByName("id")->AsInteger(), 3);
  EXPECT_FALSE(q.ControlsDisabled());
}

TEST_F(GridExchangeTest, VclDbifBytesByFieldType) {
  endo::test::CreateKindTable(conn, "k", "(7, 'seven')");
  TADOQuery kinds;
  kinds.SetConnection(&conn);
  kinds.SQL()->SetText("select * from k");
  kinds.Open();
  conn.Execute(
      "create table v (id integer primary key, w text(20), m memo, b bit, f float, big integer, img longbinary, "
      "code integer, d datetime)");
  conn.Execute(
      "insert into v values (1, '中', 'x', -1, 120.5, 5000000000, X'00FF', 7, '2024-05-06 10:30:00'),"
      "(2, null, null, null, null, null, null, null, null)");
  q.Close();
  q.SQL()->SetText("select * from v order by id");
  endo::test::AddKindLookup(q, &kinds, "code");
  q.Open();
  grid.SetDataSource(&src);
  UseColumns({"w", "m", "b", "f", "big", "img", "kind", "d"});
  // A hidden column is left out of the header as well as the rows, so eight columns give a count
  // of seven.
  grid.Columns().Items(1)->SetVisible(false);
  Dbif want;
  want.Raw("VCLDBIF\x01").I32(7);
  for (int i = 0; i < 7; ++i) want.Raw(QByteArray("\x01\x00", 2));
  const double day = 45418.0 + 10.5 / 24.0;  // 2024-05-06 10:30
  // The field type decides the form: wide text is GB bytes under tag 6, a bit is the word True,
  // and a float is eight raw bytes. 5000000000 does not fit in 32 bits, so it travels as decimal
  // digits, and a blob goes out byte for byte, zero bytes included.
  want.Str(Gb(QString::fromUtf8("中")), 6)
      .Str("True")
      .Tag(4)
      .Dbl(120.5)
      .Str("5000000000")
      .Str(QByteArray("\x00\xFF", 2), 6);
  // The lookup column writes its key, 7, rather than the text seven, so that an import can store
  // it directly. The date goes out as a day count in a double.
  want.Int(7).Tag(4).Dbl(day);
  // The second record is all Null, and each cell is the single byte 2 whatever the field type.
  for (int i = 0; i < 7; ++i) want.Tag(2);
  want.End();
  EXPECT_EQ(Export(MakeGridExporter<TDBGridEhExportAsVCLDBIF>).toHex(), want.b.toHex());
  // The lookup shows its text in the other formats.
  EXPECT_THAT(Export(MakeGridExporter<TDBGridEhExportAsText>).toStdString(), HasSubstr("\tseven\t"));
}

TEST_F(GridExchangeTest, DayCountsOfTheInterchangeFormat) {
  // The whole part counts days from 1899-12-30 and the fraction is the time of day, added forward
  // even when the count is negative. So -1.25 is the day before, 1899-12-29, at 06:00, and not a
  // point one and a quarter days before the base.
  const struct {
    QDateTime when;
    double days;
  } cases[] = {
      {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
      {QDateTime(QDate(2024, 5, 6), QTime(10, 30)), 45418.4375},
      {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(DateTimeToDayCount(c.when), c.days);
    EXPECT_EQ(DayCountToDateTime(c.days), c.when);
  }
  // A count beyond any date must give an invalid QDateTime, not an overflow to some arbitrary day.
  EXPECT_FALSE(DayCountToDateTime(1e300).isValid());
}

TEST_F(GridExchangeTest, RtfEscapesForOtherReaders) {
  const struct {
    const char* text;
    QByteArray rtf;
  } cases[] = {
      {"a\\b{c}", "a\\\\b\\{c\\}"},
      {"1\r\n2\n3", "1\\line 2\\line 3"},
      {"乗", "\\'81\\'5c"},           // a trail byte 0x5C stays inside \'hh
      {"𠮷", "\\u-10174?\\u-8265?"},  // outside GBK: UTF-16 units
      {"中\t", "\\'d6\\'d0\\tab "},
      {"한ก\x01\r", "\\u-10916?\\u3585?\\line "},  // outside GBK in one unit; a control character; a lone CR
  };
  for (const auto& c : cases) EXPECT_EQ(RtfEscapedText(QString::fromUtf8(c.text)), c.rtf) << c.text;
}

TEST_F(GridExchangeTest, RtfTableHeaderRowsAndCells) {
  OpenWithRows(2);
  UseColumns({"name", "n"});
  grid.Columns().Items(0)->Title().SetCaption(QString::fromUtf8("名称"));
  const QByteArray rtf = Export(MakeGridExporter<TDBGridEhExportAsRTF>);
  EXPECT_TRUE(
      rtf.startsWith("{\\rtf0\\ansi\\ansicpg936\r\n{\\colortbl\\red0\\green0\\blue0;\\red255\\green255\\blue255;"));
  EXPECT_THAT(rtf.toStdString(), HasSubstr("\\fnil\\fcharset134 "));
  EXPECT_TRUE(rtf.endsWith("\\pard\\intbl\\row}\r\n}"));
  EXPECT_EQ(rtf.count("\\trowd\\trgaph40\r\n"), 3);  // title and two records
  // Three rows of two cells each, the title row being counted like any other.
  EXPECT_EQ(rtf.count("\\cell}\r\n"), 6);
  // These are the GB bytes of the caption, two to a character, which the font's charset 134 calls
  // for.
  EXPECT_THAT(rtf.toStdString(), HasSubstr("\\'c3\\'fb\\'b3\\'c6\\cell}"));
  const int dpi = grid.logicalDpiX();
  // Cell edges are in twips, 1440 to the inch. At 96 dpi a column of 64 pixels ends at 64 / 96 *
  // 1440 = 960. The fraction is cut off, not rounded.
  const QByteArray edge = "\\cellx" + QByteArray::number(int(64.0 / dpi * 1440));
  EXPECT_THAT(rtf.toStdString(), HasSubstr(edge.toStdString() + "\r\n"));
}

namespace {
// A stream the RTF exporter cannot read back: it keeps the whole body in
// memory and writes it after the tables, as short exports always do.
class WriteOnlyStream : public TStream {
 public:
  TMemoryStream bytes;
  // Only reading back is refused. Writes and seeks still go to the memory stream, so the test can
  // look at the finished bytes.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override { return bytes.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return bytes.Seek(offset, origin); }
};

// Takes everything from the start of the stream, whatever its position, as a copy that stays valid
// after the stream is gone.
QByteArray BytesOf(TMemoryStream& s) {
  return QByteArray(reinterpret_cast<const char*>(s.Memory()), qsizetype(s.Size()));
}
}  // namespace

// A body of several megabytes goes to a memory or file stream as it is
// written; colours and fonts that first come on the last record still make
// the header, and the bytes equal those of the body kept whole in memory.
TEST_F(GridExchangeTest, RtfLongBodyGoesOutAsWrittenWithTheFinalTables) {
  // One recursive statement makes all 9000 records, with names r1 to r9000, which is enough to
  // push the body well past the exporter's buffer.
  conn.Execute(
      "insert into t (id, name, flag, n) with recursive c(i) as (select 1 union all select i + 1 from c where i < "
      "9000) select i, 'r' || i, i % 2, i * 10 from c");
  q.Open();
  grid.SetDataSource(&src);
  UseColumns({"name", "n"});
  TFont late;
  late.SetName("Serif");
  const struct {
    const char* name;
    bool lateColour, lateFont;
  } cases[] = {{"tables known early", false, false},
               {"colour on the last record", true, false},
               {"font and colour on the last record", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler reads the id from q, which works because the export moves q itself from record
    // to record. Only record 9000 gets the extra colour or font, so the tables cannot be complete
    // until the last row is reached.
    grid.OnGetCellParams = [&](QObject*, TColumnEh*, TFont* font, TColor& background, TGridDrawState) {
      if (q.FieldByName("id")->AsInteger() != 9000) return;
      if (c.lateColour) background = RGBColor(1, 2, 3);
      if (c.lateFont) font->Assign(late);
    };
    WriteOnlyStream kept;
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsRTF>, &grid, kept, true);
    const QByteArray expected = BytesOf(kept.bytes);
    // Guards the test itself: at more than 2097152 bytes the 1 MB buffer must have overflowed.
    // With fewer records or shorter rows the long path would no longer be tried.
    ASSERT_GT(expected.size(), 2 << 20);  // the buffer spills at 1 MB
    // Comparing with the flag checks both ways, so a colour that no cell uses must not appear in
    // the table either.
    EXPECT_EQ(expected.contains("\\red1\\green2\\blue3;"), c.lateColour);
    EXPECT_EQ(expected.contains("\\f1\\fnil\\fcharset134 Serif;}"), c.lateFont);
    EXPECT_TRUE(expected.endsWith("\\row}\r\n}"));

    TMemoryStream memory;
    // With two bytes in front, the exporter cannot take position 0 for its own start when it
    // completes the header.
    memory.WriteBuffer("ab", 2);  // the export starts where the stream stands
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsRTF>, &grid, memory, true);
    // Completing the header may move the position back, so the export has to leave the stream at
    // its end for whoever writes next.
    EXPECT_EQ(memory.Position(), memory.Size());
    // Compared inside EXPECT_TRUE, so a failure does not print several megabytes of RTF.
    EXPECT_TRUE(BytesOf(memory) == "ab" + expected);

    TDBGridEhExportAsRTF file;
    file.Grid = &grid;
    file.SaveToFile(dir.filePath("long.rtf"), true);
    QFile written(dir.filePath("long.rtf"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == expected);
  }
}

TEST_F(GridExchangeTest, RtfMultiTitleSpansTwoColumns) {
  OpenWithRows(1);
  UseColumns({"name", "n"});
  grid.Columns().Items(0)->Title().SetCaption("Group|x");
  grid.Columns().Items(1)->Title().SetCaption("Group|y");
  grid.SetUseMultiTitle(true);
  // The title tree is looked up right below, so the grid is shown and laid out first.
  Show();
  ASSERT_NE(grid.LeafOf(0), nullptr);
  const QByteArray rtf = Export(MakeGridExporter<TDBGridEhExportAsRTF>);
  // Cuts out the upper title row, from the first \trowd to the first \row that follows it.
  const qsizetype first = rtf.indexOf("\\trowd");
  const QByteArray upper = rtf.mid(first, rtf.indexOf("\\row}", first) - first);
  // Border keywords stand in front of the \cellx they belong to. The text before the first \cellx
  // therefore describes the first cell, and the part from there to the row's contents describes
  // the second. The inner edge must be missing on both sides, right in one and left in the other,
  // for the two cells to look like one.
  const QByteArray def1 = upper.left(upper.indexOf("\\cellx"));
  const QByteArray def2 = upper.mid(upper.indexOf("\\cellx"), upper.indexOf("{\\trrh0") - upper.indexOf("\\cellx"));
  EXPECT_FALSE(def1.contains("\\clbrdrr")) << def1.toStdString();
  EXPECT_TRUE(def1.contains("\\clbrdrl"));
  EXPECT_FALSE(def2.contains("\\clbrdrl")) << def2.toStdString();
  EXPECT_TRUE(def2.contains("\\clbrdrr"));
  // The group's text once, the covered cell empty; the leaves below.
  EXPECT_EQ(upper.count(" Group\\cell}"), 1);
  // The group text is centred over the columns it spans.
  EXPECT_THAT(upper.toStdString(), HasSubstr("\\pard\\intbl{\\qc\\fs"));
  EXPECT_THAT(rtf.toStdString(), HasSubstr(" x\\cell}"));
  EXPECT_THAT(rtf.toStdString(), HasSubstr(" y\\cell}"));
}

TEST_F(GridExchangeTest, SaveToFileReplacesTheFileWhole) {
  OpenWithRows(2);
  UseColumns({"name"});
  const QString path = dir.filePath("out.csv");
  TDBGridEhExportAsCSV csv;
  // The exporter is used directly here, so the grid has to be assigned before saving.
  csv.Grid = &grid;
  csv.SaveToFile(path, true);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "\"name\"\r\n\"r1\"\r\n\"r2\"");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // t.db and out.csv, no temporary left
}

// A file the grid cannot be written to or read from is told as the step
// with the system's reason and the file's name, in the user's words.
TEST_F(GridExchangeTest, AFileThatFailsIsToldByTheStepAndTheFile) {
  OpenWithRows(1);
  UseColumns({"name"});
  const struct {
    const char* name;
    std::function<void(const QString&)> step;
    QString file;
    QString message;
  } cases[] = {
      {"export into a folder that is not there",
       [this](const QString& file) {
         TDBGridEhExportAsText text;
         text.Grid = &grid;
         text.SaveToFile(file, true);
       },
       dir.filePath("none/out.txt"), QStringLiteral("导出表格失败：文件夹不存在（文件 out.txt）")},
      {"import from a file that is not there",
       [this](const QString& file) {
         TDBGridEhImportAsText text;
         text.Grid = &grid;
         text.LoadFromFile(file, false);
       },
       dir.filePath("in.txt"), QStringLiteral("导入表格失败：文件不存在（文件 in.txt）")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.step(c.file);
      // Reached only when the step did not throw.
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      // The message names the file without its folder: none/out.txt is told as out.txt. The reason
      // differs with what is absent, the folder in the first case and the file itself in the
      // second.
      EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
    }
  }
}

// --- text import ----------------------------------------------------------------------------

TEST_F(GridExchangeTest, TextIntoSelectionsAndTheColumnsRightOfTheCurrent) {
  struct Case {
    const char* name;
    // Kept as a function because a selection holds bookmarks of the open records, and the loop
    // below reloads the table and rebuilds the columns before each case.
    std::function<void()> select;
    QByteArray source;
    QStringList name_, n;
  };
  std::vector<Case> cases = {
      {"a b / c d into two columns",
       [&] {
         grid.Selection().Columns().SelectColumn(grid.Columns().Items(1), false);
         grid.Selection().Columns().SelectColumn(grid.Columns().Items(2), true);
       },
       "a\t1\r\nc\t2",
       {"a", "c", "r3"},
       {"1", "2", "30"}},
      {"surplus cells dropped, short rows leave the rest",
       [&] { SelectRect(1, 1, 2, 2); },
       "a\t1\tz\tz\r\nc",
       {"a", "c", "r3"},
       {"1", "20", "30"}},
      {"lone LF ends a line, quoted cell keeps TAB and CR LF",
       [&] {
         // Selected records take whole rows, so the source starts with the id column. It writes 2
         // and 3 back onto themselves, and the name and n cells follow.
         SelectRecords({2, 3});
       },
       "2\t\"x\ty\r\nz\"\t5\n3\t\"\"\"q\"\"\"\t6",
       {"r1", "x\ty\r\nz", "\"q\""},
       {"10", "5", "6"}},
      {"a TAB at the start is an empty cell",
       [&] { SelectRect(1, 1, 2, 1); },
       QByteArray("\t7\r\n", 4),
       {"", "r2", "r3"},
       {"7", "20", "30"}},
      {"zero byte inside a cell",
       [&] { SelectRect(1, 1, 2, 1); },
       QByteArray("a\0b\t1", 5),
       {QString("a") + QChar(0) + "b", "r2", "r3"},
       {"1", "20", "30"}},
      {"a cell whose quotes do not close it is plain text",
       [&] { SelectRect(1, 1, 2, 1); },
       "\"a\"b\t1",
       {"\"a\"b", "r2", "r3"},
       {"1", "20", "30"}},
      {"an unclosed quote is plain text",
       [&] { SelectRect(1, 1, 2, 1); },
       "\"ab\t1",
       {"\"ab", "r2", "r3"},
       {"1", "20", "30"}},
  };
  for (Case& c : cases) {
    q.Close();
    conn.Execute("delete from t");
    // The grid is detached and the table emptied before the rows are made again, so that no case
    // starts from the values or the selection of the one before.
    grid.SetDataSource(nullptr);
    OpenWithRows(3);
    UseColumns({"id", "name", "n"});
    grid.Selection().ClearSelection();
    c.select();
    ImportText(c.source);
    EXPECT_EQ(Stored("name"), c.name_) << c.name;
    EXPECT_EQ(Stored("n"), c.n) << c.name;
  }
}

TEST_F(GridExchangeTest, TextWithoutSelectionFillsFromTheCurrentColumnAndAppends) {
  OpenWithRows(2);
  // The new column appears in q only after the close and open that follow.
  conn.Execute("alter table t add column extra text(10)");
  q.Close();
  q.Open();
  UseColumns({"id", "name", "n", "extra"});
  grid.SetSelectedIndex(1);
  GoTo(2);
  // Line one overwrites record 2 from the name column on, leaving the id alone. The two lines for
  // which there is no record are appended as records 3 and 4.
  ImportText("a\t1\tx\r\nb\t2\ty\r\nc\t3\tz");
  EXPECT_EQ(Stored("name"), QStringList({"r1", "a", "b", "c"}));
  EXPECT_EQ(Stored("n"), QStringList({"10", "1", "2", "3"}));
  EXPECT_EQ(Stored("extra"), QStringList({"-", "x", "y", "z"}));
  // Without appending the surplus lines are dropped.
  grid.SetAllowedOperations(alopUpdateEh);
  GoTo(4);
  // Record 4 is the last, so d replaces c there, and e would need a new record, which the allowed
  // operations no longer include.
  ImportText("d\r\ne");
  EXPECT_EQ(Stored("name"), QStringList({"r1", "a", "b", "d"}));
}

TEST_F(GridExchangeTest, ImportWhileInsertingAddsEveryRowAsNewRecords) {
  OpenWithRows(2);
  UseColumns({"name", "n"});
  GoTo(2);
  // From here q stands on a new, unsaved record. The first source row must go into that one and
  // leave r2, which was current, untouched.
  q.Insert();
  ImportText("a\t7\r\nb\t8");
  EXPECT_EQ(Stored("name"), QStringList({"r1", "r2", "a", "b"}));
  EXPECT_EQ(Stored("n"), QStringList({"10", "20", "7", "8"}));
}

// Rows pasted while a record is being inserted stand in the grid in the
// source's order: in front of the record that was current, or one after
// another when there is none (an empty table).
TEST_F(GridExchangeTest, ImportWhileInsertingKeepsTheSourceOrderOnScreen) {
  const struct {
    int rows, current;
    QStringList shown;
  } cases[] = {{3, 2, {"r1", "a", "b", "c", "r2", "r3"}}, {0, 0, {"a", "b", "c"}}};
  for (const auto& c : cases) {
    q.Close();
    conn.Execute("delete from t");
    OpenWithRows(c.rows);
    UseColumns({"name"});
    if (c.current) GoTo(c.current);
    q.Insert();
    ImportText("a\r\nb\r\nc");
    QStringList shown;
    // Walks q as it stands, without opening it again. Stored would sort by id and put the new
    // records last, hiding where they were inserted.
    for (q.First(); !q.Eof(); q.Next()) shown << q.FieldByName("name")->AsString();
    EXPECT_EQ(shown, c.shown) << c.rows;
  }
}

TEST_F(GridExchangeTest, ReadOnlyGridOrColumnsGetNoRecordsAdded) {
  for (int variant = 0; variant < 2; ++variant) {
    q.Close();
    conn.Execute("delete from t");
    grid.SetDataSource(nullptr);
    OpenWithRows(1);
    UseColumns({"id", "name"});
    // Either the grid as a whole or each of its columns is made read-only. In both cases the lines
    // beyond the current record must not create records that could take no value.
    if (variant == 0) grid.SetReadOnly(true);
    if (variant == 1) {
      grid.Columns().Items(0)->SetReadOnly(true);
      grid.Columns().Items(1)->SetReadOnly(true);
    }
    grid.SetSelectedIndex(0);
    ImportText("1\ta\r\n2\tb\r\n3\tc");
    EXPECT_EQ(Stored("id"), QStringList({"1"})) << variant;
  }
}

TEST_F(GridExchangeTest, FilesReadAsGb18030OrUtf8AfterAByteOrderMark) {
  OpenWithRows(2);
  UseColumns({"name"});
  grid.SetSelectedIndex(0);
  // The last character lies outside GBK and takes four bytes in GB18030, so a reader limited to
  // two-byte codes would lose it.
  const QString zh = QString::fromUtf8("中文𠮷");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"GB18030", Gb(zh) + "\r\nb"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + zh.toUtf8() + "\r\nb"},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath("in.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    GoTo(1);
    TDBGridEhImportAsText importer;
    importer.Grid = &grid;
    importer.LoadFromFile(path, false);
    EXPECT_EQ(Stored("name"), QStringList({zh, "b"})) << c.name;
    // Overwrites both names so that the next case cannot pass on values left by this one. The
    // update bypasses q, hence the Refresh.
    conn.Execute("update t set name = 'x'");
    q.Refresh();
  }
}

TEST_F(GridExchangeTest, ALoneCrIsAFormatErrorAndChangesNothing) {
  OpenWithRows(2);
  UseColumns({"name"});
  grid.SetSelectedIndex(0);
  GoTo(1);
  try {
    // The first line is sound and the fault comes only in the second, so r1 staying in place shows
    // that the text is checked before anything is stored.
    ImportText("a\r\nb\rc");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TDBGridEhImportAsText.CheckState: 非法文本格式");
  }
  EXPECT_EQ(Stored("name"), QStringList({"r1", "r2"}));
  // Inside a quoted cell a CR is text.
  ImportText("\"a\rb\"");
  EXPECT_EQ(Stored("name"), QStringList({"a\rb", "r2"}));
}

TEST_F(GridExchangeTest, RefusedValuesAskAndNoRollsEverythingBack) {
  struct Case {
    const char* name;
    int answer;
    QStringList n;
    int questions;
  } cases[] = {
      {"Yes skips the value", mrYes, {"1", "20", "30"}, 2},
      {"All skips silently", mrAll, {"1", "20", "30"}, 1},
      {"No keeps nothing", mrNo, {"10", "20", "30"}, 1},
  };
  for (const Case& c : cases) {
    q.Close();
    conn.Execute("delete from t");
    grid.SetDataSource(nullptr);
    OpenWithRows(3);
    UseColumns({"n"});
    grid.SetSelectedIndex(0);
    GoTo(1);
    endo::ScopedMessageHandler box(c.answer);
    try {
      // Only the first value fits the integer column. With Yes, abc and xyz each bring a question,
      // which makes two; with All, the first answer covers both. With No, the 1 already put in
      // record 1 is taken back to 10 and the import ends in EAbort.
      ImportText("1\r\nabc\r\nxyz");
      // Getting here means nothing was thrown, which is right for every answer but No; the handler
      // below checks the opposite.
      EXPECT_NE(c.answer, mrNo) << c.name;
    } catch (const EAbort&) {
      EXPECT_EQ(c.answer, mrNo) << c.name;
    }
    EXPECT_EQ(Stored("n"), c.n) << c.name;
    // Fatal on purpose, since the checks below index the first message.
    ASSERT_EQ(int(box.Messages().size()), c.questions) << c.name;
    const QString text = box.Messages()[0].text;
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("插入一下值时出错:\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("\n\n忽略错误?"))) << text.toStdString();
    EXPECT_THAT(text.toStdString(), HasSubstr("abc"));
    EXPECT_EQ(box.Messages()[0].type, mtError);
    EXPECT_EQ(box.Messages()[0].buttons, unsigned(mbYes | mbNo | mbAll));
    // The grid shows the stored records, on the record that was current.
    EXPECT_EQ(q.FieldByName("id")->AsInteger(), 1) << c.name;
    EXPECT_EQ(q.FieldByName("n")->AsString(), c.n[0]) << c.name;
    // The import must turn the controls back on after an abort as well as after success.
    EXPECT_FALSE(q.ControlsDisabled());
  }
}

TEST_F(GridExchangeTest, LookupAndKeyListColumnsTakeKeysFromText) {
  endo::test::CreateKindTable(conn, "k", "(1, 'Beta Two'), (2, 'beta'), (3, 'Gamma')");
  TADOQuery kinds;
  kinds.SetConnection(&conn);
  kinds.SQL()->SetText("select * from k order by code");
  kinds.Open();
  endo::test::AddKindLookup(q, &kinds, "n");
  for (int i = 1; i <= 5; ++i) AddRow(i, QString("r%1").arg(i), false, i * 10);
  conn.Execute("update t set amount = 9");
  q.Open();
  grid.SetDataSource(&src);
  UseColumns({"kind", "amount"});
  // The two lists are matched by position: choosing High stores 2.5.
  QStringList keys{"1.5", "2.5"}, picks{"Low", "High"};
  grid.Columns().Items(1)->SetKeyList(&keys);
  grid.Columns().Items(1)->SetPickList(&picks);
  grid.SetSelectedIndex(0);
  GoTo(1);
  endo::ScopedMessageHandler box;
  // A full match in any case comes first, so BETA gives 2. Failing that, the first text that
  // begins with the cell counts, so bet gives 1 and gam gives 3. A lookup text that matches
  // nothing leaves the 40 alone, while a word not in the pick list, maybe, stores Null. The final
  // line end does not start a fifth row, so record 5 keeps its values.
  ImportText("BETA\thigh\r\nbet\tLOW\r\ngam\tmaybe\r\nnone\r\n");
  // "BETA" is record 2's text (any case) though "Beta Two" begins with it too.
  EXPECT_EQ(Stored("n"), QStringList({"2", "1", "3", "40", "50"}));
  EXPECT_EQ(Stored("amount"), QStringList({"2.5", "1.5", "-", "9", "9"}));
  EXPECT_TRUE(box.Messages().empty()) << box.Texts().join("|").toStdString();
}

// --- VCLDBIF import -------------------------------------------------------------------------

TEST_F(GridExchangeTest, VclDbifRowsTakeExactlyTheSourceColumnCount) {
  OpenWithRows(3);
  UseColumns({"id", "name", "n"});
  SelectRect(1, 1, 2, 2);
  // Three values a row onto two columns; version 2 reads like 1.
  ImportDbif(Dbif().Header(3, 2).Str("a").Int(1).Str("dropped").Str("c").Tag(2).Int(99).End().b);
  EXPECT_EQ(Stored("name"), QStringList({"a", "c", "r3"}));
  EXPECT_EQ(Stored("n"), QStringList({"1", "-", "30"}));
  // Padding after the end mark is not read.
  SelectRect(1, 3, 1, 3);
  // Tag 1 takes up a place in the row but leaves the cell as it was, unlike tag 2, which stores
  // Null.
  ImportDbif(Dbif().Header(1).Tag(1).End().Raw(QByteArray(8, '\0')).b);
  EXPECT_EQ(Stored("name")[2], "r3");
}

TEST_F(GridExchangeTest, VclDbifFormatErrorsChangeNothing) {
  // Imported after all the bad sources, to show that the same grid still accepts a correct one and
  // that the failures left nothing behind.
  const QByteArray good = Dbif().Header(1).Str("zz").End().b;
  const struct {
    const char* name;
    QByteArray source;
  } cases[] = {
      {"short header", "VCLDBIF\x01\x01"},
      {"wrong signature", Dbif().Raw("VCLDBIX\x01").I32(1).Raw(QByteArray("\x01\x00", 2)).End().b},
      {"cut descriptor", Dbif().Raw("VCLDBIF\x01").I32(2).Raw(QByteArray("\x01\x00\x01", 3)).b},
      {"count beyond the bytes", Dbif().Raw("VCLDBIF\x01").I32(1000000).Raw(QByteArray("\x01\x00", 2)).End().b},
      {"negative count", Dbif().Raw("VCLDBIF\x01").I32(-1).End().b},
      {"missing end mark", Dbif().Header(1).Str("zz").b},
      {"cut integer", Dbif().Header(1).Tag(3).Raw("\x01\x02").b},
      {"cut double", Dbif().Header(1).Tag(4).Raw("1234567").b},
      {"string longer than the bytes", Dbif().Header(1).Tag(5).I32(100).Raw("abc").End().b},
      {"negative string length", Dbif().Header(1).Tag(6).I32(-5).Raw("abcdef").End().b},
      {"unknown tag", Dbif().Header(1).Str("zz").Tag(9).End().b},
      {"values without columns", Dbif().Header(0).Str("zz").End().b},
  };
  OpenWithRows(2);
  UseColumns({"name"});
  grid.SetSelectedIndex(0);
  for (const auto& c : cases) {
    GoTo(1);
    try {
      ImportDbif(c.source);
      ADD_FAILURE() << c.name;
    } catch (const Exception& e) {
      // Every fault gives the same message, whether it sits in the header or among the values. In
      // some cases the value zz comes before the fault, and it must not have been stored.
      EXPECT_STREQ(e.what(), "TDBGridEhImportAsVCLDBIF.ReadPrefix: 非法 VCLDBIF 格式") << c.name;
    }
    EXPECT_EQ(Stored("name"), QStringList({"r1", "r2"})) << c.name;
  }
  GoTo(1);
  ImportDbif(good);
  EXPECT_EQ(Stored("name"), QStringList({"zz", "r2"}));
}

TEST_F(GridExchangeTest, EveryFieldTypeComesBackExactlyThroughVclDbifAndAsShownThroughText) {
  endo::test::CreateKindTable(conn, "k", "(7, 'seven'), (8, 'eight')");
  TADOQuery kinds;
  kinds.SetConnection(&conn);
  kinds.SQL()->SetText("select * from k order by code");
  kinds.Open();
  conn.Execute(
      "create table v (id integer primary key, w text(40), m memo, b bit, f float, c currency, big integer, "
      "img longbinary, code integer, d datetime)");
  conn.Execute(
      "insert into v values (1, '中\"𠮷\t1', 'line1\r\nline2', -1, 120.5, 12.3456, 5000000000, X'00FF7B', 7, "
      "'2024-05-06 10:30:00'), (2, null, null, 0, null, null, null, null, 8, null)");
  q.Close();
  q.SQL()->SetText("select * from v order by id");
  endo::test::AddKindLookup(q, &kinds, "code");
  q.Open();
  grid.SetDataSource(&src);
  const QStringList fields{"w", "m", "b", "f", "c", "big", "img", "kind", "d"};
  UseColumns(fields);
  // Memo and blob cells take values in a grid that shows memo text and for
  // a blob field that reads text.
  grid.SetDrawMemoText(true);
  // Text has only an empty cell for Null, so empty text has to clear the field rather than store a
  // blob of no bytes.
  q.FieldByName("img")->OnSetText = [](TField* f, const QString& t) {
    t.isEmpty() ? f->Clear() : f->SetAsBytes(t.toUtf8());
  };
  // The text importer takes the first line as data, so a title line would land in the first record
  // and push all the others down.
  grid.SetOptions(grid.Options() & ~dgTitles);
  // Compares stored values. The lookup is read through its key field, code, and the blob as hex,
  // since its bytes are not text.
  auto snapshot = [&] {
    QStringList all;
    for (q.First(); !q.Eof(); q.Next())
      for (const QString& f : fields) {
        TField* fld = q.FieldByName(f == "kind" ? "code" : f);
        all << (fld->IsNull() ? "-" : f == "img" ? QString(fld->AsBytes().toHex()) : fld->AsString());
      }
    return all;
  };
  // Compares what the cells show, which is all the text format carries. Stored values need not
  // survive that way to the last digit.
  auto shown = [&] {
    QStringList all;
    for (q.First(); !q.Eof(); q.Next())
      for (TColumnEh* c : grid.VisibleColumns().List()) all << c->CellDisplayText();
    return all;
  };
  const QStringList before = snapshot();
  const QStringList seen = shown();
  const QByteArray dbif = Export(MakeGridExporter<TDBGridEhExportAsVCLDBIF>);
  const QByteArray text = Export(MakeGridExporter<TDBGridEhExportAsText>);
  for (int round = 0; round < 2; ++round) {
    // Sets every column of both records to something else first, so that a cell the import failed
    // to write would stand out.
    conn.Execute("update v set w = null, m = 'x', b = 0, f = 1, c = 2, big = 3, img = null, code = null, d = null");
    q.Refresh();
    if (round == 0)
      ImportDbif(dbif, true);
    else
      ImportText(text, true);
    q.Refresh();
    if (round == 0) {
      EXPECT_EQ(snapshot(), before);
    } else {
      QStringList now = shown(), want = seen;
      EXPECT_EQ(now, want);
    }
  }
}

// --- clipboard and delete -------------------------------------------------------------------

TEST_F(GridExchangeTest, CopyPlacesFourFormatsInOneContent) {
  OpenWithRows(2);
  UseColumns({"name", "n"});
  grid.Columns().Items(0)->Title().SetCaption(QString::fromUtf8("名"));
  SelectRecords({1, 2});
  CopyToClipboard(&grid, false);
  const QMimeData* m = QApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->data("text/plain"), QString::fromUtf8("名\tn\r\nr1\t10\r\nr2\t20").toUtf8());
  // CSV is in the GB code page and carries one zero byte at its end. The plain text above is UTF-8
  // without one.
  EXPECT_EQ(m->data("application/x-Csv"),
            Gb(QString::fromUtf8("\"名\";\"n\"\r\n\"r1\";\"10\"\r\n\"r2\";\"20\"")) + QByteArray(1, '\0'));
  EXPECT_TRUE(m->data("text/rtf").startsWith("{\\rtf0"));
  EXPECT_TRUE(m->data("text/rtf").endsWith("}"));
  // The same bytes as a direct export of the selection, with nothing added at the end.
  EXPECT_EQ(m->data("application/x-VCLDBIF"), Export(MakeGridExporter<TDBGridEhExportAsVCLDBIF>, false));
  EXPECT_FALSE(m->formats().contains("Rich Text Format"));
}

TEST_F(GridExchangeTest, PastePrefersVclDbifAndDropsTheTextTerminator) {
  OpenWithRows(2);
  UseColumns({"name"});
  grid.SetSelectedIndex(0);
  GoTo(1);
  // The clipboard takes ownership of the object in setMimeData, so it is not deleted here, and the
  // second paste needs a new one.
  auto* m = new QMimeData;
  m->setText("from text");
  m->setData("application/x-VCLDBIF", Dbif().Header(1).Str("from dbif").End().b);
  QApplication::clipboard()->setMimeData(m);
  PasteFromClipboard(&grid, false);
  EXPECT_EQ(Stored("name"), QStringList({"from dbif", "r2"}));
  m = new QMimeData;
  // Four bytes of text and three zero bytes. The zeros at the end must be cut off before the
  // import, because a zero byte within a cell is kept as text.
  m->setData("text/plain", QByteArray("a\r\nb\0\0\0", 7));
  QApplication::clipboard()->setMimeData(m);
  GoTo(1);
  PasteFromClipboard(&grid, false);
  EXPECT_EQ(Stored("name"), QStringList({"a", "b"}));
}

TEST_F(GridExchangeTest, CopiedRowsPasteIntoAnotherGrid) {
  OpenWithRows(2);
  UseColumns({"name", "n"});
  SelectRecords({1, 2});
  CopyToClipboard(&grid, false);
  conn.Execute("create table u (id integer primary key, name text(20), n integer)");
  TADOQuery other;
  other.SetConnection(&conn);
  other.SQL()->SetText("select * from u order by id");
  other.Open();
  TDataSource otherSrc;
  otherSrc.SetDataSet(&other);
  TDBGridEh target;
  target.SetDataSource(&otherSrc);
  target.LockLayout();
  target.Columns().Clear();
  for (const char* f : {"name", "n"}) target.Columns().Add()->SetFieldName(f);
  target.UnlockLayout();
  // The target table is empty and nothing is selected, so both rows are appended. The source has
  // no id column, and the table assigns the ids itself.
  PasteFromClipboard(&target, false);
  QStringList got;
  for (other.First(); !other.Eof(); other.Next())
    got << other.FieldByName("name")->AsString() + "=" + other.FieldByName("n")->AsString();
  EXPECT_EQ(got, QStringList({"r1=10", "r2=20"}));
}

TEST_F(GridExchangeTest, DeleteAsksByKindUnderConfirmDelete) {
  struct Case {
    const char* name;
    // Called again for each answer, after the records have been made anew, because selections
    // refer to records that the previous round may have deleted.
    std::function<void()> select;
    bool whole;
    const char* question;
    QStringList idsAfterOk;
    QStringList namesAfterOk;
  };
  std::vector<Case> cases = {
      {"one record", [&] { SelectRecords({2}); }, false, "确定删除当前记录吗？", {"1", "3"}, {"r1", "r3"}},
      {"two records",
       [&] {
         SelectRecords({1, 3});
       },
       false,
       "确定删除所有选中的记录吗？",
       {"2"},
       {"r2"}},
      {"rectangle", [&] { SelectRect(1, 1, 1, 2); }, false, "清除所选的单元?", {"1", "2", "3"}, {"-", "-", "r3"}},
      {"columns",
       [&] { grid.Selection().Columns().SelectColumn(grid.Columns().Items(1), false); },
       false,
       "清除所选的单元?",
       {"1", "2", "3"},
       {"-", "-", "-"}},
      {"whole grid", [] {}, true, "确定删除所有选中的记录吗？", {}, {}},
  };
  for (Case& c : cases) {
    for (int answer : {mrCancel, mrOk}) {
      q.Close();
      conn.Execute("delete from t");
      grid.SetDataSource(nullptr);
      OpenWithRows(3);
      UseColumns({"id", "name"});
      grid.Selection().ClearSelection();
      c.select();
      endo::ScopedMessageHandler box(answer);
      DeleteSelection(&grid, c.whole);
      // Exactly one question, worded by kind: a single record, several records, or cells to be
      // cleared. Rectangles and columns only set their cells to Null and keep the records, while
      // the whole grid needs no selection at all.
      ASSERT_EQ(box.Texts(), QStringList({QString::fromUtf8(c.question)})) << c.name;
      EXPECT_EQ(box.Messages()[0].type, mtConfirmation);
      if (answer == mrCancel) {
        EXPECT_EQ(Stored("name"), QStringList({"r1", "r2", "r3"})) << c.name;
      } else {
        EXPECT_EQ(Stored("id"), c.idsAfterOk) << c.name;
        EXPECT_EQ(Stored("name"), c.namesAfterOk) << c.name;
      }
    }
  }
  // Without dgConfirmDelete nothing is asked.
  grid.SetDataSource(nullptr);
  q.Close();
  OpenWithRows(3);
  grid.SetOptions(grid.Options() & ~dgConfirmDelete);
  grid.Selection().ClearSelection();
  SelectRecords({1});
  // The answer would be Cancel, so the record can be gone afterwards only if nothing was asked.
  endo::ScopedMessageHandler box(mrCancel);
  DeleteSelection(&grid, false);
  EXPECT_TRUE(box.Messages().empty());
  EXPECT_EQ(Stored("id"), QStringList({"2", "3"}));
}

TEST_F(GridExchangeTest, ClearingSkipsColumnsThatTakeNoValueAndAGoneRectangleClearsNothing) {
  OpenWithRows(3);
  UseColumns({"id", "name", "n"});
  grid.SetOptions(grid.Options() & ~dgConfirmDelete);
  // The rectangle covers name and n, but n takes no value now, so it is passed over without an
  // error and only name is cleared.
  grid.Columns().Items(2)->SetReadOnly(true);
  SelectRect(1, 1, 2, 2);
  DeleteSelection(&grid, false);
  EXPECT_EQ(Stored("name"), QStringList({"-", "-", "r3"}));
  EXPECT_EQ(Stored("n"), QStringList({"10", "20", "30"}));
  // Clearing cells leaves the rectangle selected, whereas deleting records ends the selection.
  EXPECT_EQ(grid.Selection().Kind(), gstRectangle);
  SelectRect(1, 2, 1, 3);
  // Gives record 1 a value again, so that a clearing that ran past the rectangle would be seen.
  // Record 2 is still Null from the first one.
  conn.Execute("update t set name = 'back' where id = 1");
  GoTo(3);
  q.Delete();
  try {
    DeleteSelection(&grid, false);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), kSelectionGoneError);
  }
  EXPECT_EQ(Stored("name"), QStringList({"back", "-"}));
}

TEST_F(GridExchangeTest, DeletingRecordsSkipsGoneBookmarksAndClearsTheSelection) {
  OpenWithRows(3);
  UseColumns({"id"});
  grid.SetOptions(grid.Options() & ~dgConfirmDelete);
  SelectRecords({1, 2, 3});
  // Deletes the record behind the grid's back. Its bookmark stays in the selection even after the
  // refresh, as the count of three confirms.
  conn.Execute("delete from t where id = 2");
  q.Refresh();
  ASSERT_EQ(grid.SelectedRows().Count(), 3);
  DeleteSelection(&grid, false);
  EXPECT_TRUE(Stored("id").isEmpty());
  EXPECT_EQ(grid.Selection().Kind(), gstNon);
}

TEST_F(GridExchangeTest, AFailingDeleteRollsBackWhatWasDeletedBefore) {
  OpenWithRows(3);
  UseColumns({"id"});
  grid.SetOptions(grid.Options() & ~dgConfirmDelete);
  SelectRecords({1, 2, 3});
  // Moves away from record 3, where the selecting ended, so that the check at the end can tell a
  // restored position from one that simply stayed.
  GoTo(2);
  // Refuses only the last selected record, so the failure comes after others could already be
  // deleted. Those have to come back with the rollback.
  q.BeforeDelete = [](TDataSet* ds) {
    if (ds->FieldByName("id")->AsInteger() == 3) throw EDatabaseError(QStringLiteral("refused"));
  };
  try {
    DeleteSelection(&grid, false);
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_EQ(Stored("id"), QStringList({"1", "2", "3"}));
  // The grid shows the stored records again, on the record that was current.
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.FieldByName("id")->AsInteger(), 2);
}

TEST_F(GridExchangeTest, CutWithCancelKeepsTheCopyAndTheRecords) {
  OpenWithRows(2);
  UseColumns({"name"});
  SelectRecords({1});
  // Empties the clipboard so that content from an earlier test cannot satisfy the check below.
  QApplication::clipboard()->clear();
  endo::ScopedMessageHandler box(mrCancel);
  // A cut copies first and then deletes with the usual question. Cancel therefore stops only the
  // second half.
  CutToClipboard(&grid, false);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain"), "name\r\nr1");
  EXPECT_EQ(Stored("name"), QStringList({"r1", "r2"}));
}

TEST_F(GridExchangeTest, EditKeysReachTheClipboardCommands) {
  OpenWithRows(3);
  UseColumns({"name"});
  grid.SetOptions((grid.Options() | dgMultiSelect) & ~dgConfirmDelete);
  // Delivers the key press straight to the grid and returns once it is handled, so the effect can
  // be checked on the next line and the grid needs no focus.
  auto key = [&](int k, Qt::KeyboardModifiers mods) {
    QKeyEvent ev(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(&grid, &ev);
  };
  SelectRecords({1});
  QApplication::clipboard()->clear();
  key(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* none = QApplication::clipboard()->mimeData();
  EXPECT_TRUE(!none || !none->hasFormat("application/x-VCLDBIF"));  // copying is not enabled
  // Copying, pasting, cutting and deleting by key each depend on being listed here, which is why
  // the same Ctrl+C now works.
  grid.SetEditActions(geaCopyEh | geaPasteEh | geaCutEh | geaDeleteEh | geaSelectAllEh);
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain"), "name\r\nr1");
  grid.Selection().ClearSelection();
  // The selection is cleared first because selecting only adds. With record 1 still selected, the
  // paste would go there too.
  SelectRecords({3});
  key(Qt::Key_Insert, Qt::ShiftModifier);  // paste onto record 3
  EXPECT_EQ(Stored("name"), QStringList({"r1", "r2", "r1"}));
  // Record 3 is still selected after the paste, and with dgConfirmDelete off it is removed without
  // a question.
  key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Stored("id"), QStringList({"1", "2"}));
}

}  // namespace
