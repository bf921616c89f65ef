#pragma once
// Data fields named by dotted paths in report texts ("Query1.Name",
// "Form1.Query1.Name", "Form1.Frame1.Query1.Name") and their values.
#include <QString>
#include <QVariant>

class TDataSet;
class TField;

// Splits Text at "." (a part that starts with a double quote runs to the end
// of the text). Without a dot and with a DataSet given, the field is Text.
// One dot: the data set is a component of the active report's owner, else
// of its second owner. Two dots: "Form.DataSet.Field" (the form by name,
// else the second owner); three: "Form.Frame.DataSet.Field". The field text
// loses surrounding double quotes; FieldName is it when the data set has
// such a field, else empty. DataSet is null when the data set is not found.
void RMSplitFieldPath(const QString& Text, TDataSet*& DataSet, QString& FieldName);
// Result := Name when the data set has a field of that name.
void RMCheckFieldName(const TDataSet* DataSet, const QString& Name, QString& Result);
// The field's value for a report: its data set is opened when closed; the
// display text when the field has a get-text handler or is a 64-bit integer;
// a Null reads as empty text (text fields), false (Booleans) or 0.
void RMGetFieldValue(TField* Field, QVariant& Value);
