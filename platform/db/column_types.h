#pragma once
// The kinds of column the database layer knows, in one table read both ways:
// the Jet dialect turns a Jet type name of CREATE/ALTER TABLE into the
// declared SQLite type it writes, and a data set turns the declared type of a
// result column back into a field type. A declared type the dialect did not
// write (a table made by other means) is read by the same rows.
#include <QString>

#include "platform/db/db_types.h"

namespace endo::db {

// The declared type written for a Jet type name (any case) and its "(n)"
// suffix as written. A Jet autonumber sets *counter (the declared type makes
// the column its table's key). A name that is no Jet type is kept as written.
QString JetDeclaredType(const QString& jetType, const QString& args, bool* counter);

// The field type of a column of declared type `declared` (not empty; any
// case); for text also its size in characters (255 when the type gives none),
// else 0. An unknown declared type reads as text of 255 characters.
TFieldType FieldTypeForDeclared(const QString& declared, int* size);

// The declared type of Jet's Yes/No columns.
inline constexpr char kYesNoDeclaredType[] = "BOOLEAN";

}  // namespace endo::db
