// The main window's record commands: new examination, save, delete, search
// and the record fields kept by the details window.
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/format_settings.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/core/trash.h"
#include "platform/db/ado.h"

namespace {

const char* DetailControlName(TForm1::Detail which) {
  switch (which) {
    case TForm1::Detail::Address:
      return "ComboBox1";
    case TForm1::Detail::Diagnosis2:
      return "ComboBox2";
    case TForm1::Detail::ReferralDoctor:
      return "ComboBox3";
    case TForm1::Detail::Complaint:
      return "Memo1";
    case TForm1::Detail::AmountDue:
      return "Edit2";
    case TForm1::Detail::AmountPaid:
      return "Edit3";
  }
  return "";
}

QWidget* DetailControl(TForm1::Detail which) {
  QWidget* form = endo::Application()->FindComponent(QStringLiteral("info_form"));
  return form ? form->findChild<QWidget*>(QLatin1String(DetailControlName(which))) : nullptr;
}

bool ReadControlText(QWidget* control, QString* text) {
  if (auto* box = qobject_cast<QComboBox*>(control))
    *text = box->currentText();
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    *text = edit->text();
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
    *text = memo->toPlainText();
  else if (auto* rich = qobject_cast<QTextEdit*>(control))
    *text = rich->toPlainText();
  else
    return false;
  return true;
}

bool WriteControlText(QWidget* control, const QString& text) {
  if (auto* box = qobject_cast<QComboBox*>(control))
    box->setEditText(text);
  else if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->setText(text);
  else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
    memo->setPlainText(text);
  else if (auto* rich = qobject_cast<QTextEdit*>(control))
    rich->setPlainText(text);
  else
    return false;
  return true;
}

}  // namespace

QString TForm1::DetailText(Detail which) const {
  QString text;
  if (ReadControlText(DetailControl(which), &text)) return text;
  return detailFallback_.value(static_cast<int>(which));
}

void TForm1::SetDetailText(Detail which, const QString& text) {
  detailFallback_[static_cast<int>(which)] = text;
  WriteControlText(DetailControl(which), text);
}

TADOConnection* TForm1::Connection() const { return DataModuleConnection(); }

void TForm1::OpenQuery(TADOQuery* query, const QString& sql, const QString& name) {
  query->Close();
  query->SetConnection(Connection());
  query->SQL()->SetText(sql);
  if (query->Parameters()->FindParam(QStringLiteral("name")))
    query->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(name);
  query->Open();
}

QString TForm1::PictureFolder(const QString& id) const { return endo::app::StorePath(endo::app::PictureFolder(id)); }

bool TForm1::CheckSafeId(const QString& id) {
  if (endo::app::IsSafeExaminationId(id)) return true;
  MessageDlg(QStringLiteral("内窥检查编号“%1”不能用作图像文件夹名，请修改！").arg(id), mtWarning, mbOK, this);
  return false;
}

bool TForm1::CheckAmounts() {
  struct AmountDef {
    Detail which;
    const char* label;
  };
  for (const AmountDef& amount : {AmountDef{Detail::AmountDue, "应收款"}, AmountDef{Detail::AmountPaid, "实交款"}}) {
    const QString text = DetailText(amount.which).trimmed();
    TCurrency value;
    if (!text.isEmpty() && !TCurrency::TryParse(text, &value)) {
      MessageDlg(QStringLiteral("%1“%2”不是正确的金额，资料未保存！").arg(QString::fromUtf8(amount.label), text),
                 mtWarning, mbOK, this);
      return false;
    }
  }
  return true;
}

void TForm1::ClearRecordFields() {
  for (QLineEdit* edit : {Edit2, Edit3, Edit4, Edit5, Edit6}) edit->clear();
  for (QComboBox* box : {ComboBox1, ComboBox4, ComboBox2, ComboBox3, ComboBox8, ComboBox7}) box->setEditText(QString());
  Memo1->clear();
}

// ---------------------------------------------------------------------------

void TForm1::SpeedButton10Click() {
  enteringRecord_ = true;
  heldId_.clear();
  SetRecordFieldsColour(true);
  for (QLineEdit* edit : {Edit2, Edit3, Edit4, Edit5, Edit6}) edit->clear();
  for (QComboBox* box : {ComboBox1, ComboBox4, ComboBox2, ComboBox7, ComboBox8}) box->setEditText(QString());
  Memo1->clear();
  ComboBox3->setEditText(logo_form ? logo_form->UserName() : QString());
  for (Detail which : {Detail::Address, Detail::Diagnosis2, Detail::ReferralDoctor, Detail::AmountDue,
                       Detail::AmountPaid, Detail::Complaint})
    SetDetailText(which, QString());
  DateTimePicker1->setDate(QDate::currentDate());
  Edit6->setText(endo::app::NextExaminationId(Connection()));
  Edit2->setFocus();
  SpeedButton12Click();
}

void TForm1::SpeedButton9Click() {
  const QString id = Edit6->text();
  if (id.isEmpty()) return;
  if (!CheckSafeId(id) || !CheckAmounts()) return;

  try {
    OpenQuery(ADOQuery, QStringLiteral("select * from data where ID=:name"), id);
  } catch (...) {
    endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 data"));
  }
  const bool exists = !ADOQuery->IsEmpty() && !ADOQuery->FieldByName(QStringLiteral("id"))->AsString().isEmpty();
  // The examination the window holds was deleted meanwhile (in the records
  // browser, another window or on another workstation): saving would bring
  // back its record without its pictures.
  if (!exists && !heldId_.isEmpty() && id == heldId_) {
    ADOQuery->Close();
    MessageDlg(QStringLiteral("内窥检查编号“%1”的检查记录已被删除，资料未保存！").arg(id), mtWarning, mbOK, this);
    ForgetExamination();
    return;
  }
  // Another saved examination under this ID is only overwritten when the
  // user says so; the one the window holds is edited without asking.
  if (exists && id != heldId_ &&
      MessageDlg(QStringLiteral("内窥检查编号“%1”已有患者资料，是否覆盖？").arg(id), mtWarning, mbYes | mbNo, this) !=
          mrYes)
    return;
  QDir().mkpath(PictureFolder(id));  // an existing folder is no error
  if (exists)
    ADOQuery->Edit();
  else
    ADOQuery->Insert();
  auto set = [this](const char* column, const QString& value) {
    ADOQuery->FieldByName(QLatin1String(column))->SetAsString(value);
  };
  set("id", id);
  set("xm", Edit4->text());
  set("nl", Edit3->text());
  set("zyh", Edit2->text());
  set("ch", Edit5->text());
  set("xb", ComboBox1->currentText());
  set("kb", ComboBox4->currentText());
  set("sjys", ComboBox2->currentText());
  set("jcys", ComboBox3->currentText());
  set("lczd", ComboBox8->currentText());
  set("Jcxm", ComboBox7->currentText());
  set("Jcjg", Memo1->toPlainText());
  set("Add_", DetailText(Detail::Address));
  set("zzyy", DetailText(Detail::Diagnosis2));
  set("zzys", DetailText(Detail::ReferralDoctor));
  set("brzs", DetailText(Detail::Complaint));
  for (auto [which, column] : {std::pair{Detail::AmountDue, "ysk"}, std::pair{Detail::AmountPaid, "sjk"}}) {
    const QString text = DetailText(which).trimmed();
    TCurrency value;
    if (!text.isEmpty() && TCurrency::TryParse(text, &value))
      ADOQuery->FieldByName(QLatin1String(column))->SetAsCurrency(value);
  }
  set("Jcrq", endo::formats::DateToStr(DateTimePicker1->date()));
  try {
    ADOQuery->Post();
  } catch (...) {
    if (ADOQuery->State() == dsEdit || ADOQuery->State() == dsInsert) ADOQuery->Cancel();
    endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 data"));
  }
  heldId_ = id;
  enteringRecord_ = false;
  SetRecordFieldsColour(false);
}

void TForm1::SpeedButton11Click() {
  const QString id = Edit6->text();
  if (id.isEmpty()) {
    // Nothing on screen to delete; the picture store is never touched.
    MessageDlg(QStringLiteral("无患者信息，请先录入患者信息！"), mtWarning, mbOK, this);
    return;
  }
  if (!CheckSafeId(id)) return;
  if (MessageDlg(QStringLiteral("是否确认删除患者资料！"), mtWarning, mbYes | mbNo, this) != mrYes) return;

  ADOask->Close();
  ADOask->SetConnection(Connection());
  const QStringList refused = endo::app::DeleteExaminationUnit(Connection(), id, [this, &id] {
    ADOask->SQL()->SetText(QStringLiteral("delete from data where ID=:name"));
    ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    ADOask->ExecSQL();
    ADOask->SQL()->SetText(QStringLiteral("delete from image1 where Protokol=:name"));
    ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    ADOask->ExecSQL();
  });
  endo::app::ShowRefusedTrash(refused, this);

  heldId_.clear();
  enteringRecord_ = false;
  ClearRecordFields();
  SetRecordFieldsColour(false, /*datePicker=*/false);
  SpeedButton12Click();
}

void TForm1::ForgetExamination() {
  heldId_.clear();
  enteringRecord_ = false;
  ClearRecordFields();
  for (Detail which : {Detail::Address, Detail::Diagnosis2, Detail::ReferralDoctor, Detail::AmountDue,
                       Detail::AmountPaid, Detail::Complaint})
    SetDetailText(which, QString());
  SetRecordFieldsColour(false, /*datePicker=*/false);
  SpeedButton12Click();
}

void TForm1::ExaminationChangedElsewhere(const QString& id) {
  if (id.isEmpty() || id != heldId_) return;
  if (!LoadExamination(id)) ForgetExamination();
}

// ---------------------------------------------------------------------------
// Search

void TForm1::SpeedButton23Click() {
  QPointer<QWidget> search = OpenCommandWindow(QStringLiteral("ask_form"));
  if (!search) return;
  // The search window leaves the chosen examination ID in its "ChosenId"
  // property; the record is loaded only when the user chose one ("Chosen"),
  // so closing the window otherwise keeps what the main window shows.
  if (!search->property("Chosen").toBool()) return;
  const QString id = search->property("ChosenId").toString();
  LoadExamination(id);
}

// Runs the search command itself, so that the icon works for users whose
// search button is disabled.
void TForm1::SpeedButton28Click() { SpeedButton23Click(); }

bool TForm1::LoadExamination(const QString& id) {
  OpenQuery(ADOQuery1, QStringLiteral("select * from data where ID=:name"), id);
  if (ADOQuery1->IsEmpty()) {
    ADOQuery1->Close();
    return false;
  }
  auto text = [this](const char* column) { return ADOQuery1->FieldByName(QLatin1String(column))->AsString(); };
  Edit6->setText(text("id"));
  Edit4->setText(text("xm"));
  Edit3->setText(text("nl"));
  Edit2->setText(text("zyh"));
  Edit5->setText(text("ch"));
  ComboBox1->setEditText(text("xb"));
  ComboBox4->setEditText(text("kb"));
  ComboBox2->setEditText(text("sjys"));
  ComboBox3->setEditText(text("jcys"));
  ComboBox8->setEditText(text("lczd"));
  ComboBox7->setEditText(text("Jcxm"));
  Memo1->setPlainText(text("Jcjg"));
  const QDateTime date = ADOQuery1->FieldByName(QStringLiteral("Jcrq"))->AsDateTime();
  if (date.isValid()) DateTimePicker1->setDate(date.date());
  SetDetailText(Detail::Address, text("add_"));
  SetDetailText(Detail::Diagnosis2, text("zzyy"));
  SetDetailText(Detail::ReferralDoctor, text("zzys"));
  for (auto [which, column] : {std::pair{Detail::AmountDue, "ysk"}, std::pair{Detail::AmountPaid, "sjk"}}) {
    TField* field = ADOQuery1->FieldByName(QLatin1String(column));
    SetDetailText(which, field->IsNull() ? QString() : field->AsCurrency().ToString());
  }
  SetDetailText(Detail::Complaint, text("brzs"));
  ADOQuery1->Close();
  heldId_ = Edit6->text();
  enteringRecord_ = false;
  SetRecordFieldsColour(false);
  SpeedButton12Click();
  return true;
}
