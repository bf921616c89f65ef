// A disk that fills up in the middle of a transaction: SQLite rolls the
// whole transaction back by itself, and the error the caller reports must be
// the full disk, not a failing rollback.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include "db_fixture.h"
#include "platform/base/failure_code.h"

namespace {

// A file system shim over the default one whose writes fail with
// SQLITE_FULL while `full` is set, as a disk with no space left does.
class FullDiskVfs {
 public:
  FullDiskVfs() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "endo_full_disk";
    vfs_.szOsFile = static_cast<int>(sizeof(Shim)) + base_->szOsFile;
    vfs_.xOpen = &Open;
    vfs_.pAppData = this;
    methods_.iVersion = 1;
    methods_.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
    methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return Real(f)->pMethods->xRead(Real(f), b, n, o);
    };
    methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      if (static_cast<Shim*>(static_cast<void*>(f))->owner->full) return SQLITE_FULL;
      return Real(f)->pMethods->xWrite(Real(f), b, n, o);
    };
    methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return Real(f)->pMethods->xTruncate(Real(f), n); };
    methods_.xSync = [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); };
    methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return Real(f)->pMethods->xFileSize(Real(f), n); };
    methods_.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
    methods_.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
    methods_.xCheckReservedLock = [](sqlite3_file* f, int* r) {
      return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
    };
    methods_.xFileControl = [](sqlite3_file* f, int op, void* a) {
      return Real(f)->pMethods->xFileControl(Real(f), op, a);
    };
    methods_.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    sqlite3_vfs_register(&vfs_, /*makeDflt=*/1);
  }
  ~FullDiskVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  bool full = false;

 private:
  struct Shim {
    sqlite3_file file;
    FullDiskVfs* owner;
  };
  static sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(Shim));
  }
  static int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
    const int rc = self->base_->xOpen(self->base_, name, Real(f), flags, out);
    auto* shim = static_cast<Shim*>(static_cast<void*>(f));
    shim->owner = self;
    f->pMethods = rc == SQLITE_OK ? &self->methods_ : nullptr;
    return rc;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
};

class FullDisk : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    conn.Close();
    vfs_ = std::make_unique<FullDiskVfs>();
    conn.Open();
  }
  void TearDown() override {
    conn.Close();
    vfs_.reset();
  }
  std::unique_ptr<FullDiskVfs> vfs_;
};

TEST_F(FullDisk, RollbackAfterSqlitesOwnRollbackKeepsTheRealError) {
  // The disk fills at the commit of the outer transaction, or at a statement
  // inside a nested one; either way SQLite has given up the transaction.
  struct Case {
    const char* name;
    int levels;
    bool failAtCommit;
  } cases[] = {{"commit of one level", 1, true}, {"statement two levels down", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Scalar("select count(*) from other").toInt();
    for (int level = 0; level < c.levels; ++level) conn.BeginTrans();
    conn.Execute("insert into other (nb, name) values ('a', 'x')");
    vfs_->full = true;
    std::string error;
    try {
      if (c.failAtCommit) {
        conn.CommitTrans();
      } else {
        // Enough rows to make SQLite spill its cache to the disk.
        for (int i = 0; i < 20000; ++i)
          conn.Execute(QStringLiteral("insert into other (nb, name) values ('a', '%1')").arg(QString(200, 'y')));
      }
      ADD_FAILURE() << "no error from a full disk";
    } catch (const EDatabaseError& e) {
      error = e.what();
      // The code goes with the failure, for the words the user reads.
      EXPECT_EQ(endo::CodeOf(e).sqlite & 0xFF, SQLITE_FULL);
      // What a caller's error path does: roll back every level it opened.
      while (conn.InTransaction()) EXPECT_NO_THROW(conn.RollbackTrans());
    }
    vfs_->full = false;
    EXPECT_THAT(error, ::testing::HasSubstr("database or disk is full"));
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(Scalar("select count(*) from other").toInt(), before);
    // The connection works on.
    conn.BeginTrans();
    conn.Execute("insert into other (nb, name) values ('b', 'ok')");
    conn.CommitTrans();
    EXPECT_EQ(Scalar("select count(*) from other where nb='b'").toInt(), 1);
    conn.Execute("delete from other where nb='b'");
  }
}

}  // namespace
