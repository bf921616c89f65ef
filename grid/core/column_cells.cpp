// What a column's cells show and how a cell's value goes back to its field.
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"

namespace {

// Position of a text in a pick or key list: the first whole item equal to it
// without regard to case.
int IndexOfText(const QStringList& list, const QString& text) {
  for (int i = 0; i < list.size(); ++i)
    if (list[i].compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// A key-list entry holds stored values separated by ";".
bool KeyEntryMatches(const QString& entry, const QString& value) {
  // The parts are trimmed but the value is not: "Y; 1" matches "y" and "1". An empty entry splits
  // into one empty part and so matches an empty value.
  for (const QString& part : entry.split(';'))
    if (part.trimmed().compare(value, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool IsMemo(const TField* f) { return f->DataType() == ftMemo || f->DataType() == ftFmtMemo; }

bool IsSteppedNumber(const TField* f) {
  switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return true;
    default:
      return false;
  }
}

QStringList FieldList(const QString& names) {
  QStringList out;
  for (const QString& n : names.split(';', Qt::SkipEmptyParts)) out << n.trimmed();
  return out;
}

// The values of several fields: one value for one name, else a list.
QVariant FieldValuesOf(TDataSet* ds, const QString& names) {
  QStringList list = FieldList(names);
  if (list.size() == 1) return ds->FieldByName(list[0])->Value();
  QVariantList values;
  for (const QString& n : list) values << ds->FieldByName(n)->Value();
  return values;
}

}  // namespace

// The order of the tests is the precedence: checkboxes, then a lookup field, then the lists. A
// pick list counts alone only while the key list is empty. With keys, an image list wins over a
// pick list, and keys with neither leave a common cell.
TColumnCellKindEh TColumnEh::CellKind() {
  if (Checkboxes()) return cckCheckboxesEh;
  TField* f = Field();
  if (f && f->FieldKind() == fkLookup) return cckLookupFieldEh;
  bool keys = keyList_ && !keyList_->isEmpty();
  if (pickList_ && !pickList_->isEmpty() && !keys) return cckPickListEh;
  if (keys) {
    if (imageList_) return cckKeyImageListEh;
    return pickList_ ? cckKeyPickListEh : cckCommonEh;
  }
  return cckCommonEh;
}

QString TColumnEh::CellDisplayText() {
  TField* f = Field();
  if (!f) return QString();
  TColumnCellKindEh kind = CellKind();
  if (kind == cckKeyImageListEh) return QString();
  if (keyList_ && !keyList_->isEmpty()) {
    // Keys and picks are paired by position: with keys 1, 2 and picks One, Two, the text "2" shows
    // "Two". An unknown key, or one with no pick at its position, shows the pick at
    // notInKeyListIndex_, or nothing if that is out of range too.
    int i = IndexOfText(*keyList_, f->Text());
    int picks = pickList_ ? int(pickList_->size()) : 0;
    if (i >= 0 && i < picks) return (*pickList_)[i];
    if (notInKeyListIndex_ >= 0 && notInKeyListIndex_ < picks) return (*pickList_)[notInKeyListIndex_];
    return QString();
  }
  TCustomDBGridEh* g = Grid();
  if (g && g->DrawMemoText() && IsMemo(f)) return f->AsString();
  if (kind == cckLookupFieldEh && specRow_->Visible() && f->DataSet()) {
    // The special row's text replaces the lookup text when the key fields hold its value, or when
    // the field is null, the lookup set is open and ShowIfNotInKeyList is on. Null state is
    // compared as well, so a null key does not match a value that merely compares equal.
    QVariant key = FieldValuesOf(f->DataSet(), f->KeyFields());
    TDataSet* lookup = f->LookupDataSet();
    bool noValue = specRow_->ShowIfNotInKeyList() && lookup && lookup->Active() && f->IsNull();
    if ((key == specRow_->Value() && key.isNull() == specRow_->Value().isNull()) || noValue)
      return specRow_->CellText(0);
  }
  return f->DisplayText();
}

int TColumnEh::KeyImageIndex() {
  TField* f = Field();
  if (!f || CellKind() != cckKeyImageListEh) return -1;
  int i = IndexOfText(*keyList_, f->Text());
  // The key's position serves as the image index; an unknown key gives notInKeyListIndex_
  // unchecked, which may be negative.
  return i >= 0 ? i : notInKeyListIndex_;
}

TCheckBoxState TColumnEh::CheckboxState() {
  TField* f = Field();
  if (!f) return cbUnchecked;
  if (f->IsNull()) return cbGrayed;
  if (f->DataType() == ftBoolean) return f->AsBoolean() ? cbChecked : cbUnchecked;
  QString t = f->Text();
  const QStringList keys = keyList_ ? *keyList_ : QStringList();
  // Entry 0 lists the checked values and entry 1 the unchecked ones. With "Y;1" and "N;0", the
  // text "1" is checked, "n" is unchecked and "x" is grayed.
  if (!keys.isEmpty() && KeyEntryMatches(keys[0], t)) return cbChecked;
  if (keys.size() < 2) return cbGrayed;
  if (KeyEntryMatches(keys[1], t)) return cbUnchecked;
  return cbGrayed;
}

// Grayed writes an empty variant, a boolean field gets a bool, and other fields get text from the
// key list.
void TColumnEh::SetCheckboxState(TCheckBoxState v) {
  TField* f = Field();
  if (!f) return;
  if (v == cbGrayed) {
    UpdateDataValue(QString(), QVariant(), false);
  } else if (f->DataType() == ftBoolean) {
    UpdateDataValue(QString(), QVariant(v == cbChecked), false);
  } else {
    int i = v == cbChecked ? 0 : 1;
    QString s = keyList_ && i < keyList_->size() ? (*keyList_)[i] : QString();
    // Only the first alternative is stored, so checking a cell with entry "Y;1" writes "Y". A
    // missing entry writes empty text.
    s = s.section(';', 0, 0);
    UpdateDataValue(s, QVariant(s), true);
  }
}

// Cell edits pass through here so that OnUpdateData sees them first. It works on the local copies
// and may set handled to stop the write; the flag useText then chooses between text and value.
void TColumnEh::UpdateDataValue(const QString& text, const QVariant& value, bool useText) {
  TCustomDBGridEh* g = Grid();
  if (!g) return;
  QString t = text;
  QVariant v = value;
  bool handled = false;
  if (OnUpdateData) OnUpdateData(this, t, v, useText, handled);
  TField* f = Field();
  if (handled || !f) return;
  if (useText) {
    if (g->DrawMemoText() && IsMemo(f))
      f->SetAsString(t);
    else
      f->SetText(t);
  } else if (f->FieldKind() == fkLookup && !f->KeyFields().isEmpty()) {
    // A lookup field's value is stored in its key fields, so v must have the shape FieldValuesOf
    // gives: a single value for one key, a list for several.
    f->DataSet()->SetFieldValues(f->KeyFields(), v);
  } else {
    f->SetValue(v);
  }
}

bool TColumnEh::CanModify(bool startEdit, bool memoAllowed) {
  TCustomDBGridEh* g = Grid();
  bool ok = !g || (!g->ReadOnly() && g->DataLink().Active() && !g->DataLink().ReadOnly());
  ok = ok && !ReadOnly();
  TField* f = Field();
  if (!f) return false;
  TField* target = f;
  if (f->FieldKind() == fkLookup) {
    QStringList keys = FieldList(f->KeyFields());
    ok = ok && !keys.isEmpty();
    target = nullptr;
    // Every key field must exist and be modifiable, since a change writes them all. The first one
    // found stands in for the lookup field in the checks below.
    for (const QString& k : keys) {
      TField* kf = f->DataSet() ? f->DataSet()->FindField(k) : nullptr;
      if (!target) target = kf;
      ok = ok && kf && kf->CanModify();
    }
  }
  // Here target cannot be null: a lookup field with no keys, or with a key not found, has already
  // cleared ok.
  if (ok) {
    bool textOk =
        !target->IsBlob() || bool(target->OnSetText) || (memoAllowed && g && g->DrawMemoText() && IsMemo(target));
    ok = target->CanModify() && textOk && (!g || g->CanEditCurrentRecord());
  }
  // Asking to edit does not ensure it, so the result is taken from the link's state afterwards,
  // and the record is marked modified only if editing began.
  if (startEdit && ok && g) {
    g->DataLink().Edit();
    ok = g->DataLink().Editing();
    if (ok) g->DataLink().SetModified();
  }
  return ok;
}

bool TColumnEh::CanModifyValue(bool startEdit) { return CanModify(startEdit, true); }

// Moves the cell to its next or previous value, wrapping at the ends of lists. The CanModify call
// also puts the record into edit mode, so it must come before any write. In lists, a direction
// other than 1 means backward; numbers add the direction itself.
void TColumnEh::StepValue(double direction) {
  if (!CanModify(true, false)) return;
  TField* f = Field();
  TCustomDBGridEh* g = Grid();
  const QString t = g && g->EditorVisible() ? g->EditText() : f->Text();
  const bool forward = direction == 1;
  switch (CellKind()) {
    case cckCheckboxesEh:
      SetCheckboxState(CheckboxState() == cbChecked ? cbUnchecked : cbChecked);
      return;
    case cckKeyPickListEh:
    case cckKeyImageListEh: {
      const QStringList& keys = *keyList_;
      int n = int(keys.size()), i = IndexOfText(keys, f->Text());
      // With three keys, forward from 2 goes to 0 and backward from 0 goes to 2. An unknown key
      // starts at 0 going forward and at 2 going backward. CellKind ensures that at least one key
      // exists.
      int j = forward ? ((i == -1 || i == n - 1) ? 0 : i + 1) : ((i == -1 || i == 0) ? n - 1 : i - 1);
      UpdateDataValue(t, QVariant(keys[j]), false);
      return;
    }
    case cckPickListEh: {
      const QStringList picks = *pickList_;
      int n = int(picks.size()), i = IndexOfText(picks, f->Text());
      if (forward && (i == -1 || i == n - 1)) {
        f->SetText(picks[0]);
      } else if (!forward && (i == -1 || i == 0)) {
        f->SetText(picks[n - 1]);
      } else {
        const QString& item = picks[forward ? i + 1 : i - 1];
        UpdateDataValue(item, QVariant(item), true);
      }
      return;
    }
    case cckLookupFieldEh: {
      TDataSet* lookup = f->LookupDataSet();
      TDataSet* ds = f->DataSet();
      QStringList keys = FieldList(f->KeyFields());
      if (!lookup || keys.isEmpty()) return;
      // The lookup set's own cursor does the stepping. A null key, or one that is not found, lands
      // on the first record in either direction, with no further step.
      if (ds->FieldByName(keys[0])->IsNull()) {
        lookup->First();
      } else if (!lookup->Locate(f->LookupKeyFields(), FieldValuesOf(ds, f->KeyFields()))) {
        lookup->First();
      } else if (forward) {
        if (lookup->Eof()) {
          lookup->First();
        } else {
          lookup->Next();
          // Eof shows only after moving past the last record, so the wrap is tested again after
          // the step; Bof below works alike.
          if (lookup->Eof()) lookup->First();
        }
      } else {
        if (lookup->Bof()) {
          lookup->Last();
        } else {
          lookup->Prior();
          if (lookup->Bof()) lookup->Last();
        }
      }
      // The key fields are written first, then the lookup field's text is set from the record the
      // cursor stands on.
      UpdateDataValue(t, FieldValuesOf(lookup, f->LookupKeyFields()), false);
      f->SetText(lookup->FieldByName(f->LookupResultField())->Text());
      return;
    }
    case cckCommonEh:
      if (f->DataType() != ftAutoInc && IsSteppedNumber(f)) {
        // An empty cell starts at minus the step, so its first step gives 0 in both directions.
        double v = f->IsNull() ? -direction : f->AsFloat();
        v += direction;
        try {
          UpdateDataValue(t, QVariant(v), false);
        } catch (const EDatabaseError&) {
          // A value the data set refuses leaves the cell as it was.
        }
      }
      return;
  }
}

// Resets the position and state, then fills in the column's defaults. Font points to the column's
// own font, so it must not outlive the column, and changing it through the pointer would affect
// the whole column.
void TColumnEh::FillCellParams(TColCellParamsEh* params) {
  params->Row = -1;
  params->Col = -1;
  params->State = 0;
  params->Font = &Font();
  params->Background = Color();
  params->Alignment = Alignment();
  params->ImageIndex = KeyImageIndex();
  params->Text = CellDisplayText();
  params->CheckboxState = CheckboxState();
  params->ReadOnly = ReadOnly();
}
