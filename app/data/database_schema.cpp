#include "app/data/database_schema.h"

#include <QVariant>
#include <initializer_list>
#include <vector>

#include "platform/base/exception.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"

namespace endo::app {
namespace {

// How the program uses a column.
enum class Kind {
  Counter,   // a key numbered by the database; read back after a post
  Text,      // written and read as text
  Date,      // written as "yyyy-mm-dd" text, read as a date
  Integer,   // written and read as a whole number
  Currency,  // an exact amount
  YesNo,     // a switch
  Bytes,     // a file's bytes
};

struct Column {
  const char* name;
  Kind kind;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
};

// Each table and column the program reads or writes.
const std::vector<Table>& Tables() {
  using K = Kind;
  static const std::vector<Table> tables = {
      {"data",
       {{"Index", K::Counter}, {"ID", K::Text},   {"xm", K::Text},     {"xb", K::Text},      {"nl", K::Text},
        {"Tel", K::Text},      {"Add_", K::Text}, {"Jcrq", K::Date},   {"Cfz", K::Text},     {"Zyh", K::Text},
        {"Kb", K::Text},       {"Ch", K::Text},   {"Jcxm", K::Text},   {"Lczd", K::Text},    {"Jcys", K::Text},
        {"Sjys", K::Text},     {"Zzys", K::Text}, {"Zzyy", K::Text},   {"Ysk", K::Currency}, {"Sjk", K::Currency},
        {"Brzs", K::Text},     {"Jcjg", K::Text}, {"RecLst", K::Text}, {"PicLst", K::Text}}},
      {"image1",
       {{"RESIM_NO", K::Counter},
        {"PROTOKOL", K::Text},
        {"TARIH", K::Date},
        {"PicData", K::Text},
        {"CENE_NO", K::Integer},
        {"DIS_NO", K::Integer},
        {"IS_KALITE_SINIFI", K::Integer},
        {"IS_CINSI", K::Integer},
        {"IS_ACIKLAMA", K::Text}}},
      {"system", {{"SYSID", K::Counter},    {"bh", K::Text},       {"meachine", K::Text},  {"hospital", K::Text},
                  {"produce", K::Text},     {"bl-titil", K::Text}, {"rep-titil", K::Text}, {"pic-titil", K::Text},
                  {"count-titil", K::Text}, {"auto", K::YesNo},    {"weicai", K::YesNo},   {"image", K::YesNo},
                  {"preview", K::YesNo},    {"bglr", K::YesNo},    {"pyxq", K::YesNo},     {"tbyl", K::YesNo},
                  {"jzxg1", K::YesNo},      {"jzxg2", K::YesNo},   {"com", K::Text},       {"data", K::Text},
                  {"xtgn", K::Text},        {"tcfs", K::Text},     {"ver", K::Text},       {"tel", K::Text},
                  {"path", K::Text},        {"video", K::Text},    {"skin", K::Text},      {"ime", K::Text},
                  {"cappath", K::Text},     {"exepath", K::Text},  {"KK", K::Integer}}},
      {"username",
       {{"userID", K::Counter},
        {"user", K::Text},
        {"pass", K::Text},
        {"doctor", K::Text},
        {"data", K::YesNo},
        {"image", K::YesNo},
        {"mod", K::YesNo},
        {"printmod", K::YesNo},
        {"print", K::YesNo},
        {"system", K::YesNo}}},
      {"other", {{"nb", K::Text}, {"name", K::Text}}},
      {"modGroup", {{"Id", K::Counter}, {"Name", K::Text}}},
      {"MOD",
       {{"GroupID", K::Integer},
        {"Author", K::Text},
        {"Date", K::Date},
        {"Name", K::Text},
        {"Text", K::Text},
        {"Pic", K::Bytes},
        {"wb", K::Text}}},
      {"Pic", {{"image_left", K::Integer}, {"image_top", K::Integer}}},
  };
  return tables;
}

// The fourteen further rights: the start-up's upgrade adds them all to a
// database without "other1", so a database has all of them or none.
constexpr int kFurtherRights = 14;
// Characters of a value a fault shows: enough to find it, not a whole memo.
constexpr int kValueShown = 40;

QString KindWords(Kind kind) {
  switch (kind) {
    case Kind::Counter:
      return QStringLiteral("自动编号");
    case Kind::Text:
      return QStringLiteral("文本");
    case Kind::Date:
      return QStringLiteral("日期");
    case Kind::Integer:
      return QStringLiteral("整数");
    case Kind::Currency:
      return QStringLiteral("金额");
    case Kind::YesNo:
      return QStringLiteral("是/否");
    case Kind::Bytes:
      return QStringLiteral("二进制数据");
  }
  return QString();
}

bool OneOf(TFieldType type, std::initializer_list<TFieldType> types) {
  for (const TFieldType t : types)
    if (t == type) return true;
  return false;
}

bool IsTextType(TFieldType t) { return OneOf(t, {ftString, ftWideString, ftFixedChar, ftMemo, ftFmtMemo}); }
bool IsNumberType(TFieldType t) {
  return OneOf(t, {ftSmallint, ftInteger, ftWord, ftLargeint, ftAutoInc, ftFloat, ftCurrency, ftBCD});
}

// Whether a field of this type takes and gives what the program writes and
// reads in a column of this kind. Text in a number's column is read as the
// number it holds (its values are checked one by one).
bool TypeServes(Kind kind, TFieldType type) {
  switch (kind) {
    case Kind::Counter:
      return type == ftAutoInc;
    case Kind::Text:
      return IsTextType(type);
    case Kind::Date:
      return OneOf(type, {ftDate, ftDateTime});
    case Kind::Integer:
    case Kind::Currency:
    case Kind::YesNo:
      return IsNumberType(type) || IsTextType(type) || type == ftBoolean;
    case Kind::Bytes:
      return IsTextType(type) || OneOf(type, {ftBlob, ftGraphic, ftBytes, ftVarBytes, ftTypedBinary});
  }
  return false;
}

// Whether the program reads the field's value as its kind. Kinds not
// listed read any value.
bool ValueServes(Kind kind, const TField& field) {
  if (field.IsNull()) return true;
  switch (kind) {
    case Kind::Date:
      return field.AsDateTime().isValid();
    case Kind::Integer:
      try {
        field.AsLargeInt();
        return true;
      } catch (const EConvertError&) {
        return false;
      }
    case Kind::Currency: {
      // A number is an amount; text must read as one (an amount field reads
      // other text as 0).
      const QVariant stored = field.TField::Value();
      TCurrency amount;
      return stored.typeId() != QMetaType::QString || TCurrency::TryParse(stored.toString(), &amount);
    }
    default:
      return true;
  }
}

bool ValueChecked(Kind kind) { return kind == Kind::Date || kind == Kind::Integer || kind == Kind::Currency; }

QString Bracketed(const QString& name) { return QLatin1Char('[') + name + QLatin1Char(']'); }

}  // namespace

QStringList SchemaFaults(TADOConnection& connection) {
  QStringList faults;
  QStringList tables;
  connection.GetTableNames(tables);
  for (const Table& table : Tables()) {
    const QString tableName = QLatin1String(table.name);
    if (!tables.contains(tableName, Qt::CaseInsensitive)) {
      faults << QStringLiteral("缺少表 %1").arg(tableName);
      continue;
    }
    // The fields as the program's data sets make them, without reading a row.
    TADOQuery query;
    query.SetConnection(&connection);
    query.SQL()->SetText(QStringLiteral("select * from %1 where 1=0").arg(Bracketed(tableName)));
    query.Open();
    QStringList missing;
    std::vector<std::pair<const Column*, QString>> checked;  // the columns whose values are read as numbers or dates
    for (const Column& column : table.columns) {
      const QString name = QLatin1String(column.name);
      const TField* field = query.FindField(name);
      if (!field) {
        missing << name;
      } else if (!TypeServes(column.kind, field->DataType())) {
        faults << QStringLiteral("表 %1 的列 %2 不是%3类型").arg(tableName, name, KindWords(column.kind));
      } else if (ValueChecked(column.kind)) {
        checked.emplace_back(&column, name);
      }
    }
    if (tableName == QLatin1String("username")) {
      QStringList rights;
      for (int n = 1; n <= kFurtherRights; ++n)
        if (!query.FindField(QStringLiteral("other%1").arg(n))) rights << QStringLiteral("other%1").arg(n);
      if (!rights.isEmpty() && rights.size() < kFurtherRights) missing << rights;
    }
    query.Close();
    if (!missing.isEmpty())
      faults << QStringLiteral("表 %1 缺少列 %2").arg(tableName, missing.join(QStringLiteral("、")));
    if (checked.empty()) continue;
    QStringList names;
    for (const auto& [column, name] : checked) names << Bracketed(name);
    query.SQL()->SetText(QStringLiteral("select %1 from %2").arg(names.join(QLatin1Char(',')), Bracketed(tableName)));
    query.Open();
    std::vector<bool> told(checked.size(), false);
    for (query.First(); !query.Eof(); query.Next()) {
      for (size_t i = 0; i < checked.size(); ++i) {
        const TField* field = query.Fields().at(i);
        if (told[i] || ValueServes(checked[i].first->kind, *field)) continue;
        told[i] = true;
        QString value = field->AsString();
        if (value.size() > kValueShown) value = value.left(kValueShown) + QStringLiteral("…");
        faults << QStringLiteral("表 %1 的列 %2 中的“%3”不能读作%4")
                      .arg(tableName, checked[i].second, value, KindWords(checked[i].first->kind));
      }
    }
  }
  return faults;
}

}  // namespace endo::app
