// Report views: laying out memo text (wrapping, then placing the lines in
// measuring mode) beside QTextLayout breaking the same text to the same
// width, and drawing a page of framed memos and pictures beside plain
// QPainter calls drawing the same lines, frames and pictures.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "bench/short_run.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_views.h"

namespace {

// The first pair of benchmarks breaks the paragraphs of MixedText into lines and reports the
// count, which shows whether both sides did comparable work. The second pair paints the contents
// of a Page onto an image, once through each view's Draw and once with painter calls that read
// position, text and picture from the same views. EnsureApplication comes first in each, before
// fonts or views are used. The memo layout and view drawing benchmarks also set the global
// RMDocumentMode and leave it set.
const int kLines = endo::bench::FullOrShort(10000, 200);
constexpr int kWidth = 600;
const int kMemos = endo::bench::FullOrShort(200, 20);
constexpr int kPictures = 10;

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_report_views";
  static char* argv[] = {name, nullptr};
  // This matters only before the first construction of app; on later calls the static application
  // already exists.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
  RMRegisterStandardViews();
}

QStringList MixedText() {
  const QStringList parts = {QStringLiteral("胃窦黏膜充血水肿，可见散在糜烂。"),
                             QStringLiteral("The antrum shows patchy erythema and small erosions; "),
                             QStringLiteral("十二指肠球部未见异常，降部正常。"),
                             QStringLiteral("Biopsy taken at 3 sites. ")};
  QStringList lines;
  // Each paragraph joins three neighbouring parts, wrapping round: i = 3 takes parts 3, 0 and 1.
  // Chinese and Latin breaking rules thus meet within one paragraph.
  for (int i = 0; i < kLines; ++i) lines.append(parts[i % 4] + parts[(i + 1) % 4] + parts[(i + 2) % 4]);
  return lines;
}

void BM_MemoLayout(benchmark::State& state) {
  EnsureApplication();
  const QStringList text = MixedText();
  TRMMemoView memo;
  memo.SetWordWrap(true);
  memo.GapX = 0;
  // The huge height keeps the box from filling up before the text ends.
  memo.SetBounds(0, 0, kWidth + 3, 100000000);
  RMDocumentMode = 1;
  int lines = 0;
  for (auto _ : state) {
    // The wrapped lines replace PrintedMemo further down, so each iteration must put the unwrapped
    // text back, or it would wrap lines that are already broken.
    memo.PrintedMemo = text;
    memo.PreWrapped = false;
    memo.BeginDraw();
    memo.WrapText();
    // WrapText leaves its result in the shared list behind RMWrappedLines; it is copied to the
    // memo before DrawText places the lines.
    memo.PrintedMemo = RMWrappedLines();
    memo.Measuring = true;
    memo.DrawText();
    memo.Measuring = false;
    memo.EndDraw();
    lines = memo.LinesDone;
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_MemoLayout)->Unit(benchmark::kMillisecond);

void BM_QTextLayoutSameText(benchmark::State& state) {
  EnsureApplication();
  const QStringList text = MixedText();
  TRMMemoView memo;
  const QFont font = memo.DesignFont();
  // Font metrics depend on the device's resolution, so the layout is given the report's own
  // measuring bitmap.
  QImage& device = RMGlobals().MeasuringBitmap;
  int lines = 0;
  for (auto _ : state) {
    // Reset in each iteration, so the counter reports one pass and not the sum.
    lines = 0;
    for (const QString& paragraph : text) {
      QTextLayout layout(paragraph, font, &device);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it is set before the next createLine,
        // which returns an invalid line once the text is used up.
        line.setLineWidth(kWidth);
        ++lines;
      }
      layout.endLayout();
    }
  }
  state.counters["lines"] = lines;
}
BENCHMARK(BM_QTextLayoutSameText)->Unit(benchmark::kMillisecond);

struct Page {
  std::vector<std::unique_ptr<TRMView>> views;
  QImage picture{400, 300, QImage::Format_RGB32};
  Page() {
    picture.fill(QColor(30, 120, 200));
    for (int i = 0; i < kMemos; ++i) {
      auto m = std::make_unique<TRMMemoView>();
      // Four columns, 190 apart: memo 5 lands at left 210, top 41. In a full run the last row
      // starts at 20 + 49 * 21 = 1049 and ends at 1069, above the pictures at 1080.
      m->SetBounds(20 + (i % 4) * 190, 20 + (i / 4) * 21, 180, 20);
      m->SetPropValue("FrameTyp", 15);
      m->Memo = QStringList{QStringLiteral("项目 %1: value %2").arg(i).arg(i * 7)};
      views.push_back(std::move(m));
    }
    for (int i = 0; i < kPictures; ++i) {
      auto p = std::make_unique<TRMPictureView>();
      p->SetBounds(20 + i * 75, 1080, 70, 70);
      p->Picture.SetImage(picture);
      views.push_back(std::move(p));
    }
  }
};

void BM_PageOfViews(benchmark::State& state) {
  EnsureApplication();
  Page page;
  QImage canvas(794, 1123, QImage::Format_RGB32);
  RMDocumentMode = 1;
  for (auto _ : state) {
    canvas.fill(Qt::white);
    // The painter lives for one iteration, so it has ended before the canvas is filled again.
    QPainter p(&canvas);
    for (auto& v : page.views) v->Draw(&p);
  }
}
BENCHMARK(BM_PageOfViews)->Unit(benchmark::kMillisecond);

void BM_PlainPainterSamePage(benchmark::State& state) {
  EnsureApplication();
  Page page;
  QImage canvas(794, 1123, QImage::Format_RGB32);
  TRMMemoView probe;
  QFont font = probe.DesignFont();
  for (auto _ : state) {
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setFont(font);
    for (auto& v : page.views) {
      const QRect r(v->Left, v->Top, v->Width, v->Height);
      if (auto* m = dynamic_cast<TRMMemoView*>(v.get())) {
        p.setPen(Qt::black);
        p.drawRect(r);
        // Saved and restored around the clip, so that one memo's rectangle does not cut off what
        // is drawn next.
        p.save();
        p.setClipRect(r);
        // The text position is a baseline, not a top edge. Taking the first line is enough because
        // Page gives each memo exactly one.
        p.drawText(QPointF(r.left() + 3, r.top() + 2 + 11), m->Memo.front());
        p.restore();
      } else if (auto* pic = dynamic_cast<TRMPictureView*>(v.get())) {
        // The 400 x 300 picture fitted to a width of 70 is 52 high after rounding down, and (70 -
        // 52) / 2 = 9 centres it in the square view.
        p.drawImage(QRect(r.left(), r.top() + 9, 70, 52), pic->Picture.Image());
      }
    }
  }
}
BENCHMARK(BM_PlainPainterSamePage)->Unit(benchmark::kMillisecond);

}  // namespace
