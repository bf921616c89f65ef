#pragma once
// TRMDictForm: the editor of a report's data dictionary. It works on copies
// of the three lists (variables in categories, field aliases, data-source
// aliases) that replace the dictionary's only on OK.
#include <QDialog>

#include "report/expr/rm_variables.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TRMReport;

// Splits a variable's value `DataSet."Field"` into the data set and the
// field without its quotes; false for any other text.
bool RMSplitFieldReference(const QString& Text, QString& DataSet, QString& Field);

class TRMDictForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMDictForm(QWidget* Parent = nullptr);

  // The report whose dictionary is edited; set before showing.
  TRMReport* Report = nullptr;
  // The private copies.
  TRMVariables Variables, FieldAliases, DataSourceAliases;

  QTabWidget* PageControl1;
  // Variables page.
  QTreeWidget* treeVar;
  QToolButton *btnNewCategory, *btnNewVar, *btnEdit, *btnDel;
  QComboBox* cmbVal;
  QListWidget* lstVal;
  QCheckBox* chkExpr;
  QLineEdit* edtExpr;
  QToolButton* btnExpr;
  // Field aliases page.
  QTreeWidget* treeFieldAliases;
  QListWidget* lstAllTables;
  QLineEdit* edtFieldAlias;
  QCheckBox* chkFieldNoSelect;
  QToolButton *btnTableAdd, *btnTableRemove, *btnTableAddAll, *btnTableRemoveAll;
  // Band data-sources page.
  QTreeWidget* treeBandDS;
  QListWidget* lstAllBands;
  QLineEdit* edtBandAlias;
  QToolButton *btnDatasourceAdd, *btnDatasourceRemove, *btnDatasourceAddAll, *btnDatasourceRemoveAll;
  QPushButton *btnOK, *btnCancel;
  // Set while the dialog fills its controls: change handlers stay quiet.
  bool Busy = false;

  // Fills the copies and the three pages from the report's dictionary.
  void FormShow();
  void btnOKClick();
  // Variables page.
  void btnNewCategoryClick();
  void btnNewVarClick();
  void btnEditClick();
  void btnDelClick();
  void treeVarEdited(QTreeWidgetItem* Item);
  void treeVarChange();
  void cmbValClick();
  void lstValClick();
  void chkExprClick();
  void ExprEditExit();
  void btnExprClick();
  bool PlaceholderMode() const { return placeholder_; }
  // Whether the selected node's name is being edited in place.
  bool VarNodeEditing() const;
  // Field aliases page.
  void treeFieldAliasesExpanding(QTreeWidgetItem* Item);
  void treeFieldAliasesChange();
  void edtFieldAliasExit();
  void chkFieldNoSelectClick();
  void btnTableAddClick();
  void btnTableRemoveClick();
  void btnTableAddAllClick();
  void btnTableRemoveAllClick();
  // Band data-sources page.
  void treeBandDSChange();
  void edtBandAliasExit();
  void btnDatasourceAddClick();
  void btnDatasourceRemoveClick();
  void btnDatasourceAddAllClick();
  void btnDatasourceRemoveAllClick();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  void BuildVariables();
  void BuildFieldAliases();
  void BuildBandDataSources();
  void SetPlaceholder(bool On);
  QTreeWidgetItem* SelectedVarNode() const;
  QString VarEntryName(const QTreeWidgetItem* Node) const;
  void StoreValue(const QString& Value);
  void FillValueList(int ComboIndex);
  void MoveToTree(QListWidget* List, QTreeWidget* Tree, TRMVariables& Aliases, bool All, bool WithFields);
  bool placeholder_ = false;
  bool shown_ = false;
  QString exprVariable_;  // the variable selected when the expression edit was entered
  QTreeWidgetItem* aliasNode_ = nullptr;
  QTreeWidgetItem* bandAliasNode_ = nullptr;
};
