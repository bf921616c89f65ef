// Cost of skinned menus, skinned against plain in the same run: a popup
// menu of 30 items opened (show to its first paint), the highlight moved
// across its 30 items, and a menu bar of 8 items repainted. The skin is the
// shipped one with a menu background added, so that every part is drawn.
#include <QBuffer>
#include <QFile>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <memory>

#include "bench/offscreen_bench_main.h"
#include "skin/form_skin.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_reader.h"

namespace {

constexpr int kItems = 30;
constexpr int kBarItems = 8;

// Goes through a 24-bit format without alpha, and the file's bytes are collected in memory, so no
// temporary file is needed.
std::vector<uint8_t> BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The shipped skin's entries with a 64 x 64 menu background (a 3-pixel
// border around a gradient, tiled middle) added to them.
std::vector<uint8_t> SkinWithMenuBackground() {
  QFile file(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  file.open(QIODevice::ReadOnly);
  const QByteArray raw = file.readAll();
  TMemoryStream archive;
  archive.WriteBuffer(raw.constData(), raw.size());
  // Back to the start, so that Load begins at the archive's first byte.
  archive.SetPosition(0);
  TSkinReader reader;
  reader.Load(archive);
  std::vector<SkinArchiveEntry> entries;
  for (const QString& name : reader.Names()) {
    TMemoryStream data;
    reader.ReadEntry(name, data);
    SkinArchiveEntry entry{name.toStdString(), data.Bytes()};
    // Entries are copied unchanged except the description, which gets one more section at its end.
    if (name.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive)) {
      // The leading line break puts the section header on a line of its own even if the
      // description's last line is unended.
      const std::string section =
          "\r\n[MenuBackground]\r\nImage=menubg.bmp\r\nLeftWidth=3\r\nRightWidth=3\r\nTopHeight=3\r\n"
          "BottomHeight=3\r\nTile=1\r\n";
      entry.data.insert(entry.data.end(), section.begin(), section.end());
    }
    entries.push_back(std::move(entry));
  }
  QImage background(64, 64, QImage::Format_RGB32);
  {
    QPainter p(&background);
    p.fillRect(background.rect(), QColor(70, 110, 150));
    // The gradient runs over y 3 to 61, the 58 rows (64 - 2 * 3) left inside the border that the
    // section's widths and heights give.
    QLinearGradient g(0, 3, 0, 61);
    g.setColorAt(0, QColor(250, 252, 254));
    g.setColorAt(1, QColor(226, 231, 236));
    p.fillRect(3, 3, 58, 58, g);
  }
  // The name must be the one the section's Image= line gives.
  entries.push_back({"menubg.bmp", BmpBytes(background)});
  return BuildSkinArchive(entries);
}

struct Fixture {
  std::unique_ptr<TSkinData> skin;
  std::unique_ptr<QMenu> plainMenu, skinnedMenu;
  std::unique_ptr<QWidget> plainWindow, skinnedWindow;
  std::unique_ptr<TWinSkinForm> formSkin;

  static std::unique_ptr<QMenu> Menu() {
    auto menu = std::make_unique<QMenu>();
    for (int i = 0; i < kItems; ++i) {
      QAction* a = menu->addAction(QStringLiteral("菜单项 &%1").arg(i));
      // Every third item, so 10 of 30, has a shortcut for the menu to draw. The numbers repeat:
      // items 0, 3, 6 and 9 get F1, F4, F7 and F10, and item 12 gets F1 again.
      if (i % 3 == 0) a->setShortcut(QKeySequence(QStringLiteral("Ctrl+F%1").arg(i % 12 + 1)));
      // Separators follow items 9, 19 and 29, so the menu holds 33 actions in all.
      if (i % 10 == 9) menu->addSeparator();
    }
    return menu;
  }

  static std::unique_ptr<QWidget> BarWindow() {
    auto w = std::make_unique<QWidget>();
    w->resize(792, 600);
    auto* bar = new QMenuBar(w.get());
    // Kept as a widget inside the window, since a native bar would not be painted by render().
    bar->setNativeMenuBar(false);
    for (int i = 0; i < kBarItems; ++i) bar->addAction(QStringLiteral("命令%1(&%2)").arg(i).arg(i));
    // No layout places the bar, so its height is taken from the size hint once the items are in.
    bar->setGeometry(0, 0, w->width(), bar->sizeHint().height());
    return w;
  }

  Fixture() {
    skin = std::make_unique<TSkinData>();
    const std::vector<uint8_t> archive = SkinWithMenuBackground();
    TMemoryStream stream;
    const int32_t count = static_cast<int32_t>(archive.size());
    // The stream holds a 4-byte length and then the archive's bytes.
    stream.WriteBuffer(&count, 4);
    stream.WriteBuffer(archive.data(), count);
    stream.SetPosition(0);
    skin->ReadSkinStream(stream);
    skin->Loaded();  // creates the manager and hooks the menus
    // Plain ones are made and shown while skinning is off: they never get a
    // popup skin.
    SkinManager->Active = false;
    plainMenu = Menu();
    plainMenu->popup(QPoint(100, 100));
    plainMenu->hide();
    plainWindow = BarWindow();
    // On again before the skinned menu and window are made.
    SkinManager->Active = true;
    skinnedMenu = Menu();
    SkinManager->SkinPopupMenu(skinnedMenu.get());
    skinnedWindow = BarWindow();
    formSkin = std::make_unique<TWinSkinForm>();
    formSkin->SetWindow(skinnedWindow.get());
    formSkin->Attach(skin.get());
    endo::skin::AttachMenuBar(formSkin.get());
    plainWindow->show();
    skinnedWindow->show();
  }
  // The form skin goes first, then the manager, while the menus, windows and skin data still
  // exist: members are destroyed only after this body.
  ~Fixture() {
    formSkin.reset();
    FreeSkinManager();
  }
};

// Made at the first call, from inside a benchmark, because its widgets need a running application;
// later calls share it.
Fixture& TheFixture() {
  static Fixture* fixture = endo::bench::FreedBeforeApplication(new Fixture());
  return *fixture;
}

QMenu& MenuFor(benchmark::State& state) {
  // Must come before SkinManager is used, as the fixture's constructor brings the manager into
  // being.
  Fixture& f = TheFixture();
  SkinManager->Active = state.range(0) != 0;
  state.SetLabel(state.range(0) ? "skinned" : "plain");
  return state.range(0) ? *f.skinnedMenu : *f.plainMenu;
}

// The offscreen platform draws nothing for repaint(): every paint renders
// the widget into an image instead, through the same paint event.
QImage& Target(const QSize& size) {
  // One image shared by the benchmarks: a call with another size replaces what an earlier
  // reference shows.
  static QImage image;
  if (image.size() != size) image = QImage(size, QImage::Format_RGB32);
  return image;
}

void BM_OpenPopup30(benchmark::State& state) {
  QMenu& menu = MenuFor(state);
  for (auto _ : state) {
    menu.popup(QPoint(100, 100));
    menu.render(&Target(menu.size()));
    // Hiding is part of the measured time; without it the next popup() would find the menu already
    // open.
    menu.hide();
  }
}
BENCHMARK(BM_OpenPopup30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MoveHighlight30(benchmark::State& state) {
  QMenu& menu = MenuFor(state);
  // Opened and painted once outside the loop, so that only the moves are measured.
  menu.popup(QPoint(100, 100));
  QImage& target = Target(menu.size());
  menu.render(&target);
  QList<QAction*> items;
  for (QAction* a : menu.actions()) {
    if (!a->isSeparator()) items.append(a);
  }
  for (auto _ : state) {
    // Empty at the start of each pass: the first step repaints one item, the other 29 repaint two,
    // the one left and the one entered.
    QRect previous;
    for (QAction* a : items) {
      menu.setActiveAction(a);
      const QRect now = menu.actionGeometry(a);
      const QRegion changed = QRegion(now) + QRegion(previous);
      // render() puts the region's top left corner at the given offset, so passing that same
      // corner keeps the items at their own place in the image.
      menu.render(&target, changed.boundingRect().topLeft(), changed);
      previous = now;
    }
  }
  menu.hide();
}
BENCHMARK(BM_MoveHighlight30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MenuBarRepaint8(benchmark::State& state) {
  Fixture& f = TheFixture();
  // On for both variants, unlike in MenuFor: here the plain bar differs only in that its window
  // was never attached to a form skin.
  SkinManager->Active = true;
  QWidget& window = state.range(0) ? *f.skinnedWindow : *f.plainWindow;
  auto* bar = window.findChild<QMenuBar*>();
  state.SetLabel(state.range(0) ? "skinned" : "plain");
  QImage& target = Target(bar->size());
  for (auto _ : state) bar->render(&target);
}
BENCHMARK(BM_MenuBarRepaint8)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return endo::bench::RunOffscreenBenchmarks(argc, argv); }
