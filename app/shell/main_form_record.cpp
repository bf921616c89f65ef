// The main window's record commands: new examination, save, delete, search
// and the record fields kept by the details window.
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/examination_identity.h"
#include "app/data/picture_move.h"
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
#include "platform/db/fields.h"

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

// A column of the examination record as the window shows it: its caption,
// the text the window shows for it, how the window shows a stored text,
// and the text a stored value is shown as.
struct RecordColumn {
  const char* column;
  const char* caption;
  std::function<QString(const TForm1&)> shown;
  std::function<void(TForm1&, const QString&)> show;
  std::function<QString(TField*)> stored = [](TField* f) { return f->AsString(); };
};

RecordColumn LineColumn(const char* column, const char* caption, QLineEdit* TForm1::*edit) {
  return {column, caption, [edit](const TForm1& f) { return (f.*edit)->text(); },
          [edit](TForm1& f, const QString& text) { (f.*edit)->setText(text); }};
}

RecordColumn ComboColumn(const char* column, const char* caption, QComboBox* TForm1::*box) {
  return {column, caption, [box](const TForm1& f) { return (f.*box)->currentText(); },
          [box](TForm1& f, const QString& text) { (f.*box)->setEditText(text); }};
}

RecordColumn DetailColumn(const char* column, const char* caption, TForm1::Detail which) {
  return {column, caption, [which](const TForm1& f) { return f.DetailText(which); },
          [which](TForm1& f, const QString& text) { f.SetDetailText(which, text); }};
}

// An amount: empty when none is stored.
RecordColumn AmountColumn(const char* column, const char* caption, TForm1::Detail which) {
  RecordColumn amount = DetailColumn(column, caption, which);
  amount.stored = [](TField* f) { return f->IsNull() ? QString() : f->AsCurrency().ToString(); };
  return amount;
}

QString DateText(const QDate& date) { return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

// Every column of table data the window shows, in the order it fills them.
const std::vector<RecordColumn>& RecordColumns() {
  static const std::vector<RecordColumn> columns{
      LineColumn("id", "内窥检查编号", &TForm1::Edit6),
      LineColumn("xm", "姓名", &TForm1::Edit4),
      LineColumn("nl", "年龄", &TForm1::Edit3),
      LineColumn("zyh", "住院(门诊)号", &TForm1::Edit2),
      LineColumn("ch", "床号", &TForm1::Edit5),
      ComboColumn("xb", "性别", &TForm1::ComboBox1),
      ComboColumn("kb", "科别", &TForm1::ComboBox4),
      ComboColumn("sjys", "送检医生", &TForm1::ComboBox2),
      ComboColumn("jcys", "检查医生", &TForm1::ComboBox3),
      ComboColumn("lczd", "临床诊断", &TForm1::ComboBox8),
      ComboColumn("Jcxm", "检查项目", &TForm1::ComboBox7),
      {"Jcjg", "检查所见", [](const TForm1& f) { return f.Memo1->toPlainText(); },
       [](TForm1& f, const QString& text) { f.Memo1->setPlainText(text); }},
      // A stored date that is no date leaves the picker as it is.
      {"Jcrq", "检查日期", [](const TForm1& f) { return DateText(f.DateTimePicker1->date()); },
       [](TForm1& f, const QString& text) {
         const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
         if (date.isValid()) f.DateTimePicker1->setDate(date);
       },
       [](TField* f) { return DateText(f->AsDateTime().date()); }},
      DetailColumn("add_", "家庭地址", TForm1::Detail::Address),
      DetailColumn("zzyy", "超声诊断", TForm1::Detail::Diagnosis2),
      DetailColumn("zzys", "转诊医师", TForm1::Detail::ReferralDoctor),
      AmountColumn("ysk", "应收款", TForm1::Detail::AmountDue),
      AmountColumn("sjk", "实交款", TForm1::Detail::AmountPaid),
      DetailColumn("brzs", "病人主诉", TForm1::Detail::Complaint),
  };
  return columns;
}

// Per column of the examination the window holds: the text stored and the
// text the window showed when it last read or saved it. A change made
// elsewhere (the stored text differs now) is taken over only where the
// window still shows what it showed then, so that unsaved typing stays.
// Kept beside the window, as a child of it.
class HeldTexts : public QObject {
 public:
  struct Text {
    QString stored, shown;
  };
  QHash<QString, Text> texts;

  static HeldTexts* Of(TForm1* form) {
    for (QObject* child : form->children())
      if (auto* held = dynamic_cast<HeldTexts*>(child)) return held;
    return new HeldTexts(form);
  }
  // Notes what is stored (the current record of `stored`) and shown now.
  void Take(TForm1& form, TDataSet* stored) {
    texts.clear();
    for (const RecordColumn& c : RecordColumns())
      texts.insert(QLatin1String(c.column), {c.stored(stored->FieldByName(QLatin1String(c.column))), c.shown(form)});
  }

 private:
  explicit HeldTexts(QObject* form) : QObject(form) {}
};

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
  if (!SettleUnsavedExamination()) return;
  enteringRecord_ = true;
  heldId_.clear();
  examUid_ = endo::app::NewIdentity();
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

endo::app::ExaminationOwner TForm1::ExaminationOwnerOf(const QString& id) const {
  endo::app::ExaminationOwner owner;
  owner.examUid = examUid_;
  owner.saved = !heldId_.isEmpty() && id == heldId_;
  owner.patient = {Edit4->text(), Edit2->text(), ComboBox1->currentText(), Edit3->text()};
  return owner;
}

std::vector<endo::app::PicturesUnder> TForm1::UnsavedPictures() {
  if (examUid_.isEmpty() || !Connection() || !Connection()->Connected()) return {};
  // By the examination's identity, wherever the ID field stood when they
  // were stored: typing another ID takes none of them along.
  return endo::app::PicturesWithoutOwnRecord(Connection(), examUid_);
}

bool TForm1::SettleUnsavedExamination() {
  const std::vector<endo::app::PicturesUnder> unsaved = UnsavedPictures();
  if (unsaved.empty()) return true;
  const QString id = Edit6->text();
  QStringList folders;
  qsizetype count = 0;
  for (const endo::app::PicturesUnder& under : unsaved) {
    folders << QStringLiteral("%1 中的 %2")
                   .arg(endo::app::PictureFolderConcerned(under.id), under.names.join(QStringLiteral("、")));
    count += under.names.size();
  }
  const QString name = Edit4->text().trimmed();
  const QString exam = name.isEmpty() ? QStringLiteral("内窥检查编号“%1”").arg(id) : name;
  const QString toTrash =
      QStringLiteral("“否”：不保存，以下图像移入回收站：%1").arg(folders.join(QStringLiteral("，")));
  const QString stay = QStringLiteral("“取消”：返回当前检查");
  // A user without the right to save is offered no save.
  const bool maySave = MaySaveRecords();
  const int answer =
      maySave ? MessageDlg(QStringLiteral("当前检查（%1）有 %2 张图像尚未保存检查记录，是否保存？\n"
                                          "（“是”：保存检查记录；%3；%4）")
                               .arg(exam)
                               .arg(count)
                               .arg(toTrash, stay),
                           mtWarning, mbYesNoCancel, this)
              : MessageDlg(QStringLiteral("当前检查（%1）有 %2 张图像尚未保存检查记录，当前用户没有保存资料的权限。\n"
                                          "（%3；%4）")
                               .arg(exam)
                               .arg(count)
                               .arg(toTrash, stay),
                           mtWarning, mbNo | mbCancel, this);
  if (answer == mrYes && maySave) {
    SpeedButton9Click();
    // A save the user stopped leaves them unsaved.
    return UnsavedPictures().empty();
  }
  if (answer != mrNo) return false;
  // The examination's pictures go to the trash as one unit with their
  // rows, under each ID they lie; another examination under the ID keeps
  // its own.
  for (const endo::app::PicturesUnder& under : unsaved) {
    const QStringList refused = endo::app::DeleteExaminationOf(Connection(), under.id, examUid_, [] {});
    endo::app::ShowRefusedTrash(refused, this);
  }
  SpeedButton12Click();
  return true;
}

bool TForm1::LeaveUnsavedExamination() {
  if (UnsavedPictures().empty()) return true;
  if (!SettleUnsavedExamination()) return false;
  // "否": its pictures went to the trash, and the window leaves it as well.
  if (heldId_.isEmpty()) ForgetExamination();
  return true;
}

void TForm1::SpeedButton9Click() {
  if (Edit6->text().isEmpty()) return;
  if (!CheckSafeId(Edit6->text()) || !CheckAmounts()) return;

  const QString firstId = Edit6->text();
  // The examination the window holds, its ID typed over: a record saved
  // under the typed ID is another examination (the pictures of the one read
  // stay with it), with an identity of its own. Pictures stored under the
  // typed ID since it was typed are the new examination's.
  if (!heldId_.isEmpty() && firstId != heldId_) {
    const QString read = examUid_;
    heldId_.clear();
    examUid_ = endo::app::NewIdentity();
    if (!endo::app::ExaminationRecordUnder(Connection(), firstId, read)) {
      try {
        TADOQuery take;
        take.SetConnection(Connection());
        take.SQL()->SetText(QStringLiteral("update image1 set ExamUid=:uid where PROTOKOL=:name and ExamUid=:read"));
        take.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
        take.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(firstId);
        take.Parameters()->ParamByName(QStringLiteral("read"))->SetValue(read);
        take.ExecSQL();
      } catch (...) {
        endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 image1"));
      }
    }
  }
  QString id;
  bool exists = false;
  bool takeOthersPictures = false;  // the user said they are this patient's
  // The record under the ID is the window's when it carries the window's
  // identity, whatever name it shows. Another program on this database may
  // have given the same new ID and saved another examination under it (of
  // another patient, or of this one), or captured into it without saving
  // yet: the user may take the next free ID (which may in turn be taken by
  // the time it is saved); another examination is never overwritten.
  for (;;) {
    id = Edit6->text();
    std::optional<endo::app::ExaminationPatient> other;
    qsizetype othersPictures = 0;
    QString next;
    try {
      ADOQuery->Close();
      ADOQuery->SetConnection(Connection());
      ADOQuery->SQL()->SetText(QStringLiteral("select * from data where ID=:name and ifnull(ExamUid,'')=:uid"));
      ADOQuery->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
      ADOQuery->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
      ADOQuery->Open();
      exists = !ADOQuery->IsEmpty();
      if (!exists) other = endo::app::OtherExaminationUnder(Connection(), id, examUid_);
      if (!exists && !other && !takeOthersPictures)
        othersPictures = endo::app::OthersPicturesUnder(Connection(), id, examUid_).size();
      if (other || othersPictures) next = endo::app::NextExaminationId(Connection());
    } catch (...) {
      endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 data"));
    }
    // The examination the window holds was deleted meanwhile (in the records
    // browser, another window or on another workstation): saving would bring
    // back its record without its pictures.
    if (!exists && !heldId_.isEmpty() && id == heldId_) {
      ADOQuery->Close();
      MessageDlg(QStringLiteral("内窥检查编号“%1”的检查记录已被删除，资料未保存！").arg(id), mtWarning, mbOK, this);
      ForgetExamination();
      return;
    }
    if (!other && !othersPictures) break;
    ADOQuery->Close();
    if (other) {
      if (MessageDlg(QStringLiteral("内窥检查编号“%1”已是%2的检查记录，本检查的资料不能保存在这个编号下。\n"
                                    "是否改用新的内窥检查编号“%3”保存？")
                         .arg(id, endo::app::PatientWords(*other), next),
                     mtWarning, mbYes | mbNo, this) != mrYes)
        return;
    } else {
      // Pictures without a record: another workstation capturing for its
      // patient under the same new ID, or pictures this program stored
      // before it was ended without saving. Only the user can tell, and
      // the free ID is the first choice.
      const int answer =
          MessageDlg(QStringLiteral("内窥检查编号“%1”还没有保存的患者资料，但已有 %2 张不是本窗口采集的图像，"
                                    "可能是另一工作站正在为其他患者使用这个编号。\n"
                                    "是否改用新的内窥检查编号“%3”保存本患者的资料？\n"
                                    "（“否”：这些图像是本患者的，资料保存在编号“%1”下；“取消”：不保存）")
                         .arg(id)
                         .arg(othersPictures)
                         .arg(next),
                     mtWarning, mbYesNoCancel, this);
      if (answer == mrNo) {
        // Looked at again: a record saved there meanwhile is asked about.
        takeOthersPictures = true;
        continue;
      }
      if (answer != mrYes) return;
    }
    Edit6->setText(next);
  }
  QDir().mkpath(PictureFolder(id));  // an existing folder is no error
  if (exists)
    ADOQuery->Edit();
  else
    ADOQuery->Insert();
  auto set = [this](const char* column, const QString& value) {
    ADOQuery->FieldByName(QLatin1String(column))->SetAsString(value);
  };
  set("id", id);
  if (!exists) set("ExamUid", examUid_);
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
  const auto post = [this] {
    try {
      ADOQuery->Post();
    } catch (...) {
      if (ADOQuery->State() == dsEdit || ADOQuery->State() == dsInsert) ADOQuery->Cancel();
      endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 data"));
    }
  };
  // The pictures of the window's examination stored under another ID (the
  // one it showed before the save took a new one or before another was
  // typed) go with the record, in one transaction with it.
  std::vector<endo::app::PicturesUnder> own;
  try {
    own = endo::app::PicturesWithoutOwnRecord(Connection(), examUid_);
  } catch (...) {
    if (ADOQuery->State() == dsEdit || ADOQuery->State() == dsInsert) ADOQuery->Cancel();
    endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 image1"));
  }
  std::erase_if(own, [&id](const endo::app::PicturesUnder& under) { return under.id == id; });
  if (!own.empty()) {
    try {
      endo::app::MovePicturesUnit(Connection(), own, id, post);
    } catch (const std::exception& e) {
      if (ADOQuery->State() == dsEdit || ADOQuery->State() == dsInsert) ADOQuery->Cancel();
      ADOQuery->Close();
      QDir().rmdir(PictureFolder(id));  // made for the save; only while empty
      Edit6->setText(firstId);
      MessageDlg(QStringLiteral("本窗口采集的图像未能移到新的内窥检查编号“%1”，资料未保存！\n%2")
                     .arg(id, endo::UserMessage(QStringLiteral("移动图像"),
                                                endo::app::PictureFolderConcerned(own.front().id), e)),
                 mtError, mbOK, this);
      return;
    }
  } else if (takeOthersPictures) {
    // The user said the pictures under the ID are this patient's: they
    // become this examination's, in one transaction with its record.
    Connection()->BeginTrans();
    try {
      TADOQuery take;
      take.SetConnection(Connection());
      take.SQL()->SetText(
          QStringLiteral("update image1 set ExamUid=:uid where PROTOKOL=:name and ifnull(ExamUid,'')<>:uid"));
      take.Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
      take.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
      take.ExecSQL();
      post();
      Connection()->CommitTrans();
    } catch (...) {
      if (Connection()->InTransaction()) Connection()->RollbackTrans();
      if (ADOQuery->State() == dsEdit || ADOQuery->State() == dsInsert) ADOQuery->Cancel();
      endo::RethrowInUserWords(QStringLiteral("保存检查记录"), QStringLiteral("表 image1"));
    }
  } else {
    post();
  }
  HeldTexts::Of(this)->Take(*this, ADOQuery);
  heldId_ = id;
  enteringRecord_ = false;
  SetRecordFieldsColour(false);
  // The strip shows the pictures of the new ID, not those of the one taken,
  // those moved with the record, and those the user said are this patient's.
  if (id != firstId || !own.empty() || takeOthersPictures) SpeedButton12Click();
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

  // The record and pictures of the window's examination go; another
  // examination under the same ID (another program's, which gave the same
  // new ID) keeps its record, pictures and folder.
  ADOask->Close();
  ADOask->SetConnection(Connection());
  const QStringList refused = endo::app::DeleteExaminationOf(Connection(), id, examUid_, [this, &id] {
    ADOask->SQL()->SetText(QStringLiteral("delete from data where ID=:name and ifnull(ExamUid,'')=:uid"));
    ADOask->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    ADOask->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
    ADOask->ExecSQL();
  });
  endo::app::ShowRefusedTrash(refused, this);

  heldId_.clear();
  examUid_ = endo::app::NewIdentity();
  enteringRecord_ = false;
  ClearRecordFields();
  SetRecordFieldsColour(false, /*datePicker=*/false);
  SpeedButton12Click();
}

void TForm1::ForgetExamination() {
  heldId_.clear();
  examUid_ = endo::app::NewIdentity();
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
  // The window's record: another examination under the same ID is not it.
  ADOQuery1->Close();
  ADOQuery1->SetConnection(Connection());
  ADOQuery1->SQL()->SetText(QStringLiteral("select * from data where ID=:name and ifnull(ExamUid,'')=:uid"));
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
  ADOQuery1->Open();
  if (ADOQuery1->IsEmpty()) {
    ADOQuery1->Close();
    ForgetExamination();
    return;
  }
  ShowChangedRecord(ADOQuery1, QStringLiteral("已在其他窗口中修改"), QStringLiteral("其他窗口改为"));
  ADOQuery1->Close();
}

void TForm1::ShowChangedRecord(TDataSet* stored, const QString& changed, const QString& storedAs) {
  // The fields changed there are taken over where the window shows what it
  // showed when it read or saved the examination; a field typed here and
  // not saved keeps the typed text, and the user is told.
  QStringList kept;  // fields changed there whose typed text stays here
  HeldTexts* heldTexts = HeldTexts::Of(this);
  for (const RecordColumn& c : RecordColumns()) {
    const QString now = c.stored(stored->FieldByName(QLatin1String(c.column)));
    HeldTexts::Text& held = heldTexts->texts[QLatin1String(c.column)];
    if (now == held.stored) continue;  // not changed there
    const QString shown = c.shown(*this);
    if (shown == held.shown) {
      c.show(*this, now);
      held.shown = c.shown(*this);
    } else if (shown != now) {
      kept << QStringLiteral("%1：此处为“%2”，%3“%4”")
                  .arg(QString::fromUtf8(c.caption), shown.left(40), storedAs, now.left(40));
    }
    held.stored = now;
  }
  if (!kept.isEmpty())
    MessageDlg(QStringLiteral("内窥检查编号“%1”的检查记录%2。以下内容此处有尚未保存的修改，"
                              "已保留此处的内容，“保存”时以此处为准：\n%3")
                   .arg(heldId_, changed, kept.join(QLatin1Char('\n'))),
               mtWarning, mbOK, this);
}

void TForm1::DatabaseChangedByMaintenance(const std::map<QString, QString>& identitiesJoined) {
  if (!Connection() || !Connection()->Connected()) return;
  // An import that found the window's examination to be one with a copy of
  // another identity gave it that identity: it is the same examination.
  // Followed to the last, each step once.
  for (size_t steps = 0; steps < identitiesJoined.size(); ++steps) {
    const auto joined = identitiesJoined.find(examUid_);
    if (joined == identitiesJoined.end() || joined->second == examUid_) break;
    examUid_ = joined->second;
  }
  if (!heldId_.isEmpty()) {
    // The examination the window holds is the record of its identity,
    // under whatever ID the database now holds it; another record under
    // the ID is another examination.
    ADOQuery1->Close();
    ADOQuery1->SetConnection(Connection());
    ADOQuery1->SQL()->SetText(QStringLiteral("select * from data where ifnull(ExamUid,'')=:uid order by [Index]"));
    ADOQuery1->Parameters()->ParamByName(QStringLiteral("uid"))->SetValue(examUid_);
    ADOQuery1->Open();
    if (ADOQuery1->IsEmpty()) {
      ADOQuery1->Close();
      const QString id = heldId_;
      const QString name = HeldTexts::Of(this)->texts.value(QStringLiteral("xm")).stored.trimmed();
      ForgetExamination();
      MessageDlg(QStringLiteral("数据库中已没有窗口中显示的检查记录（内窥检查编号“%1”%2），窗口不再显示它。")
                     .arg(id, name.isEmpty() ? QString() : QStringLiteral("，") + name),
                 mtWarning, mbOK, this);
      return;
    }
    const QString id = ADOQuery1->FieldByName(QStringLiteral("ID"))->AsString();
    if (id != heldId_) {
      // The examination now stands under another ID: the window shows it
      // there, as read anew.
      const QString was = heldId_;
      ShowStoredRecord();
      MessageDlg(
          QStringLiteral("窗口中显示的检查记录在数据库中的内窥检查编号已由“%1”改为“%2”，窗口已显示数据库中的记录。")
              .arg(was, id),
          mtWarning, mbOK, this);
      return;
    }
    ShowChangedRecord(ADOQuery1, QStringLiteral("在数据库中已改变（数据还原或导入）"), QStringLiteral("数据库中为"));
    ADOQuery1->Close();
  }
  SpeedButton12Click();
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
  if (!SettleUnsavedExamination()) return false;
  OpenQuery(ADOQuery1, QStringLiteral("select * from data where ID=:name"), id);
  if (ADOQuery1->IsEmpty()) {
    ADOQuery1->Close();
    return false;
  }
  ShowStoredRecord();
  return true;
}

void TForm1::ShowStoredRecord() {
  for (const RecordColumn& c : RecordColumns())
    c.show(*this, c.stored(ADOQuery1->FieldByName(QLatin1String(c.column))));
  HeldTexts::Of(this)->Take(*this, ADOQuery1);
  examUid_ = ADOQuery1->FieldByName(QStringLiteral("ExamUid"))->AsString();
  ADOQuery1->Close();
  heldId_ = Edit6->text();
  enteringRecord_ = false;
  SetRecordFieldsColour(false);
  SpeedButton12Click();
}
