#pragma once
// TWinSkinMenu: the skinned menu bar of a window. The window's QMenuBar
// stays a child at the top of its client area, right under the skinned
// caption; while skinned it carries the menu style (and none of its own
// style sheet, given back afterwards), which paints the bar from the skin's
// "menuBar" image and its top-level items as TMenuBtn buttons. QMenuBar's
// own navigation does the rest: the arrows move between drop-downs (wrapping
// at both ends), the mouse switches drop-downs while one is open, Alt with a
// button's accelerator opens it or runs it, and Alt alone does nothing.
#include <QImage>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <vector>

#include "skin/form_skin.h"

class QAction;
class QPainter;
class TSkinData;

// A button of the bar: one top-level item.
class TMenuBtn : public TNCObject {
 public:
  explicit TMenuBtn(TWinSkinForm* form) : TNCObject(form) {}
  // Draws the button over the bar bitmap on the bar's painter: the bitmap's
  // part under the button, a ButtonHilight frame when pressed (2) or hot
  // (3), the caption centred in MenuBarText or, disabled, the system
  // button-shadow colour.
  void PaintOn(QPainter& painter, const QImage& barBitmap) const;

  QPointer<TSkinData> SkinData;
  int Index = 0;
  QString Caption;
  bool Enabled = true;
  QMenu* DropDown = nullptr;   // none for a plain command
  QAction* Command = nullptr;  // the bar's action
};

class TWinSkinMenu : public QObject {
  Q_OBJECT

 public:
  // Extra width of a button beyond its caption.
  static constexpr int kButtonPadding = 10;

  TWinSkinMenu(TWinSkinForm* formSkin, QMenuBar* bar);
  // Gives the bar back its style and style sheet.
  ~TWinSkinMenu() override;

  QMenuBar* Bar() const { return bar_.data(); }
  TWinSkinForm* FormSkin() const { return formSkin_; }
  TSkinData* SkinData() const;
  // True while the bar is drawn from the skin: skinning is on and the
  // component holds a skin and skins menus (xcMainMenu).
  bool Skinned() const;

  // One button per top-level item of the bar; the bar's action events
  // rebuild them. Rectangles are laid out by Paint.
  void BuildButtons();
  const std::vector<TMenuBtn>& Buttons() const { return buttons_; }
  // Where the first button starts: LeftWidth + 4 of the menuBar image (for
  // a right-to-left bar RightWidth + 8 from the right), 12 when that lies
  // beyond the bar, 6 without a menuBar image.
  int FirstButtonOffset(int barWidth, bool rightToLeft) const;
  // A button's width: its caption's + 10, 0 for an empty caption.
  int ButtonWidth(const QString& caption) const;

  // The bar background at the size: the menuBar image as a nine-part frame
  // (Tile 1) or a three-part bar, state 1 when the window is active and 2
  // when not; the Menubar colour without it. Kept until size, state or skin
  // change.
  const QImage& BarBitmap(const QSize& size, bool active);
  // Paints the whole bar (background and buttons) into rect of the painter
  // and lays the buttons out in bar coordinates.
  void Paint(QPainter& painter, const QRect& rect, bool active);

  // The first button under the point (bar coordinates) with a caption.
  TMenuBtn* MenuButtonAt(const QPoint& point);
  // The next (or previous) button after the open one, wrapping around.
  TMenuBtn* AdjacentMenuButton(bool next);
  // The first enabled button whose caption has the character as its "&"
  // accelerator, compared without regard to case.
  TMenuBtn* FindAccelButton(QChar character);

  // The title-bar buttons of an MDI frame's maximised child (the skin's
  // buttons of Visibility 100 with an image), each with its rectangle in
  // bar coordinates; none when no child is maximised.
  struct MdiButton {
    TWinSysButton* button;
    QRect rect;
  };
  std::vector<MdiButton> MdiButtons() const;
  // Draws them over the bar: image 1, 2 while pressed, 4 while hot,
  // magenta transparent.
  // Qt's own buttons of a maximised child in a main window's bar give way
  // to them while they show (and come back with the bar's own look).
  void PaintMdiButtons(QPainter& painter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Mouse on the MDI buttons: hot, pressed, and the button's command to the
  // active child on release over it. True when the event is theirs.
  bool MdiMouseEvent(QEvent* event);
  void SetMdiState(TWinSysButton* button, int state);
  void WatchMdiChildren();
  QPointer<QWidget> mdiArea_;
  QPointer<QWidget> hiddenMdiControls_;
  TWinSysButton* mdiHot_ = nullptr;
  TWinSysButton* mdiPressed_ = nullptr;

  TWinSkinForm* formSkin_;
  QPointer<QMenuBar> bar_;
  QString savedStyleSheet_;
  QPointer<QStyle> ownStyle_;
  std::vector<TMenuBtn> buttons_;
  QImage barBitmap_;
  qint64 barKey_ = 0;
  int barState_ = 0;
};

namespace endo::skin {
// Gives the window of the form skin a TWinSkinMenu for its menu bar (a
// QMenuBar child of the window itself); none for an MDI child.
TWinSkinMenu* AttachMenuBar(TWinSkinForm* formSkin);
// The skinned bar of a QMenuBar, or null.
TWinSkinMenu* FindSkinMenu(const QWidget* bar);
// The accelerator of a caption ("&F" gives F; "&&" is a plain "&").
QChar MenuAccelerator(const QString& caption);
}  // namespace endo::skin
