#pragma once
// The data-aware date or time edit: a fixed mask built from the process-wide
// short date format, a value that follows the text, stepping of the part
// under the caret with Up and Down, completion from today's date on leaving
// and a drop-down month calendar.
#include <QCalendarWidget>
#include <QEvent>
#include <QPointer>

#include "grid/editors/date_text.h"
#include "grid/editors/db_edit.h"
#include "grid/editors/drop_down_owner.h"

// The month calendar an edit drops down: a frameless tool window that takes
// the focus while open; Enter accepts, Escape closes.
class TPopupMonthCalendarEh : public QCalendarWidget {
  Q_OBJECT
 public:
  explicit TPopupMonthCalendarEh(QWidget* owner);
  // Without it the calendar closes through its owner's IDropDownOwnerEh,
  // when the owner has one.
  std::function<void(bool accept)> OnCloseUp;
  // The posted close-up after a focus loss.
  static const QEvent::Type DeferredCloseUpEvent;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;

 private:
  void CloseUpOwner(bool accept);
};

// Where a popup of popupSize opens below (or, without room, above) a control
// occupying controlRect, kept inside workArea on all four sides; a
// right-aligned popup shares the control's right edge.
QPoint GetDropDownPoint(const QRect& controlRect, const QSize& popupSize, const QRect& workArea, bool rightAligned);
// The same for a popup widget, which may be made lower (to the room on its
// side) and narrower (to the work area); a popup list hears the sides it
// opened on, so that its grip sits in the outer corner.
QPoint GetDropDownPoint(const QRect& controlRect, QWidget* popup, TAlignment align, const QRect& workArea);

class TCustomDBDateTimeEditEh : public TCustomDBEditEh {
  Q_OBJECT
 public:
  explicit TCustomDBDateTimeEditEh(QWidget* parent = nullptr);
  ~TCustomDBDateTimeEditEh() override;

  TDateTimeKindEh Kind() const { return kind_; }
  void SetKind(TDateTimeKindEh v);
  bool FourDigitYear() const { return fourDigitYear_; }
  QVariant Value() const override { return storedValue_; }

  bool CalendarVisible() const { return calendarVisible_; }
  TPopupMonthCalendarEh* Calendar() const { return calendar_; }
  void DropDown() override;
  void CloseUp(bool accept) override;

  // Follows a changed short date format (on creation and on every entry).
  void UpdateFourDigitYear();
  void UpdateDateMask();
  // Completes the text on leaving: missing date parts from today, time
  // parts clamped; an all-blank text stays empty.
  void ValidateEdit() override;

 protected:
  bool PopupHasFocus() const override;
  void PutEditText(const QString& text) override;
  void PutEditValue(const QVariant& value) override;
  void StoreToField() override;
  void LoadFromField() override;
  void Changed() override;

  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  QString Picture() const;
  void StepPart(bool up);
  void JumpToNextPart(QChar separator);
  void Reparse();

  TDateTimeKindEh kind_ = dtkDateEh;
  QVariant storedValue_;
  bool fourDigitYear_ = false;
  QPointer<TPopupMonthCalendarEh> calendar_;
  bool calendarVisible_ = false;
  bool inValidate_ = false;
  bool inSetText_ = false;
};

class TDBDateTimeEditEh : public TCustomDBDateTimeEditEh {
  Q_OBJECT
 public:
  using TCustomDBDateTimeEditEh::TCustomDBDateTimeEditEh;
};
