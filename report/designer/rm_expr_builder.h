#pragma once
// TRMFormExpressionBuilder: the dialog in which a report author composes an
// expression from data-set fields, dictionary and system variables and
// library functions with their arguments. EditExpression runs it; a nested
// builder, a child window of its parent, edits one function argument.
#include <QDialog>
#include <QIcon>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <vector>

class QCheckBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTreeWidget;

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
  QListWidget *lstDatasets, *lstFields;
  QCheckBox* chkUseTableName;
  QPushButton *btnDataFieldOK, *DataFieldCancelBtn;
  QListWidget *CategoryLB, *VarLB;
  QPushButton *btnVariableOK, *btnVariableCancel;
  QTreeWidget* TreeViewFunctions;
  QListWidget* lstFunc;
  QLabel *FuncName, *FuncDescription;
  QPushButton *btnFunctionOK, *btnFunctionCancel;
  QLabel *CopyFuncName, *CopyFuncDescription;
  QScrollArea* FuncParamSB;
  QPushButton *btnFuncParamOk, *btnFuncArgCancel;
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
