// The alignment toolbar of the designer window: lining up, spacing,
// centring, abutting and sizing the selected objects of the current page,
// fitting them to the grid and arranging band contents in columns. Every
// tool records an undo entry for what it moves before it moves anything.
#include <QAction>
#include <QMainWindow>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_page.h"
#include "report/model/rm_view.h"

namespace {

constexpr int kBandTypeCode = 2;
// Size of a new object: its width (wider on the 18-pixel grid) and its
// height, which grows with the default font size of new memos.
constexpr int kDefaultWidth = 96;
constexpr int kDefaultWidthOnLargeGrid = 108;
constexpr int kLargeGrid = 18;

bool IsBand(const TRMView* V) { return V->TypeCode == kBandTypeCode; }
bool Movable(const TRMView* V) { return !(V->Restrictions & rmrDontMove); }

// Coordinates stay well inside 32 bits, as the surface keeps them.
qint32 Clamp(qint64 Value) {
  constexpr qint64 kLimit = std::numeric_limits<qint32>::max() / 2;
  return qint32(std::clamp(Value, -kLimit, kLimit));
}

qint64 Right(const TRMView* V) { return qint64(V->Left) + V->Width; }
qint64 Bottom(const TRMView* V) { return qint64(V->Top) + V->Height; }

bool InBandVertically(const TRMView* V, const TRMView* Band) {
  return V->Top >= Band->Top && Bottom(V) <= Bottom(Band);
}

std::vector<TRMView*> SelectedObjects(TRMPage* Page) {
  std::vector<TRMView*> out;
  for (int i = 0; i < Page->ObjectCount(); ++i)
    if (Page->Object(i)->Selected) out.push_back(Page->Object(i));
  return out;
}

// The non-band objects lying in Band vertically, selected or not, in list
// order.
std::vector<TRMView*> BandContents(TRMPage* Page, const TRMView* Band) {
  std::vector<TRMView*> out;
  for (int i = 0; i < Page->ObjectCount(); ++i) {
    TRMView* v = Page->Object(i);
    if (!IsBand(v) && InBandVertically(v, Band)) out.push_back(v);
  }
  return out;
}

// The selected object nearest the end of the list, nil when none.
TRMView* LastSelected(TRMPage* Page) {
  for (int i = Page->ObjectCount() - 1; i >= 0; --i)
    if (Page->Object(i)->Selected) return Page->Object(i);
  return nullptr;
}

// The selection anchor, else the last selected object, else the last object.
TRMView* Reference(TRMPage* Page) {
  if (SelectionAnchor && SelectionAnchor->Selected)
    for (int i = 0; i < Page->ObjectCount(); ++i)
      if (Page->Object(i) == SelectionAnchor) return SelectionAnchor;
  if (TRMView* v = LastSelected(Page)) return v;
  return Page->ObjectCount() > 0 ? Page->Object(Page->ObjectCount() - 1) : nullptr;
}

// The selected object whose Key is strictly the best by Better, starting
// from the last selected one and walking the list from its start.
template <class Key, class Better>
TRMView* Extreme(TRMPage* Page, Key KeyOf, Better IsBetter) {
  TRMView* best = LastSelected(Page);
  if (!best) return nullptr;
  for (int i = 0; i < Page->ObjectCount(); ++i) {
    TRMView* v = Page->Object(i);
    if (v->Selected && IsBetter(KeyOf(v), KeyOf(best))) best = v;
  }
  return best;
}

TRMView* Leftmost(TRMPage* P) {
  return Extreme(
      P, [](const TRMView* v) { return qint64(v->Left); }, std::less<qint64>());
}
TRMView* Rightmost(TRMPage* P) { return Extreme(P, Right, std::greater<qint64>()); }
TRMView* Topmost(TRMPage* P) {
  return Extreme(
      P, [](const TRMView* v) { return qint64(v->Top); }, std::less<qint64>());
}
TRMView* Bottommost(TRMPage* P) { return Extreme(P, Bottom, std::greater<qint64>()); }

// Sorted by a coordinate; equal coordinates keep their list order.
template <class Key>
void SortBy(std::vector<TRMView*>& Views, Key KeyOf) {
  std::stable_sort(Views.begin(), Views.end(), [&](const TRMView* a, const TRMView* b) { return KeyOf(a) < KeyOf(b); });
}

qint64 LeftOf(const TRMView* V) { return V->Left; }
qint64 TopOf(const TRMView* V) { return V->Top; }

// The objects of the page and their bounds before a tool: when it is done
// the page is drawn again where the objects it moved or sized were and
// where they are, not as a whole.
class ToolChange {
 public:
  ToolChange(TRMDesignerForm& Form, TRMPage* Page)
      : form_(Form), page_(Page), corner_(Form.Surface->CornerObjectIndex) {
    if (!Page) return;
    before_.reserve(size_t(Page->ObjectCount()));
    for (int i = 0; i < Page->ObjectCount(); ++i) before_.push_back({Page->Object(i), BoundsOf(Page->Object(i))});
  }

  // The end of the tool: what AfterChange does, with the redraw limited to
  // the objects that changed.
  void Done() {
    form_.Surface->ComputeSelectionRect();
    form_.Surface->RedrawArea(Area());
    form_.RefreshInspectorAndStatus();
  }

 private:
  static QRect BoundsOf(const TRMView* V) { return QRect(V->Left, V->Top, V->Width, V->Height); }

  static void SetBounds(TRMView* V, const QRect& R) {
    V->Left = R.x();
    V->Top = R.y();
    V->Width = R.width();
    V->Height = R.height();
  }

  QRegion Area() const {
    // Past a few dozen rectangles the one around them stands for their
    // union: a region of thousands costs more to build than it saves.
    constexpr size_t kMostRects = 32;
    if (!page_ || size_t(page_->ObjectCount()) != before_.size()) return QRegion(form_.Surface->rect());
    std::vector<QRect> rects;
    for (size_t i = 0; i < before_.size(); ++i) {
      TRMView* v = page_->Object(int(i));
      if (v != before_[i].view) return QRegion(form_.Surface->rect());
      const QRect now = BoundsOf(v);
      if (now == before_[i].bounds) continue;
      SetBounds(v, before_[i].bounds);
      rects.push_back(TRMDesignerPage::AreaOf(v));
      SetBounds(v, now);
      rects.push_back(TRMDesignerPage::AreaOf(v));
    }
    // The handle at the selection's corner has a colour of its own.
    const int corner = form_.Surface->CornerObjectIndex;
    if (corner != corner_)
      for (int i : {corner_, corner})
        if (i >= 0 && i < page_->ObjectCount()) rects.push_back(TRMDesignerPage::AreaOf(page_->Object(i)));
    if (rects.size() > kMostRects) {
      QRect around;
      for (const QRect& r : rects) around |= r;
      return QRegion(around);
    }
    QRegion area;
    for (const QRect& r : rects) area += r;
    return area;
  }

  struct Before {
    TRMView* view;
    QRect bounds;
  };
  TRMDesignerForm& form_;
  TRMPage* page_;
  const int corner_;
  std::vector<Before> before_;
};

}  // namespace

// --- the toolbar ----------------------------------------------------------------------------

void TRMDesignerForm::BuildAlignToolbar() {
  ToolbarAlign = new QToolBar(MainWindow);
  ToolbarAlign->setObjectName(QStringLiteral("ToolbarAlign"));
  MainWindow->addToolBar(Qt::TopToolBarArea, ToolbarAlign);
  struct Tool {
    const char* Name;
    const char* Glyph;
    int Hint;
    void (TRMDesignerForm::*Handler)();
  };
  static constexpr Tool kTools[] = {
      {"btnAlignLeft", "|<", 45138, &TRMDesignerForm::btnAlignLeftClick},
      {"btnAlignHCenter", "|-|", 45139, &TRMDesignerForm::btnAlignHCenterClick},
      {"btnAlignRight", ">|", 45142, &TRMDesignerForm::btnAlignRightClick},
      {"btnAlignTop", "T", 45143, &TRMDesignerForm::btnAlignTopClick},
      {"btnAlignVCenter", "-+-", 45146, &TRMDesignerForm::btnAlignVCenterClick},
      {"btnAlignBottom", "_", 45147, &TRMDesignerForm::btnAlignBottomClick},
      {"btnAlignHSE", "|||", 45140, &TRMDesignerForm::btnAlignHSEClick},
      {"btnAlignVSE", "\xe2\x89\xa1", 45144, &TRMDesignerForm::btnAlignVSEClick},
      {"btnAlignHWCenter", "[-]", 45141, &TRMDesignerForm::btnAlignHWCenterClick},
      {"btnAlignVWCenter", "[|]", 45145, &TRMDesignerForm::btnAlignVWCenterClick},
      {"btnAlignLeftRight", "><", 45199, &TRMDesignerForm::btnAlignLeftRightClick},
      {"btnAlignTopBottom", "\xe2\x87\x95", 45215, &TRMDesignerForm::btnAlignTopBottomClick},
      {"btnSetWidthToMin", "w-", 45202, &TRMDesignerForm::btnSetWidthToMinClick},
      {"btnSetWidthToMax", "W+", 45203, &TRMDesignerForm::btnSetWidthToMaxClick},
      {"btnSetHeightToMin", "h-", 45204, &TRMDesignerForm::btnSetHeightToMinClick},
      {"btnSetHeightToMax", "H+", 45205, &TRMDesignerForm::btnSetHeightToMaxClick},
  };
  for (const Tool& t : kTools) {
    QAction* a = ToolbarAlign->addAction(QString::fromUtf8(t.Glyph));
    a->setObjectName(QString::fromLatin1(t.Name));
    a->setToolTip(RMLocalizedString(t.Hint));
    connect(a, &QAction::triggered, this, t.Handler);
  }
  connect(GB3, &QAction::triggered, this, &TRMDesignerForm::GB3Click);
}

// --- align edges and centres ------------------------------------------------------------------

namespace {

// Records an undo entry that holds Extra (objects a tool moves without
// their being selected) besides the selection.
void RecordWith(TRMDesignerForm& Form, const std::vector<TRMView*>& Extra) {
  std::vector<TRMView*> lent;
  for (TRMView* v : Extra)
    if (!v->Selected) {
      v->Selected = true;
      lent.push_back(v);
    }
  Form.BeforeChange();
  for (TRMView* v : lent) v->Selected = false;
}

TRMView* FirstSelectedBand(TRMPage* Page) {
  for (int i = 0; i < Page->ObjectCount(); ++i)
    if (Page->Object(i)->Selected && IsBand(Page->Object(i))) return Page->Object(i);
  return nullptr;
}

// Moves every movable selected object by Place against the reference
// object, as one undo entry; two objects at least.
template <class PlaceFn>
void MoveSelectedTo(TRMDesignerForm& Form, PlaceFn Place) {
  TRMPage* page = Form.CurrentPage();
  if (!page || SelectionCount < 2) return;
  ToolChange change(Form, page);
  Form.BeforeChange();
  const TRMView* r = Reference(page);
  for (TRMView* v : SelectedObjects(page))
    if (Movable(v)) Place(v, r);
  change.Done();
}

}  // namespace

void TRMDesignerForm::btnAlignLeftClick() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  ToolChange change(*this, page);
  if (TRMView* band = FirstSelectedBand(page)) {
    std::vector<TRMView*> contents = BandContents(page, band);
    RecordWith(*this, contents);
    SortBy(contents, LeftOf);
    qint64 x = page->LeftMarginX();
    TRMView* leftmost = Leftmost(page);
    const qint32 y = leftmost ? leftmost->Top : 0;
    for (TRMView* v : contents) {
      if (Movable(v)) {
        v->Left = Clamp(x);
        v->Top = y;
      }
      x += v->Width;
    }
  } else {
    if (SelectionCount < 2) return;
    BeforeChange();
    const qint32 left = Reference(page)->Left;
    for (TRMView* v : SelectedObjects(page))
      if (Movable(v)) v->Left = left;
  }
  change.Done();
}

void TRMDesignerForm::btnAlignRightClick() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  ToolChange change(*this, page);
  if (TRMView* band = FirstSelectedBand(page)) {
    std::vector<TRMView*> contents = BandContents(page, band);
    RecordWith(*this, contents);
    SortBy(contents, LeftOf);
    std::reverse(contents.begin(), contents.end());
    qint64 x = page->RightMarginX();
    TRMView* rightmost = Rightmost(page);
    const qint32 y = rightmost ? rightmost->Top : 0;
    for (TRMView* v : contents) {
      if (Movable(v)) {
        v->Left = Clamp(x - v->Width);
        v->Top = y;
      }
      x -= v->Width;
    }
  } else {
    if (SelectionCount < 2) return;
    BeforeChange();
    const TRMView* r = Reference(page);
    for (TRMView* v : SelectedObjects(page))
      if (Movable(v)) v->Left = Clamp(Right(r) - v->Width);
  }
  change.Done();
}

void TRMDesignerForm::btnAlignHCenterClick() {
  MoveSelectedTo(*this,
                 [](TRMView* v, const TRMView* r) { v->Left = Clamp(qint64(r->Left) + r->Width / 2 - v->Width / 2); });
}

void TRMDesignerForm::btnAlignTopClick() {
  MoveSelectedTo(*this, [](TRMView* v, const TRMView* r) { v->Top = r->Top; });
}

void TRMDesignerForm::btnAlignVCenterClick() {
  MoveSelectedTo(*this,
                 [](TRMView* v, const TRMView* r) { v->Top = Clamp(qint64(r->Top) + r->Height / 2 - v->Height / 2); });
}

void TRMDesignerForm::btnAlignBottomClick() {
  MoveSelectedTo(*this, [](TRMView* v, const TRMView* r) { v->Top = Clamp(Bottom(r) - v->Height); });
}

// --- equal spacing and centring on the page ----------------------------------------------------

namespace {

// Steps between the first and the last edge of the sorted objects; the
// objects between move to the one before them plus the step.
template <class Field>
void SpaceEqually(std::vector<TRMView*> Views, Field FieldOf) {
  auto key = [&](const TRMView* v) { return qint64(FieldOf(const_cast<TRMView*>(v))); };
  // Numeric order: negative positions and positions above 9999 sort where
  // they lie.
  SortBy(Views, key);
  const qint64 step = (key(Views.back()) - key(Views.front())) / qint64(Views.size() - 1);
  for (size_t i = 1; i + 1 < Views.size(); ++i)
    if (Movable(Views[i])) FieldOf(Views[i]) = Clamp(step + key(Views[i - 1]));
}

}  // namespace

void TRMDesignerForm::btnAlignHSEClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 3) return;
  ToolChange change(*this, page);
  BeforeChange();
  SpaceEqually(SelectedObjects(page), [](TRMView* v) -> qint32& { return v->Left; });
  change.Done();
}

void TRMDesignerForm::btnAlignVSEClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 3) return;
  ToolChange change(*this, page);
  BeforeChange();
  SpaceEqually(SelectedObjects(page), [](TRMView* v) -> qint32& { return v->Top; });
  change.Done();
}

void TRMDesignerForm::btnAlignHWCenterClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 1) return;
  ToolChange change(*this, page);
  BeforeChange();
  const qint64 l = Leftmost(page)->Left, r = Right(Rightmost(page));
  const qint64 shift = l + (r - l - Surface->width()) / 2;
  for (TRMView* v : SelectedObjects(page))
    if (Movable(v)) v->Left = Clamp(v->Left - shift);
  change.Done();
}

void TRMDesignerForm::btnAlignVWCenterClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 1) return;
  ToolChange change(*this, page);
  BeforeChange();
  const qint64 t = Topmost(page)->Top, b = Bottom(Bottommost(page));
  const qint64 shift = t + (b - t - Surface->height()) / 2;
  for (TRMView* v : SelectedObjects(page))
    if (Movable(v)) v->Top = Clamp(v->Top - shift);
  change.Done();
}

// --- abutting ---------------------------------------------------------------------------------

void TRMDesignerForm::btnAlignLeftRightClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 1 || IsBand(Reference(page))) return;
  ToolChange change(*this, page);
  BeforeChange();
  std::vector<TRMView*> views;
  for (TRMView* v : SelectedObjects(page))
    if (!IsBand(v)) views.push_back(v);
  if (!views.empty()) {
    SortBy(views, LeftOf);
    qint64 x = Right(views.front());
    for (size_t i = 1; i < views.size(); ++i) {
      if (Movable(views[i])) views[i]->Left = Clamp(x);
      x += views[i]->Width;
    }
  }
  change.Done();
}

void TRMDesignerForm::btnAlignTopBottomClick() {
  TRMPage* page = CurrentPage();
  if (!page || SelectionCount < 1) return;
  ToolChange change(*this, page);
  std::vector<TRMView*> views = SelectedObjects(page);
  // A band carries its contents: they belong in the undo entry too.
  std::vector<TRMView*> carried;
  for (TRMView* band : views)
    if (IsBand(band))
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        if (!IsBand(v) && InBandVertically(v, band)) carried.push_back(v);
      }
  RecordWith(*this, carried);
  SortBy(views, TopOf);
  qint64 y = Bottom(views.front());
  for (size_t i = 1; i < views.size(); ++i) {
    TRMView* o = views[i];
    if (Movable(o)) {
      if (IsBand(o)) {
        const qint64 dy = y - o->Top;
        for (int k = 0; k < page->ObjectCount(); ++k) {
          TRMView* v = page->Object(k);
          if (IsBand(v) || !Movable(v)) continue;
          if (v->Left >= o->Left && Right(v) <= Right(o) && InBandVertically(v, o)) v->Top = Clamp(v->Top + dy);
        }
      }
      o->Top = Clamp(y);
    }
    y += o->Height;
  }
  change.Done();
}

// --- sizes and the grid -------------------------------------------------------------------------

namespace {

enum class SizeField { Width, Height };

void MakeSameSize(TRMDesignerForm& Form, TRMPage* Page, SizeField Field, bool Largest) {
  const bool width = Field == SizeField::Width;
  TRMView* ref = Reference(Page);
  if (SelectionCount < 2 || !ref || (width && IsBand(ref))) return;
  ToolChange change(Form, Page);
  Form.BeforeChange();
  auto field = [width](TRMView* v) -> qint32& { return width ? v->Width : v->Height; };
  // Widths are those of the objects beside the bands; heights count bands too.
  std::vector<TRMView*> views;
  for (TRMView* v : SelectedObjects(Page))
    if (!width || !IsBand(v)) views.push_back(v);
  qint32 value = field(ref);
  for (TRMView* v : views) value = Largest ? std::max(value, field(v)) : std::min(value, field(v));
  for (TRMView* v : views) field(v) = value;
  change.Done();
}

// To the nearest multiple of Step, ties to the even multiple.
qint32 Snap(qint32 Value, int Step) { return Clamp(qint64(std::nearbyint(double(Value) / Step)) * Step); }

}  // namespace

void TRMDesignerForm::btnSetWidthToMinClick() {
  if (TRMPage* page = CurrentPage()) MakeSameSize(*this, page, SizeField::Width, false);
}
void TRMDesignerForm::btnSetWidthToMaxClick() {
  if (TRMPage* page = CurrentPage()) MakeSameSize(*this, page, SizeField::Width, true);
}
void TRMDesignerForm::btnSetHeightToMinClick() {
  if (TRMPage* page = CurrentPage()) MakeSameSize(*this, page, SizeField::Height, false);
}
void TRMDesignerForm::btnSetHeightToMaxClick() {
  if (TRMPage* page = CurrentPage()) MakeSameSize(*this, page, SizeField::Height, true);
}

void TRMDesignerForm::GB3Click() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  ToolChange change(*this, page);
  RecordUndo(rmukModify);
  // The grid step is 4, 8 or 18 (the settings refuse anything else).
  const int step = std::max(1, GridSize);
  for (TRMView* v : SelectedObjects(page)) {
    v->Left = Snap(v->Left, step);
    v->Top = Snap(v->Top, step);
    v->Width = Snap(v->Width, step);
    v->Height = Snap(v->Height, step);
    if (v->Width == 0) v->Width = step;
    if (v->Height == 0) v->Height = step;
  }
  change.Done();
}

// --- band columns -------------------------------------------------------------------------------

void TRMDesignerForm::ArrangeBandColumns() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  const int last = Surface->IndexOfLastSelected();
  if (last < 0 || last >= page->ObjectCount() || !IsBand(page->Object(last))) return;
  ToolChange change(*this, page);
  std::vector<TRMView*> bands;
  if (SelectionCount == 1) {
    bands.push_back(page->Object(last));
  } else {
    for (TRMView* v : SelectedObjects(page))
      if (IsBand(v)) bands.push_back(v);
  }
  std::vector<std::vector<TRMView*>> contents;
  std::vector<TRMView*> moved;
  for (TRMView* band : bands) {
    contents.push_back(BandContents(page, band));
    SortBy(contents.back(), LeftOf);
    moved.insert(moved.end(), contents.back().begin(), contents.back().end());
  }
  RecordWith(*this, moved);
  // Column widths of the master band (the first), by position.
  std::vector<std::optional<qint32>> columns;
  qint32 x0 = 0;
  for (size_t b = 0; b < bands.size(); ++b) {
    std::vector<TRMView*>& row = contents[b];
    if (row.empty()) continue;
    const bool master = b == 0;
    TRMView* first = row.front();
    if (master) {
      x0 = first->Left;
      columns.assign(row.size(), std::nullopt);
      columns[0] = first->Width;
    } else {
      first->Left = x0;
      if (!columns.empty() && columns[0]) first->Width = *columns[0];
    }
    qint64 x = Right(first);
    const qint32 top = first->Top, height = first->Height;
    for (size_t i = 1; i < row.size(); ++i) {
      TRMView* v = row[i];
      if (Movable(v)) {
        v->Left = Clamp(x);
        v->Top = top;
        v->Height = height;
      }
      if (master)
        columns[i] = v->Width;
      else if (i < columns.size() && columns[i])
        v->Width = *columns[i];
      x += v->Width;
    }
  }
  change.Done();
}

QSize TRMDesignerForm::DefaultObjectSize() const {
  const int width = GridSize == kLargeGrid ? kDefaultWidthOnLargeGrid : kDefaultWidth;
  int height = 18;
  if (NewMemoFontSize == 12 || NewMemoFontSize == 13)
    height = 20;
  else if (NewMemoFontSize >= 14 && NewMemoFontSize <= 16)
    height = 24;
  return QSize(width, height);
}
