/*
 * Draws a window's QMenuBar from the skin while Qt goes on running the menus behind it.
 * AttachMenuBar makes a TWinSkinMenu, which lists itself, puts the menu style and an event filter
 * on the bar, and gives the bar's own look back when destroyed. Action, resize and layout events
 * rebuild the buttons from the bar's actions; Paint then places them by the skin's margins and
 * draws them over a cached background. The title buttons of a maximised MDI child are worked out
 * anew for painting and mouse events, with the hot and pressed ones remembered in between.
 */
#include "skin/skin_menu_bar.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/core/color.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu.h"

namespace {

std::vector<TWinSkinMenu*> skinMenus;

const TDataSkinObject* MenuBarObject(const TSkinData* skin) {
  if (!skin || skin->SkinPending()) return nullptr;
  const TDataSkinObject* o = skin->Object(TSkinObjectKind::menuBar);
  return o && !o->Bitmap.isNull() ? o : nullptr;
}

// Offset of the first button without a menuBar image, and the fallback when
// the image's margin lies beyond the bar.
constexpr int kPlainBarOffset = 6;
constexpr int kNarrowBarOffset = 12;

}  // namespace

namespace endo::skin {

// The new object is a QObject child of the form skin and is destroyed with it. A bar that already
// has one gives null, so a repeated call does not put a second filter on it.
TWinSkinMenu* AttachMenuBar(TWinSkinForm* formSkin) {
  QWidget* window = formSkin ? formSkin->Window() : nullptr;
  if (!window || formSkin->WindowKindValue() == TWinSkinForm::wkMdiChild) return nullptr;
  // Menus follow the main-menu switch: without it the bar keeps its look.
  const TSkinData* skin = formSkin->SkinData();
  if (!skin || !HasSkinControl(skin->SkinControls(), xcMainMenu)) return nullptr;
  auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar || FindSkinMenu(bar)) return nullptr;
  return new TWinSkinMenu(formSkin, bar);
}

TWinSkinMenu* FindSkinMenu(const QWidget* bar) {
  for (TWinSkinMenu* m : skinMenus) {
    if (m->Bar() == bar) return m;
  }
  return nullptr;
}

// The loop stops one character early, so a trailing "&" yields nothing. In "A&&B&C" the pair at 1
// and 2 is skipped whole and the "&" at 4 gives C; without the extra step the pair's second half
// would give B.
QChar MenuAccelerator(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1];
  }
  return QChar();
}

}  // namespace endo::skin

int TWinSkinForm::MenuBarHeight() const {
  if (M_ > 0 || !window_) return M_;
  auto* bar = window_->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  const TWinSkinMenu* skinned = bar ? endo::skin::FindSkinMenu(bar) : nullptr;
  return skinned && skinned->Skinned() && bar->isVisible() ? bar->height() : 0;
}

// Rect is both the place on the painter and the part of barBitmap to copy, so the painter's origin
// must be the bar's top left corner.
void TMenuBtn::PaintOn(QPainter& painter, const QImage& barBitmap) const {
  if (Rect.isEmpty()) return;
  painter.drawImage(Rect.topLeft(), barBitmap, Rect);
  const TSkinData* skin = SkinData.data();
  if (State == 2 || State == 3) {
    painter.setPen(endo::ColorToQColor(skin ? skin->Colours().ButtonHilight : clBtnHighlight));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(Rect.adjusted(0, 0, -1, -1));
  }
  painter.setPen(endo::ColorToQColor(Enabled ? (skin ? skin->Colours().MenuBarText : clMenuText) : clBtnShadow));
  // Centred in the button without its last row, as the bar lays it out.
  painter.drawText(Rect.adjusted(0, 0, 0, -1), Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, Caption);
}

TWinSkinMenu::TWinSkinMenu(TWinSkinForm* formSkin, QMenuBar* bar) : QObject(formSkin), formSkin_(formSkin), bar_(bar) {
  skinMenus.push_back(this);
  savedStyleSheet_ = bar->styleSheet();
  // Taken before setStyle below, which sets the same attribute. A bar without a style of its own
  // leaves ownStyle_ null, and the destructor's setStyle then returns it to the application's
  // style.
  if (bar->testAttribute(Qt::WA_SetStyle)) ownStyle_ = bar->style();
  // A style sheet would take the bar's painting from the style.
  bar->setStyleSheet(QString());
  if (QStyle* style = TSkinManage::MenuStyle(formSkin ? formSkin->SkinData() : nullptr)) bar->setStyle(style);
  bar->installEventFilter(this);
  WatchMdiChildren();
  BuildButtons();
  bar->updateGeometry();
  bar->update();
}

TWinSkinMenu::~TWinSkinMenu() {
  skinMenus.erase(std::remove(skinMenus.begin(), skinMenus.end(), this), skinMenus.end());
  if (QWidget* controls = hiddenMdiControls_.data()) {
    // The filter goes first: otherwise the Show event from the next step would come back to
    // eventFilter, which may queue another hide.
    controls->removeEventFilter(this);
    if (bar_ && bar_->cornerWidget(Qt::TopRightCorner) == controls) controls->show();
  }
  if (QMenuBar* bar = bar_.data()) {
    bar->removeEventFilter(this);
    bar->setStyle(ownStyle_.data());
    bar->setStyleSheet(savedStyleSheet_);
    bar->updateGeometry();
    bar->update();
  }
}

TSkinData* TWinSkinMenu::SkinData() const { return formSkin_ ? formSkin_->SkinData() : nullptr; }

bool TWinSkinMenu::Skinned() const {
  const TSkinData* skin = SkinData();
  return SkinManager && SkinManager->Active && skin && !skin->SkinPending() &&
         HasSkinControl(skin->SkinControls(), xcMainMenu);
}

// Starts from an empty list each time, so pointers got from MenuButtonAt, AdjacentMenuButton or
// FindAccelButton do not outlast a rebuild. Index counts the kept buttons: File, a separator and
// Help give 0 and 1.
void TWinSkinMenu::BuildButtons() {
  buttons_.clear();
  QMenuBar* bar = bar_.data();
  if (!bar) return;
  int index = 0;
  for (QAction* action : bar->actions()) {
    if (!action->isVisible() || action->isSeparator()) continue;
    TMenuBtn button(formSkin_);
    button.SkinData = SkinData();
    button.Index = index++;
    button.Caption = action->text();
    button.Enabled = action->isEnabled();
    button.DropDown = action->menu();
    button.Command = action;
    button.Visible = true;
    button.Rect = bar->actionGeometry(action);
    buttons_.push_back(button);
  }
}

// The offset counts from the edge where the buttons begin. On a bar 200 wide a Left margin of 12
// gives 16, while one of 300 gives 304, beyond the bar, and so 12.
int TWinSkinMenu::FirstButtonOffset(int barWidth, bool rightToLeft) const {
  const TDataSkinObject* o = MenuBarObject(SkinData());
  if (!o) return kPlainBarOffset;
  const TSkinMargins m = endo::skin::MenuMargins(*o);
  const int offset = rightToLeft ? m.Right + 8 : m.Left + 4;
  return offset > barWidth ? kNarrowBarOffset : offset;
}

int TWinSkinMenu::ButtonWidth(const QString& caption) const {
  if (caption.isEmpty()) return 0;
  const QFontMetrics fm(bar_ ? bar_->font() : QApplication::font("QMenuBar"));
  return fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine, caption).width() + kButtonPadding;
}

const QImage& TWinSkinMenu::BarBitmap(const QSize& size, bool active) {
  const TSkinData* skin = SkinData();
  const TDataSkinObject* o = MenuBarObject(skin);
  const int state = active ? 1 : 2;
  // The image's cacheKey, or the flat colour without an image, tells one skin from another, so a
  // new skin repaints the bitmap at the next call.
  const qint64 key = o ? o->Bitmap.cacheKey() : (skin ? skin->Colours().Menubar : 0);
  if (barBitmap_.size() == size && barKey_ == key && barState_ == state) return barBitmap_;
  barKey_ = key;
  barState_ = state;
  barBitmap_ = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  if (barBitmap_.isNull()) return barBitmap_;
  QPainter p(&barBitmap_);
  const QRect r(QPoint(0, 0), size);
  if (!o) {
    p.fillRect(r, endo::ColorToQColor(skin ? skin->Colours().Menubar : clBtnFace));
    return barBitmap_;
  }
  TSkinMargins margins = endo::skin::MenuMargins(*o);
  // Just the Left and Right margins reach the drawing calls; the image's top and bottom margins
  // play no part in the bar.
  margins.Top = margins.Bottom = 0;
  if (o->Tile == 1) {
    DrawSkinFrame(p, r, o->Bitmap, true, false, false, 2, state, margins);
  } else {
    DrawSkinBar(p, r, o->Bitmap, true, false, 2, state, margins);
  }
  return barBitmap_;
}

void TWinSkinMenu::Paint(QPainter& painter, const QRect& rect, bool active) {
  const QImage& bitmap = BarBitmap(rect.size(), active);
  painter.save();
  painter.translate(rect.topLeft());
  painter.drawImage(0, 0, bitmap);
  QMenuBar* bar = bar_.data();
  const bool rtl = bar && bar->layoutDirection() == Qt::RightToLeft;
  painter.setFont(bar ? bar->font() : QApplication::font("QMenuBar"));
  int x = FirstButtonOffset(rect.width(), rtl);
  for (TMenuBtn& button : buttons_) {
    const int w = ButtonWidth(button.Caption);
    // x is the distance used up from the starting edge. With an offset of 16 and widths of 40 and
    // 50 the buttons start at 16 and 56; right to left on a bar of 300 they start at 244 and 194.
    // An empty caption has width 0 and takes no room.
    button.Rect = rtl ? QRect(rect.width() - x - w, 0, w, rect.height()) : QRect(x, 0, w, rect.height());
    x += w;
    button.PaintOn(painter, bitmap);
  }
  painter.restore();
}

TMenuBtn* TWinSkinMenu::MenuButtonAt(const QPoint& point) {
  for (TMenuBtn& button : buttons_) {
    if (!button.Caption.isEmpty() && button.Rect.contains(point)) return &button;
  }
  return nullptr;
}

TMenuBtn* TWinSkinMenu::AdjacentMenuButton(bool next) {
  QMenuBar* bar = bar_.data();
  if (!bar || buttons_.empty()) return nullptr;
  QAction* open = bar->activeAction();
  int index = -1;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].Command == open) index = static_cast<int>(i);
  }
  if (index < 0) return nullptr;
  const int n = static_cast<int>(buttons_.size());
  // Going back adds n - 1 instead of subtracting 1, which keeps the remainder from turning
  // negative: of three buttons, the one before 0 is (0 + 2) % 3 = 2.
  return &buttons_[static_cast<size_t>((index + (next ? 1 : n - 1)) % n)];
}

TMenuBtn* TWinSkinMenu::FindAccelButton(QChar character) {
  for (TMenuBtn& button : buttons_) {
    const QChar accel = endo::skin::MenuAccelerator(button.Caption);
    if (button.Enabled && !accel.isNull() && accel.toUpper() == character.toUpper()) return &button;
  }
  return nullptr;
}

// The bar shows the buttons of a maximised child: it repaints when a child
// comes, goes, is activated or changes its state.
void TWinSkinMenu::WatchMdiChildren() {
  if (!formSkin_ || formSkin_->WindowKindValue() != TWinSkinForm::wkMdiFrame || !formSkin_->Window()) return;
  auto* area = formSkin_->Window()->findChild<QMdiArea*>();
  // Once an area is watched, the calls made from its activation signal end here, so nothing is
  // connected or installed twice.
  if (!area || mdiArea_) return;
  mdiArea_ = area;
  connect(area, &QMdiArea::subWindowActivated, this, [this] {
    WatchMdiChildren();
    if (bar_) bar_->update();
  });
  // Subwindows are children of the area's viewport, not of the area itself, so their child events
  // arrive there.
  area->viewport()->installEventFilter(this);
}

std::vector<TWinSkinMenu::MdiButton> TWinSkinMenu::MdiButtons() const {
  std::vector<MdiButton> result;
  QMenuBar* bar = bar_.data();
  if (!bar || !formSkin_ || !Skinned() || !formSkin_->IsMDIChildMaximized()) return result;
  QWidget* window = formSkin_->Window();
  const TDataSkinObject* o = MenuBarObject(SkinData());
  const int menuLeft = o ? endo::skin::MenuMargins(*o).Left : 0;
  const bool rtl = bar->layoutDirection() == Qt::RightToLeft;
  // Where the frame would put the bar (below the caption, between the
  // borders) the buttons' window rectangles moved by (-L, -T) are bar
  // rectangles; the bar here is the client's child, so they are laid out
  // on it directly.
  const QPoint barAt = window ? bar->mapTo(window, QPoint(0, 0)) : QPoint();
  for (const auto& b : formSkin_->SysButtons()) {
    const TDataSkinSysButton& s = b->SkinButton;
    if (s.Visibility != 100 || s.Bitmap.isNull() || !formSkin_->IsSysButtonVisible(s)) continue;
    const int frames = s.Frame > 0 ? s.Frame : 1;
    // The images lie side by side: 64 pixels with 4 frames make a button 16 wide. A Frame of 0
    // counts as one image.
    QRect r(0, 0, s.Bitmap.width() / frames, s.Bitmap.height());
    if (r.isEmpty()) continue;
    if (s.Align == 100) {
      // Xcoord runs from the bar's right edge to the button's left side: 20 on a bar of 400 with a
      // menu margin of 5 gives x 375, and right to left x 25. A 16-high image on a 24-high bar
      // sits at y 4.
      r.moveTo(rtl ? s.Xcoord + menuLeft : bar->width() - s.Xcoord - menuLeft, (bar->height() - r.height()) / 2);
    } else {
      r = b->Rect.translated(-barAt);
    }
    result.push_back({b.get(), r});
  }
  return result;
}

void TWinSkinMenu::PaintMdiButtons(QPainter& painter) {
  const std::vector<MdiButton> buttons = MdiButtons();
  if (buttons.empty()) return;
  // The class is private to Qt, so it is known by its meta-object name. Comparing with
  // hiddenMdiControls_ keeps later paints from installing the filter and queuing the hide again.
  if (QWidget* controls = bar_ ? bar_->cornerWidget(Qt::TopRightCorner) : nullptr;
      controls && controls != hiddenMdiControls_ &&
      qstrcmp(controls->metaObject()->className(), "QMdi::ControllerWidget") == 0) {
    hiddenMdiControls_ = controls;
    controls->installEventFilter(this);
    // Not while the bar paints: hiding changes its layout.
    QMetaObject::invokeMethod(controls, &QWidget::hide, Qt::QueuedConnection);
  }
  for (const MdiButton& m : buttons) {
    const TDataSkinSysButton& s = m.button->SkinButton;
    const int frames = s.Frame > 0 ? s.Frame : 1;
    int image = 1;
    // The pressed image needs the mouse over the button as well: dragging off shows image 1 again,
    // as a release there runs no command.
    if (m.button == mdiPressed_ && m.button == mdiHot_) {
      image = 2;
    } else if (m.button == mdiHot_) {
      image = 4;
    }
    // A button with 3 images has none for hot, so image 4 falls back to 1.
    if (image > frames) image = 1;
    DrawSkinState(painter, m.rect, s.Bitmap, true, frames, image);
  }
  // The bar shows a maximised child: the manager reports one from now on.
  if (SkinManager && !SkinManager->MdiMaximized)
    QMetaObject::invokeMethod(
        SkinManager, [] { SkinManager->SetMdiMax(true); }, Qt::QueuedConnection);
}

void TWinSkinMenu::SetMdiState(TWinSysButton* button, int state) {
  // State 3 stands for hot and any other value for pressed. Without the early return each mouse
  // move would repaint the bar.
  if (state == 3 ? mdiHot_ == button : mdiPressed_ == button) return;
  (state == 3 ? mdiHot_ : mdiPressed_) = button;
  if (bar_) bar_->update();
}

// A true result keeps the event from the bar. The Leave case must not read mouse, as a leave event
// is no QMouseEvent.
bool TWinSkinMenu::MdiMouseEvent(QEvent* event) {
  const auto* mouse = static_cast<QMouseEvent*>(event);
  const auto at = [this](const QPoint& p) -> TWinSysButton* {
    for (const MdiButton& m : MdiButtons()) {
      if (m.rect.contains(p)) return m.button;
    }
    return nullptr;
  };
  switch (event->type()) {
    case QEvent::Leave:
      SetMdiState(nullptr, 3);
      return false;
    case QEvent::MouseMove: {
      TWinSysButton* under = at(mouse->position().toPoint());
      SetMdiState(under, 3);
      // While a button is held, moves off it are kept from the bar too, so dragging does not
      // highlight the bar's own items.
      return under != nullptr || mdiPressed_ != nullptr;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      TWinSysButton* under = mouse->button() == Qt::LeftButton ? at(mouse->position().toPoint()) : nullptr;
      if (!under) return false;
      SetMdiState(under, 3);
      SetMdiState(under, 2);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      TWinSysButton* pressed = mdiPressed_;
      if (!pressed || mouse->button() != Qt::LeftButton) return false;
      // The pointer was copied above because this call clears mdiPressed_. The command runs only
      // once at() has found that button again in the current list.
      SetMdiState(nullptr, 2);
      // Released outside the button: no command.
      if (at(mouse->position().toPoint()) == pressed && formSkin_)
        formSkin_->RunButtonAction(*pressed, mouse->globalPosition().toPoint());
      return true;
    }
    default:
      return false;
  }
}

// Serves Qt's hidden corner controls, the MDI viewport and the bar. Mouse events taken by
// MdiMouseEvent are swallowed; the rest go on to their receiver.
bool TWinSkinMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == hiddenMdiControls_.data()) {
    // Qt shows its buttons again as the child is maximised anew.
    if (event->type() == QEvent::Show && !MdiButtons().empty())
      QMetaObject::invokeMethod(hiddenMdiControls_.data(), &QWidget::hide, Qt::QueuedConnection);
    return false;
  }
  if (mdiArea_ && watched == static_cast<QMdiArea*>(mdiArea_.data())->viewport()) {
    // A child added to the client: its state changes repaint the bar.
    if (event->type() == QEvent::ChildAdded)
      if (auto* child = qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child()))
        connect(child, &QMdiSubWindow::windowStateChanged, bar_.data(), qOverload<>(&QWidget::update),
                Qt::UniqueConnection);
    if (event->type() == QEvent::ChildRemoved && bar_) bar_->update();
    return false;
  }
  if (watched == bar_.data()) {
    switch (event->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::Leave:
        if (MdiMouseEvent(event)) return true;
        break;
      default:
        break;
    }
    switch (event->type()) {
      case QEvent::ActionAdded:
      case QEvent::ActionChanged:
      case QEvent::ActionRemoved:
        // After the bar has taken the change.
        QMetaObject::invokeMethod(this, &TWinSkinMenu::BuildButtons, Qt::QueuedConnection);
        break;
      case QEvent::Resize:
      case QEvent::LayoutRequest:
        BuildButtons();
        break;
      default:
        break;
    }
  }
  return false;
}
