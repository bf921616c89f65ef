#pragma once
// TWinSkinForm: the skin of one window. The window becomes frameless; the
// skin paints the frame, the caption and the title-bar buttons from the
// skin's images around the client area and answers moves, resizes, the
// title-bar buttons and the system menu itself. The client area is the
// window's contents rectangle: layouts follow the contents margins, children
// placed by coordinates are moved into it, and the window grows so that the
// client keeps its size. Unskinning gives back the window's flags, size,
// margins, child positions, palette and mask exactly.
//
// Window coordinates have their origin at the window's top-left corner.
// With the border sizes L, T (caption height), R, B and the menu-bar height
// M, the client area is (L, T + M, W - R, H - B).
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QMargins>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "skin/skin_control.h"
#include "skin/skin_objects.h"
class QMouseEvent;
class QPainter;
class TSkinData;
class TWinSkinForm;

namespace endo::skin {
class FrameOverlay;
}

// Private messages between the skin objects; the numbers are kept so that
// their order is known.
inline constexpr int kSkinMsgRepaintNonClient = 13570;
inline constexpr int kSkinMsgSkinned = 13571;  // the manager's notice, lParam 1000
inline constexpr int kSkinMsgQuerySkinned = 13572;

// The query "is this window skinned already?": sent to a window, answered
// (Answered set) by every form skin. Also posted with a custom button action.
class SkinQueryEvent : public QEvent {
 public:
  static QEvent::Type EventType();
  explicit SkinQueryEvent(int action = 0) : QEvent(EventType()), Action(action) {}
  int Action;
  bool Answered = false;
};

// A clickable object of the frame.
class TNCObject {
 public:
  explicit TNCObject(TWinSkinForm* form) : Form(form) {}
  virtual ~TNCObject() = default;
  virtual void MouseDown();
  virtual void MouseUp();
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void Paint() {}

  TWinSkinForm* Form;
  QRect Rect;  // window coordinates
  bool Visible = false;
  int State = 1;  // 1 normal, 2 pressed, 3 hot
};

// A title-bar button; keeps its own copy of the skin's button.
class TWinSysButton : public TNCObject {
 public:
  TWinSysButton(TWinSkinForm* form, const TDataSkinSysButton& button) : TNCObject(form), SkinButton(button) {}
  void Paint() override;
  TDataSkinSysButton SkinButton;
};

class TWinSkinForm : public QObject {
  Q_OBJECT

 public:
  // System-box flags.
  static constexpr int kSysMenuBox = 8;
  static constexpr int kMinimizeBox = 2;
  static constexpr int kMaximizeBox = 1;
  enum WindowKind { wkPlain = 0, wkMdiFrame = 1, wkMdiChild = 2 };
  enum WindowState { wsNormal = 0, wsMaximized = 1, wsMinimized = 2 };
  // Skin states: 0 attached, not yet shown skinned; 1 skinned; 3 re-applying;
  // 4 being destroyed; 5 resizing to the skin; 6 destroyed.
  enum SkinState { ssAttached = 0, ssSkinned = 1, ssReapplying = 3, ssDestroying = 4, ssFitting = 5, ssDestroyed = 6 };

  explicit TWinSkinForm(QObject* owner = nullptr);
  ~TWinSkinForm() override;

  // Attaching. AttachForm is for the program's forms (it also sets the
  // form's colour to the skin's ButtonFace); Attach for other windows.
  void AttachForm(TSkinData* skin, QWidget* form);
  void Attach(TSkinData* skin);
  void SetWindow(QWidget* window);
  // The manager's notice that the window has been skinned: fit the window
  // to the skin, build its region, start the mouse-leave timer.
  void Skinned();

  // Detaching: Unskin gives everything back; UnskinPlain is the detach of a
  // skin that does not draw frames; Release (window or manager going away)
  // only lets go of the window.
  void Unskin();
  void UnskinPlain();
  void Release();
  // A changed skin: colours, fitting and region again.
  void Reapply();

  // Geometry and buttons from the skin.
  void ReadSkinMetrics();
  void FreeSysButtons();
  void FitToSkin(bool refreshClient = true);
  void BuildRegion();
  void DropRegion();

  // Painting of the frame (borders, caption, buttons) onto the painter,
  // which draws in window coordinates.
  // Paints the parts of the frame within area (window coordinates; a null
  // area is the whole window).
  void PaintNonClient(QPainter& painter, const QRect& area = QRect());
  void DrawBorder(QPainter& painter, int border, const QRect& target);
  void PaintCaption(QPainter& painter);
  void DrawCaptionText(QPainter& painter);
  void DrawSysButton(TWinSysButton& button);

  bool IsSysButtonVisible(const TDataSkinSysButton& button) const;
  void LayoutSysButtons();
  TWinSysButton* SysButtonAt(const QPoint& point) const;
  void RunButtonAction(TWinSysButton& button, const QPoint& globalPoint);

  void BuildSysMenu();
  void ShowSysMenu(const QPoint& globalPoint);
  void SysMenuClick(int tag);

  void ToggleMaximize();
  void ToggleMinimize();
  void Restore();
  // Commands a title-bar button of an MDI frame gives its active child.
  enum MdiCommand { mcMinimize = 0, mcRestore = 1, mcClose = 2 };
  void MDIChildCommand(int command);
  bool IsMDIChildMaximized() const;
  // On: the window shows its system frame (an MDI child that is maximised
  // or minimised, or while the manager reports a maximised MDI child);
  // off: the skin draws the frame. A frameless top-level window has no
  // system frame to give back.
  void SetSystemStyles(bool on);
  bool SystemStyles() const { return systemStyles_; }
  void FrameChanged();
  void TimerTick();

  // Mouse in the frame (window coordinates); called by the frame overlay.
  void FrameMousePress(QMouseEvent* event);
  void FrameMouseMove(QMouseEvent* event);
  void FrameMouseRelease(QMouseEvent* event);
  void FrameMouseDoubleClick(QMouseEvent* event);
  void FrameMouseLeave();

  // State.
  QWidget* Window() const { return window_.data(); }
  QWidget* Form() const { return form_.data(); }
  TSkinData* SkinData() const { return skin_.data(); }
  int SkinStateValue() const { return skinState_; }
  void SetSkinState(int state) { skinState_ = state; }
  int FrameKind() const { return frameKind_; }
  int WindowKindValue() const { return windowKind_; }
  int WindowStateValue() const { return windowState_; }
  int SysBoxFlags() const { return sysBox_; }
  bool ActiveFlag() const { return active_; }
  void SetActiveFlag(bool active);
  QMargins Borders() const { return QMargins(L_, T_, R_, B_); }
  int MenuHeight() const { return M_; }
  // The height of the window's menu bar: M, or the skinned QMenuBar's when
  // the bar is a child of the client (skin_menu_bar.cpp).
  int MenuBarHeight() const;
  const std::vector<std::unique_ptr<TWinSysButton>>& SysButtons() const { return buttons_; }
  TNCObject* HotObject() const { return hot_; }
  void SetHotObject(TNCObject* object) { hot_ = object; }
  bool HasRegion() const { return hasRegion_; }
  const QRegion& Region() const { return region_; }
  const QImage& CaptionBitmap() const { return captionBitmap_; }
  const QRect& CaptionTextRect() const { return captionTextRect_; }
  QMenu* SysMenu() const { return sysMenu_.data(); }
  bool TimerActive() const { return timer_.isActive(); }
  bool Attached() const { return attached_; }
  // The caption strip of the frame (null when the skin draws no frame);
  // FrameStrips also gives the left, right and bottom strips.
  QWidget* Overlay() const;
  std::vector<QWidget*> FrameStrips() const;
  // The manager's watch on the window's destruction; ends with the form skin.
  QMetaObject::Connection WindowWatch;

  // The painters of the window's controls (skin_control_map.cpp): the walk
  // over a form's controls, the walk over a window that is not one of our
  // forms, the list and the hot-control slot.
  void SkinControls(QWidget* parent);
  bool SkinBySkin3rd(const QString& className, QWidget* component);
  void SkinChildWindows();
  void SkinChildWindow(QWidget* window);
  TSkinControl* FindControlSkin(const QWidget* window) const;
  bool IsControlSkinned(const QWidget* component) const;
  static bool HasScrollArea(const QWidget* control);
  void FreeControlSkins();
  void RefreshControlSkins();
  bool AddPainter(TSkinControl* painter);  // AddControlSkin
  const std::vector<std::unique_ptr<TSkinControl>>& ControlSkins() const { return controlSkins_; }
  TSkinControl* HotControl = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // CaptionPressed: the caption is pressed and no move has started yet.
  enum class DragKind { None, CaptionPressed, Move, Resize };
  QRect WindowRect() const;
  void ReadWindowState();
  void ApplyFrame();
  void RemoveFrame(bool restoreSize);
  void PlaceClient();
  void UpdateOverlay();
  void SetClientMargins(const QMargins& margins);
  QMargins ClientMargins() const;
  void MdiChildStateChanged();
  // The MDI client of an MDI frame: its scroll bars give way to the skin
  // while the menus are skinned, and a child leaving updates the manager's
  // maximised report.
  void HookMDIClient();
  void UnhookMDIClient();
  bool MdiClientEvent(QEvent* event);
  void RepaintFrame();
  void DeleteFrameStrips();
  QImage IconBitmap() const;
  Qt::Edges EdgesAt(const QPoint& point) const;
  bool Resizable() const;
  void AlignRecordedPosition(const QMouseEvent& press);
  void Close();
  void PostSysCommand(int state);

  QPointer<QWidget> window_;
  QPointer<QWidget> form_;
  QPointer<QAbstractScrollArea> mdiClient_;
  Qt::ScrollBarPolicy savedMdiPolicies_[2] = {Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded};
  QPointer<TSkinData> skin_;
  bool attached_ = false;

  // What the window had before the skin.
  Qt::WindowFlags savedFlags_;
  QMargins savedMargins_;
  QPalette savedPalette_;
  bool savedOwnPalette_ = false;
  QRegion savedMask_;
  QSize savedMinSize_, savedMaxSize_;
  std::vector<std::pair<QPointer<QWidget>, QPoint>> placed_;  // children placed by coordinates
  std::vector<QPointer<QWidget>> hiddenGrips_;

  // The frame the system draws around an MDI child's client (none for a
  // top-level window, whose size is its client's).
  QMargins sysFrame_;
  bool systemStyles_ = false;

  // What the skin applied: frame offsets, extra size and caption widening.
  bool frameApplied_ = false;
  QMargins applied_;
  int widened_ = 0;

  int sysBox_ = 0;
  int windowKind_ = wkPlain;
  int frameKind_ = 3;
  int windowState_ = wsNormal;
  int skinState_ = ssAttached;
  bool active_ = true;
  int L_ = 0, T_ = 0, R_ = 0, B_ = 0, M_ = 0;

  std::vector<std::unique_ptr<TWinSysButton>> buttons_;
  TNCObject* hot_ = nullptr;
  QFont captionFont_;
  QImage captionBitmap_;
  QRect captionTextRect_;
  int rightButtonsLeft_ = 0;
  QRegion region_;
  QSize regionSize_;
  bool hasRegion_ = false;
  QTimer timer_;
  QPointer<QMenu> sysMenu_;
  QElapsedTimer lastSysMenu_;
  QPointer<endo::skin::FrameOverlay> overlay_;               // the caption strip
  std::array<QPointer<endo::skin::FrameOverlay>, 3> sides_;  // left, right, bottom

  QPoint lastMouse_{-1, -1};
  DragKind drag_ = DragKind::None;
  Qt::Edges dragEdges_;
  QPoint dragStart_;
  QRect dragGeometry_;
  QPoint dragPos_;
  QPoint dragOnScreen_;  // where the press told the window is on the screen
  std::vector<std::unique_ptr<TSkinControl>> controlSkins_;
  template <class P>
  P* MakePainter(QWidget* control, bool recolour, bool byWindow = false);
};
