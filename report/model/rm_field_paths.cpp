/*
 * Resolves a dotted field path from a report text to a data set and a field name, and reads a
 * field's value in the form report expressions use. RMSplitFieldPath cuts the path into parts,
 * lets their number decide where the data set is looked for, and has RMCheckFieldName confirm the
 * field. RMGetFieldValue is independent of that and starts from a field already at hand.
 */
#include "report/model/rm_field_paths.h"

#include <QStringList>

#include "platform/db/data_set.h"
#include "platform/db/fields.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"

namespace {

// A quoted part ends the split, so dots inside quotes survive: Query1."a.b" gives Query1 and
// "a.b", quotes still on. The loop also runs at start == size, so a trailing dot adds an empty
// last part and empty text gives one empty part.
QStringList SplitPath(const QString& text) {
  QStringList parts;
  int start = 0;
  while (start <= text.size()) {
    if (start < text.size() && text[start] == u'"') {
      parts.append(text.mid(start));
      break;
    }
    const int dot = int(text.indexOf(u'.', start));
    if (dot < 0) {
      parts.append(text.mid(start));
      break;
    }
    parts.append(text.mid(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

TDataSet* FindDataSet(QObject* owner, const QString& path) {
  if (!owner) return nullptr;
  try {
    return qobject_cast<TDataSet*>(RMFindComponentByPath(owner, path));
  } catch (const EClassNotFound&) {
    return nullptr;  // the caller tries the next place
  }
}

}  // namespace

void RMCheckFieldName(const TDataSet* DataSet, const QString& Name, QString& Result) {
  QStringList names;
  RMGetFieldNames(DataSet, names);
  if (names.contains(Name, Qt::CaseInsensitive)) Result = Name;
}

void RMSplitFieldPath(const QString& Text, TDataSet*& DataSet, QString& FieldName) {
  FieldName.clear();
  const QStringList parts = SplitPath(Text);
  QString field;
  switch (parts.size()) {
    case 1:
      if (!DataSet) return;
      field = Text;
      break;
    case 2:
      DataSet = FindDataSet(RMActiveReportOwner, parts[0]);
      if (!DataSet) DataSet = FindDataSet(RMActiveReportSecondOwner, parts[0]);
      field = parts[1];
      break;
    case 3:
    case 4: {
      const QString path = parts.mid(0, parts.size() - 1).join(u'.');
      DataSet = nullptr;
      try {
        DataSet = qobject_cast<TDataSet*>(RMFindComponentByPath(nullptr, path));
      } catch (const EClassNotFound&) {
        // Reached by the exception alone, not by a null result: Form1.Query1.Name is then searched
        // as Query1, without the form part.
        DataSet = FindDataSet(RMActiveReportSecondOwner, parts.mid(1, parts.size() - 2).join(u'.'));
      }
      field = parts.back();
      break;
    }
    default:
      DataSet = nullptr;
      return;
  }
  if (!DataSet) return;
  RMCheckFieldName(DataSet, RMUnquote(field), FieldName);
}

void RMGetFieldValue(TField* Field, QVariant& Value) {
  if (!Field) {
    Value = QVariant();
    return;
  }
  if (Field->DataSet() && !Field->DataSet()->Active()) Field->DataSet()->Open();
  // Tested before Null, so a Null in such a field gives its display text, not 0.
  if (Field->OnGetText || Field->DataType() == ftLargeint) {
    Value = Field->DisplayText();
    return;
  }
  if (Field->IsNull()) {
    switch (Field->DataType()) {
      case ftString:
      case ftWideString:
        Value = QString();
        break;
      case ftBoolean:
        Value = false;
        break;
      default:
        Value = 0;
        break;
    }
    return;
  }
  // Report expressions compute amounts in doubles.
  Value = Field->DataType() == ftCurrency ? QVariant(Field->AsFloat()) : Field->Value();
}
