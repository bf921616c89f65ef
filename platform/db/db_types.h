#pragma once
// Basic types of the database layer: states, field types, the exact currency
// type and the database exception.
#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <limits>

#include "platform/base/exception.h"

// Every failure of the database layer (connection, statement, data set state).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  explicit EDatabaseError(const QString& message) : Exception(message.toStdString()) {}
};

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint
};

// Notifications a data set sends to its data sources and their links.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl
};

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;  // or-ed TLocateOption values

enum TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;

enum TCursorType { ctUnspecified, ctOpenForwardOnly, ctKeyset, ctDynamic, ctStatic };
enum TCursorLocation { clUseServer, clUseClient };

// Exact decimal amount in ten-thousandths (the host framework's Currency).
// Stored in the database as an INTEGER when it is a whole amount, else as a
// REAL rounded to four decimals; every read rounds back to ten-thousandths,
// so values and sums stay exact. A currency field's Value() is a QVariant
// holding a TCurrency; it converts to double, QString ("195.6"), qlonglong
// and int (rounded half to even, as Jet converts Currency to Long) and bool.
struct TCurrency {
  qint64 value = 0;  // ten-thousandths

  static TCurrency FromRaw(qint64 raw) { return TCurrency{raw}; }
  // Amounts past the range of ten-thousandths in a qint64 give the largest
  // (or smallest) amount; a NaN gives 0.
  static TCurrency FromInt(qint64 units);
  static TCurrency FromDouble(double v);
  static TCurrency Max() { return TCurrency{std::numeric_limits<qint64>::max()}; }
  static TCurrency Min() { return TCurrency{-std::numeric_limits<qint64>::max()}; }
  // Parses "12", "-3.5", "0.0001", "1,234.50"; returns false on anything else
  // or on more than four decimals that are not zero.
  static bool TryParse(const QString& text, TCurrency* out);
  double ToDouble() const { return double(value) / 10000.0; }
  bool IsWhole() const { return value % 10000 == 0; }
  // Whole units, rounded half to even.
  qint64 Rounded() const;
  // Shortest decimal text: "12.5", "-0.0001", "3".
  QString ToString() const;
  // Fixed number of decimals (0..4): Format(2) of 12.5 is "12.50".
  QString Format(int decimals) const;

  TCurrency operator+(TCurrency o) const { return TCurrency{value + o.value}; }
  TCurrency operator-(TCurrency o) const { return TCurrency{value - o.value}; }
  TCurrency& operator+=(TCurrency o) {
    value += o.value;
    return *this;
  }
  auto operator<=>(const TCurrency&) const = default;
};
Q_DECLARE_METATYPE(TCurrency)

namespace endo::db {
// Registers the QVariant conversions of TCurrency (done once, before the
// first currency value is made; calling it again does nothing).
void RegisterCurrencyConversions();
}  // namespace endo::db
