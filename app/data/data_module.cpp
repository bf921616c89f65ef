#include "app/data/data_module.h"

#include <QStringList>

#include "app/data/examination_identity.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

TDataModule3* DataModule3 = nullptr;

namespace {

const char kUpgradeAlter[] =
    "Alter Table Username Add other1 Bit Null,other2 Bit Null,other3 Bit Null,other4 Bit Null,"
    "other5 Bit Null,other6 Bit Null,other7 Bit Null,other8 Bit Null,other9 Bit Null,"
    "other10 Bit Null,other11 Bit Null,other12 Bit Null,other13 Bit Null,other14 Bit Null";
const char kUpgradeRights[] =
    "Update Username set other1=1,other2=1,other3=1,other4=1,other5=1,other6=1,other7=1,"
    "other8=1,other9=1,other10=1,other11=1,other12=1,other13=1,other14=1";

// How long the start waits while another program replaces the database (a
// restore or compaction of a large one takes a while); past it the program
// works without its hold.
constexpr int kReplacementWaitMs = 60000;

}  // namespace

TDataModule3::TDataModule3(QObject* owner) : QObject(owner) {
  setObjectName(QStringLiteral("DataModule3"));
  ADOConnection1 = new TADOConnection(this);
  ADOConnection1->setObjectName(QStringLiteral("ADOConnection1"));
  ADOConnection1->SetLoginPrompt(false);
  ADOConnection1->SetMode(cmShareDenyNone);
  ADOConnection1->SetBaseFolder(endo::ProgramFolder());
  ADOQuery1 = new TADOQuery(this);
  ADOQuery1->setObjectName(QStringLiteral("ADOQuery1"));
  ADOQuery1->SetConnection(ADOConnection1);
}

TDataModule3::~TDataModule3() {
  if (DataModule3 == this) DataModule3 = nullptr;
}

void TDataModule3::DataModuleCreate() {
  try {
    ADOConnection1->Close();
    ADOConnection1->SetBaseFolder(endo::ProgramFolder());
    ADOConnection1->SetConnectionString(QStringLiteral("FILE NAME=Varen.udl"));
    ADOConnection1->Open();
    // The file opened may be one that another program was replacing: once
    // the hold is taken, the file under the name is the one to work on.
    if (DatabaseHold.Share(ADOConnection1->DatabaseFileName(), kReplacementWaitMs) &&
        endo::db::DatabaseFileReplaced(ADOConnection1->Handle())) {
      ADOConnection1->Close();
      ADOConnection1->Open();
    }

    QStringList columns;
    ADOConnection1->GetFieldNames(QStringLiteral("Username"), columns);
    if (!columns.contains(QStringLiteral("Other1"), Qt::CaseInsensitive)) {
      // Both statements or neither: a failure between them would leave the
      // columns without rights, and the next start would not repair it.
      ADOConnection1->BeginTrans();
      try {
        ADOQuery1->Close();
        ADOQuery1->SQL()->Clear();
        ADOQuery1->SQL()->Add(QString::fromLatin1(kUpgradeAlter));
        ADOQuery1->ExecSQL();
        ADOQuery1->SQL()->Clear();
        ADOQuery1->SQL()->Add(QString::fromLatin1(kUpgradeRights));
        ADOQuery1->ExecSQL();
        ADOConnection1->CommitTrans();
      } catch (...) {
        if (ADOConnection1->InTransaction()) ADOConnection1->RollbackTrans();
        throw;
      }
      MessageDlg(QStringLiteral("系统数据库升级完成，请重新启动本系统！"), mtWarning, mbYes);
    }
    // Records and pictures an earlier version wrote get their identities
    // once, in one transaction. A database the program cannot write to
    // (too few rights) is still opened when it holds the columns already.
    try {
      endo::app::EnsureIdentities(*ADOConnection1);
    } catch (const std::exception& e) {
      MessageDlg(endo::UserMessage(QStringLiteral("系统数据库升级"), QStringLiteral("表 data、image1"), e), mtError,
                 mbOK);
      if (!endo::app::HasIdentityColumns(*ADOConnection1)) ADOConnection1->Close();
    }
  } catch (const std::exception&) {
    // Start-up goes on with the connection closed; later database access
    // reports its own errors.
    ADOConnection1->Close();
    DatabaseHold.Release();
    MessageDlg(QStringLiteral("数据库连接错误，请重新设定！"), mtWarning, mbOK);
  }
}

TDataModule3* CreateDataModule() {
  DestroyDataModule();
  DataModule3 = new TDataModule3;
  DataModule3->DataModuleCreate();
  return DataModule3;
}

void DestroyDataModule() {
  TDataModule3* module = DataModule3;
  DataModule3 = nullptr;
  delete module;
}

TADOConnection* DataModuleConnection() { return DataModule3 ? DataModule3->ADOConnection1 : nullptr; }
