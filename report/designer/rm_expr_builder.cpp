// The expression builder.
#include "report/designer/rm_expr_builder.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

#include "platform/core/modal.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_dialog_text.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_functions.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

// Shared by all builders, nested ones included, and kept after they close. They are read when a
// page is first made, to select the entry used last, and written when a page's OK is taken.
QString TRMFormExpressionBuilder::LastExprDataSet;
QString TRMFormExpressionBuilder::LastVarCategory;

namespace {

// A label of 15 and an edit of 20, with 5 left before the next row. It is also the scroll step, so
// one step moves by one argument.
constexpr int kArgRowHeight = 40;  // one argument: label, edit and "..." button
constexpr int kMaxDescriptionLength = 1000;
constexpr QSize kListIconSize(18, 16);
const char* const kOperators[] = {"+", "-", "*", "/", "=", "<", ">", "<>", "<=", ">=", "Not", "And", "Or"};

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption) {
  auto* b = new QPushButton(Caption, Parent);
  b->setObjectName(QString::fromLatin1(Name));
  return b;
}

QListWidget* List(QWidget* Parent, const char* Name, int Icon) {
  auto* l = new TRMIconListBox(RMDesignerListIcon(Icon), Parent);
  l->setObjectName(QString::fromLatin1(Name));
  l->setUniformItemSizes(true);
  return l;
}

void FillList(QListWidget* List, const QStringList& Items) {
  List->clear();
  List->addItems(Items);
}

// The match covers the whole text and ignores case. A remembered name that is no longer in the
// list, or an empty one, falls back to the first entry; an empty list is left without a current
// entry.
void SelectOrFirst(QListWidget* List, const QString& Wanted) {
  if (List->count() == 0) return;
  const QList<QListWidgetItem*> found = List->findItems(Wanted, Qt::MatchFixedString);
  List->setCurrentItem(!Wanted.isEmpty() && !found.isEmpty() ? found.first() : List->item(0));
}

// The entry chosen in a list. Lists act on their selection signal: a mouse
// press makes a row current before it selects it, so a current-row handler
// would read nothing for a click.
QString CurrentText(const QListWidget* List) {
  const QListWidgetItem* item = List->currentItem();
  return item && item->isSelected() ? item->text() : QString();
}

// Null when no report is active; the code that fills the pages then shows empty lists.
TRMDataDictionary* Dictionary() { return RMActiveReport ? RMActiveReport->Dictionary() : nullptr; }

// Also null when the active designer is of another class, so the table-name option is then neither
// loaded nor saved.
TRMDesignerForm* Designer() { return dynamic_cast<TRMDesignerForm*>(RMActiveDesigner); }

}  // namespace

// --- helpers --------------------------------------------------------------------------------

QString StripLineBreaks(const QString& Text) {
  // Breaks are dropped without putting a space in their place: "a +" followed by "b" on the next
  // line becomes "a +b". A word split over two lines is therefore joined.
  QString out;
  out.reserve(Text.size());
  for (QChar c : Text)
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n') && c != QChar::ParagraphSeparator) out += c;
  return out;
}

QString BracketName(const QString& Name) {
  // Upper case serves the test alone; the name is returned in its own case. Total_1 stays as it
  // is, while Page# becomes [Page#] and a quoted field, whose quotes are not plain characters,
  // gets brackets too. An empty name comes back empty.
  const QString upper = Name.toUpper();
  for (QChar c : upper) {
    const bool plain = c == QLatin1Char('.') || c == QLatin1Char('_') ||
                       (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    if (!plain) return QLatin1Char('[') + Name + QLatin1Char(']');
  }
  return Name;
}

QString RMArgumentTypeLabel(QChar Letter) {
  // The letters are those of a function's signature, one for each argument. The match is
  // case-sensitive, and an unknown letter gives an empty label, though its row is still made.
  switch (Letter.unicode()) {
    case 'B':
      return RMLocalizedString(45718);
    case 'D':
      return RMLocalizedString(45716);
    case 'E':
      return RMLocalizedString(45714);
    case 'N':
      return RMLocalizedString(45719);
    case 'S':
      return RMLocalizedString(45717);
    case 'T':
      return RMLocalizedString(45715);
    case 'V':
      return RMLocalizedString(45720);
    default:
      return QString();
  }
}

const QStringList& RMSystemVariableNames() {
  // Entry n here belongs to entry n of RMSystemVariableTexts: the list shows that text and
  // btnInsertVariableClick inserts this name by row number. Both have eight entries, and a change
  // to one needs the same change in the other.
  static const QStringList names{"Page#", "Date", "Time", "Line#", "LineThough#", "Column#", "Current#", "TotalPages"};
  return names;
}

QStringList RMSystemVariableTexts() {
  QStringList out;
  // The ids are not a plain run, 47111 being left out, and their order has to follow
  // RMSystemVariableNames.
  for (int id : {47110, 47112, 47113, 47114, 47115, 47116, 47117, 47118}) out << RMLocalizedString(id);
  return out;
}

QIcon RMDesignerListIcon(int Index) {
  static const QColor colours[] = {QColor(200, 160, 40), QColor(40, 120, 200), QColor(60, 150, 60),
                                   QColor(90, 90, 160),  QColor(160, 60, 160), QColor(170, 170, 170),
                                   QColor(40, 150, 150)};
  constexpr int kIcons = int(std::size(colours));
  // Drawn once and shared by every list and tree of the pickers; never
  // freed, as pixmaps may not outlive the application object.
  static const std::array<QIcon, kIcons>* icons = [] {
    // Runs at the first call, not at program start, because pixmaps need the application object to
    // exist.
    auto* made = new std::array<QIcon, kIcons>;
    for (int i = 0; i < kIcons; ++i) {
      QPixmap pixmap(kListIconSize);
      pixmap.fill(Qt::transparent);
      QPainter p(&pixmap);
      p.setPen(Qt::black);
      p.setBrush(colours[i]);
      p.drawRect(3, 2, 11, 11);
      // The painter has to let go of the pixmap before it is copied into the icon and destroyed at
      // the end of the round.
      p.end();
      (*made)[size_t(i)] = QIcon(pixmap);
    }
    return made;
  }();
  // An index outside the table takes the nearest icon: -1 gives the first and 9 the seventh.
  return (*icons)[size_t(std::clamp(Index, 0, kIcons - 1))];
}

// One icon stands before all rows, so the lists can be filled with plain strings and their items
// carry no icon.
TRMIconListBox::TRMIconListBox(QIcon Icon, QWidget* Parent) : QListWidget(Parent), icon_(std::move(Icon)) {
  setIconSize(kListIconSize);
}

void TRMIconListBox::initViewItemOption(QStyleOptionViewItem* Option) const {
  // The base class fills the option first; run afterwards, it could overwrite the icon set below.
  QListWidget::initViewItemOption(Option);
  // The delegate keeps these for items without an icon of their own.
  Option->features |= QStyleOptionViewItem::HasDecoration;
  Option->icon = icon_;
  Option->decorationSize = kListIconSize;
}

TWordWrapEdit::TWordWrapEdit(QWidget* Parent) : QPlainTextEdit(Parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab moves on to the next control instead of being typed into the expression.
  setTabChangesFocus(true);
}

// --- the form -------------------------------------------------------------------------------

TRMFormExpressionBuilder::TRMFormExpressionBuilder(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMFormExpressionBuilder"));
  setWindowTitle(RMTextOr(45700, "Expression builder"));
  setFont(RMDialogFont());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  PageControl1 = new QStackedWidget(this);
  outer->addWidget(PageControl1);

  // The expression page, made inside the page control so that its controls
  // take the dialog's font once, not again when it is moved there.
  TabSheetExpr = new QWidget(PageControl1);
  lblHeading = new QLabel(RMTextOr(45701, "Expression"), TabSheetExpr);
  lblHeading->setGeometry(20, 10, 397, 18);
  ExprEdit = new TWordWrapEdit(TabSheetExpr);
  ExprEdit->setObjectName(QStringLiteral("ExprEdit"));
  ExprEdit->setGeometry(20, 32, 397, 136);
  InsertGroupBox = new QGroupBox(RMTextOr(45702, "Insert"), TabSheetExpr);
  InsertGroupBox->setGeometry(20, 176, 397, 100);
  btnInsertDataField = Button(InsertGroupBox, "btnInsertDataField", RMTextOr(45703, "Field..."));
  btnInsertVariable = Button(InsertGroupBox, "btnInsertVariable", RMTextOr(45704, "Variable..."));
  btnInsertFunction = Button(InsertGroupBox, "btnInsertFunction", RMTextOr(45705, "Function..."));
  btnInsertDataField->setGeometry(10, 20, 120, 24);
  btnInsertVariable->setGeometry(138, 20, 120, 24);
  btnInsertFunction->setGeometry(266, 20, 120, 24);
  int x = 10;
  // Labels of three letters get 34 pixels and the rest 24, with 4 between them. The thirteen
  // buttons start at 10 and end at 390, inside the group's width of 397.
  for (const char* op : kOperators) {
    QPushButton* b = Button(InsertGroupBox, "OperatorButton", QString::fromLatin1(op));
    const int w = std::strlen(op) > 2 ? 34 : 24;
    b->setGeometry(x, 56, w, 24);
    x += w + 4;
    OperatorButtons.push_back(b);
    // The spaces on both sides keep word operators such as And from running into the names next to
    // them.
    connect(b, &QPushButton::clicked, this,
            [this, b] { InsertAtCaret(QLatin1Char(' ') + b->text() + QLatin1Char(' ')); });
  }
  Button3 = Button(TabSheetExpr, "Button3", RMTextOr(45712, "Validate"));
  btnClearExpr = Button(TabSheetExpr, "btnClearExpr", RMTextOr(45721, "Clear"));
  btnOK = Button(TabSheetExpr, "btnOK", RMTextOr(47000, "OK"));
  btnCancel = Button(TabSheetExpr, "btnCancel", RMTextOr(47001, "Cancel"));
  Button3->setGeometry(20, 290, 75, 25);
  btnClearExpr->setGeometry(100, 290, 75, 25);
  btnOK->setGeometry(262, 290, 75, 25);
  btnCancel->setGeometry(342, 290, 75, 25);
  TabSheetExpr->setMinimumSize(437, 325);
  PageControl1->addWidget(TabSheetExpr);

  // The other pages, with their lists, are made when they are first shown
  // or their controls first used: most uses of the builder never show them.
  auto page = [this] {
    auto* w = new QWidget(PageControl1);
    // Until MakePage adds it to the stack, the page is a plain child of the page control and would
    // otherwise appear over the expression page.
    w->hide();
    return w;
  };
  TabSheetDatabase = page();
  TabSheetVal = page();
  TabSheetFunc = page();
  TabSheetFuncParam = page();
  PageControl1->setCurrentWidget(TabSheetExpr);

  // Handlers.
  connect(btnOK, &QPushButton::clicked, this, [this] {
    // The result is set before accept(), so that reject() and closeEvent(), which test for 1, do
    // not turn an accepted expression into a cancelled one.
    SetResult(ExprResult, 1);
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnClearExpr, &QPushButton::clicked, ExprEdit, &QPlainTextEdit::clear);
  connect(btnInsertDataField, &QPushButton::clicked, this, &TRMFormExpressionBuilder::btnInsertDataFieldClick);
  connect(btnInsertVariable, &QPushButton::clicked, this, &TRMFormExpressionBuilder::btnInsertVariableClick);
  connect(btnInsertFunction, &QPushButton::clicked, this, &TRMFormExpressionBuilder::btnInsertFunctionClick);
}

void TRMFormExpressionBuilder::SetUseTableName(bool Checked) {
  // Kept in a field because the check box does not exist before the database page is made;
  // MakePage then copies the field into the box. From that point the box holds the user's choice,
  // and UseTableNameChecked reads it there.
  useTableName_ = Checked;
  if (chkUseTableName.widget) chkUseTableName.widget->setChecked(Checked);
}

bool TRMFormExpressionBuilder::UseTableNameChecked() const {
  return chkUseTableName.widget ? chkUseTableName.widget->isChecked() : useTableName_;
}

QHBoxLayout* TRMFormExpressionBuilder::OkCancelRow(QWidget* Page, QPushButton*& Ok, const char* OkName,
                                                   const QString& OkText, QPushButton*& Cancel, const char* CancelName,
                                                   int& Result, std::function<bool()> Accepted) {
  // Builds the two buttons of a page and ties them to its result field: 1 for OK, 2 for Cancel.
  // Accepted is asked at the click; if it returns false, nothing is set and the page stays open,
  // and an empty function lets OK through.
  Ok = Button(Page, OkName, OkText);
  Cancel = Button(Page, CancelName, RMTextOr(47001, "Cancel"));
  // Result is captured by reference and written long after this call returns, so it has to be a
  // field of the builder and not a local variable.
  connect(Ok, &QPushButton::clicked, this, [this, &Result, Accepted = std::move(Accepted)] {
    if (!Accepted || Accepted()) SetResult(Result, 1);
  });
  connect(Cancel, &QPushButton::clicked, this, [this, &Result] { SetResult(Result, 2); });
  // The row has no parent yet; the caller adds it to the page's layout, which takes it over.
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(Ok);
  row->addWidget(Cancel);
  return row;
}

void TRMFormExpressionBuilder::MakePage(QWidget* Page) {
  // Being in the stack is the mark of a page already made, so a second call keeps its controls,
  // their entries and their selection.
  if (PageControl1->indexOf(Page) >= 0) return;
  PageControl1->addWidget(Page);
  if (Page == TabSheetDatabase) {
    lstDatasets.widget = List(Page, "lstDatasets", 2);
    lstFields.widget = List(Page, "lstFields", 3);
    chkUseTableName.widget = new QCheckBox(RMTextOr(45722, "Use table name"), Page);
    chkUseTableName->setObjectName(QStringLiteral("chkUseTableName"));
    chkUseTableName->setChecked(useTableName_);
    QStringList items;
    if (TRMDataDictionary* dict = Dictionary()) dict->GetDataSetList(items);
    FillList(lstDatasets, items);
    // The order counts: the data set must be selected before FillFields reads it, and the
    // selection signal is connected further down, so this first fill happens once.
    SelectOrFirst(lstDatasets, LastExprDataSet);
    FillFields();
    auto* layout = new QGridLayout(Page);
    layout->addWidget(new QLabel(RMTextOr(45706, "Table:")), 0, 0);
    layout->addWidget(new QLabel(RMTextOr(45707, "Field:")), 0, 1);
    layout->addWidget(lstDatasets, 1, 0);
    layout->addWidget(lstFields, 1, 1);
    layout->addWidget(chkUseTableName, 2, 0);
    layout->addLayout(OkCancelRow(Page, btnDataFieldOK, "btnDataFieldOK", RMTextOr(47000, "OK"), DataFieldCancelBtn,
                                  "DataFieldCancelBtn", DataFieldResult,
                                  [this] {
                                    // A data set is required and is remembered just when OK is
                                    // taken. A missing field does not stop the page from closing;
                                    // btnInsertDataFieldClick then inserts nothing.
                                    if (CurrentText(lstDatasets).isEmpty()) return false;
                                    LastExprDataSet = CurrentText(lstDatasets);
                                    return true;
                                  }),
                      3, 0, 1, 2);
    connect(lstDatasets, &QListWidget::itemSelectionChanged, this, [this] { FillFields(); });
    // A double click on an entry presses its page's OK.
    connect(lstFields, &QListWidget::itemDoubleClicked, btnDataFieldOK, &QPushButton::click);
  } else if (Page == TabSheetVal) {
    CategoryLB.widget = List(Page, "CategoryLB", 0);
    VarLB.widget = List(Page, "VarLB", 1);
    QStringList items;
    if (TRMDataDictionary* dict = Dictionary()) dict->GetCategoryList(items);
    // The system variables come as a last category that is not from the dictionary. FillVariables
    // and btnInsertVariableClick recognise it by comparing with this same text.
    items << RMLocalizedString(47075);
    FillList(CategoryLB, items);
    SelectOrFirst(CategoryLB, LastVarCategory);
    FillVariables();
    auto* layout = new QGridLayout(Page);
    layout->addWidget(new QLabel(RMTextOr(45708, "Insert variable")), 0, 0, 1, 2);
    layout->addWidget(CategoryLB, 1, 0);
    layout->addWidget(VarLB, 1, 1);
    layout->addLayout(
        OkCancelRow(Page, btnVariableOK, "btnVariableOK", RMTextOr(47000, "OK"), btnVariableCancel, "btnVariableCancel",
                    VariableResult, [this] { return !CurrentText(VarLB).isEmpty(); }),
        2, 0, 1, 2);
    connect(CategoryLB, &QListWidget::itemSelectionChanged, this, [this] { FillVariables(); });
    connect(VarLB, &QListWidget::itemDoubleClicked, btnVariableOK, &QPushButton::click);
  } else if (Page == TabSheetFunc) {
    lstFunc.widget = List(Page, "lstFunc", 4);  // the catalogue gives its names sorted
    FuncName.widget = new QLabel(Page);
    FuncName->setObjectName(QStringLiteral("FuncName"));
    FuncDescription.widget = new QLabel(Page);
    FuncDescription->setObjectName(QStringLiteral("FuncDescription"));
    FuncDescription->setWordWrap(true);
    TreeViewFunctions = new QTreeWidget(Page);
    TreeViewFunctions->setObjectName(QStringLiteral("TreeViewFunctions"));
    TreeViewFunctions->setHeaderHidden(true);
    // The root's caption is handed to the function library as a category name, just like the
    // captions of the nodes below it.
    auto* root = new QTreeWidgetItem(TreeViewFunctions, QStringList{RMTextOr(47348, "All functions")});
    root->setIcon(0, RMDesignerListIcon(4));
    QStringList categories;
    RMFunctionLib()->GetCategoryList(categories);
    for (const QString& category : categories) new QTreeWidgetItem(root, QStringList{category});
    TreeViewFunctions->expandAll();
    connect(lstFunc, &QListWidget::itemSelectionChanged, this, [this] { ShowFunctionEntry(); });
    // Connected before the root is made current, as that change does the first fill. The handler
    // writes to lstFunc, FuncName and FuncDescription, which is why they are created above.
    connect(TreeViewFunctions, &QTreeWidget::currentItemChanged, this, [this] { FillFunctions(); });
    TreeViewFunctions->setCurrentItem(root);  // fills lstFunc
    auto* layout = new QGridLayout(Page);
    layout->addWidget(new QLabel(RMTextOr(45710, "Select function")), 0, 0, 1, 2);
    layout->addWidget(TreeViewFunctions, 1, 0);
    layout->addWidget(lstFunc, 1, 1);
    layout->addWidget(FuncName, 2, 0, 1, 2);
    layout->addWidget(FuncDescription, 3, 0, 1, 2);
    layout->addLayout(
        OkCancelRow(Page, btnFunctionOK, "btnFunctionOK", RMTextOr(45709, "Continue"), btnFunctionCancel,
                    "btnFunctionCancel", FunctionResult, [this] { return !CurrentText(lstFunc).isEmpty(); }),
        4, 0, 1, 2);
    connect(lstFunc, &QListWidget::itemDoubleClicked, btnFunctionOK, &QPushButton::click);
  } else if (Page == TabSheetFuncParam) {
    auto* layout = new QVBoxLayout(Page);
    layout->addWidget(new QLabel(RMTextOr(45711, "Arguments")));
    CopyFuncName = new QLabel(Page);
    CopyFuncDescription = new QLabel(Page);
    CopyFuncDescription->setWordWrap(true);
    layout->addWidget(CopyFuncName);
    layout->addWidget(CopyFuncDescription);
    FuncParamSB = new QScrollArea(Page);
    FuncParamSB->setObjectName(QStringLiteral("FuncParamSB"));
    // The argument rows are placed by hand at fixed positions, so the scroll area must not resize
    // their container.
    FuncParamSB->setWidgetResizable(false);
    FuncParamSB->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(FuncParamSB, 1);
    // No condition is given: OK is accepted with empty arguments too.
    layout->addLayout(OkCancelRow(Page, btnFuncParamOk, "btnFuncParamOk", RMTextOr(47000, "OK"), btnFuncArgCancel,
                                  "btnFuncArgCancel", FuncParamResult, {}));
  }
}

TRMFormExpressionBuilder::~TRMFormExpressionBuilder() {
  // A loop still waiting here would wait on a freed window.
  for (QEventLoop* loop : loops_) loop->quit();
}

void TRMFormExpressionBuilder::SetResult(int& Field, int Value) {
  // The value is stored before the loops are woken, because each one tests it on waking. A loop
  // whose own result is still 0 simply goes back to waiting, so quitting all of them does no harm
  // to an outer one.
  Field = Value;
  for (QEventLoop* loop : loops_) loop->quit();
  if (OnResult) OnResult();
}

void TRMFormExpressionBuilder::reject() {
  // An expression already accepted keeps its 1. Otherwise 2 also ends an open sub-page, since
  // RunSubPage waits just as long as ExprResult is 0.
  if (ExprResult != 1) SetResult(ExprResult, 2);
  // An argument builder running inside ends with this one.
  if (NestedBuilder) NestedBuilder->reject();
  QDialog::reject();
}

void TRMFormExpressionBuilder::closeEvent(QCloseEvent* Event) {
  // Closing the window counts as Cancel, so the loops that wait on ExprResult end here as well.
  if (ExprResult != 1) {
    reject();
    Event->accept();
    return;
  }
  QDialog::closeEvent(Event);
}

void TRMFormExpressionBuilder::InsertAtCaret(const QString& Text) {
  ExprEdit->insertPlainText(Text);  // replaces the selection, caret after it
  ExprEdit->setFocus();
}

// Shows a page and returns when it is finished, by running an event loop inside the call. Result
// is then 1 or 2, or still 0 if the whole builder was closed instead, which is why callers test
// ExprResult too. The lists keep their selection, and callers read it afterwards.
void TRMFormExpressionBuilder::RunSubPage(QWidget* Page, int& Result) {
  MakePage(Page);
  PageControl1->setCurrentWidget(Page);
  // The field still holds the outcome of the page's last use; without the reset the loop below
  // would not run at all.
  Result = 0;
  QEventLoop loop;
  // The loop lives on this call's stack, so its pointer has to be taken out again before the call
  // ends. Sub-pages finish in the reverse order of their start, so the last entry is this one.
  loops_.push_back(&loop);
  while (Result == 0 && ExprResult == 0) loop.exec();
  loops_.pop_back();
  PageControl1->setCurrentWidget(TabSheetExpr);
  ExprEdit->setFocus();
}

void TRMFormExpressionBuilder::FillFields() {
  QStringList fields;
  const QString dataSet = CurrentText(lstDatasets);
  // Without a dictionary or a selected data set the list is emptied, so fields of an earlier data
  // set do not stay behind.
  if (TRMDataDictionary* dict = Dictionary(); dict && !dataSet.isEmpty()) dict->GetFieldList(dataSet, fields);
  FillList(lstFields, fields);
}

void TRMFormExpressionBuilder::FillVariables() {
  // The system category is tested first and works without a report; other categories need the
  // dictionary.
  const QString category = CurrentText(CategoryLB);
  QStringList vars;
  if (category == RMLocalizedString(47075))
    vars = RMSystemVariableTexts();
  else if (TRMDataDictionary* dict = Dictionary(); dict && !category.isEmpty())
    dict->GetVariableList(category, vars);
  FillList(VarLB, vars);
}

void TRMFormExpressionBuilder::FillFunctions() {
  QStringList names;
  if (QTreeWidgetItem* node = TreeViewFunctions->currentItem()) RMFunctionLib()->GetFunctionList(node->text(0), names);
  FillList(lstFunc, names);
  // Selecting the first name lets the page's OK work at once. The call below also covers an empty
  // list, where the old name and description must be cleared.
  if (lstFunc->count() > 0) lstFunc->setCurrentRow(0);
  ShowFunctionEntry();
}

void TRMFormExpressionBuilder::ShowFunctionEntry() {
  const QString name = CurrentText(lstFunc);
  if (name.isEmpty()) {
    FuncName->clear();
    FuncDescription->clear();
    return;
  }
  const QString description = RMFunctionLib()->GetDescription(name);
  // The text before the first bar is the heading and the rest the description: "Foo(a)|Adds a"
  // shows "Foo(a)" and "Adds a". Without a bar the whole text is the heading and the description
  // stays empty.
  const int bar = description.indexOf(QLatin1Char('|'));
  // A function described by no text still shows its name.
  if (description.isEmpty())
    FuncName->setText(name);
  else
    FuncName->setText(bar < 0 ? description : description.left(bar));
  FuncDescription->setText(bar < 0 ? QString() : description.mid(bar + 1).left(kMaxDescriptionLength));
}

void TRMFormExpressionBuilder::btnInsertDataFieldClick() {
  RunSubPage(TabSheetDatabase, DataFieldResult);
  if (DataFieldResult != 1 || ExprResult != 0) return;
  const QString dataSet = CurrentText(lstDatasets), field = CurrentText(lstFields);
  if (dataSet.isEmpty() || field.isEmpty()) return;
  const QString quoted = QLatin1Char('"') + field + QLatin1Char('"');
  // For data set Sales and field Price this gives [Sales."Price"] with the box checked and
  // ["Price"] without it. The quotes alone are enough to make BracketName add the brackets.
  InsertAtCaret(BracketName(chkUseTableName->isChecked() ? dataSet + QLatin1Char('.') + quoted : quoted));
}

void TRMFormExpressionBuilder::btnInsertVariableClick() {
  RunSubPage(TabSheetVal, VariableResult);
  if (VariableResult != 1 || ExprResult != 0) return;
  const QString category = CurrentText(CategoryLB);
  const int row = VarLB->currentRow();
  if (row < 0) return;
  // The list shows localized texts for system variables, but the expression needs their fixed
  // names, so the row number is looked up: row 3 gives Line#, inserted as [Line#]. For dictionary
  // variables the shown text is the name itself.
  SelectedVariable = category == RMLocalizedString(47075) ? RMSystemVariableNames().value(row) : CurrentText(VarLB);
  LastVarCategory = category;
  if (!SelectedVariable.isEmpty()) InsertAtCaret(BracketName(SelectedVariable));
}

void TRMFormExpressionBuilder::btnInsertFunctionClick() {
  RunSubPage(TabSheetFunc, FunctionResult);
  if (FunctionResult != 1 || ExprResult != 0) return;
  const QString name = CurrentText(lstFunc);
  if (name.isEmpty()) return;
  const QString signature = RMFunctionLib()->GetSignature(name);
  // No signature means no arguments: the name goes in without parentheses and the argument page is
  // skipped.
  if (signature.isEmpty()) {
    InsertAtCaret(BracketName(name));
    return;
  }
  // RunSubPage would make the page too, but its labels and scroll area are filled before that
  // call.
  MakePage(TabSheetFuncParam);
  CopyFuncName->setText(FuncName->text());
  CopyFuncDescription->setText(FuncDescription->text());
  // The rows are placed against the scroll box's width as laid out.
  PageControl1->setCurrentWidget(TabSheetFuncParam);
  // Forces the layout now; otherwise the viewport's width read below could still be that of a page
  // not yet laid out.
  TabSheetFuncParam->layout()->activate();
  auto* content = new QWidget;
  // The lower limit keeps the edits at 60 pixels or more, as they take the width less 60.
  const int width = std::max(120, FuncParamSB->viewport()->width());
  // One row for each letter. Row 2 has its label at 80 and its edit at 95; the edit ends 50 pixels
  // before the right edge and the button starts 40 before it.
  for (int i = 0; i < signature.size(); ++i) {
    auto* label = new QLabel(RMArgumentTypeLabel(signature[i]), content);
    label->setGeometry(10, i * kArgRowHeight, width - 60, 15);
    auto* edit = new QLineEdit(content);
    edit->setGeometry(10, i * kArgRowHeight + 15, width - 60, 20);
    edit->setProperty("Tag", i);
    auto* button = new QPushButton(QStringLiteral("..."), content);
    button->setGeometry(width - 40, i * kArgRowHeight + 15, 20, 20);
    button->setProperty("Tag", i);
    connect(button, &QPushButton::clicked, this, [this, i] { ArgButtonClick(i); });
    ArgEdits.push_back(edit);
    ArgButtons.push_back(button);
  }
  // The size must be set by hand, as the scroll area does not resize its widget and the rows have
  // no layout.
  content->resize(width, kArgRowHeight * int(signature.size()));
  FuncParamSB->setWidget(content);
  FuncParamSB->verticalScrollBar()->setSingleStep(kArgRowHeight);
  RunSubPage(TabSheetFuncParam, FuncParamResult);
  // The texts are collected before the rows are deleted below, whichever way the page ended; the
  // insertion itself waits for OK. Name Foo with 1 and x gives Foo(1,x).
  QStringList arguments;
  for (QLineEdit* edit : ArgEdits)
    if (!edit->text().isEmpty()) arguments << edit->text();
  // The lists hold plain pointers into the container that is about to be deleted, so they are
  // emptied first. The next function starts its rows at index 0 again.
  ArgEdits.clear();
  ArgButtons.clear();
  // setWidget gave the container to the scroll area; takeWidget hands it back, so it has to be
  // deleted here, together with its labels, edits and buttons.
  delete FuncParamSB->takeWidget();
  if (FuncParamResult == 1 && ExprResult == 0)
    InsertAtCaret(name + QLatin1Char('(') + arguments.join(QLatin1Char(',')) + QLatin1Char(')'));
}

void TRMFormExpressionBuilder::ArgButtonClick(int Index) {
  if (Index < 0 || Index >= int(ArgEdits.size())) return;
  // The nested builder runs an event loop, during which this window and its edits can go away. The
  // guarded pointer turns null then, and it is tested before each later use.
  QPointer<QLineEdit> edit = ArgEdits[size_t(Index)];
  QString argument = edit->text();
  // The heading names the argument's number and the function; without a
  // text for it the nested builder keeps its own.
  const QString heading = RMLocalizedString(45728);
  // The index counts from 0 and the heading from 1, so Index 0 is shown as argument 1.
  const QString formatted = heading.isEmpty() ? QString() : heading.arg(Index + 1).arg(CopyFuncName->text());
  // A cancelled edit empties argument, so the text is written back on success alone and the row
  // otherwise keeps what it had.
  if (EditExpression(formatted, argument, this) && edit) edit->setText(argument);
  if (ExprResult != 0 || !edit) return;  // this builder was closed meanwhile
  PageControl1->setCurrentWidget(TabSheetFuncParam);
  edit->setFocus();
  edit->selectAll();
}

// --- EditExpression -------------------------------------------------------------------------

bool EditExpression(const QString& Heading, QString& Expression, TRMFormExpressionBuilder* Parent) {
  // Runs one builder, as a modal window or, with a Parent, as a panel inside the parent. On
  // success Expression holds the new text and the result is true; on cancel it is emptied and the
  // result is false, so a caller that needs the old text must pass a copy.
  TRMFormExpressionBuilder* builder = new TRMFormExpressionBuilder(Parent);
  QPointer<TRMFormExpressionBuilder> guard(builder);
  // Runs on leaving the function, after the result has been read. It hands the table-name choice
  // back to the designer, even after a cancel, and deletes the builder unless that has already
  // happened.
  struct Cleanup {
    QPointer<TRMFormExpressionBuilder>& b;
    ~Cleanup() {
      if (!b) return;
      if (TRMDesignerForm* d = Designer()) d->UseTableName = b->UseTableNameChecked();
      delete b.data();
    }
  } cleanup{guard};
  if (TRMDesignerForm* d = Designer()) builder->SetUseTableName(d->UseTableName);
  if (Parent) {
    // Makes the dialog an ordinary child widget instead of a window of its own, so its geometry is
    // taken in the parent's coordinates.
    builder->setWindowFlags(Qt::Widget);
    // It lies over the whole of its parent's client and paints its own
    // background: the parent's argument page must neither show through nor
    // take clicks. A skinned parent's caption and frame lie outside the client.
    builder->setAutoFillBackground(true);
    builder->setGeometry(Parent->contentsRect());
    // Lets the parent's reject() close this builder with it.
    Parent->NestedBuilder = builder;
  }
  if (!Heading.isEmpty()) builder->lblHeading->setText(Heading);
  builder->ExprEdit->setPlainText(Expression);
  builder->ExprEdit->selectAll();
  builder->ExprResult = 0;
  if (Parent) {
    builder->show();
    builder->ExprEdit->setFocus();
    QEventLoop loop;
    // The callback fires for sub-page results as well. ExprResult is still 0 then, so the loop
    // below starts waiting again.
    builder->OnResult = [&loop] { loop.quit(); };
    QObject::connect(builder, &QObject::destroyed, &loop, &QEventLoop::quit);
    while (guard && guard->ExprResult == 0) loop.exec();
    // The callback refers to the loop on this stack frame and must not stay behind when the frame
    // ends.
    if (guard) guard->OnResult = nullptr;
  } else {
    builder->ExprEdit->setFocus();
    const int shown = endo::ShowModal(builder);
    // Covers a dialog that ended without a recorded result; its modal code then decides between 1
    // and 2.
    if (guard && guard->ExprResult == 0) guard->ExprResult = shown == QDialog::Accepted ? 1 : 2;
  }
  // If the builder was destroyed while waiting, the guard is null and the call counts as
  // cancelled.
  const bool ok = guard && guard->ExprResult == 1;
  Expression = ok ? StripLineBreaks(guard->ExprEdit->toPlainText()) : QString();
  return ok;
}
