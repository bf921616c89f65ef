/*
 * Helpers shared by code that works with field names and key values: splitting text into cells,
 * comparing variants, and finding, reading or writing fields named in a list separated by ";". The
 * field functions all resolve names through GetFieldsByNames, so an unknown name raises the same
 * EDatabaseError everywhere.
 */
#include "grid/editors/lookup_helpers.h"

#include <QObject>

#include "platform/db/data_set.h"
#include "platform/db/db_types.h"

namespace {

// Leaves out character 0, which SplitCellsText steps over on its own; without that step its loop
// would stand still there.
bool IsControl(QChar c) { return c.unicode() >= 1 && c.unicode() <= 31; }

QStringList SplitNames(const QString& names) {
  QStringList out;
  for (const QString& n : names.split(';', Qt::SkipEmptyParts)) {
    const QString t = n.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace

// Splits at ";" and at control characters such as line breaks; quotes protect both. The text
// a;"b;""c";d gives a, then b;"c, then d. An empty part between two ";" is kept, while a ";" at
// the very end adds none.
void SplitCellsText(QStringList& strings, const QString& text) {
  strings.clear();
  const int n = int(text.size());
  int p = 0;
  while (p < n && IsControl(text[p])) ++p;
  while (p < n) {
    QString part;
    if (text[p] == QLatin1Char('"')) {
      ++p;
      while (p < n) {
        if (text[p] == QLatin1Char('"')) {
          // A doubled quote stands for one quote and does not close the part; an unclosed part
          // runs to the end of the text.
          if (p + 1 < n && text[p + 1] == QLatin1Char('"')) {
            part += QLatin1Char('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        part += text[p++];
      }
    } else {
      const int start = p;
      while (p < n && text[p] >= QChar(' ') && text[p] != QLatin1Char(';')) ++p;
      part = text.mid(start, p - start);
    }
    strings << part;
    while (p < n && IsControl(text[p])) ++p;
    if (p < n && text[p] == QLatin1Char(';')) {
      ++p;
      while (p < n && IsControl(text[p])) ++p;
    } else if (p < n) {
      // Neither a control character nor ";": text after a closing quote
      // (or a blank at a part's start) begins the next part.
      if (text[p].unicode() == 0) ++p;
    }
  }
}

// Lists match element by element and never equal a single value. Null equals only Null.
bool VarEquals(const QVariant& a, const QVariant& b) {
  const bool la = a.typeId() == QMetaType::QVariantList, lb = b.typeId() == QMetaType::QVariantList;
  if (la != lb) return false;
  if (la) {
    const QVariantList x = a.toList(), y = b.toList();
    if (x.size() != y.size()) return false;
    for (int i = 0; i < x.size(); ++i)
      if (!VarEquals(x[i], y[i])) return false;
    return true;
  }
  const bool na = a.isNull() || !a.isValid(), nb = b.isNull() || !b.isValid();
  if (na || nb) return na == nb;
  // Values of different types compare by their text, as the ordinary variant
  // comparison converts one to the other; an empty string is not Null.
  if (a.typeId() == b.typeId()) return a == b;
  // Strings are left out although Qt can convert them, so that text is parsed below with a check
  // for failure.
  const bool numA = a.canConvert<double>() && a.typeId() != QMetaType::QString;
  const bool numB = b.canConvert<double>() && b.typeId() != QMetaType::QString;
  if (numA && numB) return a.toDouble() == b.toDouble();
  if (numA || numB) {
    bool ok = false;
    const double d = (numA ? b : a).toString().trimmed().toDouble(&ok);
    // Without ok, "abc" would parse as 0 and equal the number 0; "5.0" does equal 5.
    return ok && d == (numA ? a : b).toDouble();
  }
  return a.toString() == b.toString();
}

// Stops at the first unknown name, with the fields before it already added to list. A null list
// only checks the names.
void GetFieldsByNames(std::vector<TField*>* list, TDataSet* dataSet, const QObject* component, const QString& names) {
  for (const QString& name : SplitNames(names)) {
    TField* f = dataSet ? dataSet->FindField(name) : nullptr;
    if (!f) {
      QString message = QStringLiteral("Field '%1' not found").arg(name);
      if (component && !component->objectName().isEmpty())
        message = component->objectName() + QStringLiteral(": ") + message;
      throw EDatabaseError(message);
    }
    if (list) list->push_back(f);
  }
}

void GetFieldsArray(TDataSet* dataSet, const QObject* component, const QString& names, TFieldsArrEh& fields) {
  // Collected aside first, so a failed lookup leaves the caller's fields unchanged.
  TFieldsArrEh found;
  GetFieldsByNames(&found, dataSet, component, names);
  fields = std::move(found);
}

void SetDataSetFieldValues(TDataSet* dataSet, const QString& names, const QVariant& value) {
  // One Null clears every named field, also for a key of several fields.
  if (value.isNull() || !value.isValid()) {
    TFieldsArrEh fields;
    GetFieldsByNames(&fields, dataSet, nullptr, names);
    for (TField* f : fields) f->Clear();
    return;
  }
  dataSet->SetFieldValues(names, value);
}

QVariant DataSetFieldValues(TDataSet* dataSet, const QString& names) {
  TFieldsArrEh fields;
  GetFieldsByNames(&fields, dataSet, nullptr, names);
  // Same shape as the control's key value: plain for one field, otherwise a list, which is empty
  // when no names are given.
  if (fields.size() == 1) return fields[0]->Value();
  QVariantList values;
  for (TField* f : fields) values << f->Value();
  return values;
}
