#pragma once
// The grid's pick-list popup and the small helpers of the grid editors: type
// search in a list, where a drop-down opens, which fields can be modified.
#include <QElapsedTimer>
#include <QListWidget>
#include <QRect>
#include <QStringList>
#include <functional>
#include <vector>

#include "grid/editors/size_grip.h"
#include "platform/db/db_types.h"
#include "platform/db/fields.h"

class TField;

// True when every field answers its can-modify test (true for none).
bool AllFieldsModifiable(const std::vector<TField*>& fields);
bool PointInGridRect(int col, int row, const QRect& rect);  // rect in cells, edges included

// The first entry equal to text ignoring case; with loPartialKey the first
// that begins with it. -1 when none.
int FindStringIndex(const QStringList& strings, const QString& text, int options);

struct TDropDownPlacementEh {
  QPoint pos;
  QSize size;
  TGripSideEh verticalSide = gsBottomEh;
  TGripSideEh horizontalSide = gsRightEh;
};
// Where a list of listSize opens under an editor at editorRect (screen
// coordinates): below, or above when it fits there better; its height cut to
// the room on that side but never below minHeight; its width cut to the work
// area; aligned with the editor's left edge, right edge or centre; and kept
// inside the work area on all four sides. The sides name where the list
// opened, so that its grip goes to the outer corner.
TDropDownPlacementEh PlaceDropDownList(const QRect& editorRect, const QSize& listSize, const QRect& workArea,
                                       int minHeight, TAlignment align = taLeftJustify);

// A list that drops down under a cell: a frameless tool window that never
// takes the focus, selects the item under the mouse and searches the items
// by what is typed into it within two seconds.
class TPopupListbox : public QListWidget {
  Q_OBJECT
 public:
  explicit TPopupListbox(QWidget* owner);

  QString SearchText;
  qint64 LastKeyTime = -1;  // ms of the list's clock; -1 never
  bool WasResized = false;
  // A size set while the list was shown by the program, not by the user.
  void SetSizeByProgram(const QSize& size);
  int ItemHeight() const;
  // The grip in the list's outer corner (shown when the column allows
  // sizing the drop-down).
  TSizeGripEh* SizeGrip() const { return sizeGrip_; }

  // Typed characters, one by one, at the given time (ms): a pause longer
  // than kSearchPause starts a new search.
  void TypeChar(QChar c, qint64 nowMs);
  static constexpr qint64 kSearchPause = 2000;
  static constexpr int kMaxSearchLength = 32;

  std::function<void(bool inside)> OnMouseUp;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QElapsedTimer clock_;
  bool programSize_ = false;
  TSizeGripEh* sizeGrip_ = nullptr;
};
