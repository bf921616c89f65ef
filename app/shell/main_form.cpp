// The main window: construction, layout, keyboard path, menus, the command
// launchers. The record commands are in main_form_record.cpp, the picture
// commands in main_form_pictures.cpp.
#include "app/shell/main_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <map>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/shell/form_controls.h"
#include "app/shell/login_form.h"
#include "app/shell/skin_form.h"
#include "app/shell/thumbnail_strip.h"
#include "capture/serial/comm.h"
#include "platform/core/application.h"
#include "platform/core/color.h"
#include "platform/core/format_settings.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "skin/skin_data.h"

TForm1* Form1 = nullptr;

namespace {

constexpr TColor kFormColor = RGBColor(171, 170, 158);
constexpr TColor kTitleColor = RGBColor(0, 128, 192);
constexpr TColor kFieldWhite = clWhite;
constexpr TColor kFieldSilver = clSilver;
constexpr TColor kMemoColor = RGBColor(255, 255, 192);  // pale yellow

// Height of the title panel; it spans the window's whole width.
constexpr int kTitleHeight = 33;

// The picture menu follows the strip's selection within a tenth of a second.
constexpr int kPopupRuleMs = 100;
// The end of the external picture editor is noticed within a second.
constexpr int kEditorWatchMs = 1000;

void WriteStripRows(int rows) {
  TIniFile ini(endo::app::StorePath(endo::app::SysIniFile()));
  ini.WriteInteger(QStringLiteral("Skins"), QStringLiteral("Picture"), rows);
}

std::map<QString, TForm1::CommandHandler>& CommandRegistry() {
  static std::map<QString, TForm1::CommandHandler> registry;
  return registry;
}

void SetBackground(QWidget* widget, TColor colour, QPalette::ColorRole role = QPalette::Window) {
  QPalette palette = widget->palette();
  palette.setColor(role, endo::ColorToQColor(colour));
  widget->setPalette(palette);
  if (role == QPalette::Window) widget->setAutoFillBackground(true);
}

// Strip layouts by row count: ScrollBox1 height, Shape9 top and height,
// Memo1 top and height.
struct StripLayout {
  int boxHeight, shapeTop, shapeHeight, memoTop, memoHeight;
};
constexpr StripLayout kStripLayouts[3] = {
    {177, 312, 449, 320, 433},
    {353, 488, 273, 496, 257},
    {529, 664, 97, 672, 81},
};
constexpr int kBoxLeft = 90, kBoxTop = 128, kBoxWidth = 851;
constexpr int kShapeLeft = 92, kShapeWidth = 844;
constexpr int kMemoLeft = 100, kMemoWidth = 828;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TForm1::TForm1(QWidget* parent) : QDialog(parent), examUid_(endo::app::NewIdentity()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(endo::app::kSystemTitle));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowState(Qt::WindowMaximized);
  // Designed for a client area of 1028 by 753; controls keep their places
  // on larger screens (no scaling).
  resize(1028, 753);
  SetBackground(this, kFormColor);
  QFont formFont = font();
  formFont.setPointSize(9);
  setFont(formFont);

  Comm1 = new TComm(this);
  Comm1->setObjectName(QStringLiteral("Comm1"));
  // The skin component with the form's values (inactive, no skin): it
  // registers with the skin manager before any skin is applied.
  SkinData1 = new TSkinData(this);
  SkinData1->setObjectName(QStringLiteral("SkinData1"));
  SkinData1->Loaded();
  speedButtons_.assign(29, nullptr);
  BuildTitle();
  BuildRecordArea();
  BuildCentre();
  BuildButtons();
  BuildMenusAndTimers();

  // Wheel turns anywhere over the window reach wheelEvent. The strip's
  // slots, made later, are plain labels whose wheel events pass on to the
  // scroll box's viewport.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);

  Form1 = this;
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
  // Children outlive this class's part of the object: no callbacks into it.
  DataSource1->OnStateChange = nullptr;
  disconnect(qApp, nullptr, this, nullptr);
  if (Form1 == this) Form1 = nullptr;
}

QToolButton* TForm1::SpeedButton(int number) const {
  if (number < 1 || number >= static_cast<int>(speedButtons_.size())) return nullptr;
  return speedButtons_[number];
}

// The button's own state, whatever the window's (a window that is itself
// disabled for a while does not take a right away).
bool TForm1::MayDeleteExaminations() const { return SpeedButton(11)->isEnabledTo(this); }
bool TForm1::MaySaveRecords() const { return SpeedButton(9)->isEnabledTo(this); }

void TForm1::BuildTitle() {
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 1028, kTitleHeight);
  SetBackground(Panel1, kTitleColor);
  QPalette text = Panel1->palette();
  text.setColor(QPalette::WindowText, Qt::white);
  Panel1->setPalette(text);

  Label14 = new QLabel(Panel1);
  Label14->setObjectName(QStringLiteral("Label14"));
  Label14->setGeometry(8, 6, 260, 22);

  TitleLabel = new QLabel(windowTitle(), Panel1);
  TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  TitleLabel->setAlignment(Qt::AlignCenter);
  QFont titleFont = TitleLabel->font();
  titleFont.setPointSize(14);
  titleFont.setBold(true);
  TitleLabel->setFont(titleFont);
  LayOutTitle();
}

void TForm1::LayOutTitle() {
  // The panel spans the window whatever its width, the title centred in it;
  // every other control keeps its place of the 1028 by 753 design.
  Panel1->setGeometry(0, 0, std::max(width(), 1028), kTitleHeight);
  TitleLabel->setGeometry((Panel1->width() - 480) / 2, 2, 480, kTitleHeight - 4);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutTitle();
}

void TForm1::BuildRecordArea() {
  auto caption = [this](const QString& text, int x, int y, int w) {
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(x, y, w, 23);
    return label;
  };
  auto labelButton = [this](int number, const QString& text, int x, int y, int w) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(number));
    button->setText(text);
    button->setAutoRaise(true);
    button->setGeometry(x, y, w, 23);
    speedButtons_[number] = button;
    return button;
  };
  auto lineEdit = [this](const char* name, int x, int y, int w) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(x, y, w, 23);
    return edit;
  };
  auto combo = [this](const char* name, int x, int y, int w, bool editable) {
    auto* box = new QComboBox(this);
    box->setObjectName(QLatin1String(name));
    box->setEditable(editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setGeometry(x, y, w, 23);
    return box;
  };

  const int y1 = 42, y2 = 70, y3 = 98;
  // Row 1: number, name, sex, age, date.
  caption(QStringLiteral("住院(门诊)号："), 52, y1, 100);
  Edit2 = lineEdit("Edit2", 152, y1, 110);
  caption(QStringLiteral("姓名："), 266, y1, 46);
  Edit4 = lineEdit("Edit4", 312, y1, 100);
  caption(QStringLiteral("性别："), 416, y1, 46);
  ComboBox1 = combo("ComboBox1", 462, y1, 60, true);
  ComboBox1->addItems({QStringLiteral("男"), QStringLiteral("女")});
  ComboBox1->setCurrentIndex(0);
  caption(QStringLiteral("年龄："), 526, y1, 46);
  Edit3 = lineEdit("Edit3", 572, y1, 50);
  caption(QStringLiteral("检查日期："), 626, y1, 76);
  DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
  DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
  DateTimePicker1->setCalendarPopup(true);
  DateTimePicker1->setGeometry(702, y1, 120, 23);

  // Row 2: ID, department, referring doctor, bed, examining doctor.
  caption(QStringLiteral("内窥检查编号："), 52, y2, 100);
  Edit6 = lineEdit("Edit6", 152, y2, 140);
  labelButton(19, QStringLiteral("科别："), 296, y2, 52);
  ComboBox4 = combo("ComboBox4", 348, y2, 120, true);
  labelButton(21, QStringLiteral("送检医生："), 472, y2, 78);
  ComboBox2 = combo("ComboBox2", 550, y2, 110, true);
  caption(QStringLiteral("床号："), 664, y2, 46);
  Edit5 = lineEdit("Edit5", 710, y2, 60);
  labelButton(20, QStringLiteral("检查医生："), 774, y2, 78);
  ComboBox3 = combo("ComboBox3", 852, y2, 106, true);

  // Row 3: examination items and clinical diagnosis (typed text with a word
  // picker underneath whose drop-down button shows at the right end),
  // details.
  labelButton(17, QStringLiteral("检查项目："), 52, y3, 78);
  ComboBox6 = combo("ComboBox6", 130, y3, 350, false);
  ComboBox7 = combo("ComboBox7", 130, y3, 330, true);
  labelButton(18, QStringLiteral("临床诊断："), 486, y3, 78);
  ComboBox5 = combo("ComboBox5", 564, y3, 290, false);
  ComboBox8 = combo("ComboBox8", 564, y3, 270, true);
  for (QComboBox* typed : {ComboBox7, ComboBox8}) {
    typed->setStyleSheet(
        QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"
                       "QComboBox::down-arrow { image: none; }"));
    typed->raise();
  }
  labelButton(22, QStringLiteral(">>>详细"), 862, y3, 96);

  Edit7 = new QLineEdit(this);
  Edit7->setObjectName(QStringLiteral("Edit7"));
  Edit7->hide();

  recordPath_ = {Edit2,     Edit4,     ComboBox1, Edit3,     DateTimePicker1, Edit6,
                 ComboBox4, ComboBox2, Edit5,     ComboBox3, ComboBox7,       ComboBox8};
  for (QWidget* field : recordPath_) {
    field->installEventFilter(this);
    if (auto* box = qobject_cast<QComboBox*>(field); box && box->lineEdit()) box->lineEdit()->installEventFilter(this);
  }
  SetRecordFieldsColour(false);
}

void TForm1::BuildCentre() {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setGeometry(kBoxLeft, kBoxTop, kBoxWidth, kStripLayouts[1].boxHeight);
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setContextMenuPolicy(Qt::CustomContextMenu);

  Shape9 = new QFrame(this);
  Shape9->setObjectName(QStringLiteral("Shape9"));
  Shape9->setFrameShape(QFrame::Box);
  Shape9->setLineWidth(1);
  SetBackground(Shape9, clWhite);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SetBackground(Memo1, kMemoColor, QPalette::Base);

  strip_ = new TThumbnailStrip(ScrollBox1, Label14, this);
  stripRows_ = 2;
  SetStripRows(2);
}

void TForm1::BuildButtons() {
  struct ButtonDef {
    int number;
    const char* caption;
    int x, y;
    QStyle::StandardPixmap icon;
  };
  static const ButtonDef kButtons[] = {
      {1, "采集", 5, 128, QStyle::SP_DialogApplyButton},
      {2, "录像采集", 5, 192, QStyle::SP_MediaPlay},
      {3, "高质采集", 5, 256, QStyle::SP_ComputerIcon},
      {4, "发送邮件", 5, 320, QStyle::SP_DialogOpenButton},
      {5, "输入", 5, 384, QStyle::SP_ArrowDown},
      {6, "查询统计", 5, 448, QStyle::SP_FileDialogDetailedView},
      {7, "删除图像", 5, 512, QStyle::SP_TrashIcon},
      {8, "诊断模板", 5, 576, QStyle::SP_FileDialogContentsView},
      {26, "系统设置", 5, 640, QStyle::SP_DriveHDIcon},
      {25, "打印模板", 5, 704, QStyle::SP_FileDialogListView},
      {10, "增加患者", 941, 128, QStyle::SP_FileIcon},
      {9, "保存", 941, 192, QStyle::SP_DialogSaveButton},
      {11, "删除患者", 941, 256, QStyle::SP_DialogDiscardButton},
      {15, "报告打印", 941, 320, QStyle::SP_FileDialogInfoView},
      {23, "查询", 941, 384, QStyle::SP_FileDialogContentsView},
      {16, "显示", 941, 448, QStyle::SP_DesktopIcon},
      {14, "图像处理", 941, 512, QStyle::SP_DirIcon},
      {13, "缩放", 941, 576, QStyle::SP_TitleBarMaxButton},
      {12, "刷新图像", 941, 640, QStyle::SP_BrowserReload},
      {24, "退出", 941, 704, QStyle::SP_DialogCloseButton},
  };
  for (const ButtonDef& def : kButtons) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(def.number));
    button->setText(QString::fromUtf8(def.caption));
    button->setIconSize(QSize(28, 28));
    endo::app::SetButtonPicture(button, style()->standardIcon(def.icon));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setGeometry(def.x, def.y, 80, 60);
    speedButtons_[def.number] = button;
  }
  SpeedButton(3)->setToolTip(QStringLiteral("连接OK系列卡，进行高质量采集!"));

  // Record-area icons: search (left) and exit dialog (right).
  auto icon = [this](int number, int x, QStyle::StandardPixmap pixmap, const QString& tip) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(number));
    button->setAutoRaise(true);
    button->setIconSize(QSize(32, 32));
    endo::app::SetButtonPicture(button, style()->standardIcon(pixmap));
    button->setToolTip(tip);
    button->setGeometry(x, 40, 41, 73);
    speedButtons_[number] = button;
  };
  icon(28, 7, QStyle::SP_FileDialogContentsView, QStringLiteral("查询"));
  icon(27, 968, QStyle::SP_DialogCloseButton, QStringLiteral("退出"));

  connect(SpeedButton(10), &QToolButton::clicked, this, &TForm1::SpeedButton10Click);
  connect(SpeedButton(9), &QToolButton::clicked, this, &TForm1::SpeedButton9Click);
  connect(SpeedButton(11), &QToolButton::clicked, this, &TForm1::SpeedButton11Click);
  connect(SpeedButton(23), &QToolButton::clicked, this, &TForm1::SpeedButton23Click);
  connect(SpeedButton(28), &QToolButton::clicked, this, &TForm1::SpeedButton28Click);
  connect(SpeedButton(5), &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
  connect(SpeedButton(7), &QToolButton::clicked, this, &TForm1::SpeedButton7Click);
  connect(SpeedButton(14), &QToolButton::clicked, this, &TForm1::SpeedButton14Click);
  connect(SpeedButton(12), &QToolButton::clicked, this, &TForm1::SpeedButton12Click);
  connect(SpeedButton(1), &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton(2), &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  connect(SpeedButton(3), &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
  connect(SpeedButton(22), &QToolButton::clicked, this, &TForm1::SpeedButton22Click);

  // Windows of other modules, opened by form name.
  auto window = [this](int number, const char* form) {
    connect(SpeedButton(number), &QToolButton::clicked, this,
            [this, name = QString::fromLatin1(form)] { OpenCommandWindow(name); });
  };
  window(6, "data");
  window(8, "mod_form");
  window(26, "system_form");

  // Word-list editor on one category per label button.
  auto words = [this](int number, const char* category) {
    connect(SpeedButton(number), &QToolButton::clicked, this,
            [this, category = QString::fromLatin1(category)] { OpenWordListEditor(category); });
  };
  words(17, "bw");
  words(19, "kb");
  words(18, "zd");
  words(21, "sjxm");
  words(20, "jcxm");

  // Procedures of other modules, registered under the button's name.
  for (int number : {4, 13, 15, 16, 25, 27}) {
    connect(SpeedButton(number), &QToolButton::clicked, this,
            [this, number] { RunCommand(QStringLiteral("SpeedButton%1").arg(number)); });
  }
  // "退出" runs the exit icon's command (also for a disabled icon).
  connect(SpeedButton(24), &QToolButton::clicked, this, [this] { RunCommand(QStringLiteral("SpeedButton27")); });
}

void TForm1::BuildMenusAndTimers() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N5 = PopupMenu1->addAction(QStringLiteral("单行图像排列"));
  N5->setObjectName(QStringLiteral("N5"));
  N6 = PopupMenu1->addAction(QStringLiteral("双行图像排列"));
  N6->setObjectName(QStringLiteral("N6"));
  N7 = PopupMenu1->addAction(QStringLiteral("三行图像排列"));
  N7->setObjectName(QStringLiteral("N7"));
  PopupMenu1->addSeparator();
  N9 = PopupMenu1->addAction(QStringLiteral("软件更换皮肤"));
  N9->setObjectName(QStringLiteral("N9"));
  QAction* hiddenSeparator = PopupMenu1->addSeparator();
  hiddenSeparator->setVisible(false);
  QAction* hiddenItem = PopupMenu1->addAction(QStringLiteral("疾病分类设置"));
  hiddenItem->setVisible(false);
  connect(N5, &QAction::triggered, this, &TForm1::N5Click);
  connect(N6, &QAction::triggered, this, &TForm1::N6Click);
  connect(N7, &QAction::triggered, this, &TForm1::N7Click);
  connect(N9, &QAction::triggered, this, [this] { OpenCommandWindow(QStringLiteral("Form10")); });
  connect(ScrollBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ScrollBox1->mapToGlobal(at)); });

  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  N11 = PopupMenu2->addAction(QStringLiteral("标注图像"));
  N11->setObjectName(QStringLiteral("N11"));
  connect(N11, &QAction::triggered, this, [this] { RunCommand(QStringLiteral("N11")); });

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kPopupRuleMs);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();

  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(kEditorWatchMs);
  connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive && Timer2->isActive()) editorLeftApp_ = true;
  });

  connect(ComboBox6, &QComboBox::activated, this, &TForm1::ComboBox6Click);
  connect(ComboBox5, &QComboBox::activated, this, &TForm1::ComboBox5Click);

  ADOQuery = new TADOQuery(this);
  ADOQuery->setObjectName(QStringLiteral("ADOQuery"));
  DataSource1 = new TDataSource(this);
  DataSource1->SetDataSet(ADOQuery);
  DataSource1->OnStateChange = [this](TDataSource*) { DataSource1StateChange(); };
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOask = new TADOQuery(this);
  ADOask->setObjectName(QStringLiteral("ADOask"));
  ADOPIC = new TADOTable(this);
  ADOPIC->setObjectName(QStringLiteral("ADOPIC"));
}

// ---------------------------------------------------------------------------
// Window events

void TForm1::FormCreate() {
  // 1. Strip rows from Sys.ini; other values keep the designed layout.
  const int rows = endo::app::StripRows();
  if (rows >= 1 && rows <= 3) SetStripRows(rows);
  // 2. The process-wide date and time formats, kept against later changes
  // of the system's settings; the date picker shows the short date.
  endo::formats::SetShortDateFormat(QStringLiteral("yyyy-mm-dd"));
  endo::formats::SetLongTimeFormat(QStringLiteral("hh:mm:ss"));
  endo::formats::SetDateSeparator(QLatin1Char('-'));
  endo::formats::SetTimeSeparator(QLatin1Char(':'));
  endo::formats::SetUpdateFormatSettings(false);
  DateTimePicker1->setDisplayFormat(endo::formats::ToQtFormat(endo::formats::ShortDateFormat()));
  // 3. The program folder.
  programFolder_ = endo::ProgramFolder();
  // 4. Skin. A damaged skin file is reported like any other error, but the
  // window is still built: without it the doctor could not work at all.
  try {
    ApplySkin();
  } catch (const std::exception& e) {
    endo::ShowException(e);
  }
  // 5. Slot positions of the strip.
  if (TADOConnection* connection = DataModule3 ? DataModule3->ADOConnection1 : nullptr;
      connection && connection->Connected()) {
    try {
      ADOPIC->Close();
      ADOPIC->SetConnection(connection);
      ADOPIC->SetTableName(QStringLiteral("Pic"));
      ADOPIC->Open();
    } catch (const std::exception& e) {
      endo::ShowException(e);
    }
  }
}

void TForm1::ApplySkin() {
  const QString skin = logo_form ? logo_form->SkinName() : QString();
  if (skin.isEmpty()) return;
  if (!SkinData1) SkinData1 = new TSkinData(this);
  const QString path = endo::app::StorePath(endo::app::SkinsFolder() + skin);
  QString reason;
  bool lasting = false;
  if (endo::app::LoadSkinFile(SkinData1, path, this, reason, &lasting)) {
    SkinData1->SetActive(true);
    return;
  }
  // The program runs unskinned now. A stored skin that is missing or
  // damaged is dropped from the settings, so that the next start neither
  // tries it nor asks about it again; one that failed to be read this time
  // stays the user's choice for the next start.
  if (lasting) {
    if (!reason.isEmpty()) {
      MessageDlg(
          QStringLiteral("无法加载保存的软件皮肤“%1”，程序将不使用皮肤继续运行，以后启动也不再使用它。\n原因：%2\n"
                         "可在“软件更换皮肤”中另选皮肤。")
              .arg(skin, reason),
          mtWarning, mbOK, this);
    }
    endo::app::ForgetStoredSkin();
  } else if (!reason.isEmpty()) {
    MessageDlg(QStringLiteral("无法加载保存的软件皮肤“%1”，本次程序将不使用皮肤运行，下次启动时会再次使用它。\n"
                              "原因：%2")
                   .arg(skin, reason),
               mtWarning, mbOK, this);
  }
}

void TForm1::showEvent(QShowEvent* event) { QDialog::showEvent(event); }

void TForm1::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && DataModule3 && DataModule3->ADOConnection1 &&
      DataModule3->ADOConnection1->Connected())
    FormActivate();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The window manager's close button asks like "退出": the program ends
  // only through the exit dialog's answers.
  if (!endo::Application()->Terminated()) {
    event->ignore();
    RunCommand(QStringLiteral("SpeedButton27"));
    return;
  }
  FormClose();
  QDialog::closeEvent(event);
}

void TForm1::reject() {
  // Escape does not close the working window; the exit dialog does.
}

void TForm1::FormClose() {
  // Releases the OK card and its capture buffer when the OK-card window
  // opened them (registered by that window).
  auto it = CommandRegistry().find(QStringLiteral("ReleaseCaptureCard"));
  if (it != CommandRegistry().end() && it->second) it->second(*this);
}

void TForm1::FormDestroy() {
  Comm1->ClosePort();
  Timer1->stop();
  Timer2->stop();
}

void TForm1::FormActivate() {
  ADOQuery->Close();
  ADOQuery->SetConnection(DataModule3 ? DataModule3->ADOConnection1 : nullptr);
  ADOQuery->SQL()->SetText(QStringLiteral("select * from data"));
  ADOQuery->Open();
  RefillWordLists();
}

void TForm1::RefillWordLists() {
  struct ListDef {
    const char* category;
    QComboBox* box;
  };
  const ListDef lists[] = {
      {"sjxm", ComboBox2}, {"jcxm", ComboBox3}, {"zd", ComboBox5}, {"bw", ComboBox6}, {"kb", ComboBox4}};
  ADOask->Close();
  ADOask->SetConnection(DataModule3 ? DataModule3->ADOConnection1 : nullptr);
  ADOask->SQL()->SetText(QStringLiteral("select * from other where nb=:name"));
  for (const ListDef& list : lists) {
    ADOask->Close();
    ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(QString::fromLatin1(list.category));
    ADOask->Open();
    QStringList words;
    for (ADOask->First(); !ADOask->Eof(); ADOask->Next())
      words << ADOask->FieldByName(QStringLiteral("name"))->AsString();
    // The typed text of a free-text list survives the refill.
    const QString typed = list.box->isEditable() ? list.box->currentText() : QString();
    list.box->clear();
    list.box->addItems(words);
    if (list.box->isEditable())
      list.box->setEditText(typed);
    else
      list.box->setCurrentIndex(-1);
  }
  ADOask->Close();
}

void TForm1::DataSource1StateChange() {
  // A record being entered stays white until it is saved, deleted or
  // replaced by a search, whatever the record query does meanwhile (every
  // activation reopens it).
  const TDataSetState state = ADOQuery->State();
  SetRecordFieldsColour(enteringRecord_ || state == dsEdit || state == dsInsert);
}

void TForm1::SetRecordFieldsColour(bool white, bool datePicker) {
  fieldsWhite_ = white;
  const TColor colour = white ? kFieldWhite : kFieldSilver;
  for (QWidget* field : std::initializer_list<QWidget*>{Edit2, Edit3, Edit4, Edit5, Edit6, ComboBox1, ComboBox2,
                                                        ComboBox3, ComboBox4, ComboBox8, ComboBox7})
    SetBackground(field, colour, QPalette::Base);
  if (datePicker) SetBackground(DateTimePicker1, colour, QPalette::Base);
}

void TForm1::SetInputMethod(const QString& ime) { inputMethod_ = ime; }

// ---------------------------------------------------------------------------
// Keyboard path and mouse wheel

bool TForm1::FocusNextRecordField(QWidget* from) {
  for (size_t i = 0; i < recordPath_.size(); ++i) {
    QWidget* field = recordPath_[i];
    if (field == from || field->isAncestorOf(from)) {
      QWidget* next = recordPath_[(i + 1) % recordPath_.size()];
      next->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && FocusNextRecordField(widget)) return true;
    }
  } else if (event->type() == QEvent::Wheel) {
    // The wheel scrolls the strip wherever it turns over this window, also
    // over controls that would use it themselves (memo, combo boxes).
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->window() == this) {
      wheelEvent(static_cast<QWheelEvent*>(event));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm1::wheelEvent(QWheelEvent* event) {
  Edit2->setFocus();
  QScrollBar* bar = ScrollBox1->verticalScrollBar();
  bar->setValue(bar->value() + (event->angleDelta().y() < 0 ? 25 : -25));
  event->accept();
}

// ---------------------------------------------------------------------------
// Strip layout and popup rule

void TForm1::SetStripRows(int rows) {
  if (rows < 1 || rows > 3) return;
  stripRows_ = rows;
  const StripLayout& layout = kStripLayouts[rows - 1];
  ScrollBox1->setGeometry(kBoxLeft, kBoxTop, kBoxWidth, layout.boxHeight);
  Shape9->setGeometry(kShapeLeft, layout.shapeTop, kShapeWidth, layout.shapeHeight);
  Memo1->setGeometry(kMemoLeft, layout.memoTop, kMemoWidth, layout.memoHeight);
}

void TForm1::N5Click() {
  WriteStripRows(1);
  SetStripRows(1);
}
void TForm1::N6Click() {
  WriteStripRows(2);
  SetStripRows(2);
}
void TForm1::N7Click() {
  WriteStripRows(3);
  SetStripRows(3);
}

void TForm1::Timer1Timer() { strip_->ApplyPopupRule(PopupMenu2); }

// ---------------------------------------------------------------------------
// Word pickers

void TForm1::AppendPickedWord(QComboBox* target, const QString& word) {
  const QString text = target->currentText();
  target->setEditText(text.isEmpty() ? word : text + QStringLiteral("，") + word);
}

void TForm1::ComboBox6Click() { AppendPickedWord(ComboBox7, ComboBox6->currentText()); }
void TForm1::ComboBox5Click() { AppendPickedWord(ComboBox8, ComboBox5->currentText()); }

// ---------------------------------------------------------------------------
// Launchers

QWidget* TForm1::OpenCommandWindow(const QString& formName, bool modal, const std::function<void(QWidget*)>& prepare) {
  TApplication* application = endo::Application();
  QPointer<QWidget> form = application->FindComponent(formName);
  if (!form) {
    if (!application->IsFormClassRegistered(formName)) {
      MessageDlg(QStringLiteral("此功能的窗口尚未提供（%1）！").arg(formName), mtInformation, mbOK, this);
      return nullptr;
    }
    form = application->CreateForm(formName);
  }
  if (!form) return nullptr;
  if (prepare) prepare(form);
  if (!form) return nullptr;
  if (modal) {
    if (auto* dialog = qobject_cast<QDialog*>(form.data())) {
      endo::ShowModal(dialog);
    } else {
      form->setWindowModality(Qt::ApplicationModal);
      form->show();
    }
  } else {
    // The main window is itself modal: a modeless window opened over it must
    // be one of its windows, or that modality blocks the window's input.
    if (!form->parentWidget() && form != this) form->setParent(this, form->windowFlags() | Qt::Window);
    form->show();
    form->raise();
    // Opening a window makes it the active one (its activation sets it up),
    // also where no window manager activates new windows.
    form->activateWindow();
  }
  return form.data();
}

void TForm1::RegisterCommand(const QString& name, CommandHandler handler) {
  CommandRegistry()[name] = std::move(handler);
}

void TForm1::RunCommand(const QString& name) {
  auto it = CommandRegistry().find(name);
  if (it == CommandRegistry().end() || !it->second) {
    MessageDlg(QStringLiteral("此功能尚未提供（%1）！").arg(name), mtInformation, mbOK, this);
    return;
  }
  it->second(*this);
}

void TForm1::OpenWordListEditor(const QString& category) {
  OpenCommandWindow(QStringLiteral("edit_form"), true, [category](QWidget* form) {
    // The editor takes its category through SetCategory(QString) when it
    // offers one, else through its "Category" property.
    if (!QMetaObject::invokeMethod(form, "SetCategory", Q_ARG(QString, category)))
      form->setProperty("Category", category);
  });
}

void TForm1::SpeedButton22Click() { OpenCommandWindow(QStringLiteral("info_form")); }

bool TForm1::CheckCaptureId() {
  const QString id = Edit6->text();
  if (id.isEmpty()) {
    MessageDlg(QStringLiteral("无采集患者信息，请先录入患者信息！"), mtCustom, mbOK, this);
    return false;
  }
  return CheckSafeId(id);
}

void TForm1::SpeedButton1Click() {
  if (!CheckCaptureId()) return;
  OpenCommandWindow(QStringLiteral("Cap"), true, [](QWidget* form) {
    // Topmost, at the place and size the capture window keeps itself.
    form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  });
}

void TForm1::SpeedButton2Click() {
  if (!CheckCaptureId()) return;
  OpenCommandWindow(QStringLiteral("Wcap"), false);
}

void TForm1::SpeedButton3Click() {
  if (!CheckCaptureId()) return;
  OpenCommandWindow(QStringLiteral("mainfrm"));
}
