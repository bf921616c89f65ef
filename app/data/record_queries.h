#pragma once
// The statements of the records browser, its statistics and the two search
// windows. Typed text never becomes part of a statement: every value goes in
// as a parameter, and LIKE patterns have their special characters bracketed.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class TADOQuery;

namespace endo::app {

// A statement with the values of its named parameters.
struct BoundStatement {
  QString text;
  QList<QPair<QString, QVariant>> params;
};

// Closes the query, sets the text and parameters and opens it again.
void RunBoundQuery(TADOQuery* query, const BoundStatement& statement);

// The date range of the statistics and of the date search: an open end is
// unset. The condition keeps the browser's shapes: " where jcrq<=:todate",
// " where jcrq>=:fromdate and jcrq<=:todate", " where  jcrq>=:fromdate",
// and "  " for no date.
struct DateRange {
  std::optional<QDate> from, to;
};
BoundStatement DateRangeCondition(const DateRange& range);

// "select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data"
// + condition + "  group by kb ".
BoundStatement StatisticsStatement(const QString& column, const QString& heading, const DateRange& range);

// "select * from data" + condition + "  order by index DESC".
BoundStatement DateSearchStatement(const DateRange& range);

// One condition of a search window: a column compared with typed text,
// exactly or as a part ("like" with the text between "%"), or with a date
// (a QDate value). A term without a value (empty text, null) is left out.
struct SearchTerm {
  QString column;
  QVariant value;
  bool partial = false;
};
// "SELECT * FROM data WHERE " + "(column=:pN)" / "(column like :pN)" joined
// by `joiner` ("AND" or "OR", no blanks) + `orderBy`. The text is empty when
// no term has a value.
BoundStatement SearchStatement(const QList<SearchTerm>& terms, const QString& joiner, const QString& orderBy);

// A date editor's text as the windows read it: the blank mask (or nothing)
// is no date; a date "yyyy-mm-dd" is that date; anything else is an error,
// returned as false.
bool ReadDateText(const QString& text, std::optional<QDate>* date);

}  // namespace endo::app
