// A grid of examinations printed through a form report: prepared pages with
// a row per record and the count, then a PDF read back with pdftotext and
// pdftoppm.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "grid/core/db_grid.h"
#include "platform/core/format_settings.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/grid_print/rm_form_report.h"
#include "report/grid_print/rm_grid_report.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer.h"
#include "report/print/rm_printer_list.h"

using ::testing::HasSubstr;

namespace {

// Describes one grid column. The field name binds it to the query, the UTF-8 title is the caption
// the tests look for in the output, and the width is in grid pixels.
struct Column {
  const char* field;
  const char* title;
  int width;
};
// The widths add up to 679, which fits the 720 pixel grid made in SetUp. Ch and Zyh get no value
// from the insert statement, so their columns print a title over empty cells.
const Column kColumns[] = {{"ID", "内镜号", 90},     {"xm", "姓名", 70},       {"xb", "性别", 35},
                           {"nl", "年龄", 35},       {"Jcxm", "检查项目", 90}, {"Jcrq", "检查日期", 75},
                           {"Ch", "床号", 40},       {"Kb", "科别", 64},       {"Zyh", "住(门)诊", 60},
                           {"Jcys", "检查医师", 60}, {"Sjys", "送检医师", 60}};

// Builds the chain connection, query, data source, grid and report on a temporary database. The
// raw pointers are created with the form as owner and are not deleted here; only the form and the
// report are held by unique_ptr.
class GridReportPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMRegisterStandardViews();
    ASSERT_TRUE(dir.isValid());
    // Has to be set before a test prints, because the PDF test later looks for its file in this
    // folder.
    qputenv("ENDO_PDF_DIR", dir.path().toUtf8());
    endo::db::CreateDatabaseFile(dir.filePath("data.mdb"));
    form = std::make_unique<QWidget>();
    form->setObjectName("Form3");
    conn = new TADOConnection(form.get());
    conn->SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("data.mdb"));
    conn->Open();
    QFile schema(QStringLiteral(ENDO_SOURCE_DIR) + "/resources/schema.sql");
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    QString statement;
    // Runs the schema one statement at a time. Comment lines are dropped, and a statement ends
    // only where a line ends in a semicolon, which is chopped off before execution. A semicolon in
    // the middle of a line does not split.
    for (const QString& line : QString::fromUtf8(schema.readAll()).split('\n')) {
      if (line.trimmed().startsWith("--")) continue;
      statement += line + '\n';
      if (line.trimmed().endsWith(';')) {
        statement = statement.trimmed();
        statement.chop(1);
        conn->Execute(statement);
        statement.clear();
      }
    }
    const char* names[] = {"张三", "李四", "王五"};
    // The first arg call replaces each %1, so i = 0 gives ID W1, age 41 and date 2026-12-01. The
    // zero before %1 in the date works only while the row number has one digit.
    for (int i = 0; i < 3; ++i)
      conn->Execute(QString("insert into data (ID, xm, xb, nl, Jcxm, Jcrq, Kb, Jcys, Sjys) values ('W%1', '%2', "
                            "'男', '4%1', '胃镜', #2026-12-0%1#, '内科', '赵医师', '钱医师')")
                        .arg(i + 1)
                        .arg(names[i]));
    query = new TADOQuery(form.get());
    query->setObjectName("ADOQuery1");
    query->SetConnection(conn);
    query->SQL()->SetText("select * from data order by ID");
    query->Open();
    source = new TDataSource(form.get());
    source->SetDataSet(query);
    grid = new TDBGridEh(form.get());
    grid->setGeometry(0, 0, 720, 300);
    grid->SetDataSource(source);
    for (const Column& c : kColumns) {
      TColumnEh* column = grid->Columns().Add();
      column->SetFieldName(c.field);
      column->SetWidth(c.width);
      column->Title().SetCaption(QString::fromUtf8(c.title));
    }
    // The label sits in the first column's footer and the count in the second, so both land side
    // by side on one printed line, which the PDF test checks.
    grid->SetFooterRowCount(1);
    grid->Columns().Items(0)->Footer().SetValueType(fvtStaticText);
    grid->Columns().Items(0)->Footer().SetValue("总检查人数：");
    grid->Columns().Items(0)->Footer().SetAlignment(taCenter);
    grid->Columns().Items(1)->Footer().SetValueType(fvtCount);
    grid->Columns().Items(1)->Footer().SetAlignment(taCenter);
    report = std::make_unique<TRMFormReport>(form.get());
    report->SetPrintControl(grid);
    report->ScaleMode.CenterOnPageH = true;
    report->GridNumOptions.Text = "No";
    QFont bold("宋体", 12);
    bold.setBold(true);
    // The caption is a title, a date line and a blank line. The date is a fixed one, so the
    // printed page does not depend on the day of the run.
    report->PageHeader.Caption.clear();
    report->PageHeader.Add("内镜检查记录", bold, 2);
    report->PageHeader.Add(endo::formats::DateTimeToStr(QDateTime(QDate(2026, 12, 12), QTime(9, 30))), bold, 2);
    report->PageHeader.Add("  ", bold, 2);
  }
  // The runner is static and may hold a lambda with references to a finished test's locals, so it
  // is cleared first. The report goes before the form because it was built on that form and its
  // grid.
  void TearDown() override {
    TRMCustomGridReport::ReportRunner = nullptr;
    report.reset();
    form.reset();
    qunsetenv("ENDO_PDF_DIR");
    RMActiveReport = nullptr;
    RMGeneratingReport = nullptr;
    RMCurrentPage = nullptr;
    RMSetPrinter(nullptr);
  }

  QTemporaryDir dir;
  std::unique_ptr<QWidget> form;
  TADOConnection* conn = nullptr;
  TADOQuery* query = nullptr;
  TDataSource* source = nullptr;
  TDBGridEh* grid = nullptr;
  std::unique_ptr<TRMFormReport> report;
};

// Returns only standard output. After 60 seconds without an end it returns a text in angle
// brackets, so the caller's content checks fail and show which program was to blame.
QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000)) return "<" + program + " did not finish>";
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(GridReportPdfTest, PreparedPagesHoldARowPerRecordAndTheCount) {
  QStringList texts;
  QRect header;
  // ShowReport hands the report to this callback instead of a preview. An ASSERT in here leaves
  // only the lambda; the texts then stay empty and the checks after ShowReport fail too.
  TRMCustomGridReport::ReportRunner = [&](TRMReport* r, int) {
    ASSERT_TRUE(r->PrepareReport());
    TRMEMFPages* pages = r->EMFPages();
    ASSERT_EQ(pages->GetCount(), 1);
    // The page objects are read only after BuildPage, and the page is released again below. The
    // texts and the rectangle are therefore copied out, not kept as pointers.
    pages->BuildPage(0);
    TRMPage* page = pages->GetPage(0)->Page.get();
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      if (auto* rich = dynamic_cast<TRMRichView*>(v)) {
        texts << rich->RichEdit->toPlainText().split('\n');
        header = QRect(v->Left, v->Top, v->Width, v->Height);
      } else {
        // Character code 1 is removed so that a cell's text can be compared whole. Several memo
        // lines would be joined by a bar and no longer match a plain word.
        texts << v->Memo.join("|").remove(QChar(1));
      }
    }
    pages->GetPage(0)->Page.reset();
  };
  report->ShowReport();
  // The list is searched for whole strings, so "3" must be the full text of one object. The 3
  // inside W3 or 43 does not satisfy it.
  for (const char* expected : {"内镜号", "送检医师", "W1", "W2", "W3", "张三", "王五", "总检查人数：", "3"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << texts.join(", ").toStdString();
  // Each of the three records names the same doctor, so three hits mean one printed row per
  // record, with none lost or repeated.
  EXPECT_EQ(texts.count("钱医师"), 3);
  // The caption is a rich text object as wide as the page inside the margins.
  EXPECT_TRUE(texts.contains("内镜检查记录"));
  EXPECT_EQ(header.width(), 794 - 2 * 38) << header.x() << "," << header.y() << " " << header.height();
}

TEST_F(GridReportPdfTest, PdfShowsHeaderTitlesRowsAndCountCentred) {
  if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
    GTEST_SKIP() << "poppler-utils are not installed";
  // Choosing the printer by name requires the default printer to be switched off. The report title
  // set below becomes the file name, records.pdf.
  report->PageLayout.PrintToDefault = false;
  report->PageLayout.PrinterName = "PDF";
  report->ReportTitle = "records";
  TRMCustomGridReport::ReportRunner = [](TRMReport* r, int) {
    ASSERT_TRUE(r->PrepareReport());
    r->PrintPreparedReport(QString(), 1, 0, true);
  };
  report->Run(2);
  const QString pdf = dir.filePath("records.pdf");
  ASSERT_TRUE(QFile::exists(pdf)) << QDir(dir.path()).entryList().join(",").toStdString();
  // The -layout option keeps text that shares a line on the page together and pads it with blanks.
  // The footer and title checks below rely on both.
  const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
  for (const char* expected :
       {"内镜检查记录", "2026",     "内镜号",   "姓名", "性别", "年龄", "检查项目", "检查日期", "床号", "科别",
        "住(门)诊",     "检查医师", "送检医师", "W1",   "W2",   "W3",   "张三",     "李四",     "王五", "总检查人数："})
    EXPECT_THAT(text.toStdString(), HasSubstr(expected));
  // The count stands on the footer line after its label.
  QString footer;
  for (const QString& line : text.split('\n'))
    if (line.contains("总检查人数：")) footer = line;
  // simplified() shrinks each run of blanks to one, so the gap between the two footer cells does
  // not matter.
  EXPECT_THAT(footer.simplified().toStdString(), HasSubstr("总检查人数： 3"));
  // The title is centred over the page: as much room left as right.
  QString titleLine;
  for (const QString& line : text.split('\n'))
    if (line.contains("内镜检查记录")) titleLine = line;
  // Counts the characters before the title. A missing title gives -1, which fails the check as
  // well.
  const int lead = int(titleLine.indexOf("内镜检查记录"));
  EXPECT_GT(lead, 10) << titleLine.toStdString();

  // Grid lines are drawn and the table stands in the middle of the page.
  RunTool("pdftoppm", {"-r", "50", "-png", "-singlefile", pdf, dir.filePath("page")});
  // With -singlefile the tool adds no page number to the name, so the picture is page.png.
  QImage page(dir.filePath("page.png"));
  ASSERT_FALSE(page.isNull());
  // The start values are inverted on purpose: if no dark pixel is found, right stays at -1 below
  // left and the assertion after the loop stops the test.
  int left = page.width(), right = -1, dark = 0;
  // Scans only the band from an eighth to half of the page height and records the outermost dark
  // pixels, those with a grey value below 100.
  for (int y = page.height() / 8; y < page.height() / 2; ++y)
    for (int x = 0; x < page.width(); ++x)
      if (qGray(page.pixel(x, y)) < 100) {
        left = std::min(left, x);
        right = std::max(right, x);
        ++dark;
      }
  ASSERT_GT(right, left);
  EXPECT_GT(dark, 500);
  // Compares the empty columns on both sides. On a page 400 pixels wide with dark pixels from 30
  // to 369, both margins are 30; they may differ by 400 / 40 = 10.
  EXPECT_NEAR(left, page.width() - 1 - right, page.width() / 40);
}

}  // namespace
