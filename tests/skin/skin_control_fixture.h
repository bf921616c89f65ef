#pragma once
// Skins for the control painters: every strip holds frames of one colour
// each (FrameColour(k) for frame k), so a pixel tells which frame was drawn.
#include <QImage>
#include <QPainter>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "skin/skin_data.h"
#include "skin_fixture.h"
#include "skin_test_util.h"

namespace skin_test {

// Frame k (1-based) of a test strip; distinct for k up to 30 and never
// magenta.
inline QRgb FrameColour(int k, int base = 0) { return qRgb(8 * k, 40 + base, 250 - 8 * k); }

// A strip of `frames` frames of w x h, frame k filled with FrameColour(k).
inline QImage FrameStrip(int w, int h, int frames, int base = 0) {
  QImage image(w * frames, h, QImage::Format_RGB32);
  for (int k = 1; k <= frames; ++k)
    QPainter(&image).fillRect((k - 1) * w, 0, w, h, QColor::fromRgb(FrameColour(k, base)));
  return image;
}

inline constexpr QRgb kFace = qRgb(200, 210, 220);      // ButtonFace of the test skins
inline constexpr QRgb kTrackColour = qRgb(30, 60, 90);  // Colours.Scrollbar

struct ControlSkin {
  std::string face = "200,210,220";  // Colours.ButtonFace
  bool buttons = true;               // the "Buttons" image and its check and radio glyphs
  bool scrollbars = true;
  bool thumbs = true;
  bool tabs = true;
  bool tabBorder = true;
  bool combo = true;
  bool progress = true;
  int progressStyle = 0;
  bool header = true;
  bool statusBar = true;
  bool trackbar = true;
  bool upDown = true;
  std::string extraIni;
  std::map<std::string, QImage> extraImages;
  // Replaces images by name ("scroll.bmp", ...): hostile skins.
  std::map<std::string, QImage> replace;
  // Replaces images by name with the BMP file given.
  std::map<std::string, std::vector<uint8_t>> replaceFiles;
};

inline std::vector<uint8_t> ControlArchive(const ControlSkin& s) {
  std::string ini = "[TitlebarSkin]\nSkinName=controls\n[Personality]\n";
  ini += "Top=top.bmp\nTopFrame=2\nLeft=left.bmp\nLeftFrame=2\nRight=left.bmp\nRightFrame=2\n";
  ini += "Bottom=bottom.bmp\nBottomFrame=2\n";
  ini += "[Colours]\nButtonFace=" + s.face + "\nScrollbar=30,60,90\nButtonShadow=100,100,100\n";
  std::map<std::string, QImage> images;
  images["top.bmp"] = Strip(40, 30, 2, true, qRgb(40, 70, 120), qRgb(120, 120, 120));
  images["left.bmp"] = Strip(4, 40, 2, false, qRgb(40, 70, 120), qRgb(120, 120, 120));
  images["bottom.bmp"] = Strip(40, 4, 2, true, qRgb(40, 70, 120), qRgb(120, 120, 120));
  if (s.buttons) {
    ini += "[Buttons]\nBitmap=button.bmp\nCheckButton=check.bmp\nCheckButtonFrame=4\nRadioButton=radio.bmp\n";
    ini += "RadioButtonFrame=4\nNormalColour2=0,0,0\nMouseOverColour2=0,0,255\nPressedColour2=255,0,0\n";
    images["button.bmp"] = FrameStrip(20, 20, 5);
    images["check.bmp"] = FrameStrip(13, 13, 4);
    images["radio.bmp"] = FrameStrip(13, 13, 4, 100);
  }
  if (s.scrollbars) {
    ini += "[Scrollbar]\nImage=scroll.bmp\n[HorzScroll]\nImage=hscroll.bmp\n[VertScroll]\nImage=vscroll.bmp\n";
    images["scroll.bmp"] = FrameStrip(16, 16, 23);
    images["hscroll.bmp"] = FrameStrip(16, 16, 4, 50);
    images["vscroll.bmp"] = FrameStrip(16, 16, 4, 50);
  }
  if (s.thumbs) {
    ini += "[HorzScrollThumb]\nImage=hthumb.bmp\nFrameCount=3\n[VertScrollThumb]\nImage=vthumb.bmp\nFrameCount=3\n";
    images["hthumb.bmp"] = FrameStrip(16, 16, 3, 150);
    images["vthumb.bmp"] = FrameStrip(16, 16, 3, 150);
  }
  if (s.tabs) {
    ini += "[Tabs]\nImage=tab.bmp\nNormalColour2=0,0,0\nMouseOverColour2=0,0,255\n";
    if (s.tabBorder) ini += "Border=tabborder.bmp\n";
    images["tab.bmp"] = FrameStrip(20, 20, 5, 20);
    // The border: left half one colour, right half another, so that turns
    // show.
    QImage border(20, 20, QImage::Format_RGB32);
    border.fill(qRgb(10, 200, 10));
    QPainter(&border).fillRect(0, 0, 20, 5, QColor(200, 10, 10));  // the top edge red
    images["tabborder.bmp"] = border;
  }
  if (s.combo) {
    ini += "[SunkEdge]\nImage=sunk.bmp\n[ComboButton]\nImage=combo.bmp\n";
    images["sunk.bmp"] = FrameStrip(12, 12, 4, 60);
    // The button: left half of each frame its colour, right half white, so
    // the mirrored copy shows.
    QImage combo = FrameStrip(16, 16, 4, 70);
    for (int k = 0; k < 4; ++k) QPainter(&combo).fillRect(k * 16 + 8, 0, 8, 16, Qt::white);
    images["combo.bmp"] = combo;
  }
  if (s.progress) {
    ini += "[Progress]\nBitmap=progress.bmp\nChunk=chunk.bmp\nStyle=" + std::to_string(s.progressStyle) + "\n";
    images["progress.bmp"] = FrameStrip(20, 10, 2, 80);
    images["chunk.bmp"] = FrameStrip(4, 6, 1, 90);
  }
  if (s.header) {
    ini += "[Headerbar]\nImage=header.bmp\n";
    images["header.bmp"] = FrameStrip(20, 18, 5, 110);
  }
  if (s.statusBar) {
    ini += "[StatusBarEdges]\nImage=status.bmp\n[ExtraImages]\nImage=extra.bmp\n";
    images["status.bmp"] = FrameStrip(10, 10, 3, 120);
    images["extra.bmp"] = FrameStrip(9, 9, 5, 130);
  }
  if (s.trackbar) {
    ini += "[Trackbar.ThumbHorz]\nImage=thumbh.bmp\n[Trackbar.ThumbVert]\nImage=thumbv.bmp\n";
    images["thumbh.bmp"] = FrameStrip(10, 18, 5, 140);
    images["thumbv.bmp"] = FrameStrip(18, 10, 5, 145);
  }
  if (s.upDown) {
    ini += "[UpDown.Vert]\nImage=updownv.bmp\nGlyphImage=updownglyph.bmp\n";
    images["updownv.bmp"] = FrameStrip(16, 10, 8, 160);
    images["updownglyph.bmp"] = FrameStrip(3, 3, 8, 170);
  }
  ini += s.extraIni;
  for (const auto& [name, image] : s.extraImages) images[name] = image;
  for (const auto& [name, image] : s.replace) images[name] = image;
  std::vector<SkinArchiveEntry> entries;
  entries.push_back({"skin.ini", Bytes(endo::codepage::Utf8ToGb(ini))});
  for (const auto& [name, image] : images)
    if (!s.replaceFiles.count(name)) entries.push_back({name, BmpBytes(image)});
  for (const auto& [name, file] : s.replaceFiles) entries.push_back({name, file});
  return BuildSkinArchive(entries);
}

inline std::unique_ptr<TSkinData> MakeControlSkin(const ControlSkin& s = {}) {
  auto data = std::make_unique<TSkinData>();
  LoadInto(*data, ControlArchive(s));
  return data;
}

}  // namespace skin_test
