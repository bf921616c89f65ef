// Printing 50 pages (text, frame lines and a 1920 x 1080 picture each)
// through the report printer to the PDF printer, beside QPdfWriter drawing
// the same with the same page layout. Both write to the temporary folder.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "bench/short_run.h"
#include "report/print/rm_printer.h"

namespace {

// Both timed loops draw kPages pages per iteration through DrawPage, so what differs between them
// is the printer or writer around the same painter calls. WarmUp comes first in each, because it
// creates the application that fonts need and builds the shared picture. Each iteration writes a
// newly numbered file into a temporary folder of its benchmark and removes it with the clock
// paused. Items processed counts pages, not documents.
const int kPages = endo::bench::FullOrShort(50, 3);
constexpr int kPictureW = 1920, kPictureH = 1080;

// The application is made on the first call and kept until the process ends. QGuiApplication holds
// on to argc and argv, so they are static, and the platform variable must be set before the
// constructor reads it.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "bench_report_printer";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

const QImage& Picture() {
  static const QImage picture = [] {
    QImage img(kPictureW, kPictureH, QImage::Format_RGB32);
    for (int y = 0; y < kPictureH; ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      // Each channel wraps at 256: x = 300, y = 5 gives red 44, green 5 and blue 41 (297 & 0xFF).
      for (int x = 0; x < kPictureW; ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
    }
    return img;
  }();
  return picture;
}

// One page as the print loop draws it, in printer pixels of 600 dpi.
void DrawPage(QPainter& p, int page) {
  p.setFont(QFont(QStringLiteral("Sans"), 10));
  for (int line = 0; line < 40; ++line)
    p.drawText(200, 300 + line * 120,
               QStringLiteral("第 %1 页  检查所见 line %2: 胃窦黏膜光滑，未见溃疡。").arg(page).arg(line));
  p.setPen(QPen(Qt::black, 4));
  for (int i = 0; i < 20; ++i) p.drawLine(100, 200 + i * 300, 4600, 200 + i * 300);
  p.drawRect(100, 100, 4600, 6700);
  // The target rectangle has the picture's own size, so the painter need not scale it. The last
  // text baseline, 300 + 39 * 120 = 4980, ends just above its top.
  p.drawImage(QRect(600, 5000, 1920, 1080), Picture());
}

// Font lookups and the picture are made once, before either side is timed.
void WarmUp() {
  App();
  // The static initialiser runs the drawing once, however many benchmarks call this.
  static const bool done = [] {
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath(QStringLiteral("warm.pdf")));
    writer.setResolution(600);
    QPainter p(&writer);
    DrawPage(p, 0);
    return p.end();
  }();
  (void)done;
}

void BM_PrinterToPdf(benchmark::State& state) {
  WarmUp();
  QTemporaryDir dir;
  qputenv("ENDO_PDF_DIR", dir.path().toUtf8());
  endo::report::RMSetPrintQueues(nullptr);
  TRMPrinter* printer = RMGetPrinter();
  printer->SetPrinterIndex(RMGetPrinterList()->PdfIndex());
  // 2100 x 2970 is A4 in tenths of a millimetre, matching the page size set on the direct side.
  printer->SetPrinterInfo(9, 2100, 2970, 0, kDefaultBin, true);
  int run = 0;
  for (auto _ : state) {
    printer->FileName = dir.filePath(QStringLiteral("printer-%1.pdf").arg(run++));
    printer->BeginDoc();
    for (int page = 0; page < kPages; ++page) {
      printer->NewPage();
      DrawPage(*printer->GetCanvas()->Painter(), page);
      printer->EndPage();
    }
    printer->EndDoc();
    state.PauseTiming();
    // FileName still names the document just written, since run++ changes only the next name.
    QFile::remove(printer->FileName);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_PrinterToPdf)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(10, 1));

void BM_QPdfWriterDirect(benchmark::State& state) {
  WarmUp();
  QTemporaryDir dir;
  const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  int run = 0;
  for (auto _ : state) {
    const QString file = dir.filePath(QStringLiteral("direct-%1.pdf").arg(run++));
    {
      QPdfWriter writer(file);
      writer.setResolution(600);
      writer.setPageLayout(a4);
      // Declared after the writer, so it is destroyed first. The scope closes both before the
      // clock is paused, which keeps finishing the file inside the measured time.
      QPainter painter(&writer);
      for (int page = 0; page < kPages; ++page) {
        // QPdfWriter starts with a page already open, so a new one is asked for only from the
        // second page on.
        if (page > 0) writer.newPage();
        // Without the reset the shifts would add up: the third page would start at 354 instead of
        // 118.
        painter.resetTransform();
        painter.translate(118, 118);
        DrawPage(painter, page);
      }
    }
    state.PauseTiming();
    QFile::remove(file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_QPdfWriterDirect)->Unit(benchmark::kMillisecond)->Iterations(endo::bench::FullOrShort(10, 1));

}  // namespace
