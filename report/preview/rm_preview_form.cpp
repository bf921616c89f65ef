/*
 * Builds the report preview window and its find dialog, and turns toolbar, popup menu, zoom box
 * and key input into calls on one TRMPreview. ShowPreview connects a report, applies its button
 * set and starting zoom, and shows the window modally or not. Zoom changes travel both ways:
 * handlers set the zoom on the preview, and its status callback runs StatusChanged, which brings
 * the buttons and the combo box back in line. Keys pressed in child widgets reach FormKeyDown
 * first through an event filter. The zoom and auto-scale choices sit in static members, so the
 * next window starts from them.
 */
#include "report/preview/rm_preview_form.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/core/file_dialog.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_report.h"
#include "report/print/rm_printer_list.h"

// RememberZoom and btnAutoScaleClick write these; ShowPreview reads them. The zoom pair is used
// only if the report's InitialZoom is neither page width nor one page, while the auto-scale flag
// is applied to every report shown.
double TRMPreviewForm::LastZoom = 1.0;
quint8 TRMPreviewForm::LastZoomMode = 0;
bool TRMPreviewForm::LastAutoScale = false;

namespace {

// The order here is the order of the first seven combo box entries, since CmbZoomClick uses the
// entry's index to look up the percentage. Index 3, for example, gives 75.
constexpr int kZoomPercents[] = {200, 150, 100, 75, 50, 25, 10};
// Combo box indices. The seven percentages take 0 to 6, so the three fitted modes follow at 7, 8
// and 9, and 100 sits at index 2. A change to kZoomPercents must be carried over to these.
constexpr int kPageWidthItem = 7, kOnePageItem = 8, kTwoPagesItem = 9, k100Item = 2;
// The printer list's two fixed entries (default and virtual printer).
constexpr int kFixedPrinterEntries = 2;

// Rounds to a whole percent, so a fitted zoom of 0.433 reads "43%". StatusChanged searches the
// combo box for this exact text, so the format must match that of the entries added in the
// constructor.
QString ZoomText(double Zoom) { return QString::number(std::lround(Zoom * 100)) + QLatin1Char('%'); }

QIcon DrawnIcon(const QString& Text) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont f = p.font();
  f.setPixelSize(10);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, Text);
  return QIcon(pm);
}

// A printer and a magnifying glass, drawn in the toolbar's icon size.
QIcon PrinterIcon() {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.2));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 2.5, 7, 6));  // paper going in
  p.setBrush(QColor(170, 170, 170));
  p.drawRoundedRect(QRectF(2.5, 8.5, 15, 7), 1.5, 1.5);  // body
  p.setBrush(Qt::white);
  // Painted after the body so that it covers the body's lower edge: the body spans 8.5 to 15.5
  // vertically and this sheet starts at 13.5.
  p.drawRect(QRectF(5.5, 13.5, 9, 5));  // paper coming out
  return QIcon(pm);
}

QIcon MagnifierIcon() {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1.6));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QRectF(3, 3, 10, 10));
  p.setPen(QPen(QColor(60, 60, 60), 2.6, Qt::SolidLine, Qt::RoundCap));
  // The lens has its centre at (8, 8) and a radius of 5, so its rim crosses the diagonal near
  // 11.5. Starting the handle at 12 lets the two strokes join.
  p.drawLine(QPointF(12, 12), QPointF(17, 17));
  return QIcon(pm);
}

}  // namespace

// --- find dialog -------------------------------------------------------------------------

TRMPreviewSearchForm::TRMPreviewSearchForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMPREVIEWSEARCHFORM"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45000));
  resize(330, 190);
  Label1 = new QLabel(RMLocalizedString(45001), this);
  Label1->setGeometry(8, 8, 120, 20);
  edtSearchTxt = new QLineEdit(this);
  edtSearchTxt->setGeometry(8, 28, 314, 22);
  GroupBox1 = new QGroupBox(RMLocalizedString(45002), this);
  GroupBox1->setGeometry(8, 58, 150, 80);
  chkCaseSensitive = new QCheckBox(RMLocalizedString(45003), GroupBox1);
  chkCaseSensitive->setGeometry(8, 22, 136, 20);
  chkWholewords = new QCheckBox(RMLocalizedString(45377), GroupBox1);
  chkWholewords->setGeometry(8, 48, 136, 20);
  GroupBox2 = new QGroupBox(RMLocalizedString(45004), this);
  GroupBox2->setGeometry(172, 58, 150, 80);
  rdbFromFirst = new QRadioButton(RMLocalizedString(45005), GroupBox2);
  rdbFromFirst->setGeometry(8, 22, 136, 20);
  // One button of the pair has to start checked, because Find passes only this one's state on to
  // the search.
  rdbFromFirst->setChecked(true);
  rdbFromCursor = new QRadioButton(RMLocalizedString(45006), GroupBox2);
  rdbFromCursor->setGeometry(8, 48, 136, 20);
  btnOK = new QPushButton(RMLocalizedString(47000), this);
  btnOK->setGeometry(166, 154, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(RMLocalizedString(47001), this);
  btnCancel->setGeometry(247, 154, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Selects the whole text each time the dialog appears, so typing replaces the previous search text
// that Find filled in.
void TRMPreviewSearchForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  edtSearchTxt->setFocus();
  edtSearchTxt->selectAll();
}

// Fills a new dialog from the preview's current search settings and starts the search only when it
// is accepted; cancelling leaves those settings untouched. The starting point is not carried over,
// so each dialog opens with a search from the first page selected.
void TRMPreview::Find() {
  if (!Report) return;
  TRMPreviewSearchForm dialog(this);
  dialog.edtSearchTxt->setText(SearchText);
  dialog.chkCaseSensitive->setChecked(CaseSensitive);
  dialog.chkWholewords->setChecked(WholeWords);
  if (RMExecDialog(dialog) != QDialog::Accepted) return;
  StartSearch(dialog.edtSearchTxt->text(), dialog.chkCaseSensitive->isChecked(), dialog.chkWholewords->isChecked(),
              dialog.rdbFromFirst->isChecked());
}

// --- preview window ---------------------------------------------------------------------

TRMPreviewForm::TRMPreviewForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMPREVIEWFORM"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  layout->addWidget(ToolBar);

  CmbZoom = new QComboBox;
  CmbZoom->setEditable(true);
  // Typed zoom values must not become entries, or the fixed indices used by CmbZoomClick and
  // StatusChanged would no longer hold.
  CmbZoom->setInsertPolicy(QComboBox::NoInsert);
  CmbZoom->setMaxVisibleItems(11);
  for (int percent : kZoomPercents) CmbZoom->addItem(QString::number(percent) + QLatin1Char('%'));
  // These three must stay in this order: page width, one page, two pages, at indices 7, 8 and 9.
  CmbZoom->addItems({RMLocalizedString(46857), RMLocalizedString(46858), RMLocalizedString(46859)});
  // A widget in a tool bar is shown and hidden through the action returned here, not through the
  // widget itself, so ShowPreview needs it kept.
  CmbZoomAction = ToolBar->addWidget(CmbZoom);
  tbLine = ToolBar->addSeparator();
  const auto button = [this](const QString& Glyph, bool Checkable = false) {
    QAction* a = ToolBar->addAction(DrawnIcon(Glyph), QString());
    a->setCheckable(Checkable);
    return a;
  };
  const auto iconButton = [this](const QIcon& Icon) { return ToolBar->addAction(Icon, QString()); };
  QStyle* st = style();
  btnAutoScale = button(QStringLiteral("±"), true);
  btnOnePage = button(QStringLiteral("▭"), true);
  btn100 = button(QStringLiteral("1:1"), true);
  btn100->setToolTip(QStringLiteral("100%"));
  btnPageWidth = button(QStringLiteral("↔"), true);
  zoomButtons_ = new QActionGroup(this);
  // At most one of the three is checked, and all may be off, which is needed for a zoom such as
  // 75% that matches none of them.
  zoomButtons_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (QAction* a : {btnOnePage, btn100, btnPageWidth}) zoomButtons_->addAction(a);
  ToolButton6 = ToolBar->addSeparator();
  btnTop = iconButton(st->standardIcon(QStyle::SP_MediaSkipBackward));
  btnPrev = iconButton(st->standardIcon(QStyle::SP_MediaSeekBackward));
  btnNext = iconButton(st->standardIcon(QStyle::SP_MediaSeekForward));
  btnLast = iconButton(st->standardIcon(QStyle::SP_MediaSkipForward));
  ToolButton11 = ToolBar->addSeparator();
  btnFind = iconButton(MagnifierIcon());
  ToolButton13 = ToolBar->addSeparator();
  btnOpen = iconButton(st->standardIcon(QStyle::SP_DialogOpenButton));
  btnSave = iconButton(st->standardIcon(QStyle::SP_DialogSaveButton));
  btnPrint = iconButton(PrinterIcon());
  btnPageSetup = button(QStringLiteral("▤"));
  ToolButton19 = ToolBar->addSeparator();
  btnDesign = button(QStringLiteral("D"));
  ToolButton21 = ToolBar->addSeparator();
  BtnExit = iconButton(st->standardIcon(QStyle::SP_DialogCloseButton));

  ProcMenu = new QMenu(this);
  zoomItems_ = new QActionGroup(this);
  // The tag stored in the action tells ZoomItemClick what to do: values above 3 are percentages
  // and also give the text, so 75 becomes "75%". Tags 1 to 3 are the fitted modes, which start
  // without text and get a localised one further down.
  const auto item = [this](int Tag) {
    QAction* a = ProcMenu->addAction(Tag > 3 ? QString::number(Tag) + QLatin1Char('%') : QString());
    a->setData(Tag);
    a->setCheckable(true);
    zoomItems_->addAction(a);
    connect(a, &QAction::triggered, this, [this, a] { ZoomItemClick(a); });
    return a;
  };
  itmScale200 = item(200);
  itmScale150 = item(150);
  itmScale100 = item(100);
  itmScale100->setChecked(true);
  itmScaale75 = item(75);
  itmScale50 = item(50);
  itmScale25 = item(25);
  itmScale10 = item(10);
  itmPageWidth = item(1);
  itmOnePage = item(2);
  itmDoublePage = item(3);
  N1 = ProcMenu->addSeparator();
  itmPrint = ProcMenu->addAction(QString());
  itmPrintCurrentPage = ProcMenu->addAction(QString());
  N4 = ProcMenu->addSeparator();
  itmNewPage = ProcMenu->addAction(QString());
  itmDeletePage = ProcMenu->addAction(QString());
  itmEditPage = ProcMenu->addAction(QString());

  preview_ = new TRMPreview(this);
  layout->addWidget(preview_, 1);
  preview_->Form = this;
  preview_->SetAutoScale(false);
  preview_->DrawPanel()->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in the draw panel's coordinates and must be mapped to the screen for the
  // menu. ProcMenuPopup runs first so that the page editing items match what the preview allows at
  // that moment.
  connect(preview_->DrawPanel(), &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    ProcMenuPopup();
    ProcMenu->popup(preview_->DrawPanel()->mapToGlobal(At));
  });

  // The activated signal comes only from a choice by the user. StatusChanged can therefore set the
  // current index without starting another zoom.
  connect(CmbZoom, &QComboBox::activated, this, &TRMPreviewForm::CmbZoomClick);
  CmbZoom->lineEdit()->installEventFilter(this);
  connect(btnAutoScale, &QAction::triggered, this, &TRMPreviewForm::btnAutoScaleClick);
  connect(btnOnePage, &QAction::triggered, this, &TRMPreviewForm::btnOnePageClick);
  connect(btn100, &QAction::triggered, this, &TRMPreviewForm::btn100Click);
  connect(btnPageWidth, &QAction::triggered, this, &TRMPreviewForm::btnPageWidthClick);
  connect(btnTop, &QAction::triggered, preview_, &TRMPreview::First);
  connect(btnPrev, &QAction::triggered, preview_, &TRMPreview::Prior);
  connect(btnNext, &QAction::triggered, preview_, &TRMPreview::Next);
  connect(btnLast, &QAction::triggered, preview_, &TRMPreview::Last);
  connect(btnFind, &QAction::triggered, preview_, &TRMPreview::Find);
  connect(btnOpen, &QAction::triggered, this, &TRMPreviewForm::btnOpenClick);
  connect(btnSave, &QAction::triggered, this, &TRMPreviewForm::btnSaveClick);
  connect(btnPrint, &QAction::triggered, preview_, &TRMPreview::Print);
  connect(itmPrint, &QAction::triggered, preview_, &TRMPreview::Print);
  connect(itmPrintCurrentPage, &QAction::triggered, preview_, &TRMPreview::PrintCurrentPage);
  connect(btnPageSetup, &QAction::triggered, preview_, &TRMPreview::PageSetup);
  connect(btnDesign, &QAction::triggered, preview_, &TRMPreview::DesignTemplate);
  connect(BtnExit, &QAction::triggered, this, &TRMPreviewForm::BtnExitClick);
  connect(itmNewPage, &QAction::triggered, preview_, &TRMPreview::AddPage);
  // CurPage counts from 1 while the page index passed here counts from 0, so page 3 on screen is
  // index 2. The same holds for editing below.
  connect(itmDeletePage, &QAction::triggered, this, [this] { preview_->DeletePage(preview_->CurPage - 1); });
  connect(itmEditPage, &QAction::triggered, this, [this] { preview_->EditPage(preview_->CurPage - 1); });
  // Must come after the child widgets are created, as only those existing now are found.
  WatchKeys(this);

  // Texts (shown from creation on, as the window is localised when shown).
  itmPageWidth->setText(RMLocalizedString(45020));
  itmOnePage->setText(RMLocalizedString(45021));
  itmDoublePage->setText(RMLocalizedString(45022));
  itmNewPage->setText(RMLocalizedString(45030));
  itmDeletePage->setText(RMLocalizedString(45031));
  itmEditPage->setText(RMLocalizedString(45029));
  itmPrint->setText(RMLocalizedString(45278));
  itmPrintCurrentPage->setText(RMLocalizedString(45376));
  const std::pair<QAction*, int> hints[] = {{btnOpen, 45025}, {btnSave, 45026},      {btnPrint, 45027},
                                            {btnFind, 45028}, {btnOnePage, 46858},   {btnPageWidth, 46857},
                                            {btnTop, 45032},  {btnPrev, 45033},      {btnNext, 45034},
                                            {btnLast, 45035}, {btnPageSetup, 45024}, {BtnExit, 45023}};
  for (const auto& [action, id] : hints) action->setToolTip(RMLocalizedString(id));
}

// The destructor body runs before Qt deletes the child widgets, so the preview is still alive here
// and can let go of the report. Disconnect may already have run from closeEvent or ShowPreview, so
// it has to stand repeated calls.
TRMPreviewForm::~TRMPreviewForm() {
  if (preview_) preview_->Disconnect();
}

// The child search covers all levels below the widget. Calling this again is harmless, since Qt
// keeps a filter object only once per widget, and it picks up children added since the last call.
void TRMPreviewForm::WatchKeys(QWidget* Widget) {
  Widget->installEventFilter(this);
  for (QWidget* child : Widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Takes the pointer by reference to clear the member as well, which makes a second call for the
// same separator do nothing. The removal is final: a later ShowPreview on this window does not
// bring the separator back.
void TRMPreviewForm::RemoveSeparator(QAction*& Separator) {
  if (!Separator) return;
  ToolBar->removeAction(Separator);
  delete Separator;
  Separator = nullptr;
}

// For a modal preview this returns only after the window has closed, and the caller still owns the
// window. Otherwise it returns at once and the window deletes itself on closing, so the caller
// must not keep a plain pointer to it.
void TRMPreviewForm::ShowPreview(TRMReport* AReport) {
  report_ = AReport;
  preview_->Connect(AReport);
  preview_->OnStatusChange = [this](QObject*) { StatusChanged(); };
  const bool designer = bool(RMDesignerClass);
  for (QAction* a : {N4, itmNewPage, itmDeletePage, itmEditPage}) a->setVisible(designer);

  const TRMPreviewButtons b = AReport->PreviewButtons;
  CmbZoomAction->setVisible(b & pbZoom);
  if (!(b & pbZoom)) RemoveSeparator(tbLine);
  btnFind->setVisible(b & pbFind);
  if (!(b & pbFind)) RemoveSeparator(ToolButton11);
  btnOpen->setVisible(b & pbLoad);
  btnSave->setVisible(b & pbSave);
  btnPrint->setVisible(b & pbPrint);
  btnPageSetup->setVisible(b & pbPageSetup);
  // This separator belongs to four buttons together and goes only when none of them is wanted.
  // With pbSave alone set, for instance, it stays.
  if (!(b & (pbLoad | pbSave | pbPrint | pbPageSetup))) RemoveSeparator(ToolButton13);
  btnDesign->setVisible(b & pbDesign);
  if (!(b & pbDesign)) RemoveSeparator(ToolButton19);
  BtnExit->setVisible(b & pbExit);
  if (!(b & pbExit)) RemoveSeparator(ToolButton21);

  if (AReport->InitialZoom == pzPageWidth) {
    btnPageWidth->setChecked(true);
    preview_->ZoomPageWidth();
  } else if (AReport->InitialZoom == pzOnePage) {
    btnOnePage->setChecked(true);
    preview_->ZoomOnePage();
  } else {
    // The remembered mode now; a remembered percentage at the next reset.
    preview_->SavedZoom = LastZoom;
    preview_->ZoomMode = LastZoomMode;
    preview_->UpdateLayout();
  }
  preview_->SetAutoScale(LastAutoScale);
  btnAutoScale->setChecked(LastAutoScale);
  // The two fixed entries are always discounted: a count of 2 disables the button and 3 enables
  // it. The Ctrl+P keys check this same state.
  btnPrint->setEnabled(RMGetPrinterList()->GetCount() > kFixedPrinterEntries);
  CmbZoom->setEditText(ZoomText(preview_->Zoom));
  // Called directly so that buttons and combo box match the zoom set above, whatever notifications
  // the preview has sent so far.
  StatusChanged();
  WatchKeys(this);
  // The whole work area also where no window manager maximises windows; a
  // saved placement replaces it when the window shows.
  if (const QScreen* s = screen()) setGeometry(s->availableGeometry());
  // MDIPreview wins over ModalPreview: a report with both set is shown without blocking.
  if (!AReport->ModalPreview || AReport->MDIPreview) {
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    if (AReport->MDIPreview)
      show();
    else
      showMaximized();
  } else {
    setWindowState(Qt::WindowMaximized);
    RMExecDialog(*this);
    // Closed by its result: the pages go back and the placement is kept.
    if (!report_->MDIPreview) RMSaveFormPosition(this);
    preview_->Disconnect();
  }
}

// Restores the saved placement before the base class handles the event. An MDI preview neither
// restores nor saves one, here and in closeEvent alike.
void TRMPreviewForm::showEvent(QShowEvent* Event) {
  if (!report_ || !report_->MDIPreview) RMRestoreFormPosition(this);
  if (isMaximized())
    if (const QScreen* s = screen()) setMaximumSize(s->size());
  QDialog::showEvent(Event);
}

void TRMPreviewForm::closeEvent(QCloseEvent* Event) {
  if (!report_ || !report_->MDIPreview) RMSaveFormPosition(this);
  preview_->Disconnect();
  QDialog::closeEvent(Event);
}

// Brings the zoom buttons and the combo box in line with the preview. The mode is tested before
// the percentage, so a page-width zoom that happens to come out at 100% still shows as page width.
// Checking one button clears the others through their group.
void TRMPreviewForm::StatusChanged() {
  const int percent = int(std::lround(preview_->Zoom * 100));
  if (preview_->ZoomMode == 1) {
    btnPageWidth->setChecked(true);
  } else if (preview_->ZoomMode == 2) {
    btnOnePage->setChecked(true);
  } else if (percent == 100) {
    btn100->setChecked(true);
  } else {
    for (QAction* a : {btnOnePage, btn100, btnPageWidth}) a->setChecked(false);
  }
  int item = -1;
  if (btnPageWidth->isChecked())
    item = kPageWidthItem;
  else if (btnOnePage->isChecked())
    item = kOnePageItem;
  else if (btn100->isChecked())
    item = k100Item;
  else
    item = CmbZoom->findText(ZoomText(preview_->Zoom));
  CmbZoom->setCurrentIndex(item);
  // Has to follow setCurrentIndex, because selecting index -1 empties the edit field.
  if (item < 0) CmbZoom->setEditText(ZoomText(preview_->Zoom));
}

// The range test protects the table lookup: index 0 gives 200 percent and index 6 gives 10. An
// index outside 0 to 9, such as -1 for no selection, changes nothing.
void TRMPreviewForm::CmbZoomClick(int Item) {
  if (Item >= 0 && Item < kPageWidthItem)
    preview_->SetZoom(kZoomPercents[Item]);
  else if (Item == kPageWidthItem)
    preview_->ZoomPageWidth();
  else if (Item == kOnePageItem)
    preview_->ZoomOnePage();
  else if (Item == kTwoPagesItem)
    preview_->ZoomTwoPages();
}

// Takes a bare whole number, with surrounding spaces allowed: " 80 " sets 80 percent. Text that
// does not parse as one sets 100.
void TRMPreviewForm::CmbZoomEnter() {
  bool ok = false;
  const int percent = CmbZoom->currentText().trimmed().toInt(&ok);
  preview_->SetZoom(ok ? percent : 100);
}

void TRMPreviewForm::ZoomItemClick(QAction* Item) {
  const int tag = Item->data().toInt();
  if (tag == 1)
    preview_->ZoomPageWidth();
  else if (tag == 2)
    preview_->ZoomOnePage();
  else if (tag == 3)
    preview_->ZoomTwoPages();
  else
    preview_->SetZoom(tag);
  Item->setChecked(true);
  // Uses the zoom the preview ended up with, since the fitted modes have no percentage of their
  // own.
  CmbZoom->setEditText(ZoomText(preview_->Zoom));
  RememberZoom();
}

// Has to run after the zoom call, as it copies what the preview holds at that moment.
void TRMPreviewForm::RememberZoom() {
  LastZoom = preview_->SavedZoom;
  LastZoomMode = preview_->ZoomMode;
}

void TRMPreviewForm::btnAutoScaleClick() {
  // Qt toggles a checkable action before it emits triggered, so the state read here is already the
  // new one.
  preview_->SetAutoScale(btnAutoScale->isChecked());
  LastAutoScale = btnAutoScale->isChecked();
}

void TRMPreviewForm::btnOnePageClick() {
  preview_->ZoomOnePage();
  RememberZoom();
}

void TRMPreviewForm::btn100Click() {
  preview_->SetZoom(100);
  RememberZoom();
}

void TRMPreviewForm::btnPageWidthClick() {
  preview_->ZoomPageWidth();
  RememberZoom();
}

void TRMPreviewForm::btnOpenClick() {
  if (!report_) return;
  QFileDialog dialog(this);
  endo::PrepareFileDialog(dialog, RMLocalizedString(47211) + QStringLiteral(" (*.rmp)|*.rmp"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(preview_->InitialDir);
  // Cancelling, or accepting without a file, leaves the pages shown as they are.
  if (RMExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  preview_->LoadFromFile(dialog.selectedFiles().first());
}

void TRMPreviewForm::btnSaveClick() {
  if (!report_) return;
  QFileDialog dialog(this);
  // No export filter is registered: the prepared-report format only.
  endo::PrepareFileDialog(dialog, RMLocalizedString(47211) + QStringLiteral(" (*.rmp)|*.rmp"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDirectory(preview_->InitialDir);
  if (RMExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  preview_->SaveToFile(dialog.selectedFiles().first(), 1);
}

// A modal window ends with an accepted result, which lets RMExecDialog in ShowPreview return. Any
// other window is closed and so passes through closeEvent, where the pages are released.
void TRMPreviewForm::BtnExitClick() {
  if (report_ && report_->ModalPreview && isModal())
    accept();
  else
    close();
}

// The separator is switched together with the page items so that it does not stay behind at the
// end of the menu.
void TRMPreviewForm::ProcMenuPopup() {
  const bool edit = preview_->CanEdit();
  for (QAction* a : {N4, itmNewPage, itmDeletePage, itmEditPage}) a->setVisible(edit);
}

// Sees key presses before the focused widget does; returning true keeps them from it. Enter in the
// zoom box is taken first, so neither the combo box nor the dialog's own Enter handling acts on
// it.
bool TRMPreviewForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() != QEvent::KeyPress) return QDialog::eventFilter(Watched, Event);
  auto* key = static_cast<QKeyEvent*>(Event);
  if (Watched == CmbZoom->lineEdit() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    CmbZoomEnter();
    return true;
  }
  if (FormKeyDown(key)) return true;
  return QDialog::eventFilter(Watched, Event);
}

bool TRMPreviewForm::FormKeyDown(QKeyEvent* Event) {
  // Without a connected report no key is consumed, so each one takes its normal course, Escape
  // included.
  if (!report_ || !preview_->Report) return false;
  const bool ctrl = Event->modifiers() & Qt::ControlModifier;
  const bool alt = Event->modifiers() & Qt::AltModifier;
  QScrollBar* v = preview_->VScrollBar();
  QScrollBar* h = preview_->HScrollBar();
  const int key = Event->key();
  // The first pass only moves the focus to the matching scroll bar, if that is enabled. The second
  // pass does the scrolling and decides whether the key is consumed.
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (v->isEnabled()) v->setFocus();
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
      if (h->isEnabled()) h->setFocus();
      break;
    default:
      break;
  }
  switch (key) {
    case Qt::Key_Up:
      preview_->SetVPos(v->value() - v->singleStep());
      return true;
    case Qt::Key_Down:
      preview_->SetVPos(v->value() + v->singleStep());
      return true;
    case Qt::Key_Left:
      preview_->SetHPos(h->value() - h->singleStep());
      return true;
    case Qt::Key_Right:
      preview_->SetHPos(h->value() + h->singleStep());
      return true;
    case Qt::Key_PageUp:
      // With Ctrl the key turns to the previous page through the preview's own button; alone it
      // scrolls by one page step of the scroll bar.
      if (ctrl)
        preview_->PrevButton()->click();
      else
        preview_->SetVPos(v->value() - v->pageStep());
      return true;
    case Qt::Key_PageDown:
      if (ctrl)
        preview_->NextButton()->click();
      else
        preview_->SetVPos(v->value() + v->pageStep());
      return true;
    case Qt::Key_Escape:
      BtnExit->trigger();
      return true;
    case Qt::Key_Home:
      // Plain Home and End are left to the focused widget, for example to move the cursor in the
      // zoom box.
      if (!ctrl) return false;
      preview_->SetVPos(0);
      return true;
    case Qt::Key_End:
      if (!ctrl) return false;
      btnLast->trigger();
      return true;
    default:
      break;
  }
  if (ctrl) {
    // Must be tested before the plain Ctrl+P branch below, which does not look at Alt and would
    // otherwise print through the normal command.
    if (key == Qt::Key_P && alt) {
      if (btnPrint->isEnabled()) preview_->PrintCurrentPage();
    } else if (key == Qt::Key_O) {
      btnOpen->trigger();
    } else if (key == Qt::Key_S) {
      btnSave->trigger();
    } else if (key == Qt::Key_P) {
      if (btnPrint->isEnabled()) btnPrint->trigger();
    } else if (key == Qt::Key_F) {
      btnFind->trigger();
    } else if (key == Qt::Key_E) {
      // The item's visibility serves as the permission to edit. It was last set by ShowPreview or
      // by the latest opening of the popup menu.
      if (itmEditPage->isVisible()) itmEditPage->trigger();
    } else if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift) {
      // Pressing a modifier itself also arrives as a key press and is passed on, unlike the other
      // Ctrl combinations.
      return false;
    }
    return true;  // any other Ctrl key is swallowed
  }
  // Reached only without Ctrl, since the block above always returns.
  if (key == Qt::Key_F3) {
    preview_->RepeatSearch();
    return true;
  }
  return false;
}
