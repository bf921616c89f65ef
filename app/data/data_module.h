#pragma once
// The data module: the one shared database connection of the program. Its
// creation connects through the data-link file "Varen.udl" in the program
// folder and brings an old user table up to the twenty rights.
#include <QObject>

#include "platform/db/database_use.h"

class TADOConnection;
class TADOQuery;

class TDataModule3 : public QObject {
  Q_OBJECT

 public:
  // Builds the components; DataModuleCreate is run by the application's
  // start-up (CreateDataModule), not by the constructor.
  explicit TDataModule3(QObject* owner = nullptr);
  ~TDataModule3() override;

  TADOConnection* ADOConnection1 = nullptr;  // base folder = program folder
  TADOQuery* ADOQuery1 = nullptr;            // upgrade statements; database import
  // The program's hold on its database file, shared while it runs: another
  // program replaces the file (a restore, a compaction) only while no other
  // holds it.
  endo::db::DatabaseUse DatabaseHold;

  // Connects, takes the hold on the database (waiting while another program
  // replaces it) and upgrades the user table; every failure is reported
  // with "数据库连接错误，请重新设定！" and leaves the connection closed.
  void DataModuleCreate();
};

extern TDataModule3* DataModule3;

// Creates the global DataModule3 (replacing an earlier one) and runs its
// creation handler. The module is deleted by DestroyDataModule or at exit of
// the start-up routine.
TDataModule3* CreateDataModule();
void DestroyDataModule();

// The shared connection; null while there is no data module.
TADOConnection* DataModuleConnection();
