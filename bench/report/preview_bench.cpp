// The preview: painting the visible pages of a 200-page report in a
// 1280 x 1024 panel beside the prepared pages drawing the same pages into an
// image; laying out 1,000 pages; finding a word on the last of 200 pages
// beside drawing those pages.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <memory>

#include "bench/report/report_bench_main.h"
#include "bench/short_run.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_preview.h"

namespace {

// The panel is resized to this size and the images have it too, so BM_PreviewPaint and
// BM_PagesIntoImage fill the same number of pixels.
constexpr int kPanelWidth = 1280, kPanelHeight = 1024;
constexpr int kTextsPerPage = 30;
// The pages of the report, and of the one laid out.
const int kPages = endo::bench::FullOrShort(200, 10);
const int kLaidOutPages = endo::bench::FullOrShort(1000, 20);

// A report of Count A4 pages with lines of text; the last page alone holds
// the word "Zielwort".
std::unique_ptr<TRMReport> MakeReport(int Count) {
  auto report = std::make_unique<TRMReport>();
  RMActiveReport = report.get();
  TRMPage* a4 = report->Pages()->Add();
  a4->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
  TRMEMFPages* pages = report->EMFPages();
  for (int p = 0; p < Count; ++p) {
    pages->AddPage(a4);
    TMemoryStream& stream = *pages->GetPage(p)->Stream;
    // Records are appended behind whatever AddPage has put into the stream; writing from another
    // position could overwrite it.
    stream.Seek(0, soEnd);
    for (int i = 0; i < kTextsPerPage; ++i) {
      TRMMemoView v;
      // The lines are 32 apart, so the thirtieth runs from 988 to 1012 and still fits the A4
      // height of about 1,123 at 96 dpi.
      v.SetBounds(60, 60 + i * 32, 600, 24);
      v.PreparedMode = true;
      // Only the last line of the last page gets the search word, so a search from the front has
      // to pass all the other texts.
      const QString text = p == Count - 1 && i == kTextsPerPage - 1
                               ? QStringLiteral("Befund Zielwort")
                               : QStringLiteral("胃窦黏膜充血水肿 line %1 of page %2").arg(i).arg(p + 1);
      v.Memo = v.PrintedMemo = QStringList{text};
      RMWriteViewWithType(stream, v);
    }
  }
  return report;
}

struct PreviewSetup {
  // Declared before the preview, so it is destroyed after it: the preview is connected to this
  // report and must not outlive it.
  std::unique_ptr<TRMReport> report;
  std::unique_ptr<TRMPreview> preview;
  explicit PreviewSetup(int Count, bool PageWidth) {
    report = MakeReport(Count);
    preview = std::make_unique<TRMPreview>();
    preview->Connect(report.get());
    preview->show();
    const QSize panel = preview->DrawPanel()->size();
    // The window grows by what the panel lacks, so that the panel itself gets the wanted size. For
    // example, a window 800 wide with a panel of 780 becomes 1300. The panel is measured after
    // show, when the layout has given it a real size.
    preview->resize(preview->width() + kPanelWidth - panel.width(), preview->height() + kPanelHeight - panel.height());
    // Comes after the resize, because this zoom depends on the width of the panel.
    if (PageWidth) preview->ZoomPageWidth();
    // Going to the middle, page 100 of 200, gives the view pages before and after it.
    preview->GoToPage(Count / 2);
  }
};

void BM_PreviewPaint(benchmark::State& state) {
  PreviewSetup s(kPages, state.range(0) == 1);
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&image);
    // Painting goes directly into the image, without a paint event, so the event loop and the
    // screen stay out of the time.
    s.preview->DrawPanel()->PaintPages(p, QRegion(0, 0, kPanelWidth, kPanelHeight));
  }
}
BENCHMARK(BM_PreviewPaint)->Arg(0)->Arg(1)->ArgName("page_width")->Unit(benchmark::kMillisecond);

// The same visible pages drawn by the prepared pages alone at their places.
void BM_PagesIntoImage(benchmark::State& state) {
  PreviewSetup s(kPages, state.range(0) == 1);
  QImage image(kPanelWidth, kPanelHeight, QImage::Format_RGB32);
  TRMPreview& v = *s.preview;
  std::vector<int> shown;
  for (int i = 0; i < v.GetPageCount(); ++i) {
    // The scroll offsets move the page rectangle into panel coordinates, where it is tested
    // against the panel area. This choice is made once before the loop, so the timed part only
    // draws.
    const QRect r = v.Pages->GetPage(i)->PreviewRect.translated(v.ScrollOffsetX, v.ScrollOffsetY);
    if (r.intersects(QRect(0, 0, kPanelWidth, kPanelHeight))) shown.push_back(i);
  }
  for (auto _ : state) {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::gray);
    for (int i : shown) {
      TRMEMFPage* page = v.Pages->GetPage(i);
      const QRect r = page->PreviewRect.translated(v.ScrollOffsetX, v.ScrollOffsetY);
      p.fillRect(r, Qt::white);
      // The pages stay marked visible between iterations, unlike in BM_DrawAllPages, which hides
      // each one after drawing it.
      page->Visible = 1;
      v.Pages->Draw(i, &p, r);
    }
  }
}
BENCHMARK(BM_PagesIntoImage)->Arg(0)->Arg(1)->ArgName("page_width")->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
  // Uses the larger page count, since the time of a layout is of interest for long reports; the
  // zoom stays as the preview sets it.
  PreviewSetup s(kLaidOutPages, false);
  for (auto _ : state) s.preview->UpdateLayout();
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_FindOnLastPage(benchmark::State& state) {
  PreviewSetup s(kPages, false);
  for (auto _ : state) {
    s.preview->StartSearch(QStringLiteral("Zielwort"), false, true, true);
    // CurPage counts from one, so the last page is kPages and not kPages - 1. The check keeps a
    // search that missed the word, or stopped earlier, from being reported as a valid time.
    if (!s.preview->Found || s.preview->CurPage != kPages) state.SkipWithError("not found on the last page");
  }
}
BENCHMARK(BM_FindOnLastPage)->Unit(benchmark::kMillisecond);

// Drawing the 200 pages at 100 % into a page-sized image.
void BM_DrawAllPages(benchmark::State& state) {
  PreviewSetup s(kPages, false);
  TRMEMFPages& pages = *s.preview->Pages;
  const TRMPageMetrics& m = pages.GetPage(0)->PageInfo;
  // All pages were added from the same A4 page, so the size of the first one fits them all.
  QImage image(m.PageWidth, m.PageHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    for (int i = 0; i < pages.GetCount(); ++i) {
      QPainter p(&image);
      TRMEMFPage* page = pages.GetPage(i);
      page->Visible = 1;
      pages.Draw(i, &p, QRect(0, 0, m.PageWidth, m.PageHeight));
      // Hiding the page and calling Draw with an empty rectangle belongs to the timed work. Pages
      // are thus visible one at a time, and each pass over the report starts with them hidden.
      page->Visible = 0;
      pages.Draw(i, &p, QRect());
    }
  }
}
BENCHMARK(BM_DrawAllPages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunReportBenchmarks(argc, argv); }
