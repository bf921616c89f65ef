/*
 * Opens SQLite databases from Jet-style connection strings, lends prepared statements to data
 * sets, nests transactions and makes compacted or backup copies of files. Open resolves the
 * string, through a data-link file if one is named, checks file and password on a handle of its
 * own, and hands that handle to the connection only at the end. Data sets borrow statements with
 * Prepare and give them back with Release; Close shuts the data sets first, then the cached
 * statements, then the handle. The two copying functions work on handles of their own and replace
 * the target only after a complete copy.
 */
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "platform/base/atomic_file.h"
#include "platform/db/ado.h"
#include "platform/db/jet_dialect.h"
#include "platform/db/sqlite_statement.h"
#include "platform/db/yes_no_storage.h"

namespace {

// The statements in Open and SetDatabasePassword spell this name out again, so a change has to be
// made in all of them.
const char kPasswordTable[] = "MSysDatabasePassword";

// How long a statement waits for another connection's lock on the file (a
// backup or a second program) before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// A data set holds its whole result in memory (100,000 examinations take
// tens of megabytes) and the main window opens its record query again on
// every activation. Handing that memory back to the kernel at each close and
// faulting it in again at the next opening costs more than reading the rows,
// so the heap keeps freed memory for the next result.
constexpr int kKeptHeapBytes = 512 << 20;    // freed heap kept instead of returned
constexpr int kLargestHeapBlock = 32 << 20;  // larger blocks are mapped and unmapped
void KeepResultMemory() {
  [[maybe_unused]] static const bool done = [] {
#ifdef __GLIBC__
    // The settings hold for the whole process, and the static initialiser makes them once, however
    // many connections are opened. Fixing the threshold also stops glibc from adjusting it by
    // itself.
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
#endif
    return true;
  }();
}

// The salt comes first, then the password as UTF-8. Setting and checking both go through here;
// another order or encoding would make every stored password fail.
QByteArray PasswordDigest(const QByteArray& salt, const QString& password) {
  return QCryptographicHash::hash(salt + password.toUtf8(), QCryptographicHash::Sha256);
}

using endo::db::CheckBind;
using endo::db::Database;
using endo::db::ECodedDatabaseError;
using endo::db::OpenDatabase;
using endo::db::Prepare;
using endo::db::Statement;
using endo::db::Step;

bool HasTable(sqlite3* db, const char* name) {
  Statement st = endo::db::Prepare(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the name has to outlive the
  // statement.
  CheckBind(st.get(), sqlite3_bind_text(st.get(), 1, name, -1, SQLITE_STATIC));
  return Step(db, st.get(), QStringLiteral("sqlite_master"));
}

// With the base "/opt/app", "data\data.mdb" becomes "/opt/app/data/data.mdb". The backslashes are
// turned first, since elsewhere than on Windows they would count as part of a file name.
QString ResolvePath(const QString& base, QString path) {
  path.replace('\\', '/');
  if (QDir::isRelativePath(path)) path = QDir(base.isEmpty() ? QDir::currentPath() : base).filePath(path);
  return QDir::cleanPath(path);
}

}  // namespace

// --- data-link files and connection strings ---------------------------------------

QString ReadDataLinkFile(const QString& fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EDatabaseError(QStringLiteral("Cannot open the data link file '%1'.").arg(fileName));
  const QByteArray raw = f.readAll();
  QString text;
  if (raw.startsWith("\xFF\xFE")) {
    // UTF-16 takes two bytes a unit, so an odd size means a cut file.
    if (raw.size() % 2 != 0) throw EDatabaseError(QStringLiteral("The data link file '%1' is damaged.").arg(fileName));
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
  } else {
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(raw.startsWith("\xEF\xBB\xBF") ? raw.mid(3) : raw);
    // The assignment above runs the decoding, so the error can be asked for only now. Being
    // stateless, the decoder also reports a sequence cut off at the end.
    if (decoder.hasError()) throw EDatabaseError(QStringLiteral("The data link file '%1' is damaged.").arg(fileName));
  }
  for (QString line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.compare("[oledb]", Qt::CaseInsensitive) == 0) continue;
    // The first line that is neither blank, comment nor header must be the connection string;
    // anything else there ends the search and counts as damage.
    if (!line.contains('=')) break;
    return line;
  }
  throw EDatabaseError(QStringLiteral("The data link file '%1' is damaged.").arg(fileName));
}

std::map<QString, QString> ParseConnectionString(const QString& text) {
  std::map<QString, QString> out;
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    const int eq = int(text.indexOf('=', i));
    if (eq < 0) break;
    const QString key = text.mid(i, eq - i).trimmed().toLower();
    i = eq + 1;
    while (i < n && text[i] == ' ') ++i;
    QString value;
    // A quoted value may hold semicolons and outer blanks, and a doubled quote stands for one:
    // "a;b""c" in double quotes gives a;b"c. Whatever follows the closing quote up to the next
    // semicolon is dropped.
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const QChar q = text[i++];
      while (i < n) {
        if (text[i] == q) {
          if (i + 1 < n && text[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
      while (i < n && text[i] != ';') ++i;
    } else {
      const int semi = int(text.indexOf(';', i));
      const int end = semi < 0 ? n : semi;
      value = text.mid(i, end - i).trimmed();
      i = end;
    }
    if (i < n && text[i] == ';') ++i;
    // A key given twice keeps its last value.
    if (!key.isEmpty()) out[key] = value;
  }
  return out;
}

// --- TADOConnection -------------------------------------------------------------------

TADOConnection::TADOConnection(QObject* owner) : QObject(owner), db_(nullptr, &sqlite3_close_v2) {}

TADOConnection::~TADOConnection() {
  // The loop runs over a copy, because letting go of the connection may take data sets out of
  // dataSets_ on the way.
  for (TDataSet* ds : std::vector<TDataSet*>(dataSets_))
    if (auto* ado = qobject_cast<TCustomADODataSet*>(ds)) ado->SetConnection(nullptr);
  Close();
}

void TADOConnection::SetConnectionString(const QString& v) {
  Close();
  connectionString_ = v;
}

sqlite3* TADOConnection::Handle() const {
  if (!db_) throw EDatabaseError(QStringLiteral("Operation is not allowed when the object is closed."));
  return db_.get();
}

void TADOConnection::Fail(const QString& context) const {
  if (db_) endo::db::FailSqlite(db_.get(), context);
  throw EDatabaseError(context);
}

void TADOConnection::Open() {
  // An open connection stays as it is; changes of mode or folder count from the next opening.
  if (db_) return;
  KeepResultMemory();
  auto params = ParseConnectionString(connectionString_);
  if (params.count("file name")) {
    const QString udl = ResolvePath(baseFolder_, params["file name"]);
    if (!QFileInfo::exists(udl)) throw EDatabaseError(QStringLiteral("Cannot open the data link file '%1'.").arg(udl));
    // The file's parameters replace those of the connection string entirely: a password written
    // beside FILE NAME is not used. A further "file name" inside the link file is not followed.
    params = ParseConnectionString(ReadDataLinkFile(udl));
  }
  const QString provider = params["provider"];
  // A missing provider is accepted, since the lookup above then yields an empty text.
  if (!provider.isEmpty() && !provider.startsWith("Microsoft.Jet.OLEDB", Qt::CaseInsensitive) &&
      !provider.startsWith("Microsoft.ACE.OLEDB", Qt::CaseInsensitive) &&
      provider.compare("SQLite", Qt::CaseInsensitive) != 0)
    throw EDatabaseError(
        QStringLiteral("Provider cannot be found. It may not be properly installed. (%1)").arg(provider));
  QString source = params["data source"];
  if (source.isEmpty()) throw EDatabaseError(QStringLiteral("The connection string names no database (Data Source)."));
  const bool memory = source == ":memory:";
  QString path = memory ? source : ResolvePath(baseFolder_, source);
  if (!memory) {
    QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
      throw EDatabaseError(QStringLiteral("Could not find file '%1'.").arg(QDir::toNativeSeparators(path)));
    // SQLite takes a file of zero bytes for a new, empty database, so it has to be refused here.
    if (fi.size() == 0) throw EDatabaseError(QStringLiteral("Unrecognized database format '%1'.").arg(path));
  }
  // For a file SQLITE_OPEN_CREATE is left out, so that opening cannot make a new database. Of the
  // modes only cmRead changes the flags.
  const int flags = memory ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY)
                           : (mode_ == cmRead ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
  int rc = SQLITE_OK;
  // Until the end the handle belongs to this local: every throw below closes it and leaves the
  // connection closed as before.
  Database owned = OpenDatabase(path, flags, &rc);
  sqlite3* db = owned.get();
  if (rc != SQLITE_OK) {
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    throw ECodedDatabaseError(QStringLiteral("Cannot open database '%1': %2").arg(path, msg).toStdString(),
                              endo::db::LastFailure(db));
  }
  // Set before the schema is read, so that this first access already waits up to five seconds for
  // a lock.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // Reading the schema proves the file is an SQLite database.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EDatabaseError(QStringLiteral("Unrecognized database format '%1'.").arg(path));
  if (HasTable(db, kPasswordTable)) {
    Statement st = endo::db::Prepare(db, "SELECT salt, digest FROM MSysDatabasePassword");
    bool passwordOk = false;
    // A password table without a row refuses every password, as passwordOk then stays false.
    if (Step(db, st.get(), QString::fromLatin1(kPasswordTable))) {
      const QByteArray salt(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                            sqlite3_column_bytes(st.get(), 0));
      const QByteArray digest(static_cast<const char*>(sqlite3_column_blob(st.get(), 1)),
                              sqlite3_column_bytes(st.get(), 1));
      passwordOk = PasswordDigest(salt, params["jet oledb:database password"]) == digest;
    }
    // SQLite's code for access refused, so that the user is told by the code.
    if (!passwordOk) throw ECodedDatabaseError("Not a valid password.", {0, SQLITE_AUTH});
  }
  endo::db::RegisterJetFunctions(db);
  // A write-protected file can come out read-only although it was asked for as writable, so the
  // handle is asked as well as the mode.
  if (mode_ != cmRead && !sqlite3_db_readonly(db, "main")) {
    try {
      endo::db::EnsureYesNoStorage(db);
    } catch (const EDatabaseError& e) {
      // The database stays usable; only values written as 1 keep reading as 1 in statements.
      qWarning("Yes/No storage rule not installed: %s", e.what());
    }
  }
  db_ = std::move(owned);
  fileName_ = path;
  transLevel_ = 0;
  // Called last, so that the handler finds the connection open and can already use it.
  if (AfterConnect) AfterConnect(this);
}

void TADOConnection::Close() {
  if (!db_) return;
  // A copy again, as data sets may unregister while closing. They go before the cache, so that the
  // statements they give back are finalized with it.
  for (TDataSet* ds : std::vector<TDataSet*>(dataSets_)) ds->Close();
  ClearCache();
  db_.reset();
  transLevel_ = 0;
  if (AfterDisconnect) AfterDisconnect(this);
}

void TADOConnection::ClearCache() {
  for (auto& [sql, st] : cache_) sqlite3_finalize(st);
  cache_.clear();
}

sqlite3_stmt* TADOConnection::Prepare(const std::string& sql) {
  sqlite3* db = Handle();
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    sqlite3_stmt* st = it->second;
    // A lent statement leaves the cache, so two data sets with the same text never share one. The
    // multimap can hold both once they are released.
    cache_.erase(it);
    return st;
  }
  sqlite3_stmt* st = nullptr;
  // A text of blanks or comments alone prepares without an error but yields no statement; it
  // counts as a failure too.
  if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK || !st) {
    sqlite3_finalize(st);
    Fail(QString::fromStdString(sql));
  }
  return st;
}

void TADOConnection::Release(sqlite3_stmt* stmt) {
  if (!stmt) return;
  // Reset ends the statement's read, which would otherwise keep its lock on the file; clearing the
  // bindings keeps old values out of the next use.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // A statement given back after Close is finalized at once; sqlite3_close_v2 keeps the handle
  // alive until then. The cache holds at most 64 idle statements.
  if (!db_ || cache_.size() >= 64) {
    sqlite3_finalize(stmt);
    return;
  }
  cache_.emplace(sqlite3_sql(stmt), stmt);
}

void TADOConnection::RegisterDataSet(TDataSet* ds) {
  if (std::find(dataSets_.begin(), dataSets_.end(), ds) == dataSets_.end()) dataSets_.push_back(ds);
}

void TADOConnection::UnregisterDataSet(TDataSet* ds) {
  dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), ds), dataSets_.end());
}

void TADOConnection::GetTableNames(QStringList& list, bool systemTables) {
  list.clear();
  sqlite3* db = Handle();
  Statement st = endo::db::Prepare(db, "SELECT name FROM sqlite_master WHERE type IN ('table','view') ORDER BY name");
  while (Step(db, st.get(), QStringLiteral("GetTableNames"))) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    // SQLite's own tables are left out even when system tables are asked for.
    if (name.startsWith("sqlite_")) continue;
    if (!systemTables && name.startsWith("MSys", Qt::CaseInsensitive)) continue;
    list << name;
  }
}

void TADOConnection::GetFieldNames(const QString& tableName, QStringList& list) {
  list.clear();
  sqlite3* db = Handle();
  const QByteArray sql = "PRAGMA table_info(\"" + tableName.toUtf8().replace("\"", "\"\"") + "\")";
  Statement st = endo::db::Prepare(db, sql.constData());
  while (Step(db, st.get(), tableName))
    list << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
  if (list.isEmpty()) throw EDatabaseError(QStringLiteral("The table '%1' does not exist.").arg(tableName));
}

int TADOConnection::Execute(const QString& sql) {
  const endo::db::JetStatement jet = endo::db::TranslateJet(sql);
  if (!jet.parameters.isEmpty())
    throw EDatabaseError(QStringLiteral("No value given for one or more required parameters."));
  sqlite3* db = Handle();
  // One Jet statement may become several for SQLite; the transaction undoes the first ones when a
  // later one fails. Within a caller's transaction it is a savepoint, so the caller's earlier work
  // stays.
  const bool wrap = jet.statements.size() > 1;
  if (wrap) BeginTrans();
  int affected = 0;
  try {
    for (const std::string& s : jet.statements) {
      if (endo::db::ChangesSchema(s)) endo::db::DropYesNoTriggers(db);
      char* err = nullptr;
      if (sqlite3_exec(db, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = QString::fromUtf8(err ? err : "error");
        // The message is copied into msg first, since this frees its buffer.
        sqlite3_free(err);
        throw ECodedDatabaseError((msg + QStringLiteral(" (") + sql + ')').toStdString(), endo::db::LastFailure(db));
      }
      affected += sqlite3_changes(db);
      if (endo::db::ChangesSchema(s)) endo::db::EnsureYesNoStorage(db);
    }
  } catch (...) {
    if (wrap) RollbackTrans();
    throw;
  }
  if (wrap) CommitTrans();
  return affected;
}

int TADOConnection::BeginTrans() {
  sqlite3* db = Handle();
  // The first level is a real transaction, deeper ones are savepoints: from level 0 BEGIN leads to
  // 1, from there SAVEPOINT endo_level1 leads to 2. Commit and rollback count down first and so
  // arrive at the same name.
  const std::string sql = transLevel_ == 0 ? "BEGIN" : "SAVEPOINT endo_level" + std::to_string(transLevel_);
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QStringLiteral("BeginTrans"));
  return ++transLevel_;
}

void TADOConnection::CommitTrans() {
  sqlite3* db = Handle();
  if (transLevel_ == 0) throw EDatabaseError(QStringLiteral("No transaction is active."));
  --transLevel_;
  const std::string sql = transLevel_ == 0 ? "COMMIT" : "RELEASE endo_level" + std::to_string(transLevel_);
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A failed commit, for instance on a busy file, leaves the transaction open; the restored
    // level lets the caller try again or roll back.
    ++transLevel_;
    Fail(QStringLiteral("CommitTrans"));
  }
}

void TADOConnection::RollbackTrans() {
  sqlite3* db = Handle();
  if (transLevel_ == 0) throw EDatabaseError(QStringLiteral("No transaction is active."));
  --transLevel_;
  // After SQLITE_FULL, SQLITE_IOERR and their kin SQLite may have rolled the
  // whole transaction back itself: nothing is left to undo, and the error
  // that caused it is the one the caller reports.
  if (sqlite3_get_autocommit(db)) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint standing, so RELEASE has to remove it.
  // From level 2 both name endo_level1.
  const std::string sql = transLevel_ == 0 ? "ROLLBACK"
                                           : "ROLLBACK TO endo_level" + std::to_string(transLevel_) +
                                                 "; RELEASE endo_level" + std::to_string(transLevel_);
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QStringLiteral("RollbackTrans"));
}

void TADOConnection::SetDatabasePassword(const QString& password) {
  sqlite3* db = Handle();
  std::string sql = "DROP TABLE IF EXISTS MSysDatabasePassword";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(QString());
  // With the table gone the database has no password any more.
  if (password.isEmpty()) return;
  if (sqlite3_exec(db, "CREATE TABLE MSysDatabasePassword (salt BLOB, digest BLOB)", nullptr, nullptr, nullptr) !=
      SQLITE_OK)
    Fail(QString());
  QByteArray salt(16, 0);
  // Sixteen random bytes give equal passwords different digests in different databases.
  for (char& c : salt) c = char(QRandomGenerator::system()->generate() & 0xFF);
  const QByteArray digest = PasswordDigest(salt, password);
  Statement st = endo::db::Prepare(db, "INSERT INTO MSysDatabasePassword VALUES (?, ?)");
  CheckBind(st.get(), sqlite3_bind_blob(st.get(), 1, salt.constData(), int(salt.size()), SQLITE_TRANSIENT));
  CheckBind(st.get(), sqlite3_bind_blob(st.get(), 2, digest.constData(), int(digest.size()), SQLITE_TRANSIENT));
  Step(db, st.get(), QString::fromLatin1(kPasswordTable));
}

// --- maintenance ------------------------------------------------------------------------

namespace {

// Puts a finished copy in place; a failure keeps the old file and says why.
void CommitReplacing(endo::AtomicFile& target, const QString& dstFile) {
  try {
    target.Commit();
  } catch (const Exception& e) {
    // The new error keeps the failure code of the caught one, so that callers can still tell the
    // cause.
    throw ECodedDatabaseError(
        QStringLiteral("Cannot replace '%1'. %2").arg(dstFile, QString::fromUtf8(e.what())).toStdString(),
        endo::CodeOf(e));
  }
}

Database OpenExisting(const QString& file) {
  if (!QFileInfo(file).isFile()) throw EDatabaseError(QStringLiteral("Could not find file '%1'.").arg(file));
  int rc = SQLITE_OK;
  Database db = OpenDatabase(file, SQLITE_OPEN_READWRITE, &rc);
  // SQLite opens a file without looking into it; only reading the schema shows whether it is a
  // database.
  if (rc != SQLITE_OK ||
      sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw EDatabaseError(QStringLiteral("Unrecognized database format '%1'.").arg(file));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  return db;
}

}  // namespace

// The copy is written to a temporary file beside dst and renamed over it only
// when complete; a failure keeps the old dst.
void CompactDatabase(const QString& srcFile, const QString& dstFile) {
  Database db = OpenExisting(srcFile);
  std::unique_ptr<endo::AtomicFile> target;
  try {
    target = std::make_unique<endo::AtomicFile>(dstFile.toStdString());
  } catch (const Exception& e) {
    throw ECodedDatabaseError(
        QStringLiteral("Compaction of '%1' failed: %2").arg(srcFile, QString::fromUtf8(e.what())).toStdString(),
        endo::CodeOf(e));
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db.get(), "VACUUM INTO ?", -1, &raw, nullptr);
  Statement st(raw, &sqlite3_finalize);
  if (rc == SQLITE_OK) {
    const std::string& t = target->TemporaryName();
    rc = sqlite3_bind_text(st.get(), 1, t.data(), int(t.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.get());
  }
  st.reset();
  // Message and code are taken before the handle closes, as they are kept in it.
  const QString msg = QString::fromUtf8(sqlite3_errmsg(db.get()));
  const endo::FailureCode code = endo::db::LastFailure(db.get());
  db.reset();  // the copy is complete and closed before it replaces the target
  // Only SQLITE_DONE is success; a failed prepare or bind ends here too. The target is then never
  // committed.
  if (rc != SQLITE_DONE)
    throw ECodedDatabaseError(QStringLiteral("Compaction of '%1' failed: %2").arg(srcFile, msg).toStdString(), code);
  CommitReplacing(*target, dstFile);
}

void BackupDatabase(const QString& srcFile, const QString& dstFile) {
  Database src = OpenExisting(srcFile);
  std::unique_ptr<endo::AtomicFile> target;
  try {
    target = std::make_unique<endo::AtomicFile>(dstFile.toStdString());
  } catch (const Exception& e) {
    throw ECodedDatabaseError(QStringLiteral("Cannot create '%1'.").arg(dstFile).toStdString(), endo::CodeOf(e));
  }
  int rc = SQLITE_OK;
  Database dst =
      OpenDatabase(QString::fromStdString(target->TemporaryName()), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
  if (rc != SQLITE_OK)
    throw ECodedDatabaseError(QStringLiteral("Cannot create '%1'.").arg(dstFile).toStdString(),
                              endo::db::LastFailure(dst.get()));
  sqlite3_backup* b = sqlite3_backup_init(dst.get(), "main", src.get(), "main");
  // With -1 the step copies all pages in one call. Without a backup object there is nothing to
  // step, and the reason lies in the destination handle.
  rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
  // Finish has to be called after a failed step as well, to free the object; its own error counts
  // only when the step had succeeded.
  if (b && sqlite3_backup_finish(b) != SQLITE_OK && rc == SQLITE_DONE) rc = SQLITE_ERROR;
  const QString msg = QString::fromUtf8(sqlite3_errmsg(dst.get()));
  // The step's own code: the handle may hold an older one.
  endo::FailureCode code = endo::db::LastFailure(dst.get());
  // The low byte is the primary code. An extended 522 matches a plain 10 and is kept for its
  // detail; a step that ended with 5 while the handle holds 0 is reported as 5.
  if (rc != SQLITE_DONE && (code.sqlite & 0xFF) != (rc & 0xFF)) code = {0, rc};
  dst.reset();  // the copy is complete and closed before it replaces the target
  src.reset();
  if (rc != SQLITE_DONE)
    throw ECodedDatabaseError(QStringLiteral("Backup of '%1' failed: %2").arg(srcFile, msg).toStdString(), code);
  CommitReplacing(*target, dstFile);
}
