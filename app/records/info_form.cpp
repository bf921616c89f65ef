/*
 * Builds a modal-style form of editable combo boxes, a memo and two amount fields, and closes it
 * with an accepted result. Typing in the amount fields passes two gates: the event filter judges
 * each key press first, then the validator judges the resulting text. Each showing refreshes the
 * date field, while the other fields keep what they hold. Nothing is stored here, so the values
 * stay in the public controls for the caller to read.
 */
#include "app/records/info_form.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/shell/main_form.h"

namespace {

// The text of the Backspace key.
constexpr QChar kBackspace(0x08);

}  // namespace

Tinfo_form::Tinfo_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("info_form"));
  setWindowTitle(QStringLiteral("病人详细资料"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  auto combo = [this](const char* name) {
    auto* box = new QComboBox(this);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    return box;
  };
  ComboBox1 = combo("ComboBox1");
  ComboBox2 = combo("ComboBox2");
  ComboBox3 = combo("ComboBox3");
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Only digits and points, also for pasted text; a second point is
  // refused at the record's save with its own message.
  auto* amount = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), this);
  // Both amount fields share one validator owned by the dialog. The pattern also matches an empty
  // text, so an amount may be left blank.
  auto edit = [this, amount](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    e->setValidator(amount);
    e->installEventFilter(this);
    return e;
  };
  Edit2 = edit("Edit2");
  Edit3 = edit("Edit3");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setEnabled(false);
  Ok_btn = new QPushButton(QStringLiteral("确  定"), this);
  Ok_btn->setObjectName(QStringLiteral("Ok_btn"));
  connect(Ok_btn, &QPushButton::clicked, this, &Tinfo_form::Ok_btnClick);

  // The captions of the three typed fields are flat buttons without commands.
  auto flat = [this](const QString& caption) {
    auto* b = new QToolButton(this);
    b->setText(caption);
    b->setAutoRaise(true);
    return b;
  };
  auto* form = new QFormLayout;
  form->addRow(flat(QStringLiteral("家庭地址")), ComboBox1);
  form->addRow(flat(QStringLiteral("超声诊断")), ComboBox2);
  form->addRow(flat(QStringLiteral("转诊医师")), ComboBox3);
  form->addRow(QStringLiteral("病人主诉"), Memo1);
  auto* pay = new QGroupBox(QStringLiteral("付款情况"), this);
  // Adding the fields to this layout makes the group box their parent; the event filter stays
  // installed and the member pointers stay valid.
  auto* payForm = new QFormLayout(pay);
  payForm->addRow(QStringLiteral("应收款"), Edit2);
  payForm->addRow(QStringLiteral("实交款"), Edit3);
  form->addRow(pay);
  form->addRow(QStringLiteral("检查日期"), Edit1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Ok_btn, 0, Qt::AlignRight);
}

// The size test comes first because front() needs a non-empty string. "7" and "." pass, while "a",
// "-" and "12" are refused.
bool Tinfo_form::AmountKeyAccepted(const QString& keyText) {
  if (keyText.size() != 1) return false;
  const QChar c = keyText.front();
  return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == kBackspace;
}

bool Tinfo_form::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == Edit2 || watched == Edit3) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys without text (arrows, Delete, Tab) keep their usual work.
    if (key->key() == Qt::Key_Backspace || key->text().isEmpty() || key->modifiers() & Qt::ControlModifier)
      return false;
    if (!AmountKeyAccepted(key->text())) {
      QApplication::beep();
      // Returning true ends the event here, so the field never sees the refused key.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Runs at each showing, so a reused window does not keep the date of an earlier record.
void Tinfo_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void Tinfo_form::FormActivate() {
  // The date of the record on screen (today for a new one).
  const QDate date = Form1 && Form1->DateTimePicker1 ? Form1->DateTimePicker1->date() : QDate::currentDate();
  // Gives, for example, 2024-03-05; an invalid date leaves the field empty.
  Edit1->setText(date.toString(QStringLiteral("yyyy-MM-dd")));
}

void Tinfo_form::Ok_btnClick() { done(QDialog::Accepted); }
