/*
 * Keeps sums, averages and counts over the records of a data set, in whole ten-thousandths.
 * RecalcAll walks the records to build the totals; after that, data set notifications adjust them
 * for single edits, inserts and deletes. Beginning an edit or insert stores the record's old
 * share, and the post takes that share out and adds the new one, so the two steps belong together.
 * With virtual records a list of bookmarks in record order is kept as well, from which the grid's
 * list derives record numbers and counts. Updates work only while the producer is active and
 * hooked to its data set.
 */
#include "grid/core/sum_list.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "platform/base/number_range.h"

namespace {
constexpr qint64 kUnit = 10000;  // totals are kept in ten-thousandths

// Enables the data set's controls again when the scope ends, also when an
// exception passes.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(TDataSet* ds) : ds_(ds) { ds_->DisableControls(); }
  ~ControlsDisabled() { ds_->EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TDataSet* ds_;
};

// A count without a field counts records; a sum or average without a field has nothing to work on
// and is skipped.
bool NeedsRecord(const TDBSum* s) { return s->GroupOperation() == goCount || !s->FieldName().isEmpty(); }

// Null and a missing field both read as 0, so code that must tell them from a real 0 asks IsNull
// too.
long double ValueOf(TField* f) { return f && !f->IsNull() ? static_cast<long double>(f->AsFloat()) : 0.0L; }
bool IsNull(TField* f) { return !f || f->IsNull(); }
}  // namespace

// The average behind an average sum: its running sum over the values that
// are not null, 0 without any.
TWideTotal TDBSumListProducer::Average(const TDBSum& s) {
  return s.NotNullCount ? s.sumAsSum_.Quotient(s.NotNullCount) : TWideTotal();
}

// Halves follow the current rounding mode, by default to the even neighbour: 2.5 gives 2. Values
// out of range are clamped.
qint64 RoundTotal(long double v) { return endo::ClampToInteger<qint64>(std::nearbyintl(v)); }

// --- TWideTotal -----------------------------------------------------------------

namespace {
// Totals stay this far inside the 128-bit range, so that adding two of them
// never overflows.
constexpr long double kWideLimit = 0x1p120L;
constexpr __int128 kWideLimitWhole = __int128(1) << 120;

bool Is64Bit(__int128 v) { return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max(); }
}  // namespace

// Once a total is unknown it stays so, and an infinite value or NaN makes it unknown.
void TWideTotal::AddRounded(long double x) {
  if (!known_) return;
  if (!std::isfinite(x)) {
    known_ = false;
    return;
  }
  __int128 base = 0;
  long double rounded = 0;
  if (Is64Bit(value_)) {
    // Adds before rounding, so a half is settled by the whole total: 1 plus 0.5 gives 1.5 and
    // rounds to 2, while rounding 0.5 alone would add 0.
    rounded = std::nearbyintl(x + static_cast<long double>(static_cast<qint64>(value_)));
  } else {
    // A total this wide could lose low digits as a long double, so it stays an integer and only x
    // is rounded.
    base = value_;
    rounded = std::nearbyintl(x);
  }
  // Tested before the cast below, because converting a floating value that does not fit the
  // integer type is undefined. Written as a negation so that NaN fails too.
  if (!(std::fabs(rounded) < kWideLimit)) {
    known_ = false;
    return;
  }
  value_ = base + static_cast<__int128>(rounded);
  if (value_ >= kWideLimitWhole || value_ <= -kWideLimitWhole) known_ = false;
}

void TWideTotal::AddWhole(const TWideTotal& v) {
  known_ = known_ && v.known_;
  if (!known_) return;
  value_ += v.value_;
  if (value_ >= kWideLimitWhole || value_ <= -kWideLimitWhole) known_ = false;
}

void TWideTotal::SubtractWhole(const TWideTotal& v) {
  TWideTotal negated = v;
  // Cannot overflow, as totals stay far inside the 128-bit range; the limit check is left to
  // AddWhole.
  negated.value_ = -v.value_;
  AddWhole(negated);
}

TWideTotal TWideTotal::Quotient(int n) const {
  TWideTotal q;
  q.known_ = known_;
  // n must not be 0, which Average ensures. A total of 50000 over 3 values gives 16667, that is
  // 1.6667.
  if (known_) q.value_ = static_cast<__int128>(std::nearbyintl(static_cast<long double>(value_) / n));
  return q;
}

bool TWideTotal::Fits() const { return known_ && Is64Bit(value_); }

// --- TDBSum ------------------------------------------------------------------

void TDBSum::SetFieldName(const QString& v) {
  if (StoreChanged(fieldName_, v)) Changed(false);
}

void TDBSum::SetGroupOperation(TGroupOperation v) {
  if (StoreChanged(groupOperation_, v)) Changed(false);
}

void TDBSum::Assign(const TCollectionItem& source) {
  const auto* s = dynamic_cast<const TDBSum*>(&source);
  if (!s) return TCollectionItem::Assign(source);
  SetGroupOperation(s->groupOperation_);
  SetFieldName(s->fieldName_);
  OldValue = s->OldValue;
  SumValue = s->SumValue;
  old_ = s->old_;
  sum_ = s->sum_;
  Overflow = s->Overflow;
}

void TDBSum::Adopt() {
  // A published value that differs from its wide total was set from outside and replaces it. An
  // equal one leaves the wide total alone, which may hold more than the published amount can show.
  if (OldValue != old_.Amount()) old_ = TWideTotal(OldValue);
  if (SumValueAsSum != sumAsSum_.Amount()) sumAsSum_ = TWideTotal(SumValueAsSum);
  if (SumValue != sum_.Amount()) sum_ = TWideTotal(SumValue);
}

void TDBSum::Publish() {
  // Ends each adjustment, so that the next Adopt finds the pairs equal and keeps the wide totals.
  OldValue = old_.Amount();
  SumValueAsSum = sumAsSum_.Amount();
  SumValue = sum_.Amount();
  // An average of totals past the range may well fit again.
  Overflow = !sum_.Fits();
}

// --- TDBSumCollection ---------------------------------------------------------

TDBSumCollection::TDBSumCollection(TDBSumListProducer* owner)
    : TCollection([](TCollection* c) { return std::make_unique<TDBSum>(c); }), owner_(owner) {}

TDBSum* TDBSumCollection::GetSumByOpAndFName(TGroupOperation op, const QString& name) const {
  for (int i = 0; i < Count(); ++i) {
    TDBSum* s = Items(i);
    // Field names match without regard to case; the first match wins, and null means there is
    // none.
    if (s->GroupOperation() == op && QString::compare(s->FieldName(), name, Qt::CaseInsensitive) == 0) return s;
  }
  return nullptr;
}

void TDBSumCollection::Update(TCollectionItem*) {
  if (!owner_->IsLoading()) owner_->RecalcAll();
}

void TDBSumCollection::Notify(TCollectionItem*, bool added) {
  // A removal needs no new walk, since the remaining sums do not depend on the removed one.
  if (added && UpdateCount() == 0 && !owner_->IsLoading()) owner_->RecalcAll();
}

// --- TDBSumListProducer --------------------------------------------------------

TDBSumListProducer::TDBSumListProducer() : sums_(std::make_unique<TDBSumCollection>(this)) {}

TDBSumListProducer::~TDBSumListProducer() {
  // Removes the listeners, which hold a pointer to this object. Passing false skips the clearing,
  // and with it the SumListChanged call.
  Deactivate(false);
  sums_.reset();
}

void TDBSumListProducer::SetActive(bool v) {
  if (v == active_) return;
  if (v)
    Activate(true);
  else
    Deactivate(true);
}

void TDBSumListProducer::Activate(bool recalc) {
  // Set even while loading or designing, so the wish is kept although nothing is hooked yet.
  active_ = true;
  if (IsLoading() || (!designTimeWork_ && IsDesigning())) return;
  Hook();
  if (recalc) RecalcAll();
}

void TDBSumListProducer::Deactivate(bool clear) {
  active_ = false;
  if (IsLoading() || (!designTimeWork_ && IsDesigning())) return;
  Unhook();
  if (clear) ClearSumValues();
}

void TDBSumListProducer::SetDataSet(TDataSet* v) {
  if (v == dataSet_) return;
  if (IsLoading() || (!designTimeWork_ && IsDesigning())) {
    dataSet_ = v;
    return;
  }
  const bool wasActive = active_;
  // Must run while dataSet_ still names the old data set, from which Unhook removes the listeners.
  // It also resets active_, hence the copy taken above.
  Deactivate(true);
  dataSet_ = v;
  if (wasActive) Activate(true);
}

void TDBSumListProducer::SetExternalRecalc(bool v) {
  if (StoreChanged(externalRecalc_, v)) RecalcAll();
}

void TDBSumListProducer::SetVirtualRecords(bool v) {
  // Only switching on needs a walk, to collect the bookmarks; switching off changes no total.
  if (StoreChanged(virtualRecords_, v) && v) RecalcAll();
}

void TDBSumListProducer::Assign(const TDBSumListProducer& source) {
  SetActive(source.active_);
  SetExternalRecalc(source.externalRecalc_);
  sums_->Assign(*source.sums_);
  SetDataSet(source.dataSet_);
  // The handlers are copied last, so recalculations caused by the setters above still go to the
  // handlers already in place.
  SumListChanged = source.SumListChanged;
  OnRecalcAll = source.OnRecalcAll;
}

void TDBSumListProducer::ClearSumValues() {
  for (int i = 0; i < sums_->Count(); ++i) {
    TDBSum* s = sums_->Items(i);
    s->old_ = s->sumAsSum_ = s->sum_ = TWideTotal();
    s->Publish();
    s->NotNullCount = 0;
  }
  // Also runs at the start of RecalcAll, so listeners hear of the cleared totals and again when
  // the recalculation ends.
  if (SumListChanged) SumListChanged(this);
}

void TDBSumListProducer::Hook() {
  if (!dataSet_ || hooked_) return;
  // Listeners run after the data set's own handlers and are removed by id,
  // so a handler the application sets while hooked is never lost.
  listenerId_ = dataSet_->AddListener([this](TDataSet* ds, TDataSetNotification what) { Notify(ds, what); });
  TDataSource* master = dataSet_->MasterSource();
  // Remembered so that Unhook removes the listener from this same data set, even if the master
  // source has changed by then.
  masterDataSet_ = master ? master->DataSet() : nullptr;
  if (masterDataSet_) {
    masterListenerId_ = masterDataSet_->AddListener([this](TDataSet*, TDataSetNotification what) {
      // Moving the master record changes which detail records there are to total.
      if (what == dnAfterScroll) MasterScrolled();
    });
  }
  hooked_ = true;
}

void TDBSumListProducer::Unhook() {
  if (!dataSet_ || !hooked_) return;
  dataSet_->RemoveListener(listenerId_);
  if (masterDataSet_) masterDataSet_->RemoveListener(masterListenerId_);
  listenerId_ = masterListenerId_ = 0;
  masterDataSet_ = nullptr;
  hooked_ = false;
  // Bookmarks mean something only to the data set they came from.
  bookmarks_.clear();
  insertedBookmark_.clear();
}

std::vector<std::pair<TDBSum*, TField*>> TDBSumListProducer::WorkingSums() {
  std::vector<std::pair<TDBSum*, TField*>> list;
  for (int i = 0; i < sums_->Count(); ++i) {
    TDBSum* s = sums_->Items(i);
    if (!NeedsRecord(s)) continue;
    list.emplace_back(s, s->FieldName().isEmpty() ? nullptr : dataSet_->FieldByName(s->FieldName()));
  }
  return list;
}

void TDBSumListProducer::RecalcAll() {
  if ((IsDesigning() && !designTimeWork_) || IsLoading() || !active_ || !dataSet_ || !dataSet_->Active() || !hooked_)
    return;
  // Runs on every exit below, also by exception. The saved filter is what a later scroll is
  // compared with. Being declared before the controls guard, it is destroyed after it, so
  // calculating_ is still true while the controls are enabled again.
  struct Finally {
    TDBSumListProducer* p;
    ~Finally() {
      p->savedFiltered_ = p->dataSet_->Filtered();
      p->savedFilter_ = p->dataSet_->Filter();
      p->calculating_ = false;
      if (p->SumListChanged) p->SumListChanged(p);
    }
  } finally{this};
  ClearSumValues();
  lastFoundIndex_ = -1;
  if (OnRecalcAll) OnRecalcAll(this);
  // The sums then keep whatever OnRecalcAll gave them; no records are read.
  if (externalRecalc_) return;
  bool walk = KeepsBookmarks();
  for (int i = 0; i < sums_->Count() && !walk; ++i) walk = NeedsRecord(sums_->Items(i));
  if (!walk) return;
  std::vector<std::pair<TDBSum*, TField*>> work = WorkingSums();
  ControlsDisabled controls(dataSet_);
  bookmarks_.clear();
  // Set before the first move, so that the scroll notifications of the walk do not start another
  // recalculation.
  calculating_ = true;
  const bool keep = KeepsBookmarks();
  for (dataSet_->First(); !dataSet_->Eof(); dataSet_->Next()) {
    for (auto& [s, f] : work) {
      switch (s->GroupOperation()) {
        case goSum:
          if (!IsNull(f)) s->sum_.AddRounded(ValueOf(f) * kUnit);
          break;
        case goAvg:
          if (!IsNull(f)) ++s->NotNullCount;
          // A null adds 0 to the sum and is not counted, so it does not pull the average down.
          s->sumAsSum_.AddRounded(ValueOf(f) * kUnit);
          break;
        case goCount:
          // With a field only its non-null values count. Each adds one whole unit, so three
          // records make 30000.
          if (!f || !f->IsNull()) s->sum_.AddWhole(TWideTotal(kUnit));
          break;
      }
    }
    // Collected in record order, which FindBookmarkIndex and the insertion in DoAfterPost rely on.
    if (keep) bookmarks_.push_back(dataSet_->GetBookmark());
  }
  dataSet_->First();
  for (auto& [s, f] : work) {
    // Averages wait until the walk is over, when both the running sum and the number of values are
    // final.
    if (s->GroupOperation() == goAvg) s->sum_ = Average(*s);
    s->Publish();
  }
}

void TDBSumListProducer::MasterScrolled() {
  if (active_ && !calculating_) RecalcAll();
}

void TDBSumListProducer::Notify(TDataSet* ds, TDataSetNotification what) {
  if (!active_) return;
  switch (what) {
    case dnAfterOpen:
    case dnAfterRefresh:
      // A refresh brings the rows other windows stored or deleted.
      RecalcAll();
      break;
    case dnAfterClose:
      ClearSumValues();
      calculating_ = false;
      break;
    case dnAfterScroll:
      // A changed filter shows up here, at the next scroll. The filter text matters only while
      // filtering is on, and the recalculation stores the new state, so the next scroll does not
      // repeat it.
      if (!calculating_ && (ds->Filtered() != savedFiltered_ || (ds->Filtered() && ds->Filter() != savedFilter_)))
        RecalcAll();
      break;
    case dnAfterCancel:
      // A cancelled insert leaves no bookmark behind.
      insertPending_ = false;
      if (!insertedBookmark_.isEmpty()) {
        RemoveBookmark(insertedBookmark_);
        insertedBookmark_.clear();
      }
      break;
    case dnAfterEdit:
      DoAfterEdit();
      break;
    case dnAfterInsert:
      DoAfterInsert();
      break;
    case dnAfterPost:
      DoAfterPost();
      break;
    case dnBeforeDelete:
      // Handled before the deletion, while the record's values and bookmark can still be read.
      DoBeforeDelete();
      break;
    default:
      break;
  }
}

void TDBSumListProducer::DoAfterEdit() {
  // Stores what the record adds now, before its fields change. Editing 12.5 to 15 keeps 125000
  // here; the post then subtracts 125000 and adds 150000.
  for (auto& [s, f] : WorkingSums()) {
    s->Adopt();
    // Cleared first, because AddRounded adds to what is already there.
    s->old_ = TWideTotal();
    if (s->GroupOperation() == goCount) {
      s->old_ = TWideTotal(f && f->IsNull() ? 0 : kUnit);
    } else {
      if (!IsNull(f)) s->old_.AddRounded(ValueOf(f) * kUnit);
      s->OldVariant = f ? f->Value() : QVariant();
    }
    s->Publish();
  }
}

void TDBSumListProducer::DoAfterInsert() {
  for (auto& [s, f] : WorkingSums()) {
    s->Adopt();
    if (s->GroupOperation() == goCount) {
      s->old_ = TWideTotal(f && !f->IsNull() ? kUnit : 0);
    } else {
      s->old_ = TWideTotal();
      // An invalid variant tells DoAfterPost that there was no earlier value, so a non-null one
      // raises the number of values.
      s->OldVariant = QVariant();
    }
    s->Publish();
  }
  insertedBookmark_.clear();
  if (KeepsBookmarks()) {
    TBookmark b = dataSet_->GetBookmark();
    if (!b.isEmpty()) {
      bookmarks_.push_back(b);
      // Kept so that a cancel can take the bookmark out again.
      insertedBookmark_ = b;
    } else {
      // The new record has no bookmark yet; DoAfterPost finds its place once it is stored.
      insertPending_ = true;
    }
  }
}

void TDBSumListProducer::DoAfterPost() {
  for (auto& [s, f] : WorkingSums()) {
    s->Adopt();
    const bool null = IsNull(f);
    const long double n = ValueOf(f);
    switch (s->GroupOperation()) {
      case goSum:
        s->sum_.SubtractWhole(s->old_);
        if (!null) s->sum_.AddRounded(n * kUnit);
        break;
      case goAvg:
        if (null) {
          // The number of values moves only when null and non-null change places: down when a
          // value became null, up when a null got a value.
          if (s->OldVariant.isValid() && !s->OldVariant.isNull()) --s->NotNullCount;
        } else if (!s->OldVariant.isValid() || s->OldVariant.isNull()) {
          ++s->NotNullCount;
        }
        // Two values totalling 30000, one edited from 1 to 2: 30000 - 10000 + 20000 = 40000, so
        // the average becomes 20000, that is 2.
        s->sumAsSum_.SubtractWhole(s->old_);
        if (!null) s->sumAsSum_.AddRounded(n * kUnit);
        s->sum_ = Average(*s);
        break;
      case goCount:
        s->sum_.SubtractWhole(s->old_);
        if (!(f && null)) s->sum_.AddWhole(TWideTotal(kUnit));
        break;
    }
    s->Publish();
  }
  insertedBookmark_.clear();
  if (KeepsBookmarks() && insertPending_) {
    const TBookmark b = dataSet_->GetBookmark();
    // Starts at the last place found, or at 0 when that is unset or past the end.
    int i = lastFoundIndex_ < 0 || lastFoundIndex_ >= int(bookmarks_.size()) ? 0 : lastFoundIndex_;
    if (bookmarks_.empty()) {
      bookmarks_.push_back(b);
    } else {
      // Either direction stops at the first bookmark not before the new one. In a list standing
      // for 10, 20, 30, a new 25 gets index 2, whether the search starts at 0 or at 2.
      if (dataSet_->CompareBookmarks(bookmarks_[i], b) < 0) {
        while (i < int(bookmarks_.size()) && dataSet_->CompareBookmarks(bookmarks_[i], b) < 0) ++i;
      } else {
        while (i > 0 && dataSet_->CompareBookmarks(bookmarks_[i - 1], b) >= 0) --i;
      }
      bookmarks_.insert(bookmarks_.begin() + i, b);
    }
    insertPending_ = false;
  }
  if (SumListChanged) SumListChanged(this);
}

void TDBSumListProducer::DoBeforeDelete() {
  for (auto& [s, f] : WorkingSums()) {
    s->Adopt();
    // A null reads as 0 and so takes nothing out of a sum.
    const long double v = ValueOf(f);
    switch (s->GroupOperation()) {
      case goSum:
        s->sum_.AddRounded(-v * kUnit);
        break;
      case goAvg:
        s->sumAsSum_.AddRounded(-v * kUnit);
        if (!IsNull(f)) --s->NotNullCount;
        s->sum_ = Average(*s);
        break;
      case goCount:
        if (!f || !f->IsNull()) s->sum_.SubtractWhole(TWideTotal(kUnit));
        break;
    }
    s->Publish();
  }
  if (KeepsBookmarks()) RemoveBookmark(dataSet_->GetBookmark());
  if (SumListChanged) SumListChanged(this);
}

void TDBSumListProducer::RemoveBookmark(const TBookmark& b) {
  int i = FindBookmarkIndex(b);
  if (i >= 0) bookmarks_.erase(bookmarks_.begin() + i);
}

// Steps from the last place found towards b, which is quick when neighbouring records are asked
// for in turn. It needs bookmarks_ in record order, returns -1 without a match, and a miss leaves
// the starting place for the next search.
int TDBSumListProducer::FindBookmarkIndex(const TBookmark& b) {
  if (lastFoundIndex_ == -1) lastFoundIndex_ = 0;
  if (bookmarks_.empty()) return -1;
  // The list may have shrunk since the last search.
  if (lastFoundIndex_ >= int(bookmarks_.size())) lastFoundIndex_ = 0;
  int i = lastFoundIndex_;
  int c = dataSet_->CompareBookmarks(bookmarks_[i], b);
  while (c != 0) {
    i += c > 0 ? -1 : 1;
    if (i < 0 || i >= int(bookmarks_.size())) return -1;
    const int next = dataSet_->CompareBookmarks(bookmarks_[i], b);
    // In a list standing for 10, 20, 30, a search for 25 from index 0 finds smaller, smaller,
    // greater; the change of sign shows that 25 is absent.
    if ((next > 0) != (c > 0) && next != 0) return -1;  // passed the place without a match
    c = next;
  }
  lastFoundIndex_ = i;
  return i;
}

// --- TDBGridEhSumList -------------------------------------------------------------

TDBGridEhSumList::TDBGridEhSumList() {
  // Lets this list hook and calculate in the designer too, where the base class otherwise holds
  // back.
  designTimeWork_ = true;
  active_ = false;
}

void TDBGridEhSumList::Hook() { TDBSumListProducer::Hook(); }

void TDBGridEhSumList::Unhook() { TDBSumListProducer::Unhook(); }

int TDBGridEhSumList::RecNo() const {
  if (!DataSet()) return 0;
  if (KeepsBookmarks() && active_) {
    // The search moves the remembered starting place, hence the cast in a const method. The result
    // counts from 1, and a record not in the list gives 0.
    auto* self = const_cast<TDBGridEhSumList*>(this);
    return self->FindBookmarkIndex(DataSet()->GetBookmark()) + 1;
  }
  return DataSet()->RecNo();
}

void TDBGridEhSumList::SetRecNo(int n) {
  if (!DataSet()) return;
  if (KeepsBookmarks() && active_) {
    // Record numbers start at 1 and list indexes at 0; a number outside the list is ignored.
    if (n >= 1 && n <= int(Bookmarks().size())) DataSet()->GotoBookmark(Bookmarks()[n - 1]);
    return;
  }
  DataSet()->SetRecNo(n);
}

int TDBGridEhSumList::RecordCount() const {
  if (!DataSet()) return 0;
  if (KeepsBookmarks() && active_) return int(Bookmarks().size());
  return DataSet()->RecordCount();
}

bool TDBGridEhSumList::IsSequenced() const {
  if (DataSetSequenced()) return true;
  // An empty bookmark list is accepted only when the data set itself is empty, which shows as Bof
  // and Eof both true.
  return DataSet() && VirtualRecords() && active_ && (!Bookmarks().empty() || (DataSet()->Bof() && DataSet()->Eof()));
}
