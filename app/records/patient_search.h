#pragma once
// The two search windows over table `data`: the main window's patient
// search "病人信息查询" (form "ask_form"), which lists matching examinations
// as the user types and hands the chosen one back, and the records
// browser's filter "检索条件" (form "form13").
#include <QDate>
#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TADOQuery;
class TDataSource;
class TDBDateTimeEditEh;
class TDBGridEh;

class Task_form : public QDialog {
  Q_OBJECT
  // What the main window reads after the window closes.
  Q_PROPERTY(QString ChosenId READ ChosenId)
  Q_PROPERTY(bool Chosen READ Chosen)

 public:
  explicit Task_form(QWidget* parent = nullptr);
  ~Task_form() override;

  QLineEdit* Edit2 = nullptr;                      // "内镜编号："
  QLineEdit* Edit1 = nullptr;                      // "姓名："
  QLineEdit* Edit3 = nullptr;                      // "住(门)号："
  QComboBox* ComboBox1 = nullptr;                  // "性别："
  TDBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;  // "检查日期："
  QComboBox* ComboBox2 = nullptr;                  // "科别："
  QLineEdit* Edit4 = nullptr;                      // "床号："
  QComboBox* ComboBox3 = nullptr;                  // "送检医师："
  QComboBox* ComboBox4 = nullptr;                  // "检查医师："
  QComboBox* ComboBox5 = nullptr;                  // "检查项目："
  QComboBox* ComboBox6 = nullptr;                  // "临床诊断："
  QPushButton* BitBtn1 = nullptr;                  // "  检索"
  QPushButton* BitBtn2 = nullptr;                  // "今日全部"
  QPushButton* BitBtn3 = nullptr;                  // "  选择"
  QPushButton* BitBtn4 = nullptr;                  // "清空选项"
  TDBGridEh* DBGridEh1 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;
  TDataSource* DataSource1 = nullptr;
  TADOQuery* ADOASK = nullptr;

  // The ID of the result's current row whenever the data last changed.
  QString ChosenId() const { return chosenId_; }
  // Set by "  选择", a double click or Enter: only then does the main
  // window load the chosen examination.
  bool Chosen() const { return chosen_; }

  void FormActivate();
  void BitBtn1Click();  // "  检索"
  void BitBtn2Click();  // "今日全部"
  void BitBtn3Click();  // "  选择"
  void BitBtn4Click();  // "清空选项"
  void DataSource1DataChange();
  void DBGridEh1DblClick();
  void Edit1Change();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillWordList(QComboBox* box, const QString& category);
  QString chosenId_;
  bool chosen_ = false;
  bool clearing_ = false;  // "清空选项" is emptying the fields
};

class TForm13 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm13(QWidget* parent = nullptr);

  QLineEdit* Edit_xm = nullptr;   // "病人姓名"
  QLineEdit* Edit_ID = nullptr;   // "内窥编号"
  QLineEdit* Edit1 = nullptr;     // "患者床号"
  QLineEdit* Edit2 = nullptr;     // "检查医师"
  QComboBox* kb_Cmb = nullptr;    // "患者科室"
  QComboBox* cmbzzys = nullptr;   // "送检医师"
  QComboBox* jcxm_Cmb = nullptr;  // "检查项目"
  QLineEdit* Edit_nl = nullptr;   // "病人年龄"
  QLineEdit* Edit4 = nullptr;     // "住院（门诊）号："
  QGroupBox* RG_xb = nullptr;     // "男", "女", "*"
  QRadioButton* RG_xb_items[3] = {};
  QRadioButton* chkif = nullptr;            // "按条件查询"
  QRadioButton* chkAll = nullptr;           // "全部记录"
  QRadioButton* RadioGroup1_items[2] = {};  // "逻辑与", "逻辑或"
  QPushButton* BitBtn1 = nullptr;           // "项目查询"
  QPushButton* BitBtn2 = nullptr;           // "取 消"
  QPushButton* BitBtn3 = nullptr;           // "日期查询"
  TDBDateTimeEditEh* fromdate = nullptr;    // "从："
  TDBDateTimeEditEh* todate = nullptr;      // "到："

  // The records browser's query the window works on.
  void SetTargetQuery(TADOQuery* query) { target_ = query; }

  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

 private:
  TADOQuery* target_ = nullptr;
};

namespace endo::app {
// Reads a date editor of the search windows. The blank mask gives no date;
// a text that is neither blank nor a date is named to the user (`caption`)
// and gives false.
bool ReadDateEditor(TDBDateTimeEditEh* edit, const QString& caption, std::optional<QDate>* date, QWidget* parent);
}  // namespace endo::app
