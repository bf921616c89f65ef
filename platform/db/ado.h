#pragma once
// The connection and the SQL data sets over SQLite.
//
// Connection strings: "FILE NAME=Varen.udl" reads a data-link file (relative
// to BaseFolder()); the file may be UTF-16LE with BOM or UTF-8, may start with
// an "[oledb]" header and ";" comment lines, and holds one connection string.
// Connection strings use the usual form "Provider=Microsoft.Jet.OLEDB.4.0;
// Data Source=data\data.mdb;Jet OLEDB:Database Password=...". Data Source may
// be relative to BaseFolder() and may use backslashes; the database file must
// exist and be an SQLite database (it is never created). "Data Source=:memory:"
// opens a fresh in-memory database (fixtures of tests).
//
// Database password: a database carrying a password keeps a salted SHA-256
// digest of it in the hidden table MSysDatabasePassword. Open compares the
// "Jet OLEDB:Database Password" of the connection string with it and refuses
// a missing or wrong one with EDatabaseError("Not a valid password."). This is
// access control by the layer (the file itself is not encrypted). Compaction
// and backups keep the table, so copies keep the password.
//
// Statements are written in the Jet dialect and rewritten for SQLite (see
// jet_dialect.h); parameters are written ":name" and set by name.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <vector>

#include "platform/db/data_set.h"

struct sqlite3;
struct sqlite3_stmt;

enum TConnectMode {
  cmUnknown,
  cmRead,
  cmWrite,
  cmReadWrite,
  cmShareDenyRead,
  cmShareDenyWrite,
  cmShareExclusive,
  cmShareDenyNone
};

class TADOConnection : public QObject {
  Q_OBJECT
 public:
  explicit TADOConnection(QObject* owner = nullptr);
  ~TADOConnection() override;

  QString ConnectionString() const { return connectionString_; }
  void SetConnectionString(const QString& v);  // closes an open connection first
  bool LoginPrompt() const { return loginPrompt_; }
  void SetLoginPrompt(bool v) { loginPrompt_ = v; }
  TConnectMode Mode() const { return mode_; }
  void SetMode(TConnectMode v) { mode_ = v; }
  // Folder against which relative data-link and database file names resolve
  // (the program folder; default the current directory).
  QString BaseFolder() const { return baseFolder_; }
  void SetBaseFolder(const QString& v) { baseFolder_ = v; }

  void Open();   // throws EDatabaseError
  void Close();  // closes every data set of this connection first
  bool Connected() const { return bool(db_); }
  void SetConnected(bool v) { v ? Open() : Close(); }
  QString DatabaseFileName() const { return fileName_; }  // resolved Data Source

  void GetTableNames(QStringList& list, bool systemTables = false);
  void GetFieldNames(const QString& tableName, QStringList& list);
  // Runs a Jet statement that returns no rows; returns the rows affected.
  int Execute(const QString& sql);
  int BeginTrans();  // returns the nesting level
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const { return transLevel_ > 0; }

  // Sets (or with an empty text removes) the database password of the open
  // database; the connection string keeps working only with the new one.
  void SetDatabasePassword(const QString& password);

  std::function<void(TADOConnection*sender)> AfterConnect, AfterDisconnect;

  // --- used by the data sets ----------------------------------------------
  sqlite3* Handle() const;  // throws when closed
  // Prepared statement for (already rewritten) SQLite text, cached.
  sqlite3_stmt* Prepare(const std::string& sqliteSql);
  void Release(sqlite3_stmt* stmt);                      // resets and returns it to the cache
  [[noreturn]] void Fail(const QString& context) const;  // throws with the SQLite message
  void RegisterDataSet(TDataSet* ds);
  void UnregisterDataSet(TDataSet* ds);

 private:
  void ClearCache();
  QString connectionString_;
  bool loginPrompt_ = false;
  TConnectMode mode_ = cmShareDenyNone;
  QString baseFolder_;
  QString fileName_;
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_;  // closed with sqlite3_close_v2
  int transLevel_ = 0;
  std::multimap<std::string, sqlite3_stmt*> cache_;
  std::vector<TDataSet*> dataSets_;
};

// Reads the connection string of a data-link file (throws EDatabaseError).
QString ReadDataLinkFile(const QString& fileName);
// Parses "key=value;key=value" (keys lower-cased, quotes removed).
std::map<QString, QString> ParseConnectionString(const QString& text);

// Writes a compacted copy of an SQLite database file (VACUUM INTO a temporary
// file beside dst, then renamed over dst). src and dst may be the same file.
void CompactDatabase(const QString& srcFile, const QString& dstFile);
// Copies a database consistently through the SQLite backup API (also while
// other connections have it open); dst is written through a temporary file.
void BackupDatabase(const QString& srcFile, const QString& dstFile);

class TParameter {
 public:
  explicit TParameter(const QString& name) : name_(name) {}
  QString Name() const { return name_; }
  QVariant Value() const { return value_; }
  void SetValue(const QVariant& v) { value_ = v; }
  void Clear() { value_ = QVariant(); }

 private:
  QString name_;
  QVariant value_;
};

class TParameters {
 public:
  int Count() const { return int(items_.size()); }
  TParameter* Items(int i) const { return items_.at(size_t(i)).get(); }
  TParameter* ParamByName(const QString& name) const;  // throws EDatabaseError
  TParameter* FindParam(const QString& name) const;    // case-insensitive
  void Clear() { items_.clear(); }
  // Replaces the list by these names, keeping values of names that stay.
  void Assign(const QStringList& names);

 private:
  std::vector<std::unique_ptr<TParameter>> items_;
};

// Lines of an SQL text.
class TSQLStrings {
 public:
  void Clear();
  void Add(const QString& line);
  QString Text() const { return lines_.join('\n'); }
  void SetText(const QString& text);
  int Count() const { return int(lines_.size()); }
  QString operator[](int i) const { return lines_.at(i); }
  std::function<void()> OnChange;

 private:
  QStringList lines_;
};

// Shared body of the three SQL data sets.
class TCustomADODataSet : public TDataSet {
  Q_OBJECT
 public:
  explicit TCustomADODataSet(QObject* owner = nullptr);
  ~TCustomADODataSet() override;
  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* v);
  TParameters* Parameters() { return &parameters_; }
  TCursorType CursorType() const { return cursorType_; }
  void SetCursorType(TCursorType v) { cursorType_ = v; }
  TCursorLocation CursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(TCursorLocation v) { cursorLocation_ = v; }
  // Base table that Post and Delete write to (empty when read-only).
  QString UpdateTable() const { return updateTable_; }

 protected:
  virtual QString StatementText() const = 0;
  void StatementChanged();  // re-parses parameters
  void InternalOpen(std::vector<endo::db::ColumnInfo>& columns, std::vector<endo::db::DbRow>& rows) override;
  void InternalDescribe(QStringList& names) const override;
  void InternalPost(endo::db::DbRow& row, const std::vector<bool>& modified, bool inserting) override;
  void InternalDelete(const endo::db::DbRow& row) override;
  bool CanUpdate() const override { return !updateTable_.isEmpty(); }
  TADOConnection* CheckConnection() const;
  void BindParameters(sqlite3_stmt* stmt) const;
  int ExecuteStatement();  // runs StatementText() as a command

  TADOConnection* connection_ = nullptr;
  TParameters parameters_;
  TCursorType cursorType_ = ctStatic;
  TCursorLocation cursorLocation_ = clUseClient;
  QString updateTable_;
  std::string reReadSql_;  // select of one base-table row by rowid

 private:
  const struct TranslationCache& Translation() const;  // rewritten StatementText(), cached
  mutable std::shared_ptr<struct TranslationCache> translation_;
};

class TADOQuery : public TCustomADODataSet {
  Q_OBJECT
 public:
  explicit TADOQuery(QObject* owner = nullptr);
  TSQLStrings* SQL() { return &sql_; }
  int ExecSQL();  // returns the rows affected
  int RowsAffected() const { return rowsAffected_; }

 protected:
  QString StatementText() const override { return sql_.Text(); }

 private:
  TSQLStrings sql_;
  int rowsAffected_ = -1;
};

class TADOTable : public TCustomADODataSet {
  Q_OBJECT
 public:
  explicit TADOTable(QObject* owner = nullptr);
  QString TableName() const { return tableName_; }
  void SetTableName(const QString& v);

 protected:
  QString StatementText() const override;

 private:
  QString tableName_;
};

class TADODataSet : public TCustomADODataSet {
  Q_OBJECT
 public:
  explicit TADODataSet(QObject* owner = nullptr);
  QString CommandText() const { return commandText_; }
  void SetCommandText(const QString& v);

 protected:
  QString StatementText() const override { return commandText_; }

 private:
  QString commandText_;
};
