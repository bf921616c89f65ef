#pragma once
// The arithmetic of the control painters, apart from any widget: the state
// index of the button family, the glyph frame of check and radio boxes, the
// places of scroll bars and of their thumbs, the hit test along a bar and
// the filled part of a progress bar. Every product of a count and a length
// is formed in 64 bits, so ranges up to 2^31 and bars of any pixel length
// never overflow.
#include <QRect>
#include <cstdint>

namespace endo::skin {

// The painter's state flags.
inline constexpr int kStateHot = 1;
inline constexpr int kStatePressed = 2;

// State index of a button face: 2 pressed; else 4 focused or hot; else 1.
// The button family takes 3 whenever the control is disabled.
int ButtonStateIndex(bool pressed, bool focused, bool hot, bool enabled);
// The combo box takes 3 only when none of the first three applies.
int ComboStateIndex(bool pressed, bool focused, bool hot, bool enabled);

// Frame of a check or radio glyph: 4 when indeterminate; else the checked
// state (2 checked, 1 not) plus 2 when disabled.
int CheckGlyphFrame(bool checked, bool indeterminate, bool enabled);

// Windows' MulDiv: a * b / c rounded to the nearest, -1 when c is 0; the
// product is not formed in 32 bits.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// Where the bars of a scrolling control go (window coordinates). W and H are
// the window's size, the client its inner size, B the bar thickness, edge
// the border when there is no bar to measure it from.
struct TScrollBarLayout {
  QRect HorzBar, VertBar, SizeBox;
  int Edge = 0;
};
TScrollBarLayout LayoutScrollBars(int W, int H, int clientWidth, int clientHeight, int B, int edge, bool horz,
                                  bool vert, bool leftScrollBar);

// One bar's scroll state as the painter reads it: nMax is the last value
// the page can reach the end of (the control's maximum plus its page less 1).
struct TScrollInfo {
  int64_t nMin = 0, nMax = 0, nPage = 0, nPos = 0;
};

struct TBarMetrics {
  int ArrowSize = 0;    // length of each arrow
  int TrackLength = 0;  // what lies between the arrows
  int ThumbSize = 0;
  int ThumbPos = 0;  // from the end of the first arrow
};

// Thumb metrics of a bar of the given length and thickness B. minThumb is
// the least thumb with a page, noPageThumb the thumb without one. Returns
// false (and leaves metrics as they were) when the range is not positive.
// With range1 set the range counts one more (the stand-alone scroll bar:
// range + 1 and range - page + 1).
bool ComputeBarMetrics(int length, int B, const TScrollInfo& info, int minThumb, int noPageThumb, bool range1,
                       TBarMetrics& metrics);
// Arrow length and track length of a bar; two arrows of half its length
// each when the bar is shorter than two arrows.
void ArrowsOfBar(int length, int B, TBarMetrics& metrics);

// Hit test at position p along a bar (0 at its start).
enum class TBarPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };
TBarPart HitTestBar(int p, const TBarMetrics& metrics);

// Width of the filled part of a progress bar of the given width: counts
// from the minimum, nothing when maximum <= minimum or position <= minimum,
// at most the width.
int ProgressFillWidth(int64_t position, int64_t minimum, int64_t maximum, int width);

}  // namespace endo::skin
