#pragma once
// TColor: a colour as the forms and settings store it: red in bits 0-7,
// green in 8-15, blue in 16-23. Values with the top byte 0xFF are system
// colours (index in the low byte) and map to the palette of the running
// style; clNone and clDefault are the two special values.
#include <QColor>
#include <cstdint>

using TColor = int32_t;

constexpr TColor RGBColor(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

namespace endo {
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }
}  // namespace endo
constexpr TColor clScrollBar = endo::SystemColor(0);
constexpr TColor clBackground = endo::SystemColor(1);
constexpr TColor clActiveCaption = endo::SystemColor(2);
constexpr TColor clInactiveCaption = endo::SystemColor(3);
constexpr TColor clMenu = endo::SystemColor(4);
constexpr TColor clWindow = endo::SystemColor(5);
constexpr TColor clWindowFrame = endo::SystemColor(6);
constexpr TColor clMenuText = endo::SystemColor(7);
constexpr TColor clWindowText = endo::SystemColor(8);
constexpr TColor clCaptionText = endo::SystemColor(9);
constexpr TColor clActiveBorder = endo::SystemColor(10);
constexpr TColor clInactiveBorder = endo::SystemColor(11);
constexpr TColor clAppWorkSpace = endo::SystemColor(12);
constexpr TColor clHighlight = endo::SystemColor(13);
constexpr TColor clHighlightText = endo::SystemColor(14);
constexpr TColor clBtnFace = endo::SystemColor(15);
constexpr TColor clBtnShadow = endo::SystemColor(16);
constexpr TColor clGrayText = endo::SystemColor(17);
constexpr TColor clBtnText = endo::SystemColor(18);
constexpr TColor clInactiveCaptionText = endo::SystemColor(19);
constexpr TColor clBtnHighlight = endo::SystemColor(20);
constexpr TColor cl3DDkShadow = endo::SystemColor(21);
constexpr TColor cl3DLight = endo::SystemColor(22);
constexpr TColor clInfoText = endo::SystemColor(23);
constexpr TColor clInfoBk = endo::SystemColor(24);

// The RGB value of a colour: system colours resolved through the
// application palette; clNone/clDefault give black.
TColor ColorToRGB(TColor color);

namespace endo {

// True for system colours (top byte 0xFF).
constexpr bool IsSystemColor(TColor c) { return (static_cast<uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }
// TColor -> QColor (opaque); clNone gives a transparent QColor.
QColor ColorToQColor(TColor color);
// QColor -> TColor (alpha dropped).
TColor QColorToColor(const QColor& color);

}  // namespace endo
