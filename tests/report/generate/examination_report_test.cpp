// A real report over the examination database: examinations joined with the
// system row, patient fields, findings wrapped over lines, two pictures
// loaded from files while the report prints, and a fee total, prepared and
// printed into a PDF whose text and pixels are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "app/setup/program_folder_setup.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/generate/rm_runtime_bands.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer.h"

namespace {

// Follows one report from an empty database to a printed page. The fixture fills the tables, ties
// query, data set and report together, and lays out a template whose fields name the query; the
// test then prepares the report, prints it to a PDF and checks that with outside tools, once as
// text and once as pixels against the prepared page. This text serves twice, as a stored finding
// and as proof of wrapping. Printer and current report are global, so they are reset around each
// test.
const QString kFindings = QStringLiteral(
    "胃窦黏膜充血水肿，散在点状糜烂，幽门圆，开闭好。胃体黏膜光滑，未见溃疡及新生物。"
    "十二指肠球部及降部未见异常。建议幽门螺杆菌检测，两周后复查。");

class ExaminationReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    RMSetPrinter(nullptr);
    RMRegisterStandardViews();
    endo::db::CreateDatabaseFile(dir.filePath("data.mdb"));
    // Lets the relative name data.mdb in the connection string resolve to the temporary folder.
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data.mdb");
    conn.Open();
    for (const QString& sql : endo::setup::SchemaStatements()) conn.Execute(sql);
    conn.Execute(
        QStringLiteral("insert into [system] (hospital, [rep-titil]) values ('市第一人民医院', '电子胃镜检查报告')"));
    // The findings are put between SQL quotes as they are, so kFindings must not contain an
    // apostrophe.
    conn.Execute(QStringLiteral("insert into data (xm, xb, nl, Jcxm, Jcjg, Sjk) values "
                                "('张三', '男', '45', '胃镜', '%1', 120.5)")
                     .arg(kFindings));
    conn.Execute(
        QStringLiteral("insert into data (xm, xb, nl, Jcxm, Jcjg, Sjk) values "
                       "('李四', '女', '38', '肠镜', '未见异常。', 80)"));
    form.setObjectName("PrintForm");
    query = new TADOQuery(&form);
    // The template finds its data by these object names: fields say Query1 and the data band says
    // ReportData, so a new name has to be changed there too.
    query->setObjectName("Query1");
    query->SetConnection(&conn);
    // The join has no condition and pairs every examination with every system row. It gives two
    // records only because system holds a single row; a second one would double the bands and the
    // total. The sort order matters to the text check, which expects the patients in sequence.
    query->SQL()->SetText("select * from data, [system] order by [Index]");
    source = new TRMDBDataSet(&form);
    source->setObjectName("ReportData");
    source->SetDataSet(query);
    report = new TRMReport(&form);
    report->ShowProgress = false;
    report->PrinterName = QStringLiteral("Virtual Printer");
    for (int i = 0; i < 2; ++i) {
      QImage picture(160, 120, QImage::Format_RGB32);
      picture.fill(i == 0 ? QColor(200, 40, 40) : QColor(40, 40, 200));
      QPainter p(&picture);
      p.fillRect(40, 30, 80, 60, Qt::yellow);
      pictures << dir.filePath(QString("pic%1.png").arg(i + 1));
      ASSERT_TRUE(picture.save(pictures.back()));
    }
    BuildTemplate();
  }
  void TearDown() override {
    // The report goes first, then the global pointers that could still refer to it, so that the
    // next test does not meet a deleted report.
    delete report;
    RMActiveReport = nullptr;
    RMGeneratingReport = nullptr;
    RMActiveReportOwner = nullptr;
    RMCurrentPage = nullptr;
    RMDocumentMode = 0;
    RMSetPrinter(nullptr);
  }

  TRMView* Add(TRMPage* page, std::unique_ptr<TRMView> v, const QString& name, QRect r) {
    v->Name = name;
    // Inside the page's left margin of 38 pixels.
    v->SetBounds(r.x() + 40, r.y(), r.width(), r.height());
    // The page takes ownership, and the returned pointer is what the helpers below cast back to
    // the type they created.
    return page->AddObject(std::move(v));
  }
  TRMMemoView* Text(TRMPage* page, const QString& name, QRect r, const QString& text, int points = 10) {
    auto* m = static_cast<TRMMemoView*>(Add(page, std::make_unique<TRMMemoView>(), name, r));
    m->Memo = QStringList{text};
    m->SetFontSize(points);
    m->Font.setFamily(QStringLiteral("宋体"));
    return m;
  }
  TRMBandView* BandOf(TRMPage* page, quint8 type, const QString& name, QRect r, const QString& data = {}) {
    auto* b = static_cast<TRMBandView*>(Add(page, std::make_unique<TRMBandView>(), name, r));
    b->SetBandType(type);
    b->FormatStr = data;
    return b;
  }
  void BuildTemplate() {
    TRMPage* page = report->Pages()->Add();
    page->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    page->Margins = QMargins(38, 38, 38, 38);
    BandOf(page, btReportTitle, "Title", {0, 0, 700, 70});
    Text(page, "Hospital", {0, 0, 700, 30}, "[Query1.hospital]", 16)->SetAlignment(2);
    // The quotes keep the hyphen part of the field name; bare, it would read as a minus sign.
    Text(page, "ReportTitle", {0, 34, 700, 30}, "[Query1.\"rep-titil\"]", 14)->SetAlignment(2);
    // Only coordinates place a text in its band, so it must stay within the band's height: this
    // one spans 100 to 350, and Fee ends at 326 + 22 = 348.
    auto* data = BandOf(page, btMasterData, "Exam", {0, 100, 700, 250}, "ReportData");
    data->SetFlagBit(flBandStretched, true);
    Text(page, "Patient", {0, 100, 700, 24},
         "姓名：[Query1.xm]  性别：[Query1.xb]  年龄：[Query1.nl]  项目：[Query1.Jcxm]");
    auto* findings = Text(page, "Findings", {0, 130, 360, 110}, "检查所见：[Query1.Jcjg]");
    // Long findings wrap at the width of 360 and make the memo taller; the band carries its own
    // stretch flag so that it can grow along.
    findings->SetStretched(true);
    findings->SetWordWrap(true);
    Add(page, std::make_unique<TRMPictureView>(), "Pic1", {380, 130, 150, 110});
    Add(page, std::make_unique<TRMPictureView>(), "Pic2", {540, 130, 150, 110});
    Text(page, "Fee", {0, 326, 200, 22}, "费用：[Query1.Sjk]");
    BandOf(page, btMasterFooter, "Total", {0, 400, 700, 30});
    // Stands in the footer, after both records: 120.5 + 80 = 200.5.
    Text(page, "FeeTotal", {0, 400, 300, 24}, "费用合计：[SUM([Query1.Sjk])]");
    // Called with each view before it prints, and picks the file by the view's name, so both
    // records show the same two pictures. The handler captures the fixture, which therefore has to
    // outlive the report.
    report->OnBeforePrint = [this](QStringList&, TRMView* v) {
      if (v->Name == "Pic1" || v->Name == "Pic2")
        static_cast<TRMPictureView*>(v)->Picture.SetImage(QImage(pictures[v->Name == "Pic1" ? 0 : 1]));
    };
  }

  QTemporaryDir dir;
  TADOConnection conn;
  QWidget form;
  TADOQuery* query = nullptr;
  TRMDBDataSet* source = nullptr;
  TRMReport* report = nullptr;
  QStringList pictures;
};

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  // A tool that is absent, runs over 60 seconds or fails yields an empty string. Callers notice it
  // by the result: no text is found, or the page image is null.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Share of pixels that differ clearly after both images are smoothed to a
// quarter of their size (text edges differ by antialiasing, not by place).
double DifferingShare(const QImage& a, const QImage& b) {
  // Both images are brought to the size derived from a, whatever the proportions of b. They must
  // measure at least 4 pixels each way, or there would be nothing to divide by.
  const QSize size(a.width() / 4, a.height() / 4);
  const QImage x =
      a.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y =
      b.convertToFormat(QImage::Format_RGB32).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  int differing = 0;
  for (int j = 0; j < size.height(); ++j)
    for (int i = 0; i < size.width(); ++i) {
      const QColor p = x.pixelColor(i, j), q = y.pixelColor(i, j);
      // One channel is enough: 200 against 150 counts as different, 200 against 160 does not.
      if (std::abs(p.red() - q.red()) > 48 || std::abs(p.green() - q.green()) > 48 ||
          std::abs(p.blue() - q.blue()) > 48)
        ++differing;
    }
  return double(differing) / (size.width() * size.height());
}

TEST_F(ExaminationReportTest, PreparesAndPrintsThePdfAPersonReads) {
  endo::ScopedMessageHandler boxes;
  ASSERT_TRUE(report->PrepareReport()) << boxes.Texts().join("\n").toStdString();
  TRMEMFPages* pages = report->EMFPages();
  ASSERT_EQ(pages->GetCount(), 1);

  const QString pdf = dir.filePath("report.pdf");
  RMGetPrinter()->FileName = pdf;
  report->PrintPreparedReport(QString(), 1, 0, true);
  // The printer is shared, so the name is cleared to keep later output away from this file.
  RMGetPrinter()->FileName.clear();
  ASSERT_TRUE(QFile::exists(pdf));

  // The texts in reading order.
  const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
  int at = -1;
  for (const QString& expected :
       {QString("市第一人民医院"), QString("电子胃镜检查报告"), QString("张三"), QString("胃窦黏膜充血水肿"),
        QString("120.5"), QString("李四"), QString("未见异常"), QString("费用合计：200.5")}) {
    // Each search starts behind the previous hit, which checks the order too. 未见异常 also occurs in
    // the first patient's findings, but here it can only match after 李四, in the second record. A
    // miss leaves at unchanged, so the remaining texts are still checked.
    const int next = int(text.indexOf(expected, at + 1));
    EXPECT_GT(next, at) << expected.toStdString() << " in\n" << text.toStdString();
    if (next > at) at = next;
  }
  // The findings were wrapped over more than one line.
  EXPECT_EQ(text.indexOf(kFindings), -1);

  // The PDF page looks like the prepared page drawn at 96 dpi.
  RunTool("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, dir.filePath("page")});
  const QImage printed(dir.filePath("page.png"));
  ASSERT_FALSE(printed.isNull());
  // Takes the size of the rendered PDF page, so both images cover the same area.
  QImage drawn(printed.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  {
    // The block ends the painter before the image is saved and compared.
    QPainter painter(&drawn);
    pages->GetPage(0)->Visible = 1;
    pages->Draw(0, &painter, QRect(QPoint(0, 0), printed.size()));
    pages->GetPage(0)->Visible = 0;
    pages->Draw(0, &painter, QRect());
  }
  drawn.save(dir.filePath("drawn.png"));
  EXPECT_LT(DifferingShare(printed, drawn), 0.01);
  // The comparison sees a page that lacks the pictures.
  QImage blank(printed.size(), QImage::Format_RGB32);
  blank.fill(Qt::white);
  // An empty page must differ by more than twice the share allowed above, so the 1 percent limit
  // cannot be met by printing nothing.
  EXPECT_GT(DifferingShare(printed, blank), 0.02);
  // The temporary folder vanishes with the fixture, so this keeps a copy for viewing. QFile::copy
  // does not overwrite an existing file.
  if (qEnvironmentVariableIsSet("ENDO_KEEP_REPORT_PDF")) QFile::copy(pdf, qEnvironmentVariable("ENDO_KEEP_REPORT_PDF"));
}

}  // namespace
