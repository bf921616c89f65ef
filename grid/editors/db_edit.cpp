/*
 * Implements a single-line edit whose text is loaded from and stored to one database field, or to
 * a value of its own when it is bound to nothing. The data link turns data set notifications into
 * callbacks: a data change reloads the text, a change of the editing state adjusts the read-only
 * state, and an update request commits the text. Typing goes the other way: it puts the link into
 * editing, marks it modified, and losing the focus asks the link to store the result. Edit masks
 * are translated to Qt input masks before they reach the widget. Edit buttons share one press and
 * click path with their short cuts.
 */
#include "grid/editors/db_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "grid/editors/image_list.h"
#include "platform/base/exception.h"
#include "platform/base/scoped_value.h"
#include "platform/core/format_settings.h"
#include "platform/db/db_types.h"

namespace {

bool IsStringField(const TField* f) { return f->DataType() == ftString || f->DataType() == ftWideString; }

}  // namespace

// --- masks ------------------------------------------------------------------

QString QtInputMaskOf(const QString& editMask) {
  // Worked example with "/" as the date separator: "!9999/99/99;1; " is cut to the pattern
  // "!9999/99/99", the "!" is dropped, each 9 becomes 0, and the blank is appended, which gives
  // "0000/00/00; ".
  if (editMask.isEmpty()) return {};
  // The pattern ends at the first ';' that is not escaped.
  QString pattern;
  int i = 0;
  for (; i < editMask.size(); ++i) {
    // An escaped pair is copied whole, backslash included, so that an escaped ";" does not end the
    // pattern and the second loop still sees the next character as a literal.
    if (editMask[i] == '\\' && i + 1 < editMask.size()) {
      pattern += editMask[i];
      pattern += editMask[++i];
      continue;
    }
    if (editMask[i] == ';') break;
    pattern += editMask[i];
  }
  // Characters with a meaning of their own in a Qt mask. A literal found here gets a backslash,
  // otherwise a plain "N" or "#" in the text would turn into an input position.
  static const QString kQtSpecial = "AaNnXx90Dd#HhBb><!{}[]\\";
  QString out;
  for (int k = 0; k < pattern.size(); ++k) {
    const QChar c = pattern[k];
    auto literal = [&](QChar l) {
      if (kQtSpecial.contains(l)) out += '\\';
      out += l;
    };
    switch (c.unicode()) {
      case '!':
        break;
      // The two mask languages use 9 and 0 the opposite way round, so these two cases must stay
      // swapped.
      case '9':
        out += '0';
        break;
      case '0':
        out += '9';
        break;
      case '#':
        out += '#';
        break;
      case 'L':
        out += 'A';
        break;
      case 'l':
        out += 'a';
        break;
      case 'A':
        out += 'N';
        break;
      case 'a':
        out += 'n';
        break;
      case 'C':
        out += 'X';
        break;
      case 'c':
        out += 'x';
        break;
      case '>':
      case '<':
        out += c;
        break;
      case '/':
        literal(endo::formats::DateSeparator());
        break;
      case ':':
        literal(endo::formats::TimeSeparator());
        break;
      case '\\':
        // Takes the character after the backslash as it is, so an escaped "/" stays a slash and is
        // not replaced by the current separator. A lone backslash at the end adds nothing.
        if (k + 1 < pattern.size()) literal(pattern[++k]);
        break;
      default:
        literal(c);
        break;
    }
  }
  // Without this a pattern such as "!" would give a mask made of the blank part alone; an empty
  // result leaves the edit unmasked.
  if (out.isEmpty()) return {};
  return out + ';' + MaskBlankOf(editMask);
}

QChar MaskBlankOf(const QString& editMask) {
  const qsizetype last = editMask.lastIndexOf(';');
  const qsizetype first = editMask.indexOf(';');
  // The blank is the character after the last ";", and it counts only when there are two of them:
  // "99;1;_" gives "_", while "99;1", "99" and "99;1;" give a space.
  if (last < 0 || last == first || last + 1 >= editMask.size()) return ' ';
  return editMask[last + 1];
}

// --- TFieldDataLinkEh ---------------------------------------------------------

void TFieldDataLinkEh::UpdateUnbound() {
  const bool unbound = DataSource() == nullptr && fieldName_.isEmpty();
  // The unbound value is dropped only when the state really flips, so repeated calls keep what the
  // user entered.
  if (unbound == unbound_) return;
  unbound_ = unbound;
  unboundValue_ = QVariant();
  UpdateField();
}

void TFieldDataLinkEh::SetDataSource(TDataSource* v) {
  if (v == DataSource()) return;
  TDataLink::SetDataSource(v);
  UpdateUnbound();
  // UpdateUnbound refreshes the field only when the bound state flips. This call covers the change
  // from one data source to another, where it does not.
  UpdateField();
}

void TFieldDataLinkEh::SetFieldName(const QString& v) {
  if (v == fieldName_) return;
  fieldName_ = v;
  UpdateField();
  UpdateUnbound();
}

void TFieldDataLinkEh::UpdateField() {
  // The list is built aside and moved into fields_ only after the lookup, so an unknown field name
  // raises with the former list still in place.
  std::vector<TField*> fields;
  if (TDataLink::Active() && !fieldName_.isEmpty()) {
    TField* f = DataSet()->FindField(fieldName_);
    if (!f) {
      const QString who = control_ && !control_->objectName().isEmpty() ? control_->objectName() + ": " : QString();
      throw EDatabaseError((who + QStringLiteral("Field '%1' not found").arg(fieldName_)).toStdString());
    }
    fields.push_back(f);
  }
  fields_ = std::move(fields);
  SetEditing(TDataLink::Editing() && CanModify());
  DataChanged();
}

void TFieldDataLinkEh::DataChanged() {
  if (OnDataChange) OnDataChange(this);
  // Cleared after the callback, because what the edit shows now comes from the data and there is
  // nothing left to store.
  modified_ = false;
}

bool TFieldDataLinkEh::Active() const { return unbound_ || (TDataLink::Active() && Field()); }

bool TFieldDataLinkEh::CanModify() const { return unbound_ || (Field() && Field()->CanModify() && !ReadOnly()); }

bool TFieldDataLinkEh::Edit() {
  // An unbound link has no data set to report a change of state, so the flag is set and announced
  // here. A bound link gets editing_ through EditingChanged, which is why the result is read from
  // the member and not from the call.
  if (unbound_) {
    if (!editing_ && !ReadOnly()) {
      editing_ = true;
      modified_ = false;
      if (OnEditingChange) OnEditingChange(this);
    }
  } else if (CanModify()) {
    TDataLink::Edit();
  }
  return editing_;
}

void TFieldDataLinkEh::Reset() { DataChanged(); }

void TFieldDataLinkEh::SetText(const QString& text) {
  if (unbound_) {
    unboundValue_ = text;
    DataChanged();
  } else if (TField* f = Field()) {
    // A memo takes the text as its value, matching LoadFromField, which also reads a memo by value
    // and not by its display text.
    if (f->DataType() == ftMemo)
      f->SetValue(text);
    else
      f->SetText(text);
  }
}

void TFieldDataLinkEh::SetValue(const QVariant& value) {
  if (unbound_) {
    unboundValue_ = value;
    DataChanged();
  } else if (TField* f = Field()) {
    f->SetValue(value);
  }
}

void TFieldDataLinkEh::UpdateRecord() {
  // With no data set behind it, an unbound link runs its own update directly.
  if (unbound_)
    UpdateData();
  else
    TDataLink::UpdateRecord();
}

void TFieldDataLinkEh::SetEditing(bool v) {
  if (editing_ == v) return;
  editing_ = v;
  // A new editing session starts unmodified and a finished one leaves nothing to store. Callers
  // that mark the link modified must therefore do so after editing has begun.
  modified_ = false;
  if (OnEditingChange) OnEditingChange(this);
}

void TFieldDataLinkEh::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(this);
}

void TFieldDataLinkEh::EditingChanged() { SetEditing(TDataLink::Editing() && CanModify()); }

void TFieldDataLinkEh::LayoutChanged() { UpdateField(); }

void TFieldDataLinkEh::RecordChanged(TField* field) {
  // A null field stands for a change of the whole record and passes; a change to a field this link
  // does not show is ignored.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  DataChanged();
}

void TFieldDataLinkEh::UpdateData() {
  if (unbound_) {
    // Text is stored only when it was modified, so passing through an edit with the focus writes
    // nothing.
    if (modified_ && OnUpdateData) OnUpdateData(this);
    SetEditing(false);
  } else if (modified_ && Field() && OnUpdateData) {
    OnUpdateData(this);
  }
  // An exception from the handler skips this line, so the text still counts as modified and a
  // later update tries again.
  modified_ = false;
}

// --- TCustomDBEditEh ----------------------------------------------------------

TCustomDBEditEh::TCustomDBEditEh(QWidget* parent)
    : QLineEdit(parent),
      link_(std::make_unique<TFieldDataLinkEh>(this)),
      editButton_(std::make_unique<TEditButtonEh>(this)),
      editButtons_(std::make_unique<TEditButtonsEh>(this, true)),
      editImage_(std::make_unique<TEditImageEh>()),
      buttonStrip_(
          this,
          [this](TEditButtonControlEh* sender, bool top, bool& autoRepeat, bool& handled) {
            HandleButtonDown(sender, top, autoRepeat, handled);
          },
          [this](TEditButtonControlEh* sender) { HandleButtonClick(sender); }) {
  link_->OnDataChange = [this](TFieldDataLinkEh*) { DataChange(); };
  link_->OnEditingChange = [this](TFieldDataLinkEh*) { EditingChange(); };
  link_->OnUpdateData = [this](TFieldDataLinkEh*) { UpdateData(); };
  editButton_->OnChanged = [this](TEditButtonEh*) { LayoutButtons(); };
  editButtons_->OnChanged = [this](TEditButtonEh*) { LayoutButtons(); };
  editImage_->OnChanged = [this](TEditImageEh*) {
    LayoutButtons();
    updateGeometry();
    update();
  };
  // Qt emits textEdited for user input but not for setText, so loading a field does not mark the
  // link as modified.
  connect(this, &QLineEdit::textEdited, this, &TCustomDBEditEh::TextEdited);
  SyncReadOnly();
  LayoutButtons();
}

TCustomDBEditEh::~TCustomDBEditEh() {
  // The link calls back into the edit; silence it before the members go.
  link_->OnDataChange = nullptr;
  link_->OnEditingChange = nullptr;
  link_->OnUpdateData = nullptr;
}

void TCustomDBEditEh::SetDataSource(TDataSource* v) {
  link_->SetDataSource(v);
  LoadFromField();
}

void TCustomDBEditEh::SetDataField(const QString& v) {
  link_->SetFieldName(v);
  LoadFromField();
}

void TCustomDBEditEh::SetReadOnly(bool v) {
  readOnly_ = v;
  SyncReadOnly();
}

void TCustomDBEditEh::SetFlat(bool v) {
  flat_ = v;
  // The flat border is painted by the edit itself, 2 pixels wide.
  setFrame(!v);
  setContentsMargins(v ? QMargins(2, 2, 2, 2) : QMargins());
  LayoutButtons();
  UpdateBorderState();
  update();
}

void TCustomDBEditEh::SetAlwaysShowBorder(bool v) {
  alwaysShowBorder_ = v;
  UpdateBorderState();
}

void TCustomDBEditEh::UpdateBorderState() {
  const bool shown = hasFocus_ || mouseOver_ || alwaysShowBorder_;
  if (shown != borderShown_) {
    borderShown_ = shown;
    update();
  }
  // Done even when the border state is unchanged, since the caller may have switched flat_.
  // Buttons of an edit that is not flat are always hot.
  for (const ButtonControl& pair : buttonStrip_.Controls()) {
    pair.button->setEnabled(EditButtonsEnabled());
    pair.button->SetHot(borderShown_ || !flat_);
  }
}

void TCustomDBEditEh::enterEvent(QEnterEvent* e) {
  QLineEdit::enterEvent(e);
  mouseOver_ = true;
  UpdateBorderState();
}

void TCustomDBEditEh::leaveEvent(QEvent* e) {
  QLineEdit::leaveEvent(e);
  mouseOver_ = false;
  UpdateBorderState();
}

TAlignment TCustomDBEditEh::Alignment() const {
  if (alignmentStored_) return alignment_;
  return link_->Field() ? link_->Field()->Alignment() : taLeftJustify;
}

void TCustomDBEditEh::SetAlignment(TAlignment v) {
  alignment_ = v;
  alignmentStored_ = true;
  ApplyAlignment();
}

void TCustomDBEditEh::ApplyAlignment() {
  const TAlignment a = hasFocus_ ? taLeftJustify : Alignment();
  setAlignment(Qt::AlignVCenter | (a == taRightJustify ? Qt::AlignRight
                                   : a == taCenter     ? Qt::AlignHCenter
                                                       : Qt::AlignLeft));
}

// The edit is writable only when the link can modify its data and the edit itself is not set
// read-only. An unbound link can always be modified.
void TCustomDBEditEh::SyncReadOnly() { setReadOnly(!link_->CanModify() || readOnly_); }

void TCustomDBEditEh::PlaceMask(const QString& mask) {
  // The mask is kept in its own notation for EditMask and SetEditMask; the widget receives only
  // the Qt form.
  editMask_ = mask;
  setInputMask(QtInputMaskOf(mask));
}

void TCustomDBEditEh::SetEditMask(const QString& v) {
  // An equal mask is skipped only if it is already the edit's own. Setting the same mask that came
  // from the field still has to mark it as stored.
  if (editMaskStored_ && v == editMask_) return;
  // A new input mask can alter the text in the widget, so the unbound text is read first, put back
  // under the new mask and stored in its masked form. A bound edit simply reloads.
  const QString kept = link_->Unbound() ? GetText() : QString();
  PlaceMask(v);
  editMaskStored_ = true;
  if (link_->Unbound()) {
    SetEditText(kept);
    link_->SetText(GetText());
  } else {
    LoadFromField();
  }
}

// Under an input mask QLineEdit::text() leaves out the blanks, which would shift the characters of
// a partly filled date; displayText() keeps every position.
QString TCustomDBEditEh::GetText() const { return inputMask().isEmpty() ? text() : displayText(); }

void TCustomDBEditEh::SetEditText(const QString& text) {
  const QSignalBlocker block(this);
  setText(text);
}

void TCustomDBEditEh::SetText(const QString& text) {
  if (!link_->Unbound()) link_->Edit();
  PutEditText(text);
  CommitOrReset();
}

QVariant TCustomDBEditEh::Value() const { return GetText(); }

void TCustomDBEditEh::SetValue(const QVariant& v) {
  if (!link_->Unbound()) link_->Edit();
  PutEditValue(v);
  CommitOrReset();
}

void TCustomDBEditEh::CommitOrReset() {
  if (inUpdateData_) return;  // the update in progress stores it
  try {
    CommitEdit();
  } catch (...) {
    // Reset reports a data change, which reloads the edit from the field or the unbound value and
    // so discards the rejected text.
    link_->Reset();
    throw;
  }
}

void TCustomDBEditEh::PutEditText(const QString& text) { SetEditText(text); }

void TCustomDBEditEh::PutEditValue(const QVariant& value) {
  SetEditText(value.isNull() ? QString() : value.toString());
}

void TCustomDBEditEh::StoreToField() { link_->SetText(GetText()); }

void TCustomDBEditEh::CommitEdit() {
  // Validation runs only while the edit has the focus; a value set by code on an unfocused edit is
  // committed without it.
  if (hasFocus_) ValidateEdit();
  bool handled = false;
  {
    // While the handler runs, SetText and SetValue only change the edit and do not commit again,
    // which would call the handler recursively. StoreToField below then reads the final text.
    endo::ScopedValue updating(inUpdateData_, true);
    if (OnUpdateData) OnUpdateData(this, handled);
  }
  if (!handled) StoreToField();
}

void TCustomDBEditEh::LoadFromField() {
  if (TField* f = link_->Field()) {
    // The mask goes in before the text, so that the text is laid out by the mask of the current
    // field.
    if (!editMaskStored_) PlaceMask(f->EditMask());
    // The field's size becomes the limit only while the edit has Qt's default of 32767. A limit of
    // 10 set on the edit stays 10 for a field of size 20.
    if (IsStringField(f) && maxLength() == kLineEditMaxLength && f->Size() > 0) setMaxLength(f->Size());
    // A focused edit that can be modified shows the field's editing text, any other its display
    // text. A memo shows its value in both cases.
    const QString text = f->DataType() == ftMemo             ? f->Value().toString()
                         : (hasFocus_ && link_->CanModify()) ? f->Text()
                                                             : f->DisplayText();
    PutEditText(text);
  } else if (link_->Unbound()) {
    if (!editMaskStored_) PlaceMask({});
    PutEditValue(link_->UnboundValue());
  } else {
    if (!editMaskStored_) PlaceMask({});
    SetEditText({});
  }
  SyncReadOnly();
  setModified(false);
  ApplyAlignment();
}

void TCustomDBEditEh::DataChange() { LoadFromField(); }

void TCustomDBEditEh::EditingChange() { SyncReadOnly(); }

void TCustomDBEditEh::UpdateData() { CommitEdit(); }

void TCustomDBEditEh::TextEdited() {
  // Editing must start before the link is marked, because entering the editing state clears the
  // modified flag and the typed text would then not be stored.
  link_->Edit();
  link_->SetModified();
  setModified(true);
  Changed();
}

bool TCustomDBEditEh::EditButtonsEnabled() const { return isEnabled() && link_->Active(); }

void TCustomDBEditEh::LayoutButtons() {
  // The main button comes first and the items follow. The press, click and short cut code relies
  // on this order when it maps control index i to item i - 1.
  std::vector<endo::grid::EditButtonStrip::Face> faces{endo::grid::EditButtonStrip::FaceOf(*editButton_)};
  for (int i = 0; i < editButtons_->Count(); ++i)
    faces.push_back(endo::grid::EditButtonStrip::FaceOf(*editButtons_->Items(i)));
  QRect area = contentsRect();
  // The contents rectangle can have no height while the widget is very small; the full height is
  // used then.
  if (area.height() <= 0) area.setHeight(height());
  buttonsWidth_ = buttonStrip_.Place(faces, flat_, area, false);
  // The margins keep the text clear of the image on the left and the buttons on the right.
  setTextMargins(ImageWidth(), 0, buttonsWidth_, 0);
  for (const ButtonControl& pair : buttonStrip_.Controls()) {
    pair.button->setEnabled(EditButtonsEnabled());
    pair.button->SetHot(borderShown_ || !flat_);
  }
}

void TCustomDBEditEh::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  if (flat_) {
    // Shown: a sunken edge; hidden: a frame in the button face colour. The
    // inner ring is always the button face.
    QPainter p(this);
    // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the last
    // column and row are taken off to stay inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    const QColor face = palette().color(QPalette::Button);
    if (borderShown_) {
      p.setPen(palette().color(QPalette::Mid));
      p.drawLine(r.topLeft(), r.topRight());
      p.drawLine(r.topLeft(), r.bottomLeft());
      p.setPen(palette().color(QPalette::Light));
      p.drawLine(r.bottomLeft(), r.bottomRight());
      p.drawLine(r.topRight(), r.bottomRight());
    } else {
      p.setPen(face);
      p.drawRect(r);
    }
    p.setPen(face);
    p.drawRect(r.adjusted(1, 1, -1, -1));
  }
  if (ImageWidth() == 0) return;
  // Qt allows one active painter per widget. The painter of the flat border ended with its block,
  // so a second one can start here.
  QPainter p(this);
  const QRect c = contentsRect();
  editImage_->Paint(p, QRect(c.left(), c.top(), ImageWidth(), c.height()));
}

void TCustomDBEditEh::mousePressEvent(QMouseEvent* e) {
  // A press on the image does not move the caret.
  if (ImageWidth() > 0 && e->position().x() < contentsRect().left() + ImageWidth()) return;
  QLineEdit::mousePressEvent(e);
}

QSize TCustomDBEditEh::sizeHint() const {
  QSize size = QLineEdit::sizeHint();
  // A taller image makes the edit taller, when the image asks for it.
  if (ImageWidth() > 0 && editImage_->UseImageHeight() && editImage_->Images()) {
    // The space the edit needs around a line of text. With a hint of 24 and a font height of 16
    // this is 8, and an image 32 high gives an edit 40 high.
    const int extra = size.height() - fontMetrics().height();
    size.setHeight(std::max(size.height(), editImage_->Images()->Height() + extra));
  }
  return size;
}

QSize TCustomDBEditEh::minimumSizeHint() const {
  QSize size = QLineEdit::minimumSizeHint();
  // Keeps a layout from squeezing the edit below the height that sizeHint asks for, image
  // included.
  size.setHeight(std::max(size.height(), sizeHint().height()));
  return size;
}

void TCustomDBEditEh::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  LayoutButtons();
}

void TCustomDBEditEh::HandleButtonDown(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat, bool& handled) {
  setFocus();
  handled = false;
  if (buttonStrip_.TakeIgnoredPress(sender)) return;  // this press closed the button's menu
  const int index = buttonStrip_.IndexOf(sender);
  if (index == 0) {
    // The handler comes first and can take over the press. Otherwise a drop-down menu wins over
    // the button's own action, so a main button with a menu does not reach MainButtonAction.
    if (OnButtonDown) OnButtonDown(sender, topButton, autoRepeat, handled);
    if (handled) return;
    if (editButton_->DropdownMenu())
      buttonStrip_.PopupMenu(editButton_->DropdownMenu(), sender);
    else
      MainButtonAction();
    return;
  }
  if (index < 0) return;
  TEditButtonEh* item = editButtons_->Items(index - 1);
  if (item->OnDown) item->OnDown(sender, topButton, autoRepeat, handled);
  if (!handled && item->DropdownMenu()) buttonStrip_.PopupMenu(item->DropdownMenu(), sender);
}

void TCustomDBEditEh::HandleButtonClick(TEditButtonControlEh* sender) {
  bool handled = false;
  const int index = buttonStrip_.IndexOf(sender);
  const bool main = index == 0;
  if (main) {
    if (OnButtonClick) OnButtonClick(sender, handled);
  } else if (index > 0) {
    TEditButtonEh* item = editButtons_->Items(index - 1);
    if (item->OnClick) item->OnClick(sender, handled);
  }
  // The press that opens the popup is followed by its own click, which must not close it again.
  // justDropped_ marks that click and is cleared below, so the next click on the button closes the
  // popup without accepting.
  if (!handled && main && isDroppedDown_ && !justDropped_) CloseUp(false);
  justDropped_ = false;
}

void TCustomDBEditEh::MainButtonAction() {
  // An up-down button has nothing to drop. An open popup is left to the click that follows.
  if (editButton_->Style() == ebsUpDownEh || isDroppedDown_) return;
  DropDown();
  justDropped_ = true;
}

void TCustomDBEditEh::DropDown() {
  // This base version only holds the main button down; it neither opens a popup nor sets
  // isDroppedDown_.
  if (!ButtonControls().empty()) ButtonControls()[0].button->SetStayDown(true);
}

void TCustomDBEditEh::CloseUp(bool) {
  if (!ButtonControls().empty()) ButtonControls()[0].button->SetStayDown(false);
}

bool TCustomDBEditEh::EditKeyDown(int key, Qt::KeyboardModifiers mods) {
  const int shortCut = ShortCutOfKey(key, mods);
  if (shortCut != 0) {
    for (int i = 0; i <= editButtons_->Count(); ++i) {
      TEditButtonEh* b = i == 0 ? editButton_.get() : editButtons_->Items(i - 1);
      if (b->ShortCut() != shortCut || (i == 0 && !EditButtonsEnabled())) continue;
      bool autoRepeat = false, handled = false;
      TEditButtonControlEh* control = ButtonControls()[i].button;
      // A short cut runs the same press and click pair as the mouse, so one stroke opens the popup
      // and the next closes it.
      HandleButtonDown(control, false, autoRepeat, handled);
      HandleButtonClick(control);
      return true;
    }
  }
  if (key == Qt::Key_A && mods == Qt::ControlModifier) {
    selectAll();
    return true;
  }
  // Escape is consumed only when there is typed text to take back; otherwise it goes on to the
  // normal key handling.
  if (key == Qt::Key_Escape && mods == Qt::NoModifier && isModified()) {
    link_->Reset();
    selectAll();
    return true;
  }
  // These keys change the text without typing a character, so editing is started here. The result
  // stays false because QLineEdit still has to carry out the change.
  if ((key == Qt::Key_Delete || (key == Qt::Key_Insert && mods == Qt::ShiftModifier)) && !readOnly_) link_->Edit();
  return false;
}

void TCustomDBEditEh::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (OnKeyDown) {
    OnKeyDown(this, key, e->modifiers());
    // A handler swallows the key by setting it to 0. Another value counts for EditKeyDown only, as
    // QLineEdit receives the original event.
    if (key == 0) return;
  }
  if (EditKeyDown(key, e->modifiers())) return;
  // Characters the field cannot take are refused with a beep.
  if (TField* f = link_->Field(); f && !e->text().isEmpty() && e->text()[0] >= QChar(' ')) {
    for (QChar c : e->text())
      if (!f->IsValidChar(c)) {
        // One invalid character refuses the whole event, so none of its text is inserted.
        QApplication::beep();
        return;
      }
  }
  // Editing starts before QLineEdit handles the key, so a reload caused by the start cannot
  // overwrite the new character.
  if (!e->text().isEmpty() && !readOnly_) link_->Edit();
  QLineEdit::keyPressEvent(e);
}

void TCustomDBEditEh::focusInEvent(QFocusEvent* e) {
  hasFocus_ = true;
  QLineEdit::focusInEvent(e);
  ApplyAlignment();
  UpdateBorderState();
}

void TCustomDBEditEh::focusOutEvent(QFocusEvent* e) {
  try {
    // The update runs while hasFocus_ is still true, since CommitEdit validates only then. If it
    // fails, the flag stays set and the edit takes the focus back with its text selected.
    link_->UpdateRecord();
  } catch (...) {
    selectAll();
    setFocus();
    throw;
  }
  hasFocus_ = false;
  QLineEdit::focusOutEvent(e);
  ApplyAlignment();
  UpdateBorderState();
  // Focus lost to a popup window is not a reason to close the edit's own popup.
  if (!isDroppedDown_ || e->reason() == Qt::PopupFocusReason) return;
  // Decided once the focus change is complete: while the popup's window
  // activates, no widget has the focus for a moment.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The conditions are tested again because the popup may have closed, or the focus come
        // back, since the call was queued.
        if (isDroppedDown_ && !hasFocus() && !PopupHasFocus()) CloseUp(false);
      },
      Qt::QueuedConnection);
}
