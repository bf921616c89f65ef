/*
 * Gives popup menus a background rendered from the skin and keeps the record of which menus are
 * skinned. SkinPopupMenu creates a TWinSkinPopMenu, which filters the menu's events, sets the menu
 * style and renders the background on show and resize. The manager owns these objects and frees
 * them through FreePopupSkin, be it on request, for a whole skin or when the menu is destroyed. A
 * layout key kept from the last layout is compared before each show, so a changed skin makes the
 * menu measure its items again.
 */
#include "skin/skin_menu_popup.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu.h"
#include "skin/skin_style.h"

namespace {

// RenderBackground sets it for popups without a MenuHandle; Detach and the destructor clear it, so
// it does not outlive its object.
TWinSkinPopMenu* currentPopup = nullptr;

const TDataSkinObject* MenuBackgroundObject(const TSkinData& skin) {
  if (skin.SkinPending()) return nullptr;
  const TDataSkinObject* o = skin.Object(TSkinObjectKind::MenuBackground);
  return o && !o->Bitmap.isNull() ? o : nullptr;
}

}  // namespace

TWinSkinPopMenu* CurrentPopup() { return currentPopup; }
void SetCurrentPopup(TWinSkinPopMenu* popup) { currentPopup = popup; }

namespace endo::skin {

QImage BuildMenuBackground(const QSize& size, const TSkinData& skin) {
  const TDataSkinObject* o = MenuBackgroundObject(skin);
  if (!o || size.isEmpty()) return QImage();
  TSkinMargins m = MenuMargins(*o);
  // Stretched first; a tiled middle is then filled with the middle piece as
  // a brush, so that a 1-pixel piece costs one fill, not one draw a pixel.
  QImage image = BuildSkinFrame(size, o->Bitmap, m, false, false, 1, 1);
  if (o->Tile == 1) {
    const QRect state = SkinStateRect(o->Bitmap, false, 1, 1);
    // Margins wider than the menu are dropped as a pair: 15 and 15 on a menu 20 wide would leave a
    // middle of -10, while 0 and 0 let the tiles cover all 20.
    if (size.width() < m.Left + m.Right) m.Left = m.Right = 0;
    if (size.height() < m.Top + m.Bottom) m.Top = m.Bottom = 0;
    const QRect source(state.x() + m.Left, state.y() + m.Top, state.width() - m.Left - m.Right,
                       state.height() - m.Top - m.Bottom);
    const QRect middle(m.Left, m.Top, size.width() - m.Left - m.Right, size.height() - m.Top - m.Bottom);
    if (source.width() > 0 && source.height() > 0 && middle.width() > 0 && middle.height() > 0) {
      QPainter p(&image);
      QBrush brush(o->Bitmap.copy(source));
      // A brush pattern starts at the painter's origin; with margins Left 4 and Top 3 this moves
      // the first tile to (4, 3).
      brush.setTransform(QTransform::fromTranslate(middle.x(), middle.y()));
      p.fillRect(middle, brush);
    }
  }
  return image;
}

}  // namespace endo::skin

TWinSkinPopMenu::TWinSkinPopMenu() = default;

TWinSkinPopMenu::~TWinSkinPopMenu() {
  if (currentPopup == this) currentPopup = nullptr;
}

// A second call while attached just replaces the stored pointers. handle_ serves for comparing
// addresses, while the menu itself is reached through guard_, tested for null.
void TWinSkinPopMenu::Attach(QMenu* handle, TSkinData* skinData, QMenu* menuHandle) {
  handle_ = handle;
  guard_ = handle;
  skin_ = skinData;
  MenuHandle = menuHandle;
  if (!handle || attached_) return;
  attached_ = true;
  handle->installEventFilter(this);
  aboutToShow_ = connect(handle, &QMenu::aboutToShow, this, &TWinSkinPopMenu::AboutToShow);
  if (handle->testAttribute(Qt::WA_SetStyle)) ownStyle_ = handle->style();
  if (QStyle* style = TSkinManage::MenuStyle(skinData)) handle->setStyle(style);
  laidOutSkinned_ = LayoutKey();
}

void TWinSkinPopMenu::Detach() {
  if (!attached_) return;
  attached_ = false;
  disconnect(aboutToShow_);
  if (QMenu* menu = guard_.data()) {
    menu->removeEventFilter(this);
    menu->setStyle(ownStyle_.data());
  }
  background_ = QImage();
  backgroundKey_ = 0;
  if (currentPopup == this) currentPopup = nullptr;
}

bool TWinSkinPopMenu::Skinned() const {
  return SkinManager && SkinManager->Active && skin_ && MenuBackgroundObject(*skin_) != nullptr;
}

bool TWinSkinPopMenu::RenderBackground() {
  QMenu* menu = guard_.data();
  if (!menu || !Skinned()) return false;
  const TDataSkinObject* o = MenuBackgroundObject(*skin_);
  const QSize size = menu->size();
  if (background_.size() != size || backgroundKey_ != o->Bitmap.cacheKey()) {
    background_ = endo::skin::BuildMenuBackground(size, *skin_);
    backgroundKey_ = o->Bitmap.cacheKey();
    ++renderCount_;
  }
  if (!MenuHandle) currentPopup = this;
  return true;
}

qint64 TWinSkinPopMenu::LayoutKey() const {
  QMenu* menu = guard_.data();
  if (!menu) return 0;
  const int look = endo::skin::MenuLook(menu);
  // Items measure with the MenuItem image's margin: a new skin lays out anew.
  const TDataSkinObject* item = skin_ ? skin_->Object(TSkinObjectKind::MenuItem) : nullptr;
  // The look takes the two lowest bits, so the image's key is shifted past them: a key of 5 with
  // look 3 gives 20 | 3 = 23.
  return look | (item ? item->Bitmap.cacheKey() << 2 : 0);
}

void TWinSkinPopMenu::AboutToShow() {
  // A menu keeps its item layout between shows: lay it out again when the
  // skin was switched on or off since.
  QMenu* menu = guard_.data();
  if (!menu) return;
  const qint64 look = LayoutKey();
  if (look == laidOutSkinned_) return;
  laidOutSkinned_ = look;
  QEvent change(QEvent::StyleChange);
  // Sent directly, not posted, so QMenu has marked its items for a new layout before the signal
  // returns.
  QCoreApplication::sendEvent(menu, &change);
}

bool TWinSkinPopMenu::eventFilter(QObject* watched, QEvent* event) {
  // By address: during the menu's destruction it is a QMenu no longer.
  if (watched != handle_) return false;
  if (event->type() == SkinQueryEvent::EventType()) {
    static_cast<SkinQueryEvent*>(event)->Answered = true;
    return true;
  }
  if (event->type() == QEvent::Show || event->type() == QEvent::Resize) RenderBackground();
  return false;
}

// ---------------------------------------------------------------------------
// The manager's popup skins

bool TSkinManage::SkinPopupMenu(QMenu* menu) {
  if (!Active || !menu) return false;
  SkinQueryEvent query;
  QCoreApplication::sendEvent(menu, &query);
  // The query finds a skin object that answers through the menu's own event filter, the list one
  // that this manager holds.
  if (query.Answered || FindPopupSkin(menu)) return false;
  TSkinData* skin = GetSkinDataFor(menu);
  if (!skin || skin->SkinPending() || !HasSkinControl(skin->SkinControls(), xcMainMenu)) return false;
  auto* popup = new TWinSkinPopMenu();
  popup->Attach(menu, skin, nullptr);
  popupMenus_.push_back(popup);
  // Freed with its menu, whenever and however the menu goes.
  connect(menu, &QObject::destroyed, popup, [this, popup] {
    // The popup is the connection's context object, so freeing it earlier ends the connection and
    // this is not run on a deleted popup.
    popup->MenuGone();
    FreePopupSkin(popup);
  });
  return true;
}

bool TSkinManage::UnskinPopupMenu(QMenu* menu) {
  for (TWinSkinPopMenu* popup : popupMenus_) {
    if (popup->Handle() == menu) {
      FreePopupSkin(popup);
      return true;
    }
  }
  return false;
}

void TSkinManage::FreePopupSkin(TWinSkinPopMenu* popup) {
  auto it = std::find(popupMenus_.begin(), popupMenus_.end(), popup);
  if (it == popupMenus_.end()) return;
  // Off the list before Detach, so lookups made while the menu's style is restored no longer find
  // it.
  popupMenus_.erase(it);
  popup->Detach();
  delete popup;
}

void TSkinManage::FreePopupSkins(const TSkinData* skinData) {
  // Counts down because FreePopupSkin erases from the list, which moves later entries. A null
  // skinData frees all popups; otherwise popups whose skin is already null go too.
  for (size_t i = popupMenus_.size(); i-- > 0;) {
    TWinSkinPopMenu* popup = popupMenus_[i];
    if (skinData && popup->SkinData() != skinData && popup->SkinData() != nullptr) continue;
    FreePopupSkin(popup);
  }
}

TWinSkinPopMenu* TSkinManage::FindPopupSkin(const QMenu* menu) const {
  for (TWinSkinPopMenu* popup : popupMenus_) {
    if (popup->Handle() == menu) return popup;
  }
  return nullptr;
}

const QImage* TSkinManage::PopupMenuBackground(const QMenu* menuHandle) const {
  for (TWinSkinPopMenu* popup : popupMenus_) {
    if (popup->MenuHandle == menuHandle) return popup->Background().isNull() ? nullptr : &popup->Background();
  }
  return nullptr;
}

QStyle* TSkinManage::MenuStyle(TSkinData* skin) { return TSkinStyle::For(skin); }

void TSkinManage::PopupMenuEvent(QMenu* menu, QEvent::Type type) {
  // Show is tried as well as Polish, so a menu polished while skinning was off is taken at a later
  // show.
  if (type == QEvent::Polish || type == QEvent::Show) SkinPopupMenu(menu);
}

void TSkinManage::SkinShownPopupMenus() {
  // This takes in hidden menus as well as shown ones.
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(w)) SkinPopupMenu(menu);
  }
}
