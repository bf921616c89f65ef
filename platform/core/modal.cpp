#include "platform/core/modal.h"

namespace endo {
namespace {
ModalHandler& Handler() {
  static ModalHandler handler;
  return handler;
}
}  // namespace

int ShowModal(QDialog* dialog) {
  if (!dialog) return 0;
  if (Handler()) return Handler()(dialog);
  return dialog->exec();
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
