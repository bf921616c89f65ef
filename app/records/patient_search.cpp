/*
 * Turns the fields of two dialogs into search terms, has a bound SQL statement built from them and
 * runs it on a query. Task_form owns its query: every search refills its grid, a move of the
 * current row stores that row's ID, and choosing sets a flag and accepts, so the caller reads both
 * after the window closes. TForm13 runs on a query that belongs to its caller, and its two search
 * buttons do nothing until that query has been handed over. Both windows read dates through
 * ReadDateEditor and give up the action when it returns false, before any query runs.
 */
#include "app/records/patient_search.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/data/data_module.h"
#include "app/data/record_queries.h"
#include "app/shell/form_controls.h"
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/editors/date_edit.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/jet_dialect.h"

namespace endo::app {

// A true result does not mean that there is a date: callers must still test the optional, which is
// empty for a blank editor. On false the user has already been told, so callers just return.
bool ReadDateEditor(TDBDateTimeEditEh* edit, const QString& caption, std::optional<QDate>* date, QWidget* parent) {
  if (ReadDateText(edit->GetText(), date)) return true;
  // Both markers are filled by one arg() call, which replaces them in a single pass. With two
  // chained calls, a typed text that itself contains a marker such as %1 would be changed again.
  MessageDlg(QStringLiteral("%1不是有效的日期：%2").arg(caption, edit->GetText().trimmed()), mtError, mbOK, parent);
  return false;
}

}  // namespace endo::app

namespace {

// Has the ten positions of a yyyy-MM-dd text with the digits left as spaces, so it fits the date
// editor and reads back as no date instead of as an error.
const QString kBlankDate = QStringLiteral("    -  -  ");

QString Today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

// The boxes are editable, so currentText() gives whatever stands in the edit line, picked or
// typed. Searches therefore must not assume that the text is one of the list's items.
QComboBox* MakeCombo(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->setEditable(true);
  return box;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

}  // namespace

// ---- Task_form -------------------------------------------------------------

Task_form::Task_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ask_form"));
  setWindowTitle(QStringLiteral("病人信息查询"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // Both queries share the application's connection but are separate objects: ADOQuery1 holds the
  // result list and ADOASK the word lists, so filling the boxes never moves the current row of the
  // results.
  TADOConnection* connection = DataModuleConnection();
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOQuery1->SetConnection(connection);
  ADOASK = new TADOQuery(this);
  ADOASK->setObjectName(QStringLiteral("ADOASK"));
  ADOASK->SetConnection(connection);
  DataSource1 = new TDataSource(this);
  DataSource1->setObjectName(QStringLiteral("DataSource1"));
  DataSource1->SetDataSet(ADOQuery1);
  DataSource1->OnDataChange = [this](TDataSource*, TField*) { DataSource1DataChange(); };

  auto* criteria = new QGroupBox(QStringLiteral("检索条件"), this);
  Edit2 = MakeEdit(criteria, "Edit2");
  Edit1 = MakeEdit(criteria, "Edit1");
  Edit3 = MakeEdit(criteria, "Edit3");
  ComboBox1 = MakeCombo(criteria, "ComboBox1");
  ComboBox1->addItems({QStringLiteral("男"), QStringLiteral("女")});
  // Adding items to an empty combo box selects the first one. Without this reset the window would
  // start with "男" as a search condition nobody chose.
  ComboBox1->setCurrentIndex(-1);
  DBDateTimeEditEh1 = endo::app::MakeDateEditor(criteria, "DBDateTimeEditEh1");
  ComboBox2 = MakeCombo(criteria, "ComboBox2");
  Edit4 = MakeEdit(criteria, "Edit4");
  ComboBox3 = MakeCombo(criteria, "ComboBox3");
  ComboBox4 = MakeCombo(criteria, "ComboBox4");
  ComboBox5 = MakeCombo(criteria, "ComboBox5");
  ComboBox6 = MakeCombo(criteria, "ComboBox6");
  BitBtn1 = endo::app::MakePushButton(criteria, "BitBtn1", QStringLiteral("  检索"));
  BitBtn2 = endo::app::MakePushButton(criteria, "BitBtn2", QStringLiteral("今日全部"));
  BitBtn3 = endo::app::MakePushButton(criteria, "BitBtn3", QStringLiteral("  选择"));
  BitBtn4 = endo::app::MakePushButton(criteria, "BitBtn4", QStringLiteral("清空选项"));
  auto* grid = new QGridLayout(criteria);
  const std::pair<const char*, QWidget*> fields[] = {{"内镜编号：", Edit2},
                                                     {"姓名：", Edit1},
                                                     {"住(门)号：", Edit3},
                                                     {"性别：", ComboBox1},
                                                     {"检查日期：", DBDateTimeEditEh1},
                                                     {"科别：", ComboBox2},
                                                     {"床号：", Edit4},
                                                     {"送检医师：", ComboBox3},
                                                     {"检查医师：", ComboBox4},
                                                     {"检查项目：", ComboBox5},
                                                     {"临床诊断：", ComboBox6}};
  // Each field takes two of six columns, label then editor, three fields to a row. Field 7,
  // "送检医师：", lands in row 7 / 3 = 2 at columns 2 and 3. The eleven fields fill rows 0 to 3, which
  // is why the buttons go to row 4; a thirteenth field would collide with them.
  int i = 0;
  for (const auto& [caption, widget] : fields) {
    grid->addWidget(new QLabel(QString::fromUtf8(caption), criteria), i / 3, (i % 3) * 2);
    grid->addWidget(widget, i / 3, (i % 3) * 2 + 1);
    ++i;
  }
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4}) buttons->addWidget(b);
  grid->addLayout(buttons, 4, 0, 1, 6);

  auto* results = new QGroupBox(QStringLiteral("检索结果"), this);
  DBGridEh1 = new TDBGridEh(results);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh1->setToolTip(QStringLiteral("双击选取病人！并关闭查询窗口。(姓名，检查项目，临床诊断可进行模糊查询)"));
  DBGridEh1->LockLayout();
  struct Column {
    const char* field;
    const char* title;
    int width;  // 0: the grid's default
  } const columns[] = {
      {"Id", "内镜编号", 100},  {"xm", "姓名", 0},      {"xb", "性别", 30}, {"nl", "年龄", 30},
      {"Jcrq", "检查日期", 75}, {"Kb", "科别", 50},     {"Ch", "床号", 0},  {"Zyh", "住院（门诊）号", 90},
      {"Jcys", "检查医师", 0},  {"Sjys", "送检医师", 0}};
  for (const Column& c : columns) {
    TColumnEh* column = DBGridEh1->Columns().Add();
    column->SetFieldName(QLatin1String(c.field));
    column->Title().SetCaption(QString::fromUtf8(c.title));
    if (c.width) column->SetWidth(c.width);
  }
  // The grid is for choosing only: whole rows are selected and editing is switched off, so a
  // double click can mean "take this patient" and no search result can be changed here.
  DBGridEh1->SetOptions((DBGridEh1->Options() | dgRowSelect) & ~dgEditing);
  DBGridEh1->SetReadOnly(true);
  DBGridEh1->UnlockLayout();
  DBGridEh1->SetDataSource(DataSource1);
  DBGridEh1->OnDblClick = [this](QObject*) { DBGridEh1DblClick(); };
  auto* resultLayout = new QVBoxLayout(results);
  resultLayout->addWidget(DBGridEh1);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(criteria);
  layout->addWidget(results, 1);
  resize(760, 560);

  connect(BitBtn1, &QPushButton::clicked, this, &Task_form::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &Task_form::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &Task_form::BitBtn3Click);
  connect(BitBtn4, &QPushButton::clicked, this, &Task_form::BitBtn4Click);
  // textChanged also fires when code changes the text, not just on typing. Every place that clears
  // Edit1 therefore has to raise clearing_ first, or it starts a search halfway through its work.
  connect(Edit1, &QLineEdit::textChanged, this, &Task_form::Edit1Change);
  // Lets the name field keep the focus while arrows and Enter act on the result list; see
  // eventFilter.
  Edit1->installEventFilter(this);
}

// The child objects are still alive in this body; Qt deletes them later, in the base class
// destructors. This is the last point where the grid and its source can be parted in a chosen
// order.
Task_form::~Task_form() {
  // The grid lets go of the data source before the query goes.
  DBGridEh1->SetDataSource(nullptr);
}

void Task_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. They must not reset the search the user is in the middle of.
  if (!event->spontaneous()) FormActivate();
}

// Prepares the window for a new choice each time it is shown, as the same object may be shown more
// than once. The flag is dropped first, so closing without choosing cannot pass for a choice made
// last time. The word table is read once and then filtered five times, which saves a query per
// box.
void Task_form::FormActivate() {
  chosen_ = false;
  BitBtn2Click();
  ADOASK->Close();
  ADOASK->SQL()->SetText(QStringLiteral("select * from other"));
  ADOASK->Open();
  FillWordList(ComboBox3, QStringLiteral("sjxm"));
  FillWordList(ComboBox4, QStringLiteral("jcxm"));
  FillWordList(ComboBox6, QStringLiteral("zd"));
  FillWordList(ComboBox5, QStringLiteral("bw"));
  FillWordList(ComboBox2, QStringLiteral("kb"));
  // FillWordList leaves its last filter on the query, so it is taken off here after the final box.
  ADOASK->SetFiltered(false);
  DBDateTimeEditEh1->SetText(Today());
}

// Needs ADOASK open on the word table. It narrows the open rows to one category with a filter and
// adds their names in row order; a category without rows leaves the box empty but still open to
// typing.
void Task_form::FillWordList(QComboBox* box, const QString& category) {
  box->clear();
  ADOASK->SetFilter(QStringLiteral("nb=") + endo::db::JetStringLiteral(category));
  ADOASK->SetFiltered(true);
  for (ADOASK->First(); !ADOASK->Eof(); ADOASK->Next())
    box->addItem(ADOASK->FieldByName(QStringLiteral("name"))->AsString());
  // The first item added became the current one and would count as a condition in the next search.
  // Index and edit text are both reset because a search reads the edit text.
  box->setCurrentIndex(-1);
  box->setEditText(QString());
}

// Lists today's examinations without looking at the fields: the statement binds only the current
// date. The fields it resets are set to match what is then shown.
void Task_form::BitBtn2Click() {
  // The old value is put back at the end instead of a plain false, so a caller that is itself
  // emptying fields would keep its guard.
  const bool wasClearing = clearing_;
  clearing_ = true;  // emptying the name is no search of its own
  DBDateTimeEditEh1->SetText(Today());
  Edit1->clear();
  Edit2->clear();
  Edit3->clear();
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString());
  clearing_ = wasClearing;
  endo::app::RunBoundQuery(ADOQuery1, {QStringLiteral("select * from data where Jcrq=:name order by Index DESC"),
                                       {{QStringLiteral("name"), QDate::currentDate()}}});
}

// Builds one condition list from all eleven fields and joins it with AND. An unreadable date stops
// the search and leaves the previous results in the grid.
void Task_form::BitBtn1Click() {
  std::optional<QDate> date;
  if (!endo::app::ReadDateEditor(DBDateTimeEditEh1, QStringLiteral("检查日期"), &date, this)) return;
  using endo::app::SearchTerm;
  // The last member is true for name, examination item and clinical diagnosis, the three fields
  // the grid's tooltip offers for fuzzy search. A blank date is passed as an invalid QVariant, so
  // it counts as an empty term like an empty text does.
  const QList<SearchTerm> terms = {
      {QStringLiteral("xm"), Edit1->text(), true},
      {QStringLiteral("ID"), Edit2->text(), false},
      {QStringLiteral("xb"), ComboBox1->currentText(), false},
      {QStringLiteral("zyh"), Edit3->text(), false},
      {QStringLiteral("Jcrq"), date ? QVariant(*date) : QVariant(), false},
      {QStringLiteral("kb"), ComboBox2->currentText(), false},
      {QStringLiteral("ch"), Edit4->text(), false},
      {QStringLiteral("sjys"), ComboBox3->currentText(), false},
      {QStringLiteral("jcys"), ComboBox4->currentText(), false},
      {QStringLiteral("jcxm"), ComboBox5->currentText(), true},
      {QStringLiteral("lczd"), ComboBox6->currentText(), true},
  };
  endo::app::BoundStatement statement =
      endo::app::SearchStatement(terms, QStringLiteral("AND"), QStringLiteral(" ORDER BY Index DESC"));
  // An empty statement means that no field held a condition. Here that lists the whole table,
  // whereas TForm13 treats the same case as a mistake and asks for a condition.
  if (statement.text.isEmpty()) statement.text = QStringLiteral("select * from data order by Index DESC");
  endo::app::RunBoundQuery(ADOQuery1, statement);
}

// The flag must be set before accept(), since the caller may go on as soon as the window closes.
// Cancelling or closing the window does not pass through here and leaves it false.
void Task_form::BitBtn3Click() {
  chosen_ = true;
  accept();
}

// Empties all criteria under the guard and then searches once. Without the guard, clearing the
// name would start an extra search with the other fields still filled.
void Task_form::BitBtn4Click() {
  clearing_ = true;
  Edit1->clear();
  ComboBox1->setCurrentIndex(-1);
  ComboBox1->setEditText(QString());
  Edit2->clear();
  for (QComboBox* box : {ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6}) {
    box->setCurrentIndex(-1);
    box->setEditText(QString());
  }
  Edit4->clear();
  Edit3->clear();
  // The date is blanked, not set to today as in BitBtn2Click. With today's date left in, the
  // search below would still be limited to one day.
  DBDateTimeEditEh1->SetText(kBlankDate);
  clearing_ = false;
  // The list shows what the cleared criteria match: every examination.
  BitBtn1Click();
}

// Runs as the data source reports a change, so moving in the grid, the arrow keys in the name
// field and a new search all keep the ID current. The test comes first because there is no row to
// read a field from in a closed or empty result.
void Task_form::DataSource1DataChange() {
  if (ADOQuery1->Active() && !ADOQuery1->IsEmpty())
    chosenId_ = ADOQuery1->FieldByName(QStringLiteral("ID"))->AsString();
}

void Task_form::DBGridEh1DblClick() { BitBtn3Click(); }

// Searches again on every change of the name, together with all other criteria. As the window
// opens with today's date filled in, typing a name looks among today's examinations until the date
// is cleared or changed.
void Task_form::Edit1Change() {
  if (!clearing_) BitBtn1Click();
}

// Handles four keys of the name field and swallows them by returning true, so Enter does not also
// reach the dialog, where it could press a button. Up and Down move the query itself; grid and
// chosen ID follow through the data source. Other keys go on and edit the name.
bool Task_form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up:
        if (ADOQuery1->Active()) ADOQuery1->Prior();
        return true;
      case Qt::Key_Down:
        if (ADOQuery1->Active()) ADOQuery1->Next();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        BitBtn3Click();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- TForm13 ---------------------------------------------------------------

TForm13::TForm13(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("form13"));
  setWindowTitle(QStringLiteral("检索条件"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto* conditions = new QGroupBox(QStringLiteral("检查条件"), this);
  Edit_xm = MakeEdit(conditions, "Edit_xm");
  Edit_ID = MakeEdit(conditions, "Edit_ID");
  Edit1 = MakeEdit(conditions, "Edit1");
  Edit2 = MakeEdit(conditions, "Edit2");
  kb_Cmb = MakeCombo(conditions, "kb_Cmb");
  cmbzzys = MakeCombo(conditions, "cmbzzys");
  jcxm_Cmb = MakeCombo(conditions, "jcxm_Cmb");
  Edit_nl = MakeEdit(conditions, "Edit_nl");
  Edit4 = MakeEdit(conditions, "Edit4");
  auto* form = new QFormLayout(conditions);
  form->addRow(QStringLiteral("病人姓名"), Edit_xm);
  form->addRow(QStringLiteral("内窥编号"), Edit_ID);
  form->addRow(QStringLiteral("患者床号"), Edit1);
  form->addRow(QStringLiteral("检查医师"), Edit2);
  form->addRow(QStringLiteral("患者科室"), kb_Cmb);
  form->addRow(QStringLiteral("送检医师"), cmbzzys);
  form->addRow(QStringLiteral("检查项目"), jcxm_Cmb);
  form->addRow(QStringLiteral("病人年龄"), Edit_nl);
  form->addRow(QStringLiteral("住院（门诊）号："), Edit4);
  RG_xb = new QGroupBox(QStringLiteral("性别"), conditions);
  RG_xb->setObjectName(QStringLiteral("RG_xb"));
  auto* sexLayout = new QHBoxLayout(RG_xb);
  // "*" stands for either sex and starts out checked; BitBtn1Click turns it into an empty term.
  const char* const sexes[] = {"男", "女", "*"};
  for (int i = 0; i < 3; ++i) {
    RG_xb_items[i] = new QRadioButton(QString::fromUtf8(sexes[i]), RG_xb);
    sexLayout->addWidget(RG_xb_items[i]);
  }
  RG_xb_items[2]->setChecked(true);
  form->addRow(RG_xb);

  // Radio buttons exclude each other within one parent widget. Sex, mode and logic therefore each
  // need a box of their own, or checking one would uncheck a choice in another group.
  auto* mode = new QGroupBox(this);
  auto* modeLayout = new QHBoxLayout(mode);
  chkif = new QRadioButton(QStringLiteral("按条件查询"), mode);
  chkif->setObjectName(QStringLiteral("chkif"));
  chkAll = new QRadioButton(QStringLiteral("全部记录"), mode);
  chkAll->setObjectName(QStringLiteral("chkAll"));
  chkif->setChecked(true);
  modeLayout->addWidget(chkif);
  modeLayout->addWidget(chkAll);
  auto* logic = new QGroupBox(this);
  logic->setObjectName(QStringLiteral("RadioGroup1"));
  auto* logicLayout = new QHBoxLayout(logic);
  RadioGroup1_items[0] = new QRadioButton(QStringLiteral("逻辑与"), logic);
  RadioGroup1_items[1] = new QRadioButton(QStringLiteral("逻辑或"), logic);
  RadioGroup1_items[0]->setChecked(true);
  logicLayout->addWidget(RadioGroup1_items[0]);
  logicLayout->addWidget(RadioGroup1_items[1]);

  auto* dates = new QGroupBox(QStringLiteral("日期查询"), this);
  fromdate = endo::app::MakeDateEditor(dates, "fromdate");
  todate = endo::app::MakeDateEditor(dates, "todate");
  auto* dateLayout = new QFormLayout(dates);
  dateLayout->addRow(QStringLiteral("从："), fromdate);
  dateLayout->addRow(QStringLiteral("到："), todate);

  BitBtn1 = endo::app::MakePushButton(this, "BitBtn1", QStringLiteral("项目查询"));
  BitBtn1->setDefault(true);
  BitBtn2 = endo::app::MakePushButton(this, "BitBtn2", QStringLiteral("取 消"));
  BitBtn3 = endo::app::MakePushButton(this, "BitBtn3", QStringLiteral("日期查询"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {BitBtn1, BitBtn3, BitBtn2}) buttons->addWidget(b);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(conditions);
  layout->addWidget(mode);
  layout->addWidget(logic);
  layout->addWidget(dates);
  layout->addLayout(buttons);

  connect(BitBtn1, &QPushButton::clicked, this, &TForm13::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm13::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm13::BitBtn3Click);
}

// Runs the item search on the caller's query and closes the window only if a query was run. With
// "全部记录" checked, all conditions in the form are ignored.
void TForm13::BitBtn1Click() {
  if (!target_) return;
  if (!chkif->isChecked()) {
    endo::app::RunBoundQuery(target_, {QStringLiteral("select * from data order by Index desc"), {}});
    accept();
    return;
  }
  QString sex;
  if (RG_xb_items[0]->isChecked()) sex = QStringLiteral("男");
  if (RG_xb_items[1]->isChecked()) sex = QStringLiteral("女");
  using endo::app::SearchTerm;
  // No term asks for the fuzzy match here, unlike name, item and diagnosis in Task_form, so a part
  // of a name that finds a patient there need not find one in this window.
  const QList<SearchTerm> terms = {
      {QStringLiteral("ID"), Edit_ID->text(), false},
      {QStringLiteral("xm"), Edit_xm->text(), false},
      {QStringLiteral("nl"), Edit_nl->text(), false},
      {QStringLiteral("ch"), Edit1->text(), false},
      {QStringLiteral("jcxm"), jcxm_Cmb->currentText(), false},
      {QStringLiteral("jcys"), Edit2->text(), false},
      {QStringLiteral("sjys"), cmbzzys->currentText(), false},
      {QStringLiteral("kb"), kb_Cmb->currentText(), false},
      {QStringLiteral("zyh"), Edit4->text(), false},
      {QStringLiteral("xb"), sex, false},
  };
  // The joiner stands between all terms: with department and doctor filled in, "逻辑或" finds records
  // that meet either one, "逻辑与" only those that meet both.
  const QString joiner = RadioGroup1_items[1]->isChecked() ? QStringLiteral("OR") : QStringLiteral("AND");
  const endo::app::BoundStatement statement = endo::app::SearchStatement(terms, joiner, QString());
  // The window stays open so that the user can add a condition or switch to "全部记录"; the browser's
  // list is left as it was.
  if (statement.text.isEmpty()) {
    MessageDlg(QStringLiteral("没有查询项目？"), mtWarning, mbOK, this);
    return;
  }
  endo::app::RunBoundQuery(target_, statement);
  accept();
}

void TForm13::BitBtn2Click() { reject(); }

// Searches by the date range alone; the conditions above play no part. Both editors are read
// before the query is touched, and the first bad one ends the action, so the user gets one message
// at a time. A blank editor leaves that end of the range unset.
void TForm13::BitBtn3Click() {
  if (!target_) return;
  endo::app::DateRange range;
  if (!endo::app::ReadDateEditor(fromdate, QStringLiteral("开始日期"), &range.from, this)) return;
  if (!endo::app::ReadDateEditor(todate, QStringLiteral("结束日期"), &range.to, this)) return;
  endo::app::RunBoundQuery(target_, endo::app::DateSearchStatement(range));
  accept();
}
