#include "app/shell/login_form.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/data/data_module.h"
#include "app/shell/foot_switch_port.h"
#include "app/shell/main_form.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

Tlogo_form* logo_form = nullptr;

const char* const Tlogo_form::kRightColumns[20] = {
    "data",   "image",  "mod",    "printmod", "print",  "system",  "other1",  "other2",  "other3",  "other4",
    "other5", "other6", "other7", "other8",   "other9", "other10", "other11", "other12", "other13", "other14"};
const char* const Tlogo_form::kRightButtons[20] = {"SpeedButton1",  "SpeedButton2",  "SpeedButton3",  "SpeedButton4",
                                                   "SpeedButton5",  "SpeedButton6",  "SpeedButton7",  "SpeedButton8",
                                                   "SpeedButton26", "SpeedButton25", "SpeedButton10", "SpeedButton9",
                                                   "SpeedButton11", "SpeedButton15", "SpeedButton23", "SpeedButton16",
                                                   "SpeedButton14", "SpeedButton13", "SpeedButton12", "SpeedButton24"};

namespace {

bool Connected() { return DataModule3 && DataModule3->ADOConnection1->Connected(); }

// The password edit shows "*" for every character typed, whatever the
// running style's own mask character is.
class StarPasswordStyle : public QProxyStyle {
  Q_OBJECT

 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

void OpenQuery(TADOQuery* query, const QString& sql) {
  query->Close();
  query->SQL()->Clear();
  query->SQL()->Add(sql);
  query->Open();
}

}  // namespace

// Title bar with the close button only: no minimise or maximise button under
// any window manager.
Tlogo_form::Tlogo_form(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("logo_form"));
  setWindowTitle(QStringLiteral("用户登录"));

  Label1 = new QLabel(QStringLiteral("用户名："), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2 = new QLabel(QStringLiteral("口令："), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  ComboBox1 = new QComboBox(this);  // not editable: a list of names only
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(false);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setEchoMode(QLineEdit::Password);
  auto* passwordStyle = new StarPasswordStyle;
  passwordStyle->setParent(Edit1);  // freed with the edit
  Edit1->setStyle(passwordStyle);
  Edit1->installEventFilter(this);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // Enter is handled by the password edit only (like its key handler).
  Button1->setAutoDefault(false);
  Button2->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, &Tlogo_form::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tlogo_form::Button2Click);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(ComboBox1, 0, 1, 1, 2);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit1, 1, 1, 1, 2);
  grid->addWidget(Button1, 2, 1);
  grid->addWidget(Button2, 2, 2);
  setFixedSize(300, 140);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());

  TADOConnection* connection = DataModuleConnection();
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOQuery1->SetCursorType(ctStatic);
  ADOQuery1->SetConnection(connection);
  ADOask = new TADOQuery(this);
  ADOask->setObjectName(QStringLiteral("ADOask"));
  ADOask->SetConnection(connection);

  logo_form = this;
  endo::NotifyGuarded([this] {
    FormCreate();
    return true;
  });
}

Tlogo_form::~Tlogo_form() {
  if (logo_form == this) logo_form = nullptr;
}

void Tlogo_form::FormCreate() {
  // Without a connection the user has already been told; the window still
  // opens so that the program can be left.
  if (!Connected()) return;
  OpenQuery(ADOQuery1, QStringLiteral("select * from system"));
  skinName_ = ADOQuery1->FieldByName(QStringLiteral("skin"))->AsString();
}

void Tlogo_form::FormActivate() {
  failures_ = 0;
  ComboBox1->clear();
  if (!Connected()) return;
  OpenQuery(ADOQuery1, QStringLiteral("select * from username"));
  QStringList names;
  for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next())
    names << ADOQuery1->FieldByName(QStringLiteral("user"))->AsString();
  ComboBox1->addItems(names);
  // Nobody is chosen until the user picks a name (a filled list would
  // otherwise select its first entry).
  ComboBox1->setCurrentIndex(-1);

  OpenQuery(ADOask, QStringLiteral("select * from system"));
  inputMethod_ = ADOask->FieldByName(QStringLiteral("ime"))->AsString();
  portName_ = ADOask->FieldByName(QStringLiteral("com"))->AsString().trimmed();
  auto* mainForm = qobject_cast<TForm1*>(endo::Application()->FindComponent(QStringLiteral("Form1")));
  if (mainForm) mainForm->SetPortName(portName_);
  try {
    OpenFootSwitchPort(portName_);
  } catch (...) {
    // A missing or busy port only means the foot switch does not work.
  }
  if (mainForm) mainForm->SetInputMethod(inputMethod_);
}

void Tlogo_form::Button1Click() {
  const QString name = ComboBox1->currentText();
  if (name.isEmpty()) {
    MessageDlg(QStringLiteral("用户名及密码错误，请重新输入！"), mtError, mbYes, this);
    return;
  }
  ADOQuery1->Close();
  ADOQuery1->SQL()->Clear();
  ADOQuery1->SQL()->Add(QStringLiteral("select * from username where user=:name"));
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(name);
  ADOQuery1->Open();
  // A name that is no longer in the table never matches, not even an empty
  // password.
  const bool found = !ADOQuery1->IsEmpty();
  userName_ = ADOQuery1->FieldByName(QStringLiteral("user"))->AsString();
  password_ = ADOQuery1->FieldByName(QStringLiteral("pass"))->AsString();  // Null reads as ""

  if (!found || Edit1->text() != password_) {
    ++failures_;
    MessageDlg(QStringLiteral("用户名及密码错误！"), mtError, mbYes, this);
    if (failures_ > 3) endo::Application()->Terminate();
    return;
  }

  hide();
  QWidget* main = endo::Application()->FindComponent(QStringLiteral("Form1"));
  if (!main) return;
  ApplyRights(main);
  if (auto* dialog = qobject_cast<QDialog*>(main))
    endo::ShowModal(dialog);
  else
    main->show();
}

void Tlogo_form::ApplyRights(QWidget* mainWindow) {
  for (int i = 0; i < 20; ++i) {
    const bool allowed = ADOQuery1->FieldByName(QString::fromLatin1(kRightColumns[i]))->AsBoolean();
    if (auto* button = mainWindow->findChild<QAbstractButton*>(QString::fromLatin1(kRightButtons[i])))
      button->setEnabled(allowed);
  }
}

void Tlogo_form::Button2Click() { endo::Application()->Terminate(); }

void Tlogo_form::FormClose() { ComboBox1->clear(); }

void Tlogo_form::reject() {
  // Escape closes the window like its close box: the main form closing ends
  // the program.
  close();
}

void Tlogo_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show is the window system restoring a minimised window:
  // not a new showing, so the failure count and the chosen name stay.
  if (event->spontaneous()) return;
  endo::NotifyGuarded([this] {
    FormActivate();
    return true;
  });
}

void Tlogo_form::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
  if (endo::Application()->MainForm() == this) endo::Application()->Terminate();
}

bool Tlogo_form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Button1->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

#include "login_form.moc"
