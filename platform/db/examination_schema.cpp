/*
 * Builds an empty examination database in two steps: first the SQLite file itself, then its eight
 * tables. The file is made through the SQLite library directly and closed again, while the tables
 * are made through a connection the caller has opened on it. The two functions share no state. No
 * transaction is opened here, so a caller that wants all the tables or none has to provide one.
 */
#include "platform/db/examination_schema.h"

#include <sqlite3.h>

#include <QFileInfo>

#include "platform/db/ado.h"

namespace endo::db {

void CreateDatabaseFile(const QString& fileName) {
  if (QFileInfo::exists(fileName)) throw EDatabaseError(QStringLiteral("The file '%1' already exists.").arg(fileName));
  sqlite3* db = nullptr;
  // SQLite takes the file name as UTF-8 on every platform.
  const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // An empty file is not yet a database: write the header by creating the schema table.
  const bool ok = rc == SQLITE_OK &&
                  sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closed on failure too: a failed open usually still hands back a handle that must be freed, and
  // closing a null one does nothing.
  sqlite3_close(db);
  if (!ok) throw EDatabaseError(QStringLiteral("Cannot create the database '%1'.").arg(fileName));
}

void CreateExaminationTables(TADOConnection& c, bool withRights) {
  // Brackets keep a name from being misread: Index is an SQL keyword, and bl-titil below would
  // read as a subtraction.
  c.Execute(
      "CREATE TABLE data ([Index] Counter, ID Text(30), xm Text(8), xb Text(2), nl Text(2), Tel Text(15), "
      "Add_ Text(30), Jcrq DateTime, Cfz Text(2), Zyh Text(10), Kb Text(8), Ch Text(6), Jcxm Text(20), "
      "Lczd Text(30), Jcys Text(8), Sjys Text(8), Zzys Text(50), Zzyy Text(50), Ysk Currency, Sjk Currency, "
      "Brzs Memo, Jcjg Memo, RecLst Text(50), PicLst Text(50))");
  c.Execute(
      "CREATE TABLE image1 (RESIM_NO Counter, PROTOKOL Text(30), TARIH DateTime, PicData Text(80), "
      "CENE_NO Integer, DIS_NO Integer, IS_KALITE_SINIFI Integer, IS_CINSI Integer, IS_ACIKLAMA Text(80))");
  c.Execute(
      "CREATE TABLE [system] (SYSID Counter, bh Text(2), meachine Text(50), hospital Text(50), "
      "produce Text(50), [bl-titil] Text(50), [rep-titil] Text(50), [pic-titil] Text(50), "
      "[count-titil] Text(50), auto Bit, weicai Bit, [image] Bit, preview Bit, bglr Bit, pyxq Bit, tbyl Bit, "
      "jzxg1 Bit, jzxg2 Bit, com Text(10), data Text(50), xtgn Text(50), tcfs Text(50), ver Text(50), "
      "tel Text(50), path Text(50), video Text(50), skin Text(50), ime Text(40), cappath Text(50), "
      "exepath Text(50), KK Integer)");
  // Each piece starts with its comma, so the text can follow the last fixed column, and an empty
  // one leaves the statement valid.
  QString rights;
  if (withRights)
    for (int i = 1; i <= 14; ++i) rights += QStringLiteral(", other%1 Bit").arg(i);
  c.Execute("CREATE TABLE username (userID Counter, [user] Text(40), pass Text(30), doctor Text(30), "
            "data Bit, [image] Bit, [mod] Bit, printmod Bit, print Bit, [system] Bit" + rights + ")");
  c.Execute("CREATE TABLE other (nb Text(10), name Text(50))");
  c.Execute("CREATE TABLE modGroup (Id Counter, Name Text(100))");
  c.Execute("CREATE TABLE [MOD] (GroupID Integer, Author Text(10), [Date] DateTime, Name Text(100), "
            "[Text] Memo, Pic OLEObject, wb Text(200))");
  c.Execute("CREATE TABLE Pic (image_left Integer, image_top Integer)");
}

}  // namespace endo::db
