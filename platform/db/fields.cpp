#include "platform/db/fields.h"

#include <QDate>
#include <cmath>

#include "platform/db/data_set.h"
#include "platform/db/jet_dialect.h"

using endo::db::DbCell;
using endo::db::DbRow;

// --- TCurrency ---------------------------------------------------------------

TCurrency TCurrency::FromDouble(double v) { return TCurrency{qint64(std::llround(v * 10000.0))}; }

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
      if (units > (Q_INT64_C(922337203685477) - d) / 10) return false;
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
  const qint64 raw = units * 10000 + frac;
  out->value = negative ? -raw : raw;
  return true;
}

QString TCurrency::ToString() const {
  QString s = Format(4);
  while (s.endsWith('0')) s.chop(1);
  if (s.endsWith('.')) s.chop(1);
  return s;
}

QString TCurrency::Format(int decimals) const {
  decimals = qBound(0, decimals, 4);
  qint64 v = value;
  const bool negative = v < 0;
  quint64 a = negative ? quint64(-(v + 1)) + 1 : quint64(v);
  static const quint64 pow10[] = {1, 10, 100, 1000, 10000};
  const quint64 unit = pow10[4 - decimals];
  a = (a + unit / 2) / unit;  // round half away from zero to the shown decimals
  const quint64 scale = pow10[decimals];
  QString s = QString::number(a / scale);
  if (decimals > 0) s += '.' + QStringLiteral("%1").arg(a % scale, decimals, 10, QLatin1Char('0'));
  return negative && a != 0 ? '-' + s : s;
}

// --- TField ------------------------------------------------------------------

namespace {
bool IsTextType(TFieldType t) {
  return t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo || t == ftFmtMemo;
}
bool IsIntType(TFieldType t) {
  return t == ftInteger || t == ftSmallint || t == ftWord || t == ftAutoInc || t == ftLargeint;
}
bool IsDateType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }
bool IsCurrencyType(TFieldType t) { return t == ftCurrency || t == ftBCD; }
bool IsBlobType(TFieldType t) {
  return t == ftBlob || t == ftGraphic || t == ftBytes || t == ftVarBytes || t == ftTypedBinary;
}

double CellDouble(const DbRow& r, int c) {
  const DbCell& cell = r.cells[size_t(c)];
  switch (cell.kind) {
    case DbCell::Integer: return double(cell.i);
    case DbCell::Real: return cell.d;
    case DbCell::Text: return r.Text(c).trimmed().toDouble();
    default: return 0;
  }
}

[[noreturn]] void ConvertError(const QString& text, const char* what) {
  throw EConvertError(QStringLiteral("'%1' is not a valid %2").arg(text, QString::fromLatin1(what)).toStdString());
}
}  // namespace

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size)
    : dataSet_(dataSet), fieldName_(fieldName), dataType_(type), size_(size) {}

void TField::SetDisplayLabel(const QString& v) {
  displayLabel_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

int TField::DisplayWidth() const {
  if (displayWidth_ >= 0) return displayWidth_;
  if (IsTextType(dataType_) && dataType_ != ftMemo && size_ > 0) return size_;
  if (IsDateType(dataType_)) return 19;
  if (dataType_ == ftBoolean) return 5;
  if (IsIntType(dataType_)) return 11;
  if (dataType_ == ftFloat || IsCurrencyType(dataType_)) return 15;
  return 10;
}

void TField::SetDisplayWidth(int v) {
  displayWidth_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

void TField::SetVisible(bool v) {
  visible_ = v;
  if (dataSet_) dataSet_->DataEvent(deLayoutChange);
}

int TField::Alignment() const {
  return (IsIntType(dataType_) || dataType_ == ftFloat || IsCurrencyType(dataType_)) ? 1 : 0;
}

bool TField::CanModify() const {
  return !readOnly_ && dataSet_ && dataSet_->CanModify() && !originName_.isEmpty();
}

bool TField::IsNull() const {
  const DbRow* r = dataSet_->ActiveRow();
  return !r || r->IsNull(index_);
}

void TField::Clear() { AssignCell(QVariant()); }

QString TField::DateTimeToText(const QDateTime& v) { return endo::db::DateTimeStorageText(v); }

QDateTime TField::TextToDateTime(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return QDateTime();
  static const char* formats[] = {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", "yyyy-M-d H:m:s", "yyyy-M-d H:m",
                                  "yyyy-M-d", "yyyy/M/d H:m:s", "yyyy/M/d", "yyyy-MM-ddThh:mm:ss",
                                  "yyyy-MM-dd hh:mm:ss.zzz"};
  for (const char* f : formats) {
    const QString fmt = QString::fromLatin1(f);
    if (!fmt.contains('H') && !fmt.contains('h')) {
      const QDate d = QDate::fromString(t, fmt);
      if (d.isValid()) return QDateTime(d, QTime(0, 0));
    } else {
      const QDateTime dt = QDateTime::fromString(t, fmt);
      if (dt.isValid()) return dt;
    }
  }
  const QTime time = QTime::fromString(t, QStringLiteral("H:m:s"));
  if (time.isValid()) return QDateTime(QDate(1899, 12, 30), time);
  return QDateTime();
}

QVariant TField::Value() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r || r->IsNull(index_)) return QVariant();
  if (IsTextType(dataType_)) return r->Text(index_);
  if (IsIntType(dataType_)) return dataType_ == ftLargeint ? QVariant(AsLargeInt()) : QVariant(int(AsLargeInt()));
  if (dataType_ == ftBoolean) return AsBoolean();
  if (dataType_ == ftFloat) return AsFloat();
  if (IsCurrencyType(dataType_)) return AsCurrency().ToDouble();
  if (IsDateType(dataType_)) {
    const QDateTime d = AsDateTime();
    return d.isValid() ? QVariant(d) : QVariant(r->Text(index_));
  }
  if (IsBlobType(dataType_)) return r->Bytes(index_);
  const DbCell& cell = r->cells[size_t(index_)];
  switch (cell.kind) {
    case DbCell::Integer: return QVariant(qlonglong(cell.i));
    case DbCell::Real: return cell.d;
    case DbCell::Blob: return r->Bytes(index_);
    default: return r->Text(index_);
  }
}

QString TField::AsString() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r || r->IsNull(index_)) return QString();
  if (dataType_ == ftBoolean) return AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
  if (IsCurrencyType(dataType_)) return AsCurrency().ToString();
  if (IsDateType(dataType_)) {
    const QDateTime d = AsDateTime();
    return d.isValid() ? DateTimeToText(d) : r->Text(index_);
  }
  return r->Text(index_);
}

QString TField::DisplayText() const {
  QString text;
  const DbRow* r = dataSet_->ActiveRow();
  if (r && !r->IsNull(index_)) {
    if (IsCurrencyType(dataType_)) text = AsCurrency().Format(2);
    else if (IsBlobType(dataType_)) text = QStringLiteral("(BLOB)");
    else text = AsString();
  }
  if (OnGetText) {
    QString t = text;
    OnGetText(const_cast<TField*>(this), t, true);
    return t;
  }
  return text;
}

qint64 TField::AsLargeInt() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r) return 0;
  const DbCell& cell = r->cells[size_t(index_)];
  switch (cell.kind) {
    case DbCell::Integer: return cell.i;
    case DbCell::Real: return qint64(std::llround(cell.d));
    case DbCell::Text: {
      const QString t = r->Text(index_).trimmed();
      bool ok = false;
      const qint64 v = t.toLongLong(&ok);
      if (ok) return v;
      const double d = t.toDouble(&ok);
      if (ok) return qint64(std::llround(d));
      ConvertError(t, "integer value");
    }
    default: return 0;
  }
}

double TField::AsFloat() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r) return 0;
  if (IsCurrencyType(dataType_)) return AsCurrency().ToDouble();
  return CellDouble(*r, index_);
}

bool TField::AsBoolean() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r) return false;
  const DbCell& cell = r->cells[size_t(index_)];
  switch (cell.kind) {
    case DbCell::Integer: return cell.i != 0;
    case DbCell::Real: return cell.d != 0;
    case DbCell::Text: {
      const QString t = r->Text(index_).trimmed().toLower();
      return t == "true" || t == "yes" || t == "on" || (t.toDouble() != 0);
    }
    default: return false;
  }
}

QDateTime TField::AsDateTime() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r || r->IsNull(index_)) return QDateTime();
  return TextToDateTime(r->Text(index_));
}

TCurrency TField::AsCurrency() const {
  const DbRow* r = dataSet_->ActiveRow();
  if (!r) return TCurrency();
  const DbCell& cell = r->cells[size_t(index_)];
  if (cell.kind == DbCell::Integer) return TCurrency::FromInt(cell.i);
  if (cell.kind == DbCell::Real) return TCurrency::FromDouble(cell.d);
  if (cell.kind == DbCell::Text) {
    TCurrency c;
    if (TCurrency::TryParse(r->Text(index_), &c)) return c;
  }
  return TCurrency();
}

QByteArray TField::AsBytes() const {
  const DbRow* r = dataSet_->ActiveRow();
  return r ? r->Bytes(index_) : QByteArray();
}

void TField::SetValue(const QVariant& v) { AssignCell(v); }

void TField::SetAsString(const QString& v) {
  if (v.isEmpty() && !IsTextType(dataType_)) {
    AssignCell(QVariant());
    return;
  }
  if (IsIntType(dataType_)) {
    bool ok = false;
    const qint64 i = v.trimmed().toLongLong(&ok);
    if (!ok) ConvertError(v, "integer value");
    AssignCell(QVariant(qlonglong(i)));
  } else if (dataType_ == ftBoolean) {
    const QString t = v.trimmed().toLower();
    if (t == "true" || t == "1" || t == "-1" || t == "yes") AssignCell(true);
    else if (t == "false" || t == "0" || t == "no") AssignCell(false);
    else ConvertError(v, "boolean value");
  } else if (dataType_ == ftFloat) {
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok) ConvertError(v, "floating point value");
    AssignCell(d);
  } else if (IsCurrencyType(dataType_)) {
    TCurrency c;
    if (!TCurrency::TryParse(v, &c)) ConvertError(v, "floating point value");
    SetAsCurrency(c);
  } else if (IsDateType(dataType_)) {
    const QDateTime d = TextToDateTime(v);
    if (!d.isValid()) ConvertError(v, "date and time");
    AssignCell(d);
  } else if (IsBlobType(dataType_)) {
    AssignCell(v.toUtf8());
  } else {
    AssignCell(v);
  }
}

void TField::SetAsInteger(qint64 v) { AssignCell(QVariant(qlonglong(v))); }
void TField::SetAsFloat(double v) { AssignCell(v); }
void TField::SetAsBoolean(bool v) { AssignCell(v); }
void TField::SetAsDateTime(const QDateTime& v) { AssignCell(v.isValid() ? QVariant(v) : QVariant()); }
void TField::SetAsBytes(const QByteArray& v) { AssignCell(v); }

void TField::SetAsCurrency(TCurrency v) {
  DbRow* r = dataSet_->EditRow();
  if (readOnly_) throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName_));
  if (v.value % 10000 == 0) r->SetInteger(index_, v.value / 10000);
  else r->SetReal(index_, v.ToDouble());
  dataSet_->SetFieldModified(this);
}

void TField::AssignCell(const QVariant& v) {
  DbRow* r = dataSet_->EditRow();
  if (readOnly_) throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fieldName_));
  const bool isNull = !v.isValid() || v.isNull();
  if (isNull) {
    r->SetNull(index_);
  } else if (v.typeId() == QMetaType::QString && !IsTextType(dataType_) && dataType_ != ftUnknown) {
    SetAsString(v.toString());
    return;
  } else if (IsTextType(dataType_)) {
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
      r->SetText(index_, DateTimeToText(v.toDateTime()));
    else if (v.typeId() == QMetaType::Bool)
      r->SetText(index_, v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    else
      r->SetText(index_, v.toString());
  } else if (IsIntType(dataType_)) {
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (!ok) ConvertError(v.toString(), "integer value");
    r->SetInteger(index_, i);
  } else if (dataType_ == ftBoolean) {
    r->SetInteger(index_, v.toBool() ? 1 : 0);
  } else if (dataType_ == ftFloat) {
    r->SetReal(index_, v.toDouble());
  } else if (IsCurrencyType(dataType_)) {
    SetAsCurrency(TCurrency::FromDouble(v.toDouble()));
    return;
  } else if (IsDateType(dataType_)) {
    const QDateTime d = v.toDateTime();
    if (!d.isValid()) ConvertError(v.toString(), "date and time");
    r->SetText(index_, DateTimeToText(d));
  } else if (IsBlobType(dataType_)) {
    const QByteArray b = v.toByteArray();
    r->SetUtf8(index_, b.constData(), size_t(b.size()), DbCell::Blob);
  } else {
    switch (v.typeId()) {
      case QMetaType::Int: case QMetaType::LongLong: case QMetaType::Bool: case QMetaType::UInt:
        r->SetInteger(index_, v.toLongLong());
        break;
      case QMetaType::Double: r->SetReal(index_, v.toDouble()); break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        r->SetUtf8(index_, b.constData(), size_t(b.size()), DbCell::Blob);
        break;
      }
      default: r->SetText(index_, v.toString());
    }
  }
  dataSet_->SetFieldModified(this);
}
