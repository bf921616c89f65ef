#include "report/designer/rm_tool_window.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

void RMKeepToolWindowBelowDialogs(QWidget* Window, const QEvent* Event) {
  if (Event->type() != QEvent::WindowBlocked && Event->type() != QEvent::WindowUnblocked) return;
  const bool onTop = Event->type() == QEvent::WindowUnblocked;
  const Qt::WindowFlags flags = Window->windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop);
  if (flags == Window->windowFlags()) return;
  // Told to the window system directly: QWidget::setWindowFlags would hide
  // the window and show it again.
  Window->overrideWindowFlags(flags);
  if (QWindow* handle = Window->windowHandle()) handle->setFlags(flags);
}
