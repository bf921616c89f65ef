/*
 * Edits one grid cell in place, as a line edit that can gain buttons, a drop-down popup or a
 * multi-line edit laid over it. UpdateContents picks the style from the current column,
 * ApplyEditorStyle prepares the matching popup and LayoutButtons reserves room for the buttons. A
 * press on the main button opens the popup or steps the value; CloseUp reads the choice, hides the
 * popup and writes an accepted value to the grid or the field. These steps share listVisible_,
 * activeList_ and editStyle_, so the popup has to be closed before the style changes.
 */
#include "grid/core/inplace_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>

#include "grid/core/db_grid.h"
#include "grid/editors/date_edit.h"
#include "platform/base/scoped_value.h"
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

// A non-empty pick list wins over the column's own style, but only with automatic buttons, a field
// that is not a lookup and a column that is not read-only; otherwise ColumnEditorStyle decides.
TInplaceEditorStyleEh InplaceEditorStyleOf(TColumnEh* column) {
  if (!column) return eisPlainEh;
  TField* f = column->Field();
  if (column->ButtonStyle() == cbsAuto && f && f->FieldKind() != fkLookup && column->HasPickList() &&
      !column->PickList().isEmpty() && !column->ReadOnly())
    return eisPickListEh;
  return ColumnEditorStyle(column);
}

// The popups are not created here: ApplyEditorStyle makes each one when its style is first used
// and keeps it for later cells. The button strip calls back into this object for presses and
// clicks.
TDBGridInplaceEdit::TDBGridInplaceEdit(TCustomDBGridEh* grid, QWidget* parent)
    : QLineEdit(parent),
      grid_(grid),
      buttonStrip_(
          this,
          [this](TEditButtonControlEh* sender, bool top, bool& autoRepeat, bool& handled) {
            ButtonControlDown(sender, top, autoRepeat, handled);
          },
          [this](TEditButtonControlEh* sender) { ButtonControlClick(sender); },
          [this](TEditButtonControlEh* button, int index) {
            button->setCursor(Qt::ArrowCursor);
            // The main button: pressing it and dragging into the open list chooses there.
            if (index == 0) button->installEventFilter(this);
          }),
      listDataSource_(std::make_unique<TDataSource>()) {}

// The body runs before the members go, so the lookup list is deleted while listDataSource_ still
// exists. A popup that was not needed is null, which delete accepts.
TDBGridInplaceEdit::~TDBGridInplaceEdit() {
  delete pickListBox_;
  delete calendar_;
  delete dataList_;
}

TColumnEh* TDBGridInplaceEdit::CurrentColumn() const {
  const int i = grid_->SelectedIndex();
  return i >= 0 && i < grid_->Columns().Count() ? grid_->Columns().Items(i) : nullptr;
}

void TDBGridInplaceEdit::ApplyEditorStyle(TInplaceEditorStyleEh style) {
  if (style != editStyle_) {
    // Closed under the old style, because CloseUp uses editStyle_ and activeList_ to know which
    // popup to read and hide.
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
    } else if (style == eisLookupListEh) {
      if (!dataList_) {
        dataList_ = new TPopupDataListEh(this);
        dataList_->hide();
        dataList_->OnMouseUp = [this](bool inside) { CloseUp(inside); };
      }
      activeList_ = dataList_;
    } else if (style == eisCalendarEh) {
      if (!calendar_) {
        calendar_ = new TPopupMonthCalendarEh(this);
        calendar_->hide();
        calendar_->OnCloseUp = [this](bool accept) { CloseUp(accept); };
      }
      activeList_ = calendar_;
    }
  }
  // Done even when the style is unchanged, since the editor may have moved to another column with
  // other buttons or another read-only state.
  if (TColumnEh* c = CurrentColumn()) setReadOnly(c->ReadOnly());
  LayoutButtons();
  update();
}

void TDBGridInplaceEdit::UpdateContents() {
  TColumnEh* column = CurrentColumn();
  ApplyEditorStyle(InplaceEditorStyleOf(column));
  const bool listStyle = editStyle_ == eisPickListEh || editStyle_ == eisLookupListEh || editStyle_ == eisCalendarEh;
  SetWordWrap(column && column->WordWrap() && grid_->WordWrapAllowed() && !listStyle);
  if (wordWrap_) {
    // Filling the multi-line edit from here must not look like typing; otherwise its change
    // handler would emit textEdited.
    const QSignalBlocker block(wrapEdit_);
    endo::ScopedValue syncing(syncingWrap_, true);
    wrapEdit_->setPlainText(text());
    wrapEdit_->selectAll();
  }
}

void TDBGridInplaceEdit::SetWordWrap(bool v) {
  if (v == wordWrap_) return;
  wordWrap_ = v;
  if (v && !wrapEdit_) {
    wrapEdit_ = new QPlainTextEdit(this);
    wrapEdit_->setFrameShape(QFrame::NoFrame);
    wrapEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wrapEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wrapEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    wrapEdit_->document()->setDocumentMargin(1);
    wrapEdit_->installEventFilter(this);
    // What is typed in the multi-line edit is the editor's text.
    connect(wrapEdit_, &QPlainTextEdit::textChanged, this, [this] {
      // The two handlers copy text in opposite directions, and syncingWrap_ stops one from
      // answering the other's change.
      if (syncingWrap_) return;
      const QString t = wrapEdit_->toPlainText();
      {
        endo::ScopedValue syncing(syncingWrap_, true);
        setText(t);
      }
      emit textEdited(t);
    });
    // And what the grid puts into the editor shows in it.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
      // Equal text is left alone, since setPlainText would reset the caret.
      if (syncingWrap_ || !wordWrap_ || wrapEdit_->toPlainText() == t) return;
      endo::ScopedValue syncing(syncingWrap_, true);
      wrapEdit_->setPlainText(t);
    });
  }
  if (wrapEdit_) {
    wrapEdit_->setVisible(v);
    setFocusProxy(v ? wrapEdit_ : nullptr);
    if (v) {
      wrapEdit_->setFont(font());
      wrapEdit_->setPalette(palette());
      PlaceWrapEdit();
      // With the proxy set, hasFocus() answers for the multi-line edit; the second test catches
      // focus that is still on the line edit itself.
      if (hasFocus() || QApplication::focusWidget() == this) wrapEdit_->setFocus();
    }
  }
}

void TDBGridInplaceEdit::PlaceWrapEdit() {
  if (!wrapEdit_) return;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The buttons sit at the left in a right-to-left layout, so the edit starts after them there.
  // The width is kept at 1 or more when the buttons fill a narrow cell.
  wrapEdit_->setGeometry(rtl ? buttonWidth_ : 0, 0, std::max(width() - buttonWidth_, 1), height());
}

// Keys of the multi-line edit: Up and Down move between its lines unless
// the grid always shows its editor and the caret is on the edge line (or
// everything is selected); Ctrl+Enter breaks the line; the keys the grid
// acts on go to the editor's ordinary path.
bool TDBGridInplaceEdit::WrapKey(QKeyEvent* e) {
  const int key = e->key();
  // The keypad flag is dropped so that the keypad's Enter and arrows pass the exact modifier
  // comparisons below.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  QTextCursor c = wrapEdit_->textCursor();
  // characterCount() includes the final paragraph mark: "abc" counts 4, and a full selection ends
  // at 3.
  const bool all =
      c.hasSelection() && c.selectionStart() == 0 && c.selectionEnd() == wrapEdit_->document()->characterCount() - 1;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::ControlModifier && editStyle_ != eisEllipsisEh &&
      editStyle_ != eisButtonEh) {
    wrapEdit_->insertPlainText(QStringLiteral("\n"));
    return true;
  }
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && mods == Qt::NoModifier) {
    QTextCursor probe = c;
    const bool edge = key == Qt::Key_Up ? !probe.movePosition(QTextCursor::Up) : !probe.movePosition(QTextCursor::Down);
    const bool leave = (grid_->Options() & dgAlwaysShowEditor) && (edge || all);
    if (!leave) return false;  // the multi-line edit moves the caret
  } else if (!(key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
               key == Qt::Key_Backtab || key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_F2 ||
               (key == Qt::Key_Delete && (mods & Qt::ControlModifier)) ||
               (editStyle_ != eisPlainEh && (mods & (Qt::ControlModifier | Qt::AltModifier))))) {
    return false;
  }
  // Sent straight to the line edit, past the focus proxy; returning true keeps the multi-line edit
  // from handling the key as well.
  QKeyEvent copy(e->type(), key, e->modifiers(), e->text());
  QApplication::sendEvent(this, &copy);
  return true;
}

void TDBGridInplaceEdit::LayoutButtons() {
  TColumnEh* column = CurrentColumn();
  endo::grid::EditButtonStrip::Face main;
  main.visible = editStyle_ != eisPlainEh;
  main.style = MainButtonStyleOf(editStyle_);
  // The main button takes place 0 even when invisible, so the column's button i is control i + 1.
  // The press and click handlers rely on this when they subtract 1.
  std::vector<endo::grid::EditButtonStrip::Face> faces{main};
  const int n = column ? column->EditButtons().Count() : 0;
  for (int i = 0; i < n; ++i) faces.push_back(endo::grid::EditButtonStrip::FaceOf(*column->EditButtons().Items(i)));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  buttonWidth_ = buttonStrip_.Place(faces, grid_->Flat(), rect(), rtl);
  for (const ButtonControl& pair : buttonStrip_.Controls()) {
    pair.button->setEnabled(true);
    pair.button->SetHot(true);
  }
  setTextMargins(rtl ? buttonWidth_ : 0, 0, rtl ? 0 : buttonWidth_, 0);
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  buttonStrip_.ForgetIgnoredPress();
  // Must precede PlaceWrapEdit, which needs the new buttonWidth_.
  LayoutButtons();
  PlaceWrapEdit();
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
    // With keys, an entry that has no key at its position is not offered: 5 entries and 3 keys
    // show 3.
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
    // With -1 no row is current, and accepting the list then writes nothing, because CloseUp
    // leaves chosen invalid.
    list->setCurrentRow(index);
    int textWidth = 0;
    for (int i = 0; i < shown; ++i) textWidth = std::max(textWidth, list->fontMetrics().horizontalAdvance(pick[i]));
    const int width = std::max(this->width(), textWidth + kPickListItemPadding * 2);
    const TDropDownPlacementEh place =
        PlaceDropDownList(editorRect, QSize(width, rows * itemHeight + kPickListItemPadding), work, itemHeight);
    list->SetSizeByProgram(place.size);
    list->SizeGrip()->MoveToSide(place.verticalSide);
    list->SizeGrip()->MoveToSide(place.horizontalSide);
    list->SizeGrip()->ShowGrip(column->DropDownSizing());
    list->move(place.pos);
    // Cleared after the program's own sizing, so that CloseUp stores a size in the column only
    // when the list was resized while open.
    list->WasResized = false;
    list->show();
  } else if (editStyle_ == eisLookupListEh) {
    DropDownLookupList(column, editorRect, work);
  } else if (editStyle_ == eisCalendarEh) {
    QDate date;
    try {
      // Empty text opens on today. Text that cannot be read as a date falls back to the field's
      // date, or to today when the field is null.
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
  // Set after the popup is shown: a focus loss while it appears then returns early from
  // focusOutEvent instead of closing it.
  listVisible_ = true;
  update();
  setFocus();
  ButtonControls()[0].button->SetStayDown(true);
}

void TDBGridInplaceEdit::DropDownLookupList(TColumnEh* column, const QRect& editorRect, const QRect& work) {
  TPopupDataListEh* list = dataList_;
  TField* f = column->Field();
  TDataSet* lookup = f ? f->LookupDataSet() : nullptr;
  list->setFont(font());
  list->setPalette(palette());
  list->SetSpecRow(column->DropDownSpecRow());
  int rows = column->DropDownRows();
  // A short lookup table shrinks the list, but an empty one keeps the column's row count.
  if (lookup && lookup->Active() && lookup->RecordCount() > 0 && lookup->RecordCount() < rows)
    rows = lookup->RecordCount();
  list->SetShowTitles(column->DropDownShowTitles());
  listDataSource_->SetDataSet(lookup);
  list->SetListSource(nullptr);
  list->SetListFieldIndex(0);
  int width = this->width();
  const QString displayFields = column->LookupDisplayFields();
  // A width of -1 means fit to the fields. With a "0" 7 pixels wide, fields of 10 and 20
  // characters need 74 + 144 = 218 pixels, plus the scroll bar and 2; the result is not narrower
  // than the editor. A positive width is taken as it is, and 0 keeps the editor's width.
  if (column->DropDownWidth() == -1 && lookup) {
    // Each shown field's display width in "0"s of the editor's font.
    const QFontMetrics fm(font());
    const int zero = fm.horizontalAdvance(QLatin1Char('0'));
    int sum = 0, index = 0;
    for (const QString& name : displayFields.split(';', Qt::SkipEmptyParts)) {
      TField* shown = lookup->FindField(name.trimmed());
      if (!shown) continue;
      if (f && shown->FieldName().compare(f->LookupResultField(), Qt::CaseInsensitive) == 0)
        list->SetListFieldIndex(index);
      sum += shown->DisplayWidth() * zero + 4;
      ++index;
    }
    width = std::max(sum + SystemVScrollWidth() + 2, this->width());
  } else if (column->DropDownWidth() > 0) {
    width = column->DropDownWidth();
  }
  // Fields and key first, the source last: the list then searches the
  // key once (a search walks the whole lookup data set).
  if (f) list->SetKeyField(f->LookupKeyFields());
  list->SetListField(displayFields);
  list->SetKeyValue(grid_->EditKeyValue());
  list->SetListSource(listDataSource_.get());
  list->SetSizeByProgram(QSize(width, 0));
  list->SetRowCount(rows);
  const int rowHeight = list->TextHeight();
  const TDropDownPlacementEh place = PlaceDropDownList(editorRect, QSize(width, list->height()), work,
                                                       list->BorderHeight() + list->TitleHeight() + rowHeight);
  list->SetSizeByProgram(place.size);
  list->SetGripSide(place.verticalSide);
  list->SetGripSide(place.horizontalSide);
  list->SizeGrip()->ShowGrip(column->DropDownSizing());
  list->move(place.pos);
  list->WasResized = false;
  list->show();
}

void TDBGridInplaceEdit::WriteChosenText(const QString& chosen) {
  setText(chosen);
  grid_->SetEditText(chosen);
  // The grid hears it as typed text: it marks its link modified.
  emit textEdited(chosen);
  selectAll();
}

void TDBGridInplaceEdit::CloseUp(bool accept) {
  // A second close does nothing: hideEvent, the delayed focus check and a button click may each
  // ask for one.
  if (!listVisible_) return;
  QWidget* focus = QApplication::focusWidget();
  // Focus comes back before the popup is hidden, as Qt would otherwise move it when the focused
  // widget disappears.
  if (activeList_ && focus && (focus == activeList_ || activeList_->isAncestorOf(focus))) setFocus();
  ButtonControls()[0].button->SetStayDown(false);
  TColumnEh* column = CurrentColumn();
  QVariant chosen;
  int pickIndex = -1;
  // The choice is read while the popup is still open and attached; the lookup list loses its
  // source further down.
  if (editStyle_ == eisPickListEh && pickListBox_) {
    pickIndex = pickListBox_->currentRow();
    const bool keyed = column && column->HasKeyList() && !column->KeyList().isEmpty();
    if (pickIndex >= 0) chosen = keyed ? column->KeyList().value(pickIndex) : pickListBox_->item(pickIndex)->text();
    if (pickListBox_->WasResized && column) {
      column->SetDropDownRows(pickListBox_->height() / pickListBox_->ItemHeight());
      column->SetDropDownWidth(pickListBox_->width());
    }
  }
  QString lookupText;
  if (editStyle_ == eisLookupListEh && dataList_) {
    chosen = dataList_->KeyValue();
    lookupText = dataList_->SelectedText();
    if (dataList_->WasResized && column) {
      column->SetDropDownRows(dataList_->RowCount());
      column->SetDropDownWidth(dataList_->width());
    }
  }
  const QDate calendarDate = editStyle_ == eisCalendarEh && calendar_ ? calendar_->selectedDate() : QDate();
  if (activeList_) activeList_->hide();
  // Cleared before any value is written, so a close requested during the writes returns at the
  // top.
  listVisible_ = false;
  if (editStyle_ == eisLookupListEh && dataList_) {
    dataList_->SetListSource(nullptr);
    listDataSource_->SetDataSet(nullptr);
  }
  update();
  if (!column) return;
  if (accept && editStyle_ == eisLookupListEh) {
    TField* f = column->Field();
    if (!f || !LookupKeysModifiable() || !column->CanModifyValue(true)) return;
    try {
      f->DataSet()->Edit();
      // Key and text go to the grid only if the link really is in edit state after Edit().
      // SetModified marks them as pending for the link's UpdateData.
      if (grid_->DataLink().Editing()) {
        grid_->DataLink().SetModified();
        grid_->SetEditKeyValue(chosen);
        grid_->SetEditText(lookupText);
      }
    } catch (const Exception&) {
      // The editor shows that the value was not taken.
      setText(f->Text() + QLatin1Char(' '));
      throw;
    }
    setText(lookupText);
    selectAll();
    return;
  }
  if (!accept && editStyle_ == eisLookupListEh) {
    setText(grid_->EditText());
    return;
  }
  if (accept && editStyle_ == eisCalendarEh && calendarDate.isValid() && column->CanModifyValue(true)) {
    // The field keeps its time of day; only the date is chosen here.
    if (TField* f = column->Field()) {
      // A field at 14:30 on the 5th becomes 14:30 on the 7th when the 7th is picked; a null field
      // starts at midnight.
      const QTime time = f->IsNull() ? QTime(0, 0) : f->AsDateTime().time();
      f->SetAsDateTime(QDateTime(calendarDate, time));
      setText(grid_->GetEditText(grid_->Col(), grid_->Row()));
      grid_->SetEditText(text());
      selectAll();
    }
  } else if (accept && editStyle_ == eisPickListEh && chosen.isValid() && grid_->CanModifyCurrentField()) {
    const bool keyed = column->HasKeyList() && !column->KeyList().isEmpty();
    // With keys the item's text is written, not the key; chosen then just shows that a row was
    // current.
    WriteChosenText(keyed ? pickListBox_->item(pickIndex)->text() : chosen.toString());
  } else if (!accept && editStyle_ == eisPickListEh) {
    setText(grid_->EditText());
  }
}

void TDBGridInplaceEdit::MainButtonPressed(bool downward) {
  if (editStyle_ == eisSpinEh) {
    StepUpDown(downward);
  } else if (!listVisible_) {
    DropDown();
    // The click that ends this same press would otherwise close the list again in
    // ButtonControlClick.
    justOpened_ = true;
  }
}

void TDBGridInplaceEdit::StepUpDown(bool downward) {
  TColumnEh* column = CurrentColumn();
  if (!column || !column->CanModifyValue(true)) return;
  // Text typed but not yet written goes to the grid first, so the step starts from what the user
  // sees: with an increment of 1, 7 typed over 5 goes up to 8, not 6.
  if (grid_->GetEditText(grid_->Col(), grid_->Row()) != text()) {
    grid_->SetEditText(text());
    grid_->WriteEditText();
  }
  double step = downward ? -column->Increment() : column->Increment();
  // Other cell kinds count the opposite way: up with an increment of 1 steps by -1.
  if (column->CellKind() != cckCommonEh) step = -step;
  column->StepValue(step);
  setText(grid_->GetEditText(grid_->Col(), grid_->Row()));
}

void TDBGridInplaceEdit::ButtonControlDown(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat,
                                           bool& handled) {
  setFocus();
  handled = false;
  if (buttonStrip_.TakeIgnoredPress(sender)) return;  // this press closed the button's menu
  TColumnEh* column = CurrentColumn();
  if (!column) return;
  const int index = buttonStrip_.IndexOf(sender);
  if (index == 0) {
    // The column's handler goes first and can set handled to suppress the built-in drop-down or
    // step.
    if (column->OnEditButtonDown) column->OnEditButtonDown(sender, topButton, autoRepeat, handled);
    if (!handled) MainButtonPressed(!topButton);
    return;
  }
  if (index < 0) return;
  TEditButtonEh* b = column->EditButtons().Items(index - 1);
  if (b->OnDown) b->OnDown(sender, topButton, autoRepeat, handled);
  if (!handled && b->DropdownMenu()) buttonStrip_.PopupMenu(b->DropdownMenu(), sender);
}

void TDBGridInplaceEdit::ButtonControlClick(TEditButtonControlEh* sender) {
  TColumnEh* column = CurrentColumn();
  const int index = buttonStrip_.IndexOf(sender);
  const bool main = index == 0;
  bool handled = false;
  // The grid's handler gets no handled flag, so the column's handler below runs as well.
  if (main && (editStyle_ == eisEllipsisEh || editStyle_ == eisButtonEh) && grid_->OnEditButtonClick)
    grid_->OnEditButtonClick(grid_);
  if (column) {
    if (main) {
      if (column->OnEditButtonClick) column->OnEditButtonClick(sender, handled);
    } else if (index > 0) {
      TEditButtonEh* b = column->EditButtons().Items(index - 1);
      if (b->OnClick) b->OnClick(sender, handled);
    }
  }
  // A second click on the main button closes the list: its press left the open list alone and
  // justOpened_ is false by then. On the first click the flag is still true, so the list stays
  // open.
  if (!handled && listVisible_ && !justOpened_ && main) CloseUp(false);
  justOpened_ = false;
}

void TDBGridInplaceEdit::hideEvent(QHideEvent* e) {
  CloseUp(false);
  QLineEdit::hideEvent(e);
}

void TDBGridInplaceEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (!listVisible_) return;
  // Decided once the focus change is complete: while another window (the
  // calendar) activates, no widget has the focus for a moment.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The state is checked again here, as the list may have closed since. Passing this as the
        // context drops the call if the editor is destroyed first.
        QWidget* now = QApplication::focusWidget();
        const bool inList = activeList_ && now && (now == activeList_ || activeList_->isAncestorOf(now));
        if (listVisible_ && now != this && !inList) CloseUp(false);
      },
      Qt::QueuedConnection);
}

bool TDBGridInplaceEdit::eventFilter(QObject* watched, QEvent* e) {
  if (wrapEdit_ && watched == wrapEdit_) {
    if (e->type() == QEvent::KeyPress && wordWrap_) return WrapKey(static_cast<QKeyEvent*>(e));
    return QLineEdit::eventFilter(watched, e);
  }
  const bool main = !ButtonControls().empty() && watched == ButtonControls()[0].button;
  if (!main || (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonRelease))
    return QLineEdit::eventFilter(watched, e);
  auto* m = static_cast<QMouseEvent*>(e);
  const QPoint global = m->globalPosition().toPoint();
  QWidget* list = activeList_;
  // Qt keeps sending mouse events to the button where the press began, so the pointer's place over
  // the list is worked out from global coordinates.
  const bool overList = listVisible_ && list && list->rect().contains(list->mapFromGlobal(global));
  if (e->type() == QEvent::MouseMove) {
    // Dragging does not select in the calendar, so draggedIntoList_ stays false for it and a
    // release there accepts nothing.
    if (!(m->buttons() & Qt::LeftButton) || !overList || editStyle_ == eisCalendarEh) return false;
    draggedIntoList_ = true;
    const QPoint at = list->mapFromGlobal(global);
    if (editStyle_ == eisLookupListEh && dataList_) {
      const int y = at.y() - dataList_->ClientRect().top();
      if (y > dataList_->TitleHeight()) dataList_->SelectAt(y);
    } else if (editStyle_ == eisPickListEh && pickListBox_) {
      if (QListWidgetItem* item = pickListBox_->itemAt(pickListBox_->viewport()->mapFromGlobal(global)))
        pickListBox_->setCurrentItem(item);
    }
    return false;
  }
  const bool dragged = draggedIntoList_;
  draggedIntoList_ = false;
  if (m->button() == Qt::LeftButton && dragged && overList) {
    // Released over the list: the row there is chosen, as a click in the list would.
    justOpened_ = false;
    CloseUp(true);
  } else if (m->button() == Qt::LeftButton && !ButtonControls()[0].button->rect().contains(m->position().toPoint())) {
    // A release outside the button brings no click to clear the flag; left set, it would keep the
    // next click from closing the list.
    justOpened_ = false;
  }
  return false;
}

void TDBGridInplaceEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  TColumnEh* column = CurrentColumn();
  // Shift steps backwards; the base class has already handled the double click as a text
  // selection.
  if (column && column->DblClickNextVal()) column->StepValue(e->modifiers() & Qt::ShiftModifier ? -1 : 1);
}
