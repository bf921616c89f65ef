// The designer window's undo and redo lists, paste, and the z-order
// commands. Entries find their objects by ObjectID: an object that is gone
// by the time an entry is replayed (a page cleared by a type change, an
// object a delete kept because it may not be deleted) is skipped.
#include <QAction>
#include <QScrollArea>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_object_names.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

constexpr int kBandTypeCode = 2;
// Flags bit of objects that no undo entry records.
constexpr quint16 kNotRecorded = 0x4000;
// Smallest Left and Top of a paste start here.
constexpr int kPasteOriginStart = 32767;
// Stream version of clipboard records.
constexpr int kClipboardStreamVersion = 40;

bool IsBand(const TRMView* V) { return V->TypeCode == kBandTypeCode; }

// Band types pasted even when the page holds one of the same type: data
// headers, data and footers of the three levels, group headers and footers.
bool MayRepeatBandType(int Type) { return (Type >= 4 && Type <= 12) || Type == 16 || Type == 17; }

// View's record as TRMView::Assign writes it (stream version 40, not
// prepared).
std::unique_ptr<TMemoryStream> RecordOf(TRMView& View) {
  const endo::report::ScopedStreamVersion version(kClipboardStreamVersion);
  // Written into a buffer that keeps its size and copied out once: a record
  // grows a few bytes at a time, and entries keep many of them.
  static TMemoryStream scratch;
  scratch.SetSize(0);
  View.PreparedMode = false;
  View.SaveToStream(scratch);
  auto record = std::make_unique<TMemoryStream>();
  record->WriteBuffer(scratch.Memory(), scratch.Size());
  return record;
}

// What TRMView::Assign does with a source of that name, type code and
// selection whose record is Record.
void AssignRecord(TRMView& Into, const QString& Name, quint8 TypeCode, bool Selected, TMemoryStream& Record) {
  Into.Name = Name;
  Into.TypeCode = TypeCode;
  Into.Selected = Selected;
  const endo::report::ScopedStreamVersion version(kClipboardStreamVersion);
  Record.SetPosition(0);
  Into.PreparedMode = false;
  Into.LoadFromStream(Record);
}

// The saved copy with every property read from the item's record.
TRMView& FilledCopy(TRMUndoItem& Item) {
  if (Item.CopyPending) {
    TRMView& copy = *Item.SavedCopy;
    AssignRecord(copy, copy.Name, copy.TypeCode, copy.Selected, *Item.Record);
    Item.CopyPending = false;
  }
  return *Item.SavedCopy;
}

// A copy of View with its ID, and the record it was read from, as undo
// entries keep them. A copy that only gives its record back (a modify
// entry's) reads it when first needed.
void SaveCopyOf(TRMView& View, TRMUndoItem& Item, bool ReadNow) {
  Item.Record = RecordOf(View);
  Item.SavedCopy = RMCreateViewByType(View.TypeCode, View.ClassName());
  Item.SavedCopy->Name = View.Name;
  Item.SavedCopy->TypeCode = View.TypeCode;
  Item.SavedCopy->Selected = View.Selected;
  Item.SavedCopy->ObjectID = View.ObjectID;
  Item.CopyPending = true;
  if (ReadNow) FilledCopy(Item);
}

// The item of an entry of Kind for View at Index.
TRMUndoItem ItemOf(TRMView& View, int Index, TRMUndoKind Kind) {
  TRMUndoItem item;
  item.ObjectID = View.ObjectID;
  item.Index = Index;
  // A deleted object's copy goes back onto the page as it is.
  if (Kind == rmukDelete || Kind == rmukModify) SaveCopyOf(View, item, Kind == rmukDelete);
  return item;
}

// Objects made outside the view factory carry ID 0 or share an ID; the
// entries find objects by ID, so each object of the page gets one of its
// own before it is recorded.
void MakeIDsDistinct(TRMPage& Page) {
  std::unordered_set<qint32> seen;
  for (int i = 0; i < Page.ObjectCount(); ++i) {
    TRMView* v = Page.Object(i);
    if (v->ObjectID == 0 || !seen.insert(v->ObjectID).second) {
      do {
        v->ObjectID = RMObjectIdCounter++;
      } while (v->ObjectID == 0 || seen.count(v->ObjectID));
      seen.insert(v->ObjectID);
    }
  }
}

bool IsNonVisualControl(const TRMView* V) { return dynamic_cast<const TRMNonVisualControl*>(V) != nullptr; }

// Whether an entry records a non-visual control (on the page or as a
// saved copy).
bool HoldsNonVisualControl(const TRMPage& Page, const TRMUndoEntry& Entry) {
  std::unordered_set<qint32> controls;
  for (int i = 0; i < Page.ObjectCount(); ++i)
    if (IsNonVisualControl(Page.Object(i))) controls.insert(Page.Object(i)->ObjectID);
  for (const TRMUndoItem& item : Entry.Items)
    if (IsNonVisualControl(item.SavedCopy.get()) || controls.count(item.ObjectID)) return true;
  return false;
}

// Undoes a modify entry on Page. Each object gets its saved state back from
// the kept record and its present state goes into one record written now,
// kept with the same copy object in the inverse entry: one record written
// and one read per object. Items whose object is gone are left out of both.
TRMUndoEntry ReplayModify(TRMPage& Page, TRMUndoEntry& Entry, int PageIndex) {
  std::unordered_map<qint32, int> indexOfID;
  indexOfID.reserve(size_t(Page.ObjectCount()));
  for (int i = 0; i < Page.ObjectCount(); ++i) indexOfID.emplace(Page.Object(i)->ObjectID, i);
  TRMUndoEntry inverse;
  inverse.Kind = rmukModify;
  inverse.PageIndex = PageIndex;
  inverse.Items.reserve(Entry.Items.size());
  for (TRMUndoItem& item : Entry.Items) {
    const auto found = indexOfID.find(item.ObjectID);
    if (found == indexOfID.end() || !item.SavedCopy) continue;
    TRMView& object = *Page.Object(found->second);
    TRMUndoItem back;
    back.ObjectID = item.ObjectID;
    back.Index = found->second;
    if (item.Record && item.SavedCopy->ClassName() == object.ClassName()) {
      const QString name = object.Name;
      const quint8 typeCode = object.TypeCode;
      const bool selected = object.Selected;
      back.Record = RecordOf(object);
      AssignRecord(object, item.SavedCopy->Name, item.SavedCopy->TypeCode, item.SavedCopy->Selected, *item.Record);
      back.SavedCopy = std::move(item.SavedCopy);
      back.SavedCopy->Name = name;
      back.SavedCopy->TypeCode = typeCode;
      back.SavedCopy->Selected = selected;
      back.CopyPending = true;
    } else {
      SaveCopyOf(object, back, false);
      object.Assign(FilledCopy(item));
    }
    inverse.Items.push_back(std::move(back));
  }
  return inverse;
}

}  // namespace

void TRMDesignerForm::ClearUndoList() {
  UndoList.clear();
  padUndo->setEnabled(false);
  btnUndo->setEnabled(false);
}

void TRMDesignerForm::ClearRedoList() {
  RedoList.clear();
  padRedo->setEnabled(false);
  btnRedo->setEnabled(false);
}

bool TRMDesignerForm::RecordUndo(TRMUndoKind Kind) {
  ClearRedoList();
  TRMPage* page = CurrentPage();
  TRMUndoPairs pairs;
  bool dataSetControl = false;
  if (page) {
    MakeIDsDistinct(*page);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      if (v->Selected && IsNonVisualControl(v)) dataSetControl = true;
      if ((v->Selected || Kind == rmukOrder) && !(v->Flags & kNotRecorded)) pairs.emplace_back(v, i);
    }
  }
  if (pairs.empty())
    SetModified(true);
  else
    PushUndo(UndoList, Kind, pairs);
  if (dataSetControl) RMRefreshFieldsWindow();
  return !pairs.empty();
}

void TRMDesignerForm::DiscardNewestUndo() {
  if (!UndoList.empty()) UndoList.pop_back();
  padUndo->setEnabled(!UndoList.empty());
  btnUndo->setEnabled(!UndoList.empty());
}

bool TRMDesignerForm::RecordModifyOf(const std::vector<TRMView*>& Objects, bool AddToNewest) {
  TRMPage* page = CurrentPage();
  if (!page) return false;
  MakeIDsDistinct(*page);
  std::unordered_map<const TRMView*, int> indexOf;
  for (int i = 0; i < page->ObjectCount(); ++i) indexOf.emplace(page->Object(i), i);
  TRMUndoPairs pairs;
  for (TRMView* v : Objects) {
    const auto at = indexOf.find(v);
    if (at != indexOf.end() && !(v->Flags & kNotRecorded)) pairs.emplace_back(v, at->second);
  }
  if (pairs.empty()) return false;
  if (AddToNewest && !UndoList.empty() && UndoList.back().Kind == rmukModify) {
    for (const auto& [view, index] : pairs) UndoList.back().Items.push_back(ItemOf(*view, index, rmukModify));
    SetModified(true);
  } else {
    ClearRedoList();
    PushUndo(UndoList, rmukModify, pairs);
  }
  return true;
}

void TRMDesignerForm::PushUndo(std::vector<TRMUndoEntry>& List, TRMUndoKind Kind, const TRMUndoPairs& Pairs) {
  TRMUndoEntry entry;
  entry.Kind = Kind;
  entry.PageIndex = CurrentPageIndex;
  entry.Items.reserve(Pairs.size());
  for (const auto& [view, index] : Pairs) entry.Items.push_back(ItemOf(*view, index, Kind));
  PushUndoEntry(List, std::move(entry));
}

void TRMDesignerForm::PushUndoEntry(std::vector<TRMUndoEntry>& List, TRMUndoEntry Entry) {
  if (int(List.size()) >= kUndoDepth) List.erase(List.begin());
  List.push_back(std::move(Entry));
  const bool undo = &List == &UndoList;
  (undo ? padUndo : padRedo)->setEnabled(true);
  (undo ? btnUndo : btnRedo)->setEnabled(true);
  SetModified(true);
}

void TRMDesignerForm::ApplyUndo(std::vector<TRMUndoEntry>& List) {
  TRMPage* page = CurrentPage();
  if (List.empty() || !page || List.back().PageIndex != CurrentPageIndex) return;
  TRMUndoEntry entry = std::move(List.back());
  List.pop_back();
  MakeIDsDistinct(*page);
  // Data-set controls put back, taken away or changed: the field window
  // lists afresh once the entry is applied.
  const bool dataSetControl = HoldsNonVisualControl(*page, entry);
  std::vector<TRMUndoEntry>& other = &List == &UndoList ? RedoList : UndoList;
  if (entry.Kind == rmukModify) {
    Surface->HideHandles();
    PushUndoEntry(other, ReplayModify(*page, entry, CurrentPageIndex));
    FinishUndo();
    if (dataSetControl) RMRefreshFieldsWindow();
    return;
  }

  // The inverse entry copies the objects' present state before the entry
  // is applied; items whose object is gone (or, for a delete, still there)
  // are left out of both.
  TRMUndoPairs inverse;
  TRMUndoKind inverseKind = rmukModify;
  std::vector<char> applies(entry.Items.size(), 0);
  for (size_t k = 0; k < entry.Items.size(); ++k) {
    TRMUndoItem& item = entry.Items[k];
    const int at = page->IndexOfID(item.ObjectID);
    switch (entry.Kind) {
      case rmukAdd:
        inverseKind = rmukDelete;
        if (at >= 0) inverse.emplace_back(page->Object(at), at);
        applies[k] = at >= 0;
        break;
      case rmukDelete:
        inverseKind = rmukAdd;
        // An object the delete kept (it may not be deleted) is not put
        // back a second time.
        if (at < 0 && item.SavedCopy) inverse.emplace_back(item.SavedCopy.get(), item.Index);
        applies[k] = at < 0 && item.SavedCopy;
        break;
      case rmukModify:  // replayed by ReplayModify
        break;
      case rmukOrder:
        inverseKind = rmukOrder;
        if (at >= 0) inverse.emplace_back(page->Object(at), at);
        applies[k] = at >= 0;
        break;
    }
  }
  PushUndo(other, inverseKind, inverse);

  Surface->HideHandles();
  if (entry.Kind == rmukOrder) {
    // Recorded objects go back to their indexes; objects the entry did not
    // record keep their relative order in the places left.
    const int count = page->ObjectCount();
    std::vector<TRMView*> order(size_t(count), nullptr);
    std::unordered_set<TRMView*> placed;
    for (size_t k = 0; k < entry.Items.size(); ++k) {
      if (!applies[k]) continue;
      const TRMUndoItem& item = entry.Items[k];
      TRMView* v = page->Object(page->IndexOfID(item.ObjectID));
      if (item.Index >= 0 && item.Index < count && !order[size_t(item.Index)] && !placed.count(v)) {
        order[size_t(item.Index)] = v;
        placed.insert(v);
      }
    }
    size_t slot = 0;
    for (int i = 0; i < count; ++i) {
      TRMView* v = page->Object(i);
      if (placed.count(v)) continue;
      while (order[slot]) ++slot;
      order[slot] = v;
    }
    for (int i = 0; i < count; ++i) {
      int from = i;
      while (page->Object(from) != order[size_t(i)]) ++from;
      page->MoveObject(from, i);
    }
  } else {
    for (size_t k = 0; k < entry.Items.size(); ++k) {
      if (!applies[k]) continue;
      TRMUndoItem& item = entry.Items[k];
      switch (entry.Kind) {
        case rmukAdd: {
          const int at = page->IndexOfID(item.ObjectID);
          if (TRMView* v = page->Object(at); v == SelectionAnchor) SelectionAnchor = nullptr;
          page->Delete(at);
          break;
        }
        case rmukDelete:
          FilledCopy(item);
          page->InsertObject(item.Index, std::move(item.SavedCopy));
          break;
        case rmukModify:
        case rmukOrder:
          break;
      }
    }
  }

  FinishUndo();
  if (dataSetControl) RMRefreshFieldsWindow();
}

void TRMDesignerForm::FinishUndo() {
  Surface->UnselectAll();
  SelectionAnchor = nullptr;
  RefreshPageTabs();
  LoadToolbarsFromSelection();
  Surface->RedrawAll();
  padUndo->setEnabled(!UndoList.empty());
  btnUndo->setEnabled(!UndoList.empty());
  padRedo->setEnabled(!RedoList.empty());
  btnRedo->setEnabled(!RedoList.empty());
}

void TRMDesignerForm::btnUndoClick() { ApplyUndo(UndoList); }

void TRMDesignerForm::btnRedoClick() { ApplyUndo(RedoList); }

void TRMDesignerForm::btnPasteClick() {
  TRMPage* page = CurrentPage();
  TRMReport* report = Report();
  if (!page || !report) return;
  TRMView* targetBand = nullptr;
  for (int i = 0; i < page->ObjectCount() && !targetBand; ++i)
    if (page->Object(i)->Selected && IsBand(page->Object(i))) targetBand = page->Object(i);
  const int bandTop = targetBand ? targetBand->Top : 0;
  Surface->HideHandles();
  Surface->UnselectAll();

  // First pass: every record is read before anything is added, so a record
  // of a class that is not registered stops the paste with nothing added.
  const endo::report::ScopedStreamVersion version(kClipboardStreamVersion);
  std::vector<std::unique_ptr<TRMView>> objects;
  int minLeft = kPasteOriginStart, minTop = kPasteOriginStart;
  for (const std::unique_ptr<TMemoryStream>& stream : RMDesignerClipboard()) {
    std::unique_ptr<TRMView> v = RMReadClipboardEntry(*stream);
    if (!v) continue;
    minLeft = std::min(minLeft, v->Left);
    minTop = std::min(minTop, v->Top);
    objects.push_back(std::move(v));
  }

  // On a dialog page the surface sits in the dialog-page window, outside the scroll box.
  const QPoint surfaceAt = ScrollBox1 && ScrollBox1->viewport()->isAncestorOf(Surface)
                               ? Surface->mapTo(ScrollBox1->viewport(), QPoint(0, 0))
                               : QPoint(0, 0);
  const int grid = std::max(1, Surface->GridStep());
  // The report's names are gathered once and kept up to date as objects
  // land, so a long paste does not walk every page for each object.
  endo::report::ObjectNameSet names(report);
  for (std::unique_ptr<TRMView>& v : objects) {
    if (names.HasObjectNamed(v->Name)) names.GiveUniqueName(*v);
    v->SetPropValue(QStringLiteral("Name"), v->Name);
    if (IsBand(v.get())) {
      const int type = static_cast<TRMBandView*>(v.get())->GetBandType();
      bool present = false;
      for (int i = 0; i < page->ObjectCount() && !present; ++i)
        present = IsBand(page->Object(i)) && static_cast<TRMBandView*>(page->Object(i))->GetBandType() == type;
      if (!MayRepeatBandType(type) && present) continue;  // dropped
    }
    if (surfaceAt.x() < 0) v->Left = grid * ((-surfaceAt.x()) / grid) + (v->Left - minLeft);
    v->Top = surfaceAt.y() < 0 ? grid * ((-surfaceAt.y()) / grid) + (v->Top - minTop) : v->Top - minTop;
    if (targetBand) v->Top = bandTop;
    v->Selected = true;
    ++SelectionCount;
    names.Add(*page->AddObject(std::move(v)));
  }
  Surface->ComputeSelectionRect();
  LoadToolbarsFromSelection();
  Surface->SortBands();
  Surface->RedrawAll();
  RecordUndo(rmukAdd);
}

void TRMDesignerForm::btnBringtoFrontClick() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  RecordUndo(rmukOrder);
  const int count = page->ObjectCount();
  // Each moved object goes to the end; the walk stays at its index.
  int i = 0;
  for (int step = 0; step < count; ++step) {
    TRMView* v = page->Object(i);
    if (v->Selected && !(v->Restrictions & rmrDontMove))
      page->MoveObject(i, count - 1);
    else
      ++i;
  }
  Surface->SortBands();
  Surface->RedrawAll();
}

void TRMDesignerForm::btnSendtoBackClick() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  RecordUndo(rmukOrder);
  const int count = page->ObjectCount();
  int i = count - 1;
  for (int step = 0; step < count; ++step) {
    TRMView* v = page->Object(i);
    if (v->Selected && !(v->Restrictions & rmrDontMove))
      page->MoveObject(i, 0);
    else
      --i;
  }
  Surface->SortBands();
  Surface->RedrawAll();
}
