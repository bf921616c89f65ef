#pragma once
// The administrator's window "系统属性设置": the settings row, users and
// their rights, the capture shape, and the database maintenance (backup,
// restore, compaction, initialisation, import).
#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TADOQuery;
class TADOTable;
class TDBNavPlus;
class TDataSet;
class TDataSource;
class TField;

class Tsystem_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tsystem_form(QWidget* parent = nullptr);
  ~Tsystem_form() override;

  QTabWidget* PageControl1 = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // close

  // "普通属性": the seven texts of the settings row, by column name.
  QLineEdit* SettingEdit(const QString& column) const;
  // "高级属性"
  QButtonGroup* ComPort = nullptr;  // "com1".."com4"
  QLineEdit* PathEdit = nullptr;    // read-only `path`
  QComboBox* ImeCombo = nullptr;
  QComboBox* SkinCombo = nullptr;
  QPushButton* SpeedButton7 = nullptr;  // "恢复原形"
  // "数据处理"
  QLineEdit* BackupEdit = nullptr;       // "请选择备份路径及备份名："
  QLineEdit* SourceEdit = nullptr;       // "请选择原备份文件："
  QPushButton* SpeedButton6 = nullptr;   // backup chooser
  QPushButton* SpeedButton2 = nullptr;   // "开 始 备 份"
  QPushButton* SpeedButton5 = nullptr;   // "压缩修复数据库"
  QPushButton* SpeedButton4 = nullptr;   // source chooser
  QPushButton* SpeedButton3 = nullptr;   // "确  认  还  原"
  QPushButton* SpeedButton9 = nullptr;   // "导入数据"
  QPushButton* SpeedButton13 = nullptr;  // "系统初始化操作"
  // "安全设置"
  QLineEdit* UserEdit = nullptr;
  QLineEdit* PassEdit = nullptr;
  QLineEdit* DoctorEdit = nullptr;
  QTableWidget* DBGrid1 = nullptr;
  TDBNavPlus* DBNavPlus1 = nullptr;
  std::vector<QCheckBox*> RightBoxes;  // the twenty rights, in column order
  // "视频参数"
  QButtonGroup* RadioGroup1 = nullptr;  // ids 1..4

  TADOQuery* ADOQuery1 = nullptr;  // the settings row
  TDataSource* DataSource1 = nullptr;
  TADOTable* ADOTable1 = nullptr;  // table username
  TDataSource* DataSource2 = nullptr;

  // The file choosers (default: the save and open dialogs); tests replace them.
  std::function<QString(const QString& folder, const QString& proposed)> ChooseBackupFile;
  std::function<QString(const QString& folder)> ChooseSourceFile;

  void FormActivate();
  void FormClose();
  void SpeedButton1Click();
  void RadioGroup1Click(int item);
  void SpeedButton7Click();
  void SpeedButton6Click();
  void SpeedButton2Click();
  void SpeedButton4Click();
  void SpeedButton3Click();
  void SpeedButton5Click();
  void SpeedButton13Click();
  void SpeedButton9Click();

  // Posts the settings row and an edited user (before the connection is
  // closed or the window goes). False after a refused user was reported.
  bool PostPending();

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildPages();
  void LoadSettingsControls();
  void LoadUserControls();
  void FillUserGrid();
  void SetSetting(const QString& column, const QVariant& value);
  void SetUserField(const QString& column, const QVariant& value);
  void CheckUserBeforePost(TDataSet* users);
  void CheckUserBeforeDelete(TDataSet* users);
  int OtherSystemRightHolders(const QVariant& userId);
  void ReopenConnection();
  QString DatabaseFile() const;

  std::vector<std::pair<QString, QLineEdit*>> settingEdits_;
  std::vector<std::pair<QString, QCheckBox*>> settingChecks_;
  bool loading_ = false;
};
