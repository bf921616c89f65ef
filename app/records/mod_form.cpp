#include "app/records/mod_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/data_module.h"
#include "app/data/picture_import.h"
#include "app/data/record_queries.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/core/grid_data_link.h"
#include "grid/editors/data_aware_memo.h"
#include "image/view/dorozuv_dbview.h"
#include "platform/base/exception.h"
#include "platform/core/color.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "platform/db/field_data_link.h"
#include "platform/db/fields.h"

namespace {

// Colours of a grid (and the memo) while its data set edits or inserts, and
// while it browses.
constexpr TColor kEditingColor = clWhite;
constexpr TColor kBrowsingColor = clSilver;
constexpr TColor kMemoBrowsingColor = clInfoBk;

constexpr const char* kPictureFilter =
    "All (*.jpg;*.bmp)|*.jpg;*.bmp|JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp";

bool Editing(TDataSource* source) { return source->State() == dsEdit || source->State() == dsInsert; }

// Appends text as a new last line of the memo; what was typed before stays.
void AppendLine(QPlainTextEdit* memo, const QString& text) {
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  const QString before = memo->toPlainText();
  cursor.insertText(before.isEmpty() || before.endsWith(QLatin1Char('\n')) ? text : QLatin1Char('\n') + text);
}

}  // namespace

Tmod_form::Tmod_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("mod_form"));
  setWindowTitle(QStringLiteral("诊断模板"));
  resize(760, 560);

  TADOConnection* connection = DataModuleConnection();
  ADOTable1 = new TADOTable(this);
  ADOTable1->setObjectName(QStringLiteral("ADOTable1"));
  ADOTable1->SetConnection(connection);
  ADOTable1->SetCursorType(ctStatic);
  ADOTable1->SetTableName(QStringLiteral("modGroup"));
  ADOTable1->CreateField(ftAutoInc, QStringLiteral("Id"))->SetReadOnly(true);
  ADOTable1->CreateField(ftString, QStringLiteral("Name"), fkData, 100);
  DataSource1 = new TDataSource(this);
  DataSource1->setObjectName(QStringLiteral("DataSource1"));
  DataSource1->SetAutoEdit(false);
  DataSource1->SetDataSet(ADOTable1);
  ADOTable2 = new TADOTable(this);
  ADOTable2->setObjectName(QStringLiteral("ADOTable2"));
  ADOTable2->SetConnection(connection);
  ADOTable2->SetCursorType(ctStatic);
  ADOTable2->SetTableName(QStringLiteral("MOD"));
  ADOTable2->SetIndexFieldNames(QStringLiteral("GroupID"));
  ADOTable2->SetMasterFields(QStringLiteral("Id"));
  ADOTable2->SetMasterSource(DataSource1);
  DataSource2 = new TDataSource(this);
  DataSource2->setObjectName(QStringLiteral("DataSource2"));
  DataSource2->SetAutoEdit(false);
  DataSource2->SetDataSet(ADOTable2);
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOQuery1->SetConnection(connection);

  const QStringList captions{QStringLiteral("第一条"), QStringLiteral("上一条"), QStringLiteral("下一条"),
                             QStringLiteral("最后条"), QStringLiteral("插入"),   QStringLiteral("删除"),
                             QStringLiteral("编辑"),   QStringLiteral("确认"),   QStringLiteral("取消"),
                             QStringLiteral("刷新")};
  auto makeNavigator = [&](const char* name, TDataSource* source, const QString& record, const QString& table,
                           std::initializer_list<TDBNavPlus::TNavigateBtn> shown) {
    auto* nav = new TDBNavPlus(this);
    nav->setObjectName(QLatin1String(name));
    nav->SetCaptions(captions);
    nav->SetDataSource(source);
    nav->SetRecordWords(record, table);
    for (int i = 0; i < TDBNavPlus::kButtonCount; ++i) {
      const auto which = static_cast<TDBNavPlus::TNavigateBtn>(i);
      nav->Button(which)->setVisible(std::find(shown.begin(), shown.end(), which) != shown.end());
    }
    return nav;
  };
  DBNavPlus1 = makeNavigator("DBNavPlus1", DataSource1, QStringLiteral("模板分类"), QStringLiteral("表 modGroup"),
                             {TDBNavPlus::nbInsert, TDBNavPlus::nbDelete, TDBNavPlus::nbEdit, TDBNavPlus::nbPost});
  DBNavPlus2 = makeNavigator("DBNavPlus2", DataSource2, QStringLiteral("诊断模板"), QStringLiteral("表 MOD"),
                             {TDBNavPlus::nbFirst, TDBNavPlus::nbPrior, TDBNavPlus::nbNext, TDBNavPlus::nbLast,
                              TDBNavPlus::nbInsert, TDBNavPlus::nbDelete, TDBNavPlus::nbEdit, TDBNavPlus::nbPost});

  DBGrid1 = new TDBGridEh(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  TColumnEh* name = DBGrid1->Columns().Add();
  name->SetFieldName(QStringLiteral("Name"));
  name->Title().SetCaption(QStringLiteral("疾病名称"));
  name->SetWidth(200);
  DBGrid1->SetColor(kBrowsingColor);
  DBGrid1->SetDataSource(DataSource1);

  DBGrid2 = new TDBGridEh(this);
  DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
  struct Column {
    const char* field;
    const char* title;
    int width;
  } const columns[] = {{"wb", "病种", 180}, {"Date", "日期", 90}, {"Author", "作者", 70}};
  for (const Column& c : columns) {
    TColumnEh* column = DBGrid2->Columns().Add();
    column->SetFieldName(QLatin1String(c.field));
    column->Title().SetCaption(QString::fromUtf8(c.title));
    column->SetWidth(c.width);
  }
  DBGrid2->SetColor(kBrowsingColor);
  // A new template's cells, text and picture are one record: the grid does
  // not drop a new row nothing was typed into when the focus moves to the
  // template's text, where its finding is written. The window drops such a
  // row once the focus leaves the template for another control of it.
  DBGrid2->SetOptions(DBGrid2->Options() & ~dgCancelOnExit);
  DBGrid2->SetDataSource(DataSource2);
  DBGrid2->OnDblClick = [this](QObject*) { DBGrid2DblClick(); };

  DBMemo1 = new TDataAwareMemo(this);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  DBMemo1->SetColor(kMemoBrowsingColor);
  DBMemo1->SetDataSource(DataSource2);
  DBMemo1->SetDataField(QStringLiteral("Text"));
  DBMemo1->OnDblClick = [this](TDataAwareMemo*) { DBGrid2DblClick(); };

  SetTemplatesWritable(false);

  DorozUvDBView1 = new TDorozUvDBView(this);
  DorozUvDBView1->setObjectName(QStringLiteral("DorozUvDBView1"));
  DorozUvDBView1->SetBackground(clSilver);
  DorozUvDBView1->SetAutoFit(true);
  DorozUvDBView1->SetAutoStretch(true);
  DorozUvDBView1->StreamHeaders = true;
  DorozUvDBView1->SetDataSource(DataSource2);
  DorozUvDBView1->SetDataField(QStringLiteral("Pic"));
  DorozUvDBView1->OnDblClick = [this](TDorozUvDBView*) { DorozUvDBView1DblClick(); };

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  SpeedButton4 = new QToolButton(this);
  SpeedButton4->setObjectName(QStringLiteral("SpeedButton4"));
  SpeedButton4->setText(QStringLiteral("查找病名"));
  SpeedButton3 = new QToolButton(this);
  SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
  SpeedButton3->setText(QStringLiteral("完成退出"));
  Label1 = new QLabel(QStringLiteral("共（）种疾病种类"), this);
  Label1->setObjectName(QStringLiteral("Label1"));

  // Groups on the left; templates, text and picture on the right.
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* search = new QHBoxLayout;
  search->addWidget(Edit1, 1);
  search->addWidget(SpeedButton4);
  left->addLayout(search);
  left->addWidget(DBGrid1, 1);
  left->addWidget(DBNavPlus1);
  left->addWidget(Label1);
  layout->addLayout(left, 2);
  auto* right = new QVBoxLayout;
  right->addWidget(DBGrid2, 2);
  right->addWidget(DBNavPlus2);
  auto* details = new QHBoxLayout;
  details->addWidget(DBMemo1, 1);
  details->addWidget(DorozUvDBView1, 1);
  right->addLayout(details, 3);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(SpeedButton3);
  right->addLayout(bottom);
  layout->addLayout(right, 3);

  ChoosePictureFile = [](QWidget* owner) {
    return endo::GetOpenFileName(owner, QString(), QString(), QString::fromLatin1(kPictureFilter));
  };
  ADOTable1->BeforePost = [this](TDataSet*) { CheckGroupName(); };
  ADOTable2->BeforeInsert = [this](TDataSet*) { CheckGroupChosen(); };
  ADOTable2->BeforePost = [this](TDataSet*) { FillTemplateDefaults(); };
  // A template stored on any step (its navigator, a move in its grid, a
  // step of the groups) fails in the template's words, told once; the
  // template stays open with what was typed.
  ADOTable2->OnPostError = [this](TDataSet*, const std::exception& e, TDataAction& action) {
    MessageDlg(endo::UserMessage(QStringLiteral("保存诊断模板"), QStringLiteral("表 MOD"), e), mtError, mbOK, this);
    action = daAbort;
  };
  // Another group, a new one or one deleted: the template being typed is
  // stored first, as a step of its own.
  auto settleFirst = [this](TDataSet*) {
    if (SettleTemplate(Leaving::Record) == Settled::Kept) throw EAbort("template kept");
  };
  ADOTable1->BeforeScroll = settleFirst;
  ADOTable1->BeforeDelete = settleFirst;
  ADOQuery1->BeforeScroll = settleFirst;
  DataSource1->OnStateChange = [this](TDataSource*) { DataSource1StateChange(); };
  DataSource2->OnStateChange = [this](TDataSource*) { DataSource2StateChange(); };
  connect(SpeedButton4, &QToolButton::clicked, this, &Tmod_form::SpeedButton4Click);
  connect(SpeedButton3, &QToolButton::clicked, this, &Tmod_form::DBGrid2DblClick);
  connect(qApp, &QApplication::focusChanged, this, &Tmod_form::DropUntouchedTemplate);
}

Tmod_form::~Tmod_form() {
  // Hiding the dialog as it is destroyed moves the focus: no longer heard.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  // The controls let go of the data sources before these are freed.
  DBGrid1->SetDataSource(nullptr);
  DBGrid2->SetDataSource(nullptr);
  DBMemo1->SetDataSource(nullptr);
  DorozUvDBView1->SetDataSource(nullptr);
  DBNavPlus1->SetDataSource(nullptr);
  DBNavPlus2->SetDataSource(nullptr);
  DataSource1->OnStateChange = nullptr;
  DataSource2->OnStateChange = nullptr;
  ADOTable1->BeforePost = nullptr;
  ADOTable1->BeforeScroll = nullptr;
  ADOTable1->BeforeDelete = nullptr;
  ADOQuery1->BeforeScroll = nullptr;
  ADOTable2->BeforeInsert = nullptr;
  ADOTable2->BeforePost = nullptr;
  ADOTable2->OnPostError = nullptr;
}

void Tmod_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormActivate();
}

void Tmod_form::closeEvent(QCloseEvent* event) {
  if (SettleTemplate(Leaving::Window) == Settled::Kept) {
    event->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

void Tmod_form::reject() {
  if (SettleTemplate(Leaving::Window) != Settled::Kept) QDialog::reject();
}

Tmod_form::Settled Tmod_form::SettleTemplate(Leaving leaving) {
  if (!Editing(DataSource2)) return Settled::Stored;
  try {
    ADOTable2->CheckBrowseMode();
    return Settled::Stored;
  } catch (const EAbort&) {
    // told by the post's error handler
  } catch (const std::exception& e) {
    MessageDlg(endo::UserMessage(QStringLiteral("保存诊断模板"), QStringLiteral("表 MOD"), e), mtError, mbOK, this);
  }
  if (leaving == Leaving::Window &&
      endo::MessageDlgCaptioned(QStringLiteral("诊断模板未能保存。是否放弃对它的修改并退出？"), mtConfirmation,
                                mbYes | mbNo, {}, mbNo, this) == mrYes) {
    ADOTable2->Cancel();
    return Settled::GivenUp;
  }
  TypeInto(DBGrid2);
  return Settled::Kept;
}

void Tmod_form::FormActivate() {
  ADOQuery1->Close();
  ADOQuery1->SQL()->SetText(QStringLiteral("select count(*) from mod"));
  ADOQuery1->Open();
  Label1->setText(QStringLiteral("共（%1）种疾病种类").arg(ADOQuery1->Fields().front()->AsInteger()));
  DataSource1->SetDataSet(ADOTable1);
  ADOTable1->Open();
  ADOTable2->Open();
  const QString ime = Form1 ? Form1->InputMethod() : QString();
  DBGrid1->SetImeName(ime);
  DBGrid2->SetImeName(ime);
  DBMemo1->SetImeName(ime);
  Edit1->setProperty("ImeName", ime);
}

void Tmod_form::FormClose() {
  DataSource1->SetDataSet(ADOTable1);
  ADOTable1->Open();
}

void Tmod_form::SpeedButton4Click() {
  if (SettleTemplate(Leaving::Record) == Settled::Kept) return;
  // The typed text is a parameter: quotes are plain characters, while "%"
  // and "_" still match as wildcards.
  endo::app::RunBoundQuery(ADOQuery1,
                           {QStringLiteral("select * from modgroup where name like :name"),
                            {{QStringLiteral("name"), QLatin1Char('%') + Edit1->text() + QLatin1Char('%')}}});
  DataSource1->SetDataSet(ADOQuery1);
}

void Tmod_form::DBGrid2DblClick() {
  // The template being typed is stored before its text is picked; given
  // up at the user's word, nothing is picked: leaving drops no typing
  // unasked.
  const Settled settled = SettleTemplate(Leaving::Window);
  if (settled == Settled::Kept) return;
  // A group without templates gives nothing to append.
  if (settled == Settled::Stored && ADOTable2->Active() && !ADOTable2->IsEmpty() && Form1)
    AppendLine(Form1->Memo1, DBMemo1->toPlainText());
  close();
}

void Tmod_form::DorozUvDBView1DblClick() {
  if (DBGrid2->Color() != kEditingColor) return;  // only while the templates are edited
  const QString path = ChoosePictureFile ? ChoosePictureFile(this) : QString();
  if (path.isEmpty()) return;
  // JPEG files are stored as they are; a bitmap or another picture becomes
  // a JPEG as the picture import makes them.
  endo::app::DecodedPicture picture;
  if (!endo::app::DecodePictureFile(path, &picture)) {
    MessageDlg(QStringLiteral("无法读取图像文件：%1").arg(QFileInfo(path).fileName()), mtError, mbOK, this);
    return;
  }
  const QByteArray bytes = endo::app::StoreBytes(picture);
  // What was typed into the template's other cells goes into the record
  // first: storing the picture would otherwise drop it from the editor.
  try {
    ADOTable2->UpdateRecord();
    ADOTable2->Edit();
    ADOTable2->FieldByName(QStringLiteral("pic"))->SetAsBytes(bytes);
    ADOTable2->Post();
  } catch (const EAbort&) {
    // stopped by the user: nothing to tell
  } catch (const std::exception& e) {
    MessageDlg(endo::UserMessage(QStringLiteral("保存诊断模板"), QStringLiteral("表 MOD"), e), mtError, mbOK, this);
  }
}

void Tmod_form::DataSource1StateChange() {
  const bool editing = Editing(DataSource1);
  DBGrid1->SetColor(editing ? kEditingColor : kBrowsingColor);
  // The navigator's buttons take no focus: what the user types next goes to
  // the group's name.
  if (editing) TypeInto(DBGrid1);
}

void Tmod_form::DataSource2StateChange() {
  const bool editing = Editing(DataSource2);
  DBGrid2->SetColor(editing ? kEditingColor : kBrowsingColor);
  DBMemo1->SetColor(editing ? kEditingColor : kMemoBrowsingColor);
  SetTemplatesWritable(editing);
  if (editing) TypeInto(DBGrid2);
}

bool Tmod_form::InTemplate(const QWidget* widget) const {
  for (const QWidget* own :
       {static_cast<QWidget*>(DBGrid2), static_cast<QWidget*>(DBMemo1), static_cast<QWidget*>(DorozUvDBView1)})
    if (widget && (widget == own || own->isAncestorOf(widget))) return true;
  return false;
}

void Tmod_form::DropUntouchedTemplate(QWidget* old, QWidget* now) {
  // Another window (a message, the picture file dialog) leaves the template
  // where it is; closing the window settles it.
  if (!InTemplate(old) || !now || now->window() != this || InTemplate(now)) return;
  if (ADOTable2->State() != dsInsert || ADOTable2->Modified() || DBGrid2->DataLink().Modified() ||
      DBMemo1->DataLink()->Modified())
    return;
  ADOTable2->Cancel();
}

void Tmod_form::CheckGroupChosen() {
  // A template belongs to the group shown beside it; without a stored one
  // it would be kept where no group ever shows it.
  TDataSet* groups = DataSource1->DataSet();
  if (groups && groups->Active() && !groups->IsEmpty() && groups->State() != dsInsert &&
      !groups->FieldByName(QStringLiteral("Id"))->IsNull())
    return;
  MessageDlg(QStringLiteral("请先选择一种疾病，再插入诊断模板。"), mtWarning, mbOK, this);
  throw EAbort("no group chosen");
}

void Tmod_form::TypeInto(TDBGridEh* grid) {
  grid->SetSelectedIndex(0);
  grid->setFocus(Qt::OtherFocusReason);
}

void Tmod_form::CheckGroupName() {
  // A group without a name would stand as an empty row nobody can pick by
  // its disease: nothing is stored. A row with something typed stays open
  // for the name; a new row left untouched is dropped by its grid when the
  // message takes the focus, as on any exit.
  if (!ADOTable1->FieldByName(QStringLiteral("Name"))->AsString().trimmed().isEmpty()) return;
  MessageDlg(QStringLiteral("请输入疾病名称。"), mtWarning, mbOK, this);
  TypeInto(DBGrid1);
  throw EAbort("group name empty");
}

void Tmod_form::SetTemplatesWritable(bool writable) {
  // While browsing, the templates are only shown and picked by a double
  // click on any cell: no cell editor opens, which would take the second
  // click of a double click on another template's row.
  DBGrid2->SetReadOnly(!writable);
  DBGrid2->SetOptions(writable ? DBGrid2->Options() | dgEditing : DBGrid2->Options() & ~dgEditing);
  DBMemo1->SetReadOnly(!writable);
}

void Tmod_form::FillTemplateDefaults() {
  // A template is dated and signed as its author would: today, by the
  // logged-in user, unless typed otherwise.
  TField* date = ADOTable2->FieldByName(QStringLiteral("Date"));
  if (date->IsNull() || date->AsString().trimmed().isEmpty())
    date->SetAsDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
  TField* author = ADOTable2->FieldByName(QStringLiteral("Author"));
  const QString user = logo_form ? logo_form->UserName() : QString();
  if (author->AsString().trimmed().isEmpty() && !user.isEmpty()) author->SetAsString(user);
}
