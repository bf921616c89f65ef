#pragma once
// The painters of a skinned window's controls. A painter is the form skin's
// record of one skinned control: attaching it sets the skin style of its
// skin component on the control (the style paints every piece of the
// control from the skin's images), the skin's face colour in the control's
// palette when the painter recolours, and the flags the skinned look needs
// (hover, flat tool bars, no size grip); detaching gives each back exactly.
// The control keeps its own event handling: a press released outside a
// button does not click, and scroll bars drag through the style's geometry.
//
// Painters are owned by their form skin (TWinSkinForm), which keeps the list
// and the one hot-control slot. A control destroyed while skinned frees its
// painter at once.
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "skin/skin_control_geometry.h"

class TSkinData;
class TWinSkinForm;

namespace endo::skin {

// The colours of a surface that takes the skin's face colour: the face as
// its background and button colour, and the skin's button text colour for
// the texts on it. A label that inherits its text colour follows the
// surface (a panel's own text colour was chosen for its own background);
// one that sets its own keeps it.
void SetFaceColours(QPalette& palette, const TSkinData& skin);

}  // namespace endo::skin

class TSkinControl : public QObject {
  Q_OBJECT

 public:
  explicit TSkinControl(TWinSkinForm* owner);
  ~TSkinControl() override;

  // Attaches to a control of ours (recolour: the palette takes the skin's
  // face colours, SetFaceColours, until Detach). The form skin's
  // canvas of the original has no counterpart: the style paints through the
  // control's own painter.
  virtual void AttachControl(QWidget* control, TSkinData* skin, bool recolour);
  // Attaches to a control of a window that is not one of our forms.
  virtual void AttachWindow(QWidget* window, TSkinData* skin);
  virtual void Detach();
  // Takes up a changed skin: the colour again, and a repaint.
  virtual void Refresh();

  // State flags (skin::kStateHot, skin::kStatePressed).
  int State = 0;
  bool Enabled = true;
  bool Focused = false;
  QString Caption;
  QPointer<TSkinData> SkinData;
  QPointer<QWidget> Control;
  bool Recolour = false;
  QColor SavedColor;
  bool Attached = false;
  // Attached to a window (AttachWindow) rather than to a control of ours.
  bool ByWindow = false;

  TWinSkinForm* Owner() const { return owner_; }
  // The button state index of the painter's state (1 normal, 2 pressed,
  // 3 disabled, 4 hot or focused).
  int StateIndex() const;
  // Whether the painter sets the skin style on its control (the colour-only
  // painters do not).
  virtual bool UsesStyle() const { return true; }

  // The hover slot: the painter under the mouse.
  void MouseEnter();
  void MouseLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Flags a painter changes beyond style and palette, set after and given
  // back before the common part.
  virtual void ApplyFlags() {}
  virtual void RestoreFlags() {}
  // The widgets that take the skin style (the control by default).
  virtual QList<QWidget*> StyledWidgets() const;
  void ApplyColour();
  void Redraw();

 private:
  struct StyledWidget {
    QPointer<QWidget> widget;
    QPointer<QStyle> style;  // its own style before the skin's, or null
    bool hover = false;
    bool paintAfter = false;  // keeps its own style; the skin paints after it
  };
  bool PaintAfter(QWidget* widget, QEvent* event);
  bool inOwnPaint_ = false;
  void ReadControlState();
  TWinSkinForm* owner_;
  QList<StyledWidget> styled_;
  QPalette savedPalette_;
  bool savedOwnPalette_ = false;
  bool savedAutoFill_ = false;
};

// Push buttons.
class TSkinButton : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

// Push buttons with a glyph (an icon).
class TSkinBitButton : public TSkinButton {
  Q_OBJECT
 public:
  using TSkinButton::TSkinButton;
};

// Tool buttons (the main window's speed buttons).
class TSkinSpeedButton : public TSkinBitButton {
  Q_OBJECT
 public:
  using TSkinBitButton::TSkinBitButton;
};

class TSkinCheckBox : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

class TSkinRadioButton : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

// Panels, group boxes, radio groups and tool bars: colour only. A tool bar
// or navigator is made flat while skinned.
class TSkinBox : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
  bool UsesStyle() const override { return false; }
  bool MakeFlat = false;

 protected:
  void ApplyFlags() override;
  void RestoreFlags() override;

 private:
  bool flatSet_ = false;
  QVariant savedFlat_;
};

// Status bars: panels from "StatusBarEdges", the size grip off while skinned.
class TSkinStatusBar : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;

 protected:
  void ApplyFlags() override;
  void RestoreFlags() override;

 private:
  bool savedGrip_ = false;
  QSize savedMinimum_;
};

// The scroll bars of a scrolling control (grids, memos, lists, image views):
// its QScrollBar children take the skin style; the corner between them the
// face colour. Bars, SizeBox and the metrics are the record of the last
// layout.
class TSkinScrollBar : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
  // Own tracking: the painter dragged the thumb itself in the original;
  // a QScrollBar drags its slider through the style's geometry, so the flag
  // is only kept.
  bool OwnTracking = true;
  endo::skin::TScrollBarLayout Layout;
  // Recomputes Layout from the control's scroll bars.
  void UpdateLayout();
  // A grid: its fixed colour (the property "FixedColor") is the skin's face
  // and its title text colour ("TitleFontColor") the skin's button text
  // while skinned.
  bool GridFixedColour = false;
  void Refresh() override;

 protected:
  QList<QWidget*> StyledWidgets() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ApplyFlags() override;
  void RestoreFlags() override;

 private:
  void SetGridColours();
  QVariant savedFixed_;
  QVariant savedTitleText_;
};

// A list view (table or tree with a header): scroll bars and the header.
class TSkinListView : public TSkinScrollBar {
  Q_OBJECT
 public:
  using TSkinScrollBar::TSkinScrollBar;

 protected:
  QList<QWidget*> StyledWidgets() const override;
};

// A stand-alone scroll bar.
class TSkinScControl : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

// The size grip of a window that is not one of our forms (a bare
// scroll-bar window of a dialog): it paints only a one-pixel frame in the
// skin's ButtonShadow; the grip's own drawing is left out, so the window's
// background shows inside.
class TSkinSizer : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
  bool UsesStyle() const override { return false; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Tab bars of tab widgets and bare tab bars.
class TSkinTab : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;

 protected:
  QList<QWidget*> StyledWidgets() const override;
};

class TSkinComBox : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

// Edits and spin boxes (the spin buttons inside drawn as up-down halves).
class TSkinEdit : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

class TSkinTrackBar : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

class TSkinUpDown : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

class TSkinProgress : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

class TSkinHeader : public TSkinControl {
  Q_OBJECT
 public:
  using TSkinControl::TSkinControl;
};

// Adds the painter to its form skin's list; true when it was there already.
bool AddControlSkin(TWinSkinForm* formSkin, TSkinControl* painter);
