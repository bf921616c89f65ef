#pragma once
// TWinSkinPopMenu: the skin of one popup menu (a QMenu: a context menu, the
// drop-down of a menu bar or the system menu). The skin manager attaches it
// when the menu is first polished or shown and frees it when the menu goes.
// It renders the skin's "MenuBackground" at the menu's size (kept until the
// size or the skin changes) and sets the menu style on the menu, which draws
// the background, the 3-pixel frame cut from the background's outer pixels
// and the items. While the manager is inactive, or the skin has no
// "MenuBackground" image, the menu keeps the base style's look.
#include <QImage>
#include <QObject>
#include <QPointer>

class QMenu;
class QStyle;
class TSkinData;

class TWinSkinPopMenu : public QObject {
  Q_OBJECT

 public:
  // Width of the frame copied from the background's edges.
  static constexpr int kFrameWidth = 3;

  TWinSkinPopMenu();
  // Frees Background; the popup skin is never CurrentPopup afterwards.
  ~TWinSkinPopMenu() override;

  // Stores the menu, skin and menu handle, watches the menu and gives it the
  // menu style.
  void Attach(QMenu* handle, TSkinData* skinData, QMenu* menuHandle);
  // Only when attached: gives the menu its own style back, stops watching,
  // empties Background.
  void Detach();
  bool Attached() const { return attached_; }
  // The menu is being destroyed: it is touched no more.
  void MenuGone() { guard_.clear(); }

  // The menu window; stays valid as an identity after the menu is gone.
  QMenu* Handle() const { return handle_; }
  TSkinData* SkinData() const { return skin_.data(); }
  // The menu shown in this window; filled in by the item painter.
  QMenu* MenuHandle = nullptr;

  // True when the background is the skin's: the manager is active, the
  // component holds a skin and it has a "MenuBackground" image.
  bool Skinned() const;
  // Renders Background at the menu's size when Skinned (nothing to do when
  // the size and skin image are those of the last rendering); false when not
  // skinned. When MenuHandle is still empty this becomes CurrentPopup.
  bool RenderBackground();
  const QImage& Background() const { return background_; }
  // How often the background was rendered (a cache check for the tests).
  int RenderCount() const { return renderCount_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AboutToShow();
  // What the item layout depends on: the menu's look and the skin's items.
  qint64 LayoutKey() const;

  QMenu* handle_ = nullptr;
  QPointer<QMenu> guard_;
  QPointer<TSkinData> skin_;
  bool attached_ = false;
  QImage background_;
  qint64 backgroundKey_ = 0;  // cache key of the image it was rendered from
  int renderCount_ = 0;
  // The menu's own style before attaching (null: the application's).
  QPointer<QStyle> ownStyle_;
  // What the menu's items were last laid out with (LayoutKey).
  qint64 laidOutSkinned_ = -1;
  QMetaObject::Connection aboutToShow_;
};

// The popup skin that rendered a background before its menu handle was
// known; cleared by the item painter and when that popup skin goes.
TWinSkinPopMenu* CurrentPopup();
void SetCurrentPopup(TWinSkinPopMenu* popup);

namespace endo::skin {
// The rendered "MenuBackground" of a menu of the given size: the frame's
// middle is tiled (Tile 1) or stretched, margins that do not fit are dropped.
QImage BuildMenuBackground(const QSize& size, const TSkinData& skin);
}  // namespace endo::skin
