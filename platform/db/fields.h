#pragma once
// Fields of a data set: typed access to one column of the current record.
// Reads of a Null value give empty text, 0, false or an invalid date.
// Storage: text as UTF-8, integers as integers, Booleans as Jet's -1 (true)
// and 0 (any non-zero value reads as true), date/time as ISO text
// "yyyy-MM-dd hh:mm:ss" (a value at midnight is stored as "yyyy-MM-dd" so
// that dates written by date pickers and date literals compare equal),
// currency as an INTEGER when whole, else a REAL rounded to ten-thousandths
// (see TCurrency), blobs as bytes. A date read
// from the database is decoded once, when the rows are read, into a compact
// number (see platform/base/date_time_text.h); reads never parse text.
//
// Lifetime: fields belong to their data set and live until it is destroyed
// (or ClearFields). Close keeps them; the next Open binds them again to the
// result's columns by name (see TDataSet::Open), so a grid column or a
// report binding may hold a TField* across close, open and refresh.
//
// Each kind of field is a subclass carrying its own conversions, display
// formatting and valid input characters.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

#include "platform/base/alignment.h"
#include "platform/db/db_types.h"

class TDataSet;
namespace endo::db {
struct DbRow;
struct DbCell;
}  // namespace endo::db

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField {
 public:
  TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  QString FieldName() const { return fieldName_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  int Index() const { return index_; }  // position in TDataSet::Fields()
  int FieldNo() const { return index_ + 1; }
  TFieldKind FieldKind() const { return fieldKind_; }
  // Only while the data set is closed (throws otherwise).
  void SetFieldKind(TFieldKind v);
  // False for a data field whose column is missing from the current result.
  bool Bound() const { return cell_ >= 0; }

  QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const QString& v);
  QString DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return displayWidth_ >= 0 ? displayWidth_ : DefaultDisplayWidth(); }
  void SetDisplayWidth(int v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  // Numbers are right-aligned unless set otherwise.
  TAlignment Alignment() const { return alignmentSet_ ? alignment_ : DefaultAlignment(); }
  void SetAlignment(TAlignment v);
  // The mask the data-aware editors apply while the field is edited.
  QString EditMask() const { return editMask_; }
  void SetEditMask(const QString& v) { editMask_ = v; }
  // Whether an editor may take this character for the field.
  virtual bool IsValidChar(QChar c) const;
  bool IsBlob() const { return dataType_ == ftBlob || dataType_ == ftMemo || dataType_ == ftGraphic; }
  bool CanModify() const;

  // Base table column this field reads from (empty for expressions).
  QString OriginTable() const { return originTable_; }
  QString OriginName() const { return originName_; }

  // Lookup fields (FieldKind fkLookup): the value of LookupResultField of
  // the LookupDataSet record whose LookupKeyFields equal this data set's
  // KeyFields (names separated by ";").
  QString KeyFields() const { return keyFields_; }
  void SetKeyFields(const QString& v) { keyFields_ = v; }
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* v) { lookupDataSet_ = v; }
  QString LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const QString& v) { lookupKeyFields_ = v; }
  QString LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const QString& v) { lookupResultField_ = v; }

  bool IsNull() const;
  void Clear();  // sets Null
  virtual QVariant Value() const;
  void SetValue(const QVariant& v);
  virtual QString AsString() const;
  virtual void SetAsString(const QString& v);
  virtual qint64 AsLargeInt() const;
  int AsInteger() const { return int(AsLargeInt()); }
  void SetAsInteger(qint64 v);
  virtual double AsFloat() const;
  void SetAsFloat(double v);
  bool AsBoolean() const;
  void SetAsBoolean(bool v);
  QDateTime AsDateTime() const;
  void SetAsDateTime(const QDateTime& v);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency v);
  QByteArray AsBytes() const;
  void SetAsBytes(const QByteArray& v);
  QVariant AsVariant() const { return Value(); }
  // Text as shown in a grid or label: OnGetText, else DisplayFormat.
  QString DisplayText() const { return GetText(true); }
  // Text as edited: OnGetText, else EditFormat. Setting it goes through
  // OnSetText when assigned, else SetAsString.
  QString Text() const { return GetText(false); }
  void SetText(const QString& v);

  std::function<void(TField* sender)> OnChange;
  // Called with the new value already readable through the field, before
  // it counts as stored: an exception here restores the old value.
  std::function<void(TField* sender)> OnValidate;
  std::function<void(TField* sender, QString& text, bool displayText)> OnGetText;
  std::function<void(TField* sender, const QString& text)> OnSetText;

  // Conversions shared by the data sets (ISO date texts).
  static QString DateTimeToText(const QDateTime& v);
  static QDateTime TextToDateTime(const QString& text);  // invalid when not a date

 protected:
  friend class TDataSet;
  // The cell this field reads now (nullptr: no record, unbound or Null).
  const endo::db::DbCell* Cell() const;
  const endo::db::DbRow* Row() const;
  // Stores v converted to this field's type; validates and notifies.
  void AssignCell(const QVariant& v);
  // Writes v (not Null) into the cell; the subclass decides the form.
  virtual void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v);
  virtual QString FormatText(bool display) const;  // the text of a non-Null value
  virtual int DefaultDisplayWidth() const { return 10; }
  virtual TAlignment DefaultAlignment() const { return taLeftJustify; }
  [[noreturn]] void ConvertError(const QString& text, const char* what) const;
  QString GetText(bool display) const;

  TDataSet* dataSet_;
  QString fieldName_;
  TFieldType dataType_;
  int size_;
  int index_ = 0;
  int cell_ = -1;  // cell of the record this field reads (-1: unbound)
  TFieldKind fieldKind_ = fkData;
  QString displayLabel_;
  int displayWidth_ = -1;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  bool alignmentSet_ = false;
  TAlignment alignment_ = taLeftJustify;
  QString editMask_;
  QString originTable_;
  QString originName_;
  QString keyFields_, lookupKeyFields_, lookupResultField_;
  TDataSet* lookupDataSet_ = nullptr;
};

class TStringField : public TField {
 public:
  using TField::TField;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  int DefaultDisplayWidth() const override { return size_ > 0 ? size_ : 10; }
};
class TWideStringField : public TStringField {
 public:
  using TStringField::TStringField;
};

// Numbers: DisplayFormat and EditFormat take the host framework's number
// patterns ("0.00", "#,##0.00", sections "pos;neg;zero", quoted literals).
class TNumericField : public TField {
 public:
  using TField::TField;
  QString DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const QString& v);
  QString EditFormat() const { return editFormat_; }
  void SetEditFormat(const QString& v) { editFormat_ = v; }
  bool IsValidChar(QChar c) const override;

 protected:
  QString FormatText(bool display) const override;
  virtual QString PlainText() const;  // text without a format
  TAlignment DefaultAlignment() const override { return taRightJustify; }
  QString displayFormat_, editFormat_;
};

class TIntegerField : public TNumericField {
 public:
  using TNumericField::TNumericField;
  QVariant Value() const override;
  void SetAsString(const QString& v) override;
  bool IsValidChar(QChar c) const override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  int DefaultDisplayWidth() const override { return 11; }
};
class TSmallintField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};
class TLargeintField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
  QVariant Value() const override;
};
class TAutoIncField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};

class TFloatField : public TNumericField {
 public:
  using TNumericField::TNumericField;
  // Significant digits of the display without a format (15 by default).
  int Precision() const { return precision_; }
  void SetPrecision(int v);
  // Shown as money (two decimals) when no DisplayFormat is set.
  bool Currency() const { return currency_; }
  void SetCurrency(bool v);
  QVariant Value() const override;
  void SetAsString(const QString& v) override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString PlainText() const override;
  QString FormatText(bool display) const override;
  int DefaultDisplayWidth() const override { return 15; }
  int precision_ = 15;
  bool currency_ = false;
};

// Exact amounts in ten-thousandths. Value() and AsCurrency() are exact:
// Value() holds a TCurrency (see db_types.h for its conversions); AsFloat()
// gives the nearest double.
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size);
  QVariant Value() const override;
  void SetAsString(const QString& v) override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString PlainText() const override;
  QString FormatText(bool display) const override;
};

class TBooleanField : public TField {
 public:
  using TField::TField;
  QVariant Value() const override;
  QString AsString() const override;
  void SetAsString(const QString& v) override;
  qint64 AsLargeInt() const override;  // True reads as -1, as Jet's
  double AsFloat() const override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString FormatText(bool) const override { return AsString(); }
  int DefaultDisplayWidth() const override { return 5; }
};

// Dates: DisplayFormat takes date patterns (yyyy, mm, dd, hh, nn, ss; "m"
// after an hour is minutes).
class TDateTimeField : public TField {
 public:
  using TField::TField;
  QString DisplayFormat() const { return displayFormat_; }
  void SetDisplayFormat(const QString& v);
  QVariant Value() const override;
  QString AsString() const override;
  void SetAsString(const QString& v) override;
  bool IsValidChar(QChar c) const override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString FormatText(bool display) const override;
  int DefaultDisplayWidth() const override { return 19; }
  QString displayFormat_;
};
class TDateField : public TDateTimeField {
 public:
  using TDateTimeField::TDateTimeField;
};

class TBlobField : public TField {
 public:
  using TField::TField;
  QVariant Value() const override;
  void SetAsString(const QString& v) override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString FormatText(bool display) const override;
};
class TMemoField : public TBlobField {
 public:
  using TBlobField::TBlobField;
  QVariant Value() const override;
  void SetAsString(const QString& v) override;

 protected:
  void StoreValue(endo::db::DbRow& row, int cell, const QVariant& v) override;
  QString FormatText(bool display) const override;
};
