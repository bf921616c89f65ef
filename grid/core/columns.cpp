/*
 * Gives grid columns, their titles and their footers property values that are either pinned on the
 * object or inherited from the grid, its default values or the bound field. A getter for such a
 * value tests an assigned bit and falls back to the default while the bit is clear; the setter
 * stores the value and sets the bit. Title bits live in the owning column's mask, footer bits in
 * the footer itself. A column finds its field lazily by name, and a new field also brings the
 * footers' sum items up to date. TDBGridColumnsEh::Update turns changes into repaint, width and
 * layout work.
 */
#include "grid/core/columns.h"

#include <QFontMetrics>
#include <cmath>

#include "grid/core/db_grid.h"
#include "grid/editors/lookup_helpers.h"

namespace {

// Compare-and-flag: nothing when assigned and equal; else store, flag, report.
template <class T>
bool CompareAndFlag(T& own, const T& value, bool assigned) {
  // The caller must set its own assigned bit after a true result. While that bit is clear even an
  // equal value passes, so giving a column the colour it already inherits pins it, and later
  // changes of the grid's colour no longer reach it.
  if (assigned && own == value) return false;
  own = value;
  return true;
}

// Computes a * b / c with halves rounded away from zero: MulDiv(100, 90, 80) is 112.5 and gives
// 113. A zero divisor gives -1, which Update tests for before it uses the result.
int MulDiv(int a, int b, int c) { return c == 0 ? -1 : int(std::lround(double(a) * b / c)); }

}  // namespace

// --- TColumnsEhList ----------------------------------------------------------

TColumnEh* TColumnsEhList::Items(int index) const {
  // The access below has no check of its own, so it relies on ListIndexError not returning.
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[index];
}

void TColumnsEhList::SetItems(int index, TColumnEh* column) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_[index] = column;
}

int TColumnsEhList::IndexOf(const TColumnEh* column) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i] == column) return i;
  return -1;
}

// Takes only the pointer out of the list; the column itself is not destroyed. A column that is not
// listed is no error and gives false, unlike Delete, which reports a bad index.
bool TColumnsEhList::Remove(const TColumnEh* column) {
  int i = IndexOf(column);
  if (i < 0) return false;
  items_.erase(items_.begin() + i);
  return true;
}

void TColumnsEhList::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  items_.erase(items_.begin() + index);
}

// --- TColumnFooterEh ---------------------------------------------------------

TColumnFooterEh::TColumnFooterEh(TCollection* collection)
    : TCollectionItem(collection), column_(static_cast<TColumnFootersEh*>(collection)->Column()) {
  Init();
  if (column_->Grid()) column_->Grid()->InvalidateFooter();
}

// This form makes a footer that belongs to no collection. The column keeps one as the fallback
// that FooterForRow hands out, and with no collection the destructor skips the repaint.
TColumnFooterEh::TColumnFooterEh(TColumnEh* column) : TCollectionItem(nullptr), column_(column) { Init(); }

void TColumnFooterEh::Init() {
  font_.Assign(DefaultFont());
  // Hooked after the first copy of the default font, because any later change that reaches
  // FontChanged marks the font as assigned. The callback holds this, so the footer must stay at
  // its address.
  font_.OnChange = [this](TFont*) { FontChanged(); };
}

TColumnFooterEh::~TColumnFooterEh() {
  // The column must still be usable here, since the footer reaches the grid and its sum list
  // through it.
  TCustomDBGridEh* g = column_->Grid();
  if (Collection() && g) g->InvalidateFooter();
  // A removal recalculates nothing, so this cannot raise.
  if (sumItem_ && g) g->SumList().SumCollection().Delete(sumItem_->Index());
}

// Brings the footer's entry in the grid's sum list into line with its value type and field:
// creates it when a sum, average or count is wanted, retargets it when the operation or field
// differs, and deletes it when no total is needed. Without a grid there is no sum list and nothing
// happens. Safe to repeat, as an entry that already matches returns early.
void TColumnFooterEh::EnsureSumItem() {
  TCustomDBGridEh* g = column_->Grid();
  if (!g) return;
  // The footer's own field name wins; an empty one means the total is taken over the column's
  // field.
  const QString field = fieldName_.isEmpty() ? column_->FieldName() : fieldName_;
  TDBSumCollection& sums = g->SumList().SumCollection();
  const bool needs = valueType_ == fvtSum || valueType_ == fvtAvg || valueType_ == fvtCount;
  if (!sumItem_ && !needs) return;
  // Value types that need no total also end up as goCount here. That has no effect, because the
  // removal branch below never reads op.
  const TGroupOperation op = valueType_ == fvtSum ? goSum : valueType_ == fvtAvg ? goAvg : goCount;
  // A count is kept with an empty field name, so for a counting footer a change of field leaves
  // the existing entry as it is.
  const QString sumField = valueType_ == fvtCount ? QString() : field;
  // Reading a column's field comes here too: an unchanged sum recalculates
  // nothing.
  if (sumItem_ && needs && sumItem_->GroupOperation() == op && sumItem_->FieldName() == sumField) return;
  // One recalculation for the whole change, when the bracket closes; it
  // may raise (a field the data set lacks), so no scope guard closes it.
  sums.BeginUpdate();
  try {
    if (!needs) {
      sums.Delete(sumItem_->Index());
      sumItem_ = nullptr;
    } else {
      if (!sumItem_) sumItem_ = sums.Add();
      sumItem_->SetGroupOperation(op);
      sumItem_->SetFieldName(sumField);
    }
  } catch (...) {
    // The update bracket has to be closed on the failing path too, or the sum collection would
    // stay in its update state after the exception has passed on.
    sums.EndUpdate();
    throw;
  }
  sums.EndUpdate();
}

// A footer without a grid takes the column's font, so its look still follows the column.
const TFont& TColumnFooterEh::DefaultFont() const {
  if (TCustomDBGridEh* g = column_->Grid()) return g->FooterFont();
  return column_->Font();
}

void TColumnFooterEh::FontChanged() {
  assigned_ |= faFont;
  ColumnChanged(true);
}

void TColumnFooterEh::ColumnChanged(bool allItems) { column_->ReportChanged(allItems); }

// Refreshes the inherited font on each read instead of being told about changes of the default.
// The caller gets a live reference: changing the font through it runs FontChanged, which pins it
// to this footer.
TFont& TColumnFooterEh::Font() {
  if (!(assigned_ & faFont)) {
    const TFont& def = DefaultFont();
    if (&def != &font_ && (!font_.SameHandle(def) || font_.Color() != def.Color())) {
      // Without the suppressor this copy would fire OnChange, FontChanged would set faFont, and
      // the footer would stop following its default after the first read.
      TFontChangeSuppressor quiet(font_);
      font_.Assign(def);
    }
  }
  return font_;
}

TAlignment TColumnFooterEh::Alignment() const {
  if (assigned_ & faAlignment) return alignment_;
  TField* f = column_->Field();
  return f ? f->Alignment() : taLeftJustify;
}

void TColumnFooterEh::SetAlignment(TAlignment v) {
  if (!CompareAndFlag(alignment_, v, assigned_ & faAlignment)) return;
  assigned_ |= faAlignment;
  ColumnChanged(false);
}

// A pinned value that equals the current default counts as not stored. A footer pinned to left
// alignment over a left-aligned field gives false; over a right-aligned field it gives true.
bool TColumnFooterEh::IsAlignmentStored() const {
  if (!(assigned_ & faAlignment)) return false;
  TField* f = column_->Field();
  return alignment_ != (f ? f->Alignment() : taLeftJustify);
}

TColor TColumnFooterEh::Color() const {
  if (assigned_ & faColor) return color_;
  TCustomDBGridEh* g = column_->Grid();
  return g ? g->FooterColor() : clWindow;
}

void TColumnFooterEh::SetColor(TColor v) {
  if (!CompareAndFlag(color_, v, assigned_ & faColor)) return;
  assigned_ |= faColor;
  ColumnChanged(false);
}

bool TColumnFooterEh::IsColorStored() const {
  if (!(assigned_ & faColor)) return false;
  TCustomDBGridEh* g = column_->Grid();
  return color_ != (g ? g->FooterColor() : clWindow);
}

void TColumnFooterEh::SetEndEllipsis(bool v) {
  endEllipsis_ = v;
  ColumnChanged(false);
}

void TColumnFooterEh::SetWordWrap(bool v) {
  wordWrap_ = v;
  ColumnChanged(false);
}

void TColumnFooterEh::SetValue(const QString& v) {
  value_ = v;
  ColumnChanged(false);
}

void TColumnFooterEh::SetFieldName(const QString& v) {
  fieldName_ = v;
  // Runs over all of the column's footers, not just this one. Footers whose sum entry already
  // matches return early, so the extra calls cost little.
  column_->EnsureFooterSums();
  ColumnChanged(false);
}

void TColumnFooterEh::SetValueType(TFooterValueType v) {
  if (valueType_ == v) return;
  valueType_ = v;
  column_->EnsureFooterSums();
  ColumnChanged(false);
}

// Copies alignment, colour and font only where the source has pinned them. Overrides this footer
// already holds and the source lacks are kept, as nothing is reset first.
void TColumnFooterEh::Assign(const TCollectionItem& source) {
  auto* s = dynamic_cast<const TColumnFooterEh*>(&source);
  if (!s) return TCollectionItem::Assign(source);
  if (s->assigned_ & faAlignment) SetAlignment(s->alignment_);
  if (s->assigned_ & faColor) SetColor(s->color_);
  if (s->assigned_ & faFont) SetFont(s->font_);
  SetEndEllipsis(s->endEllipsis_);
  SetValueType(s->valueType_);
  SetFieldName(s->fieldName_);
  SetValue(s->value_);
  SetWordWrap(s->wordWrap_);
}

void TColumnFooterEh::RestoreDefaults() {
  // Read before the mask is wiped, because the final report depends on whether a pinned font has
  // just been given up.
  bool fontWas = assigned_ & faFont;
  assigned_ = 0;
  {
    TFontChangeSuppressor quiet(font_);
    font_.Assign(DefaultFont());
  }
  ColumnChanged(fontWas);
}

// The factory makes the items footers bound to this collection; their constructor casts the
// collection back to TColumnFootersEh to find the column.
TColumnFootersEh::TColumnFootersEh(TColumnEh* column)
    : TCollection([](TCollection* c) { return std::make_unique<TColumnFooterEh>(c); }), column_(column) {}

// --- TColumnTitleEh ----------------------------------------------------------

TColumnTitleEh::TColumnTitleEh(TColumnEh* column) : column_(column) {
  font_.Assign(DefaultFont());
  // Hooked only after the default font is in place, so that the first copy does not set
  // caTitleFont on the column.
  font_.OnChange = [this](TFont*) { FontChanged(); };
}

TCustomDBGridEh* TColumnTitleEh::Grid() const { return column_->Grid(); }

const TFont& TColumnTitleEh::DefaultFont() const {
  if (TCustomDBGridEh* g = Grid()) return g->TitleFont();
  return column_->Font();
}

void TColumnTitleEh::FontChanged() {
  column_->SetAssigned(caTitleFont);
  column_->ReportChanged(true);
}

TFont& TColumnTitleEh::Font() {
  if (!column_->IsAssigned(caTitleFont)) RefreshDefaultFont();
  return font_;
}

// Copies the inherited font into font_ unless the title has its own. Besides Font, the column
// calls it when its font changes, since a title without a grid inherits from the column.
void TColumnTitleEh::RefreshDefaultFont() {
  if (column_->IsAssigned(caTitleFont)) return;
  const TFont& def = DefaultFont();
  if (!font_.SameHandle(def) || font_.Color() != def.Color()) {
    TFontChangeSuppressor quiet(font_);
    font_.Assign(def);
  }
}

bool TColumnTitleEh::IsFontStored() const { return column_->IsAssigned(caTitleFont); }

TAlignment TColumnTitleEh::Alignment() const {
  if (column_->IsAssigned(caTitleAlignment)) return alignment_;
  TCustomDBGridEh* g = Grid();
  return g ? g->ColumnDefValues().Title().Alignment() : taLeftJustify;
}

void TColumnTitleEh::SetAlignment(TAlignment v) {
  if (!CompareAndFlag(alignment_, v, column_->IsAssigned(caTitleAlignment))) return;
  column_->SetAssigned(caTitleAlignment);
  column_->ReportChanged(false);
}

bool TColumnTitleEh::IsAlignmentStored() const {
  if (!column_->IsAssigned(caTitleAlignment)) return false;
  TCustomDBGridEh* g = Grid();
  return alignment_ != (g ? g->ColumnDefValues().Title().Alignment() : taLeftJustify);
}

QString TColumnTitleEh::Caption() const {
  if (column_->IsAssigned(caTitleCaption)) return caption_;
  TField* f = column_->Field();
  return f ? f->DisplayName() : column_->FieldName();
}

void TColumnTitleEh::SetCaption(const QString& v) {
  // A column that is not stored has no caption of its own: the text goes to the field's display
  // label, which Caption then reads back. Without an active link or a field the new caption is
  // dropped.
  if (!column_->Stored()) {
    if (column_->LinkActive() && column_->Field()) column_->Field()->SetDisplayLabel(v);
    return;
  }
  if (!CompareAndFlag(caption_, v, column_->IsAssigned(caTitleCaption))) return;
  column_->SetAssigned(caTitleCaption);
  column_->ReportChanged(false);
}

bool TColumnTitleEh::IsCaptionStored() const {
  if (!column_->IsAssigned(caTitleCaption)) return false;
  TField* f = column_->Field();
  return caption_ != (f ? f->DisplayName() : column_->FieldName());
}

TColor TColumnTitleEh::Color() const {
  if (column_->IsAssigned(caTitleColor)) return color_;
  TCustomDBGridEh* g = Grid();
  return g ? g->ColumnDefValues().Title().Color() : clBtnFace;
}

void TColumnTitleEh::SetColor(TColor v) {
  if (!CompareAndFlag(color_, v, column_->IsAssigned(caTitleColor))) return;
  column_->SetAssigned(caTitleColor);
  column_->ReportChanged(false);
}

bool TColumnTitleEh::IsColorStored() const {
  if (!column_->IsAssigned(caTitleColor)) return false;
  TCustomDBGridEh* g = Grid();
  return color_ != (g ? g->ColumnDefValues().Title().Color() : clBtnFace);
}

bool TColumnTitleEh::EndEllipsis() const {
  if (column_->IsAssigned(caTitleEndEllipsis)) return endEllipsis_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().Title().EndEllipsis();
}

void TColumnTitleEh::SetEndEllipsis(bool v) {
  if (!CompareAndFlag(endEllipsis_, v, column_->IsAssigned(caTitleEndEllipsis))) return;
  column_->SetAssigned(caTitleEndEllipsis);
  column_->ReportChanged(false);
}

TTextOrientationEh TColumnTitleEh::Orientation() const {
  if (column_->IsAssigned(caTitleOrientation)) return orientation_;
  TCustomDBGridEh* g = Grid();
  return g ? g->ColumnDefValues().Title().Orientation() : tohHorizontal;
}

void TColumnTitleEh::SetOrientation(TTextOrientationEh v) {
  if (!CompareAndFlag(orientation_, v, column_->IsAssigned(caTitleOrientation))) return;
  column_->SetAssigned(caTitleOrientation);
  column_->ReportChanged(false);
}

bool TColumnTitleEh::TitleButton() const {
  if (column_->IsAssigned(caTitleButton)) return titleButton_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().Title().TitleButton();
}

void TColumnTitleEh::SetTitleButton(bool v) {
  if (!CompareAndFlag(titleButton_, v, column_->IsAssigned(caTitleButton))) return;
  column_->SetAssigned(caTitleButton);
  column_->ReportChanged(false);
}

bool TColumnTitleEh::ToolTips() const {
  if (column_->IsAssigned(caTitleToolTips)) return toolTips_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().Title().ToolTips();
}

void TColumnTitleEh::SetToolTips(bool v) {
  if (!CompareAndFlag(toolTips_, v, column_->IsAssigned(caTitleToolTips))) return;
  column_->SetAssigned(caTitleToolTips);
}

void TColumnTitleEh::SetImageIndex(int v) {
  imageIndex_ = v;
  if (TCustomDBGridEh* g = Grid()) g->RequestLayout();
}

// Sets the marker and keeps three things in step: the marker, the 1-based sort index and the
// grid's list of sorted columns. With multi-marking on, columns join at the end and leave by
// closing the gap; with it off, at most this column stays marked.
void TColumnTitleEh::SetSortMarker(TSortMarkerEh v) {
  if (sortMarker_ == v) return;
  sortMarker_ = v;
  TCustomDBGridEh* g = Grid();
  // Without a grid, or while it is loading, only the marker is stored. Index and list are left
  // alone, and SetSortIndex likewise takes its value unchecked in that state.
  if (!g || g->Loading()) return;
  TColumnsEhList& marked = g->SortMarkedColumns();
  TDBGridColumnsEh& cols = g->Columns();
  if (g->OptionsEh() & dghMultiSortMarking) {
    // Going from down to up with an index already held matches neither branch, so the column keeps
    // its place in the sort order and only the marker changes.
    if (v != smNoneEh && sortIndex_ == 0) {
      int n = 0;
      for (int i = 0; i < cols.Count(); ++i)
        if (cols.Items(i)->Title().sortIndex_ != 0) ++n;
      // The new column sorts last: with two columns already indexed, n is 2 and this one gets 3.
      sortIndex_ = n + 1;
      marked.Add(column_);
    } else if (v == smNoneEh && sortIndex_ != 0) {
      // Closes the gap the column leaves. With indexes 1, 2 and 3, clearing the second turns 3
      // into 2. The loop needs this title's old index, so it is zeroed only afterwards.
      for (int i = 0; i < cols.Count(); ++i) {
        TColumnTitleEh& t = cols.Items(i)->Title();
        if (&t != this && t.sortIndex_ > sortIndex_) --t.sortIndex_;
      }
      marked.Remove(column_);
      sortIndex_ = 0;
    }
  } else if (v != smNoneEh) {
    for (int i = 0; i < cols.Count(); ++i) {
      TColumnTitleEh& t = cols.Items(i)->Title();
      // This call goes one level deep and ends in the last branch, which clears the whole list of
      // sorted columns. That is why this column is added after the loop and not before it.
      if (&t != this && t.sortMarker_ != smNoneEh) t.SetSortMarker(smNoneEh);
    }
    sortIndex_ = 1;
    marked.Clear();
    marked.Add(column_);
  } else {
    sortIndex_ = 0;
    marked.Clear();
  }
  column_->ReportChanged(false);
}

// Changes the sort order by swapping, not by shifting. With A, B and C at 1, 2 and 3, giving C
// index 1 leaves C at 1, B at 2 and A at 3. If no other column holds the wanted index nothing
// changes, which keeps the indexes free of gaps.
void TColumnTitleEh::SetSortIndex(int v) {
  if (v < 0) v = 0;
  if (sortIndex_ == v) return;
  TCustomDBGridEh* g = Grid();
  if (!g || g->Loading()) {
    sortIndex_ = v;
    return;
  }
  // Zero cannot be set on a live grid, since a column leaves the order by clearing its marker; an
  // unmarked column has no place to move from.
  if (sortMarker_ == smNoneEh || v == 0) return;
  TDBGridColumnsEh& cols = g->Columns();
  for (int i = 0; i < cols.Count(); ++i) {
    TColumnTitleEh& t = cols.Items(i)->Title();
    if (&t == this || t.sortIndex_ != v) continue;
    t.sortIndex_ = sortIndex_;
    sortIndex_ = v;
    TColumnsEhList& marked = g->SortMarkedColumns();
    int a = marked.IndexOf(column_), b = marked.IndexOf(t.column_);
    // The list of sorted columns must run in the same order as the indexes, so the two entries
    // change places as well.
    if (a >= 0 && b >= 0) marked.Exchange(a, b);
    column_->ReportChanged(false);
    return;
  }
}

// Steps the marker on. With keepOthers the cycle is none, down, up, none; without it the other
// columns are cleared first and the marker swings between down and up, so this column stays
// sorted.
void TColumnTitleEh::ToggleSortMarker(bool keepOthers) {
  if (!keepOthers) {
    if (TCustomDBGridEh* g = Grid())
      for (int i = 0; i < g->Columns().Count(); ++i) {
        TColumnTitleEh& t = g->Columns().Items(i)->Title();
        if (&t != this) t.SetSortMarker(smNoneEh);
      }
  }
  switch (sortMarker_) {
    case smNoneEh:
      SetSortMarker(smDownEh);
      break;
    case smDownEh:
      SetSortMarker(smUpEh);
      break;
    case smUpEh:
      SetSortMarker(keepOthers ? smNoneEh : smDownEh);
      break;
  }
}

// Width the title gives up for the marker and, when at least two columns are sorted, the index
// number beside it. If that does not fit it gives way in two steps.
int TColumnTitleEh::SortMarkerAreaWidth() const {
  if (sortIndex_ == 0) return 0;
  // The marker bitmap and its margin.
  constexpr int kMarkerArea = 16;
  int digits = 0;
  TCustomDBGridEh* g = Grid();
  if (g && g->SortMarkedColumns().Count() >= 2)
    digits = QFontMetrics(GridUnitValues().SortIndexFont->Font()).horizontalAdvance(QString::number(sortIndex_));
  int w = kMarkerArea + digits;
  int limit = column_->Width() - 4;
  // With digits of 7 the full width is 23. A column 30 wide has a limit of 26 and keeps it; at 20
  // the limit is 16 and 9 is left, room for the number alone; at 10 the limit is 6 and the second
  // step brings it to 0.
  if (w > limit) w -= 14;
  if (w > limit) w -= digits + 2;
  return w;
}

void TColumnTitleEh::Assign(const TColumnTitleEh& s) {
  if (&s == this) return;
  if (s.column_->IsAssigned(caTitleAlignment)) SetAlignment(s.alignment_);
  if (s.column_->IsAssigned(caTitleColor)) SetColor(s.color_);
  if (s.column_->IsAssigned(caTitleCaption)) SetCaption(s.caption_);
  if (s.column_->IsAssigned(caTitleFont)) SetFont(s.font_);
  // This and the later ellipsis, tooltip and orientation calls copy the source's effective values.
  // What the source merely inherits therefore becomes pinned on this title.
  SetTitleButton(s.TitleButton());
  SetSortMarker(s.sortMarker_);
  SetEndEllipsis(s.EndEllipsis());
  SetToolTips(s.ToolTips());
  SetOrientation(s.Orientation());
}

void TColumnTitleEh::RestoreDefaults() {
  bool fontWas = column_->IsAssigned(caTitleFont);
  // Relies on the enum order: the flags from caTitleColor through caTitleOrientation are cleared
  // as one run. A title flag declared outside that run would survive a reset of the title alone.
  for (int v = caTitleColor; v <= caTitleOrientation; ++v) column_->SetAssigned(TColumnEhAssignedValue(v), false);
  caption_.clear();
  // Must follow the loop, as RefreshDefaultFont returns at once while caTitleFont is set.
  RefreshDefaultFont();
  column_->ReportChanged(fontWas);
}

// --- TColumnTitleDefValuesEh / TColumnDefValuesEh ----------------------------

TAlignment TColumnTitleDefValuesEh::Alignment() const {
  if (assigned_ & tdaAlignment) return alignment_;
  // Last step of the chain for title alignment: a column title asks these default values, and if
  // nothing is pinned here either, titles are centred under multi-title and left-aligned
  // otherwise.
  return grid_ && grid_->UseMultiTitle() ? taCenter : taLeftJustify;
}

void TColumnTitleDefValuesEh::SetAlignment(TAlignment v) {
  if (!CompareAndFlag(alignment_, v, assigned_ & tdaAlignment)) return;
  assigned_ |= tdaAlignment;
  if (grid_) grid_->RequestLayout();
}

bool TColumnTitleDefValuesEh::IsAlignmentStored() const {
  return (assigned_ & tdaAlignment) && alignment_ != (grid_ && grid_->UseMultiTitle() ? taCenter : taLeftJustify);
}

TColor TColumnTitleDefValuesEh::Color() const {
  if (assigned_ & tdaColor) return color_;
  return grid_ ? grid_->FixedColor() : clBtnFace;
}

void TColumnTitleDefValuesEh::SetColor(TColor v) {
  if (!CompareAndFlag(color_, v, assigned_ & tdaColor)) return;
  assigned_ |= tdaColor;
  if (grid_) grid_->InvalidateGrid();
}

bool TColumnTitleDefValuesEh::IsColorStored() const {
  return (assigned_ & tdaColor) && color_ != (grid_ ? grid_->FixedColor() : clBtnFace);
}

void TColumnTitleDefValuesEh::SetEndEllipsis(bool v) {
  if (StoreChanged(endEllipsis_, v) && grid_) grid_->InvalidateGrid();
}

void TColumnTitleDefValuesEh::SetOrientation(TTextOrientationEh v) {
  if (StoreChanged(orientation_, v) && grid_) grid_->RequestLayout();
}

void TColumnTitleDefValuesEh::Assign(const TColumnTitleDefValuesEh& s) {
  if (s.assigned_ & tdaAlignment) SetAlignment(s.alignment_);
  if (s.assigned_ & tdaColor) SetColor(s.color_);
  SetEndEllipsis(s.endEllipsis_);
  titleButton_ = s.titleButton_;
  toolTips_ = s.toolTips_;
  SetOrientation(s.orientation_);
}

void TColumnDefValuesEh::SetAlwaysShowEditButton(bool v) {
  if (StoreChanged(alwaysShowEditButton_, v) && grid_) grid_->InvalidateGrid();
}

void TColumnDefValuesEh::SetEndEllipsis(bool v) {
  if (StoreChanged(endEllipsis_, v) && grid_) grid_->InvalidateGrid();
}

void TColumnDefValuesEh::Assign(const TColumnDefValuesEh& s) {
  // Title defaults keep their own assigned bits, so only pinned alignment and colour are carried
  // over; the plain fields below are copied as they are.
  title_.Assign(s.title_);
  SetAlwaysShowEditButton(s.alwaysShowEditButton_);
  SetEndEllipsis(s.endEllipsis_);
  autoDropDown_ = s.autoDropDown_;
  dblClickNextVal_ = s.dblClickNextVal_;
  toolTips_ = s.toolTips_;
  dropDownSizing_ = s.dropDownSizing_;
  dropDownShowTitles_ = s.dropDownShowTitles_;
}

// --- TColumnEh ---------------------------------------------------------------

TColumnEh::TColumnEh(TCollection* collection) : TCollectionItem(collection) {
  // A column stays in the collection it was made for: its grid is fixed.
  if (auto* cols = dynamic_cast<TDBGridColumnsEh*>(collection)) grid_ = cols->Grid();
  // No grid means DefaultFont returns font_ itself. The parts made below read this column's font
  // and grid, so both are set up before them.
  font_.Assign(DefaultFont());
  font_.OnChange = [this](TFont*) { FontChanged(); };
  imeMode_ = imDontCare;
  title_ = std::make_unique<TColumnTitleEh>(this);
  footer_ = std::make_unique<TColumnFooterEh>(this);
  footers_ = std::make_unique<TColumnFootersEh>(this);
  // Taken once the title and footers exist. The name is still empty, so no field is looked up and
  // the width comes from the grid's default, or is 64 without a grid.
  autoFitBaseWidth_ = Width();
  editButtons_ = std::make_unique<TEditButtonsEh>(this, true);
  editButtons_->OnChanged = [this](TEditButtonEh*) { Changed(false); };
  specRow_ = std::make_unique<TSpecRowEh>();
  specRow_->OwnerColor = [this] { return Color(); };
  specRow_->OnChanged = [this](TSpecRowEh*) { SpecRowChanged(); };
}

TColumnEh::~TColumnEh() = default;

TCustomDBGridEh* TColumnEh::Grid() const { return grid_; }

void TColumnEh::SetAssigned(TColumnEhAssignedValue v, bool on) {
  if (on)
    assigned_ |= CaBit(v);
  else
    assigned_ &= ~CaBit(v);
}

bool TColumnEh::LinkActive() const {
  TCustomDBGridEh* g = Grid();
  return g && g->DataLink().Active();
}

// Without a grid the result is font_ itself, so callers compare addresses before they copy it onto
// font_.
const TFont& TColumnEh::DefaultFont() const {
  if (TCustomDBGridEh* g = Grid()) return g->Font();
  return font_;
}

void TColumnEh::FontChanged() {
  SetAssigned(caFont);
  // The hook is set in the constructor before title_ is made, hence the null test.
  if (title_) title_->RefreshDefaultFont();
  Changed(false);
}

TFont& TColumnEh::Font() {
  if (!IsAssigned(caFont)) {
    const TFont& def = DefaultFont();
    if (&def != &font_ && !font_.SameHandle(def)) {
      TFontChangeSuppressor quiet(font_);
      font_.Assign(def);
    }
  }
  return font_;
}

void TColumnEh::SpecRowChanged() { Changed(false); }

TAlignment TColumnEh::Alignment() const {
  if (IsAssigned(caAlignment)) return alignment_;
  // Field is not const because it may resolve and cache the field on the first read, so const
  // getters cast the constness away.
  TField* f = const_cast<TColumnEh*>(this)->Field();
  return f ? f->Alignment() : taLeftJustify;
}

void TColumnEh::SetAlignment(TAlignment v) {
  // A column that is not stored mirrors its field: the alignment is written to the field and no
  // override is kept. With no active link or no field the call does nothing.
  if (!stored_) {
    if (LinkActive() && Field()) Field()->SetAlignment(v);
    return;
  }
  if (!CompareAndFlag(alignment_, v, IsAssigned(caAlignment))) return;
  SetAssigned(caAlignment);
  Changed(false);
}

bool TColumnEh::IsAlignmentStored() const {
  if (!IsAssigned(caAlignment)) return false;
  TField* f = const_cast<TColumnEh*>(this)->Field();
  return alignment_ != (f ? f->Alignment() : taLeftJustify);
}

bool TColumnEh::AlwaysShowEditButton() const {
  if (IsAssigned(caAlwaysShowEditButton)) return alwaysShowEditButton_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().AlwaysShowEditButton();
}

void TColumnEh::SetAlwaysShowEditButton(bool v) {
  if (!CompareAndFlag(alwaysShowEditButton_, v, IsAssigned(caAlwaysShowEditButton))) return;
  SetAssigned(caAlwaysShowEditButton);
  Changed(false);
}

bool TColumnEh::AutoDropDown() const {
  if (IsAssigned(caAutoDropDown)) return autoDropDown_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().AutoDropDown();
}

// Quiet setters: flag and store, no change report.
void TColumnEh::SetAutoDropDown(bool v) {
  if (CompareAndFlag(autoDropDown_, v, IsAssigned(caAutoDropDown))) SetAssigned(caAutoDropDown);
}

bool TColumnEh::DblClickNextVal() const {
  if (IsAssigned(caDblClickNextVal)) return dblClickNextVal_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().DblClickNextVal();
}

void TColumnEh::SetDblClickNextVal(bool v) {
  if (CompareAndFlag(dblClickNextVal_, v, IsAssigned(caDblClickNextVal))) SetAssigned(caDblClickNextVal);
}

bool TColumnEh::ToolTips() const {
  if (IsAssigned(caToolTips)) return toolTips_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().ToolTips();
}

void TColumnEh::SetToolTips(bool v) {
  if (CompareAndFlag(toolTips_, v, IsAssigned(caToolTips))) SetAssigned(caToolTips);
}

bool TColumnEh::DropDownSizing() const {
  if (IsAssigned(caDropDownSizing)) return dropDownSizing_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().DropDownSizing();
}

void TColumnEh::SetDropDownSizing(bool v) {
  if (CompareAndFlag(dropDownSizing_, v, IsAssigned(caDropDownSizing))) SetAssigned(caDropDownSizing);
}

bool TColumnEh::DropDownShowTitles() const {
  if (IsAssigned(caDropDownShowTitles)) return dropDownShowTitles_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().DropDownShowTitles();
}

void TColumnEh::SetDropDownShowTitles(bool v) {
  if (CompareAndFlag(dropDownShowTitles_, v, IsAssigned(caDropDownShowTitles))) SetAssigned(caDropDownShowTitles);
}

void TColumnEh::SetAutoFitColWidth(bool v) {
  autoFitColWidth_ = v;
  TCustomDBGridEh* g = Grid();
  // Under auto-fit the column's shown width is a scaled one, so switching the flag puts the
  // unscaled base width back first.
  if (g && g->AutoFitColWidths() && !g->Loading()) SetWidth(autoFitBaseWidth_);
  Changed(false);
}

void TColumnEh::SetButtonStyle(TColumnButtonStyleEh v) {
  if (StoreChanged(buttonStyle_, v)) Changed(false);
}

bool TColumnEh::Checkboxes() const {
  if (IsAssigned(caCheckboxes)) return checkboxes_;
  TField* f = const_cast<TColumnEh*>(this)->Field();
  // Boolean fields show as checkboxes unless the column says otherwise.
  return f && f->DataType() == ftBoolean;
}

void TColumnEh::SetCheckboxes(bool v) {
  if (!CompareAndFlag(checkboxes_, v, IsAssigned(caCheckboxes))) return;
  SetAssigned(caCheckboxes);
  Changed(false);
}

TColor TColumnEh::Color() const {
  if (IsAssigned(caColor)) return color_;
  TCustomDBGridEh* g = Grid();
  return g ? g->Color() : clWindow;
}

void TColumnEh::SetColor(TColor v) {
  if (!CompareAndFlag(color_, v, IsAssigned(caColor))) return;
  SetAssigned(caColor);
  Changed(false);
}

bool TColumnEh::IsColorStored() const {
  if (!IsAssigned(caColor)) return false;
  TCustomDBGridEh* g = Grid();
  return color_ != (g ? g->Color() : clWindow);
}

void TColumnEh::SetDropDownWidth(int v) {
  if (StoreChanged(dropDownWidth_, v)) Changed(false);
}

bool TColumnEh::EndEllipsis() const {
  if (IsAssigned(caEndEllipsis)) return endEllipsis_;
  TCustomDBGridEh* g = Grid();
  return g && g->ColumnDefValues().EndEllipsis();
}

void TColumnEh::SetEndEllipsis(bool v) {
  if (!CompareAndFlag(endEllipsis_, v, IsAssigned(caEndEllipsis))) return;
  SetAssigned(caEndEllipsis);
  Changed(false);
}

// Rows without an entry in the footer collection, a negative row included, share the single
// fallback footer, so the result is a valid reference for any row.
TColumnFooterEh& TColumnEh::FooterForRow(int row) {
  if (row >= 0 && row < footers_->Count()) return *footers_->Items(row);
  return *footer_;
}

void TColumnEh::SetImageList(TImageList* v) {
  imageList_ = v;
  if (TCustomDBGridEh* g = Grid()) g->InvalidateGrid();
}

TImeMode TColumnEh::DefaultImeMode() const {
  TCustomDBGridEh* g = Grid();
  return g ? g->ImeMode() : imeMode_;
}

TImeMode TColumnEh::ImeMode() const { return IsAssigned(caImeMode) ? imeMode_ : DefaultImeMode(); }

void TColumnEh::SetImeMode(TImeMode v) {
  // Unlike the CompareAndFlag setters, this one does not pin a value equal to the inherited one,
  // so the column keeps following the grid. Once pinned it stays pinned, even if later set back to
  // the grid's mode.
  if (IsAssigned(caImeMode) || v != DefaultImeMode()) {
    imeMode_ = v;
    SetAssigned(caImeMode);
  }
  Changed(false);
}

QString TColumnEh::DefaultImeName() const {
  TCustomDBGridEh* g = Grid();
  return g ? g->ImeName() : imeName_;
}

QString TColumnEh::ImeName() const { return IsAssigned(caImeName) ? imeName_ : DefaultImeName(); }

void TColumnEh::SetImeName(const QString& v) {
  if (IsAssigned(caImeName) || v != DefaultImeName()) {
    imeName_ = v;
    SetAssigned(caImeName);
  }
  Changed(false);
}

QStringList& TColumnEh::KeyList() {
  // Made on first use, so merely asking for the list creates an empty one. The reference is good
  // until SetKeyList(nullptr) or RestoreDefaults frees the list.
  if (!keyList_) keyList_ = std::make_unique<QStringList>();
  return *keyList_;
}

void TColumnEh::SetKeyList(const QStringList* v) {
  if (!v) {
    keyList_.reset();
    return;
  }
  KeyList() = *v;
  if (TCustomDBGridEh* g = Grid()) g->InvalidateGrid();
}

QStringList& TColumnEh::PickList() {
  if (!pickList_) pickList_ = std::make_unique<QStringList>();
  return *pickList_;
}

void TColumnEh::SetPickList(const QStringList* v) {
  if (!v) {
    pickList_.reset();
    return;
  }
  PickList() = *v;
}

QString TColumnEh::DefaultLookupDisplayFields() const {
  TField* f = const_cast<TColumnEh*>(this)->Field();
  return f ? f->LookupResultField() : QString();
}

QString TColumnEh::LookupDisplayFields() const {
  return IsAssigned(caLookupDisplayFields) ? lookupDisplayFields_ : DefaultLookupDisplayFields();
}

void TColumnEh::SetLookupDisplayFields(const QString& v) {
  if (IsAssigned(caLookupDisplayFields) || v != DefaultLookupDisplayFields()) {
    lookupDisplayFields_ = v;
    SetAssigned(caLookupDisplayFields);
  }
  Changed(false);
}

void TColumnEh::SetMaxWidth(int v) {
  maxWidth_ = v;
  // Zero means no limit. A current width beyond the new limit is pulled in at once, and going
  // through SetWidth may pin it.
  if (v > 0 && Width() > v) SetWidth(v);
}

void TColumnEh::SetMinWidth(int v) {
  minWidth_ = v;
  if (v > 0 && Width() < v) SetWidth(v);
}

void TColumnEh::SetNotInKeyListIndex(int v) {
  if (StoreChanged(notInKeyListIndex_, v) && Grid()) Grid()->InvalidateGrid();
}

void TColumnEh::SetOnGetCellParams(TGetColCellParamsEventEh v) {
  OnGetCellParams = std::move(v);
  if (TCustomDBGridEh* g = Grid()) g->InvalidateGrid();
}

bool TColumnEh::DefaultReadOnly() const {
  TCustomDBGridEh* g = Grid();
  TField* f = const_cast<TColumnEh*>(this)->Field();
  return (g && g->ReadOnly()) || (f && f->ReadOnly());
}

bool TColumnEh::ReadOnly() const { return IsAssigned(caReadOnly) ? readOnly_ : DefaultReadOnly(); }

void TColumnEh::SetReadOnly(bool v) {
  // As with alignment, a column that is not stored passes the setting on to its field instead of
  // keeping it.
  if (!stored_) {
    if (LinkActive() && Field()) Field()->SetReadOnly(v);
    return;
  }
  if (!CompareAndFlag(readOnly_, v, IsAssigned(caReadOnly))) return;
  SetAssigned(caReadOnly);
  Changed(false);
}

bool TColumnEh::IsReadOnlyStored() const { return IsAssigned(caReadOnly) && readOnly_ != DefaultReadOnly(); }

void TColumnEh::SetVisible(bool v) {
  if (StoreChanged(visible_, v)) Changed(true);
}

// Width from the field's size in characters, measured with the digit 0, plus 4 pixels: a zero of 7
// pixels and a display width of 10 give 74. Without a field the grid's default column width
// applies.
int TColumnEh::DefaultWidth() const {
  TCustomDBGridEh* g = Grid();
  if (!g) return 64;
  auto* self = const_cast<TColumnEh*>(this);
  if (TField* f = self->Field()) {
    const TFont& font = self->Font();
    int zero = g->CanvasTextWidth(font, "0");
    int overhang = 0;  // scalable fonts have none
    return (zero - overhang) * f->DisplayWidth() + overhang + 4;
  }
  return g->DefaultColWidth();
}

int TColumnEh::Width() const { return IsAssigned(caWidth) ? width_ : DefaultWidth(); }

bool TColumnEh::IsWidthStored() const { return IsAssigned(caWidth) && width_ != DefaultWidth(); }

void TColumnEh::SetWidth(int v) {
  TCustomDBGridEh* g = Grid();
  // For a column that is not stored the width is first turned back into characters on the field.
  // With a zero of 7 and an average of 6 pixels, 80 gives (80 + 3 - 3) / 7 = 11 characters, for
  // which DefaultWidth returns 81.
  if (!stored_ && g) {
    if (TField* f = Field()) {
      const TFont& font = Font();
      int zero = g->CanvasTextWidth(font, "0");
      int average = g->CanvasAverageCharWidth(font);
      int overhang = 0;
      // A font whose "0" has no width cannot say how many characters fit.
      if (zero > 0) f->SetDisplayWidth((v + average / 2 - overhang - 3) / zero);
    }
    // While the grid rebuilds its layout from the data link, the field's display width is enough.
    // Leaving here keeps the width inherited instead of pinned.
    if (g->InDataLinkLayoutChange() && !IsAssigned(caWidth)) {
      Changed(false);
      return;
    }
  }
  // -1 is never stored, and a width equal to the default leaves an unpinned column unpinned.
  // DefaultWidth is read after the field was updated above, so it already reflects the new display
  // width.
  if ((IsAssigned(caWidth) || v != DefaultWidth()) && v != -1) {
    width_ = v;
    SetAssigned(caWidth);
    if (maxWidth_ > 0 && width_ > maxWidth_) width_ = maxWidth_;
    // The minimum is applied last and wins over a smaller maximum. With no minimum set to more
    // than zero, this line still lifts a negative width to it.
    if (width_ < minWidth_) width_ = minWidth_;
  }
  Changed(false);
}

// Only computes: nothing is stored or reported. A limit of zero or less counts as no limit.
int TColumnEh::ClampWidth(int w) const {
  if (minWidth_ > 0 && w < minWidth_) return minWidth_;
  if (maxWidth_ > 0 && maxWidth_ < w) return maxWidth_;
  return w;
}

bool TColumnEh::DefaultWordWrap() const {
  TCustomDBGridEh* g = Grid();
  TField* f = const_cast<TColumnEh*>(this)->Field();
  if (!g || !f) return false;
  TFieldType t = f->DataType();
  // The data layer gives text columns as wide strings: they count as strings.
  return t == ftString || t == ftWideString || t == ftFixedChar || t == ftMemo || t == ftFmtMemo;
}

bool TColumnEh::WordWrap() const { return IsAssigned(caWordWrap) ? wordWrap_ : DefaultWordWrap(); }

void TColumnEh::SetWordWrap(bool v) {
  TCustomDBGridEh* g = Grid();
  // While loading, the value is pinned even when it equals the default, because that default rests
  // on a field whose lookup may still be to come.
  if (IsAssigned(caWordWrap) || v != DefaultWordWrap() || (g && g->Loading())) {
    wordWrap_ = v;
    SetAssigned(caWordWrap);
  }
  Changed(false);
}

// Looks the field up on first need and caches it. The data set must be active or have fields that
// are not created by default; until then each call tries again and gives null.
TField* TColumnEh::Field() {
  if (!field_ && !fieldName_.isEmpty()) {
    TCustomDBGridEh* g = Grid();
    TDataSet* ds = g ? g->DataLink().DataSet() : nullptr;
    if (ds && (ds->Active() || !ds->DefaultFields())) {
      TField* f = ds->FindField(fieldName_);
      if (f && f != field_) {
        // Cached before the footers are updated, so a nested call of Field returns at once. The
        // name is taken back from the field, which gives it the data set's own spelling.
        field_ = f;
        fieldName_ = f->FieldName();
        EnsureFooterSums();
      }
    }
  }
  return field_;
}

void TColumnEh::SetFieldName(const QString& v) {
  TField* f = nullptr;
  TCustomDBGridEh* g = Grid();
  TDataSet* ds = g ? g->DataLink().DataSet() : nullptr;
  // No lookup during loading: only the name is kept, and Field resolves it later.
  if (ds && !g->Loading() && !v.isEmpty()) f = ds->FindField(v);
  fieldName_ = v;
  // The name is set first because SetField may replace it, either with the field's own spelling
  // or, for a column that is not stored, with nothing when a bound field is lost.
  SetField(f);
  autoFitBaseWidth_ = Width();
  Changed(false);
}

void TColumnEh::SetField(TField* f) {
  if (field_ == f) return;
  field_ = f;
  if (f) fieldName_ = f->FieldName();
  // A column that is not stored stands for its field, so a change of field drops all overrides
  // made for the old one. A stored column keeps its name and its settings even when the field goes
  // away.
  if (!stored_) {
    if (!f) fieldName_.clear();
    RestoreDefaults();
    autoFitBaseWidth_ = Width();
  }
  EnsureFooterSums();
  Changed(false);
}

void TColumnEh::EnsureFooterSums() {
  footer_->EnsureSumItem();
  for (int i = 0; i < footers_->Count(); ++i) footers_->Items(i)->EnsureSumItem();
}

void TColumnEh::SetIndex(int value) {
  // Moving a default column would also move its field in the data set's
  // field list; the data-set layer keeps its fields in result order, so
  // only the column moves.
  TCollectionItem::SetIndex(value);
}

QString TColumnEh::DisplayName() const { return fieldName_.isEmpty() ? TCollectionItem::DisplayName() : fieldName_; }

void TColumnEh::RestoreDefaults() {
  // The title goes first: it reads caTitleFont from this column's mask to report properly, and the
  // mask is wiped two lines further down.
  title_->RestoreDefaults();
  bool fontWas = IsAssigned(caFont);
  assigned_ = 0;
  {
    // The copy must not run FontChanged, which would set caFont again right after it was cleared.
    TFontChangeSuppressor quiet(font_);
    const TFont& def = DefaultFont();
    if (&def != &font_) font_.Assign(def);
  }
  pickList_.reset();
  buttonStyle_ = cbsAuto;
  Changed(fontWas);
  keyList_.reset();
}

void TColumnEh::GetColCellParams(bool editMode, TColCellParamsEh* params) {
  if (OnGetCellParams) OnGetCellParams(this, editMode, params);
}

// Copies by resetting to defaults and then replaying the source through the setters. Where a copy
// is guarded by IsAssigned, this column goes on inheriting what the source inherits; the unguarded
// calls copy effective values.
void TColumnEh::Assign(const TCollectionItem& source) {
  auto* s = dynamic_cast<const TColumnEh*>(&source);
  if (!s) return TCollectionItem::Assign(source);
  auto* src = const_cast<TColumnEh*>(s);
  std::unique_ptr<TCollectionUpdate> bracket;
  // A column outside a collection has no collection to hold in update, so the bracket is optional.
  // When present it lasts until the method returns.
  if (Collection()) bracket = std::make_unique<TCollectionUpdate>(*Collection());
  RestoreDefaults();
  // The field has to come before the other properties. On a column that is not stored, a change of
  // field runs RestoreDefaults, which would wipe values copied earlier, and alignment and
  // read-only are written to the field itself.
  SetFieldName(src->FieldName());
  if (src->IsAssigned(caColor)) SetColor(src->color_);
  if (src->IsAssigned(caWidth)) SetWidth(src->width_);
  if (src->IsAssigned(caFont)) SetFont(src->font_);
  if (src->IsAssigned(caImeMode)) SetImeMode(src->imeMode_);
  if (src->IsAssigned(caImeName)) SetImeName(src->imeName_);
  if (src->IsAssigned(caAlignment)) SetAlignment(src->alignment_);
  if (src->IsAssigned(caReadOnly)) SetReadOnly(src->readOnly_);
  title_->Assign(src->Title());
  SetDropDownRows(src->DropDownRows());
  SetButtonStyle(src->ButtonStyle());
  SetPickList(src->pickList_.get());
  SetPopupMenu(src->PopupMenu());
  // Comes after the field and width, since SetFieldName overwrites the base width, and before
  // SetAutoFitColWidth, which under auto-fit applies it as the column's width.
  autoFitBaseWidth_ = src->autoFitBaseWidth_;
  SetAutoFitColWidth(src->AutoFitColWidth());
  if (src->IsAssigned(caWordWrap)) SetWordWrap(src->wordWrap_);
  SetEndEllipsis(src->EndEllipsis());
  SetDropDownWidth(src->DropDownWidth());
  if (src->IsAssigned(caLookupDisplayFields)) SetLookupDisplayFields(src->lookupDisplayFields_);
  SetAutoDropDown(src->AutoDropDown());
  SetAlwaysShowEditButton(src->AlwaysShowEditButton());
  SetWordWrap(src->WordWrap());
  footer_->Assign(src->Footer());
  SetKeyList(src->keyList_.get());
  if (src->IsAssigned(caCheckboxes)) SetCheckboxes(src->checkboxes_);
  SetIncrement(src->Increment());
  SetToolTips(src->ToolTips());
  footers_->Assign(src->Footers());
  SetTag(src->Tag());
  SetVisible(src->Visible());
  SetImageList(src->ImageList());
  SetNotInKeyListIndex(src->NotInKeyListIndex());
  // The limits follow the width, and each setter pulls the width in if it lies outside.
  SetMinWidth(src->MinWidth());
  SetMaxWidth(src->MaxWidth());
  SetDblClickNextVal(src->DblClickNextVal());
  SetDropDownSizing(src->DropDownSizing());
  SetDropDownShowTitles(src->DropDownShowTitles());
  OnGetCellParams = src->OnGetCellParams;
  OnNotInList = src->OnNotInList;
  OnUpdateData = src->OnUpdateData;
  OnEditButtonClick = src->OnEditButtonClick;
  OnEditButtonDown = src->OnEditButtonDown;
  editButtons_->Assign(src->EditButtons());
}

// Reads the effective value behind a flag, pinned or inherited, in a form that can be compared.
// Fonts and checkboxes yield an empty variant, and IsStored decides those before it gets here.
QVariant TColumnEh::PropertyValue(TColumnEhAssignedValue v) {
  switch (v) {
    case caColor:
      return Color();
    case caWidth:
      return Width();
    case caAlignment:
      return int(Alignment());
    case caReadOnly:
      return ReadOnly();
    case caTitleColor:
      return title_->Color();
    case caTitleCaption:
      return title_->Caption();
    case caTitleAlignment:
      return int(title_->Alignment());
    case caTitleButton:
      return title_->TitleButton();
    case caTitleEndEllipsis:
      return title_->EndEllipsis();
    case caTitleToolTips:
      return title_->ToolTips();
    case caTitleOrientation:
      return int(title_->Orientation());
    case caImeMode:
      return int(ImeMode());
    case caImeName:
      return ImeName();
    case caWordWrap:
      return WordWrap();
    case caLookupDisplayFields:
      return LookupDisplayFields();
    case caAlwaysShowEditButton:
      return AlwaysShowEditButton();
    case caEndEllipsis:
      return EndEllipsis();
    case caAutoDropDown:
      return AutoDropDown();
    case caDblClickNextVal:
      return DblClickNextVal();
    case caToolTips:
      return ToolTips();
    case caDropDownSizing:
      return DropDownSizing();
    case caDropDownShowTitles:
      return DropDownShowTitles();
    case caFont:
    case caTitleFont:
    case caCheckboxes:
      break;
  }
  return QVariant();
}

bool TColumnEh::IsStored(TColumnEhAssignedValue v) const {
  if (!IsAssigned(v)) return false;
  if (v == caFont || v == caTitleFont || v == caCheckboxes) return true;
  // The default is what the property reads with its flag clear.
  auto* self = const_cast<TColumnEh*>(this);
  QVariant own = self->PropertyValue(v);
  // The flag is lifted only to read the default, then put back, and no change is reported in
  // between. A column pinned to red in a white grid reads red, then white, so the colour is
  // stored; pinned to white it is not.
  self->assigned_ &= ~CaBit(v);
  QVariant def = self->PropertyValue(v);
  self->assigned_ |= CaBit(v);
  return own != def;
}

// Follows collection order, so the neighbour may be a hidden column. The last column has none and
// gives null.
TColumnEh* TColumnEh::NextColumn() const {
  int i = Index();
  if (i < 0 || i + 1 >= Collection()->Count()) return nullptr;
  return static_cast<TColumnEh*>(Collection()->Item(i + 1));
}

// An explicit button style decides alone. For cbsAuto the order is lookup field, pick list, date,
// and then the plain editor; a column without a field is plain.
TInplaceEditorStyleEh ColumnEditorStyle(TColumnEh* column) {
  switch (column->ButtonStyle()) {
    case cbsEllipsis:
      return eisEllipsisEh;
    case cbsUpDown:
      return eisSpinEh;
    case cbsDropDown:
      return eisButtonEh;
    case cbsNone:
      return eisPlainEh;
    case cbsAuto:
      break;
  }
  TField* f = column->Field();
  if (!f) return eisPlainEh;
  TCustomDBGridEh* g = column->Grid();
  if (f->FieldKind() == fkLookup) {
    TDataSet* ds = f->DataSet();
    QStringList keys = f->KeyFields().split(';', Qt::SkipEmptyParts);
    // Editing a lookup really changes its key fields. For keys such as "A;B" both must exist and
    // be modifiable, and an empty key list counts as not modifiable.
    bool keysModifiable = !keys.isEmpty();
    for (const QString& k : keys) {
      TField* kf = ds ? ds->FindField(k.trimmed()) : nullptr;
      if (!kf || !kf->CanModify()) keysModifiable = false;
    }
    // Only a read-only setting made on the column itself counts here. The inherited value would
    // bring in the lookup field's own read-only state, while what matters is whether the keys can
    // be written.
    bool columnReadOnly = column->IsAssigned(caReadOnly) && column->ReadOnly();
    bool gridOk = !g || (!g->ReadOnly() && g->DataLink().Active() && !g->DataLink().ReadOnly());
    return keysModifiable && !columnReadOnly && gridOk ? eisLookupListEh : eisPlainEh;
  }
  if (column->HasPickList() && !column->PickList().isEmpty() && !column->ReadOnly() && !column->ImageList())
    return eisPickListEh;
  TFieldType t = f->DataType();
  if ((t == ftDate || t == ftDateTime) && !column->ReadOnly()) return eisCalendarEh;
  return eisPlainEh;
}

// Total width of the editor's own button and the visible extra ones; flat buttons take one more
// pixel each. With a flat width of 10, the editor's button gives 11 and an extra button of width
// 20 gives 21, 32 in all. A button width of 0 means the standard size.
int TColumnEh::EditButtonsWidth() {
  TCustomDBGridEh* g = Grid();
  bool flat = g && g->Flat();
  int w = 0;
  if (ColumnEditorStyle(this) != eisPlainEh) w = flat ? FlatButtonWidth() + 1 : SystemVScrollWidth();
  for (int i = 0; i < editButtons_->Count(); ++i) {
    TEditButtonEh* b = editButtons_->Items(i);
    if (!b->Visible()) continue;
    if (b->Width() != 0)
      w += b->Width();
    else
      w += flat ? FlatButtonWidth() : SystemVScrollWidth();
    if (flat) w += 1;
  }
  return w;
}

// --- TDBGridColumnsEh --------------------------------------------------------

TDBGridColumnsEh::TDBGridColumnsEh(TCustomDBGridEh* grid)
    : TCollection([](TCollection* c) { return std::make_unique<TColumnEh>(c); }), grid_(grid) {}

// The new column is owned by the collection; the caller gets a plain pointer. The layout lock is
// released by the destructor, so it is undone even if adding the item throws.
TColumnEh* TDBGridColumnsEh::Add() {
  struct Bracket {
    TCustomDBGridEh* g;
    explicit Bracket(TCustomDBGridEh* grid) : g(grid) {
      if (g) g->LockLayout();
    }
    ~Bracket() {
      if (g) g->UnlockLayout();
    }
  } bracket(grid_);
  return static_cast<TColumnEh*>(AddItem());
}

TColumnEh* TDBGridColumnsEh::AddDefault() {
  TColumnEh* c = Add();
  // Turns the new column into one that mirrors its field: caption, alignment and read-only then go
  // to the field, and a change of field resets it.
  c->stored_ = false;
  return c;
}

// Judged by the first column alone, so the collection is expected to hold either stored or default
// columns, not a mixture.
bool TDBGridColumnsEh::IsCustomized() const { return Count() > 0 && Items(0)->Stored(); }

void TDBGridColumnsEh::Notify(TCollectionItem* item, bool added) {
  if (!added && grid_) grid_->ColumnGone(static_cast<TColumnEh*>(item));
}

// A null item stands for a change to the whole collection and asks for a new layout. A single
// column is repainted and its grid width compared with the column's; either way the selection is
// checked afterwards.
void TDBGridColumnsEh::Update(TCollectionItem* item) {
  if (!grid_ || grid_->Loading()) return;
  if (!item) {
    grid_->RequestLayout();
  } else {
    auto* col = static_cast<TColumnEh*>(item);
    int idx = col->Index();
    grid_->InvalidateGridColumn(idx + grid_->IndicatorOffset());
    int shown = grid_->GridColumnWidth(idx);
    if (!grid_->AutoFitColWidths()) {
      if (shown != col->Width()) {
        // A hidden column gets -1 when column lines are drawn and 0 otherwise.
        int w = col->Visible() ? col->Width() : ((grid_->Options() & dgColLines) ? -1 : 0);
        grid_->SetGridColumnWidth(idx, w);
      } else if (grid_->UseMultiTitle()) {
        grid_->RequestLayout();
      }
    } else if (shown != -1) {
      // Under auto-fit the new width is carried back to the unscaled base. With a base of 100
      // shown at 80, a width of 90 gives 113, and the next column's base changes by -13, so the
      // sum stays the same unless the floor of zero cuts in.
      int old = col->AutoFitBaseWidth();
      int base = MulDiv(old, col->Width(), shown);
      // A shown width of 0 has no scale to carry back; MulDiv gives -1 and the bases stay as they
      // were.
      if (base >= 0) {
        col->SetAutoFitBaseWidth(base);
        if (TColumnEh* next = col->NextColumn())
          next->SetAutoFitBaseWidth(std::max(0, next->AutoFitBaseWidth() + old - base));
      }
      grid_->RequestLayout();
    }
  }
  // The change may have hidden the selected column or left the index out of range. Selection then
  // moves to the first visible column, if there is one, before the editor is refreshed for it.
  int sel = grid_->SelectedIndex();
  bool selVisible = sel >= 0 && sel < Count() && Items(sel)->Visible();
  if (!selVisible && grid_->VisibleColumns().Count() > 0)
    grid_->SetSelectedIndex(grid_->VisibleColumns().Items(0)->Index());
  grid_->RefreshEditor();
}
