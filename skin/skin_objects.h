#pragma once
// The parsed pieces of a skin: image strips with their margins, frame counts
// and colours, as the skin description gives them. Every object owns its
// images. A strip holds Frame state images of equal size, side by side unless
// the user of the object says they are stacked; state 1 is the first.
#include <QImage>
#include <QString>
#include <cstdint>

#include "platform/core/color.h"

class TDataSkinObject {
 public:
  virtual ~TDataSkinObject() = default;

  // Margins in pixels: the parts of one state image drawn unscaled at the
  // edges.
  int32_t LeftWidth = 0;
  int32_t TopHeight = 0;
  int32_t RightWidth = 0;
  int32_t BottomHeight = 0;
  QImage Bitmap;      // the image strip (null when the skin names none)
  int32_t Trans = 0;  // 1: pixels of colour $FF00FF are transparent
  int32_t Tile = 0;   // mode of the middle part (0 stretch, 1 tile)
  QString Name;       // section or border name
  int32_t Frame = 0;  // number of state images in Bitmap
  int32_t Style = 0;
  int32_t NormalColour = -1;
  int32_t MouseOverColour = -1;
  int32_t PressedColour = -1;
  TColor NormalColour2 = clBtnText;
  TColor MouseOverColour2 = clBtnText;
  TColor PressedColour2 = clBtnText;
};

// An object with a second image (window borders, tabs, progress bar, combo
// button, up-down glyphs).
class TDataSkinBorder : public TDataSkinObject {
 public:
  QImage Bitmap2;
};

class TDataSkinButton : public TDataSkinObject {
 public:
  QImage CheckBitmap;
  QImage RadioBitmap;
  int32_t RadioButtonFrame = 0;
  int32_t CheckButtonFrame = 0;
};

// The caption. Its margins hold TextShift (LeftWidth), TextShiftVert
// (TopHeight) and TextRightClip (RightWidth).
class TDataSkinTitle : public TDataSkinObject {
 public:
  int32_t TextAlignment = 0;  // 0 left at TextShift, 1 centred, 2 right
  int32_t Textbackground = 0;
  int32_t FontHeight = 14;
  int32_t TXTBackleft = 0;
  int32_t TXTBackRight = 0;
  TColor ActiveText = clNone;  // clNone: the skin gives no colour
  TColor InActiveText = clNone;
};

// A title-bar button.
class TDataSkinSysButton : public TDataSkinObject {
 public:
  int32_t Action = 0;
  int32_t Align = 0;
  int32_t Xcoord = 0;
  int32_t Ycoord = 0;
  int32_t CombineOp = -1;
  int32_t Visibility = 0;
  int32_t Visibility1 = 0;
};

// The optional objects of a skin, each absent when its section names no
// image. Kinds marked "second image" are TDataSkinBorder objects.
enum class TSkinObjectKind : int {
  GroupBoxEdge = 0,
  Toolbars,
  Tabs,  // second image "Border"
  StatusBarEdges,
  ComboButton,  // second image: the mirrored Bitmap
  SunkEdge,
  ExtraImages,
  Headerbar,
  MenuItem,
  MenuBackground,
  Scrollbar,
  HorzScroll,
  VertScroll,
  HorzScrollThumb,
  VertScrollThumb,
  TrackbarThumbHorz,
  TrackbarThumbVert,
  TrackbarThumbLeft,
  TrackbarThumbRight,
  TrackbarThumbUp,
  TrackbarThumbDown,
  UpDownHorz,  // second image "GlyphImage"
  UpDownVert,  // second image "GlyphImage"
  Progress,    // second image "Chunk"
  menuBar,
  Count
};

// Section name of an optional object ("Trackbar.ThumbHorz", "menuBar", ...).
QString SkinObjectSectionName(TSkinObjectKind kind);
