#pragma once
// Skins for the menu tests: the frame of skin_fixture.h plus a menu
// background (a 3-pixel ring around a plain middle), a MenuItem strip of
// five plainly coloured states and a two-state menu bar, each optional and
// each with sizes a test can make hostile.
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "skin/skin_data.h"
#include "skin_fixture.h"

namespace skin_test {

inline constexpr QRgb kBgRing = qRgb(200, 30, 30);
inline constexpr QRgb kBgMiddle = qRgb(30, 160, 60);
// MenuItem states 1..5.
inline constexpr QRgb kItemStates[5] = {qRgb(10, 60, 200), qRgb(90, 90, 90), qRgb(60, 60, 60), qRgb(250, 200, 0),
                                        qRgb(40, 40, 40)};
inline constexpr QRgb kBarActive = qRgb(20, 120, 180);
inline constexpr QRgb kBarInactive = qRgb(150, 150, 150);

struct MenuSkin {
  bool background = true;
  QSize backgroundSize{20, 20};
  int backgroundMargin = 3;
  int backgroundTile = 0;
  bool item = true;
  QSize itemStateSize{10, 10};  // one state; the strip is five wide
  int itemMargin = 2;
  bool bar = true;
  QSize barStateSize{20, 10};  // one state; the strip is two high
  int barMargin = 2;
  int barTile = 0;
  std::string colours =
      "Menu=240,240,230\nMenuText=10,10,10\nHilight=0,0,128\nHilightText=255,255,255\nButtonShadow=128,128,128\n"
      "ButtonHilight=255,255,0\nMenubar=220,210,200\nMenuBarText=0,0,90\n";
  // More sections (title-bar buttons) and their images.
  std::string extraIni{};
  std::vector<SkinArchiveEntry> extraEntries{};
};

// The BMP of an image; of a large one run-length coded (the same pixels in
// a small part of the bytes to pack).
inline std::vector<uint8_t> LargeBmpBytes(const QImage& image) {
  return int64_t(image.width()) * image.height() >= 1000000 ? RleBmpBytes(image) : BmpBytes(image);
}

inline QImage RingImage(QSize size, int ring) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(kBgRing);
  if (ring < size.width() / 2 && ring < size.height() / 2)
    QPainter(&image).fillRect(ring, ring, size.width() - 2 * ring, size.height() - 2 * ring, QColor(kBgMiddle));
  return image;
}

inline std::vector<uint8_t> MenuArchiveOf(const MenuSkin& m) {
  // The frame skin's images and description, with the menu parts added.
  const FrameSkin s;
  QImage top = Strip(40, s.topHeight, 2, true, s.active, s.inactive);
  QImage bottom = Strip(40, s.side, 2, true, s.active, s.inactive);
  const QImage left = Strip(s.side, 40, 2, false, s.active, s.inactive);
  std::string ini = "[TitlebarSkin]\nSkinName=menus\n[Personality]\n";
  ini += "Top=top.bmp\nTopFrame=2\nLeft=left.bmp\nLeftFrame=2\nRight=left.bmp\nRightFrame=2\n";
  ini += "Bottom=bottom.bmp\nBottomFrame=2\nTextShift=24\nTextRightClip=70\n";
  std::vector<SkinArchiveEntry> entries = {
      {"top.bmp", BmpBytes(top)}, {"left.bmp", BmpBytes(left)}, {"bottom.bmp", BmpBytes(bottom)}};
  if (m.bar) {
    ini += "menuBar=menubar.bmp\nTileMenu=" + std::to_string(m.barTile) +
           "\nTileLeftMenu=" + std::to_string(m.barMargin) + "\nTileRightMenu=" + std::to_string(m.barMargin) + "\n";
    entries.push_back({"menubar.bmp", BmpBytes(Strip(m.barStateSize.width(), m.barStateSize.height(), 2, true,
                                                     kBarActive, kBarInactive))});
  }
  ini += "[Colours]\n" + m.colours;
  if (m.background) {
    const std::string b = std::to_string(m.backgroundMargin);
    ini += "[MenuBackground]\nImage=menubg.bmp\nLeftWidth=" + b + "\nRightWidth=" + b + "\nTopHeight=" + b +
           "\nBottomHeight=" + b + "\nTile=" + std::to_string(m.backgroundTile) + "\n";
    entries.push_back({"menubg.bmp", LargeBmpBytes(RingImage(m.backgroundSize, m.backgroundMargin))});
  }
  if (m.item) {
    const std::string b = std::to_string(m.itemMargin);
    ini += "[MenuItem]\nImage=menuitem.bmp\nLeftWidth=" + b + "\nRightWidth=" + b + "\nTopHeight=" + b +
           "\nBottomHeight=" + b + "\n";
    const int w = m.itemStateSize.width(), h = m.itemStateSize.height();
    QImage strip(std::max(1, w * 5), std::max(1, h), QImage::Format_RGB32);
    strip.fill(Qt::black);
    QPainter p(&strip);
    for (int i = 0; i < 5; ++i) p.fillRect(i * w, 0, w, h, QColor(kItemStates[i]));
    p.end();
    entries.push_back({"menuitem.bmp", LargeBmpBytes(strip)});
  }
  ini += m.extraIni;
  entries.insert(entries.end(), m.extraEntries.begin(), m.extraEntries.end());
  entries.insert(entries.begin(), {"skin.ini", Bytes(endo::codepage::Utf8ToGb(ini))});
  return BuildSkinArchive(entries);
}

}  // namespace skin_test
