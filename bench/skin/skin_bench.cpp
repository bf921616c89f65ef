// Cost of the skin: a window of the main window's size repainted and resized
// skinned against unskinned in the same run; the anti-aliased caption of
// the busy window against Qt's own smoothed text with the same shadow; and a
// skin of many sections loaded against reading its description as an ini
// file.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/offscreen_bench_main.h"
#include "bench/short_run.h"
#include "platform/core/ini_file.h"
#include "skin/aa_text.h"
#include "skin/form_skin.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_data.h"

namespace {

// The shipped skin: its caption strip has transparent corners, so the
// region is rebuilt from the Top border at every size.
std::unique_ptr<TSkinData> ShippedSkin() {
  auto skin = std::make_unique<TSkinData>();
  skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  return skin;
}

// Stands for the main window: its designed client size and a few dozen
// controls.
std::unique_ptr<QWidget> MainSizedWindow() {
  auto w = std::make_unique<QWidget>();
  w->resize(1028, 753);
  for (int i = 0; i < 40; ++i) {
    auto* b = new QPushButton(QStringLiteral("按钮%1").arg(i), w.get());
    b->setGeometry(10 + (i % 8) * 120, 40 + (i / 8) * 40, 110, 30);
  }
  auto* l = new QLabel(QStringLiteral("内窥镜图像工作站"), w.get());
  l->setGeometry(10, 5, 300, 24);
  w->show();
  return w;
}

void BM_Repaint(benchmark::State& state) {
  auto skin = ShippedSkin();
  auto window = MainSizedWindow();
  TWinSkinForm form;
  if (state.range(0)) {
    form.SetWindow(window.get());
    form.AttachForm(skin.get(), window.get());
    form.Skinned();
  }
  QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    window->render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
  state.SetLabel(state.range(0) ? "skinned" : "plain");
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Resize50(benchmark::State& state) {
  auto skin = ShippedSkin();
  auto window = MainSizedWindow();
  TWinSkinForm form;
  if (state.range(0)) {
    form.SetWindow(window.get());
    form.AttachForm(skin.get(), window.get());
    form.Skinned();
  }
  const QSize base = window->size();
  QImage target(base, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Each step as the user sees it: the new size, the events it brings
    // (layouts, the frame's strips and region), then the window drawn.
    for (int i = 1; i <= 50; ++i) {
      window->resize(base - QSize(i * 4, i * 3));
      QCoreApplication::processEvents();
      window->render(&target);
    }
    window->resize(base);
    QCoreApplication::processEvents();
  }
  state.SetLabel(state.range(0) ? "skinned" : "plain");
}
BENCHMARK(BM_Resize50)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const QString kCaption = QStringLiteral("正在进行数据处理，请稍等........");

void BM_BusyCaptionTextOut(benchmark::State& state) {
  QImage image(400, 40, QImage::Format_RGB32);
  TAACanvas canvas;
  canvas.Image = &image;
  canvas.Font.setPixelSize(24);
  canvas.FontColor = 0xFF0000;
  TAATypeEx type(&canvas);
  type.SetQuality(static_cast<TAAQuality>(state.range(0)));
  type.Effect.Shadow().SetEnabled(true);
  for (auto _ : state) {
    image.fill(Qt::white);
    type.TextOut(0, 0, kCaption);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.SetLabel(state.range(0) == aqHigh ? "aqHigh" : "aqNormal");
}
BENCHMARK(BM_BusyCaptionTextOut)->Arg(aqNormal)->Arg(aqHigh)->Unit(benchmark::kMicrosecond);

// Qt's smoothed text with the same shadow: shadow-coloured text in an ARGB
// image, a 5 x 5 box blur (two passes of five taps: the rows' sums, then the
// columns' sums of those, divided once, so the result is the 25-tap box's),
// composited, then the text.
void BM_BusyCaptionQPainter(benchmark::State& state) {
  QImage image(400, 40, QImage::Format_RGB32);
  QFont font;
  font.setPixelSize(24);
  const int w = image.width(), h = image.height();
  std::vector<int> rows(static_cast<size_t>(w) * h * 4);
  for (auto _ : state) {
    image.fill(Qt::white);
    QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
      QPainter p(&shadow);
      p.setFont(font);
      p.setPen(QColor(68, 68, 68, 178));
      p.drawText(QPoint(2, 2 + QFontMetrics(font).ascent()), kCaption);
    }
    // Pass 1: each pixel's five neighbours in its row (edges repeated).
    for (int y = 0; y < h; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(shadow.constScanLine(y));
      int* out = &rows[static_cast<size_t>(y) * w * 4];
      int a = 0, r = 0, g = 0, b = 0;
      for (int dx = -2; dx <= 2; ++dx) {
        const QRgb c = in[std::clamp(dx, 0, w - 1)];
        a += qAlpha(c), r += qRed(c), g += qGreen(c), b += qBlue(c);
      }
      for (int x = 0; x < w; ++x) {
        out[4 * x] = a, out[4 * x + 1] = r, out[4 * x + 2] = g, out[4 * x + 3] = b;
        const QRgb gone = in[std::max(x - 2, 0)], come = in[std::min(x + 3, w - 1)];
        a += qAlpha(come) - qAlpha(gone), r += qRed(come) - qRed(gone);
        g += qGreen(come) - qGreen(gone), b += qBlue(come) - qBlue(gone);
      }
    }
    // Pass 2: five rows' sums per pixel, divided once.
    QImage blurred(shadow.size(), shadow.format());
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<QRgb*>(blurred.scanLine(y));
      const int* in[5];
      for (int dy = -2; dy <= 2; ++dy) in[dy + 2] = &rows[static_cast<size_t>(std::clamp(y + dy, 0, h - 1)) * w * 4];
      for (int x = 0; x < w; ++x) {
        int sum[4] = {0, 0, 0, 0};
        for (const int* row : in) {
          for (int k = 0; k < 4; ++k) sum[k] += row[4 * x + k];
        }
        out[x] = qRgba(sum[1] / 25, sum[2] / 25, sum[3] / 25, sum[0] / 25);
      }
    }
    QPainter p(&image);
    p.drawImage(0, 0, blurred);
    p.setFont(font);
    p.setPen(Qt::blue);
    p.drawText(QPoint(0, QFontMetrics(font).ascent()), kCaption);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_BusyCaptionQPainter)->Unit(benchmark::kMicrosecond);

// A skin whose description has N colour sections (the shape that once took a
// minute for 50,000), as an archive and as the same text in an ini file.
struct ManySections {
  QTemporaryDir dir;
  QString archive;
  QString ini;
  explicit ManySections(int sections) {
    std::string text = "[TitlebarSkin]\r\nSkinName=many\r\n[Colours]\r\nButtonFace=226,231,236\r\n";
    for (int i = 0; i < sections; ++i) {
      text += "[Colour" + std::to_string(i) + "]\r\ncolor=" + std::to_string(i % 256) + "," +
              std::to_string(i / 256 % 256) + ",7\r\n";
    }
    const std::vector<uint8_t> bytes = BuildSkinArchive({{"skin.ini", std::vector<uint8_t>(text.begin(), text.end())}});
    archive = dir.filePath(QStringLiteral("many.skn"));
    ini = dir.filePath(QStringLiteral("many.ini"));
    QFile a(archive), i(ini);
    if (!a.open(QIODevice::WriteOnly) || !i.open(QIODevice::WriteOnly)) std::abort();
    a.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    i.write(text.data(), static_cast<qint64>(text.size()));
  }
};

ManySections& SectionsFixture(int sections) {
  static std::map<int, std::unique_ptr<ManySections>> made;
  auto& fixture = made[sections];
  if (!fixture) fixture = std::make_unique<ManySections>(sections);
  return *fixture;
}

// What the user waits for when choosing the skin: the file read, unpacked and
// parsed.
void BM_LoadManySections(benchmark::State& state) {
  ManySections& fixture = SectionsFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TSkinData skin;
    skin.SetSkinFile(fixture.archive);
    if (skin.ColourTable().size() != static_cast<size_t>(state.range(0))) state.SkipWithError("not read");
  }
}
BENCHMARK(BM_LoadManySections)
    ->Arg(endo::bench::FullOrShort(50000, 500))
    ->Arg(endo::bench::FullOrShort(200000, 2000))
    ->Unit(benchmark::kMillisecond);

// The same text read once by the program's ini reader: the file decoded and
// every line parsed.
void BM_IniReadSameText(benchmark::State& state) {
  ManySections& fixture = SectionsFixture(static_cast<int>(state.range(0)));
  QStringList sections;
  for (auto _ : state) {
    TIniFile(fixture.ini).ReadSections(sections);
    if (sections.size() != state.range(0) + 2) state.SkipWithError("not read");
  }
}
BENCHMARK(BM_IniReadSameText)
    ->Arg(endo::bench::FullOrShort(50000, 500))
    ->Arg(endo::bench::FullOrShort(200000, 2000))
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The application lives in main (bench/offscreen_bench_main.h): a static one
// outlived the input devices and crashed the program at exit.
int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
