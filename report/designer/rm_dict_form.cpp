// The data dictionary editor.
#include "report/designer/rm_dict_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/base/scoped_value.h"
#include "platform/db/data_set.h"
#include "report/designer/rm_dialog_text.h"
#include "report/designer/rm_expr_builder.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

namespace {

// What a tree node stands for (Qt::UserRole); its entry name is kNameRole.
enum NodeKind {
  // These numbers also index the icon table in MakeNode, so a new or renumbered kind needs its
  // slot changed there as well. No kind uses 4; its slot in the table just fills the gap.
  kRoot = 0,
  kDataSetNode = 1,
  kFieldNode = 2,
  kPlaceholderNode = 3,
  kCategoryNode = 5,
  kVariableNode = 6,
  kDataSourceNode = 7
};
constexpr int kKindRole = Qt::UserRole;
// Holds the entry name in the variable or alias list, which can differ from the node's text: a
// category keeps its leading blank here, and a node with an alias shows "name {alias}" but keeps
// the plain name. Look entries up by this role, not by the text.
constexpr int kNameRole = Qt::UserRole + 1;
// Set on field nodes alone, when their data set is expanded. True means the field's entry in
// FieldAliases exists and is empty.
constexpr int kExcludedRole = Qt::UserRole + 2;
// Category and variable numbering gives up here and keeps the last name.
constexpr int kMaxNameNumber = 10000;

QString None() { return RMTextOr(47076, "[None]"); }
QString SystemVariables() { return RMTextOr(47075, "System variables"); }

// A null node gives -1, which matches no NodeKind, so callers can test the current item's kind
// without a null check of their own.
int Kind(const QTreeWidgetItem* Node) { return Node ? Node->data(0, kKindRole).toInt() : -1; }
QString EntryName(const QTreeWidgetItem* Node) { return Node ? Node->data(0, kNameRole).toString() : QString(); }
QString ValueText(const TRMVariables& List, int Index) { return endo::report::ToText(List.GetValue(Index)); }

// The node joins the tree before its roles are set, so on a tree that is already connected each
// setData raises itemChanged. Callers that add category or variable nodes hold Busy for that
// reason, or treeVarEdited would take the new node for a rename.
QTreeWidgetItem* MakeNode(QTreeWidgetItem* Parent, const QString& Text, int Kind, const QString& Name) {
  auto* node = new QTreeWidgetItem(Parent, QStringList{Text});
  node->setData(0, kKindRole, Kind);
  node->setData(0, kNameRole, Name);
  static const int icons[] = {2, 2, 3, 5, 0, 0, 1, 6};
  // The kind picks the icon by position: a field node, kind 2, gets icon 3, and a data source
  // node, kind 7, gets icon 6. The clamp keeps an unexpected kind inside the eight entries.
  node->setIcon(0, RMDesignerListIcon(icons[std::clamp(Kind, 0, 7)]));
  return node;
}

// "name {alias}", or the name without an alias.
QString AliasText(const QString& Name, const QString& Alias) {
  return Alias.isEmpty() ? Name : Name + QStringLiteral(" {") + Alias + QLatin1Char('}');
}

// The alias shown for a node: between "{" and "}", else the node's text.
QString AliasOf(const QTreeWidgetItem* Node) {
  // The root is a heading and has no alias, so it gives an empty string and the alias edit shows
  // blank for it.
  if (!Node || Kind(Node) == kRoot) return QString();
  const QString t = Node->text(0);
  // The first "{" and the last "}" are taken, so braces inside an alias survive. In "Orders
  // {Sales}" they are at 7 and 13, and mid(8, 5) gives "Sales".
  const int open = t.indexOf(QLatin1Char('{')), close = t.lastIndexOf(QLatin1Char('}'));
  return open >= 0 && close > open ? t.mid(open + 1, close - open - 1) : t;
}

QTreeWidgetItem* AddPlaceholder(QTreeWidgetItem* Parent) { return MakeNode(Parent, None(), kPlaceholderNode, {}); }

// Names are resolved from RMActiveReportOwner. No owner and an EClassNotFound both come back as
// null, so callers have one failure case to test.
QObject* FindReportComponent(const QString& Name) {
  if (!RMActiveReportOwner) return nullptr;
  try {
    return RMFindComponentByPath(RMActiveReportOwner, Name);
  } catch (const EClassNotFound&) {
    return nullptr;
  }
}

void SortList(QListWidget* List) { List->sortItems(); }

void AddListItem(QListWidget* List, const QString& Text, int Icon) {
  // Passing List as the parent both appends the item and makes the list its owner.
  new QListWidgetItem(RMDesignerListIcon(Icon), Text, List);
}

QToolButton* Tool(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(QString::fromLatin1(Name));
  b->setText(Caption);
  return b;
}

}  // namespace

// Splits a reference such as Form.Query1."Name" at the last dot that is followed by a quote, so
// dots inside the data set part stay there. Here dot is 11 and the size 18, which gives
// "Form.Query1" and mid(13, 4), "Name". lstValClick builds the same form. On false the two outputs
// are left untouched.
bool RMSplitFieldReference(const QString& Text, QString& DataSet, QString& Field) {
  const int dot = int(Text.lastIndexOf(QStringLiteral(".\"")));
  // A dot at 0 would mean an empty data set name. The size test makes sure the closing quote is
  // not the opening one: A." has size 3, less than 1 + 3, and is refused, while A."" passes with
  // an empty field.
  if (dot <= 0 || !Text.endsWith(QLatin1Char('"')) || Text.size() < dot + 3) return false;
  DataSet = Text.left(dot);
  Field = Text.mid(dot + 2, Text.size() - dot - 3);
  return true;
}

// Builds the widgets and connections only. The trees and lists stay empty until FormShow fills
// them at the first show, so the caller can set Report between construction and showing.
TRMDictForm::TRMDictForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMDictForm"));
  setWindowTitle(RMTextOr(45340, "Data dictionary"));
  setFont(RMDialogFont());
  resize(520, 400);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  layout->addWidget(PageControl1, 1);

  // Variables.
  auto* varPage = new QWidget;
  auto* varLayout = new QGridLayout(varPage);
  auto* varButtons = new QHBoxLayout;
  // New category, new variable, edit, delete: each says what it does.
  btnNewCategory = Tool(varPage, "btnNewCategory", RMTextOr(45347, "New category"));
  btnNewVar = Tool(varPage, "btnNewVar", RMTextOr(45348, "New variable"));
  btnEdit = Tool(varPage, "btnEdit", RMTextOr(45349, "Edit"));
  btnDel = Tool(varPage, "btnDel", RMTextOr(45350, "Delete"));
  for (QToolButton* b : {btnNewCategory, btnNewVar, btnEdit, btnDel}) {
    b->setToolTip(b->text());
    varButtons->addWidget(b);
  }
  varButtons->addStretch();
  varLayout->addLayout(varButtons, 0, 0);
  treeVar = new QTreeWidget(varPage);
  treeVar->setObjectName(QStringLiteral("treeVar"));
  treeVar->setHeaderHidden(true);
  treeVar->setEditTriggers(QAbstractItemView::EditKeyPressed);
  varLayout->addWidget(treeVar, 1, 0, 3, 1);
  cmbVal = new QComboBox(varPage);
  cmbVal->setObjectName(QStringLiteral("cmbVal"));
  cmbVal->setIconSize(QSize(16, 16));
  varLayout->addWidget(cmbVal, 0, 1);
  lstVal = new QListWidget(varPage);
  lstVal->setObjectName(QStringLiteral("lstVal"));
  varLayout->addWidget(lstVal, 1, 1);
  chkExpr = new QCheckBox(RMTextOr(45345, "Expression"), varPage);
  varLayout->addWidget(chkExpr, 2, 1);
  auto* exprRow = new QHBoxLayout;
  edtExpr = new QLineEdit(varPage);
  edtExpr->setObjectName(QStringLiteral("edtExpr"));
  btnExpr = Tool(varPage, "btnExpr", QStringLiteral("..."));
  exprRow->addWidget(edtExpr);
  exprRow->addWidget(btnExpr);
  varLayout->addLayout(exprRow, 3, 1);
  PageControl1->addTab(varPage, RMTextOr(45341, "Variables"));

  // Field aliases.
  auto* fieldPage = new QWidget;
  auto* fieldLayout = new QGridLayout(fieldPage);
  treeFieldAliases = new QTreeWidget(fieldPage);
  treeFieldAliases->setObjectName(QStringLiteral("treeFieldAliases"));
  treeFieldAliases->setHeaderHidden(true);
  // Dragging from the tree to the list on the left removes an item, the same as the "<" button.
  // The drop itself is handled in eventFilter.
  treeFieldAliases->setDragEnabled(true);
  fieldLayout->addWidget(treeFieldAliases, 0, 2, 3, 1);
  auto* fieldButtons = new QVBoxLayout;
  btnTableAdd = Tool(fieldPage, "btnTableAdd", QStringLiteral(">"));
  btnTableAddAll = Tool(fieldPage, "btnTableAddAll", QStringLiteral(">>"));
  btnTableRemove = Tool(fieldPage, "btnTableRemove", QStringLiteral("<"));
  btnTableRemoveAll = Tool(fieldPage, "btnTableRemoveAll", QStringLiteral("<<"));
  for (QToolButton* b : {btnTableAdd, btnTableAddAll, btnTableRemove, btnTableRemoveAll}) fieldButtons->addWidget(b);
  fieldLayout->addLayout(fieldButtons, 0, 1);
  auto* allTables = new QVBoxLayout;
  allTables->addWidget(new QLabel(RMTextOr(45353, "All datasets")));
  lstAllTables = new QListWidget(fieldPage);
  lstAllTables->setObjectName(QStringLiteral("lstAllTables"));
  lstAllTables->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstAllTables->setAcceptDrops(true);
  // Drag and drop events for a list reach its viewport, which is why the viewport accepts drops
  // here and is the object that eventFilter watches.
  lstAllTables->viewport()->setAcceptDrops(true);
  allTables->addWidget(lstAllTables);
  fieldLayout->addLayout(allTables, 0, 0);
  auto* appearance = new QHBoxLayout;
  appearance->addWidget(new QLabel(RMTextOr(45355, "Alias")));
  edtFieldAlias = new QLineEdit(fieldPage);
  edtFieldAlias->setObjectName(QStringLiteral("edtFieldAlias"));
  appearance->addWidget(edtFieldAlias);
  chkFieldNoSelect = new QCheckBox(RMTextOr(45356, "Exclude this item from list"), fieldPage);
  appearance->addWidget(chkFieldNoSelect);
  fieldLayout->addLayout(appearance, 3, 0, 1, 3);
  PageControl1->addTab(fieldPage, RMTextOr(45342, "Field aliases"));

  // Band data sources.
  auto* bandPage = new QWidget;
  auto* bandLayout = new QGridLayout(bandPage);
  treeBandDS = new QTreeWidget(bandPage);
  treeBandDS->setObjectName(QStringLiteral("treeBandDS"));
  treeBandDS->setHeaderHidden(true);
  treeBandDS->setDragEnabled(true);
  bandLayout->addWidget(treeBandDS, 0, 2);
  auto* bandButtons = new QVBoxLayout;
  btnDatasourceAdd = Tool(bandPage, "btnDatasourceAdd", QStringLiteral(">"));
  btnDatasourceAddAll = Tool(bandPage, "btnDatasourceAddAll", QStringLiteral(">>"));
  btnDatasourceRemove = Tool(bandPage, "btnDatasourceRemove", QStringLiteral("<"));
  btnDatasourceRemoveAll = Tool(bandPage, "btnDatasourceRemoveAll", QStringLiteral("<<"));
  for (QToolButton* b : {btnDatasourceAdd, btnDatasourceAddAll, btnDatasourceRemove, btnDatasourceRemoveAll})
    bandButtons->addWidget(b);
  bandLayout->addLayout(bandButtons, 0, 1);
  auto* allBands = new QVBoxLayout;
  allBands->addWidget(new QLabel(RMTextOr(45358, "All datasources")));
  lstAllBands = new QListWidget(bandPage);
  lstAllBands->setObjectName(QStringLiteral("lstAllBands"));
  lstAllBands->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstAllBands->setAcceptDrops(true);
  lstAllBands->viewport()->setAcceptDrops(true);
  allBands->addWidget(lstAllBands);
  bandLayout->addLayout(allBands, 0, 0);
  auto* bandAlias = new QHBoxLayout;
  bandAlias->addWidget(new QLabel(RMTextOr(45355, "Alias")));
  edtBandAlias = new QLineEdit(bandPage);
  edtBandAlias->setObjectName(QStringLiteral("edtBandAlias"));
  bandAlias->addWidget(edtBandAlias);
  bandLayout->addLayout(bandAlias, 1, 0, 1, 3);
  PageControl1->addTab(bandPage, RMTextOr(45343, "Band datasources"));

  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton(RMTextOr(47000, "OK"), this);
  btnCancel = new QPushButton(RMTextOr(47001, "Cancel"), this);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, &TRMDictForm::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnNewCategory, &QToolButton::clicked, this, &TRMDictForm::btnNewCategoryClick);
  connect(btnNewVar, &QToolButton::clicked, this, &TRMDictForm::btnNewVarClick);
  connect(btnEdit, &QToolButton::clicked, this, &TRMDictForm::btnEditClick);
  connect(btnDel, &QToolButton::clicked, this, &TRMDictForm::btnDelClick);
  // itemChanged fires for text, data, icon and flag changes alike, whether made by the user or by
  // code. treeVarEdited tells a typed name from the form's own changes by Busy.
  connect(treeVar, &QTreeWidget::itemChanged, this, &TRMDictForm::treeVarEdited);
  connect(treeVar, &QTreeWidget::currentItemChanged, this, &TRMDictForm::treeVarChange);
  // activated and, below, clicked are raised by the user's action and not by setCurrentIndex or
  // setChecked. treeVarChange can therefore set these controls from a stored value without the
  // handlers storing it again.
  connect(cmbVal, &QComboBox::activated, this, &TRMDictForm::cmbValClick);
  connect(lstVal, &QListWidget::itemClicked, this, &TRMDictForm::lstValClick);
  connect(chkExpr, &QCheckBox::clicked, this, &TRMDictForm::chkExprClick);
  connect(edtExpr, &QLineEdit::editingFinished, this, &TRMDictForm::ExprEditExit);
  connect(btnExpr, &QToolButton::clicked, this, &TRMDictForm::btnExprClick);
  connect(treeFieldAliases, &QTreeWidget::itemExpanded, this, &TRMDictForm::treeFieldAliasesExpanding);
  connect(treeFieldAliases, &QTreeWidget::currentItemChanged, this, &TRMDictForm::treeFieldAliasesChange);
  connect(edtFieldAlias, &QLineEdit::editingFinished, this, &TRMDictForm::edtFieldAliasExit);
  connect(chkFieldNoSelect, &QCheckBox::clicked, this, &TRMDictForm::chkFieldNoSelectClick);
  connect(btnTableAdd, &QToolButton::clicked, this, &TRMDictForm::btnTableAddClick);
  connect(btnTableRemove, &QToolButton::clicked, this, &TRMDictForm::btnTableRemoveClick);
  connect(btnTableAddAll, &QToolButton::clicked, this, &TRMDictForm::btnTableAddAllClick);
  connect(btnTableRemoveAll, &QToolButton::clicked, this, &TRMDictForm::btnTableRemoveAllClick);
  // The first click of a double click has selected the row, so the handler of the add button,
  // which moves the selected rows, fits here unchanged.
  connect(lstAllTables, &QListWidget::itemDoubleClicked, this, &TRMDictForm::btnTableAddClick);
  connect(treeBandDS, &QTreeWidget::currentItemChanged, this, &TRMDictForm::treeBandDSChange);
  connect(edtBandAlias, &QLineEdit::editingFinished, this, &TRMDictForm::edtBandAliasExit);
  connect(btnDatasourceAdd, &QToolButton::clicked, this, &TRMDictForm::btnDatasourceAddClick);
  connect(btnDatasourceRemove, &QToolButton::clicked, this, &TRMDictForm::btnDatasourceRemoveClick);
  connect(btnDatasourceAddAll, &QToolButton::clicked, this, &TRMDictForm::btnDatasourceAddAllClick);
  connect(btnDatasourceRemoveAll, &QToolButton::clicked, this, &TRMDictForm::btnDatasourceRemoveAllClick);
  connect(lstAllBands, &QListWidget::itemDoubleClicked, this, &TRMDictForm::btnDatasourceAddClick);
  // These objects have their keys, focus or drops handled in eventFilter. The two lists are
  // watched through their viewports, the other widgets directly.
  for (QObject* o : std::initializer_list<QObject*>{treeVar, lstAllTables->viewport(), lstAllBands->viewport(), edtExpr,
                                                    treeFieldAliases, treeBandDS, edtFieldAlias, edtBandAlias})
    o->installEventFilter(this);
}

void TRMDictForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog that is hidden and shown again gets another show event. Filling it a second time
  // would overwrite the edits held in the form's lists with the dictionary's contents.
  if (!shown_) FormShow();
}

// Copies the dictionary's three lists into the form and builds the pages from those copies. The
// handlers change the copies, and btnOKClick alone writes them back, so Cancel leaves the report's
// dictionary as it was.
void TRMDictForm::FormShow() {
  shown_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The Build methods read RMActiveReport, not Report, so the form's own report is put there for
  // the length of this call. Without a Report the active one stays in use.
  endo::ScopedValue<TRMReport*> active(RMActiveReport, Report ? Report : RMActiveReport);
  {
    // Filling the trees moves their current item, and the change handlers would otherwise run on
    // half-built pages.
    endo::ScopedValue<bool> busy(Busy, true);
    if (TRMDataDictionary* dict = RMActiveReport ? RMActiveReport->Dictionary() : nullptr) {
      Variables.Assign(dict->Variables);
      FieldAliases.Assign(dict->FieldAliases);
      DataSourceAliases.Assign(dict->DataSourceAliases);
    }
    BuildVariables();
    BuildFieldAliases();
    BuildBandDataSources();
    PageControl1->setCurrentIndex(0);
    if (cmbVal->count() > 0) {
      cmbVal->setCurrentIndex(0);
      FillValueList(0);
    }
  }
  treeVar->setFocus();
  // The selection made in BuildVariables was ignored because of Busy, so the value side is brought
  // up to date here. It has to come after the scope above has ended, or it would return at once.
  treeVarChange();
  QApplication::restoreOverrideCursor();
}

// Pending input is gathered before the lists are copied out: first the name in the tree's editor,
// then the expression, then both aliases. The name goes first because treeVarEdited moves
// exprVariable_ to the new name, and ExprEditExit then finds the variable under it.
void TRMDictForm::btnOKClick() {
  // A name still being typed is taken as Enter would take it.
  if (VarNodeEditing()) {
    QWidget* editor = treeVar->indexWidget(treeVar->currentIndex());
    // commitData puts the editor's text into the node, which raises itemChanged and so runs
    // treeVarEdited with its checks. closeEditor then removes the editor.
    emit treeVar->itemDelegate()->commitData(editor);
    emit treeVar->itemDelegate()->closeEditor(editor);
  }
  ExprEditExit();
  edtFieldAliasExit();
  edtBandAliasExit();
  if (Report) {
    Report->Dictionary()->Variables.Assign(Variables);
    Report->Dictionary()->FieldAliases.Assign(FieldAliases);
    Report->Dictionary()->DataSourceAliases.Assign(DataSourceAliases);
  }
  accept();
}

// --- variables ------------------------------------------------------------------------------

void TRMDictForm::BuildVariables() {
  treeVar->clear();
  QTreeWidgetItem* category = nullptr;
  for (int i = 0; i < Variables.Count(); ++i) {
    const QString name = Variables.GetName(i);
    if (name.startsWith(QLatin1Char(' '))) {
      // The node shows the name without the blank but keeps the full entry name for lookups.
      category = MakeNode(treeVar->invisibleRootItem(), name.mid(1), kCategoryNode, name);
    } else if (category) {
      // A variable that comes before the first category gets no node, though it stays in
      // Variables.
      MakeNode(category, name, kVariableNode, name);
    }
  }
  SetPlaceholder(treeVar->topLevelItemCount() == 0);
  treeVar->expandAll();
  if (treeVar->topLevelItemCount() > 0) treeVar->setCurrentItem(treeVar->topLevelItem(0));
  cmbVal->clear();
  QStringList dataSets;
  if (RMActiveReport) RMActiveReport->Dictionary()->GetDataSetList(dataSets);
  dataSets.sort();
  for (const QString& d : dataSets) cmbVal->addItem(RMDesignerListIcon(2), d);
  // This entry must stay last, after the sorted data sets. FillValueList, treeVarChange and
  // lstValClick all recognise the system variables by the index count() - 1.
  cmbVal->addItem(RMDesignerListIcon(0), SystemVariables());
}

// Shows or removes the single "[None]" node that stands in for an empty tree. While it is there
// placeholder_ is set, which also keeps the new variable button off, since a variable needs a
// category to go into.
void TRMDictForm::SetPlaceholder(bool On) {
  placeholder_ = On;
  if (On) {
    treeVar->clear();
    MakeNode(treeVar->invisibleRootItem(), None(), kPlaceholderNode, {});
  } else if (treeVar->topLevelItemCount() == 1 && Kind(treeVar->topLevelItem(0)) == kPlaceholderNode) {
    // takeTopLevelItem hands the node over to the caller, so it has to be deleted here.
    delete treeVar->takeTopLevelItem(0);
  }
  treeVar->setRootIsDecorated(!On);
  chkExpr->setEnabled(!On);
}

QTreeWidgetItem* TRMDictForm::SelectedVarNode() const {
  QTreeWidgetItem* node = treeVar->currentItem();
  return Kind(node) == kVariableNode ? node : nullptr;
}

QString TRMDictForm::VarEntryName(const QTreeWidgetItem* Node) const { return EntryName(Node); }

// While a node is edited in place its editor is the index widget of the current index, so a widget
// there means that an edit is open.
bool TRMDictForm::VarNodeEditing() const {
  const QModelIndex current = treeVar->currentIndex();
  return current.isValid() && treeVar->indexWidget(current) != nullptr;
}

namespace {

// The name Base + n for the smallest free n (Prefix is put before it when
// looking up: a blank for categories).
QString FreeName(const TRMVariables& List, const QString& Prefix, const QString& Base) {
  QString name;
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    name = Base + QString::number(n);
    if (List.IndexOf(Prefix + name) < 0) break;
  }
  return name;
}

}  // namespace

// The category is entered in Variables under its default name before the editor opens. An edit
// that is given up thus leaves a valid entry, and an accepted name arrives in treeVarEdited as a
// rename.
void TRMDictForm::btnNewCategoryClick() {
  if (placeholder_) SetPlaceholder(false);
  const QString name = FreeName(Variables, QStringLiteral(" "), QStringLiteral("Category"));
  Variables.SetVariable(QLatin1Char(' ') + name, QString());
  QTreeWidgetItem* node;
  {
    endo::ScopedValue<bool> busy(Busy, true);
    node = MakeNode(treeVar->invisibleRootItem(), name, kCategoryNode, QLatin1Char(' ') + name);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
  }
  // Done after Busy is released, so that treeVarChange runs for the new node and enables the new
  // variable button again after a placeholder.
  treeVar->setCurrentItem(node);
  treeVar->editItem(node);
}

void TRMDictForm::btnNewVarClick() {
  QTreeWidgetItem* category = treeVar->currentItem();
  // With a variable selected, the new one goes into the same category.
  if (Kind(category) == kVariableNode) category = category->parent();
  if (Kind(category) != kCategoryNode) return;
  const QString name = FreeName(Variables, QString(), QStringLiteral("Variable"));
  // The new entry has to stand before the next category, or it would be read back as part of a
  // later one. With " A", "x", " B" and A selected, the search starts at 1 and stops at 2, and
  // inserting there gives " A", "x", the new name, " B".
  const int at = Variables.IndexOf(EntryName(category));
  int next = -1;
  for (int i = at + 1; i < Variables.Count(); ++i)
    if (Variables.GetName(i).startsWith(QLatin1Char(' '))) {
      next = i;
      break;
    }
  if (next >= 0) {
    Variables.Insert(next, name);
    // A new variable has no value, whatever follows it.
    Variables.SetValue(next, QString());
  } else {
    // No category follows, so the end of the list is also the end of this category.
    Variables.SetVariable(name, QString());
  }
  QTreeWidgetItem* node;
  {
    endo::ScopedValue<bool> busy(Busy, true);
    node = MakeNode(category, name, kVariableNode, name);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    category->setExpanded(true);
  }
  // Selecting the node first lets treeVarChange show its empty value before the name editor opens.
  treeVar->setCurrentItem(node);
  treeVar->editItem(node);
}

void TRMDictForm::btnEditClick() {
  QTreeWidgetItem* node = treeVar->currentItem();
  if ((Kind(node) != kCategoryNode && Kind(node) != kVariableNode) || VarNodeEditing()) return;
  // Changing the flags of a node in edit would put its old text back into
  // the editor.
  if (!(node->flags() & Qt::ItemIsEditable)) {
    // Nodes made by BuildVariables are not editable; they become so here when first needed. The
    // flag change raises itemChanged, which Busy keeps from being handled as a rename.
    endo::ScopedValue<bool> busy(Busy, true);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
  }
  treeVar->editItem(node);
}

// Takes over a name typed in the tree: it is checked, then written to Variables, to the node's
// name role and to exprVariable_, so that all three keep pointing at the same entry.
void TRMDictForm::treeVarEdited(QTreeWidgetItem* Item) {
  if (Busy || (Kind(Item) != kCategoryNode && Kind(Item) != kVariableNode)) return;
  // The setText and setData calls below raise itemChanged again; Busy stops the handler from
  // calling itself.
  endo::ScopedValue<bool> busy(Busy, true);
  const bool category = Kind(Item) == kCategoryNode;
  const QString oldEntry = EntryName(Item);
  const QString oldText = category ? oldEntry.mid(1) : oldEntry;
  // Blanks around a name are dropped: a leading blank is what marks a
  // category in the list, so a variable typed as " Tax" would be read back
  // as the category "Tax", and its variables would go with it.
  const QString typed = Item->text(0).trimmed();
  const QString newEntry = category ? QLatin1Char(' ') + typed : typed;
  // A change of case alone is not looked up, since the lookup could find the entry being renamed.
  // "tax" to "Tax" therefore skips the duplicate check and still reaches SetName.
  const bool changed = typed.compare(oldText, Qt::CaseInsensitive) != 0;
  // A blank name or one used already is refused; the tree keeps the old text.
  if (typed.isEmpty() || (changed && Variables.IndexOf(newEntry) >= 0)) {
    Item->setText(0, oldText);
    return;
  }
  Item->setText(0, typed);
  Variables.SetName(Variables.IndexOf(oldEntry), newEntry);
  Item->setData(0, kNameRole, newEntry);
  // Otherwise ExprEditExit would look for the old name, find nothing and drop the expression text.
  if (exprVariable_ == oldEntry) exprVariable_ = newEntry;
}

// Deleting a category takes its variables too. In the tree they go as the node's children, in the
// flat list by the loop below.
void TRMDictForm::btnDelClick() {
  QTreeWidgetItem* node = treeVar->currentItem();
  const int kind = Kind(node);
  if (kind != kCategoryNode && kind != kVariableNode) return;
  const int at = Variables.IndexOf(EntryName(node));
  if (at >= 0) {
    // After this the next entry moves down to the same index, which is why the loop does not
    // advance. From " A", "x", "y", " B" with A at 0 it deletes "x" and "y" at 0 and stops at "
    // B".
    Variables.Delete(at);
    if (kind == kCategoryNode)
      while (at < Variables.Count() && !Variables.GetName(at).startsWith(QLatin1Char(' '))) Variables.Delete(at);
  }
  {
    // Deleting the current node makes the tree choose another one. The change is ignored while the
    // node goes, and treeVarChange is called once at the end.
    endo::ScopedValue<bool> busy(Busy, true);
    delete node;
  }
  if (treeVar->topLevelItemCount() == 0) SetPlaceholder(true);
  treeVarChange();
}

// Row 0 is always "[None]", so the fields or system variables start at row 1. The code that maps a
// row to a name, or a name to a row, allows for that shift of one.
void TRMDictForm::FillValueList(int ComboIndex) {
  lstVal->clear();
  AddListItem(lstVal, None(), 1);
  if (ComboIndex < 0) return;
  if (ComboIndex == cmbVal->count() - 1) {
    // These texts are for display and stand in the order of RMSystemVariableNames: row r shows the
    // variable whose name is at r - 1.
    for (const QString& s : RMSystemVariableTexts()) AddListItem(lstVal, s, 1);
    return;
  }
  QStringList fields;
  if (RMActiveReport) RMActiveReport->Dictionary()->GetFieldList(cmbVal->itemText(ComboIndex), fields);
  for (const QString& f : fields) AddListItem(lstVal, f, 3);
}

// Shows the selected variable's value in one of four ways, tried in this order: a field of a
// listed data set, a system variable, no value, or else an expression. A field reference whose
// data set is not in the combo box thus appears as an expression and keeps its text.
void TRMDictForm::treeVarChange() {
  if (Busy) return;
  // The expression edit is cleared and perhaps disabled below. Should that raise editingFinished,
  // ExprEditExit sees Busy and does not store the emptied text.
  endo::ScopedValue<bool> busy(Busy, true);
  QTreeWidgetItem* node = SelectedVarNode();
  // Comes before the return because the button also has to follow the placeholder when a category,
  // or nothing, is selected.
  btnNewVar->setEnabled(!placeholder_);
  if (!node) return;
  const int at = Variables.IndexOf(EntryName(node));
  const QString value = ValueText(Variables, at);
  TRMDataDictionary* dict = RMActiveReport ? RMActiveReport->Dictionary() : nullptr;
  chkExpr->setChecked(false);
  edtExpr->clear();
  edtExpr->setEnabled(false);
  btnExpr->setEnabled(false);
  QString dataSet, field;
  int found = -1;
  if (dict && RMSplitFieldReference(value, dataSet, field)) {
    // A template may name the data set with its form ("Form.Query1") where
    // the list names it plainly, or the other way round: the same component
    // is the same data set.
    QObject* const component = FindReportComponent(dataSet);
    // The last combo entry is left out: it is the system variables, not a data set. The entries
    // show aliases, so each is turned into its real name before the comparison.
    for (int i = 0; i + 1 < cmbVal->count(); ++i) {
      const QString real = dict->AliasToRealName(cmbVal->itemText(i));
      // The null test matters: without it a data set name that resolves to no component would
      // match any entry that does not resolve either.
      if (real.compare(dataSet, Qt::CaseInsensitive) == 0 || (component && FindReportComponent(real) == component))
        found = i;
    }
  }
  const int builtInIndex = [&] {
    for (int i = 0; i < RMSystemVariableNames().size(); ++i)
      if (RMSystemVariableNames()[i].compare(value, Qt::CaseInsensitive) == 0) return i;
    return -1;
  }();
  if (found >= 0) {
    cmbVal->setCurrentIndex(found);
    FillValueList(found);
    for (int i = 1; i < lstVal->count(); ++i)
      if (dict->AliasToFieldName(lstVal->item(i)->text()).compare(field, Qt::CaseInsensitive) == 0)
        lstVal->setCurrentRow(i);
  } else if (builtInIndex >= 0) {
    cmbVal->setCurrentIndex(cmbVal->count() - 1);
    FillValueList(cmbVal->count() - 1);
    // One is added for the "[None]" row at the top.
    lstVal->setCurrentRow(builtInIndex + 1);
  } else if (value.isEmpty()) {
    lstVal->setCurrentRow(0);
  } else {
    chkExpr->setChecked(true);
    edtExpr->setEnabled(true);
    btnExpr->setEnabled(true);
    edtExpr->setText(value);
    // No row is marked, since the value is none of those listed.
    lstVal->setCurrentRow(-1);
  }
}

// Writes to the variable selected in the tree and does nothing for a category or the placeholder.
// The expression edit goes through ExprEditExit instead, because its variable may no longer be the
// selected one.
void TRMDictForm::StoreValue(const QString& Value) {
  if (QTreeWidgetItem* node = SelectedVarNode()) Variables.SetVariable(EntryName(node), Value);
}

// This changes only what the list offers. The variable keeps its value until a row is clicked.
void TRMDictForm::cmbValClick() { FillValueList(cmbVal->currentIndex()); }

// Stores the value that the clicked row stands for and leaves expression mode, as a variable holds
// either a listed value or an expression.
void TRMDictForm::lstValClick() {
  if (!SelectedVarNode() || lstVal->currentRow() < 0) return;
  {
    endo::ScopedValue<bool> busy(Busy, true);
    chkExpr->setChecked(false);
    edtExpr->clear();
    edtExpr->setEnabled(false);
    btnExpr->setEnabled(false);
  }
  const int row = lstVal->currentRow();
  if (row == 0) {
    StoreValue(QString());
  } else if (cmbVal->currentIndex() == cmbVal->count() - 1) {
    StoreValue(RMSystemVariableNames().value(row - 1));
  } else if (RMActiveReport) {
    TRMDataDictionary* dict = RMActiveReport->Dictionary();
    // Aliases are turned back into real names, so the stored text does not depend on them. Data
    // set Orders with field Amount is stored as Orders."Amount", which RMSplitFieldReference takes
    // apart again in treeVarChange.
    StoreValue(dict->AliasToRealName(cmbVal->currentText()) + QStringLiteral(".\"") +
               dict->AliasToFieldName(lstVal->item(row)->text()) + QLatin1Char('"'));
  }
}

// Switching the box on changes no value yet; the text is stored when the edit is left. Switching
// it off clears the variable's value at once.
void TRMDictForm::chkExprClick() {
  if (Busy) return;
  const bool on = chkExpr->isChecked();
  edtExpr->setEnabled(on);
  btnExpr->setEnabled(on);
  if (!on) {
    edtExpr->clear();
    lstVal->setCurrentRow(0);
    StoreValue(QString());
  }
  // Notes whose text the edit now holds, for ExprEditExit.
  exprVariable_ = EntryName(SelectedVarNode());
}

void TRMDictForm::ExprEditExit() {
  // Writes to the variable noted in exprVariable_ rather than to the selected node, since leaving
  // the edit may go together with a move to another node.
  if (Busy || !chkExpr->isChecked() || exprVariable_.isEmpty()) return;
  // The lookup keeps a variable that has been deleted meanwhile from being entered again by
  // SetVariable.
  if (Variables.IndexOf(exprVariable_) >= 0) Variables.SetVariable(exprVariable_, edtExpr->text());
}

void TRMDictForm::btnExprClick() {
  // The button can be pressed without the edit ever having had the focus, so the variable is noted
  // here too.
  exprVariable_ = EntryName(SelectedVarNode());
  QString expression = edtExpr->text();
  // The expression is edited in a local copy; when false comes back, neither the edit nor the
  // variable changes.
  if (!EditExpression(QString(), expression)) return;
  edtExpr->setText(expression);
  ExprEditExit();
}

// --- field aliases --------------------------------------------------------------------------

void TRMDictForm::BuildFieldAliases() {
  treeFieldAliases->clear();
  lstAllTables->clear();
  // clear() has deleted the nodes, so the pointer to the one being edited must not outlive them.
  aliasNode_ = nullptr;
  QTreeWidgetItem* root = MakeNode(treeFieldAliases->invisibleRootItem(), RMTextOr(45352, "Datasets"), kRoot, {});
  QStringList names;
  RMGetComponentNames(RMActiveReportOwner, &TDataSet::staticMetaObject, names);
  names.sort();
  TRMDataDictionary* dict = RMActiveReport ? RMActiveReport->Dictionary() : nullptr;
  for (const QString& name : names) {
    if (!FindReportComponent(name) || (dict && !dict->IsDataSetAllowed(name))) continue;
    const int i = FieldAliases.IndexOf(name);
    if (FieldAliases.Count() > 0 && i >= 0) {
      // The child gives the node its expand mark without reading the columns yet.
      // treeFieldAliasesExpanding replaces it with the real fields.
      AddPlaceholder(MakeNode(root, AliasText(name, ValueText(FieldAliases, i)), kDataSetNode, name));
    } else {
      AddListItem(lstAllTables, name, 2);
    }
  }
  root->setExpanded(true);
  treeFieldAliases->setCurrentItem(root);
}

void TRMDictForm::treeFieldAliasesExpanding(QTreeWidgetItem* Item) {
  // A lone placeholder child means that the fields have not been loaded. Once they are, expanding
  // again returns here and keeps the nodes as they stand.
  if (Kind(Item) != kDataSetNode || Item->childCount() != 1 || Kind(Item->child(0)) != kPlaceholderNode) return;
  endo::ScopedValue<bool> busy(Busy, true);
  delete Item->takeChild(0);
  const QString dataSet = EntryName(Item);
  QStringList fields;
  RMGetColumnNames(qobject_cast<TDataSet*>(FindReportComponent(dataSet)), fields);
  for (const QString& f : fields) {
    // A field's entry is named "DataSet.Field" and has three states: no entry is a field shown
    // under its own name, an entry with text is an alias, and an empty entry is an excluded field.
    const int i = FieldAliases.IndexOf(dataSet + QLatin1Char('.') + f);
    const QString alias = i >= 0 ? ValueText(FieldAliases, i) : QString();
    QTreeWidgetItem* node = MakeNode(Item, AliasText(f, alias), kFieldNode, f);
    const bool excluded = i >= 0 && alias.isEmpty();
    node->setData(0, kExcludedRole, excluded);
    node->setIcon(0, RMDesignerListIcon(excluded ? 5 : 3));
  }
}

void TRMDictForm::treeFieldAliasesChange() {
  if (Busy) return;
  // Has to run before aliasNode_ moves on: the text still in the edit belongs to the node that is
  // being left.
  edtFieldAliasExit();
  endo::ScopedValue<bool> busy(Busy, true);
  aliasNode_ = treeFieldAliases->currentItem();
  edtFieldAlias->setText(AliasOf(aliasNode_));
  edtFieldAlias->setModified(false);
  chkFieldNoSelect->setChecked(Kind(aliasNode_) == kFieldNode && aliasNode_->data(0, kExcludedRole).toBool());
  chkFieldNoSelect->setEnabled(Kind(aliasNode_) == kFieldNode);
}

void TRMDictForm::edtFieldAliasExit() {
  QTreeWidgetItem* node = aliasNode_;
  // The modified flag is set by typing and not by setText, so merely walking through the tree
  // writes no entries. It is cleared next, which makes a second call for the same text do nothing.
  if (!node || !edtFieldAlias->isModified() || Kind(node) == kRoot) return;
  edtFieldAlias->setModified(false);
  const QString alias = edtFieldAlias->text();
  const QString name = EntryName(node);
  // For a data set the entry stays even with an empty alias, because its presence is what puts the
  // data set in the tree.
  if (Kind(node) == kDataSetNode) {
    FieldAliases.SetVariable(name, alias);
    node->setText(0, AliasText(name, alias));
  } else if (Kind(node) == kFieldNode && !node->data(0, kExcludedRole).toBool()) {
    // An empty alias would read as "excluded": a shown field without an
    // alias has no entry.
    const QString key = EntryName(node->parent()) + QLatin1Char('.') + name;
    // AliasOf shows the field's own name when it has no alias, so a text equal to the name counts
    // as no alias too.
    if (alias.isEmpty() || alias == name)
      FieldAliases.Delete(FieldAliases.IndexOf(key));
    else
      FieldAliases.SetVariable(key, alias);
    node->setText(0, AliasText(name, alias == name ? QString() : alias));
  }
}

// Switching in either direction drops the field's alias: excluding replaces it with an empty
// entry, and including removes the entry. The node and the edit therefore both go back to the
// plain field name.
void TRMDictForm::chkFieldNoSelectClick() {
  QTreeWidgetItem* node = treeFieldAliases->currentItem();
  if (Busy || Kind(node) != kFieldNode) return;
  const QString name = EntryName(node);
  const QString key = EntryName(node->parent()) + QLatin1Char('.') + name;
  const bool exclude = chkFieldNoSelect->isChecked();
  if (exclude)
    FieldAliases.SetVariable(key, QString());
  else
    FieldAliases.Delete(FieldAliases.IndexOf(key));
  node->setData(0, kExcludedRole, exclude);
  node->setText(0, name);
  node->setIcon(0, RMDesignerListIcon(exclude ? 5 : 3));
  edtFieldAlias->setText(name);
  edtFieldAlias->setModified(false);
}

// Moves the selected rows, or all of them, from a list to a tree and gives each an empty entry in
// Aliases, which is what marks it as being in the tree. Both alias pages use it; WithFields is for
// data sets, whose nodes can be expanded.
void TRMDictForm::MoveToTree(QListWidget* List, QTreeWidget* Tree, TRMVariables& Aliases, bool All, bool WithFields) {
  endo::ScopedValue<bool> busy(Busy, true);
  QTreeWidgetItem* root = Tree->topLevelItem(0);
  int firstRow = -1;
  // Runs from the end because takeItem shifts the rows after the one taken. firstRow so ends up as
  // the topmost row moved.
  for (int i = List->count() - 1; i >= 0; --i) {
    QListWidgetItem* item = List->item(i);
    if (!All && !item->isSelected()) continue;
    const QString name = item->text();
    QTreeWidgetItem* node = MakeNode(root, name, WithFields ? kDataSetNode : kDataSourceNode, name);
    if (WithFields) AddPlaceholder(node);
    Aliases.SetVariable(name, QString());
    firstRow = i;
    // takeItem passes ownership to the caller.
    delete List->takeItem(i);
  }
  root->sortChildren(0, Qt::AscendingOrder);
  root->setExpanded(true);
  // The selection stays near where it was, for repeated use of the button. With rows 1 and 3 taken
  // from five, firstRow is 1, three rows are left, and row 1 becomes current.
  if (List->count() > 0 && firstRow >= 0) List->setCurrentRow(std::min(firstRow, List->count() - 1));
}

void TRMDictForm::btnTableAddClick() { MoveToTree(lstAllTables, treeFieldAliases, FieldAliases, false, true); }

void TRMDictForm::btnTableAddAllClick() { MoveToTree(lstAllTables, treeFieldAliases, FieldAliases, true, true); }

void TRMDictForm::btnTableRemoveClick() {
  QTreeWidgetItem* node = treeFieldAliases->currentItem();
  if (Kind(node) != kDataSetNode) return;
  // Any alias still being typed is written first, so that an entry it creates is among those
  // deleted below.
  edtFieldAliasExit();
  endo::ScopedValue<bool> busy(Busy, true);
  const QString name = EntryName(node);
  // Every field entry of the data set goes, listed in the tree or not.
  const QString prefix = name + QLatin1Char('.');
  for (int i = FieldAliases.Count() - 1; i >= 0; --i)
    if (FieldAliases.GetName(i).startsWith(prefix, Qt::CaseInsensitive)) FieldAliases.Delete(i);
  FieldAliases.Delete(FieldAliases.IndexOf(name));
  // Cleared before the node is deleted, as edtFieldAliasExit would otherwise use a freed node.
  // While it is null the alias edit writes nothing.
  aliasNode_ = nullptr;
  delete node;
  AddListItem(lstAllTables, name, 2);
  SortList(lstAllTables);
  treeFieldAliases->setCurrentItem(treeFieldAliases->topLevelItem(0));
}

void TRMDictForm::btnTableRemoveAllClick() {
  // aliasNode_ may point to a node that the loop deletes. With Busy set, treeFieldAliasesChange
  // does not touch it before it is cleared below.
  endo::ScopedValue<bool> busy(Busy, true);
  QTreeWidgetItem* root = treeFieldAliases->topLevelItem(0);
  // Only the tree's data sets go back to the list: the alias list also
  // holds "DataSet.Field" entries.
  while (root->childCount() > 0) {
    QTreeWidgetItem* node = root->takeChild(0);
    AddListItem(lstAllTables, EntryName(node), 2);
    delete node;
  }
  FieldAliases.Clear();
  aliasNode_ = nullptr;
  SortList(lstAllTables);
  treeFieldAliases->setCurrentItem(root);
}

// --- band data sources ----------------------------------------------------------------------

void TRMDictForm::BuildBandDataSources() {
  treeBandDS->clear();
  lstAllBands->clear();
  bandAliasNode_ = nullptr;
  QTreeWidgetItem* root = MakeNode(treeBandDS->invisibleRootItem(), QStringLiteral("Datasources"), kRoot, {});
  QStringList names;
  RMGetComponentNames(RMActiveReportOwner, &TRMDataset::staticMetaObject, names);
  names.sort();
  for (const QString& name : names) {
    const int i = DataSourceAliases.IndexOf(name);
    if (DataSourceAliases.Count() > 0 && i >= 0)
      MakeNode(root, AliasText(name, ValueText(DataSourceAliases, i)), kDataSourceNode, name);
    else
      AddListItem(lstAllBands, name, 6);
  }
  root->setExpanded(true);
  treeBandDS->setCurrentItem(root);
}

void TRMDictForm::treeBandDSChange() {
  if (Busy) return;
  // As on the fields page, the text is stored for the old node before bandAliasNode_ changes.
  edtBandAliasExit();
  endo::ScopedValue<bool> busy(Busy, true);
  bandAliasNode_ = treeBandDS->currentItem();
  edtBandAlias->setText(AliasOf(bandAliasNode_));
  edtBandAlias->setModified(false);
}

void TRMDictForm::edtBandAliasExit() {
  QTreeWidgetItem* node = bandAliasNode_;
  if (!node || !edtBandAlias->isModified() || Kind(node) != kDataSourceNode) return;
  edtBandAlias->setModified(false);
  const QString name = EntryName(node);
  // An empty alias is stored as well and does not remove the entry, since the entry keeps the data
  // source in the tree.
  DataSourceAliases.SetVariable(name, edtBandAlias->text());
  node->setText(0, AliasText(name, edtBandAlias->text()));
}

void TRMDictForm::btnDatasourceAddClick() { MoveToTree(lstAllBands, treeBandDS, DataSourceAliases, false, false); }

void TRMDictForm::btnDatasourceAddAllClick() { MoveToTree(lstAllBands, treeBandDS, DataSourceAliases, true, false); }

void TRMDictForm::btnDatasourceRemoveClick() {
  QTreeWidgetItem* node = treeBandDS->currentItem();
  if (Kind(node) != kDataSourceNode) return;
  // Stores the pending text while its node still exists; the entry is then deleted along with the
  // rest.
  edtBandAliasExit();
  endo::ScopedValue<bool> busy(Busy, true);
  const QString name = EntryName(node);
  DataSourceAliases.Delete(DataSourceAliases.IndexOf(name));
  bandAliasNode_ = nullptr;
  delete node;
  AddListItem(lstAllBands, name, 6);
  SortList(lstAllBands);
  treeBandDS->setCurrentItem(treeBandDS->topLevelItem(0));
}

void TRMDictForm::btnDatasourceRemoveAllClick() {
  endo::ScopedValue<bool> busy(Busy, true);
  QTreeWidgetItem* root = treeBandDS->topLevelItem(0);
  while (root->childCount() > 0) {
    QTreeWidgetItem* node = root->takeChild(0);
    // The real name is read from the node's role, as its text may carry an alias, and this has to
    // happen before the node is deleted.
    AddListItem(lstAllBands, EntryName(node), 6);
    delete node;
  }
  DataSourceAliases.Clear();
  bandAliasNode_ = nullptr;
  SortList(lstAllBands);
  treeBandDS->setCurrentItem(root);
}

// --- keys and drops -------------------------------------------------------------------------

bool TRMDictForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Getting the focus is the moment when typing can begin, so the variable selected now is the one
  // that ExprEditExit will write to.
  if (Watched == edtExpr && Event->type() == QEvent::FocusIn) exprVariable_ = EntryName(SelectedVarNode());
  if (Watched == treeVar && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // A key the in-place editor leaves comes on to the tree: Enter, which
    // has ended the edit (the editor hands its text over afterwards), or
    // Insert. It is the editor's: the tree's commands, and the dialog's
    // default button, wait until the edit has ended.
    if (VarNodeEditing()) {
      switch (key->key()) {
        case Qt::Key_Insert:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Escape:
          return true;
        default:
          return QDialog::eventFilter(Watched, Event);
      }
    }
    switch (key->key()) {
      case Qt::Key_Insert:
        // Ctrl+Insert makes a category and Insert alone a variable. The latter still needs a
        // category or variable to be current, which btnNewVarClick checks.
        if (ctrl)
          btnNewCategoryClick();
        else if (treeVar->currentItem())
          btnNewVarClick();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        btnEditClick();
        return true;
      case Qt::Key_Delete:
        btnDelClick();
        return true;
      case Qt::Key_Escape:
        reject();
        return true;
      default:
        break;
    }
  }
  // On the alias pages Enter moves between the tree and the alias edit;
  // Space toggles the exclude box of a field.
  if ((Watched == treeFieldAliases || Watched == treeBandDS) && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    const bool fields = Watched == treeFieldAliases;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      (fields ? edtFieldAlias : edtBandAlias)->setFocus();
      return true;
    }
    // treeFieldAliasesChange enables the box for field nodes alone, so on other nodes Space keeps
    // its usual meaning in the tree.
    if (fields && key->key() == Qt::Key_Space && chkFieldNoSelect->isEnabled()) {
      // click() is used because it raises clicked, which runs chkFieldNoSelectClick; setChecked
      // would change the box without storing anything.
      chkFieldNoSelect->click();
      return true;
    }
  }
  if ((Watched == edtFieldAlias || Watched == edtBandAlias) && Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const bool fields = Watched == edtFieldAlias;
      // The alias is stored before the focus moves. The editingFinished that may follow finds the
      // modified flag cleared and does nothing.
      fields ? edtFieldAliasExit() : edtBandAliasExit();
      (fields ? treeFieldAliases : treeBandDS)->setFocus();
      return true;
    }
  }
  // A node dragged from a tree onto its page's list goes back to the list.
  const bool tablesDrop = Watched == lstAllTables->viewport();
  if ((tablesDrop || Watched == lstAllBands->viewport()) &&
      (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove || Event->type() == QEvent::Drop)) {
    // The enter and move events derive from QDropEvent, so one cast serves all three types.
    auto* drop = static_cast<QDropEvent*>(Event);
    QTreeWidget* tree = tablesDrop ? treeFieldAliases : treeBandDS;
    // Drags from elsewhere, including the other page's tree, are left to the list itself.
    if (drop->source() != tree) return false;
    drop->acceptProposedAction();
    // The remove handlers act on the tree's current node, not on the data carried by the drag;
    // pressing the mouse on a node to drag it has made it current.
    if (Event->type() == QEvent::Drop) tablesDrop ? btnTableRemoveClick() : btnDatasourceRemoveClick();
    // Stops the list from handling the drop as well and adding an item of its own beside the one
    // that the handler adds.
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}
