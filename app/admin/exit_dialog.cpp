#include "app/admin/exit_dialog.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include "app/data/data_module.h"
#include "app/data/exam_store.h"
#include "app/data/store_files.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "app/shell/wait_form.h"
#include "capture/serial/comm.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

namespace endo::app {

QString ExitQuestion() { return QStringLiteral("是否退出系统！选择OK则关闭计算机！选择ALL则自动备份后退出系统！"); }

ExitBackupGaps ExitBackup(TADOConnection& connection, const QString& programFolder, const Tick& tick) {
  const QString back = programFolder + QStringLiteral("Back/");
  if (const int err = MakeFolders(back + QStringLiteral("Picture")))
    throw EMaintenanceError(endo::FailureText(QStringLiteral("创建备份文件夹"), endo::ReasonWords({err, 0}),
                                              QStringLiteral("文件夹 Back")));
  BackupOpenDatabase(
      connection, back + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".back"), tick);
  ExitBackupGaps gaps;
  const QString pictures = programFolder + QStringLiteral("Picture/");
  if (QFileInfo(pictures).isDir()) CopyFolderTree(pictures, back + QStringLiteral("Picture"), &gaps.notCopied, tick);
  gaps.missing = ListedPicturesMissing(connection, back + QStringLiteral("Picture"));
  return gaps;
}

void SpeedButton27Click(TForm1& form) {
  // Leftovers of the report's picture files.
  for (int i = 1; i <= form.Strip()->SlotCount(); ++i)
    QFile::remove(endo::ProgramFolder() + QStringLiteral("pic%1.jpg").arg(i));

  // The answers OK (power off) and ALL are named by the text, so the buttons
  // carry exactly those captions; Enter and Escape mean "否".
  const int answer =
      endo::MessageDlgCaptioned(ExitQuestion(), mtWarning, mbYes | mbNo | mbOK | mbAll,
                                {{mbOK, QStringLiteral("OK")}, {mbAll, QStringLiteral("ALL")}}, mbNo, &form);
  // Every way out first settles an examination whose pictures have no
  // record yet; staying with it keeps the program running.
  if ((answer == mrOk || answer == mrYes || answer == mrAll) && !form.SettleUnsavedExamination()) return;
  TADOConnection* connection = DataModuleConnection();
  switch (answer) {
    case mrOk: {
      if (connection) connection->Close();
      if (form.Comm1) form.Comm1->ClosePort();
      if (!RequestPowerOff()) MessageDlg(QStringLiteral("系统拒绝关闭计算机，程序将退出。"), mtWarning, mbOK, &form);
      endo::Application()->Terminate();
      return;
    }
    case mrYes:
      endo::Application()->Terminate();
      return;
    case mrAll: {
      ExitBackupGaps gaps;
      try {
        if (!connection || !connection->Connected()) throw EMaintenanceError(QStringLiteral("数据库未连接"));
        BusyScope busy;
        gaps = ExitBackup(*connection, endo::ProgramFolder(), [&busy] { busy.Tick(); });
      } catch (const std::exception& e) {
        MessageDlg(
            QStringLiteral("备份失败，系统没有退出！\n%1").arg(endo::UserMessage(QStringLiteral("备份"), QString(), e)),
            mtError, mbOK, &form);
        return;
      }
      // A picture that is there but could not be copied may be copied after
      // the user saw to it: the program stays. One the store no longer holds
      // cannot be: the backup is as whole as it can be, and the user reads
      // which pictures it lacks before the program ends.
      if (!gaps.notCopied.isEmpty()) {
        MessageDlg(
            QStringLiteral("以下图像没有备份，系统没有退出！\n%1").arg(NotCopiedText(gaps.notCopied + gaps.missing)),
            mtError, mbOK, &form);
        return;
      }
      if (!gaps.missing.isEmpty())
        MessageDlg(QStringLiteral("备份完成，系统将退出。\n以下图像没有备份：\n%1").arg(NotCopiedText(gaps.missing)),
                   mtWarning, mbOK, &form);
      endo::Application()->Terminate();
      return;
    }
    default:
      return;  // "否" or the box closed: the window goes on as it was
  }
}

}  // namespace endo::app
