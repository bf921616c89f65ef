#pragma once
// Report data sets: what a report's bands iterate over. TRMDataset is the
// abstract source with a record counter and an optional fixed record count;
// TRMUserDataset leaves every move to its events; TRMDBDataSet walks a data
// set of the database layer (directly or through a data source) and can limit
// the walk to the records before or from the current one.
//
// The page generator calls Init once, then First, then Eof and Next in turn,
// and Exit after the last record.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "platform/db/data_set.h"

class TStream;

enum TRangeBegin : quint8 { rbFirst = 0, rbCurrent = 1 };
enum TRangeEnd : quint8 { reLast = 0, reCurrent = 1, reCount = 2 };

using TRMNotifyEvent = std::function<void(QObject* Sender)>;
using TCheckEOFEvent = std::function<void(QObject* Sender, bool& Eof)>;

class TRMDataset : public QObject {
  Q_OBJECT
 public:
  explicit TRMDataset(QObject* owner = nullptr);

  TRangeBegin RangeBegin() const { return rangeBegin_; }
  void SetRangeBegin(TRangeBegin v) { rangeBegin_ = v; }
  TRangeEnd RangeEnd() const { return rangeEnd_; }
  void SetRangeEnd(TRangeEnd v) { rangeEnd_ = v; }
  int RangeEndCount() const { return rangeEndCount_; }
  void SetRangeEndCount(int v) { rangeEndCount_ = v; }

  TRMNotifyEvent OnFirst, OnNext, OnPrior;
  TCheckEOFEvent OnCheckEOF;
  // Records moved since First.
  int RecordIndex = 0;

  virtual void Init() {}
  virtual void Exit() {}
  virtual void First();
  virtual void Next();
  virtual void Prior();
  virtual bool Eof();

 private:
  TRangeBegin rangeBegin_ = rbFirst;
  TRangeEnd rangeEnd_ = reLast;
  int rangeEndCount_ = 0;
};

class TRMUserDataset : public TRMDataset {
  Q_OBJECT
 public:
  explicit TRMUserDataset(QObject* owner = nullptr) : TRMDataset(owner) {}
};

class TRMDBDataSet : public TRMDataset {
  Q_OBJECT
 public:
  explicit TRMDBDataSet(QObject* owner = nullptr);

  // Both references are cleared when the referenced object goes away.
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* v);  // clears DataSource
  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* v);  // a non-null value clears DataSet
  bool OpenDataSource() const { return openDataSource_; }
  void SetOpenDataSource(bool v) { openDataSource_ = v; }
  bool CloseDataSource() const { return closeDataSource_; }
  void SetCloseDataSource(bool v) { closeDataSource_ = v; }

  TRMNotifyEvent OnOpen, OnClose;
  // The record current when Init ran (empty when none is held).
  TBookmark Bookmark;
  bool AtRangeEnd = false;

  // The data source's data set when there is one, else DataSet; EDatabaseError
  // "Unable to open dataset " + name when neither exists.
  TDataSet* GetDataSet() const;
  void Open();
  void Close();

  void Init() override;
  void Exit() override;
  void First() override;
  void Next() override;
  void Prior() override;
  bool Eof() override;

 private:
  QPointer<TDataSet> dataSet_;
  QPointer<TDataSource> dataSource_;
  bool openDataSource_ = true;
  bool closeDataSource_ = false;
};

// True for blob, memo, graphic and the other binary field types.
bool RMIsBlobField(const TField* Field);
// Copies a blob field into a target: the text lines of a memo, a picture, or
// a stream (written from its position, then rewound to 0).
void RMAssignBlobField(const TField* Field, QStringList& Target);
void RMAssignBlobField(const TField* Field, QImage& Target);
void RMAssignBlobField(const TField* Field, TStream& Target);
// The data set's field names; a failure leaves List with what it got.
void RMGetFieldNames(const TDataSet* DataSet, QStringList& List);
// The names a field picker offers: the fields, or the columns a closed data
// set's statement would give.
void RMGetColumnNames(const TDataSet* DataSet, QStringList& List);
bool RMBookmarksEqual(const TDataSet* DataSet, const TBookmark& B1, const TBookmark& B2);
