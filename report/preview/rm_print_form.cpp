/*
 * Builds the modal dialog in which the user picks the printer, pages, copies and scaling of a
 * print job. The constructor lays out the widgets, fills the printer combo and remembers the
 * selected printer. Showing the dialog or choosing another printer goes through PrinterChanged,
 * which at once switches the shared printer object of RMGetPrinter and then refreshes the status
 * labels and paper list from it. The getters parse the edits anew on each call. Because the shared
 * printer changes while the dialog is open, done() puts the old one back unless the dialog was
 * accepted.
 */
#include "report/preview/rm_print_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>

#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/print/rm_printer.h"

using endo::report::QueueStatus;

namespace {

// Status bits and their texts, as the status label names them.
struct StatusName {
  quint32 Bit;
  int Id;
};
// RMPrinterStatusText compares a whole status word with these rows, so a row must hold one single
// bit. Every bit of TRMPrinterStatusBit has exactly one row, which makes the row order irrelevant.
constexpr StatusName kStatusNames[] = {
    {kPrinterPaused, 46848},       {kPrinterError, 46835},     {kPrinterPendingDeletion, 46849},
    {kPrinterPaperJam, 46845},     {kPrinterPaperOut, 46846},  {kPrinterManualFeed, 46838},
    {kPrinterPaperProblem, 46847}, {kPrinterOffline, 46841},   {kPrinterIoActive, 46837},
    {kPrinterBusy, 46833},         {kPrinterPrinting, 46850},  {kPrinterOutputBinFull, 46843},
    {kPrinterNotAvailable, 46840}, {kPrinterWaiting, 46854},   {kPrinterProcessing, 46851},
    {kPrinterInitializing, 46836}, {kPrinterWarmingUp, 46855}, {kPrinterTonerLow, 46852},
    {kPrinterNoToner, 46839},      {kPrinterPagePunt, 46844},  {kPrinterUserIntervention, 46853},
    {kPrinterOutOfMemory, 46842},  {kPrinterDoorOpen, 46834},
};

// Printer state reasons of the print system (without their "-report",
// "-warning" or "-error" suffix) and the status bit each stands for.
struct ReasonBit {
  const char* Reason;
  quint32 Bit;
};
// Reasons that share a bit do not add up to a combination: media-empty and media-needed together
// still give 0x10, which RMPrinterStatusText can name. A reason without a row adds no bit.
constexpr ReasonBit kReasonBits[] = {
    {"paused", kPrinterPaused},
    {"media-jam", kPrinterPaperJam},
    {"media-empty", kPrinterPaperOut},
    {"media-needed", kPrinterPaperOut},
    {"input-tray-missing", kPrinterPaperProblem},
    {"offline", kPrinterOffline},
    {"shutdown", kPrinterOffline},
    {"connecting-to-device", kPrinterInitializing},
    {"timed-out", kPrinterNotAvailable},
    {"output-area-full", kPrinterOutputBinFull},
    {"output-tray-missing", kPrinterOutputBinFull},
    {"toner-low", kPrinterTonerLow},
    {"marker-supply-low", kPrinterTonerLow},
    {"toner-empty", kPrinterNoToner},
    {"marker-supply-empty", kPrinterNoToner},
    {"door-open", kPrinterDoorOpen},
    {"cover-open", kPrinterDoorOpen},
    {"interlock-open", kPrinterDoorOpen},
    {"spool-area-full", kPrinterOutOfMemory},
    {"other", kPrinterError},
};

constexpr int kCopiesMaximum = 32675;
// Combo item 0 of cmbScalePapers means no scaling, so paper i of the printer sits at item i + 1.
constexpr int kNoScalePapersItem = 0;

QImage CollatePicture(bool Collated) {
  // Two stacks of three sheets: 1-2-3 twice when collated, else 1-1-1, 2-2-2.
  QImage img(60, 36, QImage::Format_RGB32);
  img.fill(endo::ColorToQColor(clBtnFace));
  QPainter p(&img);
  p.setPen(Qt::black);
  // Painted from the back sheet (k = 2) to the front one (k = 0), so that each covers part of the
  // one behind it. The back sheet of the right stack starts at x = 30 + 8 + 2 = 40 and still fits
  // the 60 pixels.
  for (int stack = 0; stack < 2; ++stack)
    for (int k = 2; k >= 0; --k) {
      const QRect sheet(stack * 30 + k * 4 + 2, k * 4 + 2, 14, 18);
      p.setBrush(Qt::white);
      p.drawRect(sheet);
      p.drawText(sheet, Qt::AlignCenter, QString::number(Collated ? k + 1 : stack + 1));
    }
  return img;
}

// Paints the printer items with the printer glyph before the name.
class PrinterItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const bool selected = Option.state & QStyle::State_Selected;
    Painter->fillRect(Option.rect, selected ? Option.palette.highlight() : Option.palette.base());
    // Drawn once, on the first paint, and reused for all items. It is 18 pixels wide and starts 2
    // from the left, so it ends at 20 and leaves a gap of 4 before the text at 24.
    static const QImage glyph = [] {
      QImage g(18, 16, QImage::Format_ARGB32);
      g.fill(Qt::transparent);
      QPainter q(&g);
      q.setPen(Qt::black);
      q.setBrush(QColor(192, 192, 192));
      q.drawRect(1, 6, 15, 7);
      q.setBrush(Qt::white);
      q.drawRect(4, 1, 9, 5);
      return g;
    }();
    Painter->drawImage(Option.rect.left() + 2, Option.rect.top(), glyph);
    Painter->setPen(selected ? Option.palette.highlightedText().color() : Option.palette.text().color());
    Painter->drawText(Option.rect.adjusted(24, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      Index.data(Qt::DisplayRole).toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // The 24 is the text offset used in paint, so change both together. The height of 16 is that
    // of the glyph.
    return QSize(QStyledItemDelegate::sizeHint(Option, Index).width() + 24, 16);
  }
};

QLabel* MakeLabel(QWidget* Parent, int Id, const QRect& Geometry) {
  auto* l = new QLabel(Id ? RMLocalizedString(Id) : QString(), Parent);
  l->setGeometry(Geometry);
  return l;
}

}  // namespace

// Adds a bit for the stopped state and for each known reason. For example media-empty-error and
// toner-low-warning lose their suffixes and give 0x10 | 0x20000 = 0x20010.
quint32 RMPrinterStatusBits(const QueueStatus& Status) {
  // A queue that refuses jobs cannot print, whatever else it reports.
  if (!Status.AcceptingJobs) return kPrinterNotAvailable;
  quint32 bits = 0;
  if (Status.State == QLatin1String("stopped")) bits |= kPrinterPaused;
  for (QString reason : Status.StateReasons) {
    reason = reason.trimmed();
    for (const char* suffix : {"-report", "-warning", "-error"})
      if (reason.endsWith(QLatin1String(suffix))) reason.chop(int(qstrlen(suffix)));
    for (const ReasonBit& r : kReasonBits)
      if (reason == QLatin1String(r.Reason)) bits |= r.Bit;
  }
  return bits;
}

// Starts from a base text chosen by whether jobs are queued, and replaces it only when Status
// equals one table bit exactly. So 0x10 takes the paper-out text, while 0 and 0x20010 keep the
// base text.
QString RMPrinterStatusText(quint32 Status, int Jobs) {
  QString text = RMLocalizedString(Jobs > 0 ? 46864 : 46865);
  for (const StatusName& s : kStatusNames)
    if (Status == s.Bit) text = RMLocalizedString(s.Id);
  if (Jobs > 0) {
    if (!text.isEmpty()) text += QLatin1Char(':');
    text += RMLocalizedString(46856).replace(QLatin1String("%d"), QString::number(Jobs));
  }
  return text;
}

TRMPrintForm::TRMPrintForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMPRINTFORM"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45040));
  resize(460, 472);

  GroupBox1 = new QGroupBox(RMLocalizedString(45041), this);
  GroupBox1->setGeometry(8, 8, 444, 150);
  Label4 = MakeLabel(GroupBox1, 45049, QRect(10, 22, 70, 20));
  cmbPrinters = new QComboBox(GroupBox1);
  cmbPrinters->setGeometry(84, 20, 250, 22);
  cmbPrinters->setItemDelegate(new PrinterItemDelegate(cmbPrinters));
  btnPrinterProp = new QPushButton(RMLocalizedString(45042), GroupBox1);
  btnPrinterProp->setGeometry(344, 20, 90, 24);
  chkTaoda = new QCheckBox(RMLocalizedString(45375), GroupBox1);
  chkTaoda->setGeometry(344, 54, 90, 20);
  Label6 = MakeLabel(GroupBox1, 45056, QRect(10, 52, 70, 20));
  Label7 = MakeLabel(GroupBox1, 45057, QRect(10, 74, 70, 20));
  Label8 = MakeLabel(GroupBox1, 45058, QRect(10, 96, 70, 20));
  Label9 = MakeLabel(GroupBox1, 46831, QRect(10, 118, 70, 20));
  lblStatus = MakeLabel(GroupBox1, 0, QRect(84, 52, 250, 20));
  lblType = MakeLabel(GroupBox1, 0, QRect(84, 74, 250, 20));
  lblPosition = MakeLabel(GroupBox1, 0, QRect(84, 96, 250, 20));
  lblCommon = MakeLabel(GroupBox1, 0, QRect(84, 118, 250, 20));

  GroupBox2 = new QGroupBox(RMLocalizedString(45044), this);
  GroupBox2->setGeometry(8, 166, 230, 150);
  // The three radio buttons exclude one another because they share GroupBox2 as parent. PageText
  // relies on this: it tests the first two and takes the third for granted.
  rdbPrintAll = new QRadioButton(RMLocalizedString(45045), GroupBox2);
  rdbPrintAll->setGeometry(10, 22, 200, 20);
  rdbPrintAll->setChecked(true);
  rbdPrintCurPage = new QRadioButton(RMLocalizedString(45046), GroupBox2);
  rbdPrintCurPage->setGeometry(10, 46, 200, 20);
  rbdPrintPapges = new QRadioButton(RMLocalizedString(45047), GroupBox2);
  rbdPrintPapges->setGeometry(10, 70, 70, 20);
  edtPages = new QLineEdit(GroupBox2);
  edtPages->setGeometry(84, 70, 136, 22);
  edtPages->installEventFilter(this);
  Label2 = MakeLabel(GroupBox2, 45048, QRect(10, 96, 210, 48));
  Label2->setWordWrap(true);

  GroupBox3 = new QGroupBox(RMLocalizedString(45043), this);
  GroupBox3->setGeometry(246, 166, 206, 150);
  Label1 = MakeLabel(GroupBox3, 45050, QRect(10, 24, 80, 20));
  edtCopies = new QLineEdit(QStringLiteral("1"), GroupBox3);
  edtCopies->setGeometry(94, 22, 60, 22);
  // The spin box is the up-down of edtCopies: its value is the edit's text.
  UpDown1 = new QSpinBox(GroupBox3);
  UpDown1->setGeometry(156, 22, 18, 22);
  UpDown1->setRange(0, kCopiesMaximum);
  UpDown1->setValue(1);
  UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { edtCopies->setText(QString::number(v)); });
  chkCollate = new QCheckBox(RMLocalizedString(45051), GroupBox3);
  chkCollate->setGeometry(10, 110, 120, 20);
  chkCollate->setChecked(true);
  imgCollate = new QLabel(GroupBox3);
  imgCollate->setGeometry(10, 56, 60, 36);
  connect(chkCollate, &QCheckBox::toggled, this, &TRMPrintForm::UpdateCollatePicture);

  Label5 = MakeLabel(this, 45052, QRect(10, 326, 50, 20));
  cmbPrintAll = new QComboBox(this);
  cmbPrintAll->addItems({RMLocalizedString(45053), RMLocalizedString(45054), RMLocalizedString(45055)});
  cmbPrintAll->setGeometry(Label5->x() + Label5->width() + 11, 324, 120, 22);
  cmbPrintAll->setCurrentIndex(0);

  GroupBox4 = new QGroupBox(RMLocalizedString(46860), this);
  GroupBox4->setGeometry(8, 352, 444, 78);
  Label3 = MakeLabel(GroupBox4, 46861, QRect(10, 22, 90, 20));
  cmbScalePapers = new QComboBox(GroupBox4);
  cmbScalePapers->setGeometry(104, 20, 330, 22);
  lblScale = MakeLabel(GroupBox4, 46863, QRect(10, 48, 90, 20));
  edtScale = new QLineEdit(QStringLiteral("100"), GroupBox4);
  edtScale->setGeometry(104, 46, 70, 22);
  ScaleUpDown = TRMUpDown::CreateFor(edtScale);
  ScaleUpDown->OnClick = [this](QObject*, TUDBtnType b) { ScaleUpDownClick(b == btNext); };

  btnOK = new QPushButton(RMLocalizedString(47000), this);
  btnOK->setGeometry(290, 438, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(RMLocalizedString(47001), this);
  btnCancel->setGeometry(375, 438, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Printer-list entry 1 (the virtual printer) is not offered.
  const TRMPrinterList* list = RMGetPrinterList();
  for (int i = 0; i < list->GetCount(); ++i)
    if (i != 1) cmbPrinters->addItem(list->Name(i));
  // Taken here because showEvent may already select another printer, and done() needs the earlier
  // one. With entry 1 left out, list entry 3 is combo item 2, while entries 0 and 1 both lead to
  // item 0. PrinterListIndex maps items back to entries.
  OldPrinterIndex = RMGetPrinter()->PrinterIndex;
  cmbPrinters->setCurrentIndex(OldPrinterIndex > 1 ? OldPrinterIndex - 1 : 0);
  // An index past the end leaves the combo without a selection, so the first item is taken
  // instead.
  if (cmbPrinters->currentIndex() < 0) cmbPrinters->setCurrentIndex(0);
  UpdateCollatePicture();
  cmbScalePapers->setCurrentIndex(-1);

  // activated is emitted only when the user chooses an item, so the setCurrentIndex calls above do
  // not switch the printer.
  connect(cmbPrinters, &QComboBox::activated, this, [this](int) { PrinterChanged(); });
  connect(btnPrinterProp, &QPushButton::clicked, this, [this] {
    RMGetPrinter()->PropertiesDialog();
    // Only the status is read again, since PrinterChanged would also set the scaling paper back to
    // no scaling.
    ShowStatus();
  });
  // Counterpart of eventFilter, which checks this button when the edit gets the focus. setChecked
  // does not emit clicked, so the two cannot call each other in a loop.
  connect(rbdPrintPapges, &QRadioButton::clicked, this, [this] { edtPages->setFocus(); });
  // The focus starts outside edtPages, because focus there would switch the choice from all pages
  // to the page range.
  edtCopies->setFocus();
}

void TRMPrintForm::showEvent(QShowEvent* Event) {
  // Selects the combo's printer even if the user then touches nothing, and resets the scaling
  // paper on each showing.
  PrinterChanged();
  QDialog::showEvent(Event);
}

void TRMPrintForm::PrinterChanged() {
  TRMPrinter* printer = RMGetPrinter();
  // The switch has to come first, as ShowStatus and the paper loop below read the Info of the
  // printer selected now.
  printer->SetPrinterIndex(PrinterListIndex(cmbPrinters->currentIndex()));
  ShowStatus();
  cmbScalePapers->clear();
  cmbScalePapers->addItem(RMLocalizedString(46862));
  // The last entry of PaperNames is not offered, and an empty list adds nothing. The items must
  // keep the order of PaperNames, because GetScalePaper turns an item back into an index.
  if (printer->Info)
    for (int i = 0; i + 1 < printer->Info->PaperNames.size(); ++i)
      cmbScalePapers->addItem(printer->Info->PaperNames[i]);
  cmbScalePapers->setCurrentIndex(kNoScalePapersItem);
}

void TRMPrintForm::ShowStatus() {
  // Cleared first, so that an early return leaves blank labels and not the texts of the printer
  // chosen before.
  for (QLabel* l : {lblStatus, lblType, lblPosition, lblCommon}) l->clear();
  TRMPrinter* printer = RMGetPrinter();
  if (printer->Info && printer->Info->Kind == endo::report::PrinterKind::Pdf) {
    // A file printer is always ready; where its files go is its place.
    const QString file = printer->OutputFileName();
    lblStatus->setText(RMPrinterStatusText(0, 0));
    lblType->setText(printer->Info->Device);
    lblPosition->setText(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    return;
  }
  if (!printer->Info || printer->Info->Kind != endo::report::PrinterKind::Queue) return;
  const QueueStatus s = endo::report::RMPrintQueues().Status(printer->Info->Device);
  if (s.State.isEmpty()) return;  // the queue could not be asked
  lblType->setText(s.Model);
  lblPosition->setText(s.DeviceUri);
  lblCommon->setText(s.Description);
  lblStatus->setText(RMPrinterStatusText(RMPrinterStatusBits(s), s.ActiveJobs));
}

void TRMPrintForm::UpdateCollatePicture() {
  imgCollate->setPixmap(QPixmap::fromImage(CollatePicture(chkCollate->isChecked())));
}

// A text that is not a whole number becomes 100 without a step. Down stops at 1: from 2 it gives
// 1, and 1 stays 1.
void TRMPrintForm::ScaleUpDownClick(bool Up) {
  bool ok = false;
  const int v = edtScale->text().trimmed().toInt(&ok);
  if (!ok) {
    edtScale->setText(QStringLiteral("100"));
    return;
  }
  if (Up)
    edtScale->setText(QString::number(v + 1));
  else if (v > 1)
    edtScale->setText(QString::number(v - 1));
}

// A text of 0 or -5 gives 1, while abc, 12.5 or an empty edit gives 100.
int TRMPrintForm::GetScalePercent() const {
  bool ok = false;
  const int v = edtScale->text().trimmed().toInt(&ok);
  if (!ok) return 100;
  return std::max(1, v);
}

// Width and Height stay untouched when no paper is chosen, so check Code before using them. Item 3
// means paper index 2 of the printer selected now; after a cancel, done() has already put the old
// printer back and the item no longer belongs to it.
void TRMPrintForm::GetScalePaper(qint32& Width, qint32& Height, qint32& Code) const {
  Code = -1;
  const int item = cmbScalePapers->currentIndex();
  const TRMPrinterInfo* info = RMGetPrinter()->Info;
  if (item <= kNoScalePapersItem || !info) return;
  Code = info->PaperCode(item - 1);
  Width = info->PaperWidth(item - 1);
  Height = info->PaperHeight(item - 1);
}

// Blanks around the number are allowed. An empty text or 2.5 raises the error, which quotes the
// text as typed.
int TRMPrintForm::Copies() const {
  bool ok = false;
  const int n = edtCopies->text().trimmed().toInt(&ok);
  if (!ok) throw EConvertError("'" + edtCopies->text().toStdString() + "' is not a valid integer value");
  return n;
}

// CurrentPage matters only for the second button. The range is returned as typed, without being
// parsed here.
QString TRMPrintForm::PageText(int CurrentPage) const {
  if (rdbPrintAll->isChecked()) return QString();
  if (rbdPrintCurPage->isChecked()) return QString::number(CurrentPage);
  return edtPages->text();
}

// The event is only observed: the result of the base class is returned, so the edit still handles
// its own focus event.
bool TRMPrintForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == edtPages && Event->type() == QEvent::FocusIn) rbdPrintPapges->setChecked(true);
  return QDialog::eventFilter(Watched, Event);
}

// Cancel, Escape and closing the window all arrive here through reject, so the printer is put back
// in one place. After OK the chosen printer stays selected.
void TRMPrintForm::done(int Result) {
  if (Result != QDialog::Accepted) RMGetPrinter()->SetPrinterIndex(OldPrinterIndex);
  QDialog::done(Result);
}
