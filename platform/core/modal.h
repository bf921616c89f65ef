#pragma once
// Modal windows are shown through ShowModal so that tests can stand in for
// the user: with a handler installed the dialog is not executed; the handler
// gets it (already shown or not, as it likes) and returns the modal result.
#include <QDialog>
#include <functional>
#include <vector>

namespace endo {

using ModalHandler = std::function<int(QDialog*)>;

// dialog->exec() or, when a handler is installed, handler(dialog).
int ShowModal(QDialog* dialog);
// ShowModal for a window opened from another one, usually a window the
// program makes once and keeps: while it is open it is a child window of the
// opener's window, centred over it, so that the window manager keeps it in
// front of the opener also when the opener stays on top of other windows.
// Afterwards it has its own parent again and outlives the opener; should the
// opener go while it is open, it is cancelled and given back first.
int ShowModalOver(QDialog* dialog, QWidget* opener);
// Installs a handler (empty restores exec()); returns the previous one.
ModalHandler SetModalHandler(ModalHandler handler);

// Test helper: records the dialogs shown modally and returns `result`
// (or what OnShow returns when set).
class ScopedModalHandler {
 public:
  explicit ScopedModalHandler(int result = 0);
  ~ScopedModalHandler();
  ScopedModalHandler(const ScopedModalHandler&) = delete;
  ScopedModalHandler& operator=(const ScopedModalHandler&) = delete;
  const std::vector<QDialog*>& Shown() const { return shown_; }
  std::function<int(QDialog*)> OnShow;

 private:
  std::vector<QDialog*> shown_;
  int result_;
  ModalHandler previous_;
};

}  // namespace endo
