#pragma once
// Small skins made in the tests: borders of known sizes and colours,
// optional magenta corners, and title-bar buttons, loaded into a TSkinData.
#include <QImage>
#include <QPainter>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "skin/skin_data.h"
#include "skin_test_util.h"

namespace skin_test {

struct FrameSkin {
  int topHeight = 30;  // caption height (one state)
  int side = 4;        // left, right and bottom border sizes
  int topTrans = 0, leftTrans = 0, rightTrans = 0, bottomTrans = 0;
  bool magentaCorners = true;  // top-left 3x3 of the Top (and bottom-left of Bottom) magenta
  QRgb active = qRgb(40, 70, 120), inactive = qRgb(120, 120, 120);
  std::string extraIni;                              // more sections (buttons)
  std::string colours = "ButtonFace=200,210,220\n";  // keys of [Colours] besides the title texts
  bool buttons = true;
};

// A state strip: `frames` states stacked (vertical) or side by side.
inline QImage Strip(int w, int h, int frames, bool stacked, QRgb first, QRgb second) {
  const int W = stacked ? w : w * frames, H = stacked ? h * frames : h;
  QImage image(W, H, QImage::Format_RGB32);
  for (int i = 0; i < frames; ++i) {
    const QRect r = stacked ? QRect(0, i * h, w, h) : QRect(i * w, 0, w, h);
    QPainter(&image).fillRect(r, QColor::fromRgb(i == 0 ? first : second));
  }
  return image;
}

inline std::vector<uint8_t> ArchiveOf(const FrameSkin& s) {
  QImage top = Strip(40, s.topHeight, 2, true, s.active, s.inactive);
  QImage bottom = Strip(40, s.side, 2, true, s.active, s.inactive);
  if (s.magentaCorners) {
    QPainter(&top).fillRect(0, 0, 3, 3, QColor(255, 0, 255));
    QPainter(&bottom).fillRect(0, s.side - 1, 3, 1, QColor(255, 0, 255));
  }
  const QImage left = Strip(s.side, 40, 2, false, s.active, s.inactive);
  std::string ini = "[TitlebarSkin]\nSkinName=test\n[Personality]\n";
  ini += "Top=top.bmp\nTopFrame=2\nTopTrans=" + std::to_string(s.topTrans) + "\n";
  ini += "Left=left.bmp\nLeftFrame=2\nLeftTrans=" + std::to_string(s.leftTrans) + "\n";
  ini += "Right=left.bmp\nRightFrame=2\nRightTrans=" + std::to_string(s.rightTrans) + "\n";
  ini += "Bottom=bottom.bmp\nBottomFrame=2\nBottomTrans=" + std::to_string(s.bottomTrans) + "\n";
  ini += "TextShift=24\nTextRightClip=70\n";
  ini += "[Colours]\n" + s.colours + "TitleTextActive=255,255,255\n";
  if (s.buttons) {
    ini +=
        "[Button.Close]\nAction=0\nAlign=1\nXcoord=22\nYcoord=4\nVisibility=0\nVisibility1=0\nframe=4\n"
        "ButtonImage=close.bmp\n"
        "[Button.Maximize]\nAction=1\nAlign=1\nXcoord=40\nYcoord=4\nVisibility=2\nVisibility1=6\nframe=4\n"
        "ButtonImage=max.bmp\n"
        "[Button.Restore]\nAction=1\nAlign=1\nXcoord=40\nYcoord=4\nVisibility=1\nVisibility1=6\nframe=4\n"
        "ButtonImage=max.bmp\n"
        "[Button.Minimize]\nAction=2\nAlign=1\nXcoord=58\nYcoord=4\nVisibility=0\nVisibility1=8\nframe=4\n"
        "ButtonImage=min.bmp\n";
  }
  ini += s.extraIni;
  const QImage close = Strip(16, 16, 4, false, qRgb(200, 40, 40), qRgb(250, 90, 90));
  const QImage max = Strip(16, 16, 4, false, qRgb(40, 160, 40), qRgb(90, 220, 90));
  const QImage min = Strip(16, 16, 4, false, qRgb(200, 200, 40), qRgb(240, 240, 90));
  return BuildSkinArchive({{"skin.ini", Bytes(endo::codepage::Utf8ToGb(ini))},
                           {"top.bmp", BmpBytes(top)},
                           {"left.bmp", BmpBytes(left)},
                           {"bottom.bmp", BmpBytes(bottom)},
                           {"close.bmp", BmpBytes(close)},
                           {"max.bmp", BmpBytes(max)},
                           {"min.bmp", BmpBytes(min)}});
}

// Loads the archive into the component as its stored skin stream.
inline void LoadInto(TSkinData& data, const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> bytes = Le32(static_cast<int64_t>(archive.size()));
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  TMemoryStream stream = StreamOf(bytes);
  data.ReadSkinStream(stream);
}

inline std::unique_ptr<TSkinData> MakeSkin(const FrameSkin& s = {}) {
  auto data = std::make_unique<TSkinData>();
  LoadInto(*data, ArchiveOf(s));
  return data;
}

}  // namespace skin_test
