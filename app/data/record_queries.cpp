/*
 * Builds the SQL for browsing, totalling and searching the data table, and runs it. The builders
 * touch no database: each returns text together with the values for its placeholders, and
 * RunBoundQuery binds those by name and opens the query. The statistics and date search both wrap
 * the text from DateRangeCondition and keep its parameters.
 */
#include "app/data/record_queries.h"

#include "platform/db/ado.h"
#include "platform/db/jet_dialect.h"

namespace endo::app {

void RunBoundQuery(TADOQuery* query, const BoundStatement& statement) {
  query->Close();
  query->SQL()->SetText(statement.text);
  for (const auto& [name, value] : statement.params) query->Parameters()->ParamByName(name)->SetValue(value);
  query->Open();
}

BoundStatement DateRangeCondition(const DateRange& range) {
  BoundStatement s;
  if (range.to && !range.from) {
    s.text = QStringLiteral(" where jcrq<=:todate");
  } else if (range.from && range.to) {
    s.text = QStringLiteral(" where jcrq>=:fromdate and jcrq<=:todate");
  } else if (range.from) {
    s.text = QStringLiteral(" where  jcrq>=:fromdate");
  } else {
    s.text = QStringLiteral("  ");
  }
  // Only the ends that are set get a parameter, matching the placeholders chosen above. Both ends
  // are inclusive, and a reversed range selects no rows.
  if (range.from) s.params.append({QStringLiteral("fromdate"), *range.from});
  if (range.to) s.params.append({QStringLiteral("todate"), *range.to});
  return s;
}

// Column and heading are spliced in as they stand, so they must be fixed names, not typed text.
BoundStatement StatisticsStatement(const QString& column, const QString& heading, const DateRange& range) {
  BoundStatement s = DateRangeCondition(range);
  s.text = QStringLiteral("select ") + column + QStringLiteral(" as ") + heading +
           QStringLiteral(",sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data") + s.text +
           QStringLiteral("  group by ") + column + QStringLiteral(" ");
  return s;
}

BoundStatement DateSearchStatement(const DateRange& range) {
  BoundStatement s = DateRangeCondition(range);
  s.text = QStringLiteral("select * from data") + s.text + QStringLiteral("  order by index DESC");
  return s;
}

BoundStatement SearchStatement(const QList<SearchTerm>& terms, const QString& joiner, const QString& orderBy) {
  BoundStatement s;
  QStringList parts;
  for (const SearchTerm& term : terms) {
    if (term.value.isNull() || (term.value.typeId() == QMetaType::QString && term.value.toString().isEmpty())) continue;
    // Numbered by conditions kept, not by position: terms "", "A", "B" give p1 for "A" and p2 for
    // "B".
    const QString param = QStringLiteral("p%1").arg(parts.size() + 1);
    if (term.partial) {
      parts << QStringLiteral("(%1 like :%2)").arg(term.column, param);
      s.params.append(
          {param, QStringLiteral("%") + endo::db::EscapeLikeText(term.value.toString()) + QStringLiteral("%")});
    } else {
      parts << QStringLiteral("(%1=:%2)").arg(term.column, param);
      s.params.append({param, term.value});
    }
  }
  // Without conditions the text stays empty, so callers must check it before running the
  // statement.
  if (parts.isEmpty()) return s;
  s.text = QStringLiteral("SELECT * FROM data WHERE ") + parts.join(joiner) + orderBy;
  return s;
}

bool ReadDateText(const QString& text, std::optional<QDate>* date) {
  const QString trimmed = text.trimmed();
  // Cleared first, so a false return also leaves the date unset; 2023-02-30 ends that way.
  date->reset();
  if (trimmed.isEmpty() || trimmed == QStringLiteral("-  -")) return true;
  const QDate d = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) return false;
  *date = d;
  return true;
}

}  // namespace endo::app
