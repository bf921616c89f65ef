#pragma once
// The diagnosis templates "诊断模板" (form "mod_form"): disease groups and
// their findings templates with a reference picture each. The doctor
// browses or searches the groups, picks a template (its text becomes a new
// line of the current record's findings), edits groups and templates and
// attaches a picture to a template while editing it. The template's text
// and its cells take typing only while the templates are inserted or edited.
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;
class TADOQuery;
class TADOTable;
class TDataSource;
class TDBGridEh;
class TDataAwareMemo;
class TDBNavPlus;
class TDorozUvDBView;

class Tmod_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tmod_form(QWidget* parent = nullptr);
  ~Tmod_form() override;

  TADOTable* ADOTable1 = nullptr;  // modGroup
  TADOTable* ADOTable2 = nullptr;  // MOD, detail of ADOTable1
  TDataSource* DataSource1 = nullptr;
  TDataSource* DataSource2 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;            // template count, group search
  TDBGridEh* DBGrid1 = nullptr;              // "疾病名称"
  TDBGridEh* DBGrid2 = nullptr;              // "病种", "日期", "作者"
  TDataAwareMemo* DBMemo1 = nullptr;         // MOD.Text
  TDorozUvDBView* DorozUvDBView1 = nullptr;  // MOD.Pic
  TDBNavPlus* DBNavPlus1 = nullptr;
  TDBNavPlus* DBNavPlus2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QToolButton* SpeedButton4 = nullptr;  // "查找病名"
  QToolButton* SpeedButton3 = nullptr;  // "完成退出"
  QLabel* Label1 = nullptr;             // "共（n）种疾病种类"

  // The picture file the user chooses (empty: none). Tests replace it.
  std::function<QString(QWidget* parent)> ChoosePictureFile;

  void FormActivate();
  void FormClose();
  void SpeedButton4Click();
  void DBGrid2DblClick();
  void DorozUvDBView1DblClick();
  void DataSource1StateChange();
  void DataSource2StateChange();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // Stores the template being edited or inserted before a step that leaves
  // it (another or a new group, a search, closing); a new template nothing
  // was typed into is dropped. When it cannot be stored the user has been
  // told in the template's words; leaving the window, the user is then
  // asked whether to give the template's changes up (No keeps them).
  // Stored also when nothing was being edited.
  // Whether the widget is one of the template's own controls (its grid and
  // cell editor, its text, its picture).
  bool InTemplate(const QWidget* widget) const;
  // The focus moved from the template to another control of the window: a
  // new template nothing was typed into is dropped.
  void DropUntouchedTemplate(QWidget* old, QWidget* now);
  enum class Leaving { Record, Window };
  enum class Settled { Stored, GivenUp, Kept };  // Kept: the step stops
  Settled SettleTemplate(Leaving leaving);
  // The template grid and text take typing (or only show the templates).
  void SetTemplatesWritable(bool writable);
  // Before a template is posted: an empty date becomes today, an empty
  // author the logged-in user.
  void FillTemplateDefaults();
  // Refuses to store a group without a name (the user is told; EAbort).
  void CheckGroupName();
  // Refuses a template while no stored group is chosen (the user is told;
  // EAbort).
  void CheckGroupChosen();
  // Puts the cursor in the first cell of `grid`'s current row.
  void TypeInto(TDBGridEh* grid);
};
