// The designer's page, preview, find and window commands.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <cmath>

#include "platform/base/scoped_value.h"
#include "platform/base/stream.h"
#include "platform/core/message_box.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_find_replace_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/print/rm_printer.h"

namespace {

constexpr int kBandTypeCode = 2;
constexpr int kAddInTypeCode = 10;
// The fixed items of the context menu: Cut, Copy, Paste, Delete, Select
// all, a separator, Frame..., Edit...
constexpr int kFixedPopupItems = 8;

bool IsComposite(const TRMReport* Report) {
  return Report && Report->metaObject()->className() == QByteArray("TRMCompositeReport");
}

// A tab drag on the page tabs: a press arms it, moving while armed drags,
// the release drops on the tab under the pointer.
class TabDragFilter : public QObject {
 public:
  TabDragFilter(TRMDesignerForm* Designer, QTabBar* Tabs) : QObject(Tabs), designer_(Designer), tabs_(Tabs) {}

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(Event);
        if (e->button() == Qt::RightButton) {
          designer_->Popup2->popup(e->globalPosition().toPoint());
          return true;
        }
        armed_ = true;
        dragging_ = false;
        break;
      }
      case QEvent::MouseMove:
        if (armed_) dragging_ = true;
        break;
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(Event);
        const bool drop = dragging_;
        armed_ = dragging_ = false;
        if (!drop) break;
        const int target = tabs_->tabAt(e->position().toPoint());
        if (target >= 0 && target != designer_->CurrentPageIndex) {
          designer_->MoveCurrentPage(target);
          return true;
        }
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  TRMDesignerForm* designer_;
  QTabBar* tabs_;
  bool armed_ = false, dragging_ = false;
};

}  // namespace

void TRMDesignerForm::ConnectPageCommands() {
  connect(padEditReplace, &QAction::triggered, this, &TRMDesignerForm::padEditReplaceClick);
  for (QAction* a : {padNewPage, btnAddPage, padpopAddPage})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnAddPageClick);
  for (QAction* a : {padNewForm, btnAddForm, padpopAddForm})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnAddFormClick);
  for (QAction* a : {padDeletePage, btnDeletePage, padpopDeletePage})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnDeletePageClick);
  for (QAction* a : {padPageSetup, btnPageSetup, padpopPageSetup})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnPageSetupClick);
  for (QAction* a : {padPreview, btnPreview}) connect(a, &QAction::triggered, this, &TRMDesignerForm::btnPreviewClick);
  for (QAction* a : {padPrint, btnPrint}) connect(a, &QAction::triggered, this, &TRMDesignerForm::padPrintClick);
  connect(padpopEdit, &QAction::triggered, this, [this] {
    TRMPage* page = CurrentPage();
    const int last = Surface->IndexOfLastSelected();
    if (page && last >= 0) EditObject(page->Object(last));
  });
  connect(padpopFrame, &QAction::triggered, this, [this] { EditFrame(nullptr); });
  connect(Popup1, &QMenu::aboutToShow, this, &TRMDesignerForm::Popup1Popup);
  Tab1->installEventFilter(new TabDragFilter(this, Tab1));
  PageSetupCommand = [this] { btnPageSetupClick(); };
  connect(padSetToolbar->menu(), &QMenu::aboutToShow, this, &TRMDesignerForm::padSetToolbarClick);
  const std::pair<QAction*, int> toolbarItems[] = {{Pan1, 0}, {Pan2, 1}, {Pan3, 2}, {Pan4, 3}, {Pan9, 8}};
  for (const auto& [item, tag] : toolbarItems) {
    item->setProperty("Tag", tag);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, item = item] { Pan2Click(item); });
  }
  PreviewCommand = [this] { btnPreviewClick(); };
  AutoArrangeCommand = [this] { ArrangeBandColumns(); };
}

// --- pages ---------------------------------------------------------------------------------------

void TRMDesignerForm::btnAddPageClick() {
  Surface->UnselectAll();
  SelectionCount = 0;
  AddReportPage();
}

void TRMDesignerForm::btnAddFormClick() {
  TRMReport* report = Report();
  if (!report) return;
  Surface->UnselectAll();
  SelectionCount = 0;
  TRMPage* page = report->Pages()->Add();
  page->CreateUniqueName();
  page->Type = ptDialog;
  SetModified(true);
  SetCurrentPage(report->Pages()->GetCount() - 1);
}

void TRMDesignerForm::btnDeletePageClick() {
  TRMReport* report = Report();
  if (!report || report->Pages()->GetCount() <= 1) return;
  if (endo::MessageBox(this, RMLocalizedString(47005), RMLocalizedString(47006), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  DeletePage(CurrentPageIndex);
}

void TRMDesignerForm::MoveCurrentPage(int Target) {
  TRMReport* report = Report();
  if (!report) return;
  TRMPages* pages = report->Pages();
  const int current = CurrentPageIndex;
  if (Target < 0 || Target >= pages->GetCount() || current < 0 || current == Target) return;
  // Sub-reports follow their pages: those on the moved page are parked at
  // -1, those between the two positions shift by one.
  RenumberSubReports(current, -1);
  if (Target < current) {
    for (int p = current - 1; p >= Target; --p) RenumberSubReports(p, p + 1);
  } else {
    for (int p = current + 1; p <= Target; ++p) RenumberSubReports(p, p - 1);
  }
  RenumberSubReports(-1, Target);
  Surface->HideHandles();
  pages->Move(current, Target);
  CurrentPageIndex = -1;
  SetCurrentPage(Target);
  ClearUndoList();
  ClearRedoList();
  SetModified(true);
  Surface->RedrawAll();
}

void TRMDesignerForm::btnPageSetupClick() {
  PageSetupAccepted = false;
  TRMReport* report = Report();
  TRMPage* page = CurrentPage();
  if (!report || !page || page->Type == ptDialog) return;
  TRMPageSetupForm dialog(this);
  TRMPageSetting& s = *dialog.PageSetting();
  s.PrinterName = report->PrinterName;
  s.PrintToDefault = report->PrintToDefault ? 1 : 0;
  s.DoublePass = report->DoublePass ? 1 : 0;
  s.Taoda = report->PrintVisibleOnly;
  s.PrintBackColor = report->PrintBackColor;
  s.PrintToPrevPage = page->PrintToPrevPage ? 1 : 0;
  s.UnlimitedHeight = UnlimitedHeight ? 1 : 0;
  const auto toMm = [](int Pixels) { return RMRoundTo(1, RMConvertToUnits(1, Pixels) / 10.0); };
  const auto toPixels = [](double Mm) { return int(std::lround(RMConvertFromUnits(1, Mm * 10))); };
  const QMargins before = page->Margins;
  const double shown[5] = {toMm(before.left()), toMm(before.top()), toMm(before.right()), toMm(before.bottom()),
                           toMm(page->ColumnGap)};
  for (int i = 0; i < 5; ++i) s.SetMarginValue(i, shown[i]);
  s.SetColumnCount(page->Columns);
  s.SetOrientation(page->Orientation);
  s.PaperSize = qint16(page->Size);
  s.PaperWidth = page->PaperWidth;
  s.PaperHeight = page->PaperHeight;
  s.Bin = page->Bin;
  if (RMExecDialog(dialog) != QDialog::Accepted) return;

  TRMPrinter* printer = RMGetPrinter();
  const int chosen = dialog.cmbPrinterNames->currentIndex();
  if (chosen >= 0 && chosen != printer->PrinterIndex && report->TryChangePrinter(printer->PrinterIndex, chosen))
    report->PrinterName = RMGetPrinterList()->StoredName(chosen);
  // A length the user left as shown keeps its exact pixels: the round trip
  // through millimetres could move it by one, and a moved left or top
  // margin moves every object of the page.
  const double edited[5] = {s.MarginLeft, s.MarginTop, s.MarginRight, s.MarginBottom, s.ColumnGap};
  const int original[5] = {before.left(), before.top(), before.right(), before.bottom(), page->ColumnGap};
  int value[5];
  for (int i = 0; i < 5; ++i) value[i] = edited[i] == shown[i] ? original[i] : toPixels(edited[i]);
  page->SetMargins(QMargins(value[0], value[1], value[2], value[3]));
  page->ColumnGap = value[4];
  SetModified(true);
  report->PrintToDefault = s.PrintToDefault ? 0xFFFF : 0;
  report->DoublePass = s.DoublePass ? 0xFFFF : 0;
  report->PrintVisibleOnly = s.Taoda;
  report->PrintBackColor = s.PrintBackColor;
  page->PrintToPrevPage = s.PrintToPrevPage != 0;
  UnlimitedHeight = s.UnlimitedHeight != 0;
  page->Columns = s.ColumnCount;
  page->ChangePaper(s.PaperSize, s.PaperWidth, s.PaperHeight, s.Orientation, s.Bin);
  PageSetupAccepted = true;
  const int index = CurrentPageIndex;
  CurrentPageIndex = -1;
  SetCurrentPage(index);
}

// --- preview and print ---------------------------------------------------------------------------

void TRMDesignerForm::ForgetCurrentPage() {
  Surface->HideHandles();
  Page = nullptr;
  RMCurrentPage = nullptr;
  CurrentPageIndex = -1;
}

namespace {

// What the surface shows of page Index: the page and its objects, each with
// its stored record. Two equal snapshots draw the same page, also when a run
// read the template back into new objects.
struct PageSnapshot {
  bool valid = false;  // a report page
  TMemoryStream records;

  bool operator==(const PageSnapshot& Other) const {
    return valid && Other.valid && records.Bytes() == Other.records.Bytes();
  }
};

// The stream version the clipboard and undo records use.
constexpr quint8 kRecordStreamVersion = 40;

std::unique_ptr<PageSnapshot> SnapshotOf(TRMReport* Report, int Index) {
  auto shot = std::make_unique<PageSnapshot>();
  TRMPages* pages = Report->Pages();
  if (Index < 0 || Index >= pages->GetCount()) return shot;
  TRMPage* page = pages->GetPage(Index);
  if (page->Type != ptReport) return shot;  // a dialog page lives in its own window
  const endo::report::ScopedStreamVersion version(kRecordStreamVersion);
  TMemoryStream& out = shot->records;
  page->SaveToStream(out);
  const TRMPageMetrics& m = page->PageInfo;
  for (qint32 v :
       {m.PrinterPageWidth, m.PrinterPageHeight, m.PageWidth, m.PageHeight, m.PrinterOffsetX, m.PrinterOffsetY,
        m.OffsetX, m.OffsetY, m.PrinterPrintableWidth, m.PrinterPrintableHeight, m.PrintableWidth, m.PrintableHeight})
    RMWriteInt32(out, v);
  for (qint32 v : {page->LeftMarginX(), page->TopMarginY(), page->RightMarginX(), page->BottomMarginY()})
    RMWriteInt32(out, v);
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    RMWriteInt32(out, v->TypeCode);
    RMWriteInt32(out, v->Selected);
    RMWriteInt32(out, v->PreparedMode);
    RMWriteString(out, v->Name);
    v->SaveToStream(out);
  }
  shot->valid = true;
  return shot;
}

}  // namespace

void TRMDesignerForm::btnPreviewClick() {
  TRMReport* report = Report();
  if (!report || IsComposite(report)) return;
  if (DesignerFromPreview) {
    accept();  // back to the preview that opened the designer
    return;
  }
  const bool inspectorShown = Inspector && Inspector->isVisible();
  const int index = CurrentPageIndex;
  QApplication::processEvents();
  // The handles are drawn away (the page under them is as drawn), then the
  // selection cleared: the page shows what it will show after the run.
  Surface->HideHandles();
  Surface->UnselectAll();
  SelectionCount = 0;
  ForgetCurrentPage();
  // A run that leaves the page as it was needs it neither measured nor drawn
  // again afterwards: most previews change nothing on it.
  std::unique_ptr<PageSnapshot> before;
  try {
    before = SnapshotOf(report, index);
  } catch (const std::exception&) {
    before.reset();  // drawn again after the run
  }
  // Restored however the run ends, also by an exception.
  struct Restore {
    TRMDesignerForm* form;
    TRMReport* report;
    bool inspectorShown;
    int index;
    const PageSnapshot* before;
    ~Restore() {
      form->activateWindow();
      if (form->Inspector) {
        form->Inspector->Locked = false;
        form->Inspector->setVisible(inspectorShown);
      }
      bool unchanged = false;
      try {
        unchanged = before && *SnapshotOf(report, index) == *before;
      } catch (const std::exception&) {
        unchanged = false;
      }
      // The run may have rebuilt the pages: the page is found anew.
      form->ForgetCurrentPage();
      form->SetCurrentPage(index, /*KeepDrawnPage=*/unchanged);
      QApplication::restoreOverrideCursor();
    }
  } restore{this, report, inspectorShown, index, before.get()};
  endo::ScopedValue modal(report->ModalPreview, true);
  if (Inspector) {
    Inspector->Locked = true;
    Inspector->hide();
  }
  // Without its page the surface draws nothing: until the page is shown
  // again, a paint shows its image as it is.
  report->SetPreview(nullptr);
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  report->ShowReport();
}

void TRMDesignerForm::padPrintClick() {
  TRMReport* report = Report();
  if (!report || IsComposite(report) || RMGetPrinterList()->GetCount() < 2) return;
  const int index = CurrentPageIndex;
  Surface->UnselectAll();
  SelectionCount = 0;
  Surface->RedrawAll();
  // Every way out, a failed print too, clears the report's print-visible
  // option and gives the designer back its page.
  struct Restore {
    TRMDesignerForm* form;
    TRMReport* report;
    int index;
    ~Restore() {
      report->PrintVisibleOnly = 0;
      form->Surface->setUpdatesEnabled(true);
      form->activateWindow();
      form->ForgetCurrentPage();
      form->SetCurrentPage(index);
    }
  } restore{this, report, index};
  ForgetCurrentPage();
  Surface->setUpdatesEnabled(false);
  // The inspector edits nothing while the report prints, and again after.
  bool unused = false;
  endo::ScopedValue locked(Inspector ? Inspector->Locked : unused, true);
  report->PrintReport();
}

// --- toolbars and the dialog-page window --------------------------------------------------------

namespace {

QToolBar* ToolbarOfTag(TRMDesignerForm* Form, int Tag) {
  switch (Tag) {
    case 0:
      return Form->ToolbarBorder;
    case 1:
      return Form->ToolBarStandard;
    case 2:
      return Form->ToolbarEdit;
    case 3:
      return Form->ToolbarComponent;
    default:
      return nullptr;
  }
}

}  // namespace

void TRMDesignerForm::padSetToolbarClick() {
  for (QAction* item : {Pan1, Pan2, Pan3, Pan4})
    if (QToolBar* bar = ToolbarOfTag(this, item->property("Tag").toInt()))
      item->setChecked(bar->isVisibleTo(MainWindow));
  Pan5->setChecked(Inspector && Inspector->isVisible());
  Pan9->setChecked(!InsFieldsWindow.isNull());
}

void TRMDesignerForm::Pan2Click(QAction* Item) {
  const int tag = Item->property("Tag").toInt();
  if (tag == 8) {
    ShowFieldsWindow(Item->isChecked());
    return;
  }
  if (QToolBar* bar = ToolbarOfTag(this, tag)) bar->setVisible(Item->isChecked());
}

void TRMDesignerForm::ShowFieldsWindow(bool Show) {
  if (!Show) {
    // Closed as by its own close button: it keeps its place and splitter.
    if (InsFieldsWindow) InsFieldsWindow->close();
    return;
  }
  if (InsFieldsWindow) InsFieldsWindow->RefreshLists();
  ShowInsFieldsWindow();
}

void TRMDesignerForm::DialogPageKeyDown(int Key, Qt::KeyboardModifiers Modifiers) {
  if (Modifiers & Qt::ControlModifier) {
    switch (Key) {
      case Qt::Key_C:
        Key = Qt::Key_Insert;
        break;
      case Qt::Key_X:
        Key = Qt::Key_Delete;
        Modifiers = Qt::ShiftModifier;
        break;
      case Qt::Key_V:
        Key = Qt::Key_Insert;
        Modifiers = Qt::ShiftModifier;
        break;
      case Qt::Key_A:
        SelectAllCommand();
        break;
      default:
        break;
    }
  }
  DesignerKeyDown(Key, Modifiers);
}

// --- find ----------------------------------------------------------------------------------------

void TRMDesignerForm::padEditReplaceClick() {
  if (!FindReplaceForm) {
    FindReplaceForm = new TRMFindReplaceForm(this);
    FindReplaceForm->OnSelectObject = [this](TRMView* Object) { SelectFoundObject(Object); };
    // A tool window is not placed by the window system: the first show puts
    // it in the middle of the designer's screen, later shows keep where the
    // user moved it.
    if (QScreen* screen = this->screen())
      FindReplaceForm->move(screen->availableGeometry().center() - FindReplaceForm->rect().center());
  }
  FindReplaceForm->show();
  FindReplaceForm->raise();
  // The keys go to the search box, not to the design surface behind.
  FindReplaceForm->activateWindow();
  FindReplaceForm->cmbSearch->setFocus();
}

void TRMDesignerForm::SelectFoundObject(TRMView* Object) {
  TRMPage* page = CurrentPage();
  if (!page || !Object) return;
  Surface->HideHandles();
  Surface->UnselectAll();
  Object->Selected = true;
  SelectionCount = 1;
  Surface->ComputeSelectionRect();
  RefreshInspectorAndStatus();
  RefreshCommands();
  Surface->ShowHandles();
}

// --- context menu --------------------------------------------------------------------------------

namespace {

// Memo objects and their descendants count as one kind.
bool SameKind(TRMView* A, TRMView* B) {
  const bool memoA = dynamic_cast<TRMMemoView*>(A) != nullptr, memoB = dynamic_cast<TRMMemoView*>(B) != nullptr;
  if (memoA || memoB) return memoA && memoB;
  if (A->TypeCode != B->TypeCode) return false;
  return A->TypeCode != kAddInTypeCode || A->ClassName() == B->ClassName();
}

}  // namespace

void TRMDesignerForm::Popup1Popup() {
  RefreshCommands();
  const QList<QAction*> items = Popup1->actions();
  for (int i = kFixedPopupItems; i < items.size(); ++i) {
    Popup1->removeAction(items[i]);
    if (items[i]->parent() == Popup1) items[i]->deleteLater();
  }
  TRMPage* page = CurrentPage();
  const int last = page ? Surface->IndexOfLastSelected() : -1;
  auto addAutoArrange = [this] {
    QAction* a = Popup1->addAction(RMLocalizedString(45212));
    connect(a, &QAction::triggered, this, [this] {
      if (AutoArrangeCommand) AutoArrangeCommand();
    });
  };
  if (page && last >= 0) {
    TRMView* p = page->Object(last);
    const bool pIsBand = p->TypeCode == kBandTypeCode;
    if (SelectionCount == 1) {
      if (pIsBand) addAutoArrange();
      p->AddPopupMenuItems(Popup1);
    } else if (SelectionCount > 1) {
      bool uniform = true, allBands = true;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TRMView* v = page->Object(i);
        if (!v->Selected) continue;
        uniform = uniform && SameKind(v, p);
        allBands = allBands && v->TypeCode == kBandTypeCode;
      }
      if (uniform && !pIsBand) p->AddPopupMenuItems(Popup1);
      if (pIsBand && allBands) addAutoArrange();
    }
  }
  Popup1->addSeparator();
  QAction* properties = Popup1->addAction(RMLocalizedString(45211));
  properties->setCheckable(true);
  properties->setChecked(Inspector && Inspector->isVisible());
  connect(properties, &QAction::triggered, this, [this](bool On) {
    if (Inspector) Inspector->setVisible(On);
  });
  padpopFrame->setEnabled(btnSetFrameStyle->isEnabled());
}
