#pragma once
// The patient details window "病人详细资料": the record fields that do not
// fit in the main window (address, second diagnosis, referral doctor,
// complaint, both amounts). The main window reads and writes its controls.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Tinfo_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tinfo_form(QWidget* parent = nullptr);

  QComboBox* ComboBox1 = nullptr;   // Add_  "家庭地址"
  QComboBox* ComboBox2 = nullptr;   // Zzyy  "超声诊断"
  QComboBox* ComboBox3 = nullptr;   // Zzys  "转诊医师"
  QPlainTextEdit* Memo1 = nullptr;  // Brzs  "病人主诉"
  QLineEdit* Edit2 = nullptr;       // Ysk   "应收款"
  QLineEdit* Edit3 = nullptr;       // Sjk   "实交款"
  QLineEdit* Edit1 = nullptr;       // "检查日期", display only
  QPushButton* Ok_btn = nullptr;    // "确  定"

  // The amount fields take only the digits, "." and backspace.
  static bool AmountKeyAccepted(const QString& keyText);

  void FormActivate();
  void Ok_btnClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
