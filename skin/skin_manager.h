#pragma once
// TSkinManage: the one process-wide object that decides which top-level
// windows of the GUI thread get a skin, and when. An application-wide event
// filter stands for the window hook: the activation of a top-level window
// (and its first showing, since a window may never be activated without a
// window manager) is where a window gets its form skin. Switching the skin
// on and off and changing it run 250 ms later on the deferred-action timer.
//
// Tool tips, drop-downs and other popup windows are no forms. A destroyed
// window's form skin leaves the list at once, so that a new window at the
// same address is skinned afresh.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

class QImage;
class QMenu;
class QStyle;
class QWidget;
class TSkinData;
class TWinSkinForm;
class TWinSkinPopMenu;

class TSkinManage : public QObject {
  Q_OBJECT

 public:
  // Deferred action codes.
  static constexpr int kActionSkin = 1;
  static constexpr int kActionUnskin = 2;
  static constexpr int kActionReapply = 3;
  static constexpr int kActionPurge = 6;
  static constexpr int kDelayMs = 250;
  // A form with this Tag (the "Tag" property) is never skinned.
  static constexpr int kNoSkinTag = 99;

  TSkinManage();
  ~TSkinManage() override;

  void AddSkinData(TSkinData* skinData);
  void RemoveSkinData(TSkinData* skinData);
  void InstallHook();
  bool HookInstalled() const { return hookInstalled_; }

  bool SkinWindow(QWidget* window);
  TSkinData* GetSkinDataFor(QWidget* window) const;
  void DelayAction(int code, int delayMs);
  void RunDelayedAction();
  void ResetFormButtons();

  TWinSkinForm* FindFormSkin(const QWidget* window) const;
  void RemoveForm(const QWidget* window);
  QWidget* FindForm(const QWidget* window) const;
  void SetMdiMax(bool value);
  int MdiChildCount() const;

  // State.
  bool Active = false;
  bool InSkinPass = false;
  int ActivationCount = 0;
  bool MdiMaximized = false;
  int PendingAction = 0;
  QPointer<TSkinData> PendingSkinData;
  const std::vector<TWinSkinForm*>& Forms() const { return forms_; }
  const std::vector<TSkinData*>& SkinDatas() const { return skinDatas_; }
  const QTimer& Timer() const { return timer_; }

  // Popup menus (skin_menu_popup.cpp): every QMenu gets a popup skin when it
  // is first polished or shown while skinning is on, freed when it goes.
  bool SkinPopupMenu(QMenu* menu);
  bool UnskinPopupMenu(QMenu* menu);
  const QImage* PopupMenuBackground(const QMenu* menuHandle) const;
  TWinSkinPopMenu* FindPopupSkin(const QMenu* menu) const;
  const std::vector<TWinSkinPopMenu*>& PopupMenus() const { return popupMenus_; }
  // The style of skinned menus and menu bars: the skin component's own
  // style, which draws controls and menus alike.
  static QStyle* MenuStyle(TSkinData* skin);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Activated(QWidget* window);
  void Purge();
  void WindowGone(TWinSkinForm* formSkin);
  void FreeFormSkin(TWinSkinForm* formSkin, bool unskin);
  bool ClassAllowed(const QString& className) const;

  QTimer timer_;
  bool hookInstalled_ = false;
  std::vector<TWinSkinForm*> forms_;  // owned
  std::vector<TSkinData*> skinDatas_;

  void PopupMenuEvent(QMenu* menu, QEvent::Type type);
  void SkinShownPopupMenus();
  void FreePopupSkin(TWinSkinPopMenu* popup);
  // Those of one component, or all (nullptr).
  void FreePopupSkins(const TSkinData* skinData);
  std::vector<TWinSkinPopMenu*> popupMenus_;  // owned
};

// The one skin manager of the process, or null before the first skin
// component has loaded.
extern TSkinManage* SkinManager;
// Creates the skin manager when there is none; it is freed before the
// application object goes.
TSkinManage* CreateSkinManager();
// Frees the skin manager (end of the program, test fixtures).
void FreeSkinManager();
