// The keyboard side of the grid's in-place editor: keys that open, close and
// steer a drop-down, completion of typed text from the lookup data set or
// the pick list, Delete and Backspace in lookup and key-list cells, the
// special row's short cut and paste.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "grid/editors/db_edit.h"
#include "grid/editors/lookup_helpers.h"
#include "grid/editors/short_cuts.h"

namespace {

// The styles that drop something down. The ellipsis and button styles are not among them:
// Ctrl+Enter calls the grid's button handler there instead of opening a list.
bool IsListStyle(TInplaceEditorStyleEh s) { return s == eisPickListEh || s == eisLookupListEh || s == eisCalendarEh; }

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Keypad Enter, and arrows on some platforms, carry the keypad flag. Without dropping it, the
// exact comparisons with ControlModifier or AltModifier would fail for those keys.
Qt::KeyboardModifiers ShiftState(const QKeyEvent* e) { return e->modifiers() & ~Qt::KeypadModifier; }

}  // namespace

// Must agree with keyPressEvent, which acts on the keys claimed here. An open list claims every
// key; a closed one claims only the keys that open it, and only while its drop-down widget exists.
bool TDBGridInplaceEdit::WantsKey(int key, Qt::KeyboardModifiers mods) const {
  mods &= ~Qt::KeypadModifier;
  if (listVisible_) return true;
  if (IsEnter(key) && mods == Qt::ControlModifier)
    return editStyle_ == eisEllipsisEh || editStyle_ == eisButtonEh || (IsListStyle(editStyle_) && activeList_);
  return (key == Qt::Key_Down || key == Qt::Key_Up) && mods == Qt::AltModifier && activeList_;
}

bool TDBGridInplaceEdit::IsKeyPickCell() const {
  TColumnEh* column = CurrentColumn();
  return column && column->CellKind() == cckKeyPickListEh;
}

bool TDBGridInplaceEdit::IsLookupOrKeyCell() const {
  TColumnEh* column = CurrentColumn();
  return column && (column->CellKind() == cckLookupFieldEh || column->CellKind() == cckKeyPickListEh);
}

// Clearing a lookup cell means changing the key fields behind it, so those are tested, not the
// lookup field itself. An empty key list, or an exception while resolving the names, counts as not
// modifiable.
bool TDBGridInplaceEdit::LookupKeysModifiable() const {
  TColumnEh* column = CurrentColumn();
  TField* f = column ? column->Field() : nullptr;
  if (!f || !f->DataSet()) return false;
  TFieldsArrEh keys;
  try {
    GetFieldsByNames(&keys, f->DataSet(), nullptr, f->KeyFields());
  } catch (const Exception&) {
    return false;
  }
  return !keys.empty() && AllFieldsModifiable(keys);
}

// With "Be" typed and "Berlin" found, setSelection(6, -4) selects "rlin" backwards and leaves the
// caret at 2. The next character then replaces the completion. setText does not emit textEdited,
// so the signal is sent by hand.
void TDBGridInplaceEdit::CompleteTo(const QString& typed, const QString& done) {
  setText(done);
  grid_->SetEditText(done);
  emit textEdited(done);
  // The completed part is selected, the caret right after what was typed.
  setSelection(int(done.size()), int(typed.size()) - int(done.size()));
}

// Moves the lookup data set to the record found, and reads text and key from it at once. On
// failure display and key are left untouched, which PasteText relies on.
bool TDBGridInplaceEdit::LocateLookupPrefix(const QString& prefix, QString& display, QVariant& key) const {
  TColumnEh* column = CurrentColumn();
  TField* f = column ? column->Field() : nullptr;
  TDataSet* lookup = f ? f->LookupDataSet() : nullptr;
  if (!lookup || !lookup->Active()) return false;
  if (!lookup->Locate(f->LookupResultField(), QVariant(prefix), loCaseInsensitive | loPartialKey)) return false;
  display = lookup->FieldByName(f->LookupResultField())->Text();
  key = DataSetFieldValues(lookup, f->LookupKeyFields());
  return true;
}

// The grid's edit value for a lookup cell: text and key, counted as typed.
void TDBGridInplaceEdit::SetLookupValue(const QString& shown, const QVariant& key) {
  grid_->DataLink().SetModified();
  grid_->SetEditKeyValue(key);
  grid_->SetEditText(shown);
  // Keeps the drop-down on the same key as the cell. For text that matched no record the key is a
  // null QVariant.
  if (dataList_) dataList_->SetKeyValue(key);
}

// Called after Delete or Backspace has changed the edit value. A lookup list is positioned by key,
// a pick list by its text; a negative index leaves no row current.
void TDBGridInplaceEdit::SyncListsToEditValue() {
  if (dataList_ && editStyle_ == eisLookupListEh) {
    dataList_->SetKeyValue(grid_->EditKeyValue());
  } else if (pickListBox_) {
    QStringList items;
    for (int i = 0; i < pickListBox_->count(); ++i) items << pickListBox_->item(i)->text();
    pickListBox_->setCurrentRow(FindStringIndex(items, grid_->EditText(), loCaseInsensitive));
  }
}

// The result tells keyPressEvent whether QLineEdit should still insert the character: true passes
// it on, false means it has been dealt with here, even if nothing changed.
bool TDBGridInplaceEdit::HandleTypedText(QString& text) {
  if (text.size() == 1 && text[0] < QChar(' ') && text[0] != endo::keys::kBackspaceChar) return true;
  TColumnEh* column = CurrentColumn();
  if (!column) return true;
  // A selected completion starts right after the typed part, so typing "r" at "Be[rlin]" searches
  // for "Ber". Whatever follows this position is dropped from the search text, selected or not.
  const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
  if (editStyle_ == eisLookupListEh && grid_->CanEditCurrentRecord()) {
    if (text != QString(endo::keys::kBackspaceChar)) {
      const QString typed = this->text().left(caret) + text;
      QString display;
      QVariant key;
      if (LocateLookupPrefix(typed, display, key)) {
        // If the data set refuses to enter edit mode, the text and key stay as they were, though
        // the character is still consumed.
        if (grid_->DataLink().Edit()) {
          setText(display);
          setSelection(int(display.size()), int(typed.size()) - int(display.size()));
          SetLookupValue(this->text(), key);
        }
      } else if (column->OnNotInList && grid_->DataLink().Edit()) {
        // No record begins with this text. It is accepted with a null key only when the column has
        // a not-in-list handler; otherwise the character is lost.
        setText(typed);
        setCursorPosition(int(typed.size()));
        SetLookupValue(typed, QVariant());
      }
    }
    // A lookup cell never takes a typed character itself.
    text.clear();
    return false;
  }
  if (!(IsKeyPickCell() || editStyle_ == eisPickListEh) || !grid_->CanModifyCurrentField()) return true;
  // A key pick list consumes the character whether or not an item matches, so stray text cannot
  // slip in through the line edit.
  const bool keyed = IsKeyPickCell();
  if (text == QString(endo::keys::kBackspaceChar)) {
    if (keyed) text.clear();
    return !text.isEmpty();
  }
  const QString typed = this->text().left(caret) + text;
  const int found = FindStringIndex(column->PickList(), typed, loPartialKey);
  if (found >= 0) {
    text.clear();
    if (grid_->DataLink().Edit()) {
      CompleteTo(typed, column->PickList()[found]);
      // The index refers to the column's pick list, and the box may hold fewer rows, so an index
      // past its end clears the current row.
      if (pickListBox_) pickListBox_->setCurrentRow(found < pickListBox_->count() ? found : -1);
    }
  } else if (column->OnNotInList && grid_->DataLink().Edit()) {
    setText(typed);
    setCursorPosition(int(typed.size()));
    grid_->SetEditKeyValue(QVariant());
    grid_->SetEditText(typed);
    emit textEdited(typed);
    if (pickListBox_) pickListBox_->setCurrentRow(-1);
  }
  if (keyed) text.clear();
  return !text.isEmpty();
}

// Unlike completion, this looks for the whole text, ignoring case. Empty text, an inactive lookup
// set or no match stores a null key, so the previous key does not survive beside changed text.
void TDBGridInplaceEdit::LocateTypedText() {
  TColumnEh* column = CurrentColumn();
  if (!column || !column->CanModifyValue(true)) return;
  if (editStyle_ == eisLookupListEh) {
    TField* f = column->Field();
    TDataSet* lookup = f ? f->LookupDataSet() : nullptr;
    QVariant key;
    if (lookup && lookup->Active() && !text().isEmpty() &&
        lookup->Locate(f->LookupResultField(), QVariant(text()), loCaseInsensitive))
      key = DataSetFieldValues(lookup, f->LookupKeyFields());
    grid_->SetEditKeyValue(key);
  }
  grid_->SetEditText(text());
  grid_->DataLink().SetModified();
}

void TDBGridInplaceEdit::PasteText(const QString& clip) {
  TColumnEh* column = CurrentColumn();
  if (!column || !grid_->CanEditCurrentRecord() || !column->CanModifyValue(false)) return;
  if (editStyle_ != eisLookupListEh && !IsKeyPickCell()) {
    insert(clip);
    emit textEdited(text());
    return;
  }
  // One value goes into a list cell: the first line of the clipboard.
  const QString line = clip.section(QLatin1Char('\n'), 0, 0).remove(QLatin1Char('\r'));
  const int start = hasSelectedText() ? selectionStart() : cursorPosition();
  const int end = hasSelectedText() ? start + int(selectedText().size()) : start;
  // Unlike typing, a paste keeps what follows the selection: "Berlin" with "rl" selected (2 to 4)
  // and "x" pasted gives "Bexin" as the text to match.
  const QString typed = this->text().left(start) + line + this->text().mid(end);
  QString done = typed;
  bool matched = false;
  if (editStyle_ == eisLookupListEh) {
    QVariant key;
    // Without a match done still equals typed, so the pasted text itself is stored, with a null
    // key, if a handler allows it.
    matched = LocateLookupPrefix(typed, done, key);
    if (!matched && !column->OnNotInList) return;
    if (!grid_->DataLink().Edit()) return;
    setText(done);
    if (matched)
      setSelection(int(done.size()), int(typed.size()) - int(done.size()));
    else
      setCursorPosition(int(done.size()));
    SetLookupValue(text(), matched ? key : QVariant());
    return;
  }
  const int found = FindStringIndex(column->PickList(), typed, loPartialKey);
  // A found item counts as a match only if the field can be modified. Otherwise the text takes the
  // unmatched route and needs a not-in-list handler.
  matched = found >= 0 && grid_->CanModifyCurrentField();
  if (!matched && !column->OnNotInList) return;
  if (!grid_->DataLink().Edit()) return;
  if (matched) done = column->PickList()[found];
  setText(done);
  if (matched)
    setSelection(int(done.size()), int(typed.size()) - int(done.size()));
  else
    setCursorPosition(int(done.size()));
  grid_->SetEditText(text());
  emit textEdited(text());
  if (pickListBox_) pickListBox_->setCurrentRow(matched && found < pickListBox_->count() ? found : -1);
}

// The caller owns the returned menu. Paste is recognised by object name or by its translated
// caption without shortcut and ampersand: "&Paste\tCtrl+V" is compared as "Paste".
QMenu* TDBGridInplaceEdit::CreateContextMenu() {
  QMenu* menu = createStandardContextMenu();
  const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste").remove(QLatin1Char('&'));
  for (QAction* a : menu->actions()) {
    const bool paste = a->objectName() == QLatin1String("edit-paste") ||
                       a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == pasteText;
    if (!paste) continue;
    a->setObjectName(QStringLiteral("edit-paste"));
    // A paste from the menu is matched against the list like Ctrl+V.
    disconnect(a, &QAction::triggered, nullptr, nullptr);
    // The built-in handler is disconnected first, or the text would be pasted twice. The clipboard
    // is read when the item is chosen, not when the menu is built.
    connect(a, &QAction::triggered, this, [this] { PasteText(QGuiApplication::clipboard()->text()); });
  }
  return menu;
}

void TDBGridInplaceEdit::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = CreateContextMenu();
  // popup returns at once, so the menu has to delete itself on closing; otherwise each right click
  // would leave another one behind as a child of the editor.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

// Needs a current column, which keyPressEvent checks. Returning false leaves the key to the later
// steps there; true consumes it, even where nothing could be cleared.
bool TDBGridInplaceEdit::DeleteKey() {
  TColumnEh* column = CurrentColumn();
  if (!column->CanModifyValue(false)) return false;
  // An empty text counts as fully selected, so Delete can also clear a key whose display text is
  // empty.
  const bool all = text().isEmpty() || (selectionStart() == 0 && selectedText().size() == text().size());
  if (all && column->CanModifyValue(true)) {
    if (editStyle_ == eisLookupListEh) {
      if (LookupKeysModifiable()) {
        column->Field()->DataSet()->Edit();
        setText(QString());
        SetLookupValue(QString(), QVariant());
      }
    } else if (IsKeyPickCell()) {
      setText(QString());
      grid_->SetEditText(QString());
      emit textEdited(QString());
    }
    return true;
  }
  if (column->OnNotInList) {
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString rest = text().left(start) + text().mid(start + selectedText().size());
    if (column->CanModifyValue(true)) {
      setText(rest);
      // setText moves the caret to the end, so it is put back where the deletion began. The key is
      // then looked up again from the remaining text, and the list follows.
      setCursorPosition(start);
      LocateTypedText();
      SyncListsToEditValue();
    }
  }
  // Otherwise nothing is deleted.
  return true;
}

bool TDBGridInplaceEdit::BackspaceKey() {
  TColumnEh* column = CurrentColumn();
  if (!column->OnNotInList) {
    // Nothing is deleted in a lookup or key-list cell: the caret moves left
    // (and stays at the start).
    cursorBackward(false);
    return true;
  }
  const int p = hasSelectedText() ? selectionStart() : cursorPosition();
  QString rest = text().left(p) + text().mid(p + selectedText().size());
  if (!column->CanModifyValue(true)) return true;
  if (TField* f = column->Field(); f && f->DataSet()) f->DataSet()->Edit();
  // Removes the character before the selection as well as the selection. At "Be[rlin]" p is 2,
  // rest is "Be" and becomes "B"; removing only the completion would let the same match return on
  // the next key.
  if (p > 0) rest.remove(p - 1, 1);
  setText(rest);
  setCursorPosition(std::max(p - 1, 0));
  LocateTypedText();
  SyncListsToEditValue();
  return true;
}

// The key comes from the special row itself, not from a search in the lookup set. A matching short
// cut is consumed even if the data set refuses to enter edit mode.
bool TDBGridInplaceEdit::SpecRowShortCut(int key, Qt::KeyboardModifiers mods) {
  TColumnEh* column = CurrentColumn();
  if (editStyle_ != eisLookupListEh || !column) return false;
  TSpecRowEh& spec = column->DropDownSpecRow();
  if (!spec.Visible() || spec.ShortCut() == 0 || ShortCutOfKey(key, mods) != spec.ShortCut()) return false;
  if (!column->CanModifyValue(false)) return false;
  if (column->CanModifyValue(true) && grid_->DataLink().Edit()) {
    setText(spec.CellText(0));
    SetLookupValue(text(), spec.Value());
    selectAll();
  }
  return true;
}

// Keys steering an open list; true when the list took the key.
bool TDBGridInplaceEdit::ListKeys(QKeyEvent* e) {
  const int key = e->key();
  const bool ctrl = ShiftState(e) & Qt::ControlModifier;
  // Home and End steer only with Ctrl, since alone they move the caret in the text. Left and Right
  // steer only a calendar, for the same reason.
  const bool steering = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down ||
                        ((key == Qt::Key_Home || key == Qt::Key_End) && ctrl) ||
                        (editStyle_ == eisCalendarEh && (key == Qt::Key_Left || key == Qt::Key_Right));
  if (!steering) return false;
  if (editStyle_ == eisLookupListEh && dataList_) {
    dataList_->ListKeyDown(key, ShiftState(e));
    setText(dataList_->SelectedText());
    selectAll();
  } else if (editStyle_ == eisPickListEh && pickListBox_) {
    const int last = pickListBox_->count() - 1;
    // A page is one row less than fits, so one row stays in view: height 200 with 20-pixel items
    // moves by 9. It is at least 1, so a low box still scrolls.
    const int page = std::max(1, pickListBox_->height() / pickListBox_->ItemHeight() - 1);
    int row = pickListBox_->currentRow();
    if (key == Qt::Key_Up) row = std::max(0, row - 1);
    if (key == Qt::Key_Down) row = std::min(last, row + 1);
    if (key == Qt::Key_PageUp) row = std::max(0, row - page);
    if (key == Qt::Key_PageDown) row = std::min(last, row + page);
    if (key == Qt::Key_Home) row = 0;
    if (key == Qt::Key_End) row = last;
    pickListBox_->setCurrentRow(row);
    if (row >= 0 && pickListBox_->item(row)->text() != text()) {
      setText(pickListBox_->item(row)->text());
      selectAll();
    }
  } else if (editStyle_ == eisCalendarEh && calendar_) {
    // The calendar does not receive the editor's keys, so a copy is passed to the widget that
    // handles its input. sendEvent returns only after delivery, so a copy on the stack is enough.
    QKeyEvent copy(e->type(), key, e->modifiers(), e->text());
    QWidget* target = calendar_->focusProxy() ? calendar_->focusProxy() : static_cast<QWidget*>(calendar_);
    QApplication::sendEvent(target, &copy);
  }
  return true;
}

// The order matters: opening and closing come before steering, and paste, Delete, Backspace and
// typed text are tried against the list before QLineEdit gets the event, as it would edit the text
// without matching.
void TDBGridInplaceEdit::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const Qt::KeyboardModifiers mods = ShiftState(e);
  TColumnEh* column = CurrentColumn();
  if (IsEnter(key) && mods == Qt::ControlModifier && (editStyle_ == eisEllipsisEh || editStyle_ == eisButtonEh)) {
    // Ctrl+Enter presses the cell's button and types no line break.
    if (grid_->OnEditButtonClick) grid_->OnEditButtonClick(grid_);
    return;
  }
  if (IsListStyle(editStyle_)) {
    if ((IsEnter(key) || key == Qt::Key_Escape) && listVisible_ && !(mods & Qt::AltModifier)) {
      // Enter closes with acceptance, Escape without. Ctrl+Enter on an open list ends here too, so
      // the test below only has to open a closed one.
      CloseUp(IsEnter(key));
      return;
    }
    if (IsEnter(key) && !listVisible_ && mods == Qt::ControlModifier) {
      DropDown();
      return;
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && (mods & Qt::AltModifier)) {
      // Tested before ListKeys, which would take the arrow as a step in the list. Closing this way
      // accepts the value.
      listVisible_ ? CloseUp(true) : DropDown();
      return;
    }
    const QString t = e->text();
    // Opens the list before the character is handled, so that completion can already move its
    // current row. Control characters do not open it.
    if (!listVisible_ && !t.isEmpty() && t[0] >= QChar(' ') && column && column->AutoDropDown()) DropDown();
    if (listVisible_ && ListKeys(e)) return;
  }
  if (e->matches(QKeySequence::Paste)) {
    PasteText(QGuiApplication::clipboard()->text());
    return;
  }
  if (column && IsLookupOrKeyCell()) {
    if (key == Qt::Key_Delete && mods == Qt::NoModifier && DeleteKey()) return;
    if (key == Qt::Key_Backspace && mods == Qt::NoModifier && BackspaceKey()) return;
  }
  if (key == Qt::Key_F && mods == Qt::ControlModifier && (grid_->OptionsEh() & dghIncSearch)) {
    grid_->IncSearch(QString(), -1, 0);
    return;
  }
  if (SpecRowShortCut(key, mods)) return;
  QString typed = e->text();
  // Control characters such as Backspace or Tab skip completion. QLineEdit gets the event itself,
  // not the string, so only the return value decides whether the character is inserted.
  if (!typed.isEmpty() && (typed.size() > 1 || typed[0] >= QChar(' ')) && !HandleTypedText(typed)) return;
  QLineEdit::keyPressEvent(e);
}
