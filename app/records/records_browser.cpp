/*
 * Shows all examinations in an editable grid and adds pictures, statistics, printing and export
 * for them. ADOQuery1 is the centre: grid and navigator work on it through one data source, the
 * filter window replaces its statement, and its events enforce the user's rights and report
 * changes to the main window. Its class adds the checks on posting and the removal of pictures on
 * deletion. ADOask is a shared helper query that every user closes and reloads, so two of its uses
 * must not overlap. Statistics run on a data set of their own, and the range they covered is kept
 * for the printout. Each showing of the window reloads rights, records and report titles.
 */
#include "app/records/records_browser.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/record_queries.h"
#include "app/data/store_files.h"
#include "app/records/patient_search.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/form_controls.h"
#include "app/shell/main_form.h"
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/editors/date_edit.h"
#include "platform/base/exception.h"
#include "platform/core/application.h"
#include "platform/core/atomic_file_qt.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/color.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/db/ado.h"
#include "platform/db/data_set_refusal.h"
#include "platform/db/fields.h"
#include "report/grid_print/rm_form_report.h"
#include "report/grid_print/rm_grid_report.h"

// The browser's record query. An examination's ID names its picture rows
// and folder, so a stored ID cannot be changed here; deleting an examination
// deletes the picture rows of its identity in the same transaction and
// moves its picture folder (or, while another examination shares the ID,
// its own picture files) to the trash as one unit with them.
class TExamRecordsQuery : public TADOQuery {
 public:
  using TADOQuery::TADOQuery;
  // The ID the current record had when editing started.
  QString editStartId;
  // The examination the last delete took.
  QString deletedId;
  // The picture folders the trash refused at the last delete.
  QStringList refusedTrash;

 protected:
  // Checks come before the inherited call, so a refusal throws while nothing has been written yet.
  // `modified` is indexed by field position, the same index that row.Text() takes.
  void InternalPost(endo::db::DbRow& row, const std::vector<bool>& modified, bool inserting) override {
    const int id = FieldByName(QStringLiteral("ID"))->Index();
    if (inserting) {
      // The ID is checked before an identity is made. A table without an ExamUid column skips that
      // step, and an identity already in the row is kept.
      CheckNewId(row.Text(id));
      // A new examination gets its identity when it is started here.
      if (TField* uid = FindField(QStringLiteral("ExamUid")); uid && row.Text(uid->Index()).isEmpty())
        row.SetText(uid->Index(), endo::app::NewIdentity());
    }
    // A field marked as modified is refused only if its text really differs from the one
    // BeforeEdit stored: retyping "A12" as "A12" passes, "A13" throws. The message names the old
    // ID, which is the one the pictures still use.
    if (!inserting && modified[size_t(id)] && row.Text(id) != editStartId)
      throw EDatabaseError(
          QStringLiteral("已保存检查的内镜号不能修改（图像记录和图像文件夹以它命名）：%1").arg(editStartId));
    TADOQuery::InternalPost(row, modified, inserting);
  }
  // A new examination needs an ID of its own that can name its picture
  // folder; without one it could be neither opened nor told apart.
  void CheckNewId(const QString& id) {
    // The tests run from cheap to costly, and the database is asked only for an ID that could be
    // used at all. Each one throws, so returning means that the ID is accepted.
    if (id.trimmed().isEmpty()) throw EDatabaseError(QStringLiteral("内镜号为空，检查记录未保存！请填写内镜号。"));
    if (!endo::app::IsSafeExaminationId(id))
      throw EDatabaseError(QStringLiteral("内镜号“%1”不能用作图像文件夹名，检查记录未保存！").arg(id));
    // A query of its own leaves the browser's current row and edit state alone. count(*) yields
    // one row even when nothing matches, so the first field can be read without testing for an
    // empty result.
    TADOQuery same;
    same.SetConnection(Connection());
    same.SQL()->SetText(QStringLiteral("select count(*) from data where ID=:name"));
    same.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    same.Open();
    if (same.Fields().front()->AsInteger() > 0)
      throw EDatabaseError(QStringLiteral("内镜号“%1”已有检查记录，检查记录未保存！").arg(id));
  }
  // Both keys are read from the row before it is deleted. The inherited delete is handed over as a
  // callback, so that DeleteExaminationOf decides when the record itself goes in relation to its
  // pictures. The results stay in the members for AfterDelete to report.
  void InternalDelete(const endo::db::DbRow& row) override {
    const QString id = row.Text(FieldByName(QStringLiteral("ID"))->Index());
    deletedId = id;
    // The examination of the record's identity: another examination that
    // shares its ID keeps its record and pictures.
    const QString examUid = row.Text(FieldByName(QStringLiteral("ExamUid"))->Index());
    refusedTrash =
        endo::app::DeleteExaminationOf(Connection(), id, examUid, [this, &row] { TADOQuery::InternalDelete(row); });
  }
};

namespace {

constexpr int kStripPictureHeight = 171;
const QString kBlankDate = QStringLiteral("    -  -  ");
const QString kStatisticsCaption = QStringLiteral("分类费用统计");
// Two rights cover three steps: deleting needs "删除患者", while inserting and editing both need
// "保存资料".
const QString kDeleteRight = QStringLiteral("删除患者");
const QString kSaveRight = QStringLiteral("保存资料");
const QString kDeleteStep = QStringLiteral("删除检查记录");
const QString kInsertStep = QStringLiteral("增加检查记录");
const QString kEditStep = QStringLiteral("编辑检查记录");

// Why a step is refused to the logged-in user.
QString NoRight(const QString& right) { return QStringLiteral("当前用户没有“%1”的权限").arg(right); }

// Meant for the data set's Before events, where throwing is what stops the step. TellRefusal says
// the same words in a message box for steps caught at the keyboard.
void RefuseUnless(bool allowed, const QString& step, const QString& right) {
  if (!allowed) throw EDatabaseError(endo::FailureText(step, NoRight(right)));
}

// A picture of the strip: the file scaled into the strip's width, 171 high,
// centred; an unreadable file shows a grey placeholder naming it.
QPixmap StripPicture(const QString& path, int width) {
  // The reader gives the size from the file's header, so the scaled size can be set before
  // decoding and no full-size image has to be kept. An empty path yields no valid size and ends at
  // the placeholder.
  QImageReader reader(path);
  reader.setAutoTransform(true);
  QSize size = reader.size();
  QPixmap pixmap(width, kStripPictureHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  if (size.isValid() && size.width() > 0 && size.height() > 0) {
    // Fits the picture into width by 171 and enlarges small ones too. For a width of 228, a 1920 x
    // 1080 picture would be 304 wide at full height, which is too much, so it becomes 228 x 128.
    size.scale(width, kStripPictureHeight, Qt::KeepAspectRatio);
    reader.setScaledSize(size);
    const QImage image = reader.read();
    if (!image.isNull()) {
      // Half of the unused space goes before the picture: 228 x 128 in a 228 x 171 field is drawn
      // at (0, 21).
      p.drawImage(QPoint((width - image.width()) / 2, (kStripPictureHeight - image.height()) / 2), image);
      return pixmap;
    }
  }
  // Reached when the size is unknown and also when decoding fails after a good header. The
  // placeholder has the same size as a picture, so the strip's layout does not change.
  p.fillRect(pixmap.rect(), QColor(0xC0, 0xC0, 0xC0));
  p.setPen(Qt::black);
  p.drawText(pixmap.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
             QStringLiteral("图像无法读取\n%1").arg(QFileInfo(path).fileName()));
  return pixmap;
}

}  // namespace

Tdata::Tdata(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("data"));
  setWindowTitle(QStringLiteral("全部数据显示"));
  // The window has no system frame, so BuildCaption supplies the title bar and the close button.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  resize(1028, 732);

  TADOConnection* connection = DataModuleConnection();
  // The pointer of the derived type is kept for the handlers below, which need the members
  // TExamRecordsQuery adds.
  auto* records = new TExamRecordsQuery(this);
  ADOQuery1 = records;
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOQuery1->SetConnection(connection);
  // The records hold to the user's rights whatever asks them to change.
  ADOQuery1->BeforeDelete = [this](TDataSet*) { RefuseUnless(mayDelete_, kDeleteStep, kDeleteRight); };
  ADOQuery1->BeforeInsert = [this](TDataSet*) { RefuseUnless(maySave_, kInsertStep, kSaveRight); };
  ADOQuery1->BeforeEdit = [this, records](TDataSet* dataSet) {
    RefuseUnless(maySave_, kEditStep, kSaveRight);
    // InternalPost compares against this value, so it has to be taken when editing starts, before
    // the user can change the field.
    records->editStartId = dataSet->FieldByName(QStringLiteral("ID"))->AsString();
  };
  // The main window shows what the browser stored for the examination it
  // holds: an edit read back, a deleted examination gone.
  ADOQuery1->AfterPost = [](TDataSet* dataSet) {
    if (Form1) Form1->ExaminationChangedElsewhere(dataSet->FieldByName(QStringLiteral("ID"))->AsString());
  };
  // A record the grid stores on leaving its row fails in the navigator's
  // words, not in the framework's "操作失败"; the row stays in edit state.
  ADOQuery1->OnPostError = [this](TDataSet*, const std::exception& e, TDataAction& action) {
    // The data set's own refusals go on to the navigator, which words them.
    if (dynamic_cast<const EDataSetRefused*>(&e)) return;
    MessageDlg(endo::UserMessage(QStringLiteral("保存检查记录"), QStringLiteral("表 data"), e), mtError, mbOK, this);
    action = daAbort;
  };
  ADOQuery1->AfterDelete = [this, records](TDataSet*) {
    // Folders the trash refused are reported before the main window is told. The stored deletedId
    // is needed because the query's current row is by now another examination, or none. Both
    // members are emptied so that nothing carries over to the next delete.
    endo::app::ShowRefusedTrash(records->refusedTrash, this);
    records->refusedTrash.clear();
    if (Form1) Form1->ExaminationChangedElsewhere(records->deletedId);
    records->deletedId.clear();
  };
  ADOask = new TADOQuery(this);
  ADOask->setObjectName(QStringLiteral("ADOask"));
  ADOask->SetConnection(connection);
  // Holds the statistics. Whether it is open tells SpeedButton9Click if there is anything to
  // print.
  ADODataSet1 = new TADODataSet(this);
  ADODataSet1->setObjectName(QStringLiteral("ADODataSet1"));
  ADODataSet1->SetConnection(connection);
  ADOTable2 = new TADOTable(this);
  ADOTable2->setObjectName(QStringLiteral("ADOTable2"));
  ADOTable2->SetConnection(connection);
  ADOTable2->SetTableName(QStringLiteral("image1"));
  DataSource1 = new TDataSource(this);
  DataSource1->setObjectName(QStringLiteral("DataSource1"));
  DataSource1->SetDataSet(ADOQuery1);
  DataSource3 = new TDataSource(this);
  DataSource3->setObjectName(QStringLiteral("DataSource3"));
  DataSource3->SetDataSet(ADODataSet1);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->hide();
  RMPrintGridEh1 = new TRMPrintGridEh(this);
  RMPrintGridEh1->setObjectName(QStringLiteral("RMPrintGridEh1"));
  // Both reports share all settings but one: the record list starts at the top of the page, the
  // shorter statistics are also centred vertically.
  auto makeReport = [this](const char* name, bool centreVertically) {
    auto* report = new TRMFormReport(this);
    report->setObjectName(QLatin1String(name));
    report->ReportOptions = rmgoStretch | rmgoWordWrap | rmgoGridLines;
    report->PageLayout.Width = 2100;
    report->PageLayout.Height = 2970;
    report->PageLayout.LeftMargin = report->PageLayout.TopMargin = 38;
    report->PageLayout.RightMargin = report->PageLayout.BottomMargin = 38;
    report->PageLayout.PrinterName = QStringLiteral("默认打印机");
    report->PageHeader.SetHeight(0);
    report->PageFooter.SetHeight(0);
    report->ColumnFooter.SetHeight(0);
    report->ScaleMode.CenterOnPageH = true;
    report->ScaleMode.CenterOnPageV = centreVertically;
    report->GridNumOptions.Text = QStringLiteral("No");
    report->PreviewButtons = pbZoom | pbLoad | pbSave | pbPrint | pbFind | pbPageSetup | pbExit;
    return report;
  };
  RMFormReport1 = makeReport("RMFormReport1", false);
  RMFormReport2 = makeReport("RMFormReport2", true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  BuildCaption(layout);
  auto* body = new QWidget(this);
  layout->addWidget(body, 1);
  auto* bodyLayout = new QHBoxLayout(body);
  bodyLayout->setContentsMargins(4, 4, 4, 4);
  auto* left = new QWidget(body);
  bodyLayout->addWidget(left, 1);
  // Creates both grids, the navigator and, through BuildStatistics, the date editors. The print
  // controls and FormCreate further down use these, so this call has to come before them.
  BuildRecords(left);

  ScrollBox1 = new QScrollArea(body);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setFixedWidth(240);
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setStyleSheet(QStringLiteral("QScrollArea { background: silver; }"));
  stripHost_ = new QWidget;
  stripLayout_ = new QVBoxLayout(stripHost_);
  stripLayout_->setContentsMargins(2, 2, 2, 2);
  // The stretch stays the last item of the layout and pushes the pictures to the top;
  // SpeedButton1Click inserts them in front of it.
  stripLayout_->addStretch(1);
  ScrollBox1->setWidget(stripHost_);
  bodyLayout->addWidget(ScrollBox1);

  RMFormReport1->SetPrintControl(DBGridEh1);
  RMFormReport2->SetPrintControl(DBGridEh2);
  // Held as a replaceable function so that the export can be run without this dialog. A save
  // dialog is used because the user names a folder that need not exist yet; an empty answer means
  // cancelled.
  ChooseExportFolder = [this](const QString& suggested) {
    return endo::GetSaveFileName(this, QStringLiteral("资料输出"), suggested, QString());
  };
  FormCreate();
}

// Takes both grids and the navigator off their sources while all objects still exist. Otherwise
// they could reach for a source or query already deleted along with the other children.
Tdata::~Tdata() {
  DBGridEh1->SetDataSource(nullptr);
  DBGridEh2->SetDataSource(nullptr);
  DBNavPlus1->SetDataSource(nullptr);
}

void Tdata::BuildCaption(QVBoxLayout* layout) {
  PanelCaption = new QWidget(this);
  PanelCaption->setObjectName(QStringLiteral("PanelCaption"));
  PanelCaption->setFixedHeight(24);
  // A plain child widget does not paint its palette's window colour by itself; without this the
  // colours set below would not show as a background.
  PanelCaption->setAutoFillBackground(true);
  QPalette palette = PanelCaption->palette();
  // The caption keeps its own colours under every skin: a dark skin's light
  // text on the hint colour could not be read.
  palette.setColor(QPalette::Window, endo::ColorToQColor(clInfoBk));
  palette.setColor(QPalette::WindowText, endo::ColorToQColor(clInfoText));
  PanelCaption->setPalette(palette);
  auto* captionLayout = new QHBoxLayout(PanelCaption);
  captionLayout->setContentsMargins(6, 0, 4, 0);
  captionLayout->addWidget(new QLabel(QStringLiteral("全部数据显示"), PanelCaption));
  captionLayout->addStretch(1);
  btnKapat = endo::app::MakePushButton(PanelCaption, "btnKapat", QStringLiteral("关闭"));
  captionLayout->addWidget(btnKapat);
  stExit = new QLabel(QStringLiteral("X"), PanelCaption);
  stExit->setObjectName(QStringLiteral("stExit"));
  stExit->setToolTip(QStringLiteral("关闭图像显示!"));
  stExit->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  stExit->installEventFilter(this);
  captionLayout->addWidget(stExit);
  layout->addWidget(PanelCaption);
  connect(btnKapat, &QPushButton::clicked, this, &Tdata::btnKapatClick);
}

void Tdata::BuildRecords(QWidget* host) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  DBGridEh1 = new TDBGridEh(host);
  DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
  DBGridEh1->LockLayout();
  struct Column {
    const char* field;
    const char* title;
    int width;  // 0: the grid's default
  } const columns[] = {{"Id", "内镜号", 90},     {"xm", "姓名", 70},       {"xb", "性别", 35},      {"nl", "年龄", 35},
                       {"Jcxm", "检查项目", 90}, {"Jcrq", "检查日期", 75}, {"Ch", "床号", 40},      {"Kb", "科别", 0},
                       {"Zyh", "住(门)诊", 60},  {"Jcys", "检查医师", 60}, {"Sjys", "送检医师", 60}};
  for (const Column& c : columns) {
    TColumnEh* column = DBGridEh1->Columns().Add();
    column->SetFieldName(QLatin1String(c.field));
    column->Title().SetCaption(QString::fromUtf8(c.title));
    if (c.width) column->SetWidth(c.width);
  }
  // The footer and pick list settings address columns by position, so 0, 1 and 2 must remain ID,
  // name and sex in the table above. The footer puts its label under the ID and the number of
  // records under the name.
  TColumnEh* idColumn = DBGridEh1->Columns().Items(0);
  idColumn->Footer().SetValueType(fvtStaticText);
  idColumn->Footer().SetValue(QStringLiteral("总检查人数："));
  idColumn->Footer().SetAlignment(taCenter);
  TColumnEh* nameColumn = DBGridEh1->Columns().Items(1);
  nameColumn->Footer().SetValueType(fvtCount);
  nameColumn->Footer().SetAlignment(taCenter);
  // The same two words are compared in DrawRecordCell; a different spelling in the list would cost
  // the row its colour.
  DBGridEh1->Columns().Items(2)->PickList() = QStringList{QStringLiteral("男"), QStringLiteral("女")};
  DBGridEh1->SetColor(clSilver);
  DBGridEh1->SetFooterRowCount(1);
  DBGridEh1->UnlockLayout();
  DBGridEh1->SetDataSource(DataSource1);
  DBGridEh1->SumList().SetActive(true);
  DBGridEh1->OnDrawColumnCell = [this](QObject*, const QRect& rect, int dataCol, TColumnEh* column,
                                       TGridDrawState state) { DrawRecordCell(rect, dataCol, column, int(state)); };
  DBGridEh1->installEventFilter(this);
  // Ctrl+Delete in a grid the user may edit: refused before the question.
  DBGridEh1->ConfirmDelete = [this](const QString& question) {
    if (!mayDelete_) {
      TellRefusal(kDeleteStep, kDeleteRight);
      return false;
    }
    // Only an explicit yes deletes; any other way out of the question keeps the record.
    return endo::MessageDlgCaptioned(question, mtConfirmation, mbYes | mbNo, {}, mbNo, DBGridEh1) == mrYes;
  };
  layout->addWidget(DBGridEh1, 1);

  DBNavPlus1 = new TDBNavPlus(host);
  DBNavPlus1->setObjectName(QStringLiteral("DBNavPlus1"));
  DBNavPlus1->SetCaptions({QStringLiteral("第一条"), QStringLiteral("上一条"), QStringLiteral("下一条"),
                           QStringLiteral("最后条"), QStringLiteral("插入"), QStringLiteral("删除"),
                           QStringLiteral("编辑"), QStringLiteral("确认"), QStringLiteral("取消"),
                           QStringLiteral("刷新")});
  DBNavPlus1->SetDataSource(DataSource1);
  DBNavPlus1->SetRecordWords(QStringLiteral("检查记录"), QStringLiteral("表 data"));
  auto* commands = new QHBoxLayout;
  commands->addWidget(DBNavPlus1, 1);
  SpeedButton3 = endo::app::MakePushButton(host, "SpeedButton3", QStringLiteral("查询"));
  SpeedButton2 = endo::app::MakePushButton(host, "SpeedButton2", QStringLiteral("打印"));
  SpeedButton1 = endo::app::MakePushButton(host, "SpeedButton1", QStringLiteral("查看图像"));
  SpeedButton10 = endo::app::MakePushButton(host, "SpeedButton10", QStringLiteral("资料输出"));
  for (QPushButton* b : {SpeedButton3, SpeedButton2, SpeedButton1, SpeedButton10}) commands->addWidget(b);
  layout->addLayout(commands);
  connect(SpeedButton1, &QPushButton::clicked, this, &Tdata::SpeedButton1Click);
  connect(SpeedButton2, &QPushButton::clicked, this, &Tdata::SpeedButton2Click);
  connect(SpeedButton3, &QPushButton::clicked, this, &Tdata::SpeedButton3Click);
  connect(SpeedButton10, &QPushButton::clicked, this, &Tdata::SpeedButton10Click);

  auto* statistics = new QGroupBox(kStatisticsCaption, host);
  BuildStatistics(statistics);
  layout->addWidget(statistics);
}

// The statistics grid gets no columns here, as they depend on which statistic is run. It is
// read-only because its rows are computed and stand for no single record.
void Tdata::BuildStatistics(QWidget* host) {
  auto* layout = new QHBoxLayout(host);
  DBGridEh2 = new TDBGridEh(host);
  DBGridEh2->setObjectName(QStringLiteral("DBGridEh2"));
  DBGridEh2->SetColor(clInfoBk);
  DBGridEh2->SetReadOnly(true);
  DBGridEh2->setMinimumHeight(160);
  DBGridEh2->SetDataSource(DataSource3);
  layout->addWidget(DBGridEh2, 1);
  auto* side = new QGridLayout;
  fromdate = endo::app::MakeDateEditor(host, "fromdate");
  todate = endo::app::MakeDateEditor(host, "todate");
  side->addWidget(new QLabel(QStringLiteral("开始日期："), host), 0, 0);
  side->addWidget(fromdate, 0, 1);
  side->addWidget(new QLabel(QStringLiteral("结束日期："), host), 1, 0);
  side->addWidget(todate, 1, 1);
  SpeedButton4 = endo::app::MakePushButton(host, "SpeedButton4", QStringLiteral("按科别统计"));
  SpeedButton5 = endo::app::MakePushButton(host, "SpeedButton5", QStringLiteral("按检查医师统计"));
  SpeedButton6 = endo::app::MakePushButton(host, "SpeedButton6", QStringLiteral("按送检医师统计"));
  SpeedButton7 = endo::app::MakePushButton(host, "SpeedButton7", QStringLiteral("按检查项目统计"));
  SpeedButton8 = endo::app::MakePushButton(host, "SpeedButton8", QStringLiteral("按检查日期统计"));
  SpeedButton9 = endo::app::MakePushButton(host, "SpeedButton9", QStringLiteral("打印统计结果"));
  // Rows 0 and 1 hold the two dates, so the six buttons take rows 2 to 7, each across both
  // columns.
  int row = 2;
  for (QPushButton* b : {SpeedButton4, SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8, SpeedButton9})
    side->addWidget(b, row++, 0, 1, 2);
  layout->addLayout(side);
  connect(SpeedButton4, &QPushButton::clicked, this, &Tdata::SpeedButton4Click);
  connect(SpeedButton5, &QPushButton::clicked, this, &Tdata::SpeedButton5Click);
  connect(SpeedButton6, &QPushButton::clicked, this, &Tdata::SpeedButton6Click);
  connect(SpeedButton7, &QPushButton::clicked, this, &Tdata::SpeedButton7Click);
  connect(SpeedButton8, &QPushButton::clicked, this, &Tdata::SpeedButton8Click);
  connect(SpeedButton9, &QPushButton::clicked, this, &Tdata::SpeedButton9Click);
}

// Both ends start as today, so statistics cover the current day until the user widens the range.
// This runs once, from the constructor; the dates then survive closing and showing the window
// again.
void Tdata::FormCreate() {
  const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  fromdate->SetText(today);
  todate->SetText(today);
}

void Tdata::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window restored by the system has not been opened anew, and reloading then would throw away
  // the user's filter and position.
  if (!event->spontaneous()) FormActivate();
}

// Rights are applied before the records are loaded, so the grid is never filled under the rights
// of an earlier user. Without a main window both rights are false. The unfiltered query also
// undoes a filter left from the last time.
void Tdata::FormActivate() {
  move(2, 34);
  // The rights of the user the main window was opened for.
  ApplyRights(Form1 && Form1->MayDeleteExaminations(), Form1 && Form1->MaySaveRecords());
  endo::app::RunBoundQuery(ADOQuery1, {QStringLiteral("select * from data order by index DESC"), {}});
  ADOask->Close();
  ADOask->SQL()->SetText(QStringLiteral("select * from system"));
  ADOask->Open();
  // The two titles head the printed reports. An empty table gives empty titles, and ShowGridReport
  // then uses its fallback. The field names must be spelled exactly as in the table.
  reportTitle_ = ADOask->IsEmpty() ? QString() : ADOask->FieldByName(QStringLiteral("pic-titil"))->AsString();
  countTitle_ = ADOask->IsEmpty() ? QString() : ADOask->FieldByName(QStringLiteral("count-titil"))->AsString();
}

// An empty reason leaves a navigator button available, any other text withholds it. Posting is
// tied to the save right as well as inserting and editing. The flags serve the query's events and
// the key filter, so buttons, keys and data set answer alike.
void Tdata::ApplyRights(bool mayDelete, bool maySave) {
  mayDelete_ = mayDelete;
  maySave_ = maySave;
  DBNavPlus1->Withhold(TDBNavPlus::nbDelete, mayDelete ? QString() : NoRight(kDeleteRight));
  for (TDBNavPlus::TNavigateBtn b : {TDBNavPlus::nbInsert, TDBNavPlus::nbEdit, TDBNavPlus::nbPost})
    DBNavPlus1->Withhold(b, maySave ? QString() : NoRight(kSaveRight));
  DBGridEh1->SetReadOnly(!maySave);
}

void Tdata::TellRefusal(const QString& step, const QString& right) {
  MessageDlg(endo::FailureText(step, NoRight(right)), mtError, mbOK, this);
}

// The keys of a grid the user may not edit: those that ask for a change are
// told why it is refused (a read-only grid would pass them over without a
// word); Ctrl+Delete deletes the examination as the navigator does, for a
// user who may.
bool Tdata::eventFilter(QObject* watched, QEvent* event) {
  // Steps in only for users who may not save. For the others the grid is editable and handles its
  // keys itself, asking through ConfirmDelete before it deletes.
  if (watched == DBGridEh1 && event->type() == QEvent::KeyPress && !maySave_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Without this mask, Insert and Delete on the numeric keypad would carry an extra modifier and
    // fail the exact comparisons below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
      // Without the right, the click still goes to the navigator, which holds the reason
      // ApplyRights gave it. With the right but nothing to delete, the key is swallowed without
      // effect.
      if (!mayDelete_ || DBNavPlus1->CanClick(TDBNavPlus::nbDelete)) DBNavPlus1->BtnClick(TDBNavPlus::nbDelete);
      return true;
    }
    if (key->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
      TellRefusal(kInsertStep, kSaveRight);
      return true;
    }
    // Tells typing from commands: "a" or Shift+A counts, Ctrl+C does not, arrow keys carry no
    // text, and Escape carries a character that cannot be printed. Keys that fail the test go on
    // to the grid, so moving about still works.
    const bool typed = !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !key->text().isEmpty() &&
                       key->text().at(0).isPrint();
    if ((key->key() == Qt::Key_F2 && mods == Qt::NoModifier) || typed) {
      TellRefusal(kEditStep, kSaveRight);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Colours the row by the patient's sex, read from the query's current record, so it relies on the
// query standing on the row being drawn. Any other value gets no drawing here unless the cell is
// selected.
void Tdata::DrawRecordCell(const QRect& rect, int dataCol, TColumnEh* column, int state) {
  TCanvas& canvas = DBGridEh1->Canvas();
  const QString sex = ADOQuery1->FieldByName(QStringLiteral("xb"))->AsString();
  if (sex == QStringLiteral("男")) {
    canvas.BrushColor = clInfoBk;
    DBGridEh1->DefaultDrawColumnCell(rect, dataCol, column, TGridDrawState(state));
  } else if (sex == QStringLiteral("女")) {
    canvas.BrushColor = RGBColor(155, 194, 227);
    DBGridEh1->DefaultDrawColumnCell(rect, dataCol, column, TGridDrawState(state));
  }
  // Comes last so that the selection is painted over the colour for the sex; a selected cell of
  // such a row is drawn twice.
  if (state & gdSelected) {
    canvas.BrushColor = clAqua;
    canvas.Font.SetColor(clRed);
    canvas.Font.SetStyle(canvas.Font.Style() | fsBold);
    DBGridEh1->DefaultDrawColumnCell(rect, dataCol, column, TGridDrawState(state));
  }
}

// An empty string covers a closed query, an empty list and a record without an ID; callers take it
// as nothing to work on.
QString Tdata::CurrentId() const {
  if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) return QString();
  return ADOQuery1->FieldByName(QStringLiteral("ID"))->AsString();
}

// Deleting a label also takes it out of the layout. Labels and file names are parallel lists,
// index for index, so they are emptied together.
void Tdata::ClearStrip() {
  for (QLabel* picture : stripPictures_) delete picture;
  stripPictures_.clear();
  stripFiles_.clear();
}

// Clears the strip before looking for a record, so pictures of the previous examination cannot
// stay beside another one. The pictures appear in descending RESIM_NO order, while the export
// copies them in ascending order.
void Tdata::SpeedButton1Click() {
  ClearStrip();
  const QString id = CurrentId();
  if (id.isEmpty()) return;
  ADOask->Close();
  ADOask->SQL()->SetText(QStringLiteral("select * from image1 where PROTOKOL=:name order by RESIM_NO DESC"));
  ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  ADOask->Open();
  // Leaves 8 pixels for margins: a viewport of 236 gives pictures 228 wide. The lower limit of 40
  // keeps the width positive even if the viewport is very narrow or not laid out yet.
  const int width = std::max(40, ScrollBox1->viewport()->width() - 8);
  for (ADOask->First(); !ADOask->Eof(); ADOask->Next()) {
    const QString rowId = ADOask->FieldByName(QStringLiteral("PROTOKOL"))->AsString();
    const QString picData = ADOask->FieldByName(QStringLiteral("PicData"))->AsString();
    // Only plain names inside "Picture/": anything else shows as unreadable.
    const QString path = endo::app::IsSafeExaminationId(rowId) && endo::app::IsSafeFileName(picData)
                             ? endo::app::StorePath(endo::app::PicturePath(rowId, picData))
                             : QString();
    auto* picture = new QLabel(stripHost_);
    picture->setAlignment(Qt::AlignCenter);
    picture->setFixedHeight(kStripPictureHeight);
    picture->setPixmap(StripPicture(path, width));
    // The number of pictures so far is the position just before the closing stretch, so each
    // picture goes below the one before.
    stripLayout_->insertWidget(int(stripPictures_.size()), picture);
    stripPictures_.push_back(picture);
    // A rejected name is stored as it stands in the record, so that the entry still matches its
    // placeholder by index.
    stripFiles_ << (path.isEmpty() ? picData : path);
  }
  ADOask->Close();
}

// The filter window is looked up by name and used again, so the target is set at each call. It
// changes ADOQuery1 directly; there is no result to read back, and cancelling leaves the list as
// it was.
void Tdata::SpeedButton3Click() {
  auto* filter = endo::Application()->FindOrCreate<TForm13>(QStringLiteral("form13"));
  if (!filter) return;
  filter->SetTargetQuery(ADOQuery1);
  endo::ShowModal(filter);
}

QStringList Tdata::RecordsReportHeader() const {
  return {reportTitle_, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
          QStringLiteral("  ")};
}

// Adds the covered range to the title if at least one end was given. With only an end date the
// title is followed by "(至", the date and ")"; with neither there are no brackets.
QStringList Tdata::StatisticsReportHeader() const {
  QString first = countTitle_;
  if (!statFrom_.isEmpty() || !statTo_.isEmpty())
    first += QStringLiteral("(") + statFrom_ + QStringLiteral("至") + statTo_ + QStringLiteral(")");
  return {first, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("  ")};
}

// Prints whatever grid the report was tied to in the constructor. value(0) gives an empty text for
// an empty list, so the fallback covers missing lines as well as a blank title.
void Tdata::ShowGridReport(TRMFormReport* report, const QStringList& headerLines, const QString& fallbackTitle) {
  // The report's title also names its PDF file.
  const QString title = headerLines.value(0).trimmed();
  report->ReportTitle = title.isEmpty() ? fallbackTitle : title;
  QFont font = this->font();
  font.setPointSize(12);
  font.setBold(true);
  // The report objects live as long as the window; without clearing, each printout would add its
  // lines below those of the last.
  report->PageHeader.Caption.clear();
  for (const QString& line : headerLines) report->PageHeader.Add(line, font, 2);
  report->ShowReport();
}

void Tdata::SpeedButton2Click() { ShowGridReport(RMFormReport1, RecordsReportHeader(), windowTitle()); }

void Tdata::SpeedButton9Click() {
  // The data set is first opened by RunStatistics, so a closed one means that no statistic has
  // been run.
  if (!ADODataSet1->Active()) {
    MessageDlg(QStringLiteral("没有可打印的查询统计项目!"), mtInformation, mbOK, this);
    return;
  }
  ShowGridReport(RMFormReport2, StatisticsReportHeader(), kStatisticsCaption);
}

// Groups the records of the date range by one column and shows the result under the given heading.
// Both dates are read before the old result is closed, so a bad date leaves the shown statistics
// and their printed range as they were.
void Tdata::RunStatistics(const QString& column, const QString& heading) {
  endo::app::DateRange range;
  if (!endo::app::ReadDateEditor(fromdate, QStringLiteral("开始日期"), &range.from, this)) return;
  if (!endo::app::ReadDateEditor(todate, QStringLiteral("结束日期"), &range.to, this)) return;
  const endo::app::BoundStatement statement = endo::app::StatisticsStatement(column, heading, range);
  ADODataSet1->Close();
  ADODataSet1->SetCommandText(statement.text);
  // Parameters are looked up by name, so the command text that contains them has to be set first.
  for (const auto& [name, value] : statement.params) ADODataSet1->Parameters()->ParamByName(name)->SetValue(value);
  ADODataSet1->Open();
  // The range the shown statistics cover, for their printed title.
  statFrom_ = range.from ? range.from->toString(QStringLiteral("yyyy-MM-dd")) : QString();
  statTo_ = range.to ? range.to->toString(QStringLiteral("yyyy-MM-dd")) : QString();
  const int widths[] = {160, 80, 80};
  // The columns come from the result, so their number is tested before a width is set; columns
  // beyond the third keep their own.
  for (int i = 0; i < DBGridEh2->Columns().Count() && i < 3; ++i) DBGridEh2->Columns().Items(i)->SetWidth(widths[i]);
}

void Tdata::SpeedButton4Click() { RunStatistics(QStringLiteral("kb"), QStringLiteral("患者科别")); }
void Tdata::SpeedButton5Click() { RunStatistics(QStringLiteral("jcys"), QStringLiteral("检查医师")); }
void Tdata::SpeedButton6Click() { RunStatistics(QStringLiteral("sjys"), QStringLiteral("送检医师")); }
void Tdata::SpeedButton7Click() { RunStatistics(QStringLiteral("jcxm"), QStringLiteral("检查项目")); }
void Tdata::SpeedButton8Click() { RunStatistics(QStringLiteral("jcrq"), QStringLiteral("检查日期")); }

// Writes the current record's pictures and a text of its fields into the folder. A picture that
// fails is noted and the rest go on, and the names of those not copied are returned. A failure of
// the folder or the text file throws instead. `reasons` may be null. The caller makes sure that
// there is a current record.
QStringList Tdata::ExportCurrentRecord(const QString& folder, QStringList* reasons) {
  const QFileInfo target(folder);
  // An existing folder is accepted and written into; only a file of that name is refused, before
  // anything is created.
  if (target.exists() && !target.isDir())
    throw Exception(
        QStringLiteral("“%1”是一个文件，不能作为输出文件夹。").arg(QDir::toNativeSeparators(folder)).toStdString());
  const QString folderConcerned = QStringLiteral("文件夹 ") + QDir::toNativeSeparators(folder);
  if (const int err = endo::app::MakeFolders(folder))
    throw Exception(endo::FailureText(QStringLiteral("创建输出文件夹"), endo::ReasonWords({err, 0}), folderConcerned)
                        .toStdString());
  const QString id = CurrentId();
  QStringList failed;
  // Each reason is said once for all the pictures it stopped.
  auto fail = [&failed, reasons](const QString& picture, const QString& reason) {
    failed << picture;
    // Reasons name the folder, not the picture. Ten missing files of one examination thus give ten
    // entries in the failed list but a single reason.
    if (reasons && !reasons->contains(reason)) *reasons << reason;
  };
  ADOask->Close();
  ADOask->SQL()->SetText(QStringLiteral("select * from image1 where PROTOKOL=:name order by RESIM_NO ASC"));
  ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  ADOask->Open();
  for (ADOask->First(); !ADOask->Eof(); ADOask->Next()) {
    const QString rowId = ADOask->FieldByName(QStringLiteral("PROTOKOL"))->AsString();
    const QString picData = ADOask->FieldByName(QStringLiteral("PicData"))->AsString();
    // Both names become parts of paths, and picData names the copy as well as the source. The test
    // therefore has to come before either path is built.
    if (!endo::app::IsSafeExaminationId(rowId) || !endo::app::IsSafeFileName(picData)) {
      fail(picData, endo::FailureText(QStringLiteral("读取图像"), QStringLiteral("图像记录中的文件名无效")));
      continue;
    }
    QFile source(endo::app::StorePath(endo::app::PicturePath(rowId, picData)));
    if (!source.open(QIODevice::ReadOnly)) {
      fail(picData, endo::FailureText(QStringLiteral("读取图像"), QStringLiteral("图像文件不存在或不能读取"),
                                      endo::app::PictureFolderConcerned(rowId)));
      continue;
    }
    // Caught inside the loop, so one picture that cannot be written does not cost the user the
    // remaining ones.
    try {
      endo::WriteFileAtomically(QDir(folder).filePath(picData), source.readAll());
    } catch (const std::exception& e) {
      fail(picData, endo::FailureMessage(QStringLiteral("复制图像"), folderConcerned, e));
    }
  }
  ADOask->Close();

  Memo1->clear();
  QStringList lines;
  // Goes through all fields of the query, including those without a grid column. Each value is
  // followed by a ruled line, and field names are not written, so the order of the fields is all
  // that tells them apart.
  for (TField* field : ADOQuery1->Fields()) {
    // The examination's identity is the program's own bookkeeping, no field
    // of the record the user wrote or saw.
    if (field->FieldName().compare(QLatin1String("ExamUid"), Qt::CaseInsensitive) == 0) continue;
    lines << field->AsString();
    lines << QStringLiteral("_____________");
  }
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  const QString textFile = QStringLiteral("文字资料.txt");
  try {
    // The file gets Windows line ends and GB encoding, unlike the memo above, which uses plain
    // line feeds. The name is fixed, so a second export to the same folder replaces the text.
    endo::WriteFileAtomically(QDir(folder).filePath(textFile),
                              endo::codepage::ToGb(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
  } catch (...) {
    // Throwing here skips the return, so the caller loses the list of failed pictures but keeps
    // the reasons already added to its own list.
    endo::RethrowInUserWords(QStringLiteral("输出文字资料"), QStringLiteral("文件 ") + textFile);
  }
  return failed;
}

// Asks for a folder, suggesting one named after the patient, and exports into it. Nothing happens
// without a record or when the choice is cancelled.
void Tdata::SpeedButton10Click() {
  if (CurrentId().isEmpty()) return;
  const QString suggested = endo::app::MakeSafeFileName(ADOQuery1->FieldByName(QStringLiteral("xm"))->AsString());
  const QString folder = ChooseExportFolder ? ChooseExportFolder(suggested) : QString();
  if (folder.isEmpty()) return;
  // What went wrong is told in one message: the reasons, then the pictures
  // not copied.
  QStringList reasons;
  QStringList failed;
  // Turns false when the export broke off. It is needed beside `failed`, which stays empty in that
  // case and would otherwise look like full success.
  bool whole = true;
  try {
    failed = ExportCurrentRecord(folder, &reasons);
  } catch (const std::exception& e) {
    reasons << endo::UserMessage(QStringLiteral("资料输出"), QString(), e);
    whole = false;
  }
  // A complete export ends without a message.
  if (failed.isEmpty() && whole) return;
  QString text = reasons.join(QLatin1Char('\n'));
  if (!failed.isEmpty()) text += QStringLiteral("\n以下图像无法复制：\n") + failed.join(QLatin1Char('\n'));
  // A warning means that only some pictures are missing; an error means that the export did not
  // reach its end.
  MessageDlg(text, whole ? mtWarning : mtError, mbOK, this);
}

void Tdata::FormClose() { ADOTable2->Close(); }

void Tdata::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// close() sends a close event, so the cleanup in closeEvent runs for this button too and need not
// be repeated here.
void Tdata::btnKapatClick() { close(); }

void Tdata::stExitClick() { FormClose(); }
