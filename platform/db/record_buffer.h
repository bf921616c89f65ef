#pragma once
// Compact in-memory storage of the rows of a static cursor: per row one
// vector of fixed-size cells and one byte buffer holding the UTF-8 texts and
// blob payloads of that row. Values are converted to QString/QVariant only
// when a field is read.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/db_types.h"

namespace endo::db {

struct DbCell {
  // DateTime: a date read or written through a date field, decoded once into
  // the compact form of platform/base/date_time_text.h (in i); it is written
  // back to the database as its ISO text.
  enum Kind : quint8 { Null, Integer, Real, Text, Blob, DateTime };
  Kind kind = Null;
  quint32 size = 0;  // byte length of Text/Blob
  union {
    qint64 i;
    double d;
    quint64 offset;  // Text/Blob: offset into DbRow::bytes
  };
  DbCell() : i(0) {}
};

struct DbRow {
  qint64 rowid = 0;    // rowid in the base table (0 when unknown)
  quint64 serial = 0;  // identity inside the data set, used by bookmarks
  std::vector<DbCell> cells;
  std::string bytes;

  bool IsNull(int c) const { return cells[size_t(c)].kind == DbCell::Null; }
  QString Text(int c) const;      // any kind as text (numbers formatted, dates ISO)
  QByteArray Bytes(int c) const;  // Text/Blob payload
  const char* Data(int c) const { return bytes.data() + cells[size_t(c)].offset; }

  void SetNull(int c) { cells[size_t(c)] = DbCell(); }
  void SetInteger(int c, qint64 v);
  void SetReal(int c, double v);
  void SetDateTime(int c, qint64 compact);
  // A whole amount as an INTEGER, else a REAL of ten-thousandths.
  void SetCurrency(int c, TCurrency v);
  void SetText(int c, const QString& v);
  void SetUtf8(int c, const char* data, size_t size, DbCell::Kind kind = DbCell::Text);
  void CopyCell(int c, const DbRow& from, int fromC);
  // Drops payload bytes no cell refers to any more (after many edits).
  void Compact();
};

}  // namespace endo::db
