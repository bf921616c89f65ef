// The printer list and the report printer on a private CUPS server with
// cups-pdf queues: the queues between the fixed entries and "PDF", the
// default queue, documents on two papers, and a two-page document as a user
// would see it, on the queue and on the PDF printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "report/print/rm_printer.h"
#include "tests/report/support/fake_print_queues.h"
#include "tests/support/test_support.h"

using endo::report::MakeCupsQueues;
using endo::report::RMSetPrintQueues;
using ::testing::HasSubstr;

namespace {

// How long the private server may take to come up and to finish a job.
constexpr int kStartTimeoutMs = 10000;
constexpr int kJobTimeoutMs = 60000;
const char* const kDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

bool WriteFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

bool Run(const QString& program, const QStringList& args, QString* output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  if (output) *output = QString::fromUtf8(p.readAll());
  return ok;
}

// A cupsd of its own: configuration, spool, cache, state and logs in a
// temporary folder, listening on a socket there.
class PrivateCups {
 public:
  QString Start() {
    if (geteuid() != 0) return "cupsd needs root to run its jobs as lp";
    const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/local/sbin"});
    if (cupsd.isEmpty() || QStandardPaths::findExecutable("lpadmin").isEmpty() || !QFile::exists(kDriver))
      return "cups-daemon, cups-client or printer-driver-cups-pdf is not installed";
    if (!dir_.isValid()) return "no temporary folder";
    const QString d = dir_.path();
    QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log"}) QDir(d).mkpath(sub);
    socket_ = d + "/cups.sock";
    const bool written =
        WriteFile(d + "/etc/cupsd.conf", ("Listen " + socket_ +
                                          "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nLogLevel warn\n"
                                          "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                          "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                                          "  </Limit>\n</Policy>\n")
                                             .toUtf8()) &&
        WriteFile(d + "/etc/cups-files.conf",
                  QString("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
                          "StateDir %1/state\nErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                          "PageLog %1/log/page_log\nUser lp\nGroup lp\n")
                      .arg(d)
                      .toUtf8());
    if (!written) return "cannot write the server's configuration";
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(cupsd, {"-f", "-c", d + "/etc/cupsd.conf", "-s", d + "/etc/cups-files.conf"});
    if (!server_.waitForStarted(kStartTimeoutMs)) return "cupsd does not start";
    if (!endo::test::WaitFor([&] { return QFile::exists(socket_); }, kStartTimeoutMs))
      return "cupsd does not listen: " + QString::fromUtf8(server_.readAll());
    for (const char* queue : {"PDFQ", "PDFQ2"}) {
      QString out;
      if (!Run("lpadmin", {"-h", socket_, "-p", queue, "-v", "cups-pdf:/", "-P", kDriver, "-E"}, &out))
        return "lpadmin cannot add a queue: " + out;
    }
    // Queues without a driver: one taking jobs, one refusing them, one
    // stopped and refusing them.
    for (const char* queue : {"RAWQ", "REJQ", "STOPQ"}) {
      QString out;
      if (!Run("lpadmin", {"-h", socket_, "-p", queue, "-v", "file:/dev/null", "-E"}, &out))
        return "lpadmin cannot add a raw queue: " + out;
    }
    // A queue whose printer does not answer: nothing listens on the port.
    if (QString out; !Run("lpadmin", {"-h", socket_, "-p", "DEADQ", "-v", "socket://127.0.0.1:9/", "-E"}, &out))
      return "lpadmin cannot add a queue to a closed port: " + out;
    if (!Run("cupsreject", {"-h", socket_, "REJQ"}) || !Run("cupsreject", {"-h", socket_, "STOPQ"}))
      return "cupsreject cannot make a queue refuse jobs";
    if (!Run("cupsdisable", {"-h", socket_, "STOPQ"})) return "cupsdisable cannot stop a queue";
    if (!Run("lpadmin", {"-h", socket_, "-d", "PDFQ"})) return "lpadmin cannot set the default";
    return QString();
  }
  void Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();  // our own cupsd, by its process id
    if (!server_.waitForFinished(10000)) server_.kill();
  }
  const QString& Socket() const { return socket_; }

 private:
  QTemporaryDir dir_;
  QProcess server_;
  QString socket_;
};

// cups-pdf writes each job into the PDF folder of the job user's home.
QString JobFolder() {
  const passwd* pw = getpwuid(getuid());
  return QString::fromLocal8Bit(pw ? pw->pw_dir : "") + "/PDF";
}

QStringList JobFiles(const QString& title) {
  return QDir(JobFolder()).entryList({QString(title).replace(' ', '_') + "*.pdf"}, QDir::Files);
}

std::vector<std::string> PageSizes(const QString& file) {
  QString out;
  Run("pdfinfo", {"-f", "1", "-l", "20", file}, &out);
  std::vector<std::string> sizes;
  for (const QString& line : out.split('\n'))
    if (line.startsWith("Page") && line.contains("size:"))
      sizes.push_back(line.section("size:", 1).simplified().toStdString());
  return sizes;
}

class CupsPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups = new PrivateCups;
    skipReason = new QString(cups->Start());
    if (skipReason->isEmpty()) {
      qputenv("CUPS_SERVER", cups->Socket().toUtf8());
    }
  }
  static void TearDownTestSuite() {
    cups->Stop();
    delete cups;
    delete skipReason;
    qunsetenv("CUPS_SERVER");
  }
  void SetUp() override {
    if (!skipReason->isEmpty()) GTEST_SKIP() << skipReason->toStdString();
    RMSetPrintQueues(MakeCupsQueues());
    qputenv("ENDO_PDF_DIR", out.path().toUtf8());
    title = QString("endo test %1").arg(getpid());
    // Jobs still in their queue a while later are told here, not in a box.
    RMGetPrinter()->OnQueueNotice = [this](const QString& notice) { told << notice; };
  }
  void TearDown() override {
    RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>());
    qunsetenv("ENDO_PDF_DIR");
    for (const QString& f : JobFiles(title)) QFile::remove(JobFolder() + "/" + f);
  }
  // Waits for n files of the title's jobs.
  QStringList WaitForJobs(int n) {
    // A file appears when cups-pdf starts writing it; the job is done when the
    // queue has no active job left.
    endo::test::WaitFor(
        [&] { return JobFiles(title).size() >= n && endo::report::RMPrintQueues().Status("PDFQ").ActiveJobs == 0; },
        kJobTimeoutMs);
    QStringList files = JobFiles(title);
    files.sort();
    return files;
  }

  static PrivateCups* cups;
  static QString* skipReason;
  QTemporaryDir out;
  QString title;
  QStringList told;  // notices of jobs that did not print in time
};

PrivateCups* CupsPrinterTest::cups = nullptr;
QString* CupsPrinterTest::skipReason = nullptr;

TEST_F(CupsPrinterTest, QueuesSitBetweenTheFixedEntriesAndPdf) {
  TRMPrinterList* list = RMGetPrinterList();
  EXPECT_EQ(list->Names(),
            QStringList({"默认打印机", "虚拟打印机", "DEADQ", "PDFQ", "PDFQ2", "RAWQ", "REJQ", "STOPQ", "PDF"}));
  EXPECT_EQ(list->DefaultIndex, 3);
  TRMPrinterInfo* info = list->GetPrinterInfo(0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Device, "PDFQ");
  const int a4 = int(info->PaperCodes.indexOf("9"));
  ASSERT_GE(a4, 0) << info->PaperCodes.join(' ').toStdString();
  EXPECT_NEAR(info->PaperWidth(a4), 2100, 1);
  EXPECT_NEAR(info->PaperHeight(a4), 2970, 1);
  EXPECT_EQ(info->PaperNames.last(), "自定义大小");
  EXPECT_EQ(info->BinNames.value(0), "缺省");
  const endo::report::QueueStatus status = endo::report::RMPrintQueues().Status("PDFQ");
  EXPECT_EQ(status.State, "idle");
  EXPECT_EQ(status.DeviceUri, "cups-pdf:/");
}

TEST_F(CupsPrinterTest, TwoPapersAreTwoDocuments) {
  TRMPrinter* p = RMGetPrinter();
  ASSERT_EQ(p->Info->Device, "PDFQ");
  p->Title = title;
  const struct { qint32 code, width, height; } papers[] = {{9, 2100, 2970}, {11, 1480, 2100}};
  for (const auto& paper : papers) {
    p->SetPrinterInfo(paper.code, paper.width, paper.height, 0, kDefaultBin, true);
    p->BeginDoc();
    p->NewPage();
    p->GetCanvas()->Painter()->drawText(100, 100, "paper");
    p->EndDoc();
  }
  const QStringList files = WaitForJobs(2);
  ASSERT_EQ(files.size(), 2);
  std::vector<std::string> sizes;
  for (const QString& f : files) sizes.push_back(PageSizes(JobFolder() + "/" + f).at(0));
  EXPECT_THAT(sizes, ::testing::UnorderedElementsAre(HasSubstr("(A4)"), HasSubstr("(A5)")));
}

// A page as pdftoppm draws it: whether the box (inches from the top-left
// corner of the paper) holds dark pixels.
struct Rendered {
  QImage page;
  int dpi;
  bool DarkIn(double x0, double y0, double x1, double y1) const {
    for (int y = int(y0 * dpi); y < int(y1 * dpi) && y < page.height(); ++y)
      for (int x = int(x0 * dpi); x < int(x1 * dpi) && x < page.width(); ++x)
        if (qGray(page.pixel(x, y)) < 100) return true;
    return false;
  }
};

std::vector<Rendered> Render(const QString& pdf, const QString& folder) {
  constexpr int kDpi = 36;
  std::vector<Rendered> pages;
  if (!Run("pdftoppm", {"-r", QString::number(kDpi), "-png", pdf, folder + "/page"})) return pages;
  for (const QString& f : QDir(folder).entryList({"page*.png"}, QDir::Files, QDir::Name))
    pages.push_back(Rendered{QImage(folder + "/" + f), kDpi});
  return pages;
}

// Page 1 A4 portrait, page 2 A4 landscape; each page carries a word 1 inch
// from the top-left corner of its printable area. Returns the printable
// area's offsets of page 1.
QMargins PrintTwoPages(TRMPrinter& p) {
  QMargins offsets;
  p.SetPrinterInfo(9, 2100, 2970, 0, kDefaultBin, true);
  p.BeginDoc();
  for (int page = 0; page < 2; ++page) {
    if (page == 1) {
      std::unique_ptr<TRMDevMode> mode = p.GetDevModeCopy();
      mode->dmOrientation = 2;
      p.SetDevMode(*mode);
    }
    p.NewPage();
    if (page == 0) offsets = p.GetPrinterOffsets();
    QPainter* painter = p.GetCanvas()->Painter();
    painter->setFont(QFont("Sans", 36));
    painter->drawText(p.DpiX, p.DpiY * 3 / 2, page == 0 ? "Portrait" : "Landscape");
    p.EndPage();
  }
  p.EndDoc();
  return offsets;
}

// A queue prints the landscape page turned onto its portrait sheet; a PDF
// file keeps it landscape.
void ExpectTextWhereDrawn(const std::vector<Rendered>& pages, const QMargins& offsets, int dpi, bool sheetTurned) {
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_LT(pages[0].page.width(), pages[0].page.height());
  const double ox = double(offsets.left()) / dpi, oy = double(offsets.top()) / dpi;
  const size_t upright = sheetTurned ? 1 : 2;
  for (size_t i = 0; i < upright; ++i) {
    EXPECT_TRUE(pages[i].DarkIn(ox + 1, oy + 0.9, ox + 4, oy + 1.6)) << "page " << i + 1 << ": the word";
    EXPECT_FALSE(pages[i].DarkIn(ox + 5.5, oy + 4, ox + 7, oy + 6)) << "page " << i + 1 << ": blank paper";
  }
  if (sheetTurned) {
    EXPECT_LT(pages[1].page.width(), pages[1].page.height());
    EXPECT_TRUE(pages[1].DarkIn(0, 0, 12, 12)) << "page 2 carries its word";
  } else {
    EXPECT_GT(pages[1].page.width(), pages[1].page.height());
  }
}

TEST_F(CupsPrinterTest, TwoPageDocumentAsAUserSeesIt) {
  if (QStandardPaths::findExecutable("pdftoppm").isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  TRMPrinter* p = RMGetPrinter();
  p->Title = title;
  const QMargins offsets = PrintTwoPages(*p);
  const QStringList files = WaitForJobs(1);
  ASSERT_EQ(files.size(), 1);
  QTemporaryDir pngs;
  // cups-pdf draws the job again on the queue's page: the offsets of its PPD.
  ExpectTextWhereDrawn(Render(JobFolder() + "/" + files[0], pngs.path()), offsets, p->DpiX, true);

  p->SetPrinterIndex(RMGetPrinterList()->PdfIndex());
  const QString pdf = p->OutputFileName();
  EXPECT_EQ(PrintTwoPages(*p), QMargins(118, 118, 118, 118));
  QTemporaryDir pngs2;
  ExpectTextWhereDrawn(Render(pdf, pngs2.path()), QMargins(118, 118, 118, 118), 600, false);
}

// A queue without a driver names no papers: it offers the paper table, its
// pages have the size chosen, and a size no paper has is held to a roll.
TEST_F(CupsPrinterTest, ARawQueueOffersThePaperTable) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(RMGetPrinterList()->IndexOf("RAWQ"));
  ASSERT_EQ(p->Info->Device, "RAWQ");
  const int a4 = p->PaperIndex(9);
  ASSERT_LT(a4, int(p->Papers().size()) - 1) << "A4 is listed";
  EXPECT_EQ(p->Papers()[size_t(a4)].Name, "A4 210 x 297 mm");
  const struct {
    qint32 code, width, height;
    quint8 orientation;
  } papers[] = {{9, 2100, 2970, 0}, {11, 2100, 1480, 1}, {kCustomPaperSize, 1000, 1500, 0}};
  for (const auto& paper : papers) {
    p->SetPrinterInfo(paper.code, paper.width, paper.height, paper.orientation, kDefaultBin, true);
    // Measured in whole points.
    EXPECT_TRUE(p->IsSamePaper(paper.width, paper.height))
        << paper.code << ": " << p->GetPaperWidth() << " x " << p->GetPaperHeight();
  }
  p->SetPrinterInfo(kCustomPaperSize, 0x7FFFFFFF, 0x7FFFFFFF, 1, kDefaultBin, true);
  EXPECT_EQ(p->CustomFormWidth, kMaxPaperLength * 100);
}

// A queue that refuses jobs: its state says so, and a print to it fails
// with the queue's name and the reason in the user's words, the queue's
// state beside it when the queue is stopped.
TEST_F(CupsPrinterTest, AQueueRefusingJobsSaysSo) {
  EXPECT_FALSE(endo::report::RMPrintQueues().Status("REJQ").AcceptingJobs);
  EXPECT_TRUE(endo::report::RMPrintQueues().Status("RAWQ").AcceptingJobs);
  EXPECT_EQ(endo::report::RMPrintQueues().Status("STOPQ").State, "stopped");
  const struct {
    const char* queue;
    const char* message;
  } cases[] = {
      {"REJQ", "打印队列“REJQ”拒绝了打印任务：打印队列不接受新的打印任务"},
      {"STOPQ", "打印队列“STOPQ”拒绝了打印任务：打印队列不接受新的打印任务（打印机已停止）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    TRMPrinter* p = RMGetPrinter();
    p->SetPrinterIndex(RMGetPrinterList()->IndexOf(c.queue));
    p->Title = title;
    p->BeginDoc();
    p->NewPage();
    try {
      p->EndDoc();
      ADD_FAILURE() << "a refused job reported as printed";
    } catch (const EPrinterError& e) {
      // The print system's own text is English: the reason is told by its
      // status instead.
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(p->Printing);
  }
}

// A stopped queue that still takes jobs: the job is handed over and waits
// there, and the printer says so and why, by the queue's state.
TEST_F(CupsPrinterTest, AJobToAStoppedQueueIsToldAsWaiting) {
  ASSERT_TRUE(::Run("cupsdisable", {"-h", cups->Socket(), "RAWQ"}));
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(RMGetPrinterList()->IndexOf("RAWQ"));
  ASSERT_EQ(p->Info->Device, "RAWQ");
  p->Title = title;
  p->TakeQueueNotices();
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  const QStringList notices = p->TakeQueueNotices();
  const endo::report::QueueStatus status = endo::report::RMPrintQueues().Status("RAWQ");
  ::Run("cancel", {"-h", cups->Socket(), "-a", "RAWQ"});
  ::Run("cupsenable", {"-h", cups->Socket(), "RAWQ"});
  EXPECT_EQ(status.ActiveJobs, 1);
  EXPECT_EQ(notices,
            QStringList{"打印任务已送到打印队列“RAWQ”，但还没有打印，正在队列中等待：打印机已停止（打印队列已暂停）"});
}

// A queue whose printer does not answer (nothing listens on its port) takes
// the job and keeps it printing, its state without a reason and its message
// the server's English: the job is told as waiting once it has not printed
// a while later, in the user's words.
TEST_F(CupsPrinterTest, AJobForAPrinterThatDoesNotAnswerIsToldAsWaiting) {
  TRMPrinter* p = RMGetPrinter();
  p->SetPrinterIndex(RMGetPrinterList()->IndexOf("DEADQ"));
  ASSERT_EQ(p->Info->Device, "DEADQ");
  p->Title = title;
  p->TakeQueueNotices();
  p->BeginDoc();
  p->NewPage();
  p->EndDoc();
  const QStringList atOnce = p->TakeQueueNotices();
  const bool toldInTime = endo::test::WaitFor([&] { return !told.isEmpty(); }, kJobTimeoutMs);
  const endo::report::QueueStatus status = endo::report::RMPrintQueues().Status("DEADQ");
  ::Run("cancel", {"-h", cups->Socket(), "-a", "DEADQ"});
  EXPECT_TRUE(atOnce.isEmpty()) << atOnce.join('\n').toStdString();
  ASSERT_TRUE(toldInTime);
  EXPECT_EQ(status.State, "processing");
  EXPECT_TRUE(status.StateReasons.isEmpty()) << status.StateReasons.join(',').toStdString();
  EXPECT_EQ(told, QStringList{"打印任务已送到打印队列“DEADQ”，但还没有打印，正在队列中等待：打印机没有响应"});
}

// CUPS not running: the fixed entries and "PDF", nothing raised, and the
// printer works on the PDF printer.
TEST(CupsNotRunning, FixedEntriesAndThePdfPrinter) {
  QTemporaryDir dir;
  qputenv("CUPS_SERVER", (dir.path() + "/no-server.sock").toUtf8());
  RMSetPrintQueues(MakeCupsQueues());
  TRMPrinterList* list = RMGetPrinterList();
  EXPECT_EQ(list->Names(), QStringList({"默认打印机", "虚拟打印机", "PDF"}));
  EXPECT_EQ(list->DefaultIndex, 2);
  TRMPrinter* p = RMGetPrinter();
  EXPECT_EQ(p->Info, list->GetPrinterInfo(2));
  TRMPageMetrics m;
  p->FillPageMetrics(m);
  EXPECT_EQ(QList<int>({m.PageWidth, m.PageHeight, m.OffsetX}), QList<int>({794, 1123, 18}));
  EXPECT_TRUE(endo::report::RMPrintQueues().Status("PDFQ").State.isEmpty());
  RMSetPrintQueues(std::make_unique<endo::report::test::FakePrintQueues>());
  qunsetenv("CUPS_SERVER");
}

}  // namespace
