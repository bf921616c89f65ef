/*
 * Shows one field's text in a plain-text editor and carries edits back through a field data link.
 * The link's callbacks drive one direction: DataChange loads the text and UpdateData stores it. In
 * the other direction the input overrides ask BeginChange first, so the base editor alters nothing
 * until the link has agreed to an edit. The showing_ flag keeps the two apart, and UpdateWritable
 * is run again after changes that may affect whether typing is allowed.
 */
#include "grid/editors/data_aware_memo.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "platform/base/scoped_value.h"
#include "platform/db/field_data_link.h"

TDataAwareMemo::TDataAwareMemo(QWidget* parent)
    : QPlainTextEdit(parent), link_(std::make_unique<TFieldDataLink>(this)) {
  link_->OnDataChange = [this](TFieldDataLink*) { DataChange(); };
  link_->OnEditingChange = [this](TFieldDataLink*) { EditingChange(); };
  link_->OnActiveChange = [this](TFieldDataLink*) { UpdateWritable(); };
  link_->OnUpdateData = [this](TFieldDataLink*) { UpdateData(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText emits this signal too; without the test, merely showing a record would mark it
    // modified.
    if (!showing_) link_->SetModified();
  });
  SetColor(color_);
  UpdateWritable();
}

// Members die in reverse order, so link_, declared first, would go last; resetting it here ends
// its callbacks while the members they use still exist.
TDataAwareMemo::~TDataAwareMemo() { link_.reset(); }

TDataSource* TDataAwareMemo::DataSource() const { return link_->DataSource(); }

void TDataAwareMemo::SetDataSource(TDataSource* v) {
  link_->SetDataSource(v);
  UpdateWritable();
}

QString TDataAwareMemo::DataField() const { return link_->FieldName(); }

void TDataAwareMemo::SetDataField(const QString& v) {
  link_->SetFieldName(v);
  UpdateWritable();
}

TField* TDataAwareMemo::Field() const { return link_->Field(); }

void TDataAwareMemo::SetReadOnly(bool v) {
  readOnly_ = v;
  link_->SetReadOnly(v);
  UpdateWritable();
}

void TDataAwareMemo::SetColor(TColor v) {
  color_ = v;
  QPalette p = palette();
  p.setColor(QPalette::Base, endo::ColorToQColor(v));
  setPalette(p);
}

void TDataAwareMemo::UpdateWritable() { setReadOnly(readOnly_ || !link_->CanModify()); }

void TDataAwareMemo::DataChange() {
  endo::ScopedValue showing(showing_, true);
  TField* field = link_->Field();
  const QString text = field ? field->AsString() : QString();
  // Setting equal text would still reset the caret and the undo history.
  if (text != toPlainText()) setPlainText(text);
  UpdateWritable();
}

void TDataAwareMemo::EditingChange() { UpdateWritable(); }

void TDataAwareMemo::UpdateData() {
  if (TField* field = link_->Field()) field->SetAsString(toPlainText());
}

bool TDataAwareMemo::BeginChange() {
  if (readOnly_ || !link_->CanModify()) return false;
  // Edit comes last because it has an effect: it asks for the edit state.
  return link_->Edit();
}

void TDataAwareMemo::keyPressEvent(QKeyEvent* event) {
  // Keys that only move or copy never start an edit.
  const bool changes = !event->text().isEmpty() || event->key() == Qt::Key_Backspace ||
                       event->key() == Qt::Key_Delete || event->matches(QKeySequence::Cut) ||
                       event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Undo) ||
                       event->matches(QKeySequence::Redo);
  // Ctrl+C can carry a control character as its text and so count as a change; the Copy test lets
  // it through without starting an edit.
  if (changes && !event->matches(QKeySequence::Copy) && !BeginChange()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDataAwareMemo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && !BeginChange()) {
    event->ignore();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void TDataAwareMemo::insertFromMimeData(const QMimeData* source) {
  if (BeginChange()) QPlainTextEdit::insertFromMimeData(source);
}

void TDataAwareMemo::mouseDoubleClickEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}
