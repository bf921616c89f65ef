// fuzz-deps: endo_skin
// Skin descriptions (GB2312 ini text) with menu parts, parsed into a skin
// whose archive holds a few fixed images, then used to paint a skinned popup
// menu (items of every kind) and a skinned menu bar: measuring, background,
// frame, items and bar must stay bounded whatever the description says.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/skin_fuzz_images.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_reader.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"menus.ini",
           "[Personality]\r\nmenuBar=strip.bmp\r\nTileMenu=1\r\nTileLeftMenu=4\r\nTileRightMenu=4\r\n"
           "[MenuBackground]\r\nImage=strip.bmp\r\nLeftWidth=3\r\nRightWidth=3\r\nTopHeight=3\r\nBottomHeight=3\r\n"
           "Tile=1\r\n[MenuItem]\r\nImage=strip.bmp\r\nLeftWidth=2\r\nRightWidth=2\r\nTopHeight=2\r\n"
           "BottomHeight=2\r\nTrans=1\r\n[Colours]\r\nMenuText=10,10,10\r\nButtonShadow=10,10,10\r\n"},
          {"hostile.ini",
           "[Personality]\r\nmenuBar=dot.bmp\r\nTileMenu=0\r\nTileLeftMenu=-7\r\nTileRightMenu=99999\r\n"
           "[MenuBackground]\r\nImage=dot.bmp\r\nLeftWidth=100000\r\nRightWidth=-3\r\nTopHeight=5000\r\n"
           "BottomHeight=0\r\nTile=1\r\n[MenuItem]\r\nImage=narrow.bmp\r\nLeftWidth=-2147483648\r\n"
           "RightWidth=2147483647\r\nTile=1\r\n"},
          {"overflow.ini",
           "[Personality]\r\nmenuBar=strip.bmp\r\nTileMenu=1\r\nTileLeftMenu=2147483647\r\n"
           "TileRightMenu=2147483647\r\n[MenuBackground]\r\nImage=strip.bmp\r\nLeftWidth=2147483647\r\n"
           "RightWidth=2147483647\r\nTopHeight=2147483647\r\nBottomHeight=2147483647\r\n[MenuItem]\r\n"
           "Image=strip.bmp\r\nLeftWidth=2147483647\r\nRightWidth=2147483647\r\nTopHeight=2147483647\r\n"
           "BottomHeight=2147483647\r\n"},
          {"tall.ini",
           "[MenuItem]\r\nImage=tall.bmp\r\nLeftWidth=1\r\nTopHeight=19000\r\nBottomHeight=1000\r\n"
           "[MenuBackground]\r\nImage=tall.bmp\r\n"}};
}

// Images the descriptions may name: a five-state strip, a single pixel, a
// strip narrower than its five states and a very tall one.
const TSkinReader& Images() {
  static TSkinReader reader;
  static const bool loaded = [] {
    return endo::fuzz::LoadSkinImages(
        reader, {{"skin.ini", {'[', 'x', ']'}},
                 {"strip.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(100, 20, qRgb(40, 70, 120)))},
                 {"dot.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(1, 1, qRgb(200, 10, 10)))},
                 {"narrow.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(4, 20, qRgb(10, 200, 10)))},
                 {"tall.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(5, 20000, qRgb(10, 20, 30)))}});
  }();
  (void)loaded;
  return reader;
}

QMenu* FilledMenu(QWidget* owner) {
  auto* menu = new QMenu(owner);
  menu->addAction(QString(300, QLatin1Char('W')))->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F12")));
  menu->addAction(QStringLiteral("&"));
  menu->addAction(QString());
  menu->addSeparator();
  QAction* checked = menu->addAction(QStringLiteral("&Checked"));
  checked->setCheckable(true);
  checked->setChecked(true);
  menu->addAction(QStringLiteral("Disabled"))->setEnabled(false);
  menu->setDefaultAction(menu->addAction(QStringLiteral("Default")));
  menu->addMenu(QStringLiteral("&Sub"))->addAction(QStringLiteral("Leaf"));
  return menu;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  endo::fuzz::StartSkinApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto skin = std::make_unique<TSkinData>();
  try {
    skin->ParseSkinIni(std::string(reinterpret_cast<const char*>(data), size), Images());
  } catch (const Exception&) {
    // A description the skin cannot use is reported.
    return 0;
  }
  skin->Loaded();  // registers with the manager
  SkinManager->Active = true;
  QWidget window;
  window.resize(300, 200);
  auto* bar = new QMenuBar(&window);
  bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open"));
  bar->addAction(QString());
  bar->addAction(QStringLiteral("&Run"));
  bar->setGeometry(0, 0, 300, 24);
  QMenu* menu = FilledMenu(&window);
  {
    TWinSkinForm form;
    form.SetWindow(&window);
    form.Attach(skin.get());
    endo::skin::AttachMenuBar(&form);
    SkinManager->SkinPopupMenu(menu);
    menu->setActiveAction(menu->actions().front());
    menu->resize(menu->sizeHint().boundedTo(QSize(4000, 4000)));
    QImage target(menu->size(), QImage::Format_RGB32);
    menu->render(&target);
    QImage barTarget(bar->size(), QImage::Format_RGB32);
    bar->setActiveAction(bar->actions().back());
    bar->render(&barTarget);
    form.Unskin();
  }
  skin.reset();  // its popup skins go with it
  return 0;
}
