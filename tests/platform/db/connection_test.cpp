/*
 * Opens, compacts, backs up and upgrades real database files through the ADO-style connection, and
 * checks what is left on disk after failures. The connection tests start from a file with a
 * password and one known row, closed again so that each test opens it with its own connection
 * string. The upgrade test starts from a user table without the rights columns, and the index test
 * prepares a program folder of its own, twice, to cover a new and an existing database.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "db_fixture.h"

namespace {

// A failed ASSERT leaves only this helper, so the calling test goes on without the file. The bytes
// are flushed when f is destroyed, before the caller opens the file.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray Utf16Udl(const QString& connection) {
  const QString text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" + connection + "\r\n";
  QByteArray b("\xFF\xFE", 2);
  // utf16() gives units in the machine's byte order, which fits the FF FE mark on a little-endian
  // machine. Each unit is two bytes, so 3 characters append 6.
  b.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  return b;
}

const char kPassword[] = "50720461983571620493";

}  // namespace

class ConnectionTest : public DbFixture {
 protected:
  // The row inserted here is the 1 that Words() is compared with. conn is left closed, so a test
  // that uses it has to open it again.
  void SetUp() override {
    DbFixture::SetUp();
    conn.SetDatabasePassword(kPassword);
    conn.Execute("insert into other (nb, name) values ('kb', '内科')");
    conn.Close();
  }
  QString Jet(const QString& source, const QString& password = kPassword) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + source +
           ";Persist Security Info=False;Jet OLEDB:Database Password=" + password;
  }
  int Words(TADOConnection& c) {
    TADOQuery q;
    q.SetConnection(&c);
    q.SQL()->SetText("select * from other");
    q.Open();
    return q.RecordCount();
  }
};

TEST_F(ConnectionTest, OpensThroughDataLinkFilesInBothEncodings) {
  const QString connection = Jet("data\\data.mdb");
  // The same link as UTF-16 with header and comment, as UTF-8 with both, and as a bare connection
  // string. Each round overwrites the same file.
  for (const QByteArray& content :
       {Utf16Udl(connection), ("\xEF\xBB\xBF[oledb]\n; comment\n" + connection).toUtf8(), connection.toUtf8()}) {
    WriteFile(dir.filePath("Varen.udl"), content);
    TADOConnection c;
    // The link file's name and the database path inside it are both relative to this folder.
    c.SetBaseFolder(dir.path());
    c.SetConnectionString("FILE NAME=Varen.udl");
    c.Open();
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(Words(c), 1);
  }
}

TEST_F(ConnectionTest, OpensWithAnExplicitJetStringAndAbsolutePath) {
  TADOConnection c;
  c.SetConnectionString(Jet(dir.filePath("data/data.mdb")));
  c.Open();
  QStringList tables;
  c.GetTableNames(tables);
  EXPECT_TRUE(tables.contains("username"));
  EXPECT_FALSE(tables.contains("MSysDatabasePassword"));
}

TEST_F(ConnectionTest, FailuresRaiseClearErrorsAndCreateNothing) {
  WriteFile(dir.filePath("data/notadb.mdb"), QByteArray(4096, 'x'));
  WriteFile(dir.filePath("data/empty.mdb"), QByteArray());
  // After the byte order mark comes a single byte, half a UTF-16 unit.
  WriteFile(dir.filePath("damaged.udl"), QByteArray("\xFF\xFE\x41", 3));
  WriteFile(dir.filePath("nokey.udl"), QByteArray("[oledb]\n; only a comment\n"));
  WriteFile(dir.filePath("missingdb.udl"), Utf16Udl(Jet("data\\missing.mdb")));
  struct Case {
    QString connection;
    const char* message;
  } cases[] = {
      {"FILE NAME=Varen.udl", "Cannot open the data link file"},
      {"FILE NAME=damaged.udl", "is damaged"},
      {"FILE NAME=nokey.udl", "is damaged"},
      {"FILE NAME=missingdb.udl", "Could not find file"},
      {Jet("data/notadb.mdb"), "Unrecognized database format"},
      {Jet("data/empty.mdb"), "Unrecognized database format"},
      {Jet("data/data.mdb", "wrong"), "Not a valid password."},
      {Jet("data/data.mdb", ""), "Not a valid password."},
      {"Provider=Other.Engine;Data Source=data/data.mdb", "Provider cannot be found"},
  };
  // Taken after the bad files are written, so the comparison at the end shows only what the failed
  // opens added or removed. SQLite by default creates a missing file when it opens one.
  const QStringList before = QDir(dir.filePath("data")).entryList(QDir::Files);
  for (const Case& c : cases) {
    TADOConnection conn2;
    conn2.SetBaseFolder(dir.path());
    conn2.SetConnectionString(c.connection);
    try {
      conn2.Open();
      ADD_FAILURE() << "opened: " << c.connection.toStdString();
    } catch (const EDatabaseError& e) {
      // The message needs to be only a part of the error text.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(conn2.Connected());
  }
  EXPECT_EQ(QDir(dir.filePath("data")).entryList(QDir::Files), before);
  EXPECT_FALSE(QFile::exists(dir.filePath("data/missing.mdb")));
}

TEST_F(ConnectionTest, CompactionAndBackupKeepDataAndPassword) {
  const QString file = dir.filePath("data/data.mdb");
  // Source and target are the same file, so the compacted database has to take the place of the
  // original.
  CompactDatabase(file, file);
  BackupDatabase(file, dir.filePath("copy.back"));
  for (const QString& f : {file, dir.filePath("copy.back")}) {
    TADOConnection c;
    c.SetConnectionString(Jet(f));
    c.Open();
    EXPECT_EQ(Words(c), 1);
    // Closed first, so that the next Open() really tries the wrong password.
    c.Close();
    c.SetConnectionString(Jet(f, "nope"));
    EXPECT_THROW(c.Open(), EDatabaseError);
  }
  EXPECT_THROW(CompactDatabase(dir.filePath("none.mdb"), dir.filePath("x.mdb")), EDatabaseError);
  EXPECT_FALSE(QFile::exists(dir.filePath("x.mdb")));
}

TEST_F(ConnectionTest, TransactionsRollBackAndNest) {
  conn.SetConnectionString(Jet("data/data.mdb"));
  conn.Open();
  // BeginTrans returns the nesting depth, 1 for the outer transaction and 2 for the inner one.
  EXPECT_EQ(conn.BeginTrans(), 1);
  conn.Execute("insert into other (nb, name) values ('a', '1')");
  EXPECT_EQ(conn.BeginTrans(), 2);
  conn.Execute("insert into other (nb, name) values ('a', '2')");
  // Undoes only the inner insert; the commit after it keeps the row with name '1', so one row with
  // nb 'a' remains.
  conn.RollbackTrans();
  conn.CommitTrans();
  EXPECT_EQ(Scalar("select count(*) from other where nb='a'").toInt(), 1);
  conn.BeginTrans();
  conn.Execute("delete * from other");
  conn.RollbackTrans();
  // The row from SetUp and the committed one are both back after the rollback.
  EXPECT_EQ(Scalar("select count(*) from other").toInt(), 2);
  // Both transactions have ended, so there is nothing left to commit.
  EXPECT_THROW(conn.CommitTrans(), EDatabaseError);
}

class UpgradeTest : public DbFixture {
 protected:
  // googletest constructs the fixture before it calls SetUp, so the flag is already set when the
  // base class sets up.
  UpgradeTest() { withRights = false; }
};

TEST_F(UpgradeTest, OldUserTableGainsFourteenRightsSwitchedOn) {
  conn.Execute("insert into username ([user], pass) values ('a', '1'), ('b', '2')");
  QStringList names;
  conn.GetFieldNames("Username", names);
  EXPECT_FALSE(names.contains("Other1", Qt::CaseInsensitive));
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText(
      "Alter Table Username Add other1 Bit Null,other2 Bit Null,other3 Bit Null,other4 Bit Null,other5 Bit "
      "Null,other6 Bit Null,other7 Bit Null,other8 Bit Null,other9 Bit Null,other10 Bit Null,other11 Bit "
      "Null,other12 Bit Null,other13 Bit Null,other14 Bit Null");
  // SQLite adds one column per ALTER TABLE, so this single Jet statement has to be carried out as
  // several.
  q.ExecSQL();
  q.SQL()->SetText(
      "Update Username set other1=1,other2=1,other3=1,other4=1,other5=1,other6=1,other7=1,other8=1,other9=1,"
      "other10=1,other11=1,other12=1,other13=1,other14=1");
  // The result is the number of rows changed, here the two users inserted above.
  EXPECT_EQ(q.ExecSQL(), 2);
  conn.GetFieldNames("USERNAME", names);
  EXPECT_TRUE(names.contains("Other1", Qt::CaseInsensitive));
  EXPECT_TRUE(names.contains("OTHER14", Qt::CaseInsensitive));

  TADOTable t;
  t.SetConnection(&conn);
  t.SetTableName("username");
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    for (int i = 1; i <= 14; ++i) {
      EXPECT_EQ(t.FieldByName(QStringLiteral("other%1").arg(i))->DataType(), ftBoolean);
      EXPECT_TRUE(t.FieldByName(QStringLiteral("OTHER%1").arg(i))->AsBoolean());
    }
  // A failing column in the middle leaves the table as it was.
  EXPECT_THROW(conn.Execute("Alter Table Username Add extra1 Bit, other3 Bit"), EDatabaseError);
  // extra1 comes first and is valid; other3 exists already and fails. Without undoing the whole
  // statement, extra1 would stay behind.
  conn.GetFieldNames("username", names);
  EXPECT_FALSE(names.contains("extra1"));
  EXPECT_THROW(conn.GetFieldNames("nosuchtable", names), EDatabaseError);
}

TEST(SchemaIndexes, NewAndExistingProgramFoldersHaveThem) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString resources = endo::setup::DefaultResourcesFolder();
  // Opens a fresh connection on each call, so it sees what is stored in the file. The names are
  // sorted because the query sets no order.
  auto indexes = [&] {
    TADOConnection conn;
    conn.SetConnectionString(QStringLiteral("Data Source=") + folder.filePath("data/data.mdb") +
                             ";Jet OLEDB:Database Password=" + endo::setup::kDatabasePassword);
    conn.Open();
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText("select name from sqlite_master where type='index' and name in ('data_ID', 'image1_PROTOKOL')");
    q.Open();
    QStringList names;
    for (; !q.Eof(); q.Next()) names << q.Fields()[0]->AsString();
    names.sort();
    return names.join(' ');
  };
  endo::setup::PrepareProgramFolder(folder.path(), resources);
  EXPECT_EQ(indexes(), "data_ID image1_PROTOKOL");
  {
    TADOConnection conn;
    conn.SetConnectionString(QStringLiteral("Data Source=") + folder.filePath("data/data.mdb") +
                             ";Jet OLEDB:Database Password=" + endo::setup::kDatabasePassword);
    conn.Open();
    conn.Execute("drop index data_ID");
    conn.Execute("drop index image1_PROTOKOL");
  }
  // Shows that the drops took effect; otherwise the last check would prove nothing.
  EXPECT_EQ(indexes(), "");
  const endo::setup::PrepareResult again = endo::setup::PrepareProgramFolder(folder.path(), resources);
  // The database was kept, not made anew, so the indexes found next were added to the existing
  // file.
  EXPECT_TRUE(again.kept.contains("data/data.mdb"));
  EXPECT_EQ(indexes(), "data_ID image1_PROTOKOL");
}
