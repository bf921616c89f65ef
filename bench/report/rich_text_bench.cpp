// Rich text: reading and writing 1 MB of RTF beside setHtml and toHtml of
// the same document; splitting a rich object of about 200 pages (page 2, the
// last page, and the whole split with its height calculation) beside one
// layout of the whole text at the page size.
#include <benchmark/benchmark.h>

#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <vector>

#include "bench/report/report_bench_main.h"
#include "bench/short_run.h"
#include "platform/base/stream.h"
#include "platform/richtext/rich_layout.h"
#include "platform/richtext/rtf.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_views.h"

namespace {

// Paragraphs of findings with bold, coloured and sized runs, Chinese and
// Latin text, until the RTF reaches Bytes.
// Made on first use, freed by main before the application.
std::unique_ptr<QTextDocument> document;

QTextDocument& Document(qsizetype Bytes) {
  std::unique_ptr<QTextDocument>& doc = document;
  if (doc) return *doc;
  doc = std::make_unique<QTextDocument>();
  QTextCursor c(doc.get());
  QTextCharFormat plain, bold, red;
  plain.setFontPointSize(11);
  bold.setFontPointSize(11);
  bold.setFontWeight(QFont::Bold);
  red.setFontPointSize(12);
  red.setForeground(Qt::red);
  int i = 0;
  while (endo::richtext::WriteRtf(*doc).size() < Bytes) {
    for (int k = 0; k < 200; ++k, ++i) {
      if (i) c.insertBlock();
      c.insertText(QStringLiteral("检查所见 %1：").arg(i), bold);
      c.insertText(QStringLiteral("胃窦黏膜充血水肿，可见散在糜烂 mucosa slightly hyperaemic, "), plain);
      c.insertText(QStringLiteral("建议复查"), red);
    }
  }
  return *doc;
}

constexpr qsizetype kMegabyte = 1 << 20;

void BM_ReadRtf(benchmark::State& state) {
  const QByteArray rtf = endo::richtext::WriteRtf(Document(kMegabyte));
  for (auto _ : state) {
    QTextDocument doc;
    endo::richtext::ReadRtf(doc, rtf);
    benchmark::DoNotOptimize(doc.characterCount());
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_ReadRtf)->Unit(benchmark::kMillisecond);

void BM_SetHtml(benchmark::State& state) {
  const QString html = Document(kMegabyte).toHtml();
  for (auto _ : state) {
    QTextDocument doc;
    doc.setHtml(html);
    benchmark::DoNotOptimize(doc.characterCount());
  }
}
BENCHMARK(BM_SetHtml)->Unit(benchmark::kMillisecond);

void BM_WriteRtf(benchmark::State& state) {
  QTextDocument& doc = Document(kMegabyte);
  for (auto _ : state) benchmark::DoNotOptimize(endo::richtext::WriteRtf(doc));
}
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);

void BM_ToHtml(benchmark::State& state) {
  QTextDocument& doc = Document(kMegabyte);
  for (auto _ : state) benchmark::DoNotOptimize(doc.toHtml());
}
BENCHMARK(BM_ToHtml)->Unit(benchmark::kMillisecond);

// --- splitting ----------------------------------------------------------------------

constexpr int kPageWidth = 700, kPageHeight = 1000;
const int kPages = endo::bench::FullOrShort(200, 5);

struct Split {
  std::unique_ptr<TRMReport> report;
  std::unique_ptr<TRMRichView> view;
  std::vector<int> pageStarts;  // EndPos before each page
};

// Made on first use, freed by main before the application.
std::unique_ptr<Split> splitFixture;

Split& SplitFixture() {
  std::unique_ptr<Split>& split = splitFixture;
  if (split) return *split;
  split = std::make_unique<Split>();
  split->report = std::make_unique<TRMReport>();
  RMActiveReport = split->report.get();
  split->view = std::make_unique<TRMRichView>();
  TRMRichView& v = *split->view;
  v.SetBounds(0, 0, kPageWidth, kPageHeight);
  // Enough paragraphs for about 200 pages.
  QTextCursor c(v.RichEdit.get());
  QTextCharFormat f;
  f.setFontPointSize(11);
  for (int i = 0; i < 200 * 48; ++i) {
    if (i) c.insertBlock();
    c.insertText(QStringLiteral("第%1行 findings of the examination, 胃窦黏膜充血水肿").arg(i), f);
  }
  v.CalcHeight();
  // The start of each page the split makes: it ends when a page takes no
  // more of the text.
  for (int last = -1; v.PrintedPos != last && int(split->pageStarts.size()) <= 2 * kPages;) {
    last = v.PrintedPos;
    split->pageStarts.push_back(v.EndPos);
    v.PrintPass = 2;
    TMemoryStream s;
    v.PrintToStream(s);
  }
  split->pageStarts.pop_back();  // the pass after the last page
  return *split;
}

// Argument: the page, 0 for the last one.
void BM_SplitPage(benchmark::State& state) {
  Split& split = SplitFixture();
  const int page = state.range(0) > 0 ? int(state.range(0)) : int(split.pageStarts.size());
  state.counters["page"] = page;
  if (page > int(split.pageStarts.size())) {
    state.SkipWithError("the text is shorter than that");
    return;
  }
  TRMRichView& v = *split.view;
  for (auto _ : state) {
    v.EndPos = v.PrintedPos = split.pageStarts[size_t(page - 1)];
    v.PrintPass = 2;
    TMemoryStream s;
    v.PrintToStream(s);
    benchmark::DoNotOptimize(s.Size());
  }
}
BENCHMARK(BM_SplitPage)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

// The whole split: the height calculation that starts it (the layout of
// the whole text) and all the pages in turn, to set beside one layout of
// the whole text.
void BM_SplitAllPages(benchmark::State& state) {
  Split& split = SplitFixture();
  TRMRichView& v = *split.view;
  int pages = 0;
  for (auto _ : state) {
    v.CalcHeight();
    pages = 0;
    for (int last = -1; v.PrintedPos != last && pages <= 2 * kPages; ++pages) {
      last = v.PrintedPos;
      v.PrintPass = 2;
      TMemoryStream s;
      v.PrintToStream(s);
    }
  }
  state.counters["pages"] = pages - 1;
}
BENCHMARK(BM_SplitAllPages)->Unit(benchmark::kMillisecond);

void BM_LayoutWholeText(benchmark::State& state) {
  Split& split = SplitFixture();
  for (auto _ : state) {
    std::unique_ptr<QTextDocument> doc(split.view->RichEdit->clone());
    endo::richtext::RichTextLayout layout(*doc, TRMRichView::LayoutTarget());
    layout.SetWidth(kPageWidth - 4);
    benchmark::DoNotOptimize(layout.FittingHeight(0));
  }
}
BENCHMARK(BM_LayoutWholeText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return endo::bench::RunReportBenchmarks(argc, argv, [] {
    splitFixture.reset();
    RMActiveReport = nullptr;
    document.reset();
  });
}
