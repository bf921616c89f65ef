// The print system of a real machine: CUPS queues as Qt's print support lists
// them (papers, default queue, page layouts), with libcups for what Qt does
// not tell (trays, colour, queue state) and for handing jobs to a queue.
#include <cups/cups.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "report/print/rm_printer_list.h"

namespace endo::report {
namespace {

// Why the print system refused a job, in the user's words, by the IPP status
// of the request (never the server's own text, which is English).
QString RefusalWords(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return QStringLiteral("打印队列不接受新的打印任务");
    case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED:
      return QStringLiteral("打印机已停用");
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
      return QStringLiteral("打印队列不存在");
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return QStringLiteral("没有使用此打印队列的权限");
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_TIMEOUT:
      return QStringLiteral("打印服务不可用");
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_TEMPORARY:
    case IPP_STATUS_ERROR_TOO_MANY_JOBS:
      return QStringLiteral("打印服务正忙，请稍后再试");
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR:
    case IPP_STATUS_ERROR_DOCUMENT_UNPRINTABLE:
      return QStringLiteral("打印机不能打印此文档");
    case IPP_STATUS_ERROR_REQUEST_ENTITY:
      return QStringLiteral("打印文档过大");
    case IPP_STATUS_ERROR_DEVICE:
      return QStringLiteral("打印设备出错");
    default:
      // The code is shown with four hex digits, so status 1280 appears as 0x0500.
      return QStringLiteral("打印系统错误（IPP 状态 0x%1）").arg(int(status), 4, 16, QLatin1Char('0'));
  }
}

// A named destination of the current CUPS server, released with the object.
class CupsDest {
 public:
  // When the destination is not found both pointers stay null. Option therefore tests dest_, and
  // Bins tests info_, which can also be null for a destination that was found.
  explicit CupsDest(const QString& Name)
      : dest_(cupsGetNamedDest(CUPS_HTTP_DEFAULT, Name.toUtf8().constData(), nullptr)) {
    if (dest_) info_ = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest_);
  }
  ~CupsDest() {
    if (info_) cupsFreeDestInfo(info_);
    if (dest_) cupsFreeDests(1, dest_);
  }
  // The object owns both pointers, and a copy would free them a second time.
  CupsDest(const CupsDest&) = delete;
  CupsDest& operator=(const CupsDest&) = delete;

  explicit operator bool() const { return dest_ != nullptr; }
  // An option the queue does not have comes back as an empty string, since cupsGetOption returns
  // null and fromUtf8 turns that into a null QString.
  QString Option(const char* Name) const {
    return dest_ ? QString::fromUtf8(cupsGetOption(Name, dest_->num_options, dest_->options)) : QString();
  }
  // Pairs the label for the user with the keyword CUPS uses for the tray. Where there is no label
  // the keyword stands in for it, and without destination info the list is empty.
  std::vector<QueueBin> Bins() const {
    std::vector<QueueBin> bins;
    if (!info_) return bins;
    ipp_attribute_t* attr = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, CUPS_MEDIA_SOURCE);
    for (int i = 0; attr && i < ippGetCount(attr); ++i) {
      const char* keyword = ippGetString(attr, i, nullptr);
      if (!keyword || !*keyword) continue;
      const char* label = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, dest_, info_, CUPS_MEDIA_SOURCE, keyword);
      bins.push_back(QueueBin{QString::fromUtf8(label && *label ? label : keyword), QString::fromUtf8(keyword)});
    }
    return bins;
  }

 private:
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
};

qint32 TenthsOfMm(double Millimetres) { return qint32(std::lround(Millimetres * 10.0)); }

class CupsQueues : public PrintQueues {
 public:
  CupsQueues() {
    // The server is chosen again from CUPS_SERVER, so a list rebuilt after the
    // variable changed talks to the new server.
    cupsSetServer(nullptr);
  }

  QStringList Names() override { return QPrinterInfo::availablePrinterNames(); }
  QString DefaultName() override { return QPrinterInfo::defaultPrinterName(); }

  // Qt supplies the papers, CUPS the trays and colour. A queue unknown to Qt returns the default
  // QueueDetails, and one that CUPS does not find keeps the default trays and colour.
  // DefaultPaperKey is the same kind of key as the papers carry, so the two can be compared.
  QueueDetails Details(const QString& Queue) override {
    QueueDetails d;
    const QPrinterInfo info = QPrinterInfo::printerInfo(Queue);
    if (info.isNull()) return d;
    for (const QPageSize& size : info.supportedPageSizes()) {
      const QSizeF mm = size.definitionSize().isValid() ? size.size(QPageSize::Millimeter) : QSizeF();
      d.Papers.push_back(
          QueuePaper{size.name(), size.windowsId(), TenthsOfMm(mm.width()), TenthsOfMm(mm.height()), size.key()});
    }
    d.AcceptsCustomSize = info.supportsCustomPageSizes();
    d.DefaultPaperKey = info.defaultPageSize().key();
    CupsDest dest(Queue);
    if (dest) {
      d.Bins = dest.Bins();
      bool ok = false;
      const int type = dest.Option("printer-type").toInt(&ok);
      // printer-type is a bit mask: 12 contains the colour bit 8, while 4 does not. A missing or
      // unreadable value counts as colour.
      d.Color = !ok || (type & CUPS_PRINTER_COLOR) != 0;
    }
    return d;
  }

  // Measures the sheet with a QPrinter that is never painted on, so no job starts. Width and
  // Height are tenths of a millimetre before turning: 2100 by 2970 means 210 by 297 mm, and with
  // Landscape the physical width comes from the 297 mm side.
  QueueLayout Layout(const QString& Queue, qint32 Width, qint32 Height, bool Landscape) override {
    QueueLayout l;
    const QPrinterInfo info = QPrinterInfo::printerInfo(Queue);
    if (info.isNull() || Width <= 0 || Height <= 0) return l;
    QPrinter printer(info, QPrinter::HighResolution);
    // FuzzyMatch takes a standard page size when the measures lie within its tolerance, so small
    // rounding differences do not lead to a custom size.
    printer.setPageSize(
        QPageSize(QSizeF(Width / 10.0, Height / 10.0), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
    printer.setPageOrientation(Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
    l.Dpi = printer.resolution();
    l.PhysicalWidth = paper.width();
    l.PhysicalHeight = paper.height();
    // The offsets are the unprintable margins at the left and top: a page area starting at 100 on
    // a sheet starting at 0 gives 100.
    l.OffsetLeft = page.left() - paper.left();
    l.OffsetTop = page.top() - paper.top();
    l.PrintableWidth = page.width();
    l.PrintableHeight = page.height();
    return l;
  }

  // An empty State means that the queue could not be read, and TRMPrintForm::ShowStatus stops on
  // it. This covers an unknown queue as well as a printer-state that is missing or none of the
  // three values below.
  QueueStatus Status(const QString& Queue) override {
    QueueStatus s;
    CupsDest dest(Queue);
    if (!dest) return s;
    switch (dest.Option("printer-state").toInt()) {
      case IPP_PSTATE_IDLE:
        s.State = QStringLiteral("idle");
        break;
      case IPP_PSTATE_PROCESSING:
        s.State = QStringLiteral("processing");
        break;
      case IPP_PSTATE_STOPPED:
        s.State = QStringLiteral("stopped");
        break;
      default:
        break;
    }
    // Only the word false means refusal, so a missing option counts as accepting.
    // RMPrinterStatusBits lets a refusal override everything else.
    s.AcceptingJobs = dest.Option("printer-is-accepting-jobs") != QLatin1String("false");
    const QString reasons = dest.Option("printer-state-reasons");
    if (!reasons.isEmpty() && reasons != QLatin1String("none")) s.StateReasons = reasons.split(QLatin1Char(','));
    s.Model = dest.Option("printer-make-and-model");
    s.DeviceUri = dest.Option("device-uri");
    s.Description = dest.Option("printer-info");
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users. A failed call returns -1, which is then counted as no
    // jobs.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, Queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    s.ActiveJobs = std::max(0, n);
    if (jobs) cupsFreeJobs(n, jobs);
    return s;
  }

  // A finished, cancelled or aborted job gives the same empty State as a failed request, so an
  // empty State alone does not prove that the job was printed.
  JobStatus JobState(const QString& Queue, int JobId) override {
    JobStatus s;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // HTTP_URI_CODING_ALL escapes the queue name, turning a blank into %20. The URI only names the
    // printer, while the request itself goes over the default connection.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     Queue.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", JobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kWanted[] = {"job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(kWanted)), nullptr,
                  kWanted);
    // cupsDoRequest frees the request whatever the outcome, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) return s;
    if (ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
      switch (ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0)) {
        case IPP_JSTATE_PENDING:
          s.State = QStringLiteral("pending");
          break;
        case IPP_JSTATE_HELD:
          s.State = QStringLiteral("held");
          break;
        case IPP_JSTATE_PROCESSING:
          s.State = QStringLiteral("processing");
          break;
        case IPP_JSTATE_STOPPED:
          s.State = QStringLiteral("stopped");
          break;
        default:  // completed, cancelled, aborted
          break;
      }
      s.Active = !s.State.isEmpty();
      ipp_attribute_t* reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD);
      for (int i = 0; reasons && i < ippGetCount(reasons); ++i)
        if (const char* reason = ippGetString(reasons, i, nullptr); reason && qstrcmp(reason, "none") != 0)
          s.StateReasons << QString::fromUtf8(reason);
    }
    ippDelete(response);
    return s;
  }

  int Submit(const QString& Queue, const QString& PdfFile, const QString& Title,
             const QList<QPair<QString, QString>>& Options) override {
    cups_option_t* options = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried from turn to
    // turn. A name that occurs twice keeps its last value.
    for (const auto& [name, value] : Options)
      count = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(), count, &options);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, Queue.toUtf8().constData(), PdfFile.toUtf8().constData(),
                                   Title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0) {
      // The error has to be read before Status is called, because the requests made there replace
      // the last CUPS error.
      QString words = RefusalWords(cupsLastError());
      // The queue's state beside the reason when it is stopped.
      if (Status(Queue).State == QLatin1String("stopped")) words += QStringLiteral("（打印机已停止）");
      // One arg call fills in both texts, so a %2 inside the queue name is not taken for a
      // placeholder.
      throw EPrinterError(QStringLiteral("打印队列“%1”拒绝了打印任务：%2").arg(Queue, words).toStdString());
    }
    return job;
  }
};

}  // namespace

std::unique_ptr<PrintQueues> MakeCupsQueues() { return std::make_unique<CupsQueues>(); }

}  // namespace endo::report
