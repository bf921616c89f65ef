// TRMFormReport's build: the walk over the controls, the bands of every page
// and the placing of the objects on them.
#include <QAbstractScrollArea>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/base/scoped_value.h"
#include "platform/db/data_set.h"
#include "report/grid_print/rm_form_report.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_rich_view.h"

namespace {

// The value for master data must equal kMasterDataBand in the grid printing code, which compares a
// band's Type with it to find the data rows.
enum BandType : quint8 {
  kSummary = 1,
  kPageHeader = 2,
  kPageFooter = 3,
  kMasterData = 5,
  kColumnFooter = 15,
  kGroupHeader = 16,
  kGroupFooter = 17,
};

// The controls a control holds: a scroll area's are those of its widget; a
// grid or other scrolling view has none to walk.
std::vector<QWidget*> ChildControls(QWidget* Control) {
  QWidget* holder = Control;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(Control)) {
    auto* scroll = qobject_cast<QScrollArea*>(area);
    if (!scroll || !scroll->widget()) return {};
    holder = scroll->widget();
  }
  std::vector<QWidget*> children;
  for (QObject* child : holder->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // children() also returns layouts and other plain objects, which the cast drops. Windows are
    // skipped too, since a dialog parented to the control has screen positions, not positions
    // inside it.
    if (w && !w->isWindow()) children.push_back(w);
  }
  return children;
}

// Child positions shift with the scroll bars, so a control is scrolled back before the positions
// inside it are read.
void ScrollToOrigin(QWidget* Control) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(Control)) {
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
  }
}

// The cast relies on type code 2 creating a band view. Callers that pass a height of 0 let Grow
// stretch the band as objects are placed.
TRMBandView* AddBand(TRMFormReport& Report, TRMPage* Page, quint8 Type, int Top, int Height) {
  auto* band = static_cast<TRMBandView*>(Report.CreateObject(Page, 2));
  band->SetBandType(Type);
  band->SetBounds(0, Top, 0, Height);
  return band;
}

// Both tops count from the page, and a band never shrinks here. A band at 100 with height 0 and an
// object at 104 that is 20 high give a height of 24.
void Grow(TRMView* Band, const TRMView* Object) {
  Band->Height = std::max(Band->Height, Object->Top + Object->Height - Band->Top);
}

int Bottom(const TRMView* Band) { return Band->Top + Band->Height; }

}  // namespace

TRMFormReport::TRMFormReport(QObject* Owner) : TRMCustomGridReport(Owner) {}

TRMFormReport::~TRMFormReport() = default;

// Owner Form1, data set Query1 and field Total give [Form1.Query1."Total"]. With no data set or no
// owner that part is empty, but the dots and brackets stay.
QString TRMFormReport::FieldReference(const TDataSet* DataSet, const QString& FieldName) {
  const QString owner = DataSet && DataSet->parent() ? DataSet->parent()->objectName() : QString();
  return QStringLiteral("[%1.%2.\"%3\"]").arg(owner, DataSet ? DataSet->objectName() : QString(), FieldName);
}

void TRMFormReport::AssignFont(TRMMemoView* View, const QFont& Font, TColor Color) const {
  const TColor own = View->FontColor;
  View->Font = Font;
  // A font set in pixels reports a point size of -1, so its pixel size is converted at 96 dots per
  // inch: 16 pixels become 12 points.
  View->SetFontSize(Font.pointSize() > 0 ? Font.pointSize() : int(std::lround(Font.pixelSize() * 72.0 / 96.0)));
  View->FontColor = Option(rmgoUseColor) ? own : Color;
}

void TRMFormReport::AssignFormat(TRMView* View, TField* Field) {
  if (!Field) return;
  const TFieldType type = Field->DataType();
  // Text and blob types keep the view's default format. Large integers are let through by name
  // because their type code lies beyond the blob one.
  if (type == ftString || type == ftUnknown || (type >= ftBlob && type != ftLargeint)) return;
  QString displayFormat;
  if (auto* numeric = dynamic_cast<TNumericField*>(Field)) displayFormat = numeric->DisplayFormat();
  if (auto* date = dynamic_cast<TDateTimeField*>(Field)) displayFormat = date->DisplayFormat();
  // Money without a format of its own shows two decimals on the screen; the
  // printed text takes the same.
  if (auto* money = dynamic_cast<TFloatField*>(Field); money && money->Currency() && displayFormat.isEmpty())
    displayFormat = QStringLiteral("0.00");
  if (displayFormat.isEmpty()) return;
  quint32 kind = 1, index = 4;
  switch (type) {
    case ftBoolean:
      kind = 4;
      break;
    case ftDate:
    case ftDateTime:
      kind = 2;
      index = 7;
      break;
    case ftTime:
      kind = 3;
      break;
    default:
      kind = 1;
      break;
  }
  // The kind goes into the top byte, the index into the next and the character '.' into the
  // lowest. A date gives 0x0207002E, a plain number 0x0104002E.
  View->Format = (kind << 24) + (index << 16) + quint32('.');
  View->FormatStr = displayFormat;
}

// The page owns the new view, and the pointer returned is borrowed. The name is made after the
// view has joined its page, and BuildReport must have set RMActiveReport by then.
TRMView* TRMFormReport::CreateObject(TRMPage* Page, quint8 TypeCode, const QString& ClassName) {
  std::unique_ptr<TRMView> view = RMCreateViewByType(TypeCode, ClassName);
  TRMView* raw = Page->AddObject(std::move(view));
  raw->CreateUniqueName();
  return raw;
}

// Adds pages until Index exists and keeps ContentWidths at one entry or more per page, so that
// rows can write their width by page index.
TRMPage* TRMFormReport::PageAt(int Index) {
  TRMPages* pages = GetReport()->Pages();
  while (pages->GetCount() <= Index) {
    AddPage();
    ContentWidths.append(QStringLiteral("0"));
  }
  while (ContentWidths.size() < pages->GetCount()) ContentWidths.append(QStringLiteral("0"));
  return pages->GetPage(Index);
}

// Used by the page break tests to compare a width as it will print. In fit mode the width comes
// back unscaled, as the factor is not known until the content is measured.
int TRMFormReport::ScaleWidth(int Width) const {
  if (ScaleMode.ScaleMode == rmsmAdjust && ScaleMode.ScaleFactor != 100)
    return RMRoundEven(Width * ScaleMode.ScaleFactor / 100.0);
  return Width;
}

// Scales and centres one object inside its band. View->Top must already include BandTop, and W is
// the unscaled content width of the object's page. The caller grows the band afterwards, from the
// final bounds.
void TRMFormReport::PlaceObject(TRMView* View, int BandTop, int W) {
  double f = ScaleMode.ScaleFactor / 100.0;
  bool scale = false;
  // Fitting to the width wins over fitting to the height. The height is fitted only without data
  // rows, because repeated rows make the printed height differ from ContentHeight. A width of 1400
  // on 700 printable gives 0.5.
  if (ScaleMode.ScaleMode == rmsmFit) {
    // An empty content scales by 1 rather than dividing by zero.
    if (ScaleMode.FitPageWidth) {
      f = W > 0 ? double(PrintableWidth) / W : 1.0;
      scale = true;
    } else if (!HasDataRows && ScaleMode.FitPageHeight) {
      f = ContentHeight > 0 ? double(PrintableHeight) / ContentHeight : 1.0;
      scale = true;
    }
  } else {
    scale = ScaleMode.ScaleFactor != 100;
  }
  if (scale) {
    // The old position is saved first, because the size and the position below are both worked out
    // from it.
    const int left = View->Left, top = View->Top;
    // Both edges are rounded and then subtracted, so neighbours still touch. At 0.7 a cell from 11
    // to 22 becomes 8 to 15, and the next one starts at 15; rounding the width alone would give 8
    // and an overlap.
    View->Width = RMRoundEven((left + View->Width) * f) - RMRoundEven(left * f);
    View->Height = RMRoundEven((top + View->Height) * f) - RMRoundEven(top * f);
    View->Left = RMRoundEven(left * f);
    // Only the distance from the band's top is scaled, the band itself stays. With BandTop 100, an
    // object at 120 and a factor of 0.5 the result is 60 + 100 - 50 = 110.
    View->Top = RMRoundEven(top * f) + BandTop - RMRoundEven(BandTop * f);
    if (auto* memo = dynamic_cast<TRMMemoView*>(View)) {
      // The size is scaled in pixels and cut down, so the text does not outgrow its cell through
      // rounding up: 12 points at 0.8 are 12.8 pixels, cut to 12, which is 9 points.
      const int pixels = int(std::trunc(memo->FontSize * 96.0 / 72.0 * f));
      memo->SetFontSize(int(std::lround(pixels * 72.0 / 96.0)));
    }
  } else {
    // In fit mode f may still hold the adjust factor here, and the centring below would then use a
    // size the object does not have.
    f = 1.0;
  }
  // Centring never moves an object left of the margin or above it.
  if (ScaleMode.CenterOnPageH) View->Left += std::max(0, (PrintableWidth - RMRoundEven(W * f)) / 2);
  // ContentHeight measures the form once, so it says nothing about the height of rows repeated per
  // record, and vertical centring is left out for them.
  if (ScaleMode.CenterOnPageV && !HasDataRows)
    View->Top += std::max(0, (PrintableHeight - RMRoundEven(ContentHeight * f)) / 2);
}

// Visits a control and then its children, depth first. The offsets are the position of the
// control's parent, so adding the control's own x and y gives its place on the first page.
void TRMFormReport::Walk(QWidget* Control, int OffsetX, int OffsetY) {
  // GenerateView is not passed the offsets, so print objects read them from these members, as the
  // grid's does to find its start.
  const endo::ScopedValue offsetX(WalkOffsetX, OffsetX);
  const endo::ScopedValue offsetY(WalkOffsetY, OffsetY);
  ScrollToOrigin(Control);
  TRMPage* first = GetReport()->Pages()->GetPage(0);
  TRMFormReportObjectClass printClass;
  bool ownerDraw = false;
  // The handler can supply a print class or claim the control by setting ownerDraw. A class it
  // supplies still lets the children be walked, while a registered class stands for the whole
  // control and ends the walk there.
  if (OnPrintObject) OnPrintObject(this, first, Control, printClass, ownerDraw);
  bool handled = false;
  if (!printClass && !ownerDraw) {
    if (const TRMAddInFormReportObjectInfo* info = RMFindFormReportPrintClass(Control)) {
      printClass = info->PrintClass;
      handled = true;
    }
  }
  if (!ownerDraw && printClass) {
    std::unique_ptr<TRMFormReportObject> object = printClass();
    TRMView* view = nullptr;
    try {
      object->GenerateView(this, first, Control, view);
    } catch (...) {
      // A print object that must outlive the build is kept even on failure.
      if (!object->DisposeAfterUse) KeptPrintObjects.push_back(std::move(object));
      throw;
    }
    // The flag is read after GenerateView because that call may change it: the grid's print object
    // clears it when it prints selected records.
    if (!object->DisposeAfterUse) KeptPrintObjects.push_back(std::move(object));
    if (view && OnAfterCreateObject) OnAfterCreateObject(Control, view);
  }
  if (handled || ownerDraw) return;
  std::vector<QWidget*> children = ChildControls(Control);
  // Reading order, top to bottom and then left to right. It also decides which grid counts as the
  // first one, and so which one prints.
  std::stable_sort(children.begin(), children.end(), [](const QWidget* a, const QWidget* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  for (QWidget* child : children) Walk(child, Control->x() + OffsetX, Control->y() + OffsetY);
}

// Loads and measures a caption as rich text. The flTextOnly flag is held just for the loading and
// measuring, and the caller makes room in its band for the returned view.
TRMView* TRMFormReport::AddCaptionObject(TRMPage* Page, const TRMPageHeaderFooter& Caption, int Top) {
  auto* rich = static_cast<TRMRichView*>(CreateObject(Page, 10, QStringLiteral("TRMRichView")));
  rich->Flags |= flTextOnly;
  rich->SetPropValue(QStringLiteral("FrameTyp"), 0);
  rich->BandAlign = baWidth;
  Caption.LoadInto(*rich);
  rich->SetBounds(0, Top, PrintableWidth, 10);
  // Replaces the provisional height of 10. A caption without a height of its own takes the
  // measured one plus 2, so the width must be set before.
  rich->Height = Caption.Height() != 0 ? Caption.Height() : rich->CalcHeight() + 2;
  rich->Flags &= ~flTextOnly;
  return rich;
}

// Measures the content, walks the controls to create objects, sorts these into bands and at last
// shifts everything by the margins. Returns false when there is no control to print; an exception
// from a print object passes through to the caller.
bool TRMFormReport::BuildReport() {
  // Print objects kept from the previous build live until here, so they last through the printing
  // of that report.
  KeptPrintObjects.clear();
  ContentWidths = QStringList{QStringLiteral("0")};
  if (!printControl_) return false;
  // The lists hold pointers to views owned by the pages, so they are emptied on every exit from
  // here on, exceptions included, and cannot leak into the next build.
  const auto lists = qScopeGuard([this] {
    for (auto* list : {&HeaderObjects, &DataObjects, &PageFooterObjects, &ColumnFooterObjects, &SummaryObjects})
      list->clear();
  });
  TRMReport* report = GetReport();
  // Objects are named uniquely within the active report.
  RMActiveReport = report;
  TRMPage* first = report->Pages()->GetPage(0);
  PrintableWidth = first->PageInfo.PageWidth - PageLayout.LeftMargin - PageLayout.RightMargin;
  PrintableHeight = first->PageInfo.PageHeight - PageLayout.TopMargin - PageLayout.BottomMargin;
  QWidget* control = printControl_;
  ScrollToOrigin(control);
  const std::vector<QWidget*> children = ChildControls(control);
  if (children.empty()) {
    ContentWidths[0] = QString::number(control->contentsRect().width());
    ContentHeight = control->contentsRect().height();
  } else {
    // The content is the box around all children, without the empty space before the first:
    // children from 10 to 110 and from 60 to 210 give a width of 200.
    int minLeft = 99999, minTop = 99999, maxRight = 0, maxBottom = 0;
    for (const QWidget* c : children) {
      minLeft = std::min(minLeft, c->x());
      minTop = std::min(minTop, c->y());
      maxRight = std::max(maxRight, c->x() + c->width());
      maxBottom = std::max(maxBottom, c->y() + c->height());
    }
    ContentWidths[0] = QString::number(maxRight - minLeft);
    ContentHeight = maxBottom - minTop;
  }
  GridPlaced = false;
  GridTop = 0;
  GridHeight = 0;
  // Starting at minus its own position puts the control at 0, 0, so its place within its parent
  // does not move the printout.
  Walk(control, -control->x(), -control->y());
  // A form with a data set but no table objects repeats per record: its header objects become the
  // data objects, and AddBands puts them on the master band.
  if (!Option(rmgoSelectedRecordsOnly) && DataObjects.empty() && (DataSet() || DataSource())) {
    TRMDBDataSet* data = GetDataSet();
    if (DataSource())
      data->SetDataSource(DataSource());
    else
      data->SetDataSet(DataSet());
    DataObjects.insert(DataObjects.end(), HeaderObjects.begin(), HeaderObjects.end());
    HeaderObjects.clear();
  }
  // Must follow the move above and come before AddBands, since the choice of bands and the scaling
  // both depend on it.
  HasDataRows = !DataObjects.empty();
  AddBands();
  // Up to here positions count from the printable area. Shifting last catches the bands, the
  // captions and the pages added during the walk in one go.
  for (int p = 0; p < report->Pages()->GetCount(); ++p) {
    TRMPage* page = report->Pages()->GetPage(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      page->Object(i)->Left += PageLayout.LeftMargin;
      page->Object(i)->Top += PageLayout.TopMargin;
    }
  }
  return true;
}

// Builds the bands of each page from top to bottom, each starting below the previous one. Objects
// come from the walk with positions on the form or in a row, and are moved by their band's top
// before PlaceObject scales them.
void TRMFormReport::AddBands() {
  TRMReport* report = GetReport();
  TRMDBDataSet* data = GetDataSet();
  TDataSet* dataSet = data->DataSource() ? data->DataSource()->DataSet() : data->DataSet();
  for (int p = 0; p < report->Pages()->GetCount(); ++p) {
    TRMPage* page = report->Pages()->GetPage(p);
    // The object lists cover all pages, so the views of this page are noted to pick out its share
    // for each band.
    std::set<const TRMView*> own;
    for (int i = 0; i < page->ObjectCount(); ++i) own.insert(page->Object(i));
    auto ofPage = [&](const std::vector<TRMView*>& List) {
      std::vector<TRMView*> result;
      for (TRMView* v : List)
        if (own.count(v)) result.push_back(v);
      return result;
    };
    const int W = p < ContentWidths.size() ? ContentWidths[p].toInt() : 0;
    // a. page header
    TRMBandView* header = AddBand(*this, page, kPageHeader, 0, 0);
    int headerOffset = 0;
    if (!PageHeader.Caption.isEmpty()) {
      TRMView* caption = AddCaptionObject(page, PageHeader, header->Top);
      // The caption comes first, and headerOffset pushes the form's own header objects below it.
      header->Height = caption->Height + 2;
      headerOffset = caption->Height + 2;
    }
    for (TRMView* v : ofPage(HeaderObjects)) {
      v->Top += header->Top + headerOffset;
      PlaceObject(v, header->Top, W);
      Grow(header, v);
    }
    // b. groups
    int y = Bottom(header);
    std::vector<TRMBandView*> groupFooters;
    if (HasDataRows) {
      for (int g = 0; g < Groups().Count(); ++g) {
        const TRMGroupItem& item = Groups().Items(g);
        if (item.GroupFieldName.isEmpty()) continue;
        // The group headers are empty and lie one pixel apart: below a header ending at 50 they
        // start at 51 and 52, and the master band at 53.
        TRMBandView* group = AddBand(*this, page, kGroupHeader, y + 1, 0);
        y += 1;
        group->SetFlagBit(flBandFormNewPage, item.FormNewPage);
        // A name that is no field of the data set is used as an expression as it stands. Such a
        // group gets a header but no footer.
        const bool known = dataSet && dataSet->FindField(item.GroupFieldName);
        group->FormatStr = known ? FieldReference(dataSet, item.GroupFieldName) : item.GroupFieldName;
      }
      // Going backwards puts the footer of the innermost group first, so that footers close in the
      // reverse order of their headers.
      for (int g = Groups().Count() - 1; g >= 0; --g) {
        const TRMGroupItem& item = Groups().Items(g);
        if (item.GroupFieldName.isEmpty() || !dataSet || !dataSet->FindField(item.GroupFieldName)) continue;
        groupFooters.push_back(AddBand(*this, page, kGroupFooter, 0, 0));
      }
    }
    // c. master data
    TRMBandView* master = nullptr;
    if (HasDataRows) {
      master = AddBand(*this, page, kMasterData, y + 1, 0);
      if (BindDataSet) master->FormatStr = QStringLiteral("RMDialogForm.") + data->objectName();
      master->SetFlagBit(flBandAutoAppendBlank, Option(rmgoAppendBlank));
      master->SetFlagBit(flBandStretched, Option(rmgoStretch));
      master->SetPropValue(QStringLiteral("LinesPerPage"), MasterDataBandOptions.LinesPerPage);
      master->SetPropValue(QStringLiteral("Columns"), MasterDataBandOptions.Columns);
      master->SetPropValue(QStringLiteral("ColumnWidth"), MasterDataBandOptions.ColumnWidth);
      master->SetPropValue(QStringLiteral("ColumnGap"), MasterDataBandOptions.ColumnGap);
      master->SetFlagBit(flBandFormNewPage, MasterDataBandOptions.NewPageAfter);
      for (TRMView* v : ofPage(DataObjects)) {
        v->Top += master->Top;
        PlaceObject(v, master->Top, W);
        Grow(master, v);
      }
    }
    // d. group footers hold the summaries of the innermost group
    y = master ? Bottom(master) + 1 : Bottom(header) + 1;
    const std::vector<TRMView*> summaries = ofPage(SummaryObjects);
    for (TRMBandView* footer : groupFooters) {
      footer->Top = y;
      y = Bottom(footer) + 1;
    }
    if (!groupFooters.empty()) {
      TRMBandView* inner = groupFooters.front();
      for (TRMView* v : summaries) {
        v->Top += inner->Top;
        PlaceObject(v, inner->Top, W);
        Grow(inner, v);
      }
      y = Bottom(groupFooters.back()) + 1;
    }
    // e. column footer
    TRMBandView* columnFooter = AddBand(*this, page, kColumnFooter, y, 0);
    for (TRMView* v : ofPage(ColumnFooterObjects)) {
      // These objects were placed in form coordinates, so the grid's bottom is taken off first.
      // For a grid at 40 that is 200 high, a line at 240 lands right at the band's top.
      v->Top += -(GridTop + GridHeight) + columnFooter->Top;
      PlaceObject(v, columnFooter->Top, W);
      Grow(columnFooter, v);
    }
    if (!ColumnFooter.Caption.isEmpty()) {
      TRMView* caption = AddCaptionObject(page, ColumnFooter, Bottom(columnFooter));
      columnFooter->Height += caption->Height + 2;
    }
    // f. page footer
    TRMBandView* pageFooter = AddBand(*this, page, kPageFooter, Bottom(columnFooter) + 1, 3);
    for (TRMView* v : ofPage(PageFooterObjects)) {
      v->Top += -(columnFooter->Top + 1) + pageFooter->Top;
      PlaceObject(v, pageFooter->Top, W);
      Grow(pageFooter, v);
    }
    if (!PageFooter.Caption.isEmpty()) {
      // The gap of 2 here is the same 2 added to the height below, so the band ends exactly at the
      // caption's bottom.
      TRMView* caption = AddCaptionObject(page, PageFooter, Bottom(pageFooter) + 2);
      pageFooter->Height += caption->Height + 2;
    }
    // g. summary
    if (!summaries.empty() && groupFooters.empty()) {
      TRMBandView* summary = AddBand(*this, page, kSummary, Bottom(pageFooter) + 1, 0);
      for (TRMView* v : summaries) {
        v->Top += summary->Top;
        PlaceObject(v, summary->Top, W);
        Grow(summary, v);
      }
    }
    // Totals count the records of this page's master band.
    for (TRMView* v : summaries)
      if (auto* total = dynamic_cast<TRMCalcMemoView*>(v); total && master) total->DataBand = master->Name;
  }
}
