#pragma once
// The data-aware memo: a multi-line text editor showing one field of the
// current record through a TFieldDataLink. Typing puts the data set into
// edit state (when its data source allows it) and the text is written into
// the field when the record is posted; a memo that cannot edit its field
// keeps the field's text.
#include <QPlainTextEdit>
#include <functional>
#include <memory>

#include "platform/core/color.h"

class TDataSource;
class TField;
class TFieldDataLink;

class TDataAwareMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TDataAwareMemo(QWidget* parent = nullptr);
  ~TDataAwareMemo() override;

  TFieldDataLink* DataLink() const { return link_.get(); }
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* v);
  QString DataField() const;
  void SetDataField(const QString& v);
  TField* Field() const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);
  // The input method named for this editor (kept; the desktop chooses it).
  QString ImeName() const { return imeName_; }
  void SetImeName(const QString& v) { imeName_ = v; }

  std::function<void(TDataAwareMemo* sender)> OnDblClick;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();
  void UpdateWritable();
  // Whether the memo may take a change now (it puts the data set into edit).
  bool BeginChange();

  std::unique_ptr<TFieldDataLink> link_;
  bool readOnly_ = false;
  bool showing_ = false;  // the field's text is being shown, not typed
  TColor color_ = clWindow;
  QString imeName_;
};
