// Cost of the skin: a window of the main window's size repainted and resized
// skinned against unskinned in the same run, and the anti-aliased caption of
// the busy window against Qt's own smoothed text with the same shadow.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "skin/aa_text.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"

namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "bench_skin";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
}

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
  EnsureApplication();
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
  EnsureApplication();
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
    // Each step as the user sees it: the new size, then the window drawn.
    for (int i = 1; i <= 50; ++i) {
      window->resize(base - QSize(i * 4, i * 3));
      window->render(&target);
    }
    window->resize(base);
  }
  state.SetLabel(state.range(0) ? "skinned" : "plain");
}
BENCHMARK(BM_Resize50)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const QString kCaption = QStringLiteral("正在进行数据处理，请稍等........");

void BM_BusyCaptionTextOut(benchmark::State& state) {
  EnsureApplication();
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
// image, a 5 x 5 box blur, composited, then the text.
void BM_BusyCaptionQPainter(benchmark::State& state) {
  EnsureApplication();
  QImage image(400, 40, QImage::Format_RGB32);
  QFont font;
  font.setPixelSize(24);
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
    QImage blurred(shadow.size(), shadow.format());
    const int w = shadow.width(), h = shadow.height();
    for (int y = 0; y < h; ++y) {
      auto* out = reinterpret_cast<QRgb*>(blurred.scanLine(y));
      for (int x = 0; x < w; ++x) {
        int a = 0, r = 0, g = 0, b = 0;
        for (int dy = -2; dy <= 2; ++dy) {
          const auto* in = reinterpret_cast<const QRgb*>(shadow.constScanLine(std::clamp(y + dy, 0, h - 1)));
          for (int dx = -2; dx <= 2; ++dx) {
            const QRgb c = in[std::clamp(x + dx, 0, w - 1)];
            a += qAlpha(c);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
          }
        }
        out[x] = qRgba(r / 25, g / 25, b / 25, a / 25);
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

}  // namespace
