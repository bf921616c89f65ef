// Other programs read what the grid exports: python3's csv module reads the
// CSV and the text, a small Python reader decodes "VCLDBIF", and LibreOffice
// (headless) turns the RTF into HTML and the CSV into UTF-8 CSV. Each test
// is skipped, saying so, when its program is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "grid/exchange/grid_export.h"
#include "platform/core/codepage_qt.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

// A cold LibreOffice start with a new profile takes seconds alone and minutes
// on a machine busy on every core: the bound is only for a program that hangs.
constexpr int kProgramTimeoutMs = 600000;

// Runs a program; its standard output, or a failure naming what went wrong.
QByteArray RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(kProgramTimeoutMs)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << program.toStdString() << " did not finish within " << kProgramTimeoutMs / 1000 << " s";
    return {};
  }
  EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

QList<QStringList> JsonRows(const QByteArray& json) {
  QList<QStringList> rows;
  for (const QJsonValue& row : QJsonDocument::fromJson(json).array()) {
    QStringList cells;
    for (const QJsonValue& cell : row.toArray()) cells << (cell.isNull() ? "<null>" : cell.toVariant().toString());
    rows << cells;
  }
  return rows;
}

const char kCsvReader[] = R"(
import csv, json, sys
with open(sys.argv[1], encoding=sys.argv[2], newline='') as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[3]))))
)";

// Decodes the interchange format into rows of values: strings (GB18030),
// binary values as hex, numbers, None for Null.
const char kVclDbifReader[] = R"(
import json, struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:7] == b'VCLDBIF'
n = struct.unpack_from('<i', data, 8)[0]
pos = 12
for _ in range(n):
    pos = data.index(b'\0', pos + 1) + 1
values = []
while True:
    tag = data[pos]; pos += 1
    if tag == 0: break
    if tag == 1: values.append('unassigned')
    elif tag == 2: values.append(None)
    elif tag == 3: values.append(struct.unpack_from('<i', data, pos)[0]); pos += 4
    elif tag == 4: values.append(struct.unpack_from('<d', data, pos)[0]); pos += 8
    else:
        length = struct.unpack_from('<i', data, pos)[0]; pos += 4
        raw = data[pos:pos + length]; pos += length
        values.append(raw.decode('gb18030') if tag == 5 else raw.hex())
print(json.dumps([values[i:i + n] for i in range(0, len(values), n)]))
)";

class GridExchangeReadersTest : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    endo::test::CreateKindTable(conn, "k", "(7, '七 seven'), (8, 'eight')");
    kinds.SetConnection(&conn);
    kinds.SQL()->SetText("select * from k order by code");
    kinds.Open();
    conn.Execute("create table v (id integer primary key, w text(40), f float, b bit, d datetime, code integer)");
    conn.Execute(
        "insert into v values (1, '中\"𠮷\t1\r\n2', 120.5, -1, '2024-05-06 10:30:00', 7), "
        "(2, null, null, 0, null, 8)");
    q.SQL()->SetText("select * from v order by id");
    endo::test::AddKindLookup(q, &kinds, "code");
    q.Open();
    grid.SetDataSource(&src);
    grid.LockLayout();
    grid.Columns().Clear();
    for (const char* f : {"w", "f", "b", "d", "kind"}) {
      TColumnEh* c = grid.Columns().Add();
      c->SetFieldName(f);
      c->Title().Font().SetStyle(fsBold);
    }
    grid.Columns().Items(0)->Title().SetCaption(QString::fromUtf8("名称"));
    grid.UnlockLayout();
    // What the grid shows: the titles, then the records.
    QStringList titles;
    for (TColumnEh* c : grid.VisibleColumns().List()) titles << c->Title().Caption();
    shown << titles;
    for (q.First(); !q.Eof(); q.Next()) {
      QStringList row;
      for (TColumnEh* c : grid.VisibleColumns().List()) row << c->CellDisplayText();
      shown << row;
    }
    q.First();
  }
  QString Write(TDBGridEhExportClass cls, const QString& name) {
    std::unique_ptr<TDBGridEhExport> e = cls();
    e->Grid = &grid;
    const QString path = dir.filePath(name);
    e->SaveToFile(path, true);
    return path;
  }
  static QString Python() {
    const QString p = QStandardPaths::findExecutable("python3");
    return p;
  }
  static QString Office() { return QStandardPaths::findExecutable("soffice"); }
  QStringList OfficeArgs() {
    return {"-env:UserInstallation=file://" + dir.filePath("office-profile"), "--headless", "--norestore"};
  }

  TADOQuery kinds;
  QList<QStringList> shown;
};

TEST_F(GridExchangeReadersTest, PythonCsvReadsOurCsvAndTextAsTheGridShows) {
  if (Python().isEmpty()) GTEST_SKIP() << "python3 is not installed";
  ASSERT_THAT(shown[1][0].toStdString(), HasSubstr("\t1\r\n2"));
  const QString csv = Write(MakeGridExporter<TDBGridEhExportAsCSV>, "grid.csv");
  EXPECT_EQ(JsonRows(RunProgram(Python(), {"-c", kCsvReader, csv, "gb18030", ";"})), shown);
  const QString text = Write(MakeGridExporter<TDBGridEhExportAsText>, "grid.txt");
  EXPECT_EQ(JsonRows(RunProgram(Python(), {"-c", kCsvReader, text, "gb18030", "\t"})), shown);
}

TEST_F(GridExchangeReadersTest, PythonDecodesOurVclDbif) {
  if (Python().isEmpty()) GTEST_SKIP() << "python3 is not installed";
  const QString path = Write(MakeGridExporter<TDBGridEhExportAsVCLDBIF>, "grid.dbif");
  const QString wide = endo::codepage::ToGb(QString::fromUtf8("中\"𠮷\t1\r\n2")).toHex();
  const QList<QStringList> want{{wide, "120.5", "True", "45418.4375", "7"},
                                {"<null>", "<null>", "False", "<null>", "8"}};
  EXPECT_EQ(JsonRows(RunProgram(Python(), {"-c", kVclDbifReader, path})), want);
}

TEST_F(GridExchangeReadersTest, LibreOfficeTurnsOurRtfIntoTheSameTable) {
  if (Office().isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const QString rtf = Write(MakeGridExporter<TDBGridEhExportAsRTF>, "grid.rtf");
  RunProgram(Office(), OfficeArgs() << "--convert-to"
                                    << "html"
                                    << "--outdir" << dir.filePath("html") << rtf);
  QFile f(dir.filePath("html/grid.html"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(f.readAll());
  EXPECT_EQ(html.count("<tr"), 3);
  for (const char* title : {"名称", "f", "b", "d", "kind"})
    EXPECT_THAT(html.toStdString(), HasSubstr(std::string("<b>") + title + "</b>"));
  // The cells' texts in order; the HTML writer breaks lines and splits
  // runs as it likes, so white space is left out of the comparison.
  auto plain = [](QString t) {
    t.remove(QRegularExpression("<[^>]*>"));
    t.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
    return t.remove(QRegularExpression("\\s"));
  };
  QStringList cells, want;
  const QRegularExpression cell("<td[^>]*>(.*?)</td>", QRegularExpression::DotMatchesEverythingOption);
  for (auto it = cell.globalMatch(html); it.hasNext();) cells << plain(it.next().captured(1));
  for (const QStringList& row : shown)
    for (const QString& text : row) want << plain(text);
  EXPECT_EQ(cells, want);
  EXPECT_THAT(html.toStdString(), HasSubstr("<br/>"));  // the line break inside the first cell
}

TEST_F(GridExchangeReadersTest, LibreOfficeReadsEveryCharacterOfOurRtfAndCsv) {
  if (Office().isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // The euro sign is 0x80 in code page 936 (GB18030 has it at A2 E3, which
  // code page 936 lacks); ǹ, © and 𠮷 are not in code page 936 at all; 中
  // and ￥ are.
  const QStringList texts = {QString::fromUtf8("价格 €5"), QString::fromUtf8("€"), QString::fromUtf8("ǹ © 𠮷"),
                             QString::fromUtf8("中￥")};
  conn.Execute("create table signs (id integer primary key, w text(40), code integer)");  // code: the lookup's key
  for (int i = 0; i < texts.size(); ++i)
    conn.Execute(QStringLiteral("insert into signs values (%1, '%2', null)").arg(i).arg(texts[i]));
  q.Close();
  q.SQL()->SetText("select * from signs order by id");
  q.Open();
  grid.LockLayout();
  grid.Columns().Clear();
  grid.Columns().Add()->SetFieldName("w");
  grid.UnlockLayout();
  grid.SetOptions(grid.Options() & ~dgTitles);

  const QString rtf = Write(MakeGridExporter<TDBGridEhExportAsRTF>, "signs.rtf");
  RunProgram(Office(), OfficeArgs() << "--convert-to"
                                    << "txt:Text (encoded):UTF8"
                                    << "--outdir" << dir.filePath("txt") << rtf);
  QFile txt(dir.filePath("txt/signs.txt"));
  ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
  QStringList lines;
  for (QString line : QString::fromUtf8(txt.readAll()).split('\n', Qt::SkipEmptyParts)) {
    line.remove(QChar(0xFEFF));
    line = line.trimmed();
    if (!line.isEmpty()) lines << line;
  }
  EXPECT_EQ(lines, texts);

  // The CSV in code page 936 as such (LibreOffice's character set 61).
  const QString csv = Write(MakeGridExporter<TDBGridEhExportAsCSV>, "signs.csv");
  RunProgram(Office(), OfficeArgs() << "--infilter=CSV:59,34,61,1,1/2"
                                    << "--convert-to"
                                    << "csv:Text - txt - csv (StarCalc):44,34,76,1"
                                    << "--outdir" << dir.filePath("csv") << csv);
  QFile out(dir.filePath("csv/signs.csv"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QString cells = QString::fromUtf8(out.readAll());
  for (const QString& text : {texts[0], texts[1], texts[3]}) EXPECT_TRUE(cells.contains(text)) << cells.toStdString();
}

TEST_F(GridExchangeReadersTest, LibreOfficeReadsOurCsvCells) {
  if (Office().isEmpty() || Python().isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) or python3 is not installed";
  const QString csv = Write(MakeGridExporter<TDBGridEhExportAsCSV>, "grid.csv");
  // ";" separated, quoted, GB18030 (85), every column as text; out as
  // ","-separated UTF-8 (76).
  const QString in = "CSV:59,34,85,1,1/2/2/2/3/2/4/2/5/2";
  RunProgram(Office(), OfficeArgs() << "--infilter=" + in << "--convert-to"
                                    << "csv:Text - txt - csv (StarCalc):44,34,76,1"
                                    << "--outdir" << dir.filePath("csv") << csv);
  QList<QStringList> want = shown;
  for (QStringList& row : want)
    for (QString& cell : row) cell.replace("\r\n", "\n");  // a spreadsheet cell keeps LF line breaks
  EXPECT_EQ(JsonRows(RunProgram(Python(), {"-c", kCsvReader, dir.filePath("csv/grid.csv"), "utf-8", ","})), want);
}

}  // namespace
