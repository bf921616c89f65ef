// The thumbnail view and the image-library pieces under it, each beside a
// plain reference written here, in the same run:
// - a paint of 96 cached cells of a 1280 × 840 thumbnail view against
//   QPainter::drawImage of the same 96 thumbnails (goal 2x);
// - IEGaussianBlurAlpha of a 4000 × 3000 ie8g at radius 2, 10 and 50 against
//   a plain separable blur with the same integer weights (the same result;
//   goal 1.2x);
// - IEMagicWandFill on a uniform 4000 × 3000 picture against a plain
//   scanline fill (goal 1.5x), and the outline against the fill (goal 2x);
// - 10,000 thumbnails of 100 × 100 added to a TIEVirtualDIBList and each
//   acquired once, against writing and reading the same bytes with a
//   TFileStream (goal 2x).
// Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <vector>

#include "bench/short_run.h"
#include "image/core/ie_bitmap.h"
#include "image/core/ie_magic_wand.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_soft_shadow.h"
#include "image/core/ie_virtual_dib_list.h"
#include "image/view/dorozuv_mview.h"
#include "platform/base/stream.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_thumbnails";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// ---- 96 cached cells

// 12 columns × 8 rows of 100 × 100 cells with borders of 4 fill the view
// without a scroll bar.
constexpr int kViewW = 1280, kViewH = 840;
constexpr int kCells = 96;

QImage Thumbnail(int i) {
  QImage t(100, 75, QImage::Format_RGB888);
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x) t.setPixel(x, y, qRgb((x * 2 + i) & 255, (y * 3) & 255, (i * 7) & 255));
  return t;
}

void BM_PaintCachedCells(benchmark::State& state) {
  App();
  TDorozUvMView view;
  view.resize(kViewW, kViewH);
  view.SetGridWidth(-1);
  view.SetStoreType(ietThumb);
  view.Style = iemsFlat;
  view.show();
  for (int i = 0; i < kCells; ++i) {
    view.InsertEntry(i);
    view.StoreEntryBitmap(i, Thumbnail(i));
  }
  view.Update();
  QImage screen(view.size(), QImage::Format_RGB32);
  view.render(&screen);  // fits every thumbnail into its cell once
  for (int i = 0; i < kCells; ++i)
    if (!view.EntryDrawnCached(i)) state.SkipWithError("a cell is not cached");
  for (auto _ : state) {
    view.render(&screen);
    benchmark::DoNotOptimize(screen.constBits());
  }
}

void BM_PaintCachedCellsDrawImage(benchmark::State& state) {
  std::vector<QImage> thumbs;
  for (int i = 0; i < kCells; ++i) thumbs.push_back(Thumbnail(i));
  QImage screen(kViewW, kViewH, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&screen);
    p.fillRect(screen.rect(), QColor(240, 240, 240));
    for (int i = 0; i < kCells; ++i) {
      const int x = 4 + (i % 12) * 104, y = 4 + (i / 12) * 104;
      p.fillRect(x, y, 100, 100, QColor(240, 240, 240));
      p.drawImage(x, y + 12, thumbs[size_t(i)]);
    }
    p.end();
    benchmark::DoNotOptimize(screen.constBits());
  }
}

// ---- Gaussian blur of an alpha channel

const int kBigW = endo::bench::FullOrShort(4000, 400), kBigH = endo::bench::FullOrShort(3000, 300);

void FillAlpha(TIEBitmap& b) {
  b.Allocate(kBigW, kBigH, ie8g);
  for (int y = 0; y < kBigH; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < kBigW; ++x) row[x] = ((x / 50 + y / 50) & 1) ? 255 : uint8_t((x * y) >> 8);
  }
}

// The reference: rows, then columns, the same weights, edge values repeated.
void PlainBlur(std::vector<uint8_t>& pixels, int w, int h, const TIEGaussianKernel& k) {
  auto round = [](int64_t sum) { return uint8_t(std::clamp<int64_t>((sum + 32768) >> 16, 0, 255)); };
  std::vector<uint8_t> tmp(pixels.size());
  const int hw = k.HalfWidth;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = &pixels[size_t(y) * w];
    for (int x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int t = -hw; t <= hw; ++t) sum += int64_t(k.Weight(t)) * src[std::clamp(x + t, 0, w - 1)];
      tmp[size_t(y) * w + x] = round(sum);
    }
  }
  std::vector<int64_t> acc(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int t = -hw; t <= hw; ++t) {
      const uint8_t* src = &tmp[size_t(std::clamp(y + t, 0, h - 1)) * w];
      const int64_t weight = k.Weight(t);
      for (int x = 0; x < w; ++x) acc[size_t(x)] += weight * src[x];
    }
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = round(acc[size_t(x)]);
  }
}

std::vector<uint8_t> Rows(TIEBitmap& b) {
  std::vector<uint8_t> out(size_t(b.Width()) * b.Height());
  for (int y = 0; y < b.Height(); ++y) std::copy_n(b.GetScanline(y), b.Width(), &out[size_t(y) * b.Width()]);
  return out;
}

void BM_GaussianBlurAlpha(benchmark::State& state) {
  const double radius = double(state.range(0));
  TIEBitmap source, b;
  FillAlpha(source);
  {
    // Checked once: the same result as the reference.
    b.Assign(source);
    IEGaussianBlurAlpha(b, radius);
    std::vector<uint8_t> expected = Rows(source);
    TIEGaussianKernel k;
    IEGaussianKernel(k, radius);
    PlainBlur(expected, kBigW, kBigH, k);
    if (Rows(b) != expected) state.SkipWithError("the blur differs from the reference");
  }
  for (auto _ : state) {
    state.PauseTiming();
    b.Assign(source);
    state.ResumeTiming();
    IEGaussianBlurAlpha(b, radius);
  }
}

void BM_GaussianBlurPlain(benchmark::State& state) {
  TIEBitmap source;
  FillAlpha(source);
  const std::vector<uint8_t> original = Rows(source);
  TIEGaussianKernel k;
  IEGaussianKernel(k, double(state.range(0)));
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = original;
    state.ResumeTiming();
    PlainBlur(pixels, kBigW, kBigH, k);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// ---- magic wand on a uniform picture

TIEBitmap& UniformPicture() {
  static TIEBitmap* b = [] {
    auto* p = new TIEBitmap;
    p->Allocate(kBigW, kBigH, ie24RGB);
    for (int y = 0; y < kBigH; ++y) std::fill_n(p->GetScanline(y), 3 * kBigW, uint8_t(0x66));
    return p;
  }();
  return *b;
}

void BM_MagicWandFill(benchmark::State& state) {
  TIEBitmap& b = UniformPicture();
  TIEMask mask;
  mask.Allocate(kBigW, kBigH, 1);
  for (auto _ : state) {
    mask.Clear();
    IEMagicWandFill(b, kBigW / 2, kBigH / 2, false, 1, mask);
  }
  if (!mask.IsPixelSet(0, 0) || !mask.IsPixelSet(kBigW - 1, kBigH - 1)) state.SkipWithError("the fill missed pixels");
}

// The reference: a stack of seed pixels, each grown to its whole run on its
// row, the runs above and below seeding again.
void BM_MagicWandPlainScanlineFill(benchmark::State& state) {
  TIEBitmap& b = UniformPicture();
  TIEMask mask;
  mask.Allocate(kBigW, kBigH, 1);
  std::vector<uint8_t> visited(size_t(kBigW) * kBigH);
  std::vector<const uint8_t*> rows(kBigH);
  for (int y = 0; y < kBigH; ++y) rows[size_t(y)] = b.GetScanline(y);
  const uint8_t* seed = rows[kBigH / 2] + (kBigW / 2) * 3;
  auto similar = [&](int x, int y) {
    const uint8_t* p = rows[size_t(y)] + x * 3;
    return p[0] == seed[0] && p[1] == seed[1] && p[2] == seed[2];
  };
  for (auto _ : state) {
    mask.Clear();
    std::fill(visited.begin(), visited.end(), 0);
    std::vector<std::pair<int, int>> stack{{kBigW / 2, kBigH / 2}};
    while (!stack.empty()) {
      auto [x, y] = stack.back();
      stack.pop_back();
      uint8_t* v = &visited[size_t(y) * kBigW];
      if (v[x] || !similar(x, y)) continue;
      int l = x, r = x;
      while (l > 0 && !v[l - 1] && similar(l - 1, y)) --l;
      while (r < kBigW - 1 && !v[r + 1] && similar(r + 1, y)) ++r;
      std::fill(v + l, v + r + 1, 1);
      mask.FillSpan(1, l, r, y);
      for (int ny : {y - 1, y + 1}) {
        if (ny < 0 || ny >= kBigH) continue;
        const uint8_t* nv = &visited[size_t(ny) * kBigW];
        for (int i = l; i <= r; ++i)
          if (!nv[i] && similar(i, ny) && (i == l || nv[i - 1] || !similar(i - 1, ny))) stack.push_back({i, ny});
      }
    }
  }
  if (!mask.IsPixelSet(0, 0) || !mask.IsPixelSet(kBigW - 1, kBigH - 1)) state.SkipWithError("the fill missed pixels");
}

void BM_MagicWandOutline(benchmark::State& state) {
  TIEBitmap& b = UniformPicture();
  size_t points = 0;
  for (auto _ : state) points = IEMagicWandOutline(b, kBigW / 2, kBigH / 2, false, 1).size();
  state.counters["points"] = double(points);
}

// ---- virtual image list

const int kThumbs = endo::bench::FullOrShort(10000, 200);

void FillThumb(TIEBitmap& b, int i) {
  b.Allocate(100, 100, ie24RGB);
  for (int y = 0; y < 100; ++y) std::fill_n(b.GetScanline(y), 300, uint8_t(i + y));
}

void BM_VirtualDIBListAddAndAcquire(benchmark::State& state) {
  TIEBitmap thumb;
  FillThumb(thumb, 0);
  for (auto _ : state) {
    TIEVirtualDIBList list;
    std::vector<TIEVirtualImageInfo*> handles;
    handles.reserve(kThumbs);
    for (int i = 0; i < kThumbs; ++i) {
      thumb.GetScanline(0)[0] = uint8_t(i);
      handles.push_back(list.AddBitmap(&thumb));
    }
    int64_t sum = 0;
    for (TIEVirtualImageInfo* h : handles) {
      TIEBitmap* b = list.AcquireBitmap(h);
      sum += b->GetScanline(0)[0];
      list.ReleaseBitmap(b, false);
    }
    benchmark::DoNotOptimize(sum);
    state.PauseTiming();  // the temporary file goes with the list
    list.Clear();
    state.ResumeTiming();
  }
}

void BM_VirtualDIBListFileStream(benchmark::State& state) {
  TIEBitmap thumb;
  FillThumb(thumb, 0);
  // The same bytes a block holds: header, palette and bottom-up rows.
  const int64_t block = TIEVirtualDIBList::BlockSizeFor(100, 100, 24, false);
  std::vector<uint8_t> bytes(size_t(block), 0);
  const std::string name = (QDir::tempPath() + QStringLiteral("/bench_thumbnails.tmp")).toStdString();
  for (auto _ : state) {
    int64_t sum = 0;
    {
      TFileStream out(name, fmCreate);
      for (int i = 0; i < kThumbs; ++i) {
        thumb.GetScanline(0)[0] = uint8_t(i);
        for (int y = 0; y < 100; ++y) std::copy_n(thumb.GetScanline(99 - y), 300, &bytes[size_t(48 + y * 300)]);
        out.Write(bytes.data(), block);
      }
    }
    {
      TFileStream in(name, fmOpenRead);
      for (int i = 0; i < kThumbs; ++i) {
        in.Read(bytes.data(), block);
        sum += bytes[48 + 99 * 300];
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  QFile::remove(QString::fromStdString(name));
}

}  // namespace

BENCHMARK(BM_PaintCachedCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCachedCellsDrawImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianBlurAlpha)->Arg(2)->Arg(10)->Arg(50)->ArgName("radius")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianBlurPlain)->Arg(2)->Arg(10)->Arg(50)->ArgName("radius")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicWandFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicWandPlainScanlineFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagicWandOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualDIBListAddAndAcquire)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualDIBListFileStream)->Unit(benchmark::kMillisecond);
