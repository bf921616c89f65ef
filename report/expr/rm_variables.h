#pragma once
// TRMVariables: the ordered list of named values behind report variables,
// the data dictionary's lists and the script interpreter's variables. Names
// are looked up without regard to case.
#include <QString>
#include <QVariant>
#include <vector>

class TRMVariables {
 public:
  TRMVariables() = default;

  // Replaces the value of Name, or adds Name with Value (at the end, or at
  // its place in order while the list is sorted).
  void SetVariable(const QString& Name, const QVariant& Value);
  // The value of Name; Null when absent.
  QVariant GetVariable(const QString& Name) const;
  // By position: an index out of range is ignored (set) or gives 0 (get).
  void SetValue(int Index, const QVariant& Value);
  QVariant GetValue(int Index) const;
  int IndexOf(const QString& Name) const;
  QString GetName(int Index) const;
  void SetName(int Index, const QString& Name);
  // Adds Name with the value 0 (or sets it to 0), then moves it to Position.
  void Insert(int Position, const QString& Name);
  void Delete(int Index);
  void Clear();
  int Count() const { return int(items_.size()); }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool Flag);
  void Assign(const TRMVariables& Source);

 private:
  struct Item {
    QString name;
    QVariant value;
  };
  int SortedPosition(const QString& name) const;
  std::vector<Item> items_;
  bool sorted_ = false;
};
