/*
 * Integer arithmetic without stored state: each result depends only on the arguments and the
 * record passed in. For a bar, ComputeBarMetrics takes arrows and track from ArrowsOfBar, then
 * scales page and position onto the track with MulDiv64. HitTestBar reads that same record, so it
 * must be filled first.
 */
#include "skin/skin_control_geometry.h"

#include <algorithm>

namespace endo::skin {

int ButtonStateIndex(bool pressed, bool focused, bool hot, bool enabled) {
  if (!enabled) return 3;
  if (pressed) return 2;
  if (focused || hot) return 4;
  return 1;
}

// Unlike ButtonStateIndex, a disabled combo that is still pressed gives 2, not 3.
int ComboStateIndex(bool pressed, bool focused, bool hot, bool enabled) {
  if (pressed) return 2;
  if (focused || hot) return 4;
  return enabled ? 1 : 3;
}

// Indeterminate ignores enabled, and its frame 4 is also that of a checked, disabled box (2 + 2).
int CheckGlyphFrame(bool checked, bool indeterminate, bool enabled) {
  if (indeterminate) return 4;
  const int state = checked ? 2 : 1;
  return enabled ? state : state + 2;
}

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // |a|, |b| < 2^32 in every use: the product fits in 64 bits.
  const int64_t product = a * b;
  const bool negative = (product < 0) != (c < 0);
  const int64_t num = product < 0 ? -product : product;
  const int64_t den = c < 0 ? -c : c;
  // Adding half the divisor to the magnitudes rounds halves away from zero: -7 / 2 becomes (7 + 1)
  // / 2 = 4, then -4.
  const int64_t q = (num + den / 2) / den;
  return negative ? -q : q;
}

TScrollBarLayout LayoutScrollBars(int W, int H, int clientWidth, int clientHeight, int B, int edge, bool horz,
                                  bool vert, bool leftScrollBar) {
  TScrollBarLayout l;
  int E = edge;
  if (vert) {
    // What client and bar leave over is split between two borders: W 200, client 180, B 16 give 2.
    // With both bars, the width decides.
    E = (W - clientWidth - B) / 2;
  } else if (horz) {
    E = (H - clientHeight - B) / 2;
  }
  l.Edge = E;
  // Rectangles from edges (left, top, right, bottom exclusive).
  auto R = [](int left, int top, int right, int bottom) {
    // QRect's corner constructor includes the bottom-right point, hence the -1.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
  };
  if (!leftScrollBar) {
    if (horz && vert) {
      l.HorzBar = R(E, H - E - B, W - E - B, H - E);
      l.VertBar = R(W - E - B, E, W - E, H - E - B);
      l.SizeBox = R(W - E - B, H - E - B, W - E, H - E);
    } else if (vert) {
      l.VertBar = R(W - E - B, E, W - E, H - E);
    } else if (horz) {
      l.HorzBar = R(E, H - E - B, W - E, H - E);
    }
  } else {
    if (horz && vert) {
      l.HorzBar = R(E + B, H - E - B, W - E, H - E);
      l.VertBar = R(E, E, E + B, H - E - B);
      l.SizeBox = R(E, H - E - B, E + B, H - E);
    } else if (vert) {
      l.VertBar = R(E, E, E + B, H - E);
    } else if (horz) {
      l.HorzBar = R(E, H - E - B, W - E, H - E);
    }
  }
  return l;
}

void ArrowsOfBar(int length, int B, TBarMetrics& m) {
  length = std::max(0, length);
  B = std::max(0, B);
  if (length < 2 * B) {
    // An odd length leaves one pixel outside both arrows: 15 gives 7 and 7.
    m.ArrowSize = length / 2;
    m.TrackLength = 0;
  } else {
    m.ArrowSize = B;
    m.TrackLength = length - 2 * B;
  }
}

bool ComputeBarMetrics(int length, int B, const TScrollInfo& info, int minThumb, int noPageThumb, bool range1,
                       TBarMetrics& m) {
  TBarMetrics next = m;
  ArrowsOfBar(length, B, next);
  const int64_t range = info.nMax - info.nMin + (range1 ? 1 : 0);
  if (range <= 0 || (range1 && range - 1 < 0)) {
    // Without a range the arrows and track are still updated; the thumb fields keep the caller's
    // values.
    m.ArrowSize = next.ArrowSize;
    m.TrackLength = next.TrackLength;
    return false;
  }
  const int64_t track = next.TrackLength;
  int64_t thumb = info.nPage != 0 ? std::max<int64_t>(MulDiv64(info.nPage, track, range), minThumb) : noPageThumb;
  // Capping at the track keeps track - thumb from going negative below.
  thumb = std::min(thumb, track);
  int64_t pos = 0;
  if (info.nPage == range) {
    // A page filling the range leaves the thumb one pixel short of the track, at position 0.
    thumb = std::max<int64_t>(0, thumb - 1);
  } else {
    const int64_t span = range - info.nPage;
    // A page larger than the range leaves the thumb at the start.
    pos = span > 0 ? MulDiv64(info.nPos - info.nMin, track - thumb, span) : 0;
    pos = std::clamp<int64_t>(pos, 0, std::max<int64_t>(0, track - thumb));
  }
  next.ThumbSize = static_cast<int>(std::max<int64_t>(0, thumb));
  next.ThumbPos = static_cast<int>(pos);
  m = next;
  return true;
}

TBarPart HitTestBar(int p, const TBarMetrics& m) {
  // Each part excludes its end: arrow 16, ThumbPos 76 and ThumbSize 17 put the thumb at 92 to 108.
  const int64_t P = p;
  if (P < 0) return TBarPart::None;
  if (P < m.ArrowSize) return TBarPart::LineUp;
  if (P < int64_t(m.ArrowSize) + m.ThumbPos) return TBarPart::PageUp;
  if (P < int64_t(m.ArrowSize) + m.ThumbPos + m.ThumbSize) return TBarPart::Thumb;
  if (P < int64_t(m.ArrowSize) + m.TrackLength) return TBarPart::PageDown;
  if (P < 2 * int64_t(m.ArrowSize) + m.TrackLength) return TBarPart::LineDown;
  return TBarPart::None;
}

int ProgressFillWidth(int64_t position, int64_t minimum, int64_t maximum, int width) {
  if (maximum <= minimum || position <= minimum || width <= 0) return 0;
  const int64_t done = std::min(position, maximum) - minimum;
  // done and the range are below 2^32 and width below 2^31.
  return static_cast<int>(done * width / (maximum - minimum));
}

}  // namespace endo::skin
