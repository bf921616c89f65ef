// Links endo_platform_db: amounts typed into currency fields and the display
// patterns templates give fields.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/db/db_types.h"
#include "platform/db/display_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  TCurrency amount;
  if (TCurrency::TryParse(text, &amount)) {
    // An accepted amount reads back from its own text, shortest and fixed.
    TCurrency back;
    if (!TCurrency::TryParse(amount.ToString(), &back) || back != amount) __builtin_trap();
    if (!TCurrency::TryParse(amount.Format(4), &back) || back != amount) __builtin_trap();
    amount.Format(2);
    amount.Rounded();
  }
  // The same bytes as a pattern, on a few values.
  for (const double v : {0.0, -1234.5678, 195.6, 1e300, -1e-300}) endo::db::FormatFloat(text, v);
  endo::db::FormatDateTime(text, QDateTime(QDate(2024, 1, 5), QTime(9, 7, 3)));
  return 0;
}
