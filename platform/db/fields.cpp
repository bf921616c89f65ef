/*
 * Converts between the cells of a data set's current record and the typed values and texts that
 * callers use, with exact currency arithmetic underneath. A read starts at Cell(), and the field's
 * class converts whatever kind of cell it finds. A write ends in AssignCell, which checks that the
 * field may change, has text parsed by the field's class, stores through the virtual StoreValue,
 * runs OnValidate and tells the data set. Fields keep no value of their own, so what they return
 * follows the data set's active row. Text for controls goes through GetText and FormatText.
 */
#include "platform/db/fields.h"

#include <QDate>
#include <cmath>
#include <limits>

#include "platform/db/data_set.h"
#include "platform/db/date_values.h"
#include "platform/db/display_format.h"
#include "platform/db/jet_dialect.h"

using endo::db::DbCell;
using endo::db::DbRow;

// --- TCurrency ---------------------------------------------------------------

TCurrency TCurrency::FromInt(qint64 units) {
  // The largest whole amount is 922337203685477. Testing against it before multiplying matters
  // because signed overflow is undefined in C++.
  constexpr qint64 kMaxUnits = std::numeric_limits<qint64>::max() / 10000;
  if (units > kMaxUnits) return Max();
  if (units < -kMaxUnits) return Min();
  return TCurrency{units * 10000};
}

TCurrency TCurrency::FromDouble(double v) {
  // Rounds to the nearest ten-thousandth: 1.23456 gives 12345.6, then 12346, which is 1.2346.
  const double raw = std::round(v * 10000.0);
  // A NaN fails both range tests below and would reach the cast, which is undefined for it.
  // Infinities do stop at those tests.
  if (std::isnan(raw)) return TCurrency();
  // 2^63 is the first double past the range; the largest double below it fits.
  if (raw >= 9223372036854775808.0) return Max();
  // -2^63 would fit a qint64 but becomes Min(), one above it, so that the result can be negated
  // without overflow.
  if (raw <= -9223372036854775808.0) return Min();
  return TCurrency{qint64(raw)};
}

// Collects whole units and up to four decimals as integers, so no binary rounding comes in:
// "1,234.5" gives units 1234 and frac 5, padded to 5000, and raw 12345000. Commas are dropped
// wherever they stand. On failure *out is left as it was.
bool TCurrency::TryParse(const QString& text, TCurrency* out) {
  QString t = text.trimmed();
  t.remove(',');
  if (t.isEmpty()) return false;
  bool negative = false;
  int i = 0;
  if (t[0] == '-' || t[0] == '+') {
    negative = t[0] == '-';
    ++i;
  }
  qint64 units = 0, frac = 0;
  int fracDigits = 0;
  bool digits = false, dot = false;
  for (; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (!c.isDigit()) return false;
    const int d = c.digitValue();
    digits = true;
    if (!dot) {
      // Tested before the multiplication, so units stays within the largest whole amount and
      // cannot overflow.
      if (units > (std::numeric_limits<qint64>::max() / 10000 - d) / 10) return false;
      units = units * 10 + d;
    } else if (fracDigits < 4) {
      frac = frac * 10 + d;
      ++fracDigits;
    } else if (d != 0) {
      return false;  // more precision than ten-thousandths
    }
  }
  if (!digits) return false;
  while (fracDigits < 4) {
    frac *= 10;
    ++fracDigits;
  }
  // The loop bounds the units alone; at the very top the decimals decide: 922337203685477.5807
  // still fits, 922337203685477.5808 does not.
  if (units > (std::numeric_limits<qint64>::max() - frac) / 10000) return false;  // past the largest amount
  const qint64 raw = units * 10000 + frac;
  out->value = negative ? -raw : raw;
  return true;
}

qint64 TCurrency::Rounded() const {
  qint64 units = value / 10000;
  const qint64 rest = value % 10000;  // same sign as value
  const qint64 half = rest < 0 ? -rest : rest;
  // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. The division
  // above truncates toward zero, so the step follows the sign of the value.
  if (half > 5000 || (half == 5000 && units % 2 != 0)) units += value < 0 ? -1 : 1;
  return units;
}

void endo::db::RegisterCurrencyConversions() {
  // The initialiser of a static runs once even when several threads arrive together, and Qt warns
  // when the same conversion is registered twice.
  static const bool registered = [] {
    QMetaType::registerConverter<TCurrency, double>(&TCurrency::ToDouble);
    QMetaType::registerConverter<TCurrency, QString>(&TCurrency::ToString);
    QMetaType::registerConverter<TCurrency, qlonglong>(&TCurrency::Rounded);
    QMetaType::registerConverter<TCurrency, int>([](const TCurrency& c) { return int(c.Rounded()); });
    QMetaType::registerConverter<TCurrency, bool>([](const TCurrency& c) { return c.value != 0; });
    QMetaType::registerConverter<double, TCurrency>(&TCurrency::FromDouble);
    QMetaType::registerConverter<qlonglong, TCurrency>(&TCurrency::FromInt);
    QMetaType::registerConverter<int, TCurrency>([](int v) { return TCurrency::FromInt(v); });
    return true;
  }();
  Q_UNUSED(registered);
}

QString TCurrency::ToString() const {
  // Four decimals guarantee a point in the text, so dropping zeros cannot reach the integer
  // digits: 120.0000 becomes 120. and then 120.
  QString s = Format(4);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  return s;
}

QString TCurrency::Format(int decimals) const {
  decimals = qBound(0, decimals, 4);
  const qint64 v = value;
  const bool negative = v < 0;
  // Negating the lowest qint64 would overflow, and FromRaw can supply it. Adding one first and
  // giving it back as unsigned avoids that.
  quint64 a = negative ? quint64(-(v + 1)) + 1 : quint64(v);
  static const quint64 pow10[] = {1, 10, 100, 1000, 10000};
  const quint64 unit = pow10[4 - decimals];
  // 12.345 with two decimals: a is 123450 and unit is 100, so (123450 + 50) / 100 gives 1235,
  // shown as 12.35.
  a = (a + unit / 2) / unit;  // round half away from zero to the shown decimals
  // Digits written backwards into a small buffer: grids format many amounts.
  char16_t buf[32];
  int n = 0;
  quint64 rest = a;
  for (int d = 0; d < decimals; ++d) {
    buf[n++] = char16_t(u'0' + rest % 10);
    rest /= 10;
  }
  if (decimals > 0) buf[n++] = u'.';
  // Runs at least once, so an amount below one still gets its zero before the point.
  do {
    buf[n++] = char16_t(u'0' + rest % 10);
    rest /= 10;
  } while (rest);
  // Tests the rounded magnitude: -0.001 with two decimals shows 0.00 without a sign.
  if (negative && a != 0) buf[n++] = u'-';
  QString s(n, Qt::Uninitialized);
  QChar* out = s.data();
  for (int i = 0; i < n; ++i) out[i] = QChar(buf[n - 1 - i]);
  return s;
}

// --- TField ------------------------------------------------------------------

namespace {

// Currency values made by callers (QVariant::fromValue) convert as well.
[[maybe_unused]] const bool kCurrencyConversions = (endo::db::RegisterCurrencyConversions(), true);

bool IsCurrencyVariant(const QVariant& v) { return v.metaType() == QMetaType::fromType<TCurrency>(); }

bool IsTextType(TFieldType t) {
  return t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo || t == ftFmtMemo;
}

// Days from the host framework's day zero (1899-12-30) to 1970-01-01.
constexpr qint64 kDayZeroOffset = 25569;
constexpr qint64 kMsPerDay = 86'400'000;

// A text read as a number only when all of it is one.
bool TextNumber(const QString& text, double* out) {
  bool ok = false;
  *out = text.trimmed().toDouble(&ok);
  return ok;
}

}  // namespace

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size)
    : dataSet_(dataSet), fieldName_(fieldName), dataType_(type), size_(size) {}

// Does not return. Callers depend on that: in AsLargeInt a return would run on into the next case.
void TField::ConvertError(const QString& text, const char* what) const {
  throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QString::fromLatin1(what)).toStdString());
}

void TField::SetFieldKind(TFieldKind v) {
  if (dataSet_ && dataSet_->Active())
    throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
  fieldKind_ = v;
}

void TField::SetDisplayLabel(const QString& v) {
  displayLabel_ = v;
  // Label, width, visibility and alignment are all announced as a layout change, so that whatever
  // shows the field can lay itself out again.
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetDisplayWidth(int v) {
  displayWidth_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetVisible(bool v) {
  visible_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetAlignment(TAlignment v) {
  alignment_ = v;
  alignmentSet_ = true;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

bool TField::IsValidChar(QChar) const { return true; }

// A lookup field may be changed when it names at least one key field and each of them exists and
// may itself be changed. A data field needs a column in the result and the name of its origin;
// fields of other kinds are refused.
bool TField::CanModify() const {
  if (readOnly_ || !dataSet_ || !dataSet_->CanModify()) return false;
  if (fieldKind_ == fkLookup) {
    for (const QString& n : keyFields_.split(';', Qt::SkipEmptyParts))
      if (TField* k = dataSet_->FindField(n.trimmed()); !k || !k->CanModify()) return false;
    return !keyFields_.isEmpty();
  }
  return fieldKind_ == fkData && Bound() && !originName_.isEmpty();
}

const DbRow* TField::Row() const { return cell_ >= 0 ? dataSet_->ActiveRow() : nullptr; }

// Null stands for three cases alike: the field has no column in the result, there is no active
// row, or the cell holds null. A non-null result also means that Row() is not null, which the
// readers below use without a further test.
const DbCell* TField::Cell() const {
  const DbRow* r = Row();
  if (!r) return nullptr;
  const DbCell& c = r->cells[size_t(cell_)];
  return c.kind == DbCell::Null ? nullptr : &c;
}

bool TField::IsNull() const { return Cell() == nullptr; }

void TField::Clear() { AssignCell(QVariant()); }

QString TField::DateTimeToText(const QDateTime& v) { return endo::db::DateTimeStorageText(v); }

QDateTime TField::TextToDateTime(const QString& text) {
  return endo::db::ParseDateText(text, endo::db::kFieldDatePatterns);
}

QVariant TField::Value() const {
  const DbCell* c = Cell();
  if (!c) return QVariant();
  switch (c->kind) {
    case DbCell::Integer:
      return QVariant(qlonglong(c->i));
    case DbCell::Real:
      return c->d;
    case DbCell::Blob:
      return Row()->Bytes(cell_);
    case DbCell::DateTime:
      return endo::db::DateTimeFromCompact(c->i);
    default:
      return Row()->Text(cell_);
  }
}

QString TField::AsString() const { return Cell() ? Row()->Text(cell_) : QString(); }

QString TField::FormatText(bool) const { return AsString(); }

// OnGetText runs for a null value too, starting from an empty text, so a handler can show
// something in its place.
QString TField::GetText(bool display) const {
  QString text = IsNull() ? QString() : FormatText(display);
  if (OnGetText) OnGetText(const_cast<TField*>(this), text, display);
  return text;
}

// With a handler set nothing is stored here: the handler has to assign the value itself.
void TField::SetText(const QString& v) {
  if (OnSetText)
    OnSetText(this, v);
  else
    SetAsString(v);
}

// Null and blob cells read as 0, but text that is no number throws, whereas AsFloat gives 0 for
// it.
qint64 TField::AsLargeInt() const {
  const DbCell* c = Cell();
  if (!c) return 0;
  switch (c->kind) {
    case DbCell::Integer:
      return c->i;
    case DbCell::Real:
      return qint64(std::llround(c->d));
    case DbCell::Text: {
      const QString t = Row()->Text(cell_).trimmed();
      bool ok = false;
      // Tried as an integer first, because a double holds whole numbers exactly only up to 2^53.
      // Text such as "12.6" then goes through the double and gives 13.
      const qint64 v = t.toLongLong(&ok);
      if (ok) return v;
      const double d = t.toDouble(&ok);
      if (ok) return qint64(std::llround(d));
      ConvertError(t, "integer value");
    }
    case DbCell::DateTime:
      // Gives the day number without the time of day; floor instead of truncation keeps that right
      // for dates before day zero.
      return qint64(std::floor(AsFloat()));
    default:
      return 0;
  }
}

double TField::AsFloat() const {
  const DbCell* c = Cell();
  if (!c) return 0;
  switch (c->kind) {
    case DbCell::Integer:
      return double(c->i);
    case DbCell::Real:
      return c->d;
    case DbCell::Text: {
      double d = 0;
      return TextNumber(Row()->Text(cell_), &d) ? d : 0;
    }
    case DbCell::DateTime:  // days since the host framework's day zero
      // The cell counts milliseconds from 1970-01-01: 129600000 is 1.5 days, so the result is
      // 25570.5, noon on 1970-01-02.
      return double(c->i) / double(kMsPerDay) + double(kDayZeroOffset);
    default:
      return 0;
  }
}

bool TField::AsBoolean() const {
  const DbCell* c = Cell();
  if (!c) return false;
  switch (c->kind) {
    case DbCell::Integer:
      return c->i != 0;
    case DbCell::Real:
      return c->d != 0;
    case DbCell::Text: {
      const QString t = Row()->Text(cell_).trimmed().toLower();
      // Text that is neither one of these words nor a number converts to 0 and so reads as false.
      return t == "true" || t == "yes" || t == "on" || (t.toDouble() != 0);
    }
    default:
      return false;
  }
}

QDateTime TField::AsDateTime() const {
  const DbCell* c = Cell();
  if (!c) return QDateTime();
  if (c->kind == DbCell::DateTime) return endo::db::DateTimeFromCompact(c->i);
  if (c->kind == DbCell::Text) return TextToDateTime(Row()->Text(cell_));
  return QDateTime();
}

TCurrency TField::AsCurrency() const {
  const DbCell* c = Cell();
  if (!c) return TCurrency();
  if (c->kind == DbCell::Integer) return TCurrency::FromInt(c->i);
  if (c->kind == DbCell::Real) return TCurrency::FromDouble(c->d);
  if (c->kind == DbCell::Text) {
    TCurrency v;
    if (TCurrency::TryParse(Row()->Text(cell_), &v)) return v;
  }
  return TCurrency();
}

QByteArray TField::AsBytes() const { return Cell() ? Row()->Bytes(cell_) : QByteArray(); }

void TField::SetValue(const QVariant& v) { AssignCell(v); }

void TField::SetAsString(const QString& v) { AssignCell(v); }

void TField::SetAsInteger(qint64 v) { AssignCell(QVariant(qlonglong(v))); }
void TField::SetAsFloat(double v) { AssignCell(v); }
void TField::SetAsBoolean(bool v) { AssignCell(v); }
// An invalid date is stored as null, not refused.
void TField::SetAsDateTime(const QDateTime& v) { AssignCell(v.isValid() ? QVariant(v) : QVariant()); }
void TField::SetAsBytes(const QByteArray& v) { AssignCell(v); }
void TField::SetAsCurrency(TCurrency v) { AssignCell(QVariant::fromValue(v)); }

// The one way into a cell for the setters. Text for a field of another type takes a detour through
// SetAsString and comes back here as a typed value; steps that fail before the store leave the old
// value in place.
void TField::AssignCell(const QVariant& v) {
  DbRow* r = dataSet_->EditRow();
  const bool calculating = dataSet_->State() == dsCalcFields;
  // While the data set calculates, data fields are refused and the read-only flag does not count,
  // so calculated fields can be filled even when users may not edit them.
  if (calculating ? fieldKind_ == fkData : readOnly_)
    throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName_));
  if (cell_ < 0) throw EDatabaseError(QStringLiteral("Field '%1' is not in the result").arg(fieldName_));
  const bool isNull = !v.isValid() || v.isNull();
  // The second pass must not bring a QString again, or the two functions would call each other
  // without end. A class whose SetAsString hands its text on unchanged therefore needs one of the
  // text types.
  if (!isNull && v.typeId() == QMetaType::QString && !IsTextType(dataType_) && dataType_ != ftUnknown &&
      fieldKind_ != fkLookup) {
    SetAsString(v.toString());  // parsed by the field's own rules, then stored here again
    return;
  }
  if (fieldKind_ == fkLookup && !calculating) {
    // The data set carries out the change of a lookup field, so the store, OnValidate and the
    // modified mark below are skipped for this field.
    dataSet_->SetLookupValue(this, v);
    return;
  }
  // The old cell stays readable (payload bytes are only ever appended), so a
  // refusing OnValidate puts it back.
  const DbCell old = r->cells[size_t(cell_)];
  if (isNull)
    r->SetNull(cell_);
  else
    StoreValue(*r, cell_, v);
  // Calculated values are neither validated nor reported as changes by the user.
  if (calculating) return;
  if (OnValidate) {
    try {
      // Runs after the store, so the handler reads the new value through the field. When it
      // throws, the data set is not told of a change.
      OnValidate(this);
    } catch (...) {
      r->cells[size_t(cell_)] = old;
      throw;
    }
  }
  dataSet_->SetFieldModified(this);
}

// Chooses the kind of cell by the type of the value, not of the field. The typed classes override
// it to keep their column to one kind.
void TField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      r.SetInteger(cell, v.toLongLong());
      break;
    case QMetaType::Bool:
      r.SetInteger(cell, v.toBool() ? -1 : 0);
      break;
    case QMetaType::Double:
      r.SetReal(cell, v.toDouble());
      break;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
      r.SetDateTime(cell, endo::db::CompactFromDateTime(v.toDateTime()));
      break;
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      r.SetUtf8(cell, b.constData(), size_t(b.size()), DbCell::Blob);
      break;
    }
    default:
      r.SetText(cell, v.toString());
  }
}

// --- text ----------------------------------------------------------------------

void TStringField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  // Dates and Booleans need their own branches: a text column gets the storage form of a date and
  // the words True or False, not Qt's conversions.
  if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
    r.SetText(cell, DateTimeToText(v.toDateTime()));
  else if (v.typeId() == QMetaType::Bool)
    r.SetText(cell, v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
  else
    r.SetText(cell, v.toString());
}

// --- numbers -------------------------------------------------------------------

void TNumericField::SetDisplayFormat(const QString& v) {
  displayFormat_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

// Judges one character by itself, so "1e-5" and "--" both pass here; the whole text is checked
// when it is assigned.
bool TNumericField::IsValidChar(QChar c) const {
  return c.isDigit() || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

QString TNumericField::PlainText() const { return AsString(); }

QString TNumericField::FormatText(bool display) const {
  // The edit format counts only for editing and only when set; otherwise the display format serves
  // both.
  const QString& fmt = display || editFormat_.isEmpty() ? displayFormat_ : editFormat_;
  return fmt.isEmpty() ? PlainText() : endo::db::FormatFloat(fmt, AsFloat());
}

QVariant TIntegerField::Value() const { return IsNull() ? QVariant() : QVariant(int(AsLargeInt())); }

bool TIntegerField::IsValidChar(QChar c) const { return c.isDigit() || c == '+' || c == '-'; }

void TIntegerField::SetAsString(const QString& v) {
  // Blank input means null, not 0. A fraction such as "12.5" is refused instead of being rounded.
  if (v.trimmed().isEmpty()) return Clear();
  bool ok = false;
  const qint64 i = v.trimmed().toLongLong(&ok);
  if (!ok) ConvertError(v, "integer value");
  AssignCell(QVariant(qlonglong(i)));
}

void TIntegerField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  bool ok = false;
  const qint64 i = v.typeId() == QMetaType::Bool ? (v.toBool() ? -1 : 0) : v.toLongLong(&ok);
  // The Boolean branch leaves ok false because it converts nothing, hence the second test of the
  // type.
  if (!ok && v.typeId() != QMetaType::Bool) ConvertError(v.toString(), "integer value");
  r.SetInteger(cell, i);
}

QVariant TLargeintField::Value() const { return IsNull() ? QVariant() : QVariant(AsLargeInt()); }

void TFloatField::SetPrecision(int v) {
  // A double carries 15 significant decimal digits reliably; more would show binary noise.
  precision_ = qBound(2, v, 15);
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TFloatField::SetCurrency(bool v) {
  currency_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

QVariant TFloatField::Value() const { return IsNull() ? QVariant() : QVariant(AsFloat()); }

void TFloatField::SetAsString(const QString& v) {
  if (v.trimmed().isEmpty()) return Clear();
  bool ok = false;
  const double d = v.trimmed().toDouble(&ok);
  if (!ok) ConvertError(v, "floating point value");
  AssignCell(d);
}

void TFloatField::StoreValue(DbRow& r, int cell, const QVariant& v) { r.SetReal(cell, v.toDouble()); }

QString TFloatField::PlainText() const { return QString::number(AsFloat(), 'g', precision_); }

QString TFloatField::FormatText(bool display) const {
  const QString& fmt = display || editFormat_.isEmpty() ? displayFormat_ : editFormat_;
  if (fmt.isEmpty() && currency_) return QString::number(AsFloat(), 'f', 2);
  return TNumericField::FormatText(display);
}

TCurrencyField::TCurrencyField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size)
    : TFloatField(dataSet, fieldName, type, size) {
  currency_ = true;
}

void TCurrencyField::SetAsString(const QString& v) {
  if (v.trimmed().isEmpty()) return Clear();
  TCurrency c;
  // Parsed as a decimal, not through a double, so the amount is exact, and "1,234.50" is taken
  // although a plain float field refuses the comma.
  if (!TCurrency::TryParse(v, &c)) ConvertError(v, "floating point value");
  SetAsCurrency(c);
}

QVariant TCurrencyField::Value() const {
  if (IsNull()) return QVariant();
  endo::db::RegisterCurrencyConversions();
  return QVariant::fromValue(AsCurrency());
}

// Whole numbers take the integer path because a detour through a double could lose digits of large
// ones. True becomes -1, as in the Boolean fields.
void TCurrencyField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  TCurrency c;
  if (IsCurrencyVariant(v))
    c = v.value<TCurrency>();
  else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
    c = TCurrency::FromInt(v.toLongLong());
  else if (v.typeId() == QMetaType::Bool)
    c = TCurrency::FromInt(v.toBool() ? -1 : 0);
  else
    c = TCurrency::FromDouble(v.toDouble());
  r.SetCurrency(cell, c);
}

QString TCurrencyField::PlainText() const { return AsCurrency().ToString(); }

// Without a pattern the text is built from the exact amount. With one it passes through a double,
// the type FormatFloat works on.
QString TCurrencyField::FormatText(bool display) const {
  const QString& fmt = display || editFormat_.isEmpty() ? displayFormat_ : editFormat_;
  if (fmt.isEmpty()) return currency_ ? AsCurrency().Format(2) : AsCurrency().ToString();
  return endo::db::FormatFloat(fmt, AsCurrency().ToDouble());
}

// --- Booleans ------------------------------------------------------------------

QVariant TBooleanField::Value() const { return IsNull() ? QVariant() : QVariant(AsBoolean()); }

// True counts as -1, the value StoreValue writes, so a number read from the field can be stored
// back unchanged.
qint64 TBooleanField::AsLargeInt() const { return IsNull() ? 0 : (AsBoolean() ? -1 : 0); }
double TBooleanField::AsFloat() const { return double(AsLargeInt()); }

QString TBooleanField::AsString() const {
  if (IsNull()) return QString();
  return AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
}

void TBooleanField::SetAsString(const QString& v) {
  const QString t = v.trimmed().toLower();
  // Blank input gives null, which AsBoolean reads as false but AsString shows as an empty text
  // instead of False.
  if (t.isEmpty()) return Clear();
  if (t == "true" || t == "1" || t == "-1" || t == "yes")
    AssignCell(true);
  else if (t == "false" || t == "0" || t == "no")
    AssignCell(false);
  else
    ConvertError(v, "boolean value");
}

void TBooleanField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  r.SetInteger(cell, v.toBool() ? -1 : 0);  // Jet's True
}

// --- dates ---------------------------------------------------------------------

void TDateTimeField::SetDisplayFormat(const QString& v) {
  displayFormat_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

bool TDateTimeField::IsValidChar(QChar c) const {
  return c.isDigit() || c == '-' || c == '/' || c == ':' || c == ' ' || c == '.';
}

QVariant TDateTimeField::Value() const {
  const DbCell* c = Cell();
  if (!c) return QVariant();
  const QDateTime d = AsDateTime();
  // Stored text that fits none of the date patterns is handed out as it is, so the caller still
  // sees what the column holds.
  return d.isValid() ? QVariant(d) : QVariant(Row()->Text(cell_));
}

QString TDateTimeField::AsString() const { return Cell() ? Row()->Text(cell_) : QString(); }

void TDateTimeField::SetAsString(const QString& v) {
  if (v.trimmed().isEmpty()) return Clear();
  const QDateTime d = TextToDateTime(v);
  if (!d.isValid()) ConvertError(v, "date and time");
  AssignCell(d);
}

void TDateTimeField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  const QDateTime d = v.toDateTime();
  // CompactFromDateTime needs a valid date. The throw comes before the row is touched, so the old
  // value stays.
  if (!d.isValid()) ConvertError(v.toString(), "date and time");
  r.SetDateTime(cell, endo::db::CompactFromDateTime(d));
}

QString TDateTimeField::FormatText(bool display) const {
  // The display format shapes shown text only. For editing, and for a value that is no valid date,
  // the stored text is given.
  if (display && !displayFormat_.isEmpty()) {
    const QDateTime d = AsDateTime();
    if (d.isValid()) return endo::db::FormatDateTime(displayFormat_, d);
  }
  return AsString();
}

// --- blobs and memos -------------------------------------------------------------

QVariant TBlobField::Value() const { return IsNull() ? QVariant() : QVariant(AsBytes()); }

// As a QByteArray the value passes the text detour in AssignCell and reaches StoreValue directly.
void TBlobField::SetAsString(const QString& v) { AssignCell(v.toUtf8()); }

void TBlobField::StoreValue(DbRow& r, int cell, const QVariant& v) {
  const QByteArray b = v.toByteArray();
  r.SetUtf8(cell, b.constData(), size_t(b.size()), DbCell::Blob);
}

// Stands for content of whatever size. A null blob does not get here, since GetText leaves its
// text empty.
QString TBlobField::FormatText(bool) const { return QStringLiteral("(BLOB)"); }

QVariant TMemoField::Value() const { return IsNull() ? QVariant() : QVariant(AsString()); }

void TMemoField::SetAsString(const QString& v) { AssignCell(v); }

// A memo is kept as a text cell, not as bytes like a blob, so its value, its assignment and its
// display all work on the text itself.
void TMemoField::StoreValue(DbRow& r, int cell, const QVariant& v) { r.SetText(cell, v.toString()); }

QString TMemoField::FormatText(bool) const { return AsString(); }
