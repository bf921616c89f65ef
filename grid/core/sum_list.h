#pragma once
// Running footer totals: one TDBSum per footer that shows a sum, an average
// or a count, kept up to date record by record while the data set is
// edited, and recalculated by a walk when it is opened or filtered anew.
// Amounts are 64-bit integers in ten-thousandths, rounded to nearest with
// ties to even; a total past that range is kept exactly behind them and
// shown as kFooterOverflowText, never as a wrapped-around amount.
#include <QVariant>
#include <functional>

#include "grid/editors/collection.h"
#include "platform/db/data_set.h"

class TDBSumListProducer;

enum TGroupOperation { goSum, goAvg, goCount };

// What a footer shows for a total that no 64-bit amount holds.
inline constexpr char kFooterOverflowText[] = "溢出";

// A total in ten-thousandths, exact well beyond the 64-bit range the footers
// show. Each step rounds once, to nearest with ties to even: in extended
// precision on the total, as the footers always have, while the total is a
// 64-bit amount; beyond it the step's own amount is rounded and added
// exactly. A value that is not a finite number (or a total past even this
// range) makes the total unknown until it is cleared.
class TWideTotal {
 public:
  TWideTotal() = default;
  explicit TWideTotal(qint64 v) : value_(v) {}
  // total := round(x + total)
  void AddRounded(long double x);
  void AddWhole(const TWideTotal& v);
  void SubtractWhole(const TWideTotal& v);
  // round(total / n); n > 0.
  TWideTotal Quotient(int n) const;
  // Known and within the 64-bit range.
  bool Fits() const;
  // The 64-bit amount; 0 when it does not fit.
  qint64 Amount() const { return Fits() ? qint64(value_) : 0; }

 private:
  __int128 value_ = 0;
  bool known_ = true;
};

class TDBSum : public TCollectionItem {
 public:
  explicit TDBSum(TCollection* collection) : TCollectionItem(collection) {}
  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& v);
  TGroupOperation GroupOperation() const { return groupOperation_; }
  void SetGroupOperation(TGroupOperation v);
  void Assign(const TCollectionItem& source) override;

  qint64 OldValue = 0;
  int NotNullCount = 0;
  qint64 SumValueAsSum = 0;
  QVariant OldVariant;
  qint64 SumValue = 0;
  // The total (the running sum behind an average too) is past the range of
  // SumValue: the footer shows kFooterOverflowText.
  bool Overflow = false;

 private:
  friend class TDBSumListProducer;
  // The exact totals behind OldValue, SumValueAsSum and SumValue; Publish
  // copies them out. A value the program wrote into one of those (an
  // external recalculation) is taken back first by Adopt.
  void Adopt();
  void Publish();
  TWideTotal old_, sumAsSum_, sum_;

  QString fieldName_;
  TGroupOperation groupOperation_ = goSum;
};

class TDBSumCollection : public TCollection {
 public:
  explicit TDBSumCollection(TDBSumListProducer* owner);
  TDBSumListProducer* Owner() const { return owner_; }
  TDBSum* Items(int index) const { return static_cast<TDBSum*>(Item(index)); }
  TDBSum* Add() { return static_cast<TDBSum*>(AddItem()); }
  // The first sum of Op over Name (without regard to case), or none.
  TDBSum* GetSumByOpAndFName(TGroupOperation op, const QString& name) const;
  void Update(TCollectionItem* item) override;

 protected:
  void Notify(TCollectionItem* item, bool added) override;

 private:
  TDBSumListProducer* owner_;
};

class TDBSumListProducer {
 public:
  // IsLoading and IsDesigning tell the owner's state; both false by default.
  TDBSumListProducer();
  virtual ~TDBSumListProducer();
  TDBSumListProducer(const TDBSumListProducer&) = delete;
  TDBSumListProducer& operator=(const TDBSumListProducer&) = delete;

  bool Active() const { return active_; }
  void SetActive(bool v);
  void Activate(bool recalc);
  void Deactivate(bool clear);
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* v);
  bool ExternalRecalc() const { return externalRecalc_; }
  void SetExternalRecalc(bool v);
  bool VirtualRecords() const { return virtualRecords_; }
  void SetVirtualRecords(bool v);
  bool Calculating() const { return calculating_; }
  bool Hooked() const { return hooked_; }
  bool DesignTimeWork() const { return designTimeWork_; }
  TDBSumCollection& SumCollection() { return *sums_; }
  const std::vector<TBookmark>& Bookmarks() const { return bookmarks_; }
  void Assign(const TDBSumListProducer& source);
  // The data set is being destroyed: drop it without unhooking.
  void ForgetDataSet() {
    dataSet_ = nullptr;
    masterDataSet_ = nullptr;
    hooked_ = false;
    bookmarks_.clear();
  }

  virtual int FindBookmarkIndex(const TBookmark& bookmark);
  virtual void Unhook();
  virtual void ClearSumValues();
  virtual void RecalcAll();
  virtual void Hook();

  std::function<void(TDBSumListProducer* sender)> OnRecalcAll;
  std::function<void(TDBSumListProducer* sender)> SumListChanged;
  // The owner's state (the grid sets these).
  std::function<bool()> IsLoading = [] { return false; };
  std::function<bool()> IsDesigning = [] { return false; };

 protected:
  // Whether the data set numbers its records itself (ours always do);
  // without numbers the producer keeps every bookmark in Bookmarks.
  virtual bool DataSetSequenced() const { return true; }
  bool KeepsBookmarks() const { return !DataSetSequenced() && virtualRecords_; }
  bool designTimeWork_ = false;
  bool active_ = true;

 private:
  friend class TDBSumCollection;
  void Notify(TDataSet* ds, TDataSetNotification what);
  void MasterScrolled();
  // The fields of the sums that need one (none for a plain count), looked
  // up once: a missing field raises the data set's error here.
  std::vector<std::pair<TDBSum*, TField*>> WorkingSums();
  void DoAfterEdit();
  void DoAfterInsert();
  void DoAfterPost();
  void DoBeforeDelete();
  void RemoveBookmark(const TBookmark& b);
  static TWideTotal Average(const TDBSum& s);

  bool virtualRecords_ = false;
  bool calculating_ = false;
  TDataSet* dataSet_ = nullptr;
  bool hooked_ = false;
  bool externalRecalc_ = false;
  QString savedFilter_;
  bool savedFiltered_ = false;
  TDataSet* masterDataSet_ = nullptr;
  int lastFoundIndex_ = -1;
  std::unique_ptr<TDBSumCollection> sums_;
  bool insertPending_ = false;
  TBookmark insertedBookmark_;  // appended by an insert not yet posted
  std::vector<TBookmark> bookmarks_;
  int listenerId_ = 0, masterListenerId_ = 0;
};

// The grid's sum list: works also while the grid is designed, inactive until
// switched on, and gives the grid's scroll bar record numbers.
class TDBGridEhSumList : public TDBSumListProducer {
 public:
  TDBGridEhSumList();
  void Hook() override;
  void Unhook() override;
  int RecNo() const;
  void SetRecNo(int n);
  int RecordCount() const;
  bool IsSequenced() const;
};

// Rounds to the nearest integer, ties to even (how every stored total
// rounds); values beyond the 64-bit range give its ends.
qint64 RoundTotal(long double v);
