// ArrangeInspector: the inspector and the field window stacked in one column
// beside the design area when they share it.
#include <QScreen>
#include <QScrollArea>
#include <algorithm>

#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"

void TRMDesignerForm::ArrangeInspector() {
  TRMInsFieldsForm* fields = InsFieldsWindow.data();
  if (!fields || !Inspector || !Inspector->isVisible()) return;
  // The field window with its title bar and border.
  const QRect inspector = Inspector->geometry(), list = fields->frameGeometry();
  const int frameTop = fields->geometry().top() - list.top(), frameHeight = list.height() - fields->height();
  const auto overList = [&list](int X) { return X >= list.left() && X <= list.right(); };
  if (!overList(inspector.left()) && !overList(inspector.right())) return;
  // The column runs along the design area's scroll box, one pixel above its
  // top, two pixels shorter; cut to the screen so that neither window lands
  // where it cannot be reached.
  int top = ScrollBox1->mapToGlobal(QPoint(0, 0)).y() - 1;
  int bottom = top + ScrollBox1->height() - 2;  // exclusive
  if (const QScreen* s = screen()) {
    const QRect avail = s->availableGeometry();
    top = std::clamp(top, avail.top(), avail.bottom() + 1);
    bottom = std::clamp(bottom, top, avail.bottom() + 1);
  }
  const int column = bottom - top;
  // The field window keeps its height unless the column is shorter; the
  // inspector takes the rest (at least its caption), or stays rolled up to
  // its caption.
  const int caption = Inspector->CaptionStrip->height();
  const bool collapsed = Inspector->Collapsed();
  if (collapsed) Inspector->resize(inspector.width(), caption);
  const int listHeight = std::clamp(list.height(), 0, std::max(0, column - caption));
  const bool inspectorAbove = inspector.top() < list.top();
  const int listTop = inspectorAbove ? bottom - listHeight : top;
  const int inspectorTop = inspectorAbove ? top : top + listHeight;
  fields->setGeometry(fields->geometry().left(), listTop + frameTop, fields->width(),
                      std::max(0, listHeight - frameHeight));
  Inspector->move(inspector.left(), inspectorTop);
  if (!collapsed) Inspector->resize(inspector.width(), std::max(caption, column - listHeight));
}
