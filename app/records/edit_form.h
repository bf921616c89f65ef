#pragma once
// The word-list editor "项目编辑": the words of one category of table
// `other` ("bw", "kb", "zd", "sjxm", "jcxm"), which fill the record's lists.
#include <QDialog>
#include <QString>

class QLineEdit;
class QListWidget;
class QPushButton;
class TADOQuery;

class Tedit_form : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Category READ Category WRITE SetCategory)

 public:
  explicit Tedit_form(QWidget* parent = nullptr);

  QListWidget* lstItem = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* btnadd = nullptr;        // "增加"
  QPushButton* btnmod = nullptr;        // "更改"
  QPushButton* btndel = nullptr;        // "删除"
  QPushButton* btnclose = nullptr;      // "确定": adds Edit1's text
  QPushButton* SpeedButton1 = nullptr;  // "取消"
  TADOQuery* ADOQuery1 = nullptr;

  QString Category() const { return category_; }
  Q_INVOKABLE void SetCategory(const QString& category) { category_ = category; }

  void FormActivate();
  void lstItemClick();
  void Edit1Change();
  void btnaddClick();
  void btnmodClick();
  void btndelClick();
  void btncloseClick();
  void SpeedButton1Click();
  void FormClose();

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Opens the first row of the category holding the chosen entry; false
  // when no entry is chosen or the row is gone.
  bool OpenChosenRow();
  QString chosen_;  // the list entry clicked last (empty: none)
  QString category_;
};
