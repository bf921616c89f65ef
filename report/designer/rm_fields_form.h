#pragma once
// The field pickers: the modal "DB fields" dialog TRMFieldsForm behind the
// designer's InsertDBField, and the field window TRMInsFieldsForm, a tool
// window beside the designer from whose field list fields are dragged onto
// the page. Both give a field reference: data set, ".", the field name in
// double quotes (the caller brackets it).
#include <QDialog>
#include <QListWidget>
#include <QPointer>

class QCheckBox;
class QMimeData;
class QPushButton;

class TRMFieldsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMFieldsForm(QWidget* Parent = nullptr);
  QListWidget *lstDatasets, *lstFields;
  QCheckBox* chkUseTableName;
  QPushButton *btnOK, *btnCancel;
  QString SelectedField;
  static QString LastFieldsDataSet;
  // Closing (whatever the result) computes SelectedField.
  void done(int Result) override;
};

// The field list of the field window: its drags carry the field reference.
class TRMFieldListBox : public QListWidget {
  Q_OBJECT
 public:
  using QListWidget::QListWidget;
  std::function<QString()> FieldReference;
  // The drag's data: the reference under the surface's field MIME type; nil
  // without a field.
  QMimeData* FieldMimeData();

 protected:
  void startDrag(Qt::DropActions Actions) override;
};

class TRMInsFieldsForm : public QWidget {
  Q_OBJECT
 public:
  explicit TRMInsFieldsForm(QWidget* Designer);
  ~TRMInsFieldsForm() override;

  QWidget* CaptionStrip;
  QListWidget* DatasetsLB;
  QWidget* Splitter;
  TRMFieldListBox* FieldsLB;
  QString SelectedField;
  bool SplitterDragging = false;
  int SplitterStartY = 0;
  int ExpandedHeight = 0;
  static QString LastInsDataSet;

  // Remembers the selected data set and fills both lists again.
  void RefreshLists();
  // Back to the expanded height with the data-set list shown.
  void Expand();
  // The caption's double click: roll up, or back to the expanded height.
  void ToggleRollUp();
  int ClientHeight() const;
  void SetClientHeight(int Height);
  // The data-set list's height, kept between 0 and the client height.
  void SetListHeight(int Height);
  int ListHeight() const { return listHeight_; }
  // SelectedField from the lists (always with the data set).
  void ComputeSelectedField();
  // Saves the window's place and the splitter's position (as hiding it does).
  void SavePlace();
  void SplitterMouseDown(int Y);
  void SplitterMouseMove(int Y);
  void SplitterMouseUp();

 protected:
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void FillFields();
  void Place();
  int listHeight_ = 120;
  bool hidden_ = false;
};

// The designer's one field window; nil when none is open.
extern QPointer<TRMInsFieldsForm> InsFieldsWindow;
// Lists the active report's data sets and fields afresh in the field window
// when it is open: after the report, its dictionary or its data sets changed.
void RMRefreshFieldsWindow();
