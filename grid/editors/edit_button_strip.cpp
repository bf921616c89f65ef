/*
 * Keeps a row of button controls in step with a list of faces and lays it out from one edge of an
 * area inwards. Place first makes or deletes controls to match the list, then dresses them, then
 * positions them, so the index of a face is also the index of its control. Presses and clicks go
 * straight to the host's handlers. The press that closed a menu is only remembered here, so the
 * host has to ask TakeIgnoredPress before it acts on a press.
 */
#include "grid/editors/edit_button_strip.h"

#include <QFrame>
#include <QMenu>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>

namespace endo::grid {

EditButtonStrip::Face EditButtonStrip::FaceOf(const TEditButtonEh& button) {
  return {button.Visible(), button.Style(), button.Glyph(), button.NumGlyphs(), button.Hint(), button.Width()};
}

EditButtonStrip::EditButtonStrip(QWidget* host, DownHandler onDown, ClickHandler onClick, MadeHandler onMade)
    : host_(host), onDown_(std::move(onDown)), onClick_(std::move(onClick)), onMade_(std::move(onMade)) {}

int EditButtonStrip::IndexOf(const QObject* sender) const {
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i].button == sender) return int(i);
  return -1;
}

// Adds and removes at the end of the list only, so the controls that stay keep their index and
// their handlers.
void EditButtonStrip::Resize(int count) {
  while (int(controls_.size()) > count) {
    delete controls_.back().button;
    delete controls_.back().separator;
    controls_.pop_back();
  }
  while (int(controls_.size()) < count) {
    auto* button = new TEditButtonControlEh(host_);
    button->resize(10, 17);
    button->setFocusPolicy(Qt::NoFocus);
    auto* separator = new QFrame(host_);
    separator->setFrameShape(QFrame::VLine);
    button->OnDown = [this, button](QObject*, bool top, bool& autoRepeat, bool& handled) {
      onDown_(button, top, autoRepeat, handled);
    };
    button->OnClick = [this](TEditButtonControlEh* b) { onClick_(b); };
    // The new control is not in controls_ yet, so IndexOf would give -1 for it here; the index
    // passed is the one it is about to get.
    if (onMade_) onMade_(button, int(controls_.size()));
    controls_.push_back({button, separator});
  }
}

int EditButtonStrip::Place(const std::vector<Face>& faces, bool flat, const QRect& area, bool rightToLeft) {
  const int n = int(faces.size());
  Resize(n);
  const int defaultWidth = flat ? FlatButtonWidth() : SystemVScrollWidth();
  const int areaHeight = area.height();
  std::vector<int> widths(n, 0);
  int height = areaHeight;
  for (int i = 0; i < n; ++i) {
    const Face& face = faces[i];
    TEditButtonControlEh* c = controls_[i].button;
    c->SetStyle(face.style);
    c->SetGlyph(face.glyph, face.numGlyphs);
    c->setToolTip(face.hint);
    c->SetFlat(flat);
    c->setVisible(face.visible);
    if (!face.visible) continue;
    widths[i] = face.width > 0 ? face.width : defaultWidth;
    // A button half again as high as it is wide, or the full height.
    height = std::min(height, qRound(widths[i] * 3.0 / 2.0) < areaHeight ? widths[i] : areaHeight);
  }
  const int top = area.top();
  int x = rightToLeft ? area.left() : area.right() + 1;
  // The last control lies outermost. Flat, with two 15-pixel buttons and area.right() + 1 at 100,
  // the buttons start at 85 and 69, their separators at 84 and 68, and the result is 32. A hidden
  // control has width 0 and takes no room.
  for (int i = n - 1; i >= 0; --i) {
    const int sep = flat && widths[i] > 0 ? 1 : 0;
    Control& c = controls_[i];
    c.separator->setVisible(sep > 0);
    if (rightToLeft) {
      c.button->setGeometry(x, top, widths[i], height);
      x += widths[i];
      c.separator->setGeometry(x, top, sep, height);
      x += sep;
    } else {
      x -= widths[i];
      c.button->setGeometry(x, top, widths[i], height);
      x -= sep;
      c.separator->setGeometry(x, top, sep, height);
    }
  }
  return rightToLeft ? x - area.left() : area.right() + 1 - x;
}

void EditButtonStrip::PopupMenu(QMenu* menu, TEditButtonControlEh* sender) {
  QPointer<TEditButtonControlEh> control = sender;
  PopupEditButtonMenu(menu, sender, [this, control] {
    ignoredPress_ = control;
    // Like a posted message: gone once the events queued now are handled.
    QMetaObject::invokeMethod(
        host_,
        [this, control] {
          // A press remembered since then for another button is left alone.
          if (ignoredPress_ == control) ignoredPress_ = nullptr;
        },
        Qt::QueuedConnection);
  });
}

bool EditButtonStrip::TakeIgnoredPress(const QObject* sender) {
  if (!ignoredPress_ || ignoredPress_ != sender) return false;
  ignoredPress_ = nullptr;
  return true;
}

}  // namespace endo::grid
