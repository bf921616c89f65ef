#pragma once
// The designer's band editors: the data source of a data band
// (TRMBandEditorForm), the data sources of a cross-tab data band, one per
// horizontal band (TRMVBandEditorForm), and the one-line editor of a group
// header's condition or an object's tag (TRMGroupEditorForm).
#include <QString>
#include <QStringList>
#include <functional>

#include "report/model/rm_designer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TRMBandView;
class TRMDataDictionary;
class TRMPage;

// Opens the expression builder on Expression (Heading over it); true with a
// confirmed expression. Empty until the expression builder is linked in:
// the expression buttons then do nothing.
extern std::function<bool(const QString& Heading, QString& Expression)> RMEditExpressionHook;

// A data-source text that is a record count: its first character is 1..9.
bool RMIsRecordCount(const QString& Text);
// A record count typed by the user: a whole number above 0 (blanks around
// it allowed). Count receives it.
bool RMParseRecordCount(const QString& Text, int& Count);
// The value a cross-tab data-source text gives BandName: the text after
// "BandName=" up to the next ";" (the name matched without regard to case,
// at the start of the text or after a ";"); a text without any ";" applies
// as a whole to every band; otherwise "0".
QString RMCrossBandValue(const QString& Text, const QString& BandName);

// The data-source entries of the band editors: "[无]", "虚拟数据集", then
// the dictionary's band data sources.
QStringList RMBandDataSourceEntries(const TRMDataDictionary* Dictionary);

class TRMBandEditorForm : public TRMObjEditorForm {
  Q_OBJECT
 public:
  explicit TRMBandEditorForm(QWidget* Parent = nullptr);
  int ShowEditor(TRMView* View) override;

  // Fills the dialog from Band; Apply writes the choice back (after the
  // designer's BeforeChange). Apply is false, writing nothing, when the
  // record count is refused.
  void Fill(TRMBandView* Band);
  bool Apply();

  QListWidget* lstDatasets = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edtNum = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

 protected:
  void accept() override;

 private:
  void lstDatasetsClick();
  TRMBandView* band_ = nullptr;
};

class TRMVBandEditorForm : public TRMObjEditorForm {
  Q_OBJECT
 public:
  explicit TRMVBandEditorForm(QWidget* Parent = nullptr);
  // Cancel, without showing anything, when the page has no band to pair.
  int ShowEditor(TRMView* View) override;

  // Fills the dialog from Band and the bands of Page; the number of
  // listed bands.
  int Fill(TRMBandView* Band, TRMPage* Page);
  // Stores the shown value for the selected band, then writes the pairs;
  // false, writing nothing, when a record count is refused.
  bool Apply();
  // Stores the value shown in the combo box or the count edit for the
  // selected band (done on leaving either).
  void StoreCurrentValue();

  QListWidget* lstBands = nullptr;
  QComboBox* cmbDataSources = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
  // Per listed band: its name and its value.
  QStringList Names, Values;
  // Per listed band: its value was given as a record count in this dialog.
  QList<bool> Counted;

 protected:
  void accept() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowValue(int Row);
  void cmbDataSourcesClick();
  TRMBandView* band_ = nullptr;
  int shownRow_ = -1;
};

class TRMGroupEditorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMGroupEditorForm(QWidget* Parent = nullptr);
  // The condition of a group header band; true when it was confirmed.
  bool EditCondition(TRMBandView* Band);
  // An object's Tag, with the caption "Object Tag".
  bool EditTag(TRMView* View);
  // Shows Text under Caption; true, with Text changed, when confirmed.
  bool EditText(const QString& Caption, QString& Text);

  QLineEdit* Edit1 = nullptr;
  QPushButton *btnExpression = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  QLabel* GroupCaption = nullptr;

 private:
  void btnExpressionClick();
};
