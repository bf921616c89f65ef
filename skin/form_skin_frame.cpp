// The frame of a skinned window: border sizes from the skin, fitting the
// window to them, the window region cut out of the border images, painting
// of borders, caption and title-bar buttons, the buttons' visibility,
// layout, states and actions, and the system menu.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"

namespace {

// A hostile skin may name borders as tall as its images; no border takes
// more than this share of the screen.
constexpr int kMaxBorderShareOfScreen = 4;
// Caption texts are measured at most this long: the caption strip is never
// wider than the screen, so a longer text only ends in an ellipsis.
constexpr int kMaxCaptionMeasured = 1000;

// Falls back from the window's screen to the primary one and then to a fixed size, so the border
// limits and the growth limit below have a size to work with even without a screen.
QSize ScreenSize(const QWidget* w) {
  const QScreen* screen = w ? w->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(1920, 1080);
}

// The result divides image sizes, so a Frame of zero or less counts as one frame.
int FrameOf(const TDataSkinObject& o) { return o.Frame > 0 ? o.Frame : 1; }

TSkinMargins MarginsOf(const TDataSkinObject& o) {
  return TSkinMargins{o.LeftWidth, o.TopHeight, o.RightWidth, o.BottomHeight};
}

}  // namespace

// ---------------------------------------------------------------------------
// Metrics

void TWinSkinForm::ReadSkinMetrics() {
  // While the skin is pending the old metrics and buttons stay as they are.
  if (!skin_ || skin_->SkinPending()) return;
  // Frame kind 2 has no frame at all, so the menu-bar height is zeroed too; the other branch
  // leaves M_ untouched.
  if (frameKind_ == 2) {
    L_ = T_ = R_ = B_ = M_ = 0;
  } else {
    const QSize screen = ScreenSize(window_);
    const int maxH = screen.height() / kMaxBorderShareOfScreen, maxW = screen.width() / kMaxBorderShareOfScreen;
    const TDataSkinBorder& top = skin_->Border(TSkinData::bsTop);
    const TDataSkinBorder& left = skin_->Border(TSkinData::bsLeft);
    const TDataSkinBorder& right = skin_->Border(TSkinData::bsRight);
    const TDataSkinBorder& bottom = skin_->Border(TSkinData::bsBottom);
    // Top and bottom images stack their frames vertically, side images put them next to each
    // other, hence height for two and width for the others. A top image 60 high with Frame 2 gives
    // T_ = 30; on a screen with 1080 usable rows the limit is 270.
    T_ = std::clamp(top.Bitmap.height() / FrameOf(top), 0, maxH);
    L_ = std::clamp(left.Bitmap.width() / FrameOf(left), 0, maxW);
    R_ = std::clamp(right.Bitmap.width() / FrameOf(right), 0, maxW);
    B_ = std::clamp(bottom.Bitmap.height() / FrameOf(bottom), 0, maxH);
  }
  FreeSysButtons();
  const QImage icon = IconBitmap();
  for (const TDataSkinSysButton& b : skin_->SysButtons()) {
    auto button = std::make_unique<TWinSysButton>(this, b);
    // Both actions open the system menu, so a button without an image shows the window's icon.
    // Only this form's copy of the button changes, while the first icon found is also stored in
    // the shared skin for windows that have none. Frame 1 makes the whole image a single state.
    if (b.Action == 3 || b.Action == 11) {
      if (button->SkinButton.Bitmap.isNull()) button->SkinButton.Bitmap = icon;
      if (skin_->DefaultIcon().isNull() && !icon.isNull()) skin_->DefaultIcon() = icon;
      button->SkinButton.Frame = 1;
    }
    buttons_.push_back(std::move(button));
  }
}

// hot_ may point into buttons_, so it is cleared before the buttons are destroyed. Pointers
// obtained from SysButtonAt are invalid after this call.
void TWinSkinForm::FreeSysButtons() {
  hot_ = nullptr;
  buttons_.clear();
}

// The order of choice is the window's icon, the skin's default icon, then a plain filled square.
// The image format has no alpha, so the fill colour shows wherever the icon is transparent.
QImage TWinSkinForm::IconBitmap() const {
  const int side = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  QIcon icon = window_ ? window_->windowIcon() : QIcon();
  if (icon.isNull()) {
    if (skin_ && !skin_->DefaultIcon().isNull()) return skin_->DefaultIcon();
    return image;
  }
  QPainter p(&image);
  icon.paint(&p, image.rect());
  return image;
}

// ---------------------------------------------------------------------------
// Fitting and region

void TWinSkinForm::FitToSkin(bool refreshClient) {
  (void)refreshClient;
  if (!window_) return;
  // A child showing the system's frame is fitted when it takes the skin's.
  if (windowKind_ == wkMdiChild && systemStyles_) return;
  if (windowState_ == wsMaximized) {
    // Maximised keeps the window's size; a window that was maximised before
    // it was ever fitted still moves its client inside the skin's caption
    // and borders, or the caption would cover the client's top (a menu bar).
    const QMargins frame(L_, T_ + M_, R_, B_);
    // Repeated fits of a maximised window move the client only when the frame has really changed.
    if (applied_ != frame) {
      applied_ = frame;
      widened_ = 0;
      PlaceClient();
      UpdateOverlay();
    }
    FrameChanged();
    return;
  }
  const QMargins was = applied_;
  // The client size is recovered by taking off what the previous fit added, so repeated fits do
  // not add up. With borders 4, 30, 4, 4, no menu bar and nothing applied yet, 400x300 becomes
  // 408x334; the next fit shrinks that to 400x300 and arrives at 408x334 again.
  const QSize client = window_->size().shrunkBy(was) - QSize(widened_, 0);
  QSize size = client.grownBy(QMargins(L_, T_ + M_, R_, B_));
  int widen = 0;
  const QByteArray cls = window_->metaObject()->className();
  // Message boxes are sized for their text and may be narrower than their title, so they are
  // widened, but only once the window counts as skinned.
  if ((cls == "TMessageForm" || cls == "QMessageBox" || cls == "#32770") && skinState_ == ssSkinned && skin_) {
    const QFontMetrics fm(captionFont_);
    const TDataSkinTitle& title = skin_->Title();
    const qsizetype length = std::min<qsizetype>(window_->windowTitle().size(), kMaxCaptionMeasured);
    // The width is an estimate from the advance of a space, not a measurement of the title. A
    // title of 5 characters with a space 4 pixels wide needs 12 * 4 = 48 pixels plus the borders
    // and the title's margins.
    const int needed = static_cast<int>((length + 7) * fm.horizontalAdvance(QLatin1Char(' '))) + L_ + R_ +
                       title.LeftWidth + title.RightWidth + title.TXTBackleft + title.TXTBackRight;
    if (size.width() < needed) {
      widen = needed - size.width();
      size.setWidth(needed);
    }
  }
  // The window never grows past the screen.
  size = size.boundedTo(ScreenSize(window_).expandedTo(window_->size()));
  // Both records are written before the resize, because a visible widget receives its resize event
  // inside resize() and code reached from there would otherwise see the old frame. widened_ lets
  // the next fit take the extra width off again.
  applied_ = QMargins(L_, T_ + M_, R_, B_);
  widened_ = widen;
  PlaceClient();
  // This is the growth of the outer size against the unskinned window; the system frame is taken
  // off because the skin's frame replaces it. Borders 4, 30, 4, 4 without a system frame or menu
  // bar add 8x34, so a minimum of 200x100 becomes 208x134.
  const QSize extra(L_ + R_ + widen - sysFrame_.left() - sysFrame_.right(),
                    T_ + M_ + B_ - sysFrame_.top() - sysFrame_.bottom());
  // The limits change before the resize, which would otherwise be clamped to the old ones. They
  // start from the saved values, so repeated fits do not accumulate, and a window without a
  // minimum gets none.
  if (savedMinSize_.width() > 0 || savedMinSize_.height() > 0)
    window_->setMinimumSize((savedMinSize_ + extra).expandedTo(QSize(0, 0)));
  // QWIDGETSIZE_MAX means no limit and must not be added to; width and height are tested
  // separately since only one may be limited.
  if (savedMaxSize_.width() < QWIDGETSIZE_MAX) window_->setMaximumWidth(savedMaxSize_.width() + extra.width());
  if (savedMaxSize_.height() < QWIDGETSIZE_MAX) window_->setMaximumHeight(savedMaxSize_.height() + extra.height());
  window_->resize(size);
  UpdateOverlay();
}

// Forgetting regionSize_ and the caption image along with the mask makes the next BuildRegion
// start afresh instead of reusing a shape from before.
void TWinSkinForm::DropRegion() {
  if (!hasRegion_) return;
  captionBitmap_ = QImage();
  region_ = QRegion();
  hasRegion_ = false;
  regionSize_ = QSize();
  if (window_) window_->clearMask();
}

void TWinSkinForm::BuildRegion() {
  if (!window_ || !skin_) return;
  const int W = window_->width(), H = window_->height();
  if (W <= 0 || H <= 0) return;
  // A maximised or minimised MDI child keeps whatever mask it has; nothing is built for it here.
  if (windowKind_ == wkMdiChild && windowState_ != wsNormal) return;
  // The same size normally means the same shape, so the work is skipped. Re-applying must rebuild,
  // since the new skin's images may differ at an unchanged size.
  if (hasRegion_ && regionSize_ == QSize(W, H) && windowKind_ != wkMdiChild && skinState_ != ssReapplying) return;
  const TDataSkinBorder& left = skin_->Border(TSkinData::bsLeft);
  const TDataSkinBorder& right = skin_->Border(TSkinData::bsRight);
  const TDataSkinBorder& top = skin_->Border(TSkinData::bsTop);
  const TDataSkinBorder& bottom = skin_->Border(TSkinData::bsBottom);
  QRegion region;
  // With no transparent border the region is the full rectangle and no image is examined. The
  // invalid regionSize_ never equals a real size, so this cheap case is recomputed on each call.
  if (left.Trans == 0 && right.Trans == 0 && top.Trans == 0 && bottom.Trans == 0) {
    region = QRegion(0, 0, W, H);
    regionSize_ = QSize();
  } else {
    regionSize_ = QSize(W, H);
    // The region starts with everything inside the borders, menu bar included, and the strips are
    // added around it. The corner points are inclusive, hence the - 1.
    region = QRegion(QRect(QPoint(L_, T_), QPoint(W - R_ - 1, H - B_ - 1)));
    if (frameKind_ != 2) {
      // Yields one strip's share of the region: nothing for an empty strip, the whole rectangle if
      // the border is not transparent or is too thin to use its image, otherwise the shape cut
      // from the image at the strip's size. Frame state 1 is used, so the shape does not depend on
      // whether the window is active.
      const auto part = [&](const TDataSkinBorder& b, const QRect& r, bool useImage, bool stacked,
                            const QImage* ready) {
        if (r.width() <= 0 || r.height() <= 0) return QRegion();
        if (b.Trans != 1 || !useImage) return QRegion(r);
        const QImage image =
            ready ? *ready : BuildSkinFrame(r.size(), b.Bitmap, MarginsOf(b), stacked, b.Tile != 1, FrameOf(b), 1);
        return CreateRegionFromBitmap(image, r.x(), r.y(), 1, 1, 1, kSkinTransparentColour);
      };
      region += part(left, QRect(0, 0, L_, H), H > 1, false, nullptr);
      region += part(right, QRect(W - R_, 0, R_, H), H > 1, false, nullptr);
      region += part(bottom, QRect(L_, H - B_, W - R_ - L_, B_), B_ > 1, true, nullptr);
      const QRect topRect(L_, 0, W - R_ - L_, T_);
      QImage fromCaption;
      // The last painted caption is reused only if it was painted for this width and caption
      // height; otherwise the top border is built anew.
      if (captionBitmap_.size() == QSize(W, T_) && topRect.width() > 0) fromCaption = captionBitmap_.copy(topRect);
      region += part(top, topRect, T_ > 1, true, fromCaption.isNull() ? nullptr : &fromCaption);
    }
  }
  region_ = region;
  hasRegion_ = true;
  window_->setMask(region_);
}

// ---------------------------------------------------------------------------
// Painting

void TWinSkinForm::PaintNonClient(QPainter& painter, const QRect& area) {
  if (!window_ || !skin_ || skin_->SkinPending()) return;
  // The frame is painted only in the skinned and re-applying states; in the others this paints
  // nothing.
  if (skinState_ != ssSkinned && skinState_ != ssReapplying) return;
  if (frameKind_ == 2 || (windowKind_ == wkMdiChild && windowState_ != wsNormal)) return;
  try {
    const int W = window_->width(), H = window_->height();
    const QRect all(0, 0, W, H);
    const QRect part = area.isNull() ? all : area;
    // Only the pieces of the frame that the painted part shows.
    const QRect left(0, 0, L_, H), right(W - R_, 0, R_, H), bottom(L_, H - B_, W - R_ - L_, B_);
    // Borders are numbered 1 left, 2 right, 3 top, 4 bottom. The top one is missing here because
    // PaintCaption draws it. The caption comes last, as its bitmap spans the full width and covers
    // the upper ends of the side borders.
    if (part.intersects(left)) DrawBorder(painter, 1, left);
    if (part.intersects(right)) DrawBorder(painter, 2, right);
    if (part.intersects(bottom)) DrawBorder(painter, 4, bottom);
    if (part.intersects(QRect(0, 0, W, T_))) PaintCaption(painter);
  } catch (const std::exception&) {
    // A broken skin image leaves the frame unpainted; the window stays usable.
  }
}

void TWinSkinForm::DrawBorder(QPainter& painter, int border, const QRect& target) {
  if (target.width() <= 0 || target.height() <= 0 || !skin_) return;
  static constexpr TSkinData::BorderSide kSides[] = {TSkinData::bsLeft, TSkinData::bsRight, TSkinData::bsTop,
                                                     TSkinData::bsBottom};
  if (border < 1 || border > 4) return;
  const TDataSkinBorder& b = skin_->Border(kSides[border - 1]);
  if (b.Bitmap.isNull()) return;
  // State 1 is the active look and 2 the inactive one; an image with Frame 1 has a single look for
  // both.
  const int state = (active_ || b.Frame == 1) ? 1 : 2;
  const bool stacked = border >= 3;
  const QImage image = BuildSkinFrame(target.size(), b.Bitmap, MarginsOf(b), stacked, b.Tile != 1, FrameOf(b), state);
  painter.drawImage(target.topLeft(), image);
}

void TWinSkinForm::PaintCaption(QPainter& painter) {
  const int W = window_->width();
  if (W <= 0 || T_ <= 0) return;
  // The caption is composed off screen and kept, because BuildRegion can cut the top edge out of
  // it.
  captionBitmap_ = QImage(W, T_, QImage::Format_RGB32);
  captionBitmap_.fill(QColor(255, 0, 255));
  {
    // The inner block ends this painter before the bitmap is drawn onto the window's painter.
    QPainter cp(&captionBitmap_);
    // The strip starts as the window shows it: the side borders' tops.
    const int H = window_->height();
    // The sides are built at the full window height and cut off by the bitmap, so their tops match
    // what PaintNonClient draws.
    DrawBorder(cp, 1, QRect(0, 0, L_, H));
    DrawBorder(cp, 2, QRect(W - R_, 0, R_, H));
    DrawBorder(cp, 3, QRect(L_, 0, W - R_ - L_, T_));
    // The text must come before the layout: it sets captionTextRect_, by which LayoutSysButtons
    // places the buttons next to the title.
    DrawCaptionText(cp);
    LayoutSysButtons();
    for (const auto& b : buttons_) {
      const TDataSkinSysButton& s = b->SkinButton;
      if (!b->Visible || s.Bitmap.isNull() || s.Visibility == 100) continue;
      const int frames = FrameOf(s);
      // Pressed and hot looks need at least three frames; with fewer the button keeps its normal
      // look. An inactive window uses frame 4 if the image has it, so a three-frame button looks
      // the same there as in an active window.
      const int state = b->State > 1 && frames >= 3 ? b->State : ((active_ || frames < 4) ? 1 : 4);
      DrawSkinState(cp, b->Rect, s.Bitmap, true, frames, state);
    }
  }
  painter.drawImage(QPoint(0, 0), captionBitmap_);
}

void TWinSkinForm::DrawCaptionText(QPainter& painter) {
  if (!skin_ || !window_) return;
  const QRect area(L_, 0, window_->width() - R_ - L_, T_);
  const TDataSkinTitle& title = skin_->Title();
  painter.setFont(captionFont_);
  painter.setPen(endo::ColorToQColor(active_ ? skin_->Colours().TitleTextActive : skin_->Colours().TitleTextNoActive));
  const QString caption = window_->windowTitle().left(kMaxCaptionMeasured);
  const QFontMetrics fm(captionFont_);
  QRect text(area.topLeft(), QSize(fm.horizontalAdvance(QStringLiteral("   ") + caption), fm.height()));
  text.setRight(text.right() + title.TXTBackleft + title.TXTBackRight);
  const int w = text.width(), h = text.height();
  const bool rightToLeft = window_->layoutDirection() == Qt::RightToLeft;
  int dx = 0;
  // Right-to-left windows align right whatever the skin says. Centring a text 100 wide in an area
  // of 392 gives dx = 146, counted from the left border.
  switch (rightToLeft ? 2 : title.TextAlignment) {
    case 0:
      dx = title.LeftWidth;
      break;
    case 1:
      dx = (area.width() - w) / 2;
      break;
    case 2:
      dx = area.width() - title.RightWidth - w;
      break;
    default:
      break;
  }
  // The text is centred in the caption and pushed down by half the title's top height: caption 30,
  // text 16 and top height 4 give 7 + 2 = 9.
  const int dy = (area.height() - h) / 2 + title.TopHeight / 2;
  text.translate(dx, dy);
  if (!(window_->windowFlags() & Qt::Popup)) {
    text.setRight(std::min(text.right(), area.right() - title.RightWidth));
  } else {
    text.setRight(std::max(text.right(), rightButtonsLeft_ - 5));
  }
  // Stored before the early return below, so the buttons beside the title have a reference even
  // when no text fits.
  captionTextRect_ = text;
  if (!title.Bitmap.isNull()) {
    DrawSkinBar(painter, QRect(text.left(), area.top(), text.width(), area.height()), title.Bitmap, true, true, 2,
                active_ ? 1 : 2, TSkinMargins{title.TXTBackleft, 0, title.TXTBackRight, 0});
  }
  const QRect inner = text.adjusted(title.TXTBackleft, 0, -title.TXTBackRight, 0);
  if (inner.width() <= 0) return;
  const QString shown = fm.elidedText(QStringLiteral("  ") + caption, Qt::ElideRight, inner.width());
  painter.drawText(inner, Qt::TextSingleLine | Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                   shown);
}

// ---------------------------------------------------------------------------
// Title-bar buttons

bool TWinSkinForm::IsSysButtonVisible(const TDataSkinSysButton& button) const {
  // A button must pass both of its visibility codes, and the maximise and minimise actions also
  // need their box. With sysBox_ = 10 (system menu and minimise box) code 8 passes and code 6
  // fails. Codes not listed hide the button unless they lie between 200 and 2000.
  const bool maxBox = (sysBox_ & kMaximizeBox) != 0, minBox = (sysBox_ & kMinimizeBox) != 0;
  const bool sysMenu = (sysBox_ & kSysMenuBox) != 0;
  // Some codes are read differently in the first and second place: 0 in the second sets no
  // condition, and 100 there repeats the first result.
  const auto test = [&](int code, bool first, bool firstResult) {
    switch (code) {
      case 0:
        return first ? (frameKind_ != 3 && !(button.Action == 0 && !sysMenu)) : true;
      case 1:
        return windowState_ == wsMaximized;
      case 2:
        return windowState_ != wsMaximized;
      case 3:
        return active_;
      case 4:
        return !active_;
      case 6:
        return first ? (maxBox && sysMenu) : maxBox;
      case 7:
        return !maxBox;
      case 8:
        return first ? (minBox && sysMenu) : minBox;
      case 9:
        return !minBox;
      case 100:
        return first ? (IsMDIChildMaximized() && MenuBarHeight() > 0) : firstResult;
      default:
        return code >= 200 && code <= 2000;
    }
  };
  const bool v0 = test(button.Visibility, true, false);
  const bool v1 = test(button.Visibility1, false, v0);
  if (!(v0 && v1)) return false;
  if (button.Action == 1 && !maxBox) return false;
  if (button.Action == 2 && !minBox) return false;
  return true;
}

void TWinSkinForm::LayoutSysButtons() {
  if (!window_) return;
  const int W = window_->width();
  rightButtonsLeft_ = 0;
  const TDataSkinObject* menuBar = skin_ ? skin_->Object(TSkinObjectKind::menuBar) : nullptr;
  const int menuLeft = menuBar ? menuBar->LeftWidth : 0;
  for (const auto& b : buttons_) {
    const TDataSkinSysButton& s = b->SkinButton;
    b->Visible = IsSysButtonVisible(s);
    // A button without an image keeps the Rect it had.
    if (!b->Visible || s.Bitmap.isNull()) continue;
    // A button's states lie side by side, so one state is the image's width divided by its frames.
    QRect r(0, 0, s.Bitmap.width() / FrameOf(s), s.Bitmap.height());
    switch (s.Align) {
      case 0:
        r.moveTo(s.Xcoord, s.Ycoord);
        break;
      case 1:
        // Xcoord runs from the window's right edge to the button's left edge: width 400 and Xcoord
        // 25 put it at 375.
        r.moveTo(W - s.Xcoord, s.Ycoord);
        rightButtonsLeft_ = std::max(rightButtonsLeft_, r.left());
        break;
      case 2:
      case 8:
        r.moveTo(captionTextRect_.left() - r.width() - s.Xcoord, s.Ycoord);
        break;
      case 3:
      case 9:
        // QRect's right() is the last column inside the rectangle, so + 1 gives the first free
        // one.
        r.moveTo(captionTextRect_.right() + 1 + s.Xcoord, s.Ycoord);
        break;
      case 100: {
        // These buttons sit in the menu-bar line, centred in its height: T_ = 30, M_ = 20 and a
        // button 16 high give y = 32. Right-to-left windows count Xcoord from the left side
        // instead.
        const int y = (M_ - r.height()) / 2 + T_;
        const bool rtl = window_->layoutDirection() == Qt::RightToLeft;
        r.moveTo(rtl ? s.Xcoord + menuLeft + L_ : W - s.Xcoord - R_ - menuLeft, y);
        break;
      }
      default:
        break;
    }
    b->Rect = r;
  }
}

// Hits are tested against the rectangles of the last layout. Buttons with a negative action are
// drawn but cannot be clicked, and where buttons overlap the first in the skin's order wins.
TWinSysButton* TWinSkinForm::SysButtonAt(const QPoint& point) const {
  for (const auto& b : buttons_) {
    if (b->Visible && b->SkinButton.Action >= 0 && b->Rect.contains(point)) return b.get();
  }
  return nullptr;
}

void TNCObject::MouseDown() {
  if (!Visible) return;
  // The old hot object leaves first, because its MouseLeave empties the slot that this object then
  // takes.
  if (Form->HotObject() && Form->HotObject() != this) Form->HotObject()->MouseLeave();
  Form->SetHotObject(this);
  State = 2;
  Paint();
}

// Returns the button to its hot look; the action itself is not run here.
void TNCObject::MouseUp() {
  if (!Visible) return;
  State = 3;
  Paint();
}

void TNCObject::MouseEnter() {
  // Moving within the hot object changes nothing, so a pressed button is not turned back to hot by
  // the mouse.
  if (!Visible || Form->HotObject() == this) return;
  if (Form->HotObject()) Form->HotObject()->MouseLeave();
  Form->SetHotObject(this);
  State = 3;
  Paint();
}

// Empties the hot slot without checking what it holds, so a new object must be entered after this
// call, not before.
void TNCObject::MouseLeave() {
  if (!Visible) return;
  Form->SetHotObject(nullptr);
  State = 1;
  Paint();
}

void TWinSysButton::Paint() { Form->DrawSysButton(*this); }

void TWinSkinForm::DrawSysButton(TWinSysButton&) {
  // The frame is one surface: a button repaints with the caption.
  if (QWidget* overlay = Overlay()) overlay->update();  // the caption strip
}

void TWinSkinForm::RunButtonAction(TWinSysButton& button, const QPoint& globalPoint) {
  switch (button.SkinButton.Action) {
    case 0:
      Close();
      break;
    case 1:
    case 22:
      ToggleMaximize();
      break;
    case 2:
    case 23:
      ToggleMinimize();
      break;
    case 3:
    case 11:
    case 12:
      ShowSysMenu(globalPoint + QPoint(1, 1));
      break;
    case 7:
    case 60:
      MDIChildCommand(mcMinimize);
      break;
    case 8:
    case 61:
      MDIChildCommand(mcRestore);
      break;
    case 9:
    case 62:
      MDIChildCommand(mcClose);
      break;
    default:
      // Other actions go to the window as an event that carries only the action number. It is
      // delivered later from the event loop, which then deletes it, so it does not depend on the
      // button still existing.
      if (window_) QCoreApplication::postEvent(window_, new SkinQueryEvent(button.SkinButton.Action));
      break;
  }
}

// ---------------------------------------------------------------------------
// System menu

void TWinSkinForm::BuildSysMenu() {
  // sysMenu_ is a guarded pointer and becomes null with the delete, so without a window
  // ShowSysMenu finds no menu.
  delete sysMenu_.data();
  if (!window_) return;
  // The window owns the menu, and the guarded pointer clears itself when the window takes the menu
  // with it.
  auto* menu = new QMenu(window_);
  menu->setObjectName(QStringLiteral("SkinSysMenu"));
  const QImage glyphs = skin_ ? skin_->MenuImages() : QImage();
  const auto add = [&](const QString& text, int tag) {
    QAction* a = menu->addAction(text);
    a->setData(tag);
    // The tag is also the index of a 16-pixel glyph in the strip: Minimize, tag 2, starts at x =
    // 32.
    if (!glyphs.isNull() && tag <= 3) a->setIcon(QIcon(QPixmap::fromImage(glyphs.copy(tag * 16, 0, 16, 16))));
    connect(a, &QAction::triggered, this, [this, tag] { SysMenuClick(tag); });
    return a;
  };
  add(QStringLiteral(" Restore "), 0);
  // The box flags are read only here, so a change of sysBox_ shows in the menu after it is built
  // again.
  if (sysBox_ & kMaximizeBox) add(QStringLiteral(" Maximize "), 1);
  if (sysBox_ & kMinimizeBox) add(QStringLiteral(" Minimize "), 2);
  menu->addSeparator();
  add(QStringLiteral(" Close "), 3)->setShortcut(QKeySequence(QStringLiteral("Shift+F4")));
  sysMenu_ = menu;
}

void TWinSkinForm::ShowSysMenu(const QPoint& globalPoint) {
  // Without a built menu nothing opens, not even an MDI child's own menu further down.
  if (!sysMenu_) return;
  // The separator carries no tag, which reads as 0, so it is switched together with Restore.
  for (QAction* a : sysMenu_->actions()) {
    switch (a->data().toInt()) {
      case 0:
        a->setEnabled(windowState_ != wsNormal);
        break;
      case 1:
        a->setEnabled(windowState_ != wsMaximized);
        break;
      case 2:
        a->setEnabled(windowState_ != wsMinimized);
        break;
      default:
        break;
    }
  }
  // With a double-click interval of 400 ms, requests at 0 and 300 ms close the window, while one
  // at 500 ms just opens the menu again. Invalidating the timer keeps a further request from
  // counting as another second one.
  if (lastSysMenu_.isValid() && lastSysMenu_.elapsed() <= QApplication::doubleClickInterval()) {
    // A second request within the double-click time closes the window.
    lastSysMenu_.invalidate();
    sysMenu_->hide();
    Close();
    return;
  }
  lastSysMenu_.start();
  // An MDI child shows its own system menu.
  auto* child = windowKind_ == wkMdiChild ? qobject_cast<QMdiSubWindow*>(window_.data()) : nullptr;
  if (child && child->systemMenu()) {
    child->systemMenu()->popup(globalPoint);
    return;
  }
  sysMenu_->popup(globalPoint);
}

// The tags are those given in BuildSysMenu and tested in ShowSysMenu, so the three must change
// together. ShowSysMenu disables Maximize and Minimize when the window is already in that state,
// which is why toggles serve here.
void TWinSkinForm::SysMenuClick(int tag) {
  switch (tag) {
    case 0:
      Restore();
      break;
    case 1:
      ToggleMaximize();
      break;
    case 2:
      ToggleMinimize();
      break;
    case 3:
      Close();
      break;
    default:
      break;
  }
}
