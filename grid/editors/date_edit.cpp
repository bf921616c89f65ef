/*
 * Edits a date or a time as masked text and keeps storedValue_ in step with it. Typing reaches
 * storedValue_ through Changed and Reparse, while PutEditText, PutEditValue and ValidateEdit set
 * value and text together; inSetText_ stops Changed from parsing text that the code itself writes.
 * LoadFromField and StoreToField connect that value with the field or the unbound link. DropDown
 * creates the month calendar on first use, and the calendar's close requests come back to CloseUp,
 * which takes the chosen day. The first functions place a popup beside its control.
 */
#include "grid/editors/date_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include "grid/editors/popup_data_list.h"
#include "grid/editors/popup_lists.h"
#include "platform/base/exception.h"
#include "platform/base/scoped_value.h"
#include "platform/core/format_settings.h"

// --- the calendar and its placement -------------------------------------------

QPoint GetDropDownPoint(const QRect& controlRect, const QSize& popupSize, const QRect& workArea, bool rightAligned) {
  return PlaceDropDownList(controlRect, popupSize, workArea, 1, rightAligned ? taRightJustify : taLeftJustify).pos;
}

QPoint GetDropDownPoint(const QRect& controlRect, QWidget* popup, TAlignment align, const QRect& workArea) {
  // The popup's present size is taken as the wanted one, so a caller must resize it before
  // calling, as DropDown does with the size hint.
  const TDropDownPlacementEh place = PlaceDropDownList(controlRect, popup->size(), workArea, 1, align);
  popup->resize(place.size);
  if (auto* list = qobject_cast<TPopupDataListEh*>(popup)) {
    list->SetGripSide(place.verticalSide);
    list->SetGripSide(place.horizontalSide);
  } else if (auto* box = qobject_cast<TPopupListbox*>(popup)) {
    box->SizeGrip()->MoveToSide(place.verticalSide);
    box->SizeGrip()->MoveToSide(place.horizontalSide);
  }
  return place.pos;
}

const QEvent::Type TPopupMonthCalendarEh::DeferredCloseUpEvent = QEvent::Type(QEvent::User + CM_DEFERREDCLOSEUPEH);

TPopupMonthCalendarEh::TPopupMonthCalendarEh(QWidget* owner) : QCalendarWidget(owner) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // The window opens without being activated, so the edit can go on receiving keys; its
  // keyPressEvent passes the navigation keys on to the calendar.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // A click on a day accepts; the month arrows and the year only move.
  connect(this, &QCalendarWidget::clicked, this, [this] { CloseUpOwner(true); });
  // A double click can emit both signals; the second request finds the edit's calendarVisible_
  // already cleared and does nothing.
  connect(this, &QCalendarWidget::activated, this, [this] { CloseUpOwner(true); });
  // The focus sits on the calendar's inner table, so the calendar hears of
  // a focus loss through the application.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    const auto inside = [this](QWidget* w) { return w && (w == this || isAncestorOf(w)); };
    // Posted rather than called, so the decision falls after the focus has settled. focusOutEvent
    // may post the same event for one loss; the later one finds the calendar hidden and is
    // ignored.
    if (inside(old) && !inside(now)) QCoreApplication::postEvent(this, new QEvent(DeferredCloseUpEvent));
  });
}

// OnCloseUp takes precedence over the parent's interface; with neither present the request is
// dropped.
void TPopupMonthCalendarEh::CloseUpOwner(bool accept) {
  if (OnCloseUp)
    OnCloseUp(accept);
  else if (auto* owner = dynamic_cast<IDropDownOwnerEh*>(parentWidget()))
    owner->CloseUp(accept);
}

void TPopupMonthCalendarEh::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    CloseUpOwner(false);
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    CloseUpOwner(true);
    return;
  }
  QCalendarWidget::keyPressEvent(e);
}

void TPopupMonthCalendarEh::focusOutEvent(QFocusEvent* e) {
  QCalendarWidget::focusOutEvent(e);
  // Decided once the focus change is complete.
  QCoreApplication::postEvent(this, new QEvent(DeferredCloseUpEvent));
}

bool TPopupMonthCalendarEh::event(QEvent* e) {
  if (e->type() != DeferredCloseUpEvent) return QCalendarWidget::event(e);
  QWidget* now = QApplication::focusWidget();
  // Focus moving back to the owning edit keeps the calendar open. When no widget of the
  // application has the focus, now is null and the calendar closes without accepting.
  if (isVisible() && !(now && (now == this || isAncestorOf(now) || now == parentWidget()))) CloseUpOwner(false);
  return true;
}

// --- the edit -------------------------------------------------------------------

TCustomDBDateTimeEditEh::TCustomDBDateTimeEditEh(QWidget* parent) : TCustomDBEditEh(parent) {
  EditButton()->SetVisible(true);
  EditButton()->SetShortCut(kAltDownShortCut);
  UpdateFourDigitYear();
  UpdateDateMask();
}

// The calendar is deleted here, while the edit its OnCloseUp refers to is still whole, instead of
// later with the QWidget children. The QPointer is null if the calendar is already gone.
TCustomDBDateTimeEditEh::~TCustomDBDateTimeEditEh() { delete calendar_; }

QString TCustomDBDateTimeEditEh::Picture() const {
  return kind_ == dtkTimeEh ? TimePicture() : DatePicture(fourDigitYear_);
}

void TCustomDBDateTimeEditEh::SetKind(TDateTimeKindEh v) {
  if (v == kind_) return;
  kind_ = v;
  UpdateDateMask();
  // storedValue_ holds just the half that the old kind kept, so the other half has to be read
  // again from the field.
  LoadFromField();
}

void TCustomDBDateTimeEditEh::UpdateFourDigitYear() {
  const QString format = endo::formats::ShortDateFormat().toUpper();
  // Three or more Y count as a four-digit year: dd.MM.yyyy gives true, dd/MM/yy gives false.
  const bool four = format.contains("YYY");
  // The empty-mask test makes the first call build a mask even when the flag already has the right
  // value.
  if (four == fourDigitYear_ && !inputMask().isEmpty()) return;
  fourDigitYear_ = four;
  UpdateDateMask();
}

void TCustomDBDateTimeEditEh::UpdateDateMask() {
  const QString mask = kind_ == dtkTimeEh ? TimeEditMask(' ') : DateEditMask(' ', fourDigitYear_);
  // The mask follows the format; it is not the edit's own.
  const QString text = storedValue_.isNull() ? QString() : FormatByPicture(Picture(), storedValue_.toDateTime());
  // Changing the mask rewrites the text, so the guard must already be up, or the intermediate text
  // could be parsed into storedValue_.
  endo::ScopedValue setting(inSetText_, true);
  setInputMask(QtInputMaskOf(mask));
  SetEditText(text);
}

// A text that names no valid date or time raises EConvertError before anything is assigned, so the
// old value and the old text both stay. Mind the flags of the two parsers: the time parser takes
// clamping before value and raising after it, the date parser takes raising and then filling, both
// after value.
void TCustomDBDateTimeEditEh::PutEditText(const QString& text) {
  QString t = text;
  QVariant value;
  if (kind_ == dtkTimeEh)
    TextToTimeValue(TimePicture(), t, false, value, true);
  else
    TextToDateValue(Picture(), t, fourDigitYear_, value, true, false);
  storedValue_ = value;
  endo::ScopedValue setting(inSetText_, true);
  SetEditText(value.isNull() ? QString() : FormatByPicture(Picture(), value.toDateTime()));
}

// Keeps only the half that belongs to the kind. For 2024-03-05 14:30 a date edit stores
// 2024-03-05, and a time edit stores 14:30 on 1899-12-30. An invalid value counts as null and
// empties the edit.
void TCustomDBDateTimeEditEh::PutEditValue(const QVariant& v) {
  QVariant value;
  if (!v.isNull()) {
    const QDateTime dt = v.toDateTime();
    if (dt.isValid())
      value = kind_ == dtkDateEh ? QVariant(dt.date()) : QVariant(QDateTime(QDate(1899, 12, 30), dt.time()));
  }
  storedValue_ = value;
  endo::ScopedValue setting(inSetText_, true);
  SetEditText(value.isNull() ? QString() : FormatByPicture(Picture(), value.toDateTime()));
}

// Runs on text that may be half typed, so an incomplete date simply makes the value null. The text
// is not written back, which would disturb the typing.
void TCustomDBDateTimeEditEh::Reparse() {
  QString t = GetText();
  QVariant value;
  try {
    if (kind_ == dtkTimeEh)
      TextToTimeValue(TimePicture(), t, false, value, false);
    else
      TextToDateValue(Picture(), t, fourDigitYear_, value, false, false);
  } catch (const EConvertError&) {
    value = QVariant();
  }
  storedValue_ = value;
}

void TCustomDBDateTimeEditEh::Changed() {
  if (!inSetText_) Reparse();
}

// Here the parsers may repair the text: blank date parts are filled and time parts clamped,
// without raising. The result is then formatted again, so value and text agree; a null value
// clears the text. inValidate_ turns a nested call into a no-op.
void TCustomDBDateTimeEditEh::ValidateEdit() {
  if (inValidate_) return;
  endo::ScopedValue validating(inValidate_, true);
  QString t = GetText();
  QVariant value;
  if (kind_ == dtkTimeEh)
    TextToTimeValue(TimePicture(), t, true, value, false);
  else
    TextToDateValue(Picture(), t, fourDigitYear_, value, false, true);
  storedValue_ = value;
  endo::ScopedValue setting(inSetText_, true);
  SetEditText(value.isNull() ? QString() : FormatByPicture(Picture(), value.toDateTime()));
}

void TCustomDBDateTimeEditEh::LoadFromField() {
  if (TField* f = Field())
    PutEditValue(f->IsNull() ? QVariant() : QVariant(f->AsDateTime()));
  else if (DataLink()->Unbound())
    PutEditValue(DataLink()->UnboundValue());
  else
    PutEditValue(QVariant());
  SyncReadOnly();
  // Comes after the text has been set, since loaded text is no edit by the user.
  setModified(false);
}

void TCustomDBDateTimeEditEh::StoreToField() {
  QVariant value = storedValue_;
  TField* f = Field();
  // With a field holding 2024-03-05 14:30, a date edit showing 2024-03-08 stores 2024-03-08 14:30.
  // A null on either side leaves nothing to merge, so the value is stored as it is.
  if (f && !value.isNull() && !f->IsNull()) {
    // Only the edited part of the field changes.
    const QDateTime current = f->AsDateTime();
    const QDateTime edited = value.toDateTime();
    value = kind_ == dtkDateEh ? QDateTime(edited.date(), current.time()) : QDateTime(current.date(), edited.time());
  }
  DataLink()->SetValue(value);
}

void TCustomDBDateTimeEditEh::StepPart(bool up) {
  // The caret counts from 0, picture positions from 1; the selection at the end converts back.
  int pos = cursorPosition() + 1;
  int len = selectedText().size();
  QString stepped;
  StepPicturePart(GetText(), Picture(), up, stepped, len, pos);
  if (len == 0) return;
  {
    endo::ScopedValue setting(inSetText_, true);
    SetEditText(stepped);
  }
  // The guard kept Changed from parsing the stepped text, so it is parsed once here, before the
  // link is told of a modification.
  Reparse();
  DataLink()->SetModified();
  setModified(true);
  setSelection(pos - 1, len);
}

void TCustomDBDateTimeEditEh::JumpToNextPart(QChar separator) {
  const QString text = GetText();
  const int caret = cursorPosition();
  // The mask moves the caret past a separator as soon as the part before it
  // is full; a separator typed right after that one is the user typing the
  // date as it reads, and stays in the part it already reached.
  if (caret > 0 && caret < text.size() && text[caret - 1] == separator) {
    // The caret already stands at the start of the next part, so that part is selected instead of
    // being skipped.
    int pos = caret + 1;
    int len = 0;
    FindPicturePart(Picture(), pos, len);
    setSelection(pos - 1, len);
    return;
  }
  const qsizetype found = text.indexOf(separator, caret);
  // found counts from 0, so the character after the separator is found + 2 when counted from 1. In
  // DD/MM/YYYY with the caret at 1, found is 2 and position 4 selects the month. With no separator
  // ahead, the jump wraps to the first part.
  int pos = found >= 0 ? int(found) + 2 : 1;
  int len = 0;
  FindPicturePart(Picture(), pos, len);
  setSelection(pos - 1, len);
}

void TCustomDBDateTimeEditEh::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  // Without the keypad flag, keypad arrows compare equal to plain ones in the tests below.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if (calendarVisible_ && calendar_) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      CloseUp(key != Qt::Key_Escape);
      return;
    }
    // Left, Right, Home and End go to the calendar only with Ctrl; without it they still move the
    // caret in the edit. Alt+Down is held back for the base class, as it is the edit button's
    // shortcut.
    const bool calendarKey =
        key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down ||
        ((key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End) &&
         (mods & Qt::ControlModifier));
    if (calendarKey && !(key == Qt::Key_Down && mods == Qt::AltModifier)) {
      QKeyEvent copy(e->type(), key, mods, e->text());
      // The calendar's day table moves the selection; it is the focus proxy.
      QWidget* target = calendar_->focusProxy() ? calendar_->focusProxy() : calendar_.data();
      QApplication::sendEvent(target, &copy);
      return;
    }
  }
  // Edit is asked last, so only an unmodified arrow in a writable edit can start an edit. If it is
  // refused, the key goes on to the tests below.
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier && !ReadOnly() && DataLink()->Edit()) {
    int k = key;
    // This branch returns without the base handler, so it calls OnKeyDown itself; a handler that
    // sets the key to 0 cancels the step.
    if (OnKeyDown) OnKeyDown(this, k, mods);
    if (k != 0) StepPart(key == Qt::Key_Up);
    return;
  }
  if ((key == Qt::Key_Left || key == Qt::Key_Right) && mods == Qt::NoModifier && selectedText().size() > 1) {
    int k = key;
    if (OnKeyDown) OnKeyDown(this, k, mods);
    if (k != 0) {
      const int start = selectionStart();
      const int last = start + int(selectedText().size()) - 1;
      // The selection collapses inside the part: with the month of DD/MM/YYYY selected, Left puts
      // the caret at 3 and Right at 4, not behind the part at 5.
      setCursorPosition(key == Qt::Key_Left ? start : last);
    }
    return;
  }
  const QString text = e->text();
  if (text.size() == 1 && (text[0] == endo::formats::DateSeparator() || text[0] == endo::formats::TimeSeparator() ||
                           text[0] == '/' || text[0] == ':')) {
    // The jump looks for the separator of the edit's kind, not for the typed character, so a slash
    // works even where dates are written with dots.
    JumpToNextPart(kind_ == dtkTimeEh ? endo::formats::TimeSeparator() : endo::formats::DateSeparator());
    return;
  }
  TCustomDBEditEh::keyPressEvent(e);
}

void TCustomDBDateTimeEditEh::focusInEvent(QFocusEvent* e) {
  UpdateFourDigitYear();
  TCustomDBEditEh::focusInEvent(e);
}

void TCustomDBDateTimeEditEh::DropDown() {
  TCustomDBEditEh::DropDown();
  if (calendarVisible_) return;
  if (!calendar_) {
    calendar_ = new TPopupMonthCalendarEh(this);
    calendar_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
  }
  const QVariant v = Value();
  calendar_->setSelectedDate(v.isNull() ? QDate::currentDate() : v.toDateTime().date());
  const QSize size = calendar_->sizeHint();
  const QRect control(mapToGlobal(QPoint(0, 0)), this->size());
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect(control.topLeft(), size);
  calendar_->resize(size);
  calendar_->move(GetDropDownPoint(control, calendar_,
                                   layoutDirection() == Qt::RightToLeft ? taRightJustify : taLeftJustify, work));
  calendar_->show();
  calendarVisible_ = true;
  isDroppedDown_ = true;
}

bool TCustomDBDateTimeEditEh::PopupHasFocus() const {
  QWidget* focus = QApplication::focusWidget();
  return calendar_ && focus && (focus == calendar_ || calendar_->isAncestorOf(focus));
}

void TCustomDBDateTimeEditEh::CloseUp(bool accept) {
  if (!calendarVisible_) return;
  // Cleared first, because hiding the calendar and moving the focus can lead back into this
  // method; a nested call then returns at once.
  calendarVisible_ = false;
  QWidget* focus = QApplication::focusWidget();
  // Read before hide, which itself takes the focus away from the calendar.
  const bool calendarHadFocus = focus && calendar_ && (focus == calendar_ || calendar_->isAncestorOf(focus));
  const QDate chosen = calendar_ ? calendar_->selectedDate() : QDate();
  if (calendar_) calendar_->hide();
  if (calendarHadFocus) setFocus();
  if (accept && !ReadOnly() && DataLink()->Edit() && kind_ == dtkDateEh && chosen.isValid()) {
    // PutEditValue writes under the guard and reports nothing, so the modification has to be
    // announced separately. Any time of day in the field survives, since StoreToField merges it
    // back.
    PutEditValue(QDateTime(chosen, QTime(0, 0)));
    DataLink()->SetModified();
    setModified(true);
    if (hasFocus()) selectAll();
  }
  isDroppedDown_ = false;
  TCustomDBEditEh::CloseUp(accept);
}
