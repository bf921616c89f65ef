#ifndef REPORT_DESIGNER_RM_TOOL_WINDOW_H_
#define REPORT_DESIGNER_RM_TOOL_WINDOW_H_

class QEvent;
class QWidget;

// The designer's tool windows (the property list, the field window) stay
// above the designer, which a window manager raises over them when it is
// clicked, but go below every modal dialog: a dialog of the designer (open,
// save, options, a message, an editor) blocks them, and they lie on the
// designer again once it is gone. Called from the tool window's event().
void RMKeepToolWindowBelowDialogs(QWidget* Window, const QEvent* Event);

#endif  // REPORT_DESIGNER_RM_TOOL_WINDOW_H_
