#pragma once
// TRMFormExpressionBuilder: the dialog in which a report author composes an
// expression from data-set fields, dictionary and system variables and
// library functions with their arguments. EditExpression runs it; a nested
// builder, a child window of its parent, edits one function argument.
#include <QDialog>
#include <QIcon>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QEventLoop;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;

// A list whose entries are all drawn with one icon before their text, as
// the owner-drawn lists of the pickers are; the items hold only their text,
// so a list of thousands is filled in one insertion.
class TRMIconListBox : public QListWidget {
  Q_OBJECT
 public:
  TRMIconListBox(QIcon Icon, QWidget* Parent);

 protected:
  void initViewItemOption(QStyleOptionViewItem* Option) const override;

 private:
  QIcon icon_;
};

// A control of a dialog page that is made with its page: the first use
// through the pointer operators makes the page; widget is nil until then.
template <class W>
class TRMOnDemand {
 public:
  explicit TRMOnDemand(std::function<void()> Make) : make_(std::move(Make)) {}
  TRMOnDemand(const TRMOnDemand&) = delete;
  TRMOnDemand& operator=(const TRMOnDemand&) = delete;
  W* get() const {
    if (!widget) make_();
    return widget;
  }
  W* operator->() const { return get(); }
  operator W*() const { return get(); }
  W* widget = nullptr;

 private:
  std::function<void()> make_;
};

// The expression edit: a plain-text edit that wraps at its width; its text
// is one line once StripLineBreaks has taken the line breaks out.
class TWordWrapEdit : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TWordWrapEdit(QWidget* Parent = nullptr);
};

class TRMFormExpressionBuilder : public QDialog {
  Q_OBJECT
 public:
  explicit TRMFormExpressionBuilder(QWidget* Parent = nullptr);
  ~TRMFormExpressionBuilder() override;

  QStackedWidget* PageControl1;
  QWidget *TabSheetExpr, *TabSheetDatabase, *TabSheetVal, *TabSheetFunc, *TabSheetFuncParam;
  QLabel* lblHeading;
  TWordWrapEdit* ExprEdit;
  QGroupBox* InsertGroupBox;
  QPushButton *btnInsertDataField, *btnInsertVariable, *btnInsertFunction, *Button3, *btnClearExpr, *btnOK, *btnCancel;
  std::vector<QPushButton*> OperatorButtons;
  // The controls of the field, variable and function pages are made with
  // their page, when it is first shown or one of the controls below is first
  // used (the lists are then filled as on opening); the buttons and the
  // argument page's controls are nil until then.
  TRMOnDemand<QListWidget> lstDatasets{[this] { MakePage(TabSheetDatabase); }};
  TRMOnDemand<QListWidget> lstFields{[this] { MakePage(TabSheetDatabase); }};
  TRMOnDemand<QCheckBox> chkUseTableName{[this] { MakePage(TabSheetDatabase); }};
  QPushButton *btnDataFieldOK = nullptr, *DataFieldCancelBtn = nullptr;
  TRMOnDemand<QListWidget> CategoryLB{[this] { MakePage(TabSheetVal); }};
  TRMOnDemand<QListWidget> VarLB{[this] { MakePage(TabSheetVal); }};
  QPushButton *btnVariableOK = nullptr, *btnVariableCancel = nullptr;
  QTreeWidget* TreeViewFunctions = nullptr;
  TRMOnDemand<QListWidget> lstFunc{[this] { MakePage(TabSheetFunc); }};
  TRMOnDemand<QLabel> FuncName{[this] { MakePage(TabSheetFunc); }};
  TRMOnDemand<QLabel> FuncDescription{[this] { MakePage(TabSheetFunc); }};
  QPushButton *btnFunctionOK = nullptr, *btnFunctionCancel = nullptr;
  QLabel *CopyFuncName = nullptr, *CopyFuncDescription = nullptr;
  QScrollArea* FuncParamSB = nullptr;
  QPushButton *btnFuncParamOk = nullptr, *btnFuncArgCancel = nullptr;
  // The argument edits and "..." buttons while the argument page is filled.
  std::vector<QLineEdit*> ArgEdits;
  std::vector<QPushButton*> ArgButtons;

  // 0 while open, 1 OK, 2 cancelled: the dialog and each sub-page.
  int ExprResult = 0;
  int DataFieldResult = 0, VariableResult = 0, FunctionResult = 0, FuncParamResult = 0;
  QString SelectedVariable;
  // The argument builder while one runs.
  QPointer<TRMFormExpressionBuilder> NestedBuilder;
  // Called whenever a result is set (EditExpression's loop for a nested
  // builder listens to it).
  std::function<void()> OnResult;
  // The use-table-name box, also before its page is made.
  void SetUseTableName(bool Checked);
  bool UseTableNameChecked() const;

  // Kept between uses until the program ends.
  static QString LastExprDataSet;
  static QString LastVarCategory;

  void InsertAtCaret(const QString& Text);
  void btnInsertDataFieldClick();
  void btnInsertVariableClick();
  void btnInsertFunctionClick();
  // The "..." button of argument Index.
  void ArgButtonClick(int Index);
  void FillFields();
  void FillVariables();
  void FillFunctions();
  void ShowFunctionEntry();
  // Sets one of the result fields and wakes the loops waiting on it.
  void SetResult(int& Field, int Value);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  // Shows Page and processes events until Result is set or the dialog
  // ends; then the expression page is back.
  void RunSubPage(QWidget* Page, int& Result);
  // Makes a sub-page with its controls (its lists filled as on opening) the
  // first time it is shown or one of its controls is used.
  void MakePage(QWidget* Page);
  // A page's OK and Cancel buttons in a row: Cancel sets Result to 2, OK to
  // 1 when Accepted (if any) agrees.
  QHBoxLayout* OkCancelRow(QWidget* Page, QPushButton*& Ok, const char* OkName, const QString& OkText,
                           QPushButton*& Cancel, const char* CancelName, int& Result, std::function<bool()> Accepted);
  bool useTableName_ = false;
  std::vector<QEventLoop*> loops_;
};

// Runs the builder on Expression; true with the one-line result when
// confirmed, false with an empty Expression otherwise. The active designer's
// UseTableName takes the use-table-name box in every case. With Parent the
// builder runs as a child window of Parent.
bool EditExpression(const QString& Heading, QString& Expression, TRMFormExpressionBuilder* Parent = nullptr);
// Text without its line breaks ("\r\n", "\n", "\r", U+2029); nothing else
// is removed.
QString StripLineBreaks(const QString& Text);
// Name in square brackets when it holds anything but ".", digits, the
// letters A to Z and "_" (compared in capitals).
QString BracketName(const QString& Name);
// The label of a function argument's type letter; empty for an unknown one.
QString RMArgumentTypeLabel(QChar Letter);
// The language names of the eight system variables by list position.
const QStringList& RMSystemVariableNames();
// Their localised names, in the same order.
QStringList RMSystemVariableTexts();
// 18 x 16 list icons of the designer's pickers: 0 category, 1 variable,
// 2 data set, 3 field, 4 function, 5 excluded field, 6 data source.
QIcon RMDesignerListIcon(int Index);
