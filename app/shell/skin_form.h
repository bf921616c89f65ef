#pragma once
// The skin chooser "更换软件皮肤": switches the skin of every window at once
// and stores the choice in the settings row.
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class TADOQuery;

class TForm10 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm10(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;        // "软件皮肤选择："
  QComboBox* ComboBox1 = nullptr;  // skin file names; typed text allowed
  QPushButton* BitBtn1 = nullptr;  // "恢复原形"
  QPushButton* BitBtn2 = nullptr;  // "确认"
  QPushButton* BitBtn3 = nullptr;  // "退出"
  TADOQuery* ADOQuery1 = nullptr;

  void FormCreate();
  void FormActivate();
  void ComboBox1Change();
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();

 protected:
  void showEvent(QShowEvent* event) override;
};
