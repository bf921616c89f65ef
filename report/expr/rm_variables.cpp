/*
 * Keeps name and value pairs in a vector whose order callers can see and change. Lookup by name is
 * a linear scan that SetVariable, GetVariable and Insert share through IndexOf, so the first match
 * wins. The sorted_ flag decides where SetVariable puts a new name.
 */
#include "report/expr/rm_variables.h"

#include <algorithm>

void TRMVariables::SetVariable(const QString& Name, const QVariant& Value) {
  const int i = IndexOf(Name);
  if (i >= 0) {
    items_[size_t(i)].value = Value;
    return;
  }
  if (sorted_)
    items_.insert(items_.begin() + SortedPosition(Name), Item{Name, Value});
  else
    items_.push_back(Item{Name, Value});
}

QVariant TRMVariables::GetVariable(const QString& Name) const {
  const int i = IndexOf(Name);
  return i >= 0 ? items_[size_t(i)].value : QVariant();
}

void TRMVariables::SetValue(int Index, const QVariant& Value) {
  if (Index >= 0 && Index < Count()) items_[size_t(Index)].value = Value;
}

QVariant TRMVariables::GetValue(int Index) const {
  if (Index >= 0 && Index < Count()) return items_[size_t(Index)].value;
  // This is the number 0, unlike GetVariable, which gives an invalid QVariant for a missing name.
  return 0;
}

int TRMVariables::IndexOf(const QString& Name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].name.compare(Name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

QString TRMVariables::GetName(int Index) const {
  return Index >= 0 && Index < Count() ? items_[size_t(Index)].name : QString();
}

void TRMVariables::SetName(int Index, const QString& Name) {
  if (Index >= 0 && Index < Count()) items_[size_t(Index)].name = Name;
}

void TRMVariables::Insert(int Position, const QString& Name) {
  SetVariable(Name, 0);
  const int from = IndexOf(Name);
  // Position is the index after the move. With A, B, C, moving A to 2 leaves B, C and then gives
  // B, C, A; a Position of 9 is clamped to 2.
  const int to = std::clamp(Position, 0, Count() - 1);
  if (from == to) return;
  Item item = items_[size_t(from)];
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, item);
}

void TRMVariables::Delete(int Index) {
  if (Index >= 0 && Index < Count()) items_.erase(items_.begin() + Index);
}

void TRMVariables::Clear() { items_.clear(); }

int TRMVariables::SortedPosition(const QString& name) const {
  int pos = 0;
  while (pos < Count() && items_[size_t(pos)].name.compare(name, Qt::CaseInsensitive) < 0) ++pos;
  return pos;
}

void TRMVariables::SetSorted(bool Flag) {
  if (Flag && !sorted_) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
  }
  sorted_ = Flag;
}

void TRMVariables::Assign(const TRMVariables& Source) {
  if (&Source == this) return;
  Clear();
  // Goes through SetVariable, so the copies are placed by this list's own sorted_ flag, which
  // Assign leaves as it was.
  for (const Item& item : Source.items_) SetVariable(item.name, item.value);
}
