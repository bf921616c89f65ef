/*
 * Paints edit buttons and check boxes in system colours, runs the mouse behaviour of the button
 * control and holds the stored button descriptions. PaintTo hands every style but the glyph one to
 * PaintEditButton, which fits the rectangle and fetches a ready face from the shared cache; on a
 * miss the cache draws it through DrawEditButtonFace or DrawCheckBoxFace. A press sets state_
 * before downButton_ is worked out from it, then raises OnDown, which a timer can repeat until the
 * release. Cached faces keep the colours they were drawn with until FlushButtonsBitmapCache is
 * called.
 */
#include "grid/editors/edit_buttons.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Rectangles with exclusive right and bottom edges: the face geometry is
// easiest to follow in edges.
struct Edges {
  int l, t, r, b;
  static Edges Of(const QRect& q) { return {q.x(), q.y(), q.x() + q.width(), q.y() + q.height()}; }
  // An inverted rectangle, such as one shrunk past its middle, becomes an empty one.
  QRect ToQ() const { return QRect(l, t, std::max(0, r - l), std::max(0, b - t)); }
  int W() const { return r - l; }
  int H() const { return b - t; }
  Edges Inflated(int d) const { return {l - d, t - d, r + d, b + d}; }
};

QColor Sys(TColor c) { return endo::ColorToQColor(c); }

void Fill(QPainter& p, const Edges& e, const QColor& c) {
  if (e.W() > 0 && e.H() > 0) p.fillRect(e.ToQ(), c);
}

// A one-pixel frame inside the rectangle.
void FrameRect(QPainter& p, const Edges& e, const QColor& c) {
  if (e.W() <= 0 || e.H() <= 0) return;
  Fill(p, {e.l, e.t, e.r, e.t + 1}, c);
  Fill(p, {e.l, e.b - 1, e.r, e.b}, c);
  Fill(p, {e.l, e.t, e.l + 1, e.b}, c);
  Fill(p, {e.r - 1, e.t, e.r, e.b}, c);
}

// One ring of an edge: top-left lines in one colour, bottom-right in another.
void EdgeRing(QPainter& p, const Edges& e, const QColor& topLeft, const QColor& bottomRight) {
  if (e.W() <= 0 || e.H() <= 0) return;
  // The top and left lines stop one pixel short, so the top-right and bottom-left corners take the
  // bottom-right colour.
  Fill(p, {e.l, e.t, e.r - 1, e.t + 1}, topLeft);
  Fill(p, {e.l, e.t, e.l + 1, e.b - 1}, topLeft);
  Fill(p, {e.l, e.b - 1, e.r, e.b}, bottomRight);
  Fill(p, {e.r - 1, e.t, e.r, e.b}, bottomRight);
}

enum class EdgeKind { Raised, Sunken, RaisedInner, SunkenInner };

void DrawEdge(QPainter& p, const Edges& e, EdgeKind kind, bool middle) {
  switch (kind) {
    case EdgeKind::Raised:
      EdgeRing(p, e, Sys(cl3DLight), Sys(cl3DDkShadow));
      EdgeRing(p, e.Inflated(-1), Sys(clBtnHighlight), Sys(clBtnShadow));
      break;
    case EdgeKind::Sunken:
      EdgeRing(p, e, Sys(clBtnShadow), Sys(clBtnHighlight));
      EdgeRing(p, e.Inflated(-1), Sys(cl3DDkShadow), Sys(cl3DLight));
      break;
    case EdgeKind::RaisedInner:
      EdgeRing(p, e, Sys(clBtnHighlight), Sys(clBtnShadow));
      break;
    case EdgeKind::SunkenInner:
      EdgeRing(p, e, Sys(cl3DDkShadow), Sys(cl3DLight));
      break;
  }
  if (middle) {
    // Raised and Sunken have two rings, the inner kinds one; the fill starts inside them.
    int d = (kind == EdgeKind::Raised || kind == EdgeKind::Sunken) ? 2 : 1;
    Fill(p, e.Inflated(-d), Sys(clBtnFace));
  }
}

// Squares or bars in the enabled look, or the disabled look: a highlight
// copy one pixel right and down under the shadow-coloured shape.
template <class DrawShape>
void DrawInState(QPainter& p, bool enabled, DrawShape shape) {
  if (enabled) {
    shape(0, Sys(clBtnText));
  } else {
    // The highlight has to go first: the shadow-coloured shape then covers it where the two
    // overlap.
    shape(1, Sys(clBtnHighlight));
    shape(0, Sys(clBtnShadow));
  }
}

enum class Arrow { ComboDown, Up, Down };

// The scroll-arrow frame control: a push-button frame and a filled triangle.
void DrawScrollFrame(QPainter& p, Edges e, Arrow arrow, bool pushed, bool flat, bool enabled) {
  if (e.W() <= 0 || e.H() <= 0) return;
  Fill(p, e, Sys(clBtnFace));
  if (flat || pushed)
    FrameRect(p, e, Sys(clBtnShadow));
  else
    DrawEdge(p, e, EdgeKind::Raised, false);
  // A 17 by 17 frame gives (17 - 4) / 4 + 1 = 4 rows, which are 7, 5, 3 and 1 pixels wide in a
  // downward arrow. Sides under 8 give a single row.
  int side = std::min(e.W(), e.H());
  int rows = std::max(1, (side - 4) / 4 + 1);
  int cx = e.l + (e.W() - 1) / 2 + (pushed ? 1 : 0);
  int cy = e.t + (e.H() - rows) / 2 + (pushed ? 1 : 0);
  DrawInState(p, enabled, [&](int off, const QColor& c) {
    for (int i = 0; i < rows; ++i) {
      int half = (arrow == Arrow::Up) ? i : rows - 1 - i;
      Fill(p, {cx - half + off, cy + i + off, cx + half + 1 + off, cy + i + 1 + off}, c);
    }
  });
}

// The check-box frame control: a sunken box with a check mark.
void DrawCheckFrame(QPainter& p, Edges e, TCheckBoxState state, bool enabled) {
  if (e.W() <= 0 || e.H() <= 0) return;
  DrawEdge(p, e, EdgeKind::Sunken, false);
  Edges in = e.Inflated(-2);
  Fill(p, in, (state == cbGrayed || !enabled) ? Sys(clBtnFace) : Sys(clWindow));
  if (state == cbUnchecked) return;
  QColor mark = (state == cbGrayed || !enabled) ? Sys(clBtnShadow) : Sys(clWindowText);
  // A check of three-pixel-thick strokes scaled to the box.
  int w = in.W(), h = in.H();
  if (w < 3 || h < 3) return;
  // In a 9 by 9 interior, counted from its top-left corner, the stroke falls from (1, 3) to (3, 5)
  // and then rises to (8, 1).
  int x0 = in.l + w / 5, xm = in.l + w * 2 / 5, x1 = in.r - w / 5;
  int ym = in.t + h * 3 / 5;
  int thick = std::max(1, h / 5);
  for (int x = x0; x <= x1; ++x) {
    int y = x <= xm ? ym - (xm - x) : ym - (x - xm) * (ym - in.t - h / 5) / std::max(1, x1 - xm);
    Fill(p, {x, y, x + 1, std::min(in.b, y + thick)}, mark);
  }
}

int CheckBoxOffset(int surplus) { return surplus / 2; }

}  // namespace

TButtonDrawStyleEh EditButtonDrawStyle(TEditButtonStyleEh style) {
  switch (style) {
    case ebsEllipsisEh:
      return bdsEllipsisEh;
    case ebsUpDownEh:
      return bdsUpDownEh;
    case ebsPlusEh:
      return bdsPlusEh;
    case ebsMinusEh:
      return bdsMinusEh;
    case ebsDropDownEh:
    case ebsGlyphEh:
      break;
  }
  return bdsDropDownEh;
}

// The slow path of GetButtonBitmap: a linear search by the full key, which also serves keys that
// have no code, then drawing. Entries are held by pointer, so last_ and the references handed out
// stay valid while entries_ grows, until Clear.
const QPixmap& TButtonsBitmapCache::Find(TButtonBitmapKeyEh key, uint64_t code) {
  key.Width = std::max(0, key.Width);
  key.Height = std::max(0, key.Height);
  for (const auto& e : entries_)
    if (e->key == key) {
      last_ = e.get();
      return e->bitmap;
    }
  auto entry = std::make_unique<Entry>();
  entry->key = key;
  entry->code = code;
  entry->bitmap = QPixmap(key.Width, key.Height);
  // A zero width or height gives a null pixmap, which cannot be painted on but is still stored, so
  // the same key is found next time.
  if (!entry->bitmap.isNull()) {
    entry->bitmap.fill(Sys(clBtnFace));
    QPainter p(&entry->bitmap);
    QRect r(0, 0, key.Width, key.Height);
    // Check boxes are drawn enabled whatever the key says.
    if (key.Style == bdsCheckBoxEh)
      DrawCheckBoxFace(p, r, TCheckBoxState(key.Down), true, key.Flat);
    else if (key.Style >= bdsDropDownEh && key.Style <= bdsMinusEh)
      DrawEditButtonFace(p, key.Style, r, key.Enabled, key.Flat, key.Hot, key.Down != 0, key.BottomHalf);
  }
  entries_.push_back(std::move(entry));
  last_ = entries_.back().get();
  return last_->bitmap;
}

TButtonsBitmapCache& GlobalButtonsBitmapCache() {
  static TButtonsBitmapCache cache;
  return cache;
}

// A reference still held from GetButtonBitmap dangles after this call.
void FlushButtonsBitmapCache() { GlobalButtonsBitmapCache().Clear(); }

// A flat button that is not hot gives up its outer pixel all round to the host's colour, and the
// cached face is made for the smaller rectangle inside. Hot and non-flat buttons use the whole
// rectangle.
void PaintEditButton(QPainter& dc, const QRect& rect, TColor parentColor, TButtonDrawStyleEh style, int downButton,
                     bool flat, bool hot, bool enabled, TCheckBoxState state) {
  Edges r = Edges::Of(rect);
  // Resolved only where the host colour shows: most faces are one blit.
  auto parent = [parentColor] { return Sys(parentColor); };
  TButtonsBitmapCache& cache = GlobalButtonsBitmapCache();
  if (style == bdsCheckBoxEh) {
    int side = std::min(r.W(), r.H());
    if (side <= 0) return;
    int dx = r.W() - side, dy = r.H() - side;
    // The square is centred: a 20 by 16 rectangle gives side 16, moved 2 pixels to the right.
    r.l += CheckBoxOffset(dx);
    r.r = r.l + side;
    r.t += CheckBoxOffset(dy);
    r.b = r.t + side;
    if (flat) r = r.Inflated(-1);
    // The last three fields are fixed, so hot or disabled check boxes share the entry of the plain
    // one.
    TButtonBitmapKeyEh key{r.W(), r.H(), bdsCheckBoxEh, flat, quint8(state), false, false, false};
    dc.drawPixmap(r.l, r.t, cache.GetButtonBitmap(key));
    if (flat) FrameRect(dc, r.Inflated(1), parent());
    return;
  }
  bool ring = flat && !hot;
  if (ring) r = r.Inflated(-1);
  if (style == bdsUpDownEh) {
    // Undoes the shrinking above: the halves are cut from the full rectangle and then shrunk one
    // by one, so that each has its own ring.
    if (ring) r = r.Inflated(1);
    Edges upper{r.l, r.t, r.r, r.t + r.H() / 2};
    Edges lower{r.l, r.b - r.H() / 2, r.r, r.b};
    if (ring) {
      upper = upper.Inflated(-1);
      lower = lower.Inflated(-1);
    }
    TButtonBitmapKeyEh up{upper.W(), upper.H(), bdsUpDownEh, flat, quint8(downButton == 1), hot, enabled, false};
    TButtonBitmapKeyEh dn{lower.W(), lower.H(), bdsUpDownEh, flat, quint8(downButton == 2), hot, enabled, true};
    if (upper.W() > 0 && upper.H() > 0) dc.drawPixmap(upper.l, upper.t, cache.GetButtonBitmap(up));
    if (lower.W() > 0 && lower.H() > 0) dc.drawPixmap(lower.l, lower.t, cache.GetButtonBitmap(dn));
    if (ring) r = r.Inflated(-1);
    if (r.H() % 2 == 1 || ring) {
      // The band covers the gap between the halves. At height 21 with a ring they fill rows 1 to 8
      // and 12 to 19, mid is 10 and the band takes rows 9 to 11. Without a ring only row 10 is
      // left over.
      int mid = (r.t + r.b) / 2;
      Edges band{r.l, mid, r.r, mid};
      if (r.H() % 2 == 1) band.b += 1;
      if (ring) {
        band.t -= 1;
        band.b += 1;
      }
      Fill(dc, band, parent());
    }
  } else {
    TButtonBitmapKeyEh key{r.W(), r.H(), style, flat, quint8(downButton != 0), hot, enabled, false};
    if (r.W() > 0 && r.H() > 0) dc.drawPixmap(r.l, r.t, cache.GetButtonBitmap(key));
  }
  if (ring) FrameRect(dc, r.Inflated(1), parent());
}

void DrawEditButtonFace(QPainter& dc, TButtonDrawStyleEh style, const QRect& rect, bool enabled, bool flat, bool hot,
                        bool down, bool bottomHalf) {
  Edges r = Edges::Of(rect);
  Edges shown = r;
  dc.save();
  // Keeps the face off the outermost pixel, which belongs to the thin hot edge. That edge is drawn
  // after the restore below, since this clip would cut it away.
  if (flat && hot) dc.setClipRect(r.Inflated(-1).ToQ());
  // Pushes the frame of a flat face outside the rectangle and keeps the shape steady when the
  // button turns hot. A 17-pixel button asks for a 15-pixel face when not hot and a 17-pixel one
  // when hot; grown by 2 and by 1, both are laid out on 19 pixels.
  int grow = flat ? (hot ? 1 : 2) : 0;
  r = r.Inflated(grow);
  switch (style) {
    case bdsDropDownEh:
      DrawScrollFrame(dc, r, Arrow::ComboDown, down, flat, enabled);
      break;
    case bdsEllipsisEh:
      DrawEllipsisFace(dc, r.ToQ(), enabled, hot, flat, down);
      break;
    case bdsUpDownEh:
      DrawScrollFrame(dc, r, bottomHalf ? Arrow::Down : Arrow::Up, down, flat, enabled);
      break;
    case bdsPlusEh:
    case bdsMinusEh:
      DrawPlusMinusFace(dc, r.ToQ(), enabled, hot, flat, down, style == bdsPlusEh);
      break;
    case bdsCheckBoxEh:
      break;
  }
  dc.restore();
  if (flat && hot) DrawEdge(dc, shown, down ? EdgeKind::SunkenInner : EdgeKind::RaisedInner, false);
}

void DrawEllipsisFace(QPainter& dc, const QRect& rect, bool enabled, bool hot, bool flat, bool down) {
  Edges r = Edges::Of(rect);
  if (flat) {
    Fill(dc, r, Sys(clBtnFace));
    r = r.Inflated(-1);
  } else {
    DrawEdge(dc, r, down ? EdgeKind::Sunken : EdgeKind::Raised, true);
    r = r.Inflated(-2);
  }
  // A raised 17-pixel button leaves w = 13, so dots and gaps are 2 pixels and the dots start at 3,
  // 7 and 11. Narrower faces first lose gap width, then dot size.
  int w = r.W();
  int gap = w < 12 ? 1 : 2;
  int d = w < 8 ? 1 : 2;
  int x = r.l + w / 2 - d / 2 + (down ? 1 : 0);
  int y = r.t + r.H() / 2 - d / 2 + (down ? 1 : 0);
  DrawInState(dc, enabled, [&](int off, const QColor& c) {
    for (int dx : {x, x - gap - d, x + gap + d}) Fill(dc, {dx + off, y + off, dx + off + d, y + off + d}, c);
  });
}

void DrawPlusMinusFace(QPainter& dc, const QRect& rect, bool enabled, bool hot, bool flat, bool down, bool isPlus) {
  Edges r = Edges::Of(rect);
  if (flat) {
    Fill(dc, r, Sys(clBtnFace));
    r = r.Inflated(-1);
  } else {
    DrawEdge(dc, r, down ? EdgeKind::Sunken : EdgeKind::Raised, true);
    r = r.Inflated(-2);
    Fill(dc, r, Sys(clBtnFace));
  }
  int w = r.W(), h = r.H();
  int m = std::min(w, h);
  // For a raised 17 by 17 plus, m is 13, len starts at 7 and thick is 2. The plus step below makes
  // len 6, so the bars run from 5 to 10 both ways and cross at 7 and 8.
  int len = std::max(1, m * 4 / 7);
  int thick = std::max(1, len / 3);
  if (flat) len -= 1;
  // Matching the parity of m leaves equal margins on both sides.
  if (len % 2 != m % 2) len += 1;
  // In a plus the parity of the thickness wins, because otherwise the crossing bar could not sit
  // in the middle.
  if (isPlus && len % 2 != thick % 2) len += (m < 12) ? 1 : -1;
  int off = len / 2 - thick / 2;
  int x = r.l + (w - len) / 2 + (down ? 1 : 0);
  int y = r.t + (h - thick) / 2 + (down ? 1 : 0);
  DrawInState(dc, enabled, [&](int o, const QColor& c) {
    Fill(dc, {x + o, y + o, x + o + len, y + o + thick}, c);
    if (isPlus) Fill(dc, {x + off + o, y - off + o, x + off + o + thick, y - off + o + len}, c);
  });
}

void DrawCheckBoxFace(QPainter& dc, const QRect& rect, TCheckBoxState state, bool enabled, bool flat) {
  Edges r = Edges::Of(rect);
  int side = std::min(r.W(), r.H());
  if (side <= 0) return;
  Edges sq{r.l + (r.W() - side) / 2, r.t + (r.H() - side) / 2, 0, 0};
  sq.r = sq.l + side;
  sq.b = sq.t + side;
  dc.save();
  Edges box = sq;
  if (flat) {
    // Both rings of the sunken edge fall outside this clip, so only the interior and the mark come
    // through; the two frames below fill the two pixels left free.
    dc.setClipRect(sq.Inflated(-2).ToQ());
    box = sq.Inflated(1);
  }
  DrawCheckFrame(dc, box, state, enabled);
  dc.restore();
  if (flat) {
    FrameRect(dc, sq.Inflated(-1), Sys(clBtnShadow));
    // The outermost ring takes the painter's brush colour. The painter made in the cache has no
    // brush, so cached faces get the window colour.
    FrameRect(dc, sq, dc.brush().style() == Qt::NoBrush ? Sys(clWindow) : dc.brush().color());
  }
}

int SystemVScrollWidth() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

int GetDefaultFlatButtonWidth() {
  QFontMetrics fm(QApplication::font());
  // A font height of 15 gives 10, which becomes 9; a height of 16 gives 11, which stays. An odd
  // width gives the arrow a centre column.
  int v = int(std::nearbyint(fm.height() / 3.0 * 2.0));  // ties to even, as the host rounds
  if (v % 2 == 0) v -= 1;
  return std::min(v, SystemVScrollWidth());
}

// Needs the application object on the first call, and a later change of font or style no longer
// alters the result.
int FlatButtonWidth() {
  static const int width = GetDefaultFlatButtonWidth();
  return width;
}

// ---------------------------------------------------------------------------

namespace {
// The first repeat of a held spin half, then the steady rate.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 100;
}  // namespace

TEditButtonControlEh::TEditButtonControlEh(QWidget* parent) : QAbstractButton(parent) {}

void TEditButtonControlEh::SetStyle(TEditButtonStyleEh v) {
  if (StoreChanged(style_, v)) update();
}

void TEditButtonControlEh::SetHot(bool v) {
  if (StoreChanged(hot_, v)) update();
}

void TEditButtonControlEh::SetFlat(bool v) {
  if (StoreChanged(flat_, v)) update();
}

void TEditButtonControlEh::SetGlyph(const QPixmap& glyph, int numGlyphs) {
  glyph_ = glyph;
  // At least 1, because PaintTo divides the glyph's width by it.
  numGlyphs_ = std::clamp(numGlyphs, 1, 4);
  update();
}

// Holds the button pressed from code. With down_ set and allowAllUp_ off, MouseUp cannot release
// it; only a call with false does, and that also turns it back into a momentary button.
void TEditButtonControlEh::SetStayDown(bool v) {
  if (stayDown_ == v) return;
  stayDown_ = v;
  if (v) {
    groupIndex_ = 1;
    down_ = true;
    state_ = bsExclusive;
    allowAllUp_ = false;
    downButton_ = 1;
  } else {
    allowAllUp_ = true;
    down_ = false;
    state_ = bsUp;
    groupIndex_ = 0;
    downButton_ = 0;
  }
  update();
}

// What the handler puts into handled goes no further; only autoRepeat gets back to the caller.
void TEditButtonControlEh::DoDownEvent(bool topButton, bool& autoRepeat) {
  bool handled = false;
  if (OnDown) OnDown(this, topButton, autoRepeat, handled);
}

// Derives the pressed part from state_, so callers must set the state first; in any state but the
// two pressed ones the result is 0.
void TEditButtonControlEh::UpdateDownButton(int x, int y) {
  int old = downButton_;
  if (state_ != bsDown && state_ != bsExclusive) {
    downButton_ = 0;
  } else if (style_ == ebsUpDownEh) {
    // The rows around the middle belong to neither half: at height 21, y up to 9 is the upper
    // half, y from 12 the lower, and 10 and 11 give 0.
    int h = height();
    if (y < h / 2)
      downButton_ = 1;
    else if (y > h - h / 2)
      downButton_ = 2;
    else
      downButton_ = 0;
  } else {
    downButton_ = 1;
  }
  if (old != downButton_) update();
}

void TEditButtonControlEh::StartRepeat(int interval) {
  if (!repeatTimer_) {
    repeatTimer_ = new QTimer(this);
    connect(repeatTimer_, &QTimer::timeout, this, &TEditButtonControlEh::RepeatTick);
  }
  // A restart would put off the next tick, so a timer already running at this rate is left alone.
  if (repeatTimer_->isActive() && repeatTimer_->interval() == interval) return;
  repeatTimer_->stop();
  repeatTimer_->setInterval(interval);
  repeatTimer_->start();
}

void TEditButtonControlEh::MouseDown(Qt::MouseButton button, int x, int y) {
  bool autoRepeat = style_ == ebsUpDownEh;
  if (button != Qt::LeftButton) return;
  // A disabled button that is up stays up, so UpdateDownButton finds no pressed part and OnDown is
  // not raised.
  if (isEnabled()) {
    if (!down_) state_ = bsDown;
    dragging_ = true;
    update();
  }
  UpdateDownButton(x, y);
  if (downButton_ > 0) {
    // The handler can change autoRepeat, which starts out true only for spin buttons, and so
    // decides whether the timer runs.
    DoDownEvent(downButton_ == 1, autoRepeat);
    if (autoRepeat) StartRepeat(kRepeatDelayMs);
  }
}

void TEditButtonControlEh::RepeatTick() {
  bool autoRepeat = style_ == ebsUpDownEh;
  // The timer keeps running while the press is suspended; such ticks just do nothing.
  if (state_ != bsDown) return;
  // An interval still equal to the delay marks the first tick, after which the faster rate
  // applies.
  if (repeatTimer_->interval() == kRepeatDelayMs) StartRepeat(kRepeatIntervalMs);
  DoDownEvent(downButton_ == 1, autoRepeat);
  if (!autoRepeat) repeatTimer_->stop();
}

void TEditButtonControlEh::MouseMove(int x, int y) {
  if (!dragging_) return;
  if (style_ == ebsUpDownEh && state_ == bsDown) {
    int h = height();
    // With height 20, a press on the upper half is suspended once y is above 10. Moving out
    // sideways does not suspend it.
    if ((downButton_ == 2 && y < h / 2) || (downButton_ == 1 && y > h - h / 2)) {
      state_ = bsUp;
      update();
    }
    return;
  }
  // Other styles come up while the pointer is dragged outside and go down again when it returns,
  // unless down_ holds them.
  TButtonState ns = down_ ? bsExclusive : bsUp;
  if (rect().contains(x, y)) ns = down_ ? bsExclusive : bsDown;
  if (ns != state_) {
    state_ = ns;
    update();
  }
}

void TEditButtonControlEh::MouseUp(Qt::MouseButton button, int x, int y) {
  // A spin button whose press is suspended at release must not count as clicked.
  if (style_ == ebsUpDownEh && state_ != bsDown) suppressClick_ = true;
  if (dragging_ && button == Qt::LeftButton) {
    dragging_ = false;
    bool inside = rect().contains(x, y);
    // Group 0 is a momentary button. In a group, a release inside toggles down_, but a button that
    // is down comes up only if allowAllUp_ permits it.
    if (groupIndex_ == 0) {
      state_ = bsUp;
    } else if (inside) {
      if (!down_ || allowAllUp_) down_ = !down_;
      state_ = down_ ? bsExclusive : bsUp;
    }
    // OnClick runs with state_ already settled, while downButton_ still tells which half was
    // pressed; UpdateDownButton clears it only afterwards.
    if (inside) Click();
    update();
  }
  suppressClick_ = false;
  UpdateDownButton(x, y);
  if (repeatTimer_ && repeatTimer_->isActive()) repeatTimer_->stop();
}

void TEditButtonControlEh::Click() {
  if (suppressClick_) return;
  if (OnClick) OnClick(this);
}

void TEditButtonControlEh::PaintTo(QPainter& p) {
  bool pressed = state_ == bsDown || state_ == bsExclusive;
  if (style_ != ebsGlyphEh) {
    PaintEditButton(p, rect(), parentColor_, EditButtonDrawStyle(style_), pressed ? downButton_ : 0, flat_, hot_,
                    isEnabled(), cbUnchecked);
    return;
  }
  Edges r = Edges::Of(rect());
  p.save();
  // Leaves the outer pixel free for the hot edge or the host-coloured frame drawn after the
  // restore.
  if (flat_) p.setClipRect(r.Inflated(-1).ToQ());
  Fill(p, r, Sys(clBtnFace));
  if (!flat_) DrawEdge(p, r, pressed ? EdgeKind::Sunken : EdgeKind::Raised, false);
  if (!glyph_.isNull()) {
    int gw = glyph_.width() / numGlyphs_;
    // Image 0 stands in for a state the glyph has no image for. With four images in 64 pixels each
    // is 16 wide, and the pressed one is copied from x = 32.
    int index = 0;
    if (!isEnabled() && numGlyphs_ > 1)
      index = 1;
    else if (state_ == bsDown && numGlyphs_ > 2)
      index = 2;
    else if (state_ == bsExclusive && numGlyphs_ > 3)
      index = 3;
    int x = (width() - gw) / 2 + (pressed ? 1 : 0), y = (height() - glyph_.height()) / 2 + (pressed ? 1 : 0);
    p.drawPixmap(x, y, glyph_, index * gw, 0, gw, glyph_.height());
  }
  p.restore();
  if (flat_) {
    if (hot_)
      DrawEdge(p, r, pressed ? EdgeKind::SunkenInner : EdgeKind::RaisedInner, false);
    else
      FrameRect(p, r, Sys(parentColor_));
  }
}

void TEditButtonControlEh::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p);
}

// The mouse handlers do not call the base class, so Qt's own pressed and clicked signals are not
// raised by the mouse; OnDown and OnClick serve instead.
void TEditButtonControlEh::mousePressEvent(QMouseEvent* e) {
  MouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
}
void TEditButtonControlEh::mouseMoveEvent(QMouseEvent* e) {
  MouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}
void TEditButtonControlEh::mouseReleaseEvent(QMouseEvent* e) {
  MouseUp(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
}

// ---------------------------------------------------------------------------

TEditButtonEh::TEditButtonEh(QWidget* ownerEdit) : TCollectionItem(nullptr), ownerEdit_(ownerEdit) {}

TEditButtonEh::TEditButtonEh(TCollection* collection) : TCollectionItem(collection) {}

// A handler set on the item itself takes the notice, and the collection then hears nothing through
// this path.
void TEditButtonEh::NotifyChanged() {
  if (OnChanged)
    OnChanged(this);
  else
    Changed(false);
}

void TEditButtonEh::SetGlyph(const QPixmap& v) {
  // Stored without a comparison, so setting the same glyph again notifies too.
  glyph_ = v;
  NotifyChanged();
}

void TEditButtonEh::SetHint(const QString& v) {
  if (StoreChanged(hint_, v)) NotifyChanged();
}

void TEditButtonEh::SetNumGlyphs(int v) {
  // Clamped before the comparison, so asking for 9 when 4 is stored changes nothing and sends no
  // notice.
  if (StoreChanged(numGlyphs_, std::clamp(v, 1, 4))) NotifyChanged();
}

void TEditButtonEh::SetStyle(TEditButtonStyleEh v) {
  if (StoreChanged(style_, v)) NotifyChanged();
}

void TEditButtonEh::SetVisible(bool v) {
  if (StoreChanged(visible_, v)) NotifyChanged();
}

void TEditButtonEh::SetWidth(int v) {
  if (StoreChanged(width_, v)) NotifyChanged();
}

// Goes through the setters, so one call can send several notices, while the short cut is written
// without one. A source of another class is left to the base method.
void TEditButtonEh::Assign(const TCollectionItem& source) {
  auto* src = dynamic_cast<const TEditButtonEh*>(&source);
  if (!src) return TCollectionItem::Assign(source);
  SetGlyph(src->glyph_);
  SetNumGlyphs(src->numGlyphs_);
  SetStyle(src->style_);
  shortCut_ = src->shortCut_;
  SetVisible(src->visible_);
  SetWidth(src->width_);
}

TEditButtonControlEh* TEditButtonEh::MakeButtonControl() {
  auto* b = new TEditButtonControlEh(ownerEdit_);
  b->resize(10, 17);
  // Without an owner edit the control has no parent, and showing it would open a window of its
  // own.
  b->setVisible(ownerEdit_ != nullptr);
  return b;
}

TVisibleEditButtonEh::TVisibleEditButtonEh(QWidget* ownerEdit) : TEditButtonEh(ownerEdit) {
  // Written straight to the fields, so no notice goes out during construction.
  visible_ = true;
  shortCut_ = kAltDownShortCut;
}

TVisibleEditButtonEh::TVisibleEditButtonEh(TCollection* collection) : TEditButtonEh(collection) {
  visible_ = true;
  shortCut_ = kAltDownShortCut;
}

TEditButtonsEh::TEditButtonsEh(void* owner, bool visibleItems)
    : TCollection([visibleItems](TCollection* c) -> std::unique_ptr<TCollectionItem> {
        // The item class is fixed here for the life of the collection. Both classes derive from
        // TEditButtonEh, which the casts in Items, Add and Update rely on.
        if (visibleItems) return std::make_unique<TVisibleEditButtonEh>(c);
        return std::make_unique<TEditButtonEh>(c);
      }),
      owner_(owner) {}

void TEditButtonsEh::Update(TCollectionItem* item) {
  if (OnChanged) OnChanged(static_cast<TEditButtonEh*>(item));
}

void PopupEditButtonMenu(QMenu* menu, QWidget* control, std::function<void()> closed) {
  // Shared because the lambda needs its own connection, which exists only once connect has
  // returned.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(menu, &QMenu::aboutToHide, control, [connection, closed = std::move(closed)] {
    // Makes the callback run once; otherwise a menu shown again would also run the callbacks of
    // its earlier popups. As control is the context object, destroying it drops the connection as
    // well.
    QObject::disconnect(*connection);
    if (closed) closed();
  });
  menu->popup(control->mapToGlobal(QPoint(0, control->height())));
}
