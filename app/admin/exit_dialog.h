#pragma once
// The exit dialog of the main window ("退出" and the record-area icon): quit,
// back up into "Back/" and quit, or quit and power the computer off.
#include <QString>
#include <QStringList>

#include "app/admin/maintenance.h"

class TADOConnection;
class TForm1;

namespace endo::app {

// The question of the exit dialog; its buttons are captioned "是", "否",
// "OK" and "ALL" as the text names them.
QString ExitQuestion();

// Runs the dialog on the main window (the command "SpeedButton27").
void SpeedButton27Click(TForm1& form);

// What the exit backup could not take, each "<file>（<reason>）" as
// NotCopiedText reads it.
struct ExitBackupGaps {
  QStringList notCopied;  // present in the picture store but not copied
  QStringList missing;    // listed by the database but in neither the store nor the backup
};

// The exit backup: the open database to "Back/<yyyy-mm-dd>.back" and the
// tree "Picture/" into "Back/Picture/". Throws EMaintenanceError when the
// database could not be copied; returns the pictures not in the backup.
ExitBackupGaps ExitBackup(TADOConnection& connection, const QString& programFolder, const Tick& tick = {});

}  // namespace endo::app
