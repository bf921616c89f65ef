#include "app/admin/system_form.h"

#include <sqlite3.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/admin/maintenance.h"
#include "app/data/data_module.h"
#include "app/data/database_import.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/picture_copies.h"
#include "app/data/store_files.h"
#include "app/data/store_recovery.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "app/shell/wait_form.h"
#include "platform/base/crash_point.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/file_dialog.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/core/trash.h"
#include "platform/db/ado.h"
#include "platform/db/database_use.h"
#include "platform/db/fields.h"

namespace {

using endo::app::EMaintenanceError;

// The settings row's texts on the first page: column, caption.
constexpr std::pair<const char*, const char*> kSettingTexts[] = {
    {"meachine", "内镜型号"}, {"hospital", "医院名称"},  {"produce", "生产厂商"},    {"rep-titil", "报告标题"},
    {"bl-titil", "病历标题"}, {"pic-titil", "信息标题"}, {"count-titil", "统计标题"}};
// Hidden switches of the settings row: column, caption.
constexpr std::pair<const char*, const char*> kSettingChecks[] = {
    {"auto", "自动运行"},         {"weicai", "动态伪彩"},           {"image", "图像预采"},
    {"bglr", "报告录入不能超界"}, {"pyxq", "片语选取时不直接进入"}, {"tbyl", "图片预览时显示全景"}};
// Captions of the twenty rights, in the order of Tlogo_form::kRightColumns.
constexpr const char* kRightCaptions[20] = {"采集",     "录像",     "高质采集", "发送邮件", "输入图像",
                                            "查询统计", "删除图像", "诊断模板", "系统设置", "打印模板",
                                            "增加患者", "保存资料", "删除患者", "打印报告", "查询患者",
                                            "对比显示", "图像处理", "缩放图像", "刷新图像", "退出"};
constexpr const char* kSystemRight = "other3";  // "系统设置"
constexpr const char* kBackupFilter = "数据库备份文件|*.back;";

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

void Reopen(TADOQuery* query, const QString& sql) {
  query->Close();
  query->SetConnection(DataModuleConnection());
  query->SQL()->SetText(sql);
  query->Open();
}

bool Editing(TDataSet* data) { return data->State() == dsEdit || data->State() == dsInsert; }

// What a restore changed of the backup's database, and its pictures, for
// the box that follows it.
struct RestoreReport {
  QStringList renumbered;  // "孙七 20240301-2 已改为 20240301-3"
  QStringList unclear;     // "20240301-2（患者2、孙七）": whose pictures cannot be told
  QStringList replaced;    // "<id>/<file> → <where the file here went>"
  QStringList notCopied;   // "<file>（<reason>）"
  QStringList movedAside;  // "<id>/<file>": files here the backup does not hold, now in the recovery folder

  QString Message() const {
    QString text = QStringLiteral("数据还原成功,需退出重新启动系统!");
    if (!renumbered.isEmpty())
      text += QStringLiteral("\n备份中以下检查与前一检查同用一个编号，已改用新编号：\n") +
              renumbered.join(QLatin1Char('\n'));
    if (!unclear.isEmpty())
      text +=
          QStringLiteral("\n以下编号的图像不能分辨是哪位患者的，都留在原编号下：\n") + unclear.join(QLatin1Char('\n'));
    if (!replaced.isEmpty())
      text += QStringLiteral("\n以下图像与本机同名图像不同，已还原备份中的图像，本机的图像已移入恢复文件夹：\n") +
              endo::app::NotCopiedText(replaced);
    if (!notCopied.isEmpty()) text += QStringLiteral("\n以下图像没有还原：\n") + endo::app::NotCopiedText(notCopied);
    if (!movedAside.isEmpty())
      text += QStringLiteral("\n本机以下 %1 个图像文件不在还原的数据中，已移到恢复文件夹 %2：\n")
                  .arg(movedAside.size())
                  .arg(QDir::toNativeSeparators(endo::app::PendingPictureCopies::MovedAsideFolder())) +
              endo::app::NotCopiedText(movedAside);
    return text;
  }
  bool Plain() const {
    return renumbered.isEmpty() && replaced.isEmpty() && notCopied.isEmpty() && movedAside.isEmpty();
  }
};

// Every record of a restored database is reachable by its ID: a record
// under the ID of an earlier one (a database that an import appended to
// held such) takes the next free ID of its date, with the picture rows that
// carry its identity; `movedFrom` gets each such row's place
// ("<new ID>/<file>") and the ID its file lies under in the backup. Rows a
// program before identities wrote stay with the first record, whose
// identity they were given; where there are any, they cannot be told
// apart, and the ID and its patients are named.
void RenumberSharedIds(TADOConnection& restored, RestoreReport* report, std::map<QString, QString>* movedFrom) {
  struct Shared {
    qint64 index;
    QString patient, uid;
  };
  std::set<QString> used;
  std::map<QString, std::vector<Shared>> records;  // ID -> its records, in order
  {
    TADOQuery read;
    read.SetConnection(&restored);
    read.SQL()->SetText(QStringLiteral("select [Index], ID, xm, ExamUid from data order by [Index]"));
    read.Open();
    for (read.First(); !read.Eof(); read.Next()) {
      const QString id = read.Fields().at(1)->AsString();
      used.insert(id);
      records[id].push_back(
          {read.Fields().at(0)->AsLargeInt(), read.Fields().at(2)->AsString(), read.Fields().at(3)->AsString()});
    }
    read.Close();
  }
  std::map<QString, std::vector<std::pair<QString, QString>>> rows;  // ID -> (file, ExamUid) of its picture rows
  {
    TADOQuery read;
    read.SetConnection(&restored);
    read.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData, ExamUid from image1 order by RESIM_NO"));
    read.Open();
    for (read.First(); !read.Eof(); read.Next()) {
      used.insert(read.Fields().at(0)->AsString());
      rows[read.Fields().at(0)->AsString()].emplace_back(read.Fields().at(1)->AsString(),
                                                         read.Fields().at(2)->AsString());
    }
  }
  TADOQuery write;
  write.SetConnection(&restored);
  for (const auto& [id, shared] : records) {
    if (shared.size() < 2) continue;
    QStringList patients{shared.front().patient};
    for (auto it = shared.begin() + 1; it != shared.end(); ++it) {
      const QString free = endo::app::NextFreeIdOfDate(id, used);
      if (free.isEmpty()) break;  // an ID that names no folder: it stays as it was
      used.insert(free);
      write.SQL()->SetText(QStringLiteral("update data set ID=:id where [Index]=:record"));
      write.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(free);
      write.Parameters()->ParamByName(QStringLiteral("record"))->SetValue(it->index);
      write.ExecSQL();
      write.SQL()->SetText(QStringLiteral("update image1 set PROTOKOL=:id where PROTOKOL=:was and ExamUid=:uid"));
      write.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(free);
      write.Parameters()->ParamByName(QStringLiteral("was"))->SetValue(id);
      write.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(it->uid);
      write.ExecSQL();
      for (const auto& [file, uid] : rows[id])
        if (uid == it->uid) movedFrom->emplace(free + QLatin1Char('/') + file, id);
      report->renumbered << QStringLiteral("%1 %2 已改为 %3").arg(it->patient, id, free);
      patients << it->patient;
    }
    const auto& under = rows[id];
    if (patients.size() > 1 && std::any_of(under.begin(), under.end(),
                                           [](const auto& row) { return endo::app::IsDerivedIdentity(row.second); }))
      report->unclear << QStringLiteral("%1（%2）").arg(id, patients.join(QStringLiteral("、")));
  }
}

// The program's database held alone while it is replaced or emptied; back
// to shared use at End or at the end of the scope.
class DatabaseAlone {
 public:
  DatabaseAlone() = default;
  DatabaseAlone(const DatabaseAlone&) = delete;
  DatabaseAlone& operator=(const DatabaseAlone&) = delete;
  ~DatabaseAlone() { End(); }

  // False, after telling the user, while another program has the database
  // open: "另一程序正在使用数据库，请先退出其他程序再<verb>".
  bool Take(QWidget* parent, const QString& databaseFile, const QString& verb) {
    endo::db::DatabaseUse& use = DataModule3->DatabaseHold;
    if (use.File().isEmpty() || !endo::app::SamePath(use.File(), databaseFile)) use.Share(databaseFile, 0);
    if (!use.TryAlone()) {
      MessageDlg(QStringLiteral("另一程序正在使用数据库，请先退出其他程序再%1").arg(verb), mtWarning, mbOK, parent);
      return false;
    }
    if (use.Alone()) use_ = &use;
    return true;
  }
  void End() {
    if (use_) use_->EndAlone();
    use_ = nullptr;
  }

 private:
  endo::db::DatabaseUse* use_ = nullptr;
};

// The identities of a database's picture rows by the file each names
// ("<ID>/<file>"); rows without one are left out.
std::map<QString, std::set<QString>> PictureIdentitiesByFile(TADOConnection& connection) {
  std::map<QString, std::set<QString>> identities;
  if (!endo::app::HasIdentityColumns(connection)) return identities;
  TADOQuery read;
  read.SetConnection(&connection);
  read.SQL()->SetText(QStringLiteral("select PROTOKOL, PicData, PicUid from image1"));
  read.Open();
  for (read.First(); !read.Eof(); read.Next()) {
    const QString uid = read.Fields().at(2)->AsString();
    if (uid.isEmpty()) continue;
    identities[endo::app::PictureRowText({read.Fields().at(0)->AsString(), read.Fields().at(1)->AsString()})].insert(
        uid);
  }
  return identities;
}

}  // namespace

Tsystem_form::Tsystem_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("system_form"));
  setWindowTitle(QStringLiteral("系统属性设置"));
  // No title-bar buttons: the close button at the bottom right (Escape too).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  DataSource1 = new TDataSource(this);
  DataSource1->SetDataSet(ADOQuery1);
  ADOTable1 = new TADOTable(this);
  ADOTable1->setObjectName(QStringLiteral("ADOTable1"));
  DataSource2 = new TDataSource(this);
  DataSource2->SetDataSet(ADOTable1);
  ADOTable1->BeforePost = [this](TDataSet* users) { CheckUserBeforePost(users); };
  ADOTable1->BeforeDelete = [this](TDataSet* users) { CheckUserBeforeDelete(users); };
  ADOTable1->AfterScroll = [this](TDataSet*) { LoadUserControls(); };
  ADOTable1->AfterPost = [this](TDataSet*) { FillUserGrid(); };
  ADOTable1->AfterDelete = [this](TDataSet*) {
    FillUserGrid();
    LoadUserControls();
  };
  ADOTable1->AfterCancel = [this](TDataSet*) { LoadUserControls(); };
  ADOTable1->AfterInsert = [this](TDataSet*) { LoadUserControls(); };

  ChooseBackupFile = [this](const QString& folder, const QString& proposed) {
    return endo::GetSaveFileName(this, QString(), folder + proposed, Text(kBackupFilter));
  };
  ChooseSourceFile = [this](const QString& folder) {
    return endo::GetOpenFileName(this, QString(), folder, Text(kBackupFilter));
  };
  BuildPages();
}

Tsystem_form::~Tsystem_form() {
  ADOTable1->BeforePost = nullptr;
  ADOTable1->BeforeDelete = nullptr;
  ADOTable1->AfterScroll = nullptr;
  ADOTable1->AfterPost = nullptr;
  ADOTable1->AfterDelete = nullptr;
  ADOTable1->AfterCancel = nullptr;
  ADOTable1->AfterInsert = nullptr;
}

void Tsystem_form::BuildPages() {
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  auto page = [this](const QString& caption) {
    auto* w = new QWidget;
    PageControl1->addTab(w, caption);
    return w;
  };
  auto button = [this](const char* name, const QString& caption, void (Tsystem_form::*handler)()) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };

  // 普通属性
  auto* general = new QFormLayout(page(QStringLiteral("普通属性")));
  for (const auto& [column, caption] : kSettingTexts) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QLatin1String(column));
    const QString name = QLatin1String(column);
    connect(edit, &QLineEdit::textEdited, this, [this, name](const QString& text) { SetSetting(name, text); });
    general->addRow(Text(caption) + QStringLiteral("："), edit);
    settingEdits_.emplace_back(name, edit);
  }

  // 高级属性
  QWidget* advanced = page(QStringLiteral("高级属性"));
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* comBox = new QGroupBox(QStringLiteral("脚踏开关控制口"));
  auto* comLayout = new QHBoxLayout(comBox);
  ComPort = new QButtonGroup(this);
  for (int i = 1; i <= 4; ++i) {
    auto* radio = new QRadioButton(QStringLiteral("串口%1(COM%1)").arg(i));
    ComPort->addButton(radio, i);
    comLayout->addWidget(radio);
  }
  connect(ComPort, &QButtonGroup::idClicked, this,
          [this](int id) { SetSetting(QStringLiteral("com"), QStringLiteral("com%1").arg(id)); });
  advancedLayout->addWidget(comBox);
  PathEdit = new QLineEdit;
  PathEdit->setReadOnly(true);
  auto* pathRow = new QFormLayout;
  pathRow->addRow(QStringLiteral("系统安装数据库路径："), PathEdit);
  advancedLayout->addLayout(pathRow);
  auto* imeBox = new QGroupBox(QStringLiteral("汉字输入"));
  ImeCombo = new QComboBox;
  (new QVBoxLayout(imeBox))->addWidget(ImeCombo);
  connect(ImeCombo, &QComboBox::textActivated, this,
          [this](const QString& text) { SetSetting(QStringLiteral("ime"), text); });
  advancedLayout->addWidget(imeBox);
  auto* skinBox = new QGroupBox(QStringLiteral("皮肤选择"));
  auto* skinLayout = new QHBoxLayout(skinBox);
  SkinCombo = new QComboBox;
  skinLayout->addWidget(SkinCombo);
  connect(SkinCombo, &QComboBox::textActivated, this,
          [this](const QString& text) { SetSetting(QStringLiteral("skin"), text); });
  SpeedButton7 = button("SpeedButton7", QStringLiteral("恢复原形"), &Tsystem_form::SpeedButton7Click);
  skinLayout->addWidget(SpeedButton7);
  advancedLayout->addWidget(skinBox);
  advancedLayout->addStretch();
  for (const auto& [column, caption] : kSettingChecks) {
    auto* check = new QCheckBox(Text(caption), advanced);
    check->setVisible(false);
    const QString name = QLatin1String(column);
    connect(check, &QCheckBox::clicked, this, [this, name](bool on) { SetSetting(name, on); });
    settingChecks_.emplace_back(name, check);
  }

  // 数据处理
  auto* data = new QGridLayout(page(QStringLiteral("数据处理")));
  BackupEdit = new QLineEdit;
  BackupEdit->setReadOnly(true);
  SourceEdit = new QLineEdit;
  SourceEdit->setReadOnly(true);
  SpeedButton6 = button("SpeedButton6", QStringLiteral("..."), &Tsystem_form::SpeedButton6Click);
  SpeedButton2 = button("SpeedButton2", QStringLiteral("开 始 备 份"), &Tsystem_form::SpeedButton2Click);
  SpeedButton5 = button("SpeedButton5", QStringLiteral("压缩修复数据库"), &Tsystem_form::SpeedButton5Click);
  SpeedButton4 = button("SpeedButton4", QStringLiteral("..."), &Tsystem_form::SpeedButton4Click);
  SpeedButton3 = button("SpeedButton3", QStringLiteral("确  认  还  原"), &Tsystem_form::SpeedButton3Click);
  SpeedButton9 = button("SpeedButton9", QStringLiteral("导入数据"), &Tsystem_form::SpeedButton9Click);
  SpeedButton13 = button("SpeedButton13", QStringLiteral("系统初始化操作"), &Tsystem_form::SpeedButton13Click);
  data->addWidget(new QLabel(QStringLiteral("请选择备份路径及备份名：")), 0, 0, 1, 3);
  data->addWidget(BackupEdit, 1, 0, 1, 2);
  data->addWidget(SpeedButton6, 1, 2);
  data->addWidget(SpeedButton2, 2, 0);
  data->addWidget(SpeedButton5, 2, 1);
  data->addWidget(new QLabel(QStringLiteral("请选择原备份文件：")), 3, 0, 1, 3);
  data->addWidget(SourceEdit, 4, 0, 1, 2);
  data->addWidget(SpeedButton4, 4, 2);
  data->addWidget(SpeedButton3, 5, 0);
  data->addWidget(SpeedButton9, 5, 1);
  data->addWidget(SpeedButton13, 5, 2);
  data->addWidget(new QLabel(QStringLiteral("如数据库容量很大,建议刻盘备份")), 6, 0, 1, 3);

  // 安全设置
  auto* security = new QHBoxLayout(page(QStringLiteral("安全设置")));
  auto* usersBox = new QGroupBox(QStringLiteral("用户管理"));
  auto* usersLayout = new QVBoxLayout(usersBox);
  auto* userForm = new QFormLayout;
  UserEdit = new QLineEdit;
  PassEdit = new QLineEdit;
  PassEdit->setEchoMode(QLineEdit::Password);
  DoctorEdit = new QLineEdit;
  userForm->addRow(QStringLiteral("用户名："), UserEdit);
  userForm->addRow(QStringLiteral("密码："), PassEdit);
  userForm->addRow(QStringLiteral("职称："), DoctorEdit);
  connect(UserEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { SetUserField(QStringLiteral("user"), t); });
  connect(PassEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { SetUserField(QStringLiteral("pass"), t); });
  connect(DoctorEdit, &QLineEdit::textEdited, this,
          [this](const QString& t) { SetUserField(QStringLiteral("doctor"), t); });
  usersLayout->addLayout(userForm);
  DBGrid1 = new QTableWidget(0, 2);
  DBGrid1->setHorizontalHeaderLabels({QStringLiteral("用户名"), QStringLiteral("职称")});
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->verticalHeader()->hide();
  connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (loading_ || !ADOTable1->Active()) return;
    // The user being edited is stored before another is shown.
    try {
      if (Editing(ADOTable1)) ADOTable1->Post();
    } catch (const std::exception& e) {
      MessageDlg(endo::UserMessage(QStringLiteral("保存用户"), QStringLiteral("表 username"), e), mtError, mbOK, this);
      return;
    }
    endo::NotifyGuarded([&] {
      ADOTable1->SetRecNo(row + 1);
      return true;
    });
  });
  usersLayout->addWidget(DBGrid1);
  DBNavPlus1 = new TDBNavPlus;
  DBNavPlus1->SetDataSource(DataSource2);
  DBNavPlus1->SetRecordWords(QStringLiteral("用户"), QStringLiteral("表 username"));
  DBNavPlus1->SetCaptions({QStringLiteral("第一条"), QStringLiteral("上一条"), QStringLiteral("下一条"),
                           QStringLiteral("最后条"), QStringLiteral("插入"), QStringLiteral("删除"),
                           QStringLiteral("编辑"), QStringLiteral("确认"), QStringLiteral("取消"),
                           QStringLiteral("刷新")});
  usersLayout->addWidget(DBNavPlus1);
  security->addWidget(usersBox);
  auto* rightsBox = new QGroupBox(QStringLiteral("用户权限"));
  auto* rightsLayout = new QGridLayout(rightsBox);
  for (int i = 0; i < 20; ++i) {
    auto* check = new QCheckBox(Text(kRightCaptions[i]));
    check->setObjectName(QLatin1String(Tlogo_form::kRightColumns[i]));
    const QString column = QLatin1String(Tlogo_form::kRightColumns[i]);
    connect(check, &QCheckBox::clicked, this, [this, column](bool on) { SetUserField(column, on); });
    rightsLayout->addWidget(check, i % 10, i / 10);
    RightBoxes.push_back(check);
  }
  security->addWidget(rightsBox);

  // 视频参数
  auto* video = new QGroupBox(QStringLiteral("采集画面设置"));
  auto* videoLayout = new QHBoxLayout(video);
  RadioGroup1 = new QButtonGroup(this);
  const char* shapes[] = {"正常采集", "圆形采集", "椭圆采集", "自定义矩形"};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(Text(shapes[i]));
    RadioGroup1->addButton(radio, i + 1);
    videoLayout->addWidget(radio);
  }
  connect(RadioGroup1, &QButtonGroup::idClicked, this, &Tsystem_form::RadioGroup1Click);
  (new QVBoxLayout(page(QStringLiteral("视频参数"))))->addWidget(video);

  // 版本信息
  auto* about = new QVBoxLayout(page(QStringLiteral("版本信息")));
  about->addWidget(new QLabel(QStringLiteral("系统要求：Linux 桌面，1024×768 以上显示，视频采集设备。")));
  about->addStretch();

  SpeedButton1 = button("SpeedButton1", QStringLiteral("关闭"), &Tsystem_form::SpeedButton1Click);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  layout->addWidget(SpeedButton1, 0, Qt::AlignRight);
  resize(640, 480);
}

QLineEdit* Tsystem_form::SettingEdit(const QString& column) const {
  for (const auto& [name, edit] : settingEdits_)
    if (name.compare(column, Qt::CaseInsensitive) == 0) return edit;
  return nullptr;
}

QString Tsystem_form::DatabaseFile() const { return endo::ProgramPath(QStringLiteral("data/data.mdb")); }

void Tsystem_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  endo::NotifyGuarded([this] {
    FormActivate();
    return true;
  });
}

void Tsystem_form::FormActivate() {
  // 1. Capture shape.
  const QString shape = TIniFile(endo::ProgramPath(QStringLiteral("Sys.ini")))
                            .ReadString(QStringLiteral("picture"), QStringLiteral("size"), QString());
  const int item = shape.toInt();
  if (item >= 1 && item <= 4) RadioGroup1->button(item)->setChecked(true);
  // 2. Skins and input methods.
  const QStringList skins =
      QDir(endo::ProgramPath(QStringLiteral("skins"))).entryList({QStringLiteral("*.skn")}, QDir::Files, QDir::Name);
  // 3. The settings row and the users.
  Reopen(ADOQuery1, QStringLiteral("select * from system"));
  ADOTable1->Close();
  ADOTable1->SetConnection(DataModuleConnection());
  ADOTable1->SetTableName(QStringLiteral("username"));
  ADOTable1->Open();
  loading_ = true;
  SkinCombo->clear();
  SkinCombo->addItems(skins);
  ImeCombo->clear();
  // Input methods are the desktop's choice on this system; the stored name
  // is kept and offered.
  const QString ime = ADOQuery1->IsEmpty() ? QString() : ADOQuery1->FieldByName(QStringLiteral("ime"))->AsString();
  ImeCombo->addItem(QString());
  if (!ime.isEmpty()) ImeCombo->addItem(ime);
  loading_ = false;
  LoadSettingsControls();
  FillUserGrid();
  LoadUserControls();
  // 4. Every change on the pages edits the row directly.
  if (!ADOQuery1->IsEmpty()) ADOQuery1->Edit();
}

void Tsystem_form::LoadSettingsControls() {
  loading_ = true;
  auto text = [this](const QString& column) {
    TField* field = ADOQuery1->Active() ? ADOQuery1->FindField(column) : nullptr;
    return field && !ADOQuery1->IsEmpty() ? field->AsString() : QString();
  };
  for (const auto& [column, edit] : settingEdits_) edit->setText(text(column));
  for (const auto& [column, check] : settingChecks_) {
    TField* field = ADOQuery1->Active() && !ADOQuery1->IsEmpty() ? ADOQuery1->FindField(column) : nullptr;
    check->setChecked(field && !field->IsNull() && field->AsBoolean());
  }
  const QString com = text(QStringLiteral("com")).trimmed().toLower();
  for (int i = 1; i <= 4; ++i) ComPort->button(i)->setChecked(com == QStringLiteral("com%1").arg(i));
  PathEdit->setText(text(QStringLiteral("path")));
  SkinCombo->setCurrentIndex(SkinCombo->findText(text(QStringLiteral("skin")).trimmed()));
  ImeCombo->setCurrentIndex(std::max(0, ImeCombo->findText(text(QStringLiteral("ime")))));
  loading_ = false;
}

void Tsystem_form::SetSetting(const QString& column, const QVariant& value) {
  if (loading_ || !ADOQuery1->Active() || ADOQuery1->IsEmpty()) return;
  endo::NotifyGuarded([&] {
    if (!Editing(ADOQuery1)) ADOQuery1->Edit();
    ADOQuery1->FieldByName(column)->SetValue(value);
    return true;
  });
}

void Tsystem_form::FillUserGrid() {
  if (!ADOTable1->Active()) return;
  loading_ = true;
  const TBookmark here = ADOTable1->GetBookmark();
  DBGrid1->setRowCount(0);
  ADOTable1->DisableControls();
  const auto afterScroll = std::move(ADOTable1->AfterScroll);
  ADOTable1->AfterScroll = nullptr;
  for (ADOTable1->First(); !ADOTable1->Eof(); ADOTable1->Next()) {
    const int row = DBGrid1->rowCount();
    DBGrid1->insertRow(row);
    DBGrid1->setItem(row, 0, new QTableWidgetItem(ADOTable1->FieldByName(QStringLiteral("user"))->AsString()));
    DBGrid1->setItem(row, 1, new QTableWidgetItem(ADOTable1->FieldByName(QStringLiteral("doctor"))->AsString()));
  }
  if (ADOTable1->BookmarkValid(here)) ADOTable1->GotoBookmark(here);
  ADOTable1->AfterScroll = afterScroll;
  ADOTable1->EnableControls();
  loading_ = false;
}

void Tsystem_form::LoadUserControls() {
  if (loading_) return;
  loading_ = true;
  const bool any = ADOTable1->Active() && (!ADOTable1->IsEmpty() || ADOTable1->State() == dsInsert);
  auto text = [&](const char* column) {
    return any ? ADOTable1->FieldByName(QLatin1String(column))->AsString() : QString();
  };
  UserEdit->setText(text("user"));
  PassEdit->setText(text("pass"));
  DoctorEdit->setText(text("doctor"));
  for (size_t i = 0; i < RightBoxes.size(); ++i) {
    TField* field = any ? ADOTable1->FindField(QLatin1String(Tlogo_form::kRightColumns[i])) : nullptr;
    RightBoxes[i]->setChecked(field && !field->IsNull() && field->AsBoolean());
  }
  if (any && ADOTable1->State() != dsInsert) DBGrid1->selectRow(ADOTable1->RecNo() - 1);
  loading_ = false;
}

void Tsystem_form::SetUserField(const QString& column, const QVariant& value) {
  if (loading_ || !ADOTable1->Active()) return;
  endo::NotifyGuarded([&] {
    if (!Editing(ADOTable1)) {
      if (ADOTable1->IsEmpty()) return true;
      ADOTable1->Edit();
    }
    ADOTable1->FieldByName(column)->SetValue(value);
    return true;
  });
}

int Tsystem_form::OtherSystemRightHolders(const QVariant& userId) {
  TADOQuery count;
  count.SetConnection(DataModule3->ADOConnection1);
  count.SQL()->SetText(QStringLiteral("select count(*) as n from username where %1=True and userID<>:name")
                           .arg(QLatin1String(kSystemRight)));
  count.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(userId.isNull() ? QVariant(-1) : userId);
  count.Open();
  return count.Fields().front()->AsInteger();
}

void Tsystem_form::CheckUserBeforePost(TDataSet* users) {
  const QString name = users->FieldByName(QStringLiteral("user"))->AsString().trimmed();
  if (name.isEmpty()) throw EMaintenanceError(QStringLiteral("用户名不能为空！"));
  const QVariant id = users->FieldByName(QStringLiteral("userID"))->Value();
  TADOQuery same;
  same.SetConnection(DataModule3->ADOConnection1);
  same.SQL()->SetText(QStringLiteral("select count(*) as n from username where user=:name and userID<>:id"));
  same.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(name);
  same.Parameters()->ParamByName(QStringLiteral("id"))->SetValue(id.isNull() ? QVariant(-1) : id);
  same.Open();
  if (same.Fields().front()->AsInteger() > 0)
    throw EMaintenanceError(QStringLiteral("用户名“%1”已存在，请换一个！").arg(name));
  TField* right = users->FieldByName(QLatin1String(kSystemRight));
  if ((right->IsNull() || !right->AsBoolean()) && OtherSystemRightHolders(id) == 0)
    throw EMaintenanceError(QStringLiteral("至少要有一个用户拥有“系统设置”权限！"));
}

void Tsystem_form::CheckUserBeforeDelete(TDataSet* users) {
  if (users->RecordCount() <= 1) throw EMaintenanceError(QStringLiteral("不能删除最后一个用户！"));
  if (OtherSystemRightHolders(users->FieldByName(QStringLiteral("userID"))->Value()) == 0)
    throw EMaintenanceError(QStringLiteral("至少要有一个用户拥有“系统设置”权限！"));
}

bool Tsystem_form::PostPending() {
  if (ADOQuery1->Active() && Editing(ADOQuery1)) ADOQuery1->Post();
  if (ADOTable1->Active() && Editing(ADOTable1)) {
    try {
      ADOTable1->Post();
    } catch (const std::exception& e) {
      MessageDlg(endo::UserMessage(QStringLiteral("保存用户"), QStringLiteral("表 username"), e), mtWarning, mbOK,
                 this);
      return false;
    }
  }
  return true;
}

void Tsystem_form::FormClose() {
  try {
    // The path is written only when it changed: a window closed with
    // nothing changed writes nothing, also on a full disk.
    if (ADOQuery1->Active() && !ADOQuery1->IsEmpty() &&
        ADOQuery1->FieldByName(QStringLiteral("path"))->AsString() != DatabaseFile()) {
      if (!Editing(ADOQuery1)) ADOQuery1->Edit();
      ADOQuery1->FieldByName(QStringLiteral("path"))->SetAsString(DatabaseFile());
    }
    if (!PostPending() && ADOTable1->Active()) ADOTable1->Cancel();
  } catch (const std::exception& e) {
    // The settings could not be stored: say so rather than lose them quietly.
    endo::FailureCode code = endo::CodeOf(e);
    // A database opened read-only says only so, and one that cannot make its
    // journal beside it leaves the errno of SQLite's retry without creating
    // (ENOENT): the folder says when it cannot be written.
    const int primary = code.sqlite & 0xFF;
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN)
      if (const int err = endo::app::FolderWriteError(QFileInfo(DatabaseFile()).absolutePath())) code.error = err;
    MessageDlg(code.Empty() ? QString::fromUtf8(e.what())
                            : endo::FailureText(QStringLiteral("保存系统设置"), endo::ReasonWords(code),
                                                QStringLiteral("表 system")),
               mtError, mbOK, this);
  }
}

void Tsystem_form::done(int result) {
  FormClose();
  QDialog::done(result);
}

void Tsystem_form::SpeedButton1Click() { done(QDialog::Accepted); }

void Tsystem_form::RadioGroup1Click(int item) {
  TIniFile(endo::ProgramPath(QStringLiteral("Sys.ini")))
      .WriteString(QStringLiteral("picture"), QStringLiteral("size"), QString::number(item));
}

void Tsystem_form::SpeedButton7Click() {
  if (!ADOQuery1->Active() || ADOQuery1->IsEmpty()) {
    SkinCombo->setCurrentIndex(-1);
    return;
  }
  // The row is in edit state while the window shows and may hold settings
  // changed before; they are kept, so that a failed store takes back the
  // reset alone.
  std::vector<std::pair<TField*, QVariant>> changed;
  for (TField* field : ADOQuery1->Fields()) changed.emplace_back(field, field->Value());
  try {
    TField* skin = ADOQuery1->FieldByName(QStringLiteral("skin"));
    if (!Editing(ADOQuery1)) ADOQuery1->Edit();
    skin->SetAsString(QString());
    ADOQuery1->Post();
    ADOQuery1->Edit();
  } catch (const std::exception& e) {
    // The window shows the skin as stored, and has no emptied choice left
    // for its closing to store.
    endo::NotifyGuarded([&] {
      TField* skin = ADOQuery1->FindField(QStringLiteral("skin"));
      ADOQuery1->Cancel();
      ADOQuery1->Edit();
      for (const auto& [field, value] : changed)
        if (field != skin && field->Value() != value) field->SetValue(value);
      return true;
    });
    LoadSettingsControls();
    MessageDlg(endo::UserMessage(QStringLiteral("恢复默认皮肤"), QStringLiteral("表 system"), e), mtError, mbOK, this);
    return;
  }
  SkinCombo->setCurrentIndex(-1);
}

void Tsystem_form::SpeedButton6Click() {
  const QString folder = endo::ProgramPath(QStringLiteral("Back/"));
  QDir().mkpath(folder);
  const QString chosen =
      ChooseBackupFile(folder, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".back"));
  if (!chosen.isEmpty()) BackupEdit->setText(chosen);
}

void Tsystem_form::SpeedButton4Click() {
  const QString chosen = ChooseSourceFile(endo::ProgramPath(QStringLiteral("Back/")));
  if (!chosen.isEmpty()) SourceEdit->setText(chosen);
}

void Tsystem_form::SpeedButton2Click() {
  const QString target = BackupEdit->text();
  if (target.isEmpty()) return;
  const QString failed = QStringLiteral("备份错误，请重新选择后重来！");
  if (!PostPending()) return;
  QStringList notCopied;
  QStringList missing;
  try {
    TADOConnection* connection = DataModuleConnection();
    if (!connection || !connection->Connected()) throw EMaintenanceError(QStringLiteral("数据库未连接"));
    const QString pictures = endo::ProgramPath(QStringLiteral("Picture"));
    const QString targetPictures = QFileInfo(target).absolutePath() + QStringLiteral("/Picture");
    if (endo::app::PathInside(targetPictures, pictures))
      throw EMaintenanceError(QStringLiteral("备份位置在图像文件夹之内：%1").arg(target));
    endo::app::BusyScope busy;
    const endo::app::Tick tick = [&busy] { busy.Tick(); };
    endo::app::BackupOpenDatabase(*connection, target, tick);
    if (QFileInfo(pictures).isDir()) endo::app::CopyFolderTree(pictures, targetPictures, &notCopied, tick);
    // Pictures the database lists that the store no longer holds (an
    // import's source lacked them, or they were removed behind the
    // program's back) cannot be in the backup; everything there is was
    // written, so the backup stands and they are named as a warning.
    missing = endo::app::ListedPicturesMissing(*connection, targetPictures);
  } catch (const std::exception& e) {
    MessageDlg(failed + QLatin1Char('\n') + endo::UserMessage(QStringLiteral("备份"), endo::FileConcerned(target), e),
               mtError, mbOK, this);
    return;
  }
  if (!notCopied.isEmpty()) {
    MessageDlg(failed + QStringLiteral("\n以下文件没有备份：\n") + endo::app::NotCopiedText(notCopied + missing),
               mtError, mbOK, this);
    return;
  }
  if (!missing.isEmpty()) {
    MessageDlg(QStringLiteral("备份完成!\n以下图像没有备份：\n") + endo::app::NotCopiedText(missing), mtWarning, mbOK,
               this);
    return;
  }
  MessageDlg(QStringLiteral("备份完成!"), mtInformation, mbOK, this);
}

void Tsystem_form::ReopenConnection() {
  TADOConnection* connection = DataModule3->ADOConnection1;
  connection->Close();
  connection->SetConnectionString(endo::app::JetConnectionString(DatabaseFile()));
  connection->Open();
}

void Tsystem_form::SpeedButton3Click() {
  const QString source = SourceEdit->text();
  if (source.isEmpty()) return;
  const QString failed = QStringLiteral("数据还原错误，请重新选择后重来！");
  if (!DataModule3) return;
  const QString verb = QStringLiteral("还原");
  {
    // While another program has the database open nothing is asked nor
    // changed here.
    DatabaseAlone probe;
    if (!probe.Take(this, DatabaseFile(), verb)) return;
  }
  // The examination on screen with pictures not saved is asked about as
  // when the window leaves it; "取消" stays with it and restores nothing.
  if (Form1 && !Form1->LeaveUnsavedExamination()) return;
  DatabaseAlone alone;
  if (!alone.Take(this, DatabaseFile(), verb) || !PostPending()) return;
  RestoreReport report;
  try {
    const QString pictures = endo::ProgramPath(QStringLiteral("Picture"));
    const QString sourcePictures = QFileInfo(source).absolutePath() + QStringLiteral("/Picture");
    if (endo::app::PathInside(sourcePictures, pictures) || endo::app::PathInside(pictures, sourcePictures))
      throw EMaintenanceError(QStringLiteral("备份的图像文件夹与正在使用的相同：%1").arg(sourcePictures));
    endo::app::BusyScope busy;
    // The pictures the restored rows name arrive as pending files before the
    // database is replaced, and are put in place after it: a kill before
    // the replacement leaves them to the recovery pass as no row's, one
    // after it pictures it puts in place.
    endo::app::PendingPictureCopies copies;
    try {
      endo::app::InstallDatabaseCopy(source, DatabaseFile(), [&](const QString& checkedCopy) {
        TADOConnection restored;
        restored.SetConnectionString(endo::app::JetConnectionString(checkedCopy));
        restored.Open();
        // The copy is renamed over the database whole: the identities a
        // backup written before them gets, and its renumbering, come with
        // it or not at all. Its pictures' identities are derived from the
        // files beside it; a backup copied without them is read against the
        // store's, where its own pictures lie.
        endo::app::EnsureIdentities(restored, QFileInfo(sourcePictures).isDir() ? sourcePictures : QString());
        std::map<QString, QString> movedFrom;  // "<ID>/<file>" -> the ID its file lies under in the backup
        RenumberSharedIds(restored, &report, &movedFrom);
        copies.ComeWithDatabase(restored);
        // A file here that a row here of the same identity as a restored
        // row names is that row's own picture, whether or not the backup
        // holds it (a backup copied without its picture folder holds none).
        const std::map<QString, std::set<QString>> restoredIdentities = PictureIdentitiesByFile(restored);
        const std::map<QString, std::set<QString>> hereIdentities =
            PictureIdentitiesByFile(*DataModule3->ADOConnection1);
        const auto ownPictureHere = [&](const QString& text) {
          const auto restoredRow = restoredIdentities.find(text);
          const auto hereRow = hereIdentities.find(text);
          if (restoredRow == restoredIdentities.end() || hereRow == hereIdentities.end()) return false;
          return std::any_of(restoredRow->second.begin(), restoredRow->second.end(),
                             [&](const QString& uid) { return hereRow->second.count(uid) > 0; });
        };
        // The files here the backup vouches for: those its rows name that
        // it holds as plain pictures. Every other file of the picture store
        // goes to the recovery folder once the database is in.
        std::set<QString> vouched;
        std::set<QString> seen;
        for (const endo::app::PictureRow& row : endo::app::ReadPictureRows(restored)) {
          busy.Tick();
          if (!seen.insert(endo::app::PictureRowText(row)).second) continue;
          // The restore gives back the backup's database as it is, these
          // rows with it (taking them out would change what the user chose
          // to bring back); no file can answer them, so they are named.
          if (const QString why = endo::app::UnsafePictureReason(row); !why.isEmpty()) {
            report.notCopied << endo::app::PictureRowText(row) + QStringLiteral("（") + why + QStringLiteral("）");
            continue;
          }
          const QString here = endo::app::PicturePath(row.id, row.file);
          if (ownPictureHere(endo::app::PictureRowText(row)) && endo::app::IsPlainFile(here)) {
            vouched.insert(endo::app::PictureRowText(row));
            continue;
          }
          const auto moved = movedFrom.find(endo::app::PictureRowText(row));
          const QString from = sourcePictures + QLatin1Char('/') + (moved != movedFrom.end() ? moved->second : row.id) +
                               QLatin1Char('/') + row.file;
          QString why;
          const endo::app::SourcePicture state = endo::app::CheckSourcePicture(from, &why);
          if (state == endo::app::SourcePicture::Refused) {
            report.notCopied << from + QStringLiteral("（") + why + QStringLiteral("）");
          } else if (state == endo::app::SourcePicture::Missing) {
            // A file here of that name is not the backup's: whose it is
            // cannot be told, and it does not stand for the row.
            report.notCopied << from + QStringLiteral("（备份中没有此图像）");
          } else {
            vouched.insert(endo::app::PictureRowText(row));
            if (!endo::app::PathTaken(here)) {
              copies.Copy(from, row.id, row.file);
            } else if (!endo::app::SameFileContent(from, here)) {
              // The backup's picture is the one its rows mean; the file
              // here is another's (or no plain file), kept in the recovery
              // folder.
              copies.Replace(from, row.id, row.file);
            }
          }
        }
        // Every examination folder here, links left alone (what they lead
        // to is not the store's); the disk's own entries are no
        // examination's.
        const QString root = endo::app::PictureRoot();
        for (const QFileInfo& exam :
             QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
          if (endo::app::IsDiskOwnEntry(exam.fileName()) || !endo::app::IsSafeExaminationId(exam.fileName())) continue;
          const QString id = exam.fileName();
          for (const QFileInfo& file :
               QDir(exam.absoluteFilePath())
                   .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
            busy.Tick();
            if (file.isDir() && !file.isSymLink()) continue;
            const QString name = file.fileName();
            const QString key = id + QLatin1Char('/') + name;
            if (vouched.count(key)) continue;
            // The restore's own copies, under their pending names.
            if (endo::app::IsPendingName(name) && vouched.count(id + QLatin1Char('/') + endo::app::PlacedName(name)))
              continue;
            copies.MoveAside(id, name);
          }
        }
        restored.Close();
        DataModule3->ADOConnection1->Close();
      });
    } catch (...) {
      copies.Discard();
      throw;
    }
    endo::CrashPoint("restore.database-installed");
    report.notCopied << copies.Place();
    report.replaced = copies.Replaced();
    report.movedAside = copies.MovedAside();
    ReopenConnection();
    alone.End();
  } catch (const std::exception& e) {
    // The database is as it was; the window works on with it.
    endo::NotifyGuarded([this] {
      ReopenConnection();
      FormActivate();
      return true;
    });
    alone.End();
    MessageDlg(failed + QLatin1Char('\n') + endo::UserMessage(QStringLiteral("数据还原"), QStringLiteral("数据库"), e),
               mtError, mbOK, this);
    if (Form1) Form1->DatabaseChangedByMaintenance();
    return;
  }
  FormActivate();
  // The database is the backup's now: the restore succeeded, and what the
  // user should know of its records and pictures is named.
  MessageDlg(report.Message(), report.Plain() ? mtInformation : mtWarning, mbOK, this);
  // The user may work on without the restart the box asks for: the main
  // window shows and saves what the database holds now.
  if (Form1) Form1->DatabaseChangedByMaintenance();
}

void Tsystem_form::SpeedButton5Click() {
  if (!DataModule3) return;
  DatabaseAlone alone;
  if (!alone.Take(this, DatabaseFile(), QStringLiteral("压缩")) || !PostPending()) return;
  QString reason;
  bool ok = false;
  endo::app::RecoveryReport repair;
  std::exception_ptr notReopened;
  {
    // The compaction and the repair of a year's pictures take seconds: the
    // busy window shows meanwhile, and the boxes come when both are done.
    endo::app::BusyScope busy;
    DataModule3->ADOConnection1->Close();
    ok = endo::app::CompactJetDatabase(DatabaseFile(), endo::app::DatabasePassword(), &reason);
    busy.Tick();
    try {
      ReopenConnection();
      // The repair: what an interrupted operation left anywhere in the
      // picture store, whether or not a record names it.
      repair = endo::app::RunRecoveryPassUnshown(DataModule3->ADOConnection1, endo::app::RecoveryScope::WholeStore,
                                                 [&busy] { busy.Tick(); });
    } catch (...) {
      notReopened = std::current_exception();
    }
  }
  alone.End();
  MessageDlg(ok ? QStringLiteral("压缩数据成功!") : QStringLiteral("压缩数据失败!") + QLatin1Char('\n') + reason,
             ok ? mtInformation : mtError, mbOK, this);
  endo::app::ShowRecoveryReport(repair, this);
  endo::NotifyGuarded([&] {
    if (notReopened) std::rethrow_exception(notReopened);
    FormActivate();
    return true;
  });
}

void Tsystem_form::SpeedButton13Click() {
  if (MessageDlg(QStringLiteral("请先备份资料！是否进行系统初始化操作？"), mtWarning, mbYes | mbNo, this) != mrYes)
    return;
  if (!DataModule3) return;
  DatabaseAlone alone;
  if (!alone.Take(this, DatabaseFile(), QStringLiteral("初始化")) || !PostPending()) return;
  TADOConnection* connection = DataModule3->ADOConnection1;
  QString concerned;    // what the step under way writes
  QStringList refused;  // folders the trash refused after the records went
  try {
    // The picture folder is set aside and a new one made first, the rows go
    // in one transaction, then the old folder goes to the trash: a kill at
    // any step leaves what the recovery pass finishes or puts back. A disk
    // mounted as the picture folder (or a link to one) stays and is emptied.
    const QString pictures = endo::ProgramPath(QStringLiteral("Picture"));
    concerned = QStringLiteral("图像文件夹 Picture");
    std::optional<endo::app::PendingRemoval> old;
    try {
      old.emplace(endo::app::PendingRemoval::Action::Trash);
      if (endo::app::IsMountPointOrLink(pictures))
        old->TakeContents(QStringLiteral("Picture"));
      else
        old->Take(QStringLiteral("Picture"));
      if (const int err = endo::app::MakeFolders(pictures))
        throw endo::Coded<EMaintenanceError>("Cannot create " + pictures.toStdString(), {err, 0});
    } catch (...) {
      if (old) old->Restore();
      throw;
    }
    concerned = QStringLiteral("表 data、image1");
    try {
      endo::CrashPoint("initialise.taken");
      connection->BeginTrans();
      connection->Execute(QStringLiteral("delete * from data"));
      connection->Execute(QStringLiteral("delete * from image1"));
      connection->CommitTrans();
    } catch (...) {
      if (connection->InTransaction()) connection->RollbackTrans();
      old->Restore();
      throw;
    }
    concerned.clear();
    endo::CrashPoint("initialise.committed");
    refused = old->Finish();
  } catch (const std::exception& e) {
    alone.End();
    MessageDlg(endo::FailureMessage(QStringLiteral("系统初始化"), concerned, e), mtError, mbOK, this);
    return;
  }
  // The compaction that follows takes the database alone again.
  alone.End();
  if (refused.isEmpty()) {
    MessageDlg(QStringLiteral("系统初始化成功完成，可以进行新的操作了!"), mtInformation, mbOK, this);
  } else {
    // The records are gone: that is said first, then the folders not
    // removed (the repair that follows keeps their pictures for the user).
    MessageDlg(QStringLiteral("检查记录已全部删除，但以下图像文件夹不能移入回收站，没有删除：\n") +
                   refused.join(QLatin1Char('\n')),
               mtWarning, mbOK, this);
  }
  SpeedButton5Click();
}

void Tsystem_form::SpeedButton9Click() {
  const QString source = SourceEdit->text();
  if (source.isEmpty()) return;
  const QString failed = QStringLiteral("数据导入错误，请重新选择后重来！");
  if (!DataModule3 || !PostPending()) return;
  endo::app::ImportReport report;
  try {
    if (endo::app::SamePath(source, DatabaseFile()))
      throw EMaintenanceError(QStringLiteral("不能导入正在使用的数据库：%1").arg(source));
    endo::app::CheckDatabaseFile(source);
    TADOConnection from;
    from.SetConnectionString(endo::app::JetConnectionString(source));
    // The import only reads the other workstation's backup, as the check did.
    from.SetMode(cmRead);
    from.Open();
    endo::app::BusyScope busy;
    report = endo::app::ImportDatabase(*DataModule3->ADOConnection1, from,
                                       QFileInfo(source).absolutePath() + QStringLiteral("/Picture"),
                                       [&busy] { busy.Tick(); });
  } catch (const std::exception& e) {
    MessageDlg(failed + QLatin1Char('\n') +
                   endo::UserMessage(QStringLiteral("数据导入"), QStringLiteral("表 data、image1"), e),
               mtError, mbOK, this);
    return;
  }
  MessageDlg(report.Message(), report.LeftOut() ? mtWarning : mtInformation, mbOK, this);
  // Pictures may have come into the examination the main window shows, or
  // it may have taken the identity of its copy.
  if (Form1) Form1->DatabaseChangedByMaintenance(report.identitiesJoined);
}
