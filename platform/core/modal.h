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
