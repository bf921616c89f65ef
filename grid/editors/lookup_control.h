#pragma once
// Lookup controls: a list of the records of a list data set from which the
// user picks one; the picked record's key value (one field or several) goes
// into the bound fields of another data set, or stays in the control when
// nothing is bound. A special row above the records stands for a value that
// is not in the list.
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "grid/editors/lookup_helpers.h"
#include "grid/editors/spec_row.h"
#include "platform/db/data_set.h"

class QScrollBar;
class TDBLookupControlEh;

class TLookupCtrlDataLinkEh : public TDataLink {
 public:
  explicit TLookupCtrlDataLinkEh(TDBLookupControlEh* control) : control_(control) {}

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void FocusControl(TField** field) override;

 private:
  TDBLookupControlEh* control_;
};

class TLookupCtrlListLinkEh : public TDataLink {
 public:
  explicit TLookupCtrlListLinkEh(TDBLookupControlEh* control) : control_(control) {}

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void DataSetChanged() override;

 private:
  TDBLookupControlEh* control_;
};

class TDBLookupControlEh : public QWidget {
  Q_OBJECT
 public:
  explicit TDBLookupControlEh(QWidget* parent = nullptr);
  ~TDBLookupControlEh() override;

  // --- data side ------------------------------------------------------------
  QString DataField() const { return dataField_; }
  void SetDataField(const QString& v);
  TDataSource* DataSource() const { return dataLink_->DataSource(); }
  void SetDataSource(TDataSource* v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  const TFieldsArrEh& DataFields() const { return dataFields_; }
  const TFieldsArrEh& MasterFields() const { return masterFields_; }
  QString MasterFieldNames() const { return masterFieldNames_; }
  bool LookupMode() const { return lookupMode_; }

  // --- list side ------------------------------------------------------------
  QString KeyField() const { return keyField_; }
  void SetKeyField(const QString& v);
  QString ListField() const { return listField_; }
  void SetListField(const QString& v);
  int ListFieldIndex() const { return listFieldIndex_; }
  void SetListFieldIndex(int v);
  TDataSource* ListSource() const { return listLink_->DataSource(); }
  void SetListSource(TDataSource* v);
  bool ListActive() const { return listActive_; }
  const TFieldsArrEh& KeyFields() const { return keyFields_; }
  const TFieldsArrEh& ListFields() const { return listFields_; }
  TField* ListFieldRef() const { return listFieldRef_; }
  TDataSet* ListDataSet() const { return listLink_->Active() ? listLink_->DataSet() : nullptr; }
  TDataLink& ListLink() { return *listLink_; }
  TDataLink& DataLink() { return *dataLink_; }

  // --- value ------------------------------------------------------------------
  QVariant KeyValue() const { return keyValue_; }
  // Sets the shown key without writing it anywhere (what a drop-down is
  // opened with).
  void SetKeyValue(const QVariant& v);
  TSpecRowEh& SpecRow() { return *specRow_; }
  void SetSpecRow(const TSpecRowEh& v) { specRow_->Assign(v); }
  QString SearchText() const { return searchText_; }
  void ClearSearchText() { searchText_.clear(); }

  // --- operations (virtual in this order) --------------------------------------
  virtual bool ValueModifiable();
  virtual int BorderHeight() const;
  virtual int SpecRowTextHeight() const;
  virtual int TextHeight() const;
  virtual bool FindKeyInList();
  virtual void AfterKeyValueChange();
  virtual void ListDataChanged();
  // One typed character at the given tick (ms).
  virtual void HandleSearchKey(QChar key, qint64 nowMs);
  virtual void ChooseKeyValue(const QVariant& value);
  virtual void SpecRowChanged();
  virtual void ResolveDataFields();
  virtual void ResolveListFields();

  // The record change of the data side, for all fields (null) or one.
  void DataRecordChanged(TField* field);
  // The list's current record becomes the chosen value.
  void SelectCurrent();
  void SelectSpecRow();
  // Keys the list's current record holds.
  QVariant CurrentListKey() const;

  // Process-wide tick of the last search key, shared by every lookup control.
  static qint64 LastSearchTick;
  static qint64 TickCount();
  // The search pause after which typing starts a new search (ms), and the
  // longest search text.
  static constexpr qint64 kSearchPause = 2000;
  static constexpr int kMaxSearchLength = 31;

  std::function<void(QObject*)> OnClick;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void SetKeyValueInternal(const QVariant& v);
  void CheckNotCircular();

  bool selectingInternally_ = false;
  bool hasFocus_ = false;
  QString searchText_;

 private:
  friend class TLookupCtrlDataLinkEh;
  friend class TLookupCtrlListLinkEh;

  std::unique_ptr<TLookupCtrlDataLinkEh> dataLink_;
  std::unique_ptr<TLookupCtrlListLinkEh> listLink_;
  std::unique_ptr<TDataSource> lookupSource_;
  std::unique_ptr<TSpecRowEh> specRow_;
  QString dataField_, keyField_, listField_;
  int listFieldIndex_ = 0;
  bool readOnly_ = false;
  bool lookupMode_ = false;
  bool listActive_ = false;
  TFieldsArrEh dataFields_, masterFields_, keyFields_, listFields_;
  QString masterFieldNames_;
  TField* listFieldRef_ = nullptr;
  TDataSource* ownListSource_ = nullptr;  // the list source set by the user (outside lookup mode)
  QVariant keyValue_;
};

class TDBLookupListBoxEh : public TDBLookupControlEh {
  Q_OBJECT
 public:
  explicit TDBLookupListBoxEh(QWidget* parent = nullptr);
  ~TDBLookupListBoxEh() override;

  int RowCount() const { return rowCount_; }
  void SetRowCount(int n);
  bool ShowTitles() const { return showTitles_; }
  void SetShowTitles(bool v);
  bool BorderSingle() const { return borderSingle_; }
  void SetBorderSingle(bool v);
  int TitleHeight() const { return titleHeight_; }
  int SpecRowHeight() const { return specRowHeight_; }
  TField* DisplayField() const { return displayField_; }
  QString SelectedText() const { return selectedText_; }
  int RecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  bool HasSelection() const { return hasSelection_; }
  bool PopupMode() const { return popupMode_; }
  void SetPopupMode(bool v) { popupMode_ = v; }
  bool Tracking() const { return tracking_; }
  bool TimerActive() const { return scrollTimer_.isActive(); }
  // The scroll timer's interval as computed (0: as fast as the timer runs).
  int TimerInterval() const { return timerInterval_; }
  int MouseY() const { return mouseY_; }
  QScrollBar* ScrollBar() const { return scrollBar_; }

  int BorderHeight() const override;
  void AfterKeyValueChange() override;
  void ListDataChanged() override;
  void SpecRowChanged() override;
  void ResolveListFields() override;

  // The client area (inside the border, left of the scroll bar) and its
  // height, in the coordinates mouse positions are given in.
  QRect ClientRect() const;
  int ClientHeight() const { return ClientRect().height(); }
  // Selection at a client y: the special row's band, or a record row.
  void SelectAt(int y);
  // Mouse handling in client coordinates (what the events call).
  void TrackMouse(int y);
  void StopTracking();
  void ScrollTimerTick();
  // Key handling: true when the key was one of the list's.
  bool ListKeyDown(int key, Qt::KeyboardModifiers mods);
  // Snaps a height to whole rows and applies it.
  void ApplyBounds(int width, int height);

  std::function<void(QObject*)> OnDblClick;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void changeEvent(QEvent* e) override;
  int ClientY(const QPoint& widgetPos) const { return widgetPos.y() - ClientRect().top(); }

 private:
  void UpdateScrollBar();
  void ScrollBarAction(int action);
  void UpdateSelectedText();
  void ApplyRowCountToLink();
  int RowOfKey();  // buffer row holding the key value, -1 when none

  int rowCount_ = 7;
  bool showTitles_ = false;
  bool borderSingle_ = true;
  int titleHeight_ = 0;
  int specRowHeight_ = 0;
  TField* displayField_ = nullptr;
  QString selectedText_;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  bool hasSelection_ = false;
  bool popupMode_ = false;
  bool tracking_ = false;
  int mouseY_ = 0;
  int timerInterval_ = 0;
  bool applyingBounds_ = false;
  QTimer scrollTimer_;
  QScrollBar* scrollBar_ = nullptr;
};
