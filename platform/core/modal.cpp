#include "platform/core/modal.h"

#include <QEvent>
#include <QPointer>

namespace endo {
namespace {
ModalHandler& Handler() {
  static ModalHandler handler;
  return handler;
}

// Lends a dialog to the window it is shown over, as a child window of it,
// and gives it back to its own parent when done, or as soon as that window
// is about to be deleted (its children would go with it). The window keeps
// the flags it has at each step: a frame it got while open (a skin's, which
// takes the system's away) stays for the next opening.
class LentDialog : public QObject {
  Q_OBJECT

 public:
  LentDialog(QDialog* dialog, QWidget* front) : dialog_(dialog), owner_(dialog->parentWidget()), front_(front) {
    dialog->setParent(front, dialog->windowFlags());
    front->installEventFilter(this);
  }
  ~LentDialog() override { GiveBack(); }
  LentDialog(const LentDialog&) = delete;
  LentDialog& operator=(const LentDialog&) = delete;

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DeferredDelete && dialog_) {
      dialog_->reject();
      GiveBack();
    }
    return false;
  }

 private:
  void GiveBack() {
    if (front_) front_->removeEventFilter(this);
    if (dialog_ && front_ && dialog_->parentWidget() == front_) dialog_->setParent(owner_, dialog_->windowFlags());
    front_ = nullptr;
  }

  QPointer<QDialog> dialog_;
  QPointer<QWidget> owner_;
  QPointer<QWidget> front_;
};

}  // namespace

int ShowModal(QDialog* dialog) {
  if (!dialog) return 0;
  if (Handler()) return Handler()(dialog);
  return dialog->exec();
}

int ShowModalOver(QDialog* dialog, QWidget* opener) {
  if (!dialog) return 0;
  QWidget* front = opener ? opener->window() : nullptr;
  if (!front || front == dialog) return ShowModal(dialog);
  LentDialog lent(dialog, front);
  // A dialog shows centred over its parent, inside the screen, unless it was
  // placed: each opening is centred again.
  dialog->setAttribute(Qt::WA_Moved, false);
  return ShowModal(dialog);
}

ModalHandler SetModalHandler(ModalHandler handler) {
  ModalHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

ScopedModalHandler::ScopedModalHandler(int result) : result_(result) {
  previous_ = SetModalHandler([this](QDialog* dialog) {
    shown_.push_back(dialog);
    return OnShow ? OnShow(dialog) : result_;
  });
}

ScopedModalHandler::~ScopedModalHandler() { SetModalHandler(std::move(previous_)); }

}  // namespace endo

#include "modal.moc"
