/*
 * Runs Jet-style SQL on SQLite and carries the results into dataset rows and back. A dataset's
 * text is translated once and cached, prepared through the connection, given its parameters by
 * name, stepped, and copied cell by cell into DbRow. Opening also decides whether the result can
 * be edited, and leaves the target table and a re-read statement behind for posting and deleting,
 * which therefore depend on an earlier open. Edits find their row by the rowid fetched with it. A
 * change of text closes the dataset and rebuilds the parameter list, keeping values whose names
 * survive.
 */
#include <sqlite3.h>

#include <QDate>

#include "platform/base/date_time_text.h"
#include "platform/db/ado.h"
#include "platform/db/data_set_refusal.h"
#include "platform/db/jet_dialect.h"
#include "platform/db/sqlite_statement.h"
#include "platform/db/yes_no_storage.h"

using endo::db::CheckBind;
using endo::db::ColumnInfo;
using endo::db::DbCell;
using endo::db::DbRow;

namespace {

// SQLite hands back a null pointer where a column has no origin or declared type, as for an
// expression. That becomes an empty string, which the callers test with isEmpty().
QString Utf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Identifiers cannot be bound as parameters, so they go into the SQL text quoted, with inner
// quotes doubled: a"b becomes "a""b".
std::string QuoteName(const QString& name) {
  QString q = name;
  q.replace('"', "\"\"");
  return ('"' + q + '"').toStdString();
}

// The variant's type picks the SQLite storage class. Indexes start at 1. Text and blobs are bound
// with SQLITE_TRANSIENT because their buffers die at the end of the case, before the statement is
// stepped.
void BindVariant(sqlite3_stmt* st, int index, const QVariant& v) {
  if (!v.isValid() || v.isNull()) {
    CheckBind(st, sqlite3_bind_null(st, index));
    return;
  }
  // Tested ahead of the switch, whose cases name only built-in types; a currency would otherwise
  // land in the default branch. The raw value counts ten-thousandths, so a whole 120000 is bound
  // as the integer 12.
  if (v.metaType() == QMetaType::fromType<TCurrency>()) {
    const TCurrency c = v.value<TCurrency>();  // stored as a currency field stores it
    if (c.IsWhole())
      CheckBind(st, sqlite3_bind_int64(st, index, c.value / 10000));
    else
      CheckBind(st, sqlite3_bind_double(st, index, c.ToDouble()));
    return;
  }
  switch (v.typeId()) {
    case QMetaType::Bool:
      CheckBind(st, sqlite3_bind_int64(st, index, v.toBool() ? 1 : 0));
      break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      CheckBind(st, sqlite3_bind_int64(st, index, v.toLongLong()));
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      CheckBind(st, sqlite3_bind_double(st, index, v.toDouble()));
      break;
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
      // A plain date converts to midnight of that day, so both types share one text format.
      const QByteArray b = endo::db::DateTimeStorageText(v.toDateTime()).toUtf8();
      CheckBind(st, sqlite3_bind_text(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT));
      break;
    }
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      CheckBind(st, sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT));
      break;
    }
    default: {
      // Strings and all types not listed above go in as text. An empty string is bound as
      // zero-length text, not as NULL, since constData() does not return null.
      const QByteArray b = v.toString().toUtf8();
      CheckBind(st, sqlite3_bind_text(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT));
    }
  }
}

// Binds a cell as the kind it already has, the reverse of ReadCell. Used for posting, where column
// c of the row can land on a different parameter index.
void BindCell(sqlite3_stmt* st, int index, const DbRow& row, int c) {
  const DbCell& cell = row.cells[size_t(c)];
  switch (cell.kind) {
    case DbCell::Null:
      CheckBind(st, sqlite3_bind_null(st, index));
      break;
    case DbCell::Integer:
      CheckBind(st, sqlite3_bind_int64(st, index, cell.i));
      break;
    case DbCell::Real:
      CheckBind(st, sqlite3_bind_double(st, index, cell.d));
      break;
    case DbCell::Text:
      CheckBind(st, sqlite3_bind_text(st, index, row.Data(c), int(cell.size), SQLITE_TRANSIENT));
      break;
    case DbCell::Blob:
      CheckBind(st, sqlite3_bind_blob(st, index, row.Data(c), int(cell.size), SQLITE_TRANSIENT));
      break;
    // ReadCell does not produce this kind; a date held as a number in the cell is turned into text
    // before it is stored.
    case DbCell::DateTime: {
      std::string text;
      endo::AppendStorageText(cell.i, text);
      CheckBind(st, sqlite3_bind_text(st, index, text.data(), int(text.size()), SQLITE_TRANSIENT));
      break;
    }
  }
}

// One call into the statement per cell: the value's accessors take no lock,
// where each sqlite3_column_* call locks the connection again. The value is
// read at once, on the connection's thread, before the next step.
void ReadCell(sqlite3_stmt* st, int col, DbRow& row, int c) {
  sqlite3_value* v = sqlite3_column_value(st, col);
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      row.SetInteger(c, sqlite3_value_int64(v));
      break;
    case SQLITE_FLOAT:
      row.SetReal(c, sqlite3_value_double(v));
      break;
    case SQLITE_TEXT: {
      // The text call comes before the size call: it may convert the value to UTF-8, and the byte
      // count must be that of the converted text.
      const char* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      row.SetUtf8(c, p, size_t(sqlite3_value_bytes(v)), DbCell::Text);
      break;
    }
    case SQLITE_BLOB: {
      // For a zero-length blob SQLite returns a null pointer, so SetUtf8 then gets null with size
      // 0.
      const char* p = static_cast<const char*>(sqlite3_value_blob(v));
      row.SetUtf8(c, p, size_t(sqlite3_value_bytes(v)), DbCell::Blob);
      break;
    }
    default:
      row.SetNull(c);
  }
}

// Declared type of the column an aggregate reads, as Jet types the result:
// sum, min, max and avg of Currency are Currency; count and the sum, min and
// max of integers are Long; min and max of a date are dates.
void TypeAggregates(sqlite3* db, const endo::db::JetStatement& jet, std::vector<ColumnInfo>& columns) {
  // Items and columns are paired by position. A differing count or a star, which expands to
  // several columns, breaks that pairing, so nothing is typed.
  if (jet.selectItems.size() != columns.size()) return;
  for (const auto& item : jet.selectItems)
    if (item.star) return;
  for (size_t c = 0; c < columns.size(); ++c) {
    ColumnInfo& ci = columns[c];
    const auto& item = jet.selectItems[c];
    // A type SQLite already reported is kept; only columns without one that come from an aggregate
    // go on.
    if (!ci.declType.isEmpty() || item.aggregate.isEmpty()) continue;
    if (item.aggregate == "count") {
      ci.declType = QStringLiteral("INTEGER");
      continue;
    }
    if (item.aggregate != "sum" && item.aggregate != "min" && item.aggregate != "max" && item.aggregate != "avg")
      continue;
    QString decl;
    // The item's own qualifier is tried first, then the tables of the FROM list. A qualifier that
    // is not a real table name simply fails the lookup and the search moves on; the first table
    // that has the column wins.
    const QStringList tables = item.table.isEmpty() ? jet.fromTables : QStringList{item.table} + jet.fromTables;
    for (const QString& table : tables) {
      const char* type = nullptr;
      if (sqlite3_table_column_metadata(db, nullptr, table.toUtf8().constData(), item.column.toUtf8().constData(),
                                        &type, nullptr, nullptr, nullptr, nullptr) == SQLITE_OK) {
        // Upper case lets the tests below match any spelling. Max of a DATETIME column stays
        // DATETIME, sum of a SMALLINT becomes INTEGER, and avg of an INTEGER gets no type here, so
        // InternalOpen types it from the rows.
        decl = Utf8(type).toUpper();
        break;
      }
    }
    if (decl.startsWith("CURRENCY"))
      ci.declType = QStringLiteral("CURRENCY");
    else if (decl.contains("INT") && item.aggregate != "avg")
      ci.declType = QStringLiteral("INTEGER");
    else if (decl.startsWith("DATE") && item.aggregate != "sum" && item.aggregate != "avg")
      ci.declType = decl;
  }
}

// Releases a cached statement on every path.
struct StatementGuard {
  // Create the guard right after Prepare, so that an exception while binding or stepping still
  // gives the statement back. The connection must outlive it.
  TADOConnection* conn;
  sqlite3_stmt* st;
  ~StatementGuard() { conn->Release(st); }
};

}  // namespace

// --- TParameters / TSQLStrings ---------------------------------------------------------

TParameter* TParameters::FindParam(const QString& name) const {
  // Names match without regard to case, and the first match wins. Returns null when there is none,
  // where ParamByName throws.
  for (const auto& p : items_)
    if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
  return nullptr;
}

TParameter* TParameters::ParamByName(const QString& name) const {
  TParameter* p = FindParam(name);
  if (!p) throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
  return p;
}

// Rebuilds the list in the order of the names. With a = 5 and b = 7, assigning b and c keeps b at
// 7, drops a and adds a fresh c. The old list is replaced last because values are looked up in it.
// Every TParameter is a new object, so pointers obtained earlier become invalid.
void TParameters::Assign(const QStringList& names) {
  std::vector<std::unique_ptr<TParameter>> next;
  for (const QString& n : names) {
    auto p = std::make_unique<TParameter>(n);
    if (TParameter* old = FindParam(n)) p->SetValue(old->Value());
    next.push_back(std::move(p));
  }
  items_ = std::move(next);
}

void TSQLStrings::Clear() {
  lines_.clear();
  if (OnChange) OnChange();
}

// Each added line notifies the owner, so a query built line by line is closed and translated again
// every time.
void TSQLStrings::Add(const QString& line) {
  lines_ << line;
  if (OnChange) OnChange();
}

// Splits at line feeds and drops one trailing carriage return per line, so "a\r\nb" gives a and b.
void TSQLStrings::SetText(const QString& text) {
  lines_ = text.split('\n');
  for (QString& l : lines_)
    if (l.endsWith('\r')) l.chop(1);
  // Splitting an empty text yields one empty line; clearing makes it no lines at all.
  if (text.isEmpty()) lines_.clear();
  if (OnChange) OnChange();
}

// --- TCustomADODataSet ------------------------------------------------------------------

struct TranslationCache {
  // The text that jet was made from; Translation compares it to tell whether the cache still
  // holds.
  QString text;
  endo::db::JetStatement jet;
};

// The returned reference lasts until a call finds a changed text and replaces the cache.
// StatementText can itself throw, as for a table without a name.
const TranslationCache& TCustomADODataSet::Translation() const {
  const QString text = StatementText();
  if (!translation_ || translation_->text != text) {
    auto fresh = std::make_shared<TranslationCache>();
    fresh->jet = endo::db::TranslateJet(text);  // throws before the cache changes
    fresh->text = text;
    translation_ = std::move(fresh);
  }
  return *translation_;
}

TCustomADODataSet::TCustomADODataSet(QObject* owner) : TDataSet(owner) {}

TCustomADODataSet::~TCustomADODataSet() {
  Close();
  if (connection_) connection_->UnregisterDataSet(this);
}

// Setting the same connection again leaves an open dataset open. Otherwise the dataset closes
// while the old connection is still in place, then moves its registration. Null just detaches it.
void TCustomADODataSet::SetConnection(TADOConnection* v) {
  if (v == connection_) return;
  Close();
  if (connection_) connection_->UnregisterDataSet(this);
  connection_ = v;
  if (connection_) connection_->RegisterDataSet(this);
}

// Opens a closed connection on demand and never returns null.
TADOConnection* TCustomADODataSet::CheckConnection() const {
  if (!connection_) throw EDatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
  if (!connection_->Connected()) connection_->Open();
  return connection_;
}

// If translation fails, names stays empty and Assign drops every parameter with its value, so set
// values after the text is complete.
void TCustomADODataSet::StatementChanged() {
  Close();
  QStringList names;
  try {
    names = Translation().jet.parameters;
  } catch (const EDatabaseError&) {
    // An unfinished text (being built line by line) has its parameters
    // parsed again when it is complete; opening reports the error.
  }
  parameters_.Assign(names);
}

void TCustomADODataSet::BindParameters(sqlite3_stmt* st) const {
  const int n = sqlite3_bind_parameter_count(st);
  for (int i = 1; i <= n; ++i) {
    // SQLite reports the name with its leading sign, which mid(1) removes: ":id" is looked up as
    // "id". A parameter that exists but holds no value is bound as NULL; only a missing one
    // throws.
    const QString name = Utf8(sqlite3_bind_parameter_name(st, i)).mid(1);
    TParameter* p = parameters_.FindParam(name);
    if (!p) throw EDatabaseError(QStringLiteral("No value given for one or more required parameters."));
    BindVariant(st, i, p->Value());
  }
}

// Lists the result's column names without opening the dataset. It does not open a closed
// connection either; names then stays empty.
void TCustomADODataSet::InternalDescribe(QStringList& names) const {
  names.clear();
  if (!connection_ || !connection_->Connected()) return;
  try {
    const endo::db::JetStatement& jet = Translation().jet;
    if (jet.statements.size() != 1) return;
    // Prepared only: nothing runs, parameters stay unbound.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(connection_->Handle(), jet.statements[0].c_str(), -1, &st, nullptr) == SQLITE_OK && st) {
      const int n = sqlite3_column_count(st);
      for (int c = 0; c < n; ++c) names << Utf8(sqlite3_column_name(st, c));
    }
    // This statement was prepared directly, not through the connection, so it is finalized here.
    // After a failed prepare st is null, and finalizing null does nothing.
    sqlite3_finalize(st);
  } catch (const std::exception&) {
    // No statement to read (empty or not translatable): nothing to name.
    names.clear();
  }
}

void TCustomADODataSet::InternalOpen(std::vector<ColumnInfo>& columns, std::vector<DbRow>& rows) {
  TADOConnection* conn = CheckConnection();
  const endo::db::JetStatement& jet = Translation().jet;
  if (jet.statements.size() != 1) throw EDatabaseError(QStringLiteral("CommandText does not return a result set."));
  sqlite3_stmt* st = nullptr;
  bool withRowid = false;
  if (!jet.rowidSelect.empty()) {
    // Views and tables without rowid cannot give one: such results are read-only.
    if (sqlite3_prepare_v2(conn->Handle(), jet.rowidSelect.c_str(), -1, &st, nullptr) == SQLITE_OK && st) {
      // The trial only shows that the rowid form compiles. The statement that runs comes from the
      // connection, since the guard below releases it there.
      sqlite3_finalize(st);
      st = conn->Prepare(jet.rowidSelect);
      withRowid = true;
    } else {
      sqlite3_finalize(st);
      st = nullptr;
    }
  }
  if (!st) st = conn->Prepare(jet.statements[0]);
  StatementGuard guard{conn, st};
  BindParameters(st);
  // The first step comes before the columns are read: a statement prepared
  // before the table changed is prepared again by it, with the new columns.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) conn->Fail(StatementText());
  const int total = sqlite3_column_count(st);
  // The rowid form puts the rowid in column 0, ahead of the visible fields. With 4 statement
  // columns there are then 3 fields, and field 0 is read from column 1.
  const int first = withRowid ? 1 : 0;
  if (total <= first) throw EDatabaseError(QStringLiteral("CommandText does not return a result set."));
  const int n = total - first;
  columns.assign(size_t(n), ColumnInfo());
  // Stays true only while every column that has an origin table comes from the base table. One
  // column from a joined table makes the whole result read-only; an expression column does not.
  bool updatable = withRowid;
  for (int c = 0; c < n; ++c) {
    ColumnInfo& ci = columns[size_t(c)];
    ci.name = Utf8(sqlite3_column_name(st, c + first));
    ci.declType = Utf8(sqlite3_column_decltype(st, c + first));
    ci.originTable = Utf8(sqlite3_column_table_name(st, c + first));
    ci.originName = Utf8(sqlite3_column_origin_name(st, c + first));
    if (!ci.originTable.isEmpty()) {
      const char *decl = nullptr, *coll = nullptr;
      int notNull = 0, pk = 0, autoinc = 0;
      if (sqlite3_table_column_metadata(
              conn->Handle(), sqlite3_column_database_name(st, c + first), sqlite3_column_table_name(st, c + first),
              sqlite3_column_origin_name(st, c + first), &decl, &coll, &notNull, &pk, &autoinc) == SQLITE_OK) {
        ci.notNull = notNull;
        ci.primaryKey = pk;
        // In SQLite a single INTEGER primary key is an alias of the rowid and is numbered on
        // insert even without AUTOINCREMENT.
        ci.autoInc = autoinc || (pk && ci.declType.compare("INTEGER", Qt::CaseInsensitive) == 0);
      }
      if (ci.originTable.compare(jet.baseTable, Qt::CaseInsensitive) != 0) updatable = false;
    }
  }
  TypeAggregates(conn->Handle(), jet, columns);
  // Each row reserves as many bytes as the previous row used, which saves regrowing the buffer
  // when rows are of similar size.
  size_t bytesHint = 0;
  for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
    DbRow row;
    row.cells.resize(size_t(n));
    row.bytes.reserve(bytesHint);
    if (withRowid) row.rowid = sqlite3_column_int64(st, 0);
    for (int c = 0; c < n; ++c) ReadCell(st, c + first, row, c);
    bytesHint = row.bytes.size();
    rows.push_back(std::move(row));
  }
  // Any other code means stepping failed part way, so the rows gathered so far are not the full
  // result.
  if (rc != SQLITE_DONE) conn->Fail(StatementText());
  // Columns without a declared type (expressions, aggregates) are typed by
  // what every row holds: one fractional sum makes the whole column REAL.
  for (int c = 0; c < n; ++c) {
    ColumnInfo& ci = columns[size_t(c)];
    if (!ci.declType.isEmpty()) {
      if (!rows.empty()) ci.firstKind = rows.front().cells[size_t(c)].kind;
      continue;
    }
    // Text outranks blob, blob outranks real, real outranks integer, and nulls do not count. Cells
    // 1, 2.5 and NULL give Real; no rows, or only nulls, give Null. Text ends the scan early
    // because nothing outranks it.
    bool text = false, blob = false, real = false, integer = false;
    for (const DbRow& r : rows) {
      switch (r.cells[size_t(c)].kind) {
        case DbCell::Text:
          text = true;
          break;
        case DbCell::Blob:
          blob = true;
          break;
        case DbCell::Real:
          real = true;
          break;
        case DbCell::Integer:
          integer = true;
          break;
        default:
          break;
      }
      if (text) break;
    }
    ci.firstKind = text      ? DbCell::Text
                   : blob    ? DbCell::Blob
                   : real    ? DbCell::Real
                   : integer ? DbCell::Integer
                             : DbCell::Null;
  }
  // An empty table name marks the result as read-only; InternalPost and InternalDelete refuse on
  // it.
  updateTable_ = updatable ? jet.baseTable : QString();
  reReadSql_.clear();
  if (updatable) {
    // Columns without an origin are filled with NULL to keep positions equal to those in columns_.
    // Fields id, an expression and name give SELECT "id", NULL, "name" FROM the table.
    std::string sql = "SELECT ";
    for (int c = 0; c < n; ++c) {
      if (c) sql += ", ";
      sql += columns[size_t(c)].originName.isEmpty() ? std::string("NULL") : QuoteName(columns[size_t(c)].originName);
    }
    sql += " FROM " + QuoteName(updateTable_) + " WHERE rowid = ?";
    reReadSql_ = sql;
  }
}

// Writes the changed cells, then refreshes the row from the database. Relies on columns_,
// updateTable_ and reReadSql_ as the last open left them.
void TCustomADODataSet::InternalPost(DbRow& row, const std::vector<bool>& modified, bool inserting) {
  TADOConnection* conn = CheckConnection();
  if (updateTable_.isEmpty()) throw EDataSetRefused(drReadOnly, QStringLiteral("Cannot modify a read-only dataset"));
  std::vector<int> cols;
  for (int c = 0; c < int(columns_.size()); ++c) {
    if (columns_[size_t(c)].originName.isEmpty()) continue;
    // On insert, a null the user did not set is left out so that the column's default applies,
    // while a null set on purpose is written. On update only modified columns go in.
    if (inserting ? !row.IsNull(c) || modified[size_t(c)] : modified[size_t(c)]) cols.push_back(c);
  }
  std::string sql;
  const std::string table = QuoteName(updateTable_);
  if (inserting) {
    // SQL has no form for an empty column list, so a row with nothing set is inserted this way.
    if (cols.empty()) {
      sql = "INSERT INTO " + table + " DEFAULT VALUES";
    } else {
      std::string names, marks;
      for (size_t k = 0; k < cols.size(); ++k) {
        if (k) {
          names += ", ";
          marks += ", ";
        }
        names += QuoteName(columns_[size_t(cols[k])].originName);
        marks += "?";
      }
      sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    }
  } else {
    // Nothing modified: no statement runs and the row is not read again.
    if (cols.empty()) return;
    std::string sets;
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) sets += ", ";
      sets += QuoteName(columns_[size_t(cols[k])].originName) + " = ?";
    }
    sql = "UPDATE " + table + " SET " + sets + " WHERE rowid = ?";
  }
  {
    // The inner block releases the write statement before the row is read back.
    sqlite3_stmt* st = conn->Prepare(sql);
    StatementGuard guard{conn, st};
    int index = 1;
    for (int c : cols) BindCell(st, index++, row, c);
    // After the loop index is one past the last SET value, which is the rowid's place: with two
    // columns it is 3.
    if (!inserting) CheckBind(st, sqlite3_bind_int64(st, index, row.rowid));
    if (sqlite3_step(st) != SQLITE_DONE) endo::db::FailSqliteOnTable(conn->Handle(), updateTable_);
    // SQLite counts matched rows even when the new values equal the old ones, so zero means that
    // no row has this rowid any more.
    if (!inserting && sqlite3_changes(conn->Handle()) == 0)
      throw EDataSetRefused(
          drRowGone,
          QStringLiteral(
              "Row cannot be located for updating. Some values may have been changed since it was last read."));
    // Must be read before another insert on this connection replaces it; the re-read below looks
    // the row up by it.
    if (inserting) row.rowid = sqlite3_last_insert_rowid(conn->Handle());
  }
  // Read the stored row back: autonumbers, defaults and the values as stored.
  sqlite3_stmt* st = conn->Prepare(reReadSql_);
  StatementGuard guard{conn, st};
  CheckBind(st, sqlite3_bind_int64(st, 1, row.rowid));
  const int rc = sqlite3_step(st);
  // Columns without an origin keep their current cell, as the re-read holds only a NULL filler for
  // them. If the row is not found, the cells stay as posted and no error is raised.
  if (rc == SQLITE_ROW) {
    for (int c = 0; c < int(columns_.size()); ++c)
      if (!columns_[size_t(c)].originName.isEmpty()) ReadCell(st, c, row, c);
  } else if (rc != SQLITE_DONE) {
    endo::db::FailSqliteOnTable(conn->Handle(), updateTable_);
  }
}

// Deletes by rowid and, like an update, treats zero changed rows as a row that is already gone.
void TCustomADODataSet::InternalDelete(const DbRow& row) {
  TADOConnection* conn = CheckConnection();
  if (updateTable_.isEmpty()) throw EDataSetRefused(drReadOnly, QStringLiteral("Cannot modify a read-only dataset"));
  sqlite3_stmt* st = conn->Prepare("DELETE FROM " + QuoteName(updateTable_) + " WHERE rowid = ?");
  StatementGuard guard{conn, st};
  CheckBind(st, sqlite3_bind_int64(st, 1, row.rowid));
  if (sqlite3_step(st) != SQLITE_DONE) endo::db::FailSqliteOnTable(conn->Handle(), updateTable_);
  if (sqlite3_changes(conn->Handle()) == 0)
    throw EDataSetRefused(drRowGone,
                          QStringLiteral("Row cannot be located for deletion. It may have been deleted already."));
}

int TCustomADODataSet::ExecuteStatement() {
  TADOConnection* conn = CheckConnection();
  // A copy, so the list being looped over stays intact even if the cached translation is replaced
  // meanwhile.
  const endo::db::JetStatement jet = Translation().jet;
  // Several statements made from one text succeed or fail together; a single one needs no
  // transaction of its own.
  const bool wrap = jet.statements.size() > 1;
  if (wrap) conn->BeginTrans();
  int affected = 0;
  try {
    for (const std::string& s : jet.statements) {
      if (endo::db::ChangesSchema(s)) endo::db::DropYesNoTriggers(conn->Handle());
      sqlite3_stmt* st = conn->Prepare(s);
      StatementGuard guard{conn, st};
      BindParameters(st);
      int rc;
      // Rows a statement returns are thrown away, but it has to be stepped to SQLITE_DONE to
      // finish.
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) conn->Fail(StatementText());
      // Counts add up over the statements: 3 rows inserted and then 2 deleted give 5. Rows changed
      // by triggers are not included.
      affected += sqlite3_changes(conn->Handle());
      if (endo::db::ChangesSchema(s)) endo::db::EnsureYesNoStorage(conn->Handle());
    }
  } catch (...) {
    // Unwinding has already run the guard, so the failed statement is released before the
    // rollback.
    if (wrap) conn->RollbackTrans();
    throw;
  }
  if (wrap) conn->CommitTrans();
  return affected;
}

// --- TADOQuery, TADOTable, TADODataSet ----------------------------------------------------

TADOQuery::TADOQuery(QObject* owner) : TCustomADODataSet(owner) {
  // Every edit of the SQL lines closes the query and rebuilds its parameters.
  sql_.OnChange = [this] { StatementChanged(); };
}

int TADOQuery::ExecSQL() {
  // If execution throws, rowsAffected_ keeps its earlier value.
  rowsAffected_ = ExecuteStatement();
  return rowsAffected_;
}

TADOTable::TADOTable(QObject* owner) : TCustomADODataSet(owner) {}

// Only closes: the parameter list is not rebuilt, and Translation notices the new text by itself
// at the next use.
void TADOTable::SetTableName(const QString& v) {
  Close();
  tableName_ = v;
}

QString TADOTable::StatementText() const {
  if (tableName_.isEmpty()) throw EDatabaseError(QStringLiteral("Missing TableName property"));
  // Brackets are Jet's quoting and let a name contain spaces, as in [Order Items]. The text goes
  // through Translation like any other.
  return QStringLiteral("select * from [") + tableName_ + ']';
}

TADODataSet::TADODataSet(QObject* owner) : TCustomADODataSet(owner) {}

// Setting the same text again still closes the dataset, as no comparison is made.
void TADODataSet::SetCommandText(const QString& v) {
  commandText_ = v;
  StatementChanged();
}
