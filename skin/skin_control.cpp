/*
 * Puts a skin's look on existing Qt widgets and takes it off again. AttachControl saves the
 * palette, styles and hover flags, sets the skin's style on the widgets StyledWidgets lists, and
 * registers with the owner form; Detach puts the saved values back. In between, the event filter
 * tracks the enabled, focused, hot and pressed state that StateIndex combines. Subclasses pick
 * other widgets to style, or make further changes through ApplyFlags and RestoreFlags.
 */
#include "skin/skin_control.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVariant>

#include "platform/base/scoped_value.h"
#include "platform/core/color.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_style.h"

namespace {

QColor FaceOf(const TSkinData* skin) { return endo::ColorToQColor(ColorToRGB(skin->Colours().ButtonFace)); }

}  // namespace

void endo::skin::SetFaceColours(QPalette& palette, const TSkinData& skin) {
  const QColor face = FaceOf(&skin);
  const QColor text = endo::ColorToQColor(ColorToRGB(skin.Colours().ButtonText));
  palette.setColor(QPalette::Window, face);
  palette.setColor(QPalette::Button, face);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::ButtonText, text);
}

TSkinControl::TSkinControl(TWinSkinForm* owner) : QObject(nullptr), owner_(owner) {}

TSkinControl::~TSkinControl() { Detach(); }

int TSkinControl::StateIndex() const {
  return endo::skin::ButtonStateIndex(State & endo::skin::kStatePressed, Focused, State & endo::skin::kStateHot,
                                      Enabled);
}

// Holds a null pointer when there is no control; AttachControl skips null entries.
QList<QWidget*> TSkinControl::StyledWidgets() const { return {Control.data()}; }

void TSkinControl::ReadControlState() {
  if (!Control) return;
  Enabled = Control->isEnabled();
  Focused = Control->hasFocus();
  // Widgets without a "text" property give an invalid variant, and the window title serves as
  // caption instead.
  const QVariant text = Control->property("text");
  Caption = text.isValid() ? text.toString() : Control->windowTitle();
}

// Does nothing when already attached, so the saved values cannot be overwritten by skinned ones.
// Everything Detach needs is recorded before the first change to the control.
void TSkinControl::AttachControl(QWidget* control, TSkinData* skin, bool recolour) {
  if (Attached || !control || !skin) return;
  Control = control;
  SkinData = skin;
  Recolour = recolour;
  savedPalette_ = control->palette();
  // Tells a palette set on the control itself from an inherited one; Detach restores the two
  // differently.
  savedOwnPalette_ = control->testAttribute(Qt::WA_SetPalette);
  savedAutoFill_ = control->autoFillBackground();
  SavedColor = control->palette().color(QPalette::Window);
  if (UsesStyle()) {
    TSkinStyle* style = TSkinStyle::For(skin);
    // Every widget's own state first: a widget taking a style may hand it
    // on to its parts (a tab bar to its arrows).
    for (QWidget* w : StyledWidgets()) {
      if (!w) continue;
      StyledWidget s;
      s.widget = w;
      // Only a style set on this very widget is kept. Otherwise s.style stays null, and
      // setStyle(nullptr) in Detach returns the widget to the application's style.
      if (w->testAttribute(Qt::WA_SetStyle)) s.style = w->style();
      s.hover = w->testAttribute(Qt::WA_Hover);
      // An edit with a style of its own (the password edit's stars) keeps
      // it: the skin's frame is painted after the edit paints itself.
      s.paintAfter = s.style && qobject_cast<QLineEdit*>(w) && !s.style->inherits("QStyleSheetStyle");
      styled_.append(s);
    }
    for (const StyledWidget& s : styled_) {
      if (s.paintAfter) {
        s.widget->installEventFilter(this);
      } else {
        s.widget->setAttribute(Qt::WA_Hover, true);
        s.widget->setStyle(style);
      }
    }
  }
  ApplyFlags();
  ApplyColour();
  // The control may already have this filter from the loop above. Qt then moves the filter instead
  // of adding it twice, so an event still arrives here once.
  control->installEventFilter(this);
  // The skin going away first: give the control back its own look while
  // the style still exists.
  connect(skin, &QObject::destroyed, this, &TSkinControl::Detach);
  ReadControlState();
  Attached = true;
  if (owner_) AddControlSkin(owner_, this);
  control->update();
}

// A window keeps its own palette, since recolour is false, and counts as enabled whatever
// isEnabled() said at attach time.
void TSkinControl::AttachWindow(QWidget* window, TSkinData* skin) {
  AttachControl(window, skin, false);
  Enabled = true;
  ByWindow = Attached;
}

void TSkinControl::ApplyColour() {
  if (!Recolour || !Control || !SkinData) return;
  QPalette pal = Control->palette();
  endo::skin::SetFaceColours(pal, *SkinData);
  Control->setPalette(pal);
}

// Reached from the destructor and from the skin's destroyed signal as well as by direct calls, so
// a second call must do nothing.
void TSkinControl::Detach() {
  if (!Attached) return;
  Attached = false;
  if (SkinData) disconnect(SkinData, nullptr, this, nullptr);
  // The owner would otherwise keep pointing at a painter that may be about to be deleted.
  if (owner_ && owner_->HotControl == this) owner_->HotControl = nullptr;
  // Styles first: no control keeps a style that is about to be freed.
  for (const StyledWidget& s : styled_) {
    if (!s.widget) continue;
    // These edits never lost their own style, so only the filter goes.
    if (s.paintAfter) {
      s.widget->removeEventFilter(this);
      s.widget->update();
      continue;
    }
    s.widget->setStyle(s.style.data());
    // Hover is put back after the style, because a style may change that attribute when it takes
    // on or releases a widget.
    s.widget->setAttribute(Qt::WA_Hover, s.hover);
  }
  styled_.clear();
  if (Control) {
    Control->removeEventFilter(this);
    RestoreFlags();
    // A window being destroyed keeps the colour it has.
    const bool destroying = owner_ && owner_->SkinStateValue() == TWinSkinForm::ssDestroying;
    if (Recolour && !destroying) {
      if (savedOwnPalette_) {
        Control->setPalette(savedPalette_);
      } else {
        // An empty palette clears the control's own colours, so it inherits from its parent again.
        // Restoring savedPalette_ here would pin the inherited colours of attach time.
        Control->setPalette(QPalette());
      }
      Control->setAutoFillBackground(savedAutoFill_);
    }
    Control->update();
  }
  State = 0;
}

// Brings the control up to date after the skin's colours or images change. The style's cache is
// cleared before the updates are requested, so the repaints do not draw from old entries.
void TSkinControl::Refresh() {
  ApplyColour();
  if (SkinData)
    if (TSkinStyle* style = SkinData->findChild<TSkinStyle*>(QString(), Qt::FindDirectChildrenOnly))
      style->ClearCache();
  for (const StyledWidget& s : styled_) {
    if (s.widget) s.widget->update();
  }
  Redraw();
}

void TSkinControl::Redraw() {
  if (Control) Control->update();
}

// At most one control per owner is hot. The previous one is told to leave here, which covers a
// Leave event that never came.
void TSkinControl::MouseEnter() {
  if (!Enabled) return;
  State |= endo::skin::kStateHot;
  if (owner_) {
    TSkinControl* previous = owner_->HotControl;
    if (previous && previous != this) previous->MouseLeave();
    owner_->HotControl = this;
  }
  Redraw();
}

void TSkinControl::MouseLeave() {
  // Leaving drops the pressed state too, so a button let go outside the control does not leave it
  // looking pressed.
  State &= ~(endo::skin::kStateHot | endo::skin::kStatePressed);
  if (owner_ && owner_->HotControl == this) owner_->HotControl = nullptr;
  Redraw();
}

// Lets the edit paint itself first, then draws the skin's frame over it. Calling event() directly
// bypasses the event filters, and inOwnPaint_ turns away a nested call. Returning true keeps Qt
// from delivering the same paint event again, which would wipe out the frame.
bool TSkinControl::PaintAfter(QWidget* widget, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(widget);
  if (!edit || inOwnPaint_ || !SkinData) return false;
  {
    endo::ScopedValue<bool> own(inOwnPaint_, true);
    static_cast<QObject*>(edit)->event(event);
  }
  if (edit->hasFrame()) {
    QPainter p(edit);
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = 1;
    TSkinStyle::For(SkinData)->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &p, edit);
  }
  return true;
}

bool TSkinControl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    // Checked before the test against Control, as an edit painted this way need not be the control
    // itself.
    for (const StyledWidget& s : styled_) {
      if (s.paintAfter && s.widget == watched) return PaintAfter(s.widget, event);
    }
  }
  if (watched != Control) return false;
  switch (event->type()) {
    case QEvent::Enter:
      MouseEnter();
      break;
    case QEvent::Leave:
      MouseLeave();
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      State |= endo::skin::kStatePressed;
      break;
    case QEvent::MouseButtonRelease:
      State &= ~endo::skin::kStatePressed;
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
      ReadControlState();
      break;
    default:
      break;
  }
  // The filter only observes here: the control still handles the event itself.
  return false;
}

// ---------------------------------------------------------------------------

void TSkinBox::ApplyFlags() {
  if (!MakeFlat || !Control) return;
  // Tool bars and navigators have no published flat switch in every
  // class; only a property named "Flat" is set.
  savedFlat_ = Control->property("Flat");
  // An invalid value means the control has no such property. flatSet_ records that it was changed,
  // so RestoreFlags leaves other controls alone.
  if (savedFlat_.isValid()) {
    Control->setProperty("Flat", true);
    flatSet_ = true;
  }
}

void TSkinBox::RestoreFlags() {
  if (flatSet_ && Control) Control->setProperty("Flat", savedFlat_);
  flatSet_ = false;
}

void TSkinStatusBar::ApplyFlags() {
  auto* bar = qobject_cast<QStatusBar*>(Control.data());
  if (!bar) return;
  savedGrip_ = bar->isSizeGripEnabled();
  savedMinimum_ = bar->minimumSize();
  // The grip goes, the bar's height stays: skinning never resizes a control.
  const QSize hint = bar->sizeHint();
  bar->setSizeGripEnabled(false);
  bar->setMinimumSize(savedMinimum_.expandedTo(hint));
}

void TSkinStatusBar::RestoreFlags() {
  auto* bar = qobject_cast<QStatusBar*>(Control.data());
  if (!bar) return;
  bar->setMinimumSize(savedMinimum_);
  bar->setSizeGripEnabled(savedGrip_);
}

// Only the bars take the skin's style; the area around them and its contents keep their own.
QList<QWidget*> TSkinScrollBar::StyledWidgets() const {
  QList<QWidget*> bars;
  if (!Control) return bars;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(Control.data())) {
    bars << area->horizontalScrollBar() << area->verticalScrollBar();
  } else {
    // Image views keep their own bars as children.
    for (QScrollBar* bar : Control->findChildren<QScrollBar*>()) bars << bar;
  }
  return bars;
}

void TSkinScrollBar::ApplyFlags() {
  if (!GridFixedColour || !Control || !SkinData) return;
  // A property the control lacks reads as invalid, and that validity is the flag SetGridColours
  // and RestoreFlags go by. If GridFixedColour is off, both values stay invalid and no colour is
  // touched.
  savedFixed_ = Control->property("FixedColor");
  savedTitleText_ = Control->property("TitleFontColor");
  SetGridColours();
}

void TSkinScrollBar::SetGridColours() {
  // The fixed cells take the skin's face, and their texts the skin's text
  // colour with it, as labels on a face-coloured panel do: a title drawn in
  // the grid's own colour may be unreadable on a dark face.
  if (savedFixed_.isValid()) Control->setProperty("FixedColor", int(ColorToRGB(SkinData->Colours().ButtonFace)));
  if (savedTitleText_.isValid())
    Control->setProperty("TitleFontColor", int(ColorToRGB(SkinData->Colours().ButtonText)));
}

void TSkinScrollBar::RestoreFlags() {
  if (Control) {
    if (savedFixed_.isValid()) Control->setProperty("FixedColor", savedFixed_);
    if (savedTitleText_.isValid()) Control->setProperty("TitleFontColor", savedTitleText_);
  }
  // Once these are invalid again, a later SetGridColours changes nothing.
  savedFixed_ = QVariant();
  savedTitleText_ = QVariant();
}

void TSkinScrollBar::Refresh() {
  // ApplyFlags runs only at attach, so new skin colours reach the grid through this call. The
  // saved originals are not read again.
  if (Control && SkinData) SetGridColours();
  TSkinControl::Refresh();
}

bool TSkinScrollBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Control && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) UpdateLayout();
  return TSkinControl::eventFilter(watched, event);
}

// Measures the control for LayoutScrollBars. Only visible bars count, and the client size is the
// viewport's for a scroll area and the whole control's otherwise.
void TSkinScrollBar::UpdateLayout() {
  if (!Control) return;
  QScrollBar* h = nullptr;
  QScrollBar* v = nullptr;
  for (QWidget* w : StyledWidgets()) {
    auto* bar = qobject_cast<QScrollBar*>(w);
    if (!bar || !bar->isVisible()) continue;
    (bar->orientation() == Qt::Horizontal ? h : v) = bar;
  }
  QSize client = Control->size();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(Control.data())) client = area->viewport()->size();
  const int B = Control->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Control);
  const int edge = Control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, Control);
  Layout = endo::skin::LayoutScrollBars(Control->width(), Control->height(), client.width(), client.height(), B, edge,
                                        h != nullptr, v != nullptr, Control->layoutDirection() == Qt::RightToLeft);
}

bool TSkinSizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Control && event->type() == QEvent::Paint && SkinData) {
    QPainter p(Control);
    p.setPen(endo::ColorToQColor(ColorToRGB(SkinData->Colours().ButtonShadow)));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so a 20 by 10
    // control needs 19 by 9 to show its right and bottom edges.
    p.drawRect(Control->rect().adjusted(0, 0, -1, -1));
    // The control's own painting is skipped; the outline is all that is drawn.
    return true;
  }
  return TSkinControl::eventFilter(watched, event);
}

QList<QWidget*> TSkinListView::StyledWidgets() const {
  QList<QWidget*> widgets = TSkinScrollBar::StyledWidgets();
  // Qt does not pass a view's style on to its child widgets, so the headers are listed beside the
  // scroll bars.
  for (QHeaderView* header : Control ? Control->findChildren<QHeaderView*>() : QList<QHeaderView*>()) widgets << header;
  return widgets;
}

QList<QWidget*> TSkinTab::StyledWidgets() const {
  QList<QWidget*> widgets{Control.data()};
  // The control may be a bare tab bar or a tab widget holding one. For any other class bar stays
  // null and only the control is styled.
  QTabBar* bar = qobject_cast<QTabBar*>(Control.data());
  if (auto* tabs = qobject_cast<QTabWidget*>(Control.data())) {
    bar = tabs->tabBar();
    widgets << bar;
  }
  // The arrows the bar shows when its tabs do not fit (the tab control's
  // up-down): made with the bar, shown and hidden by it.
  if (bar) {
    for (QToolButton* arrow : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) widgets << arrow;
  }
  return widgets;
}

// Without a form nothing is registered and the result is false.
bool AddControlSkin(TWinSkinForm* formSkin, TSkinControl* painter) {
  return formSkin ? formSkin->AddPainter(painter) : false;
}
