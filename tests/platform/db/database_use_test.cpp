// A program's hold on its database file: shared while it works, alone only
// while no other program holds the file; asking in vain to be alone keeps
// the shared hold. A write to a database file that another file took the
// place of fails with the code that says so.
#include "platform/db/database_use.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <functional>

#include "platform/base/failure_code.h"
#include "tests/platform/db/db_fixture.h"

namespace {

// Another program: a child process that takes a hold on the database file
// as told, tells whether it got it, and keeps it until it is let go.
class OtherProgram {
 public:
  enum class Wants { Shared, Alone };
  OtherProgram(const QString& file, Wants wants) {
    int toParent[2];
    int toChild[2];
    if (::pipe(toParent) != 0 || ::pipe(toChild) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      endo::db::DatabaseUse use;
      const bool got = use.Share(file, 0) && (wants == Wants::Shared || use.TryAlone());
      char answer = got ? '1' : '0';
      if (::write(toParent[1], &answer, 1) != 1) ::_exit(2);
      (void)::read(toChild[0], &answer, 1);  // until let go
      ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    letGo_ = toChild[1];
    char answer = 0;
    answered_ = ::read(toParent[0], &answer, 1) == 1;
    got_ = answer == '1';
    ::close(toParent[0]);
  }
  ~OtherProgram() { LetGo(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool Answered() const { return answered_; }
  bool Got() const { return got_; }
  // Ends the other program, and with it its hold.
  void LetGo() {
    if (letGo_ >= 0) ::close(letGo_);
    letGo_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int letGo_ = -1;
  bool answered_ = false;
  bool got_ = false;
};

class DatabaseHold : public DbFixture {
 protected:
  QString File() const { return dir.filePath("data/data.mdb"); }
  // Whether another program gets the hold it wants now.
  bool OtherGets(OtherProgram::Wants wants) {
    OtherProgram other(File(), wants);
    EXPECT_TRUE(other.Answered());
    return other.Got();
  }
};

TEST_F(DatabaseHold, AloneOnlyWhileNoOtherProgramHoldsTheFile) {
  endo::db::DatabaseUse here;
  ASSERT_TRUE(here.Share(File(), 0));
  EXPECT_TRUE(QFile::exists(endo::db::DatabaseUse::LockFileOf(File())));
  {
    OtherProgram other(File(), OtherProgram::Wants::Shared);
    ASSERT_TRUE(other.Answered());
    EXPECT_TRUE(other.Got());
    EXPECT_FALSE(here.TryAlone());
    EXPECT_FALSE(here.Alone());
    // Asked in vain, the hold here is still shared: another program that
    // wants the file alone does not get it either.
    other.LetGo();
    EXPECT_FALSE(OtherGets(OtherProgram::Wants::Alone));
    EXPECT_TRUE(OtherGets(OtherProgram::Wants::Shared));
  }
  ASSERT_TRUE(here.TryAlone());
  EXPECT_TRUE(here.Alone());
  // Alone, nobody else takes the file, not even to share it.
  EXPECT_FALSE(OtherGets(OtherProgram::Wants::Shared));
  EXPECT_FALSE(OtherGets(OtherProgram::Wants::Alone));
  here.EndAlone();
  EXPECT_TRUE(OtherGets(OtherProgram::Wants::Shared));
  EXPECT_FALSE(OtherGets(OtherProgram::Wants::Alone));
  here.Release();
  EXPECT_TRUE(OtherGets(OtherProgram::Wants::Alone));
}

// The hold belongs to itself, not to the process: a second hold in one
// process counts as another program's. A hold on another database file of
// the same folder is no hold on this one.
TEST_F(DatabaseHold, ASecondHoldInOneProcessIsAnotherProgramsAndOtherFilesAreApart) {
  const QString otherFile = dir.filePath("data/other.mdb");
  endo::db::CreateDatabaseFile(otherFile);
  endo::db::DatabaseUse first;
  endo::db::DatabaseUse second;
  endo::db::DatabaseUse elsewhere;
  ASSERT_TRUE(first.Share(File(), 0));
  ASSERT_TRUE(second.Share(File(), 0));
  ASSERT_TRUE(elsewhere.Share(otherFile, 0));
  EXPECT_FALSE(first.TryAlone());
  second.Release();
  EXPECT_TRUE(first.TryAlone());
  EXPECT_TRUE(elsewhere.TryAlone());
  // The lock file read and closed again in this process (a copy of the
  // data folder) leaves the hold as it is.
  {
    QFile lock(endo::db::DatabaseUse::LockFileOf(File()));
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    lock.readAll();
  }
  EXPECT_FALSE(OtherGets(OtherProgram::Wants::Shared));
}

TEST_F(DatabaseHold, AWriteAfterAnotherFileTookTheDatabasesPlaceFailsWithTheCodeThatSaysSo) {
  const struct Way {
    const char* name;
    std::function<void(const QString& file, const QString& copy)> replace;
  } ways[] = {
      {"renamed over it",
       [](const QString& file, const QString& copy) {
         ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()), 0);
       }},
      {"removed, then copied in",
       [](const QString& file, const QString& copy) {
         ASSERT_TRUE(QFile::remove(file));
         ASSERT_TRUE(QFile::copy(copy, file));
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    conn.Close();
    conn.Open();
    EXPECT_FALSE(endo::db::DatabaseFileReplaced(conn.Handle()));
    const QString copy = dir.filePath("copy.mdb");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(File(), copy));
    way.replace(File(), copy);
    EXPECT_TRUE(endo::db::DatabaseFileReplaced(conn.Handle()));
    try {
      conn.Execute(QStringLiteral("insert into other (name, nb) values ('y', 'kb')"));
      ADD_FAILURE() << "the write went through";
    } catch (const std::exception& e) {
      EXPECT_EQ(endo::CodeOf(e).sqlite, SQLITE_READONLY_DBMOVED) << e.what();
    }
  }
}

}  // namespace
