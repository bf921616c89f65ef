#pragma once
// Helpers the lookup controls and the column model share: ";"-separated cell
// texts and field lists, comparison of key values that may be lists, and
// several fields' values at once.
#include <QStringList>
#include <QVariant>
#include <vector>

class QObject;
class TDataSet;
class TField;

using TFieldsArrEh = std::vector<TField*>;

// Fills strings with the ";"-separated parts of text. Control characters
// around a part are skipped; a part that starts with a double quote is read
// as a quoted string (a doubled quote stands for one, an unterminated quote
// ends at the end of the text); otherwise it runs to the first control
// character or ";". Blanks after ";" belong to the next part; a trailing ";"
// adds no empty part, ";;" adds one.
void SplitCellsText(QStringList& strings, const QString& text);

// Key values compared as the lookup controls do: a list equals only a list
// of the same length with pairwise equal elements; Null equals only Null.
bool VarEquals(const QVariant& a, const QVariant& b);

// Appends the fields of dataSet named in the ";"-list names to list (list
// may be null: then the names are only checked). A missing name raises
// "Field '%s' not found" naming it; component names who asked, when given.
void GetFieldsByNames(std::vector<TField*>* list, TDataSet* dataSet, const QObject* component, const QString& names);
void GetFieldsArray(TDataSet* dataSet, const QObject* component, const QString& names, TFieldsArrEh& fields);

// Null clears every field named in names; otherwise one value per name (a
// QVariantList for several names).
void SetDataSetFieldValues(TDataSet* dataSet, const QString& names, const QVariant& value);

// The values of the fields named in names: one value for one name, a
// QVariantList for several.
QVariant DataSetFieldValues(TDataSet* dataSet, const QString& names);
