#pragma once
// The login window, the program's main form: a user of table `username`
// logs in by name and plain-text password; a good login hides this window,
// enables the main window's twenty commands the user's rights allow and
// shows the main window modally. The fourth failed attempt since the window
// was shown ends the program.
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TADOQuery;

class Tlogo_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tlogo_form(QWidget* owner = nullptr);
  ~Tlogo_form() override;

  QLabel* Label1 = nullptr;        // "用户名："
  QLabel* Label2 = nullptr;        // "口令："
  QComboBox* ComboBox1 = nullptr;  // user names, drop-down list only
  QLineEdit* Edit1 = nullptr;      // password, "*" per character
  QPushButton* Button1 = nullptr;  // "确定"
  QPushButton* Button2 = nullptr;  // "取消"
  TADOQuery* ADOQuery1 = nullptr;  // static cursor
  TADOQuery* ADOask = nullptr;

  void FormCreate();    // reads the skin name from the settings row
  void FormActivate();  // prepares the window each time it is shown
  void Button1Click();  // login
  void Button2Click();  // ends the program
  void FormClose();     // clears the user list

  // Values the main window reads.
  QString SkinName() const { return skinName_; }
  QString UserName() const { return userName_; }
  QString InputMethod() const { return inputMethod_; }
  QString PortName() const { return portName_; }
  int FailureCount() const { return failures_; }

  // Button objectNames of the main window in the order of the rights
  // columns data, image, mod, printmod, print, system, other1..other14.
  static const char* const kRightColumns[20];
  static const char* const kRightButtons[20];

 public:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyRights(QWidget* mainWindow);
  int failures_ = 0;
  QString userName_;
  QString password_;
  QString inputMethod_;
  QString skinName_;
  QString portName_;
};

extern Tlogo_form* logo_form;
