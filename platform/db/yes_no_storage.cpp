/*
 * Keeps the columns declared with the Yes/No type at NULL, 0 or -1 by generating SQLite triggers
 * from the schema. EnsureYesNoStorage collects the tables and columns, builds an insert and an
 * update trigger for each table and compares each with the text stored in sqlite_master. Where one
 * differs it is created anew and the rows already in the table are normalised. Around a schema
 * change the order is ChangesSchema to recognise the statement, DropYesNoTriggers before it and
 * EnsureYesNoStorage after it. No state is kept between calls except in the database itself.
 */
#include "platform/db/yes_no_storage.h"

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/db/column_types.h"
#include "platform/db/sqlite_statement.h"

namespace endo::db {

namespace {

// Embedded double quotes are doubled, so a"b becomes "a""b" and stays one identifier.
QString Quoted(const QString& name) {
  QString q = name;
  q.replace('"', QStringLiteral("\"\""));
  return '"' + q + '"';
}

struct TableColumns {
  QString table;
  QStringList columns;
};

std::vector<TableColumns> YesNoColumns(sqlite3* db) {
  std::vector<TableColumns> result;
  // An underscore is a wildcard in LIKE, hence the escape: only names that really start with
  // sqlite_ are left out.
  Statement tables = Prepare(db,
                             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                             "ESCAPE '\\' ORDER BY name");
  QStringList names;
  while (Step(db, tables.get(), QStringLiteral("sqlite_master")))
    names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0)));
  for (const QString& table : names) {
    QString literal = table;
    // Here the table name stands in a string literal, so it is the single quotes that are doubled;
    // Quoted would not fit.
    literal.replace('\'', QStringLiteral("''"));
    const QByteArray sql = ("SELECT name, type FROM pragma_table_info('" + literal + "')").toUtf8();
    Statement info = Prepare(db, sql.constData());
    TableColumns entry{table, {}};
    while (Step(db, info.get(), table)) {
      const QString type = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1)));
      if (type.compare(QLatin1String(kYesNoDeclaredType), Qt::CaseInsensitive) == 0)
        entry.columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)));
    }
    if (!entry.columns.isEmpty()) result.push_back(std::move(entry));
  }
  return result;
}

QString TriggerSql(const TableColumns& t, const QString& name, const char* event) {
  QStringList when, set;
  for (const QString& c : t.columns) {
    // NULL NOT IN (0, -1) yields NULL, so a NULL alone does not fire the trigger.
    when << QStringLiteral("NEW.%1 NOT IN (0, -1)").arg(Quoted(c));
    // For a row with NULL, 0 and 5 the third column fires the trigger; the CASE keeps the first
    // two values and turns the 5 into -1.
    set << QStringLiteral("%1 = CASE WHEN %1 IS NULL OR %1 IN (0, -1) THEN %1 ELSE -1 END").arg(Quoted(c));
  }
  // One arg() call with all the texts substitutes in a single pass, so a "%1" inside a table or
  // column name is not replaced again.
  return QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 WHEN %4 BEGIN UPDATE %3 SET %5 WHERE rowid = NEW.rowid; END")
      .arg(Quoted(name), QString::fromLatin1(event), Quoted(t.table), when.join(QStringLiteral(" OR ")),
           set.join(QStringLiteral(", ")));
}

// Gives an empty string when there is no such trigger, which never equals the generated text and
// so leads to its creation.
QString ExistingTriggerSql(sqlite3* db, const QString& name) {
  Statement st = Prepare(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
  const QByteArray n = name.toUtf8();
  CheckBind(st.get(), sqlite3_bind_text(st.get(), 1, n.constData(), int(n.size()), SQLITE_TRANSIENT));
  if (!Step(db, st.get(), name)) return QString();
  return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
}

void Exec(sqlite3* db, const QString& sql) {
  const QByteArray s = sql.toUtf8();
  char* err = nullptr;
  if (sqlite3_exec(db, s.constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString msg = QString::fromUtf8(err ? err : "error");
    // SQLite allocated the message, so it is freed here, after the copy into msg and before the
    // throw.
    sqlite3_free(err);
    throw EDatabaseError(msg + QStringLiteral(" (") + sql + ')');
  }
}

}  // namespace

bool ChangesSchema(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\r' || sql[i] == '\n' || sql[i] == '(')) ++i;
  auto startsWith = [&](const char* word) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so " (CREATE" matches
    // "create".
    for (size_t k = 0; word[k]; ++k)
      if (i + k >= sql.size() || (sql[i + k] | 0x20) != word[k]) return false;
    return true;
  };
  return startsWith("create") || startsWith("alter") || startsWith("drop");
}

void DropYesNoTriggers(sqlite3* db) {
  Statement st =
      Prepare(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'endo\\_yesno\\_%' ESCAPE '\\'");
  QStringList names;
  while (Step(db, st.get(), QStringLiteral("sqlite_master")))
    names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
  // The read of sqlite_master is finalized before the drops change that table.
  st.reset();
  for (const QString& name : names) Exec(db, QStringLiteral("DROP TRIGGER IF EXISTS ") + Quoted(name));
}

void EnsureYesNoStorage(sqlite3* db) {
  for (const TableColumns& t : YesNoColumns(db)) {
    // DropYesNoTriggers finds the triggers by this prefix, so the two must change together.
    const QString base = QStringLiteral("endo_yesno_") + t.table;
    bool changed = false;
    for (const char* event : {"INSERT", "UPDATE"}) {
      const QString name = base + '_' + QString::fromLatin1(event).toLower();
      const QString sql = TriggerSql(t, name, event);
      // The comparison is literal: a schema already up to date costs no write, while any new
      // wording in TriggerSql rebuilds the triggers of existing databases.
      if (ExistingTriggerSql(db, name) == sql) continue;
      Exec(db, QStringLiteral("DROP TRIGGER IF EXISTS ") + Quoted(name));
      Exec(db, sql);
      changed = true;
    }
    if (!changed) continue;
    // Rows written before the rule (by older versions of the program).
    QStringList set, where;
    for (const QString& c : t.columns) {
      set << QStringLiteral("%1 = CASE WHEN %1 IS NULL OR %1 IN (0, -1) THEN %1 ELSE -1 END").arg(Quoted(c));
      where << QStringLiteral("%1 NOT IN (0, -1)").arg(Quoted(c));
    }
    // The WHERE limits the write to rows with at least one value to convert.
    Exec(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                 .arg(Quoted(t.table), set.join(QStringLiteral(", ")), where.join(QStringLiteral(" OR "))));
  }
}

}  // namespace endo::db
