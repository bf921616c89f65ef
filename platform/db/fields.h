#pragma once
// Fields of a data set: typed access to one column of the current record.
// Reads of a Null value give empty text, 0, false or an invalid date.
// Storage: text as UTF-8, integers and Booleans as integers (true is written
// as 1; any non-zero value reads as true), date/time as ISO text
// "yyyy-MM-dd hh:mm:ss" (a value at midnight is stored as "yyyy-MM-dd" so
// that dates written by date pickers and date literals compare equal),
// currency as a REAL rounded to ten-thousandths, blobs as bytes.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>

#include "platform/db/db_types.h"

class TDataSet;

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

  QString DisplayLabel() const { return displayLabel_.isEmpty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const QString& v);
  QString DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const;
  void SetDisplayWidth(int v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v) { readOnly_ = v; }
  bool Required() const { return required_; }
  void SetRequired(bool v) { required_ = v; }
  int Alignment() const;  // 0 left, 1 right, 2 centre (numbers are right-aligned)
  bool IsBlob() const { return dataType_ == ftBlob || dataType_ == ftMemo || dataType_ == ftGraphic; }
  bool CanModify() const;

  // Base table column this field reads from (empty for expressions).
  QString OriginTable() const { return originTable_; }
  QString OriginName() const { return originName_; }

  bool IsNull() const;
  void Clear();  // sets Null
  virtual QVariant Value() const;
  virtual void SetValue(const QVariant& v);
  virtual QString AsString() const;
  virtual void SetAsString(const QString& v);
  qint64 AsLargeInt() const;
  int AsInteger() const { return int(AsLargeInt()); }
  void SetAsInteger(qint64 v);
  double AsFloat() const;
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
  // Text as shown in a grid or label (OnGetText may change it).
  virtual QString DisplayText() const;
  QString Text() const { return DisplayText(); }
  void SetText(const QString& v) { SetAsString(v); }

  std::function<void(TField* sender)> OnChange;
  std::function<void(TField* sender)> OnValidate;
  std::function<void(TField* sender, QString& text, bool displayText)> OnGetText;

  // Conversions shared by the data sets (ISO date texts, Boolean texts).
  static QString DateTimeToText(const QDateTime& v);
  static QDateTime TextToDateTime(const QString& text);  // invalid when not a date

 protected:
  friend class TDataSet;
  void AssignCell(const QVariant& v);  // stores v converted to this field's type

  TDataSet* dataSet_;
  QString fieldName_;
  TFieldType dataType_;
  int size_;
  int index_ = 0;
  QString displayLabel_;
  int displayWidth_ = -1;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  QString originTable_;
  QString originName_;
};

class TStringField : public TField {
 public:
  using TField::TField;
};
class TWideStringField : public TStringField {
 public:
  using TStringField::TStringField;
};
class TIntegerField : public TField {
 public:
  using TField::TField;
};
class TSmallintField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};
class TLargeintField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};
class TAutoIncField : public TIntegerField {
 public:
  using TIntegerField::TIntegerField;
};
class TBooleanField : public TField {
 public:
  using TField::TField;
};
class TFloatField : public TField {
 public:
  using TField::TField;
};
class TCurrencyField : public TFloatField {
 public:
  using TFloatField::TFloatField;
};
class TDateTimeField : public TField {
 public:
  using TField::TField;
};
class TDateField : public TDateTimeField {
 public:
  using TDateTimeField::TDateTimeField;
};
class TBlobField : public TField {
 public:
  using TField::TField;
};
class TMemoField : public TBlobField {
 public:
  using TBlobField::TBlobField;
};
