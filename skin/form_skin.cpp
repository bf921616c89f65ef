// The lifecycle of a form skin: attaching to a window, the window's events
// as the skin sees them, the frame overlay that paints the frame and takes
// the mouse in it, the window commands, and detaching.
#include "skin/form_skin.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "skin/skin_control.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"

namespace endo::skin {

// One strip of the frame (caption, left, right or bottom border): a child of
// the skinned window over that part of the frame. It paints its part after
// the window's own painting and takes the mouse there; positions reach the
// form skin in window coordinates.
class FrameOverlay : public QWidget {
 public:
  FrameOverlay(TWinSkinForm* form, QWidget* window) : QWidget(window), form_(form) {
    setObjectName(QStringLiteral("SkinFrameOverlay"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.translate(-pos());
    form_->PaintNonClient(p, geometry());
  }
  void mousePressEvent(QMouseEvent* e) override { Forward(e, &TWinSkinForm::FrameMousePress); }
  void mouseMoveEvent(QMouseEvent* e) override { Forward(e, &TWinSkinForm::FrameMouseMove); }
  void mouseReleaseEvent(QMouseEvent* e) override { Forward(e, &TWinSkinForm::FrameMouseRelease); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Forward(e, &TWinSkinForm::FrameMouseDoubleClick); }
  void leaveEvent(QEvent*) override { form_->FrameMouseLeave(); }

 private:
  void Forward(QMouseEvent* e, void (TWinSkinForm::*handler)(QMouseEvent*)) {
    QMouseEvent inWindow(e->type(), e->position() + QPointF(pos()), e->scenePosition(), e->globalPosition(),
                         e->button(), e->buttons(), e->modifiers());
    (form_->*handler)(&inWindow);
  }
  TWinSkinForm* form_;
};

}  // namespace endo::skin

namespace {

using endo::skin::FrameOverlay;

// Pixels along the window's edge (and corner length) where a press resizes.
constexpr int kResizeEdge = 4;
constexpr int kResizeCorner = 16;
constexpr int kMouseLeaveMs = 250;

bool LayoutHolds(const QLayout* layout, const QWidget* w) {
  if (!layout) return false;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == w) return true;
    if (LayoutHolds(item->layout(), w)) return true;
  }
  return false;
}

// Changes the window's flags without hiding it: a shown window (a dialog
// in exec() among them) keeps running; the native window takes the flags.
void ApplyFlags(QWidget* w, Qt::WindowFlags flags) {
  if (w->windowFlags() == flags) return;
  QWindow* handle = w->windowHandle();
  if (handle && w->isVisible()) {
    w->overrideWindowFlags(flags);
    handle->setFlags(flags);
  } else {
    w->setWindowFlags(flags);
  }
}

int SysBoxOf(Qt::WindowFlags f) {
  constexpr Qt::WindowFlags kHints = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                     Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
  const Qt::WindowType type = static_cast<Qt::WindowType>(int(f & Qt::WindowType_Mask));
  if (!(f & Qt::CustomizeWindowHint) && !(f & kHints)) {
    // No hints: the window system's defaults for the window's type.
    if (type == Qt::Window) return TWinSkinForm::kSysMenuBox | TWinSkinForm::kMinimizeBox | TWinSkinForm::kMaximizeBox;
    return TWinSkinForm::kSysMenuBox;
  }
  int box = 0;
  if (f & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)) box |= TWinSkinForm::kSysMenuBox;
  if (f & Qt::WindowMinimizeButtonHint) box |= TWinSkinForm::kMinimizeBox;
  if (f & Qt::WindowMaximizeButtonHint) box |= TWinSkinForm::kMaximizeBox;
  return box;
}

}  // namespace

QEvent::Type SkinQueryEvent::EventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TWinSkinForm::TWinSkinForm(QObject* owner) : QObject(owner) {
  timer_.setInterval(kMouseLeaveMs);
  connect(&timer_, &QTimer::timeout, this, &TWinSkinForm::TimerTick);
}

TWinSkinForm::~TWinSkinForm() {
  QObject::disconnect(WindowWatch);
  FreeSysButtons();
  if (attached_) Release();
  FreeControlSkins();
}

void TWinSkinForm::SetWindow(QWidget* window) { window_ = window; }

QWidget* TWinSkinForm::Overlay() const { return overlay_.data(); }

std::vector<QWidget*> TWinSkinForm::FrameStrips() const {
  std::vector<QWidget*> strips;
  if (overlay_) strips.push_back(overlay_.data());
  for (const auto& side : sides_) {
    if (side) strips.push_back(side.data());
  }
  return strips;
}

void TWinSkinForm::RepaintFrame() {
  for (QWidget* strip : FrameStrips()) strip->update();
}

void TWinSkinForm::DeleteFrameStrips() {
  for (QWidget* strip : FrameStrips()) delete strip;
}

QRect TWinSkinForm::WindowRect() const { return window_ ? QRect(QPoint(0, 0), window_->size()) : QRect(); }

void TWinSkinForm::AttachForm(TSkinData* skin, QWidget* form) {
  form_ = form;
  window_ = form;
  Attach(skin);
  if (!attached_ || !window_) return;
  // The form's colour becomes the skin's face colour, and the texts on it
  // that take their colour from the form (labels) the skin's text colour.
  QPalette pal = window_->palette();
  endo::skin::SetFaceColours(pal, *skin);
  window_->setPalette(pal);
  SkinControls(window_);
}

void TWinSkinForm::Attach(TSkinData* skin) {
  if (attached_ || !window_ || !skin) return;
  skin_ = skin;
  captionFont_ = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  QWidget* w = window_;
  savedFlags_ = w->windowFlags();
  windowKind_ = qobject_cast<QMdiSubWindow*>(w) ? wkMdiChild : (w->findChild<QMdiArea*>() ? wkMdiFrame : wkPlain);
  sysFrame_ = windowKind_ == wkMdiChild ? w->contentsMargins() : QMargins();
  savedMargins_ = ClientMargins();
  savedPalette_ = w->palette();
  savedOwnPalette_ = w->testAttribute(Qt::WA_SetPalette);
  savedMask_ = w->mask();
  savedMinSize_ = w->minimumSize();
  savedMaxSize_ = w->maximumSize();

  sysBox_ = SysBoxOf(savedFlags_);
  ReadWindowState();
  frameKind_ = (savedFlags_ & Qt::FramelessWindowHint) ? 2 : 0;

  ReadSkinMetrics();
  BuildSysMenu();
  w->installEventFilter(this);
  attached_ = true;
  HookMDIClient();
  ApplyFrame();
  RepaintFrame();
  if (!form_) SkinChildWindows();
}

void TWinSkinForm::ReadWindowState() {
  if (!window_) return;
  const Qt::WindowStates s = window_->windowState();
  windowState_ = (s & Qt::WindowMinimized)                            ? wsMinimized
                 : (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? wsMaximized
                                                                      : wsNormal;
}

void TWinSkinForm::ApplyFrame() {
  if (!window_ || frameKind_ == 2 || frameApplied_) return;
  QWidget* w = window_;
  placed_.clear();
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child || child->isWindow() || LayoutHolds(w->layout(), child)) continue;
    placed_.emplace_back(child, child->pos());
  }
  for (QSizeGrip* grip : w->findChildren<QSizeGrip*>()) {
    if (!grip->isHidden()) {
      grip->hide();
      hiddenGrips_.emplace_back(grip);
    }
  }
  overlay_ = new FrameOverlay(this, w);
  for (auto& side : sides_) side = new FrameOverlay(this, w);
  frameApplied_ = true;
  // Until the window is fitted, the client stays where the system's frame
  // put it.
  applied_ = sysFrame_;
  if (windowKind_ == wkMdiChild) {
    // A maximised or minimised child, or any child while one is maximised,
    // keeps the system's frame for now.
    systemStyles_ = true;
    SetSystemStyles(windowState_ != wsNormal || (SkinManager && SkinManager->MdiMaximized));
    if (systemStyles_) {
      for (QWidget* strip : FrameStrips()) strip->hide();
    }
    return;
  }
  ApplyFlags(w, savedFlags_ | Qt::FramelessWindowHint);
  PlaceClient();
  UpdateOverlay();
  for (QWidget* strip : FrameStrips()) strip->show();
}

// The margins around the client: an MDI child's own contents margins are
// its system frame, kept by the child itself, so its client follows the
// margins of its layout.
QMargins TWinSkinForm::ClientMargins() const {
  if (!window_) return QMargins();
  if (windowKind_ == wkMdiChild && window_->layout()) return window_->layout()->contentsMargins();
  return window_->contentsMargins();
}

void TWinSkinForm::SetClientMargins(const QMargins& margins) {
  if (!window_) return;
  if (windowKind_ == wkMdiChild && window_->layout()) {
    window_->layout()->setContentsMargins(margins);
  } else {
    window_->setContentsMargins(margins);
  }
}

void TWinSkinForm::PlaceClient() {
  if (!window_ || !frameApplied_) return;
  if (windowKind_ == wkMdiChild && systemStyles_) return;
  SetClientMargins(savedMargins_ + applied_);
  const QPoint shift(applied_.left() - sysFrame_.left(), applied_.top() - sysFrame_.top());
  for (const auto& [child, pos] : placed_) {
    if (child) child->move(pos + shift);
  }
}

void TWinSkinForm::UpdateOverlay() {
  if (!overlay_ || !window_) return;
  const int W = window_->width(), H = window_->height(), top = T_ + M_;
  const int middle = std::max(0, H - top - B_);
  overlay_->setGeometry(0, 0, W, top);
  const QRect sides[] = {QRect(0, top, L_, middle), QRect(W - R_, top, R_, middle), QRect(0, H - B_, W, B_)};
  for (size_t i = 0; i < sides_.size(); ++i) {
    if (sides_[i]) sides_[i]->setGeometry(sides[i]);
  }
  for (QWidget* strip : FrameStrips()) {
    strip->raise();
    strip->update();
  }
}

void TWinSkinForm::Skinned() {
  if (!window_) return;
  if (skinState_ == ssAttached) {
    if (windowKind_ == wkMdiChild && SkinManager && SkinManager->MdiMaximized) {
      SetSystemStyles(true);
    } else if (windowState_ != wsMinimized && frameKind_ != 2) {
      skinState_ = ssFitting;
      FitToSkin(true);
      skinState_ = ssSkinned;
      BuildRegion();
    }
  }
  skinState_ = ssSkinned;
  if (active_) timer_.start();
  RepaintFrame();
}

void TWinSkinForm::Reapply() {
  if (!window_ || !skin_) return;
  if (form_) {
    QPalette pal = window_->palette();
    endo::skin::SetFaceColours(pal, *skin_);
    window_->setPalette(pal);
  }
  skinState_ = ssReapplying;
  BuildSysMenu();
  if (frameKind_ != 2) {
    FitToSkin(true);
    // The old region was cut from the old skin's images.
    captionBitmap_ = QImage();
    hasRegion_ = false;
    BuildRegion();
  }
  skinState_ = ssSkinned;
  UpdateOverlay();
  RefreshControlSkins();
}

void TWinSkinForm::RemoveFrame(bool restoreSize) {
  if (!window_) return;
  QWidget* w = window_;
  DeleteFrameStrips();
  if (!frameApplied_) return;
  // What the skin's frame adds to the system's (nothing for a top-level
  // window, whose system frame lies outside its size).
  const QSize extra(applied_.left() + applied_.right() + widened_ - sysFrame_.left() - sysFrame_.right(),
                    applied_.top() + applied_.bottom() - sysFrame_.top() - sysFrame_.bottom());
  const bool maximized = windowState_ == wsMaximized || (w->windowState() & Qt::WindowMaximized);
  const bool childNotNormal = windowKind_ == wkMdiChild && (w->windowState() & Qt::WindowMinimized);
  SetClientMargins(savedMargins_);
  for (const auto& [child, pos] : placed_) {
    if (child) child->move(pos);
  }
  placed_.clear();
  for (const auto& grip : hiddenGrips_) {
    if (grip) grip->show();
  }
  hiddenGrips_.clear();
  w->setMinimumSize(savedMinSize_);
  w->setMaximumSize(savedMaxSize_);
  if (restoreSize && !maximized && !childNotNormal && !(windowKind_ == wkMdiChild && systemStyles_)) {
    w->resize(w->size() - extra);
  }
  ApplyFlags(w, savedFlags_);
  systemStyles_ = false;
  applied_ = QMargins();
  widened_ = 0;
  frameApplied_ = false;
}

void TWinSkinForm::Unskin() {
  delete sysMenu_.data();
  timer_.stop();
  if (!attached_) return;
  UnhookMDIClient();
  FreeControlSkins();
  if (window_) {
    window_->removeEventFilter(this);
    const bool destroying = skinState_ == ssDestroying;
    if (!destroying) {
      RemoveFrame(true);
      if (savedMask_.isEmpty()) {
        window_->clearMask();
      } else {
        window_->setMask(savedMask_);
      }
      if (savedOwnPalette_) {
        window_->setPalette(savedPalette_);
      } else {
        window_->setPalette(QPalette());
      }
    }
  }
  captionBitmap_ = QImage();
  region_ = QRegion();
  hasRegion_ = false;
  FreeSysButtons();
  attached_ = false;
}

void TWinSkinForm::UnskinPlain() { Unskin(); }

void TWinSkinForm::Release() {
  timer_.stop();
  UnhookMDIClient();
  FreeControlSkins();
  if (window_) {
    window_->removeEventFilter(this);
    delete sysMenu_.data();
    DeleteFrameStrips();
  }
  captionBitmap_ = QImage();
  attached_ = false;
}

// ---------------------------------------------------------------------------
// Events of the window

bool TWinSkinForm::eventFilter(QObject* watched, QEvent* event) {
  if (mdiClient_ && watched != window_ && (watched == mdiClient_ || watched == mdiClient_->viewport()))
    return MdiClientEvent(event);
  if (watched != window_) return false;
  if (event->type() == SkinQueryEvent::EventType()) {
    static_cast<SkinQueryEvent*>(event)->Answered = true;
    return true;
  }
  switch (event->type()) {
    case QEvent::Resize:
      if (windowState_ != wsMinimized && (skinState_ == ssSkinned || skinState_ == ssReapplying)) BuildRegion();
      UpdateOverlay();
      break;
    case QEvent::WindowStateChange:
      ReadWindowState();
      hot_ = nullptr;
      // The child finishes its own change of state first.
      if (windowKind_ == wkMdiChild)
        QMetaObject::invokeMethod(this, &TWinSkinForm::MdiChildStateChanged, Qt::QueuedConnection);
      RepaintFrame();
      break;
    case QEvent::WindowActivate:
      SetActiveFlag(true);
      break;
    case QEvent::WindowDeactivate:
      SetActiveFlag(false);
      break;
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
      FrameChanged();
      break;
    case QEvent::ChildAdded:
      for (QWidget* strip : FrameStrips()) QMetaObject::invokeMethod(strip, &QWidget::raise, Qt::QueuedConnection);
      break;
    default:
      break;
  }
  return false;
}

void TWinSkinForm::SetActiveFlag(bool active) {
  active_ = active;
  if (active && skinState_ == ssSkinned) {
    timer_.start();
  } else if (!active) {
    timer_.stop();
  }
  RepaintFrame();
}

void TWinSkinForm::FrameChanged() { RepaintFrame(); }

void TWinSkinForm::SetSystemStyles(bool on) {
  if (windowKind_ != wkMdiChild) {
    // A frameless top-level window has no system frame to give back.
    systemStyles_ = on;
    return;
  }
  if (!on && SkinManager && SkinManager->MdiMaximized) return;
  ReadWindowState();
  if (!on && windowState_ != wsNormal) return;  // a maximised or minimised child keeps the system's frame
  if (on == systemStyles_) return;
  systemStyles_ = on;
  if (!window_ || !frameApplied_) return;
  QWidget* w = window_;
  if (on) {
    DropRegion();
    for (QWidget* strip : FrameStrips()) strip->hide();
    SetClientMargins(savedMargins_);
    ApplyFlags(w, savedFlags_);
  } else {
    ApplyFlags(w, savedFlags_ | Qt::FramelessWindowHint);
    PlaceClient();
    // The skin may have changed while the system's frame showed.
    if (skinState_ != ssAttached && applied_ != QMargins(L_, T_ + M_, R_, B_)) FitToSkin(true);
    UpdateOverlay();
    for (QWidget* strip : FrameStrips()) strip->show();
    if (skinState_ == ssSkinned || skinState_ == ssReapplying) BuildRegion();
  }
}

// An MDI child changed its state: maximised or minimised it shows the
// system's frame (and a maximised one tells the manager); back to normal it
// takes the skin's frame again, with every other child once none is
// maximised any more.
void TWinSkinForm::MdiChildStateChanged() {
  if (!window_ || !attached_) return;
  ReadWindowState();
  if (windowState_ != wsNormal) {
    SetSystemStyles(true);
    if (windowState_ == wsMaximized && SkinManager) SkinManager->SetMdiMax(true);
    return;
  }
  auto* child = qobject_cast<QMdiSubWindow*>(window_.data());
  const QMdiArea* area = child ? child->mdiArea() : nullptr;
  bool anyMaximized = false;
  if (area) {
    for (const QMdiSubWindow* other : area->subWindowList()) anyMaximized = anyMaximized || other->isMaximized();
  }
  if (SkinManager && SkinManager->MdiMaximized && !anyMaximized) SkinManager->SetMdiMax(false);
  SetSystemStyles(false);
}

void TWinSkinForm::TimerTick() {
  if (hot_ && !hot_->Rect.contains(lastMouse_)) hot_->MouseLeave();
}

// ---------------------------------------------------------------------------
// Window commands

void TWinSkinForm::PostSysCommand(int state) {
  if (!window_) return;
  switch (state) {
    case wsMaximized:
      QMetaObject::invokeMethod(window_.data(), &QWidget::showMaximized, Qt::QueuedConnection);
      break;
    case wsMinimized:
      QMetaObject::invokeMethod(window_.data(), &QWidget::showMinimized, Qt::QueuedConnection);
      break;
    default:
      QMetaObject::invokeMethod(window_.data(), &QWidget::showNormal, Qt::QueuedConnection);
      break;
  }
}

void TWinSkinForm::ToggleMaximize() {
  if (windowState_ == wsMaximized) {
    Restore();
    return;
  }
  windowState_ = wsMaximized;
  PostSysCommand(wsMaximized);
  hot_ = nullptr;
}

void TWinSkinForm::Restore() {
  windowState_ = wsNormal;
  PostSysCommand(wsNormal);
}

void TWinSkinForm::ToggleMinimize() {
  if (windowState_ == wsMinimized) {
    Restore();
    return;
  }
  windowState_ = wsMinimized;
  PostSysCommand(wsMinimized);
}

bool TWinSkinForm::IsMDIChildMaximized() const {
  if (windowKind_ != wkMdiFrame || !window_) return false;
  const QMdiArea* area = window_->findChild<QMdiArea*>();
  const QMdiSubWindow* active = area ? area->currentSubWindow() : nullptr;
  return active && active->isMaximized();
}

void TWinSkinForm::MDIChildCommand(int command) {
  if (windowKind_ != wkMdiFrame || !window_) return;
  QMdiArea* area = window_->findChild<QMdiArea*>();
  if (!area) return;
  if (QMdiSubWindow* active = area->currentSubWindow()) {
    switch (command) {
      case mcMinimize:
        active->showMinimized();
        break;
      case mcRestore:
        active->showNormal();
        break;
      case mcClose:
        active->close();
        break;
      default:
        break;
    }
  }
  // The children take the skin's frame again once none is maximised.
  if (SkinManager && SkinManager->MdiMaximized && !IsMDIChildMaximized()) SkinManager->SetMdiMax(false);
}

void TWinSkinForm::Close() {
  timer_.stop();
  if (window_) QMetaObject::invokeMethod(window_.data(), &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Mouse in the frame

bool TWinSkinForm::Resizable() const {
  if (!window_ || frameKind_ == 2 || windowState_ != wsNormal) return false;
  return window_->minimumWidth() != window_->maximumWidth() || window_->minimumHeight() != window_->maximumHeight();
}

Qt::Edges TWinSkinForm::EdgesAt(const QPoint& p) const {
  Qt::Edges edges;
  if (!Resizable()) return edges;
  const int W = window_->width(), H = window_->height();
  if (p.x() < std::max(L_, kResizeEdge)) edges |= Qt::LeftEdge;
  if (p.x() >= W - std::max(R_, kResizeEdge)) edges |= Qt::RightEdge;
  if (p.y() >= H - std::max(B_, kResizeEdge)) edges |= Qt::BottomEdge;
  if (p.y() < kResizeEdge) edges |= Qt::TopEdge;
  if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    if (p.y() < kResizeCorner) edges |= Qt::TopEdge;
    if (p.y() >= H - kResizeCorner) edges |= Qt::BottomEdge;
  }
  if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    if (p.x() < kResizeCorner) edges |= Qt::LeftEdge;
    if (p.x() >= W - kResizeCorner) edges |= Qt::RightEdge;
  }
  return edges;
}

// A drag starts from the place the program has recorded for the window (and
// the window manager anchors a resize it starts on the press as the program
// maps it from that place). That place can lag behind the screen: a window
// the manager has just taken back and mapped anew may be recorded at the
// origin while it shows elsewhere, and the first drag then throws it by that
// distance. The press itself tells where the
// window is (its screen position less its position in the window), so the
// recorded place is put right before the drag starts. There are two
// records: the window's, which the press is checked against, and the window
// system's own, which the drag is anchored on. A notice of the manager
// handled after the press was queued but before it is delivered has already
// changed the second and not yet the first, so the second is set anew as
// well, by a step aside and back.
void TWinSkinForm::AlignRecordedPosition(const QMouseEvent& press) {
  if (!window_ || !window_->isWindow()) return;
  const QPoint onScreen = press.globalPosition().toPoint() - press.position().toPoint();
  const QPoint recorded = window_->geometry().topLeft();
  if (onScreen != recorded) {
    window_->move(window_->pos() + (onScreen - recorded));
  } else if (QWindow* handle = window_->windowHandle()) {
    const QPoint at = handle->position();
    handle->setPosition(at + QPoint(1, 0));
    handle->setPosition(at);
  }
}

void TWinSkinForm::FrameMousePress(QMouseEvent* event) {
  if (!window_) return;
  LayoutSysButtons();
  const QPoint p = event->position().toPoint();
  lastMouse_ = p;
  if (event->button() == Qt::RightButton) {
    if (p.y() < T_ && !SysButtonAt(p) && windowKind_ != wkMdiChild) ShowSysMenu(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (TWinSysButton* b = SysButtonAt(p)) {
    if (!active_) window_->activateWindow();
    b->MouseDown();
    return;
  }
  const Qt::Edges edges = EdgesAt(p);
  if (edges) {
    AlignRecordedPosition(*event);
    QWindow* handle = window_->windowHandle();
    if (handle && handle->startSystemResize(edges)) return;
    drag_ = DragKind::Resize;
    dragEdges_ = edges;
  } else if (p.y() < T_ + M_) {
    if (windowState_ == wsMaximized) return;  // a maximised window stays where it is
    // The move starts once the pointer has gone the drag distance, so that
    // the two presses of a double click both reach the window, and the
    // window then follows the pointer from the press on. The program moves
    // it itself: the window manager's move would anchor on where the
    // pointer is when it starts, a drag distance late.
    drag_ = DragKind::CaptionPressed;
  } else {
    return;
  }
  dragStart_ = event->globalPosition().toPoint();
  dragGeometry_ = window_->geometry();
  dragPos_ = window_->pos();
  dragOnScreen_ = dragStart_ - p;
}

void TWinSkinForm::FrameMouseMove(QMouseEvent* event) {
  if (!window_) return;
  LayoutSysButtons();
  const QPoint p = event->position().toPoint();
  lastMouse_ = p;
  if (drag_ == DragKind::CaptionPressed) {
    if (!(event->buttons() & Qt::LeftButton)) {
      drag_ = DragKind::None;
    } else if ((event->globalPosition().toPoint() - dragStart_).manhattanLength() < QApplication::startDragDistance()) {
      return;
    } else {
      drag_ = DragKind::Move;
      // The press told where the window is on the screen; a record of its
      // place lagging behind (the window manager mapped it anew) is put
      // right before it moves. Not at the press: a double click's presses
      // leave the window where it is.
      const QPoint recorded = window_->geometry().topLeft();
      if (window_->isWindow() && recorded != dragOnScreen_) {
        window_->move(window_->pos() + (dragOnScreen_ - recorded));
        dragPos_ = window_->pos();
      }
    }
  }
  if (drag_ != DragKind::None) {
    const QPoint delta = event->globalPosition().toPoint() - dragStart_;
    if (drag_ == DragKind::Move) {
      window_->move(dragPos_ + delta);
      return;
    }
    QRect g = dragGeometry_;
    const QSize minimum = window_->minimumSize().expandedTo(QSize(L_ + R_ + 1, T_ + M_ + B_ + 1));
    if (dragEdges_ & Qt::LeftEdge) g.setLeft(std::min(g.left() + delta.x(), g.right() - minimum.width() + 1));
    if (dragEdges_ & Qt::RightEdge) g.setRight(std::max(g.right() + delta.x(), g.left() + minimum.width() - 1));
    if (dragEdges_ & Qt::TopEdge) g.setTop(std::min(g.top() + delta.y(), g.bottom() - minimum.height() + 1));
    if (dragEdges_ & Qt::BottomEdge) g.setBottom(std::max(g.bottom() + delta.y(), g.top() + minimum.height() - 1));
    // A top-level window never grows past its screen.
    if (window_->isWindow() && window_->screen()) {
      const QSize most = window_->screen()->availableGeometry().size();
      if (g.width() > most.width()) {
        if (dragEdges_ & Qt::LeftEdge) {
          g.setLeft(g.right() - most.width() + 1);
        } else {
          g.setWidth(most.width());
        }
      }
      if (g.height() > most.height()) {
        if (dragEdges_ & Qt::TopEdge) {
          g.setTop(g.bottom() - most.height() + 1);
        } else {
          g.setHeight(most.height());
        }
      }
    }
    window_->setGeometry(g);
    return;
  }
  if (event->buttons() != Qt::NoButton) return;
  if (!active_) return;
  if (TWinSysButton* b = SysButtonAt(p)) {
    b->MouseEnter();
  } else if (hot_) {
    hot_->MouseLeave();
  }
  const Qt::Edges edges = EdgesAt(p);
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
    shape = Qt::SizeFDiagCursor;
  } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
    shape = Qt::SizeBDiagCursor;
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    shape = Qt::SizeHorCursor;
  } else if (edges) {
    shape = Qt::SizeVerCursor;
  }
  for (QWidget* strip : FrameStrips()) strip->setCursor(shape);
}

void TWinSkinForm::FrameMouseRelease(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  lastMouse_ = p;
  if (drag_ != DragKind::None) {
    drag_ = DragKind::None;
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  TWinSysButton* b = SysButtonAt(p);
  if (b && b == hot_) {
    b->MouseUp();
    RunButtonAction(*b, event->globalPosition().toPoint());
  }
}

void TWinSkinForm::FrameMouseDoubleClick(QMouseEvent* event) {
  drag_ = DragKind::None;  // the second press moves nothing
  LayoutSysButtons();
  const QPoint p = event->position().toPoint();
  if (event->button() != Qt::LeftButton || SysButtonAt(p) || p.y() >= T_ || EdgesAt(p)) return;
  if (windowState_ != wsNormal) {
    Restore();
  } else if (sysBox_ & kMaximizeBox) {
    ToggleMaximize();
  }
}

void TWinSkinForm::FrameMouseLeave() { lastMouse_ = QPoint(-1, -1); }
