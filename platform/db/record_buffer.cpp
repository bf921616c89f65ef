/*
 * Reads and writes the cells of one row. Numbers and dates sit in the cell itself, while text and
 * blob contents lie in the shared string `bytes`, found by the cell's offset and size. Overwriting
 * a text appends the new one and leaves the old bytes unused until Compact repacks them. Column
 * numbers are not checked, so `cells` must already have its full size.
 */
#include "platform/db/record_buffer.h"

#include <cstring>

#include "platform/base/date_time_text.h"

namespace endo::db {

QString DbRow::Text(int c) const {
  const DbCell& cell = cells[size_t(c)];
  switch (cell.kind) {
    case DbCell::Null:
      return QString();
    case DbCell::Integer:
      return QString::number(cell.i);
    case DbCell::Real:
      return QString::number(cell.d, 'g', 15);
    case DbCell::Text:
    case DbCell::Blob:
      return QString::fromUtf8(bytes.data() + cell.offset, qsizetype(cell.size));
    case DbCell::DateTime: {
      char buf[32];
      const size_t n = endo::WriteStorageText(cell.i, buf);
      return QString::fromLatin1(buf, qsizetype(n));
    }
  }
  return QString();
}

// Text and blobs come back byte for byte; other kinds go through their text form.
QByteArray DbRow::Bytes(int c) const {
  const DbCell& cell = cells[size_t(c)];
  if (cell.kind == DbCell::Text || cell.kind == DbCell::Blob)
    return QByteArray(bytes.data() + cell.offset, qsizetype(cell.size));
  if (cell.kind == DbCell::Null) return QByteArray();
  return Text(c).toUtf8();
}

void DbRow::SetInteger(int c, qint64 v) {
  DbCell& cell = cells[size_t(c)];
  cell = DbCell();
  cell.kind = DbCell::Integer;
  cell.i = v;
}

void DbRow::SetReal(int c, double v) {
  DbCell& cell = cells[size_t(c)];
  cell = DbCell();
  cell.kind = DbCell::Real;
  cell.d = v;
}

void DbRow::SetDateTime(int c, qint64 compact) {
  DbCell& cell = cells[size_t(c)];
  cell = DbCell();
  cell.kind = DbCell::DateTime;
  cell.i = compact;
}

// The value counts ten-thousandths: 120000 is stored as the integer 12, 125000 as the real 12.5.
void DbRow::SetCurrency(int c, TCurrency v) {
  if (v.IsWhole())
    SetInteger(c, v.value / 10000);
  else
    SetReal(c, v.ToDouble());
}

void DbRow::SetText(int c, const QString& v) {
  const QByteArray b = v.toUtf8();
  SetUtf8(c, b.constData(), size_t(b.size()), DbCell::Text);
}

void DbRow::SetUtf8(int c, const char* data, size_t size, DbCell::Kind kind) {
  DbCell cell;
  cell.kind = kind;
  cell.size = quint32(size);
  // Must be taken before the append, while the size still marks where the new bytes will start.
  cell.offset = bytes.size();
  bytes.append(data, size);
  cells[size_t(c)] = cell;
}

void DbRow::CopyCell(int c, const DbRow& from, int fromC) {
  const DbCell& src = from.cells[size_t(fromC)];
  // The source's offset means nothing in this row's `bytes`, so the contents are copied too.
  if (src.kind == DbCell::Text || src.kind == DbCell::Blob)
    SetUtf8(c, from.bytes.data() + src.offset, src.size, src.kind);
  else
    cells[size_t(c)] = src;
}

void DbRow::Compact() {
  size_t used = 0;
  for (const DbCell& cell : cells)
    if (cell.kind == DbCell::Text || cell.kind == DbCell::Blob) used += cell.size;
  // Equal sizes mean no unused bytes, and offsets can stay.
  if (used == bytes.size()) return;
  std::string packed;
  packed.reserve(used);
  for (DbCell& cell : cells) {
    if (cell.kind != DbCell::Text && cell.kind != DbCell::Blob) continue;
    const size_t off = packed.size();
    packed.append(bytes.data() + cell.offset, cell.size);
    cell.offset = off;
  }
  bytes.swap(packed);
}

}  // namespace endo::db
