#pragma once
// The strip of button controls an edit shows at its right edge (its left
// edge in a right-to-left layout), shared by the data-aware edit and the
// grid's in-place editor. Control 0 is the edit's main button, control i + 1
// shows extra button i; each control has a separator on its inner side,
// shown in the flat look. The strip also keeps the press that closed a
// button's drop-down menu from acting again.
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

#include "grid/editors/edit_buttons.h"

class QFrame;
class QMenu;
class QWidget;

namespace endo::grid {

class EditButtonStrip {
 public:
  struct Control {
    TEditButtonControlEh* button;
    QFrame* separator;
  };
  // What one control shows.
  struct Face {
    bool visible = false;
    TEditButtonStyleEh style = ebsDropDownEh;
    QPixmap glyph;
    int numGlyphs = 1;
    QString hint;
    int width = 0;  // 0: the default width (flat or scroll-bar wide)
  };
  // The face of a published button description.
  static Face FaceOf(const TEditButtonEh& button);

  using DownHandler =
      std::function<void(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat, bool& handled)>;
  using ClickHandler = std::function<void(TEditButtonControlEh* sender)>;
  // Runs once for each control made, with its index (the host's own set-up).
  using MadeHandler = std::function<void(TEditButtonControlEh* button, int index)>;

  // The controls are children of host and go with it; presses and clicks go
  // to the handlers.
  EditButtonStrip(QWidget* host, DownHandler onDown, ClickHandler onClick, MadeHandler onMade = {});
  EditButtonStrip(const EditButtonStrip&) = delete;
  EditButtonStrip& operator=(const EditButtonStrip&) = delete;

  const std::vector<Control>& Controls() const { return controls_; }
  // The index of sender among the controls, -1 when it is none of them.
  int IndexOf(const QObject* sender) const;

  // Shows faces (one per control, made or removed to match) in area: from
  // its right edge, or its left edge when rightToLeft. A shown control takes
  // its face's width and every control the height the narrowest shown one
  // allows (a button half again as high as it is wide, else the area's
  // height). Returns the width the strip takes.
  int Place(const std::vector<Face>& faces, bool flat, const QRect& area, bool rightToLeft);

  // Pops menu up under sender; the press that closes the menu on sender
  // is then ignored (see TakeIgnoredPress) until the events queued by then
  // are handled.
  void PopupMenu(QMenu* menu, TEditButtonControlEh* sender);
  // True when sender's press is the one that closed its menu: the press is
  // used up and does nothing more.
  bool TakeIgnoredPress(const QObject* sender);
  void ForgetIgnoredPress() { ignoredPress_ = nullptr; }

 private:
  void Resize(int count);

  QWidget* host_;
  DownHandler onDown_;
  ClickHandler onClick_;
  MadeHandler onMade_;
  std::vector<Control> controls_;
  QPointer<QWidget> ignoredPress_;  // a button whose menu just closed
};

}  // namespace endo::grid
