/*
 * Edits one grid cell in a line edit that can carry a main button, further buttons and a popup
 * list or calendar. ApplyEditorStyle takes the style found for the current column, and that style
 * decides which popup DropDown opens and how CloseUp takes over the choice. The mouse, key, focus
 * and hide handlers share listVisible_, which CloseUp clears before it writes a value. Typed text
 * in cells with a pick list, and text pasted into key-list cells, is completed from that list and
 * handed to the grid at once.
 */
#include "grid/inplace_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>

#include "grid/date_edit.h"
#include "grid/db_grid.h"
#include "platform/core/format_settings.h"

namespace {

TEditButtonStyleEh MainButtonStyleOf(TInplaceEditorStyleEh style) {
  switch (style) {
    case eisEllipsisEh:
      return ebsEllipsisEh;
    case eisSpinEh:
      return ebsUpDownEh;
    default:
      return ebsDropDownEh;
  }
}

constexpr int kPickListItemPadding = 4;  // list border and inner margin, pixels

}  // namespace

// A column with automatic button style gets the pick list when that list has entries, the column
// is not read-only and its field is not a lookup; the rest is left to ColumnEditorStyle.
TInplaceEditorStyleEh InplaceEditorStyleOf(TColumnEh* column) {
  if (!column) return eisPlainEh;
  TField* f = column->Field();
  if (column->ButtonStyle() == cbsAuto && f && f->FieldKind() != fkLookup && column->HasPickList() &&
      !column->PickList().isEmpty() && !column->ReadOnly())
    return eisPickListEh;
  return ColumnEditorStyle(column);
}

TDBGridInplaceEdit::TDBGridInplaceEdit(TCustomDBGridEh* grid, QWidget* parent) : QLineEdit(parent), grid_(grid) {}

TDBGridInplaceEdit::~TDBGridInplaceEdit() {
  delete pickListBox_;
  delete calendar_;
}

TColumnEh* TDBGridInplaceEdit::CurrentColumn() const {
  const int i = grid_->SelectedIndex();
  return i >= 0 && i < grid_->Columns().Count() ? grid_->Columns().Items(i) : nullptr;
}

void TDBGridInplaceEdit::ApplyEditorStyle(TInplaceEditorStyleEh style) {
  if (style != editStyle_) {
    // The popup is closed while editStyle_ still has the old value, since CloseUp uses it to tell
    // which popup is open.
    if (listVisible_) CloseUp(false);
    editStyle_ = style;
    activeList_ = nullptr;
    if (style == eisPickListEh) {
      if (!pickListBox_) {
        pickListBox_ = new TPopupListbox(this);
        pickListBox_->hide();
        pickListBox_->OnMouseUp = [this](bool inside) { CloseUp(inside); };
      }
      activeList_ = pickListBox_;
    } else if (style == eisCalendarEh) {
      if (!calendar_) {
        calendar_ = new TPopupMonthCalendarEh(this);
        calendar_->hide();
        calendar_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
      }
      activeList_ = calendar_;
    }
  }
  // Done also when the style is the same: two columns of one style can differ in read-only state
  // and in buttons.
  if (TColumnEh* c = CurrentColumn()) setReadOnly(c->ReadOnly());
  LayoutButtons();
  update();
}

void TDBGridInplaceEdit::UpdateContents() {
  TColumnEh* column = CurrentColumn();
  ApplyEditorStyle(InplaceEditorStyleOf(column));
}

// Entry 0 of buttonControls_ is the main button and entry i belongs to the column's edit button i
// - 1, so n edit buttons need n + 1 pairs. Existing pairs are reused, so their style, glyph, hint
// and visibility are set anew on each call.
void TDBGridInplaceEdit::LayoutButtons() {
  TColumnEh* column = CurrentColumn();
  const int n = column ? column->EditButtons().Count() : 0;
  while (int(buttonControls_.size()) > n + 1) {
    delete buttonControls_.back().button;
    delete buttonControls_.back().separator;
    buttonControls_.pop_back();
  }
  while (int(buttonControls_.size()) < n + 1) {
    auto* button = new TEditButtonControlEh(this);
    button->resize(10, 17);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    TEditButtonControlEh* sender = button;
    button->OnDown = [this, sender](QObject*, bool top, bool& autoRepeat, bool& handled) {
      ButtonControlDown(sender, top, autoRepeat, handled);
    };
    button->OnClick = [this](TEditButtonControlEh* b) { ButtonControlClick(b); };
    buttonControls_.push_back({button, separator});
  }
  const bool flat = grid_->Flat();
  const int defaultWidth = flat ? FlatButtonWidth() : SystemVScrollWidth();
  const int clientHeight = height();
  std::vector<int> widths(n + 1, 0);
  int minHeight = clientHeight;
  for (int i = 0; i <= n; ++i) {
    TEditButtonControlEh* c = buttonControls_[i].button;
    bool visible = false;
    if (i == 0) {
      visible = editStyle_ != eisPlainEh;
      c->SetStyle(MainButtonStyleOf(editStyle_));
      c->SetGlyph(QPixmap(), 1);
      c->setToolTip({});
      widths[0] = visible ? defaultWidth : 0;
    } else {
      TEditButtonEh* b = column->EditButtons().Items(i - 1);
      visible = b->Visible();
      c->SetStyle(b->Style());
      c->SetGlyph(b->Glyph(), b->NumGlyphs());
      c->setToolTip(b->Hint());
      widths[i] = visible ? (b->Width() > 0 ? b->Width() : defaultWidth) : 0;
    }
    c->SetFlat(flat);
    c->setVisible(visible);
    c->setEnabled(true);
    c->SetHot(true);
    // The buttons share one height, the smallest found. In an editor 30 high a button 17 wide
    // counts as 17, as 26 is less than 30; in one 20 high it takes the full 20.
    if (visible)
      minHeight = std::min(minHeight, qRound(widths[i] * 3.0 / 2.0) < clientHeight ? widths[i] : clientHeight);
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  int x = rtl ? 0 : width();
  // Placing goes from the outer edge inwards, last button first, so the main button ends up next
  // to the text. In a flat grid a visible button has its separator on the side of the text.
  for (int i = n; i >= 0; --i) {
    const int sep = flat && widths[i] > 0 ? 1 : 0;
    ButtonControl& pair = buttonControls_[i];
    pair.separator->setVisible(sep > 0);
    if (rtl) {
      pair.button->setGeometry(x, 0, widths[i], minHeight);
      x += widths[i];
      pair.separator->setGeometry(x, 0, sep, minHeight);
      x += sep;
    } else {
      x -= widths[i];
      pair.button->setGeometry(x, 0, widths[i], minHeight);
      x -= sep;
      pair.separator->setGeometry(x, 0, sep, minHeight);
    }
  }
  // Flat, 200 wide, with buttons of 20 and 17: x ends at 161, so 39 pixels are kept free of text.
  buttonWidth_ = rtl ? x : width() - x;
  setTextMargins(rtl ? buttonWidth_ : 0, 0, rtl ? 0 : buttonWidth_, 0);
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  LayoutButtons();
}

void TDBGridInplaceEdit::DropDown() {
  if (listVisible_ || !activeList_) return;
  TColumnEh* column = CurrentColumn();
  if (!column) return;
  const QRect editorRect(mapToGlobal(QPoint(0, 0)), size());
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect work = scr ? scr->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
  if (editStyle_ == eisPickListEh) {
    TPopupListbox* list = pickListBox_;
    list->setFont(font());
    list->setPalette(palette());
    list->clear();
    const QStringList& pick = column->PickList();
    const bool keyed = column->HasKeyList() && !column->KeyList().isEmpty();
    // With a key list, entries that have no key are left out: 5 entries and 3 keys show 3 rows.
    const int shown = keyed ? std::min(pick.size(), column->KeyList().size()) : pick.size();
    for (int i = 0; i < shown; ++i) list->addItem(pick[i]);
    const int itemHeight = list->ItemHeight();
    const int rows = std::max(1, std::min(shown, column->DropDownRows()));
    int index = -1;
    TField* f = column->Field();
    if (f && !f->IsNull()) {
      // Only the shown entries can be selected, also when the pick list is
      // longer than its key list.
      index = FindStringIndex(pick.mid(0, shown), text(), loCaseInsensitive);
    }
    list->setCurrentRow(index);
    int textWidth = 0;
    for (int i = 0; i < shown; ++i) textWidth = std::max(textWidth, list->fontMetrics().horizontalAdvance(pick[i]));
    const int width = std::max(this->width(), textWidth + kPickListItemPadding * 2);
    const TDropDownPlacementEh place =
        PlaceDropDownList(editorRect, QSize(width, rows * itemHeight + kPickListItemPadding), work, itemHeight);
    // Cleared so that a resize from an earlier opening is not stored in the column again by
    // CloseUp.
    list->WasResized = false;
    list->SetSizeByProgram(place.size);
    list->move(place.pos);
    list->show();
  } else if (editStyle_ == eisCalendarEh) {
    QDate date;
    try {
      // An empty text starts at today. Text that is no date falls back to the field's value, or to
      // today when that is null.
      date = text().trimmed().isEmpty() ? QDate::currentDate() : endo::formats::StrToDate(text());
    } catch (const Exception&) {
      TField* f = column->Field();
      date = f && !f->IsNull() ? f->AsDateTime().date() : QDate::currentDate();
    }
    calendar_->setSelectedDate(date);
    const QSize size = calendar_->sizeHint();
    calendar_->resize(size);
    calendar_->move(GetDropDownPoint(editorRect, size, work, layoutDirection() == Qt::RightToLeft));
    calendar_->show();
  }
  listVisible_ = true;
  update();
  // The editor takes the focus back while the popup is open, and keyPressEvent moves the selection
  // in it.
  setFocus();
  buttonControls_[0].button->SetStayDown(true);
}

void TDBGridInplaceEdit::WriteChosenText(const QString& chosen) {
  setText(chosen);
  grid_->SetEditText(chosen);
  // The grid hears it as typed text: it marks its link modified.
  emit textEdited(chosen);
  selectAll();
}

void TDBGridInplaceEdit::CloseUp(bool accept) {
  if (!listVisible_) return;
  QWidget* focus = QApplication::focusWidget();
  // The focus comes back before the popup is hidden, so that hiding it does not send the focus to
  // some other widget.
  if (activeList_ && focus && (focus == activeList_ || activeList_->isAncestorOf(focus))) setFocus();
  buttonControls_[0].button->SetStayDown(false);
  TColumnEh* column = CurrentColumn();
  QVariant chosen;
  int pickIndex = -1;
  if (editStyle_ == eisPickListEh && pickListBox_) {
    pickIndex = pickListBox_->currentRow();
    const bool keyed = column && column->HasKeyList() && !column->KeyList().isEmpty();
    if (pickIndex >= 0) chosen = keyed ? column->KeyList().value(pickIndex) : pickListBox_->item(pickIndex)->text();
    if (pickListBox_->WasResized && column) {
      column->SetDropDownRows(pickListBox_->height() / pickListBox_->ItemHeight());
      column->SetDropDownWidth(pickListBox_->width());
    }
  }
  const QDate calendarDate = editStyle_ == eisCalendarEh && calendar_ ? calendar_->selectedDate() : QDate();
  if (activeList_) activeList_->hide();
  // From here a second call returns at the top, so the writes below cannot close the popup twice.
  listVisible_ = false;
  update();
  if (!column) return;
  if (accept && editStyle_ == eisCalendarEh && calendarDate.isValid() && column->CanModifyValue(true)) {
    // The field keeps its time of day; only the date is chosen here.
    if (TField* f = column->Field()) {
      // 14:30 on the 5th with the 8th chosen becomes 14:30 on the 8th; a null field gets midnight.
      const QTime time = f->IsNull() ? QTime(0, 0) : f->AsDateTime().time();
      f->SetAsDateTime(QDateTime(calendarDate, time));
      setText(grid_->GetEditText(grid_->Col(), grid_->Row()));
      grid_->SetEditText(text());
      selectAll();
    }
  } else if (accept && editStyle_ == eisPickListEh && chosen.isValid() && grid_->CanModifyCurrentField()) {
    const bool keyed = column->HasKeyList() && !column->KeyList().isEmpty();
    WriteChosenText(keyed ? pickListBox_->item(pickIndex)->text() : chosen.toString());
  } else if (!accept && editStyle_ == eisPickListEh) {
    // A pick list closed without a choice gives back the text the grid holds, dropping what the
    // editor showed.
    setText(grid_->EditText());
  }
}

// The press opens the popup, and the click that ends that press must not close it: justOpened_
// makes ButtonControlClick skip that one close. The next press finds the popup open and does
// nothing, and its click closes it without accepting.
void TDBGridInplaceEdit::MainButtonPressed(bool downward) {
  if (editStyle_ == eisSpinEh) {
    StepUpDown(downward);
  } else if (!listVisible_) {
    DropDown();
    justOpened_ = true;
  }
}

void TDBGridInplaceEdit::StepUpDown(bool downward) {
  TColumnEh* column = CurrentColumn();
  if (!column || !column->CanModifyValue(true)) return;
  // Typed text that differs from the grid's is written first, so the step starts from what the
  // user sees.
  if (grid_->GetEditText(grid_->Col(), grid_->Row()) != text()) {
    grid_->SetEditText(text());
    grid_->WriteEditText();
  }
  double step = downward ? -column->Increment() : column->Increment();
  // For cells that are not cckCommonEh the sign turns round: with an increment of 1, stepping down
  // gives +1.
  if (column->CellKind() != cckCommonEh) step = -step;
  column->StepValue(step);
  setText(grid_->GetEditText(grid_->Col(), grid_->Row()));
}

void TDBGridInplaceEdit::ButtonControlDown(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat,
                                           bool& handled) {
  setFocus();
  handled = false;
  TColumnEh* column = CurrentColumn();
  if (!column) return;
  if (sender == buttonControls_[0].button) {
    if (column->OnEditButtonDown) column->OnEditButtonDown(sender, topButton, autoRepeat, handled);
    if (!handled) MainButtonPressed(!topButton);
    return;
  }
  for (size_t i = 1; i < buttonControls_.size(); ++i)
    if (buttonControls_[i].button == sender) {
      TEditButtonEh* b = column->EditButtons().Items(int(i) - 1);
      if (b->OnDown) b->OnDown(sender, topButton, autoRepeat, handled);
    }
}

void TDBGridInplaceEdit::ButtonControlClick(TEditButtonControlEh* sender) {
  TColumnEh* column = CurrentColumn();
  const bool main = sender == buttonControls_[0].button;
  bool handled = false;
  if (main && (editStyle_ == eisEllipsisEh || editStyle_ == eisButtonEh) && grid_->OnEditButtonClick)
    grid_->OnEditButtonClick(grid_);
  if (column) {
    if (main) {
      if (column->OnEditButtonClick) column->OnEditButtonClick(sender, handled);
    } else {
      for (size_t i = 1; i < buttonControls_.size(); ++i)
        if (buttonControls_[i].button == sender) {
          TEditButtonEh* b = column->EditButtons().Items(int(i) - 1);
          if (b->OnClick) b->OnClick(sender, handled);
        }
    }
  }
  if (!handled && listVisible_ && !justOpened_ && main) CloseUp(false);
  justOpened_ = false;
}

// While the popup is open the editor claims the keys, since they can move the selection or close
// it; otherwise only Alt with Up or Down, and only for a style that has a popup.
bool TDBGridInplaceEdit::WantsKey(int key, Qt::KeyboardModifiers mods) const {
  if (listVisible_) return true;
  return (key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier && activeList_;
}

bool TDBGridInplaceEdit::IsKeyPickCell() const {
  TColumnEh* column = CurrentColumn();
  return column && column->CellKind() == cckKeyPickListEh;
}

// For Be completed to Berlin the call is setSelection(6, -4): the negative length runs backwards,
// marking rlin and leaving the caret at 2, so the next character typed replaces the completed
// part.
void TDBGridInplaceEdit::CompleteTo(const QString& typed, const QString& done) {
  setText(done);
  grid_->SetEditText(done);
  emit textEdited(done);
  // The completed part is selected, the caret right after what was typed.
  setSelection(int(done.size()), int(typed.size()) - int(done.size()));
}

// Returns true when the line edit should still handle the key, false when it has been dealt with
// here; clearing text is how a branch says so.
bool TDBGridInplaceEdit::HandleTypedText(QString& text) {
  if (text.size() == 1 && text[0].unicode() < 32 && text[0] != QChar(8)) return true;
  TColumnEh* column = CurrentColumn();
  if (!column || !(IsKeyPickCell() || editStyle_ == eisPickListEh) || !grid_->CanModifyCurrentField()) return true;
  const bool keyed = IsKeyPickCell();
  if (text == QString(QChar(8))) {
    if (keyed) text.clear();
    return !text.isEmpty();
  }
  // The match uses what stands before the selection plus the new character: Be with rlin selected
  // and r typed looks for Ber. What follows the caret plays no part.
  const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
  const QString typed = this->text().left(caret) + text;
  const int found = FindStringIndex(column->PickList(), typed, loPartialKey);
  if (found >= 0) {
    text.clear();
    CompleteTo(typed, column->PickList()[found]);
    // The popup can have fewer rows than the pick list, or none yet, and then no row is selected.
    if (pickListBox_) pickListBox_->setCurrentRow(found < pickListBox_->count() ? found : -1);
  } else if (column->OnNotInList) {
    setText(typed);
    grid_->SetEditText(typed);
    emit textEdited(typed);
    if (pickListBox_) pickListBox_->setCurrentRow(-1);
    if (keyed) text.clear();
  }
  // In a key-list cell the key ends here even without a match, so the line edit cannot insert a
  // character that fits no entry.
  if (keyed) text.clear();
  return !text.isEmpty();
}

void TDBGridInplaceEdit::PasteText(const QString& clip) {
  TColumnEh* column = CurrentColumn();
  if (!column || !column->CanModifyValue(false)) return;
  if (!IsKeyPickCell()) {
    insert(clip);
    return;
  }
  // Only the first line of the clipboard text is used, and it replaces the selection: AB12 with 12
  // selected and 34 pasted looks for AB34.
  const QString line = clip.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int end = hasSelectedText() ? start + int(selectedText().size()) : start;
  const QString typed = this->text().left(start) + line + this->text().mid(end);
  const int found = FindStringIndex(column->PickList(), typed, loPartialKey);
  if (found >= 0 && grid_->CanModifyCurrentField()) {
    CompleteTo(typed, column->PickList()[found]);
  } else if (column->OnNotInList) {
    setText(typed);
    grid_->SetEditText(typed);
    emit textEdited(typed);
  } else {
    return;
  }
  if (pickListBox_) pickListBox_->setCurrentRow(found < pickListBox_->count() ? found : -1);
}

void TDBGridInplaceEdit::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier && !listVisible_) {
    if (editStyle_ == eisEllipsisEh || editStyle_ == eisButtonEh) {
      if (grid_->OnEditButtonClick) grid_->OnEditButtonClick(grid_);
      return;
    }
    if (activeList_) {
      DropDown();
      return;
    }
  }
  if ((key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier) {
    if (listVisible_)
      CloseUp(true);
    else
      DropDown();
    return;
  }
  if (listVisible_) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      CloseUp(key != Qt::Key_Escape);
      return;
    }
    if (editStyle_ == eisPickListEh && pickListBox_ &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
      const int last = pickListBox_->count() - 1;
      // A page is one row less than fits: with 8 rows in view it moves by 7, so one row stays in
      // sight.
      const int page = std::max(1, pickListBox_->height() / pickListBox_->ItemHeight() - 1);
      int row = pickListBox_->currentRow();
      if (key == Qt::Key_Up) row = std::max(0, row - 1);
      if (key == Qt::Key_Down) row = std::min(last, row + 1);
      if (key == Qt::Key_PageUp) row = std::max(0, row - page);
      if (key == Qt::Key_PageDown) row = std::min(last, row + page);
      pickListBox_->setCurrentRow(row);
      return;
    }
    if (editStyle_ == eisCalendarEh && calendar_ &&
        (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
         key == Qt::Key_Left || key == Qt::Key_Right)) {
      QKeyEvent copy(e->type(), key, mods, e->text());
      QWidget* target = calendar_->focusProxy() ? calendar_->focusProxy() : static_cast<QWidget*>(calendar_);
      QApplication::sendEvent(target, &copy);
      return;
    }
  }
  // Caught before QLineEdit sees it, since its own paste would skip the pick list.
  if (e->matches(QKeySequence::Paste)) {
    PasteText(QGuiApplication::clipboard()->text());
    return;
  }
  if (IsKeyPickCell() && key == Qt::Key_Backspace && mods == Qt::NoModifier && !CurrentColumn()->OnNotInList) {
    // Nothing is deleted in a key-list cell: the caret moves left (and stays
    // at the start).
    cursorBackward(false);
    return;
  }
  if (IsKeyPickCell() && key == Qt::Key_Delete && mods == Qt::NoModifier) {
    TColumnEh* column = CurrentColumn();
    // Deletes all or nothing: the cell is emptied when its whole text is selected, and otherwise
    // the key is swallowed. With nothing selected selectionStart is -1, so an empty text is not
    // written again.
    if (column->CanModifyValue(false) && selectionStart() == 0 && selectedText().size() == text().size() &&
        column->CanModifyValue(true)) {
      setText({});
      grid_->SetEditText({});
      emit textEdited({});
    }
    return;
  }
  QString typed = e->text();
  // Single control characters such as Backspace skip the list matching and go to the line edit.
  if (!typed.isEmpty() && (typed.size() > 1 || typed[0].unicode() >= 32) && !HandleTypedText(typed)) return;
  QLineEdit::keyPressEvent(e);
}

void TDBGridInplaceEdit::hideEvent(QHideEvent* e) {
  CloseUp(false);
  QLineEdit::hideEvent(e);
}

void TDBGridInplaceEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  QWidget* now = QApplication::focusWidget();
  // Focus moving into the popup or its children leaves it open; focus going elsewhere closes it
  // without accepting.
  if (listVisible_ && !(activeList_ && now && (now == activeList_ || activeList_->isAncestorOf(now)))) CloseUp(false);
}

void TDBGridInplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  TColumnEh* column = CurrentColumn();
  if (column && column->DblClickNextVal()) column->StepValue(e->modifiers() & Qt::ShiftModifier ? -1 : 1);
}
