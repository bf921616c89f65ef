/*
 * Keeps one TRMPageSetting and the controls of the page-setup dialog in step. Showing the dialog
 * fills the printer list, PrinterChanged finds the paper that fits the stored size, and
 * UpdateControls writes the setting into the controls and redraws the sketch. Input runs the other
 * way: a choice, an arrow click, Enter or leaving an edit changes the setting first, then
 * UpdateControls shows the result. The edits are therefore only a view, and busy_ keeps that
 * update from entering itself. Accepting the dialog passes through done, which compares the
 * margins with the printer's unprintable borders before the caller reads the setting.
 */
#include "report/preview/rm_page_setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <cmath>

#include "platform/core/message_box.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"

namespace {

// Set by the constructor; the destructor clears it only while it still points to the form being
// destroyed, so a form created later stays known.
TRMPageSetupForm* g_pageSetupForm = nullptr;

// Extra margin given to a margin moved out of the unprintable area (mm).
constexpr double kMarginAllowance = 0.5;
constexpr double kInchesPerMm = 0.03937;

// The order must match the bound array in the constructor, because the position there is the Index
// that UpDownClick switches on.
enum UpDownIndex { udWidth = 0, udHeight, udTop, udBottom, udLeft, udRight, udColumns, udGap };

// The edit's number, or false when its text is not one (the text stays).
bool ReadNumber(const QLineEdit* Edit, double& Value) {
  // A failed conversion leaves Value alone, but an infinity or NaN is stored before it is refused,
  // so callers may use Value only after true.
  try {
    Value = RMStrToFloat(Edit->text());
    return std::isfinite(Value);
  } catch (const EConvertError&) {
    return false;
  }
}

QLineEdit* MakeEdit(QWidget* Parent, const QString& Text, int X, int Y) {
  auto* e = new QLineEdit(Text, Parent);
  e->setGeometry(X, Y, 90, 22);
  return e;
}

QLabel* MakeLabel(QWidget* Parent, int Id, int X, int Y) {
  auto* l = new QLabel(RMLocalizedString(Id), Parent);
  l->setGeometry(X, Y, 120, 20);
  return l;
}

QImage OrientationPicture(bool Landscape) {
  QImage img(Landscape ? 40 : 30, Landscape ? 30 : 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setPen(Qt::black);
  // A one-pixel outline reaches one pixel past the rectangle's size, so it is shrunk to keep the
  // right and bottom edges inside the image.
  p.drawRect(img.rect().adjusted(0, 0, -1, -1));
  for (int y = 6; y < img.height() - 4; y += 5) p.drawLine(5, y, img.width() - 6, y);
  return img;
}

}  // namespace

TRMPageSetupForm* RMPageSetupForm() { return g_pageSetupForm; }

// The exit handlers compare an edit's text with this function's result to recognise an untouched
// edit, so texts shown and texts compared must both come from here.
QString RMFormatSetupNumber(double Value) { return QString::number(Value, 'g', QLocale::FloatingPointShortest); }

// --- sketch ---------------------------------------------------------------------------

TRMPageImage::TRMPageImage(TRMPageSetupForm* Form, QWidget* Parent) : QWidget(Parent), form_(Form) {}

// Shrinks the paper to fit the widget in its own proportions and draws sheet, shadow and margin
// frame. The paper size comes from the setting but the margins from the edits' texts, so the edits
// must be filled before this runs.
void TRMPageImage::UpdateSketch() {
  const int W = width(), H = height();
  const TRMPageSetting& s = *form_->PageSetting();
  const double a = s.PaperWidth, b = s.PaperHeight;
  // At least one pixel each way keeps the image from being null. It is filled with the dialog's
  // colour before the checks below, so a size that cannot be drawn shows an empty sketch and not
  // the previous one.
  bitmap_ = QImage(std::max(1, W), std::max(1, H), QImage::Format_RGB32);
  bitmap_.fill(endo::ColorToQColor(clBtnFace));
  update();
  // A size of 0 or less has no page to draw (and no width that fits).
  if (a <= 0 || b <= 0 || W <= 0 || H <= 0) return;
  int h = H;
  int w = int(std::lround(h * a / b));
  // Starts at full height and gives up 20 pixels at a time until the width fits. In a 156 x 250
  // widget a 2100 x 2970 paper goes from 177 x 250 over 163 x 230 to 148 x 210. The limit on h
  // keeps the height above zero.
  while (w >= W && h > 20) {
    h -= 20;
    w = int(std::lround(h * a / b));
  }
  // Very wide paper may not fit even at the smallest height, and very narrow paper may round to no
  // width at all; neither is drawn.
  if (w >= W || w <= 0) return;
  const double sx = w / a, sy = h / b;
  const auto margin = [](const QLineEdit* e, double scale) {
    double v = 0;
    // Centimetres times 100 give the tenths of a millimetre that the scale expects: 1 cm on a 2970
    // paper drawn 210 pixels high is 7 pixels. A text that is no number counts as no margin.
    return ReadNumber(e, v) ? int(std::trunc(v * 100 * scale)) : 0;
  };
  const int top = margin(form_->edtMarginTop, sy), bottom = margin(form_->edtMarginBottom, sy);
  const int left = margin(form_->edtMarginLeft, sx), right = margin(form_->edtMarginRight, sx);
  const int x0 = (W - w) / 2, y0 = (H - h) / 2, x1 = x0 + w, y1 = y0 + h;
  QPainter p(&bitmap_);
  p.setPen(Qt::black);
  p.setBrush(endo::ColorToQColor(clWindow));
  // The sheet stops short of x1 and y1 to leave room for the two grey bands, which start six
  // pixels in and so look like a shadow to the lower right.
  p.drawRect(QRect(QPoint(x0, y0), QPoint(x1 - 6, y1 - 6)));
  const QColor shadow(0x80, 0x80, 0x80);
  p.fillRect(QRect(QPoint(x0 + 6, y1 - 5), QPoint(x1 - 1, y1 - 1)), shadow);
  p.fillRect(QRect(QPoint(x1 - 5, y0 + 6), QPoint(x1 - 1, y1 - 1)), shadow);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(QRect(QPoint(x0 + 1 + left, y0 + 1 + top), QPoint(x1 - 7 - right, y1 - 7 - bottom)));
}

void TRMPageImage::paintEvent(QPaintEvent* Event) {
  QPainter p(this);
  const QRect r = Event->rect();
  // Source and target use the same rectangle because the bitmap was made in the widget's size;
  // only the damaged part is copied.
  p.drawImage(r.topLeft(), bitmap_, r);
}

// --- dialog ------------------------------------------------------------------------------

TRMPageSetupForm::TRMPageSetupForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMPAGESETUPFORM"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45390));
  resize(520, 330);
  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(8, 8, 330, 280);
  TabSheet1 = new QWidget;
  TabSheet4 = new QWidget;
  TabSheet2 = new QWidget;
  TabSheet3 = new QWidget;
  // addTab makes the tab widget the parent and owner of the sheets. The tabs stand in the order 1,
  // 4, 2, 3, so a tab's index does not follow from the sheet's name.
  PageControl1->addTab(TabSheet1, RMLocalizedString(45391));
  PageControl1->addTab(TabSheet4, RMLocalizedString(45411));
  PageControl1->addTab(TabSheet2, RMLocalizedString(45398));
  PageControl1->addTab(TabSheet3, RMLocalizedString(45405));

  // Paper.
  lblPrinterName = MakeLabel(TabSheet1, 45371, 8, 8);
  cmbPrinterNames = new QComboBox(TabSheet1);
  cmbPrinterNames->setGeometry(8, 28, 300, 22);
  lblPaperSize = MakeLabel(TabSheet1, 45395, 8, 56);
  cmbPaperNames = new QComboBox(TabSheet1);
  cmbPaperNames->setGeometry(8, 76, 300, 22);
  Label1 = MakeLabel(TabSheet1, 45396, 8, 104);
  edtPaperWidth = MakeEdit(TabSheet1, QStringLiteral("0"), 8, 124);
  Label2 = MakeLabel(TabSheet1, 45397, 120, 104);
  edtPaperHeight = MakeEdit(TabSheet1, QStringLiteral("0"), 120, 124);
  GroupBox2 = new QGroupBox(RMLocalizedString(45392), TabSheet1);
  GroupBox2->setGeometry(8, 152, 300, 70);
  rdbPortrait = new QRadioButton(RMLocalizedString(45393), GroupBox2);
  rdbPortrait->setGeometry(60, 18, 100, 20);
  rdbPortrait->setChecked(true);
  rdbLandscape = new QRadioButton(RMLocalizedString(45394), GroupBox2);
  rdbLandscape->setGeometry(60, 42, 100, 20);
  imgPortrait = new QLabel(GroupBox2);
  imgPortrait->setPixmap(QPixmap::fromImage(OrientationPicture(false)));
  imgPortrait->setGeometry(10, 20, 40, 40);
  imgLandScape = new QLabel(GroupBox2);
  imgLandScape->setPixmap(QPixmap::fromImage(OrientationPicture(true)));
  // Both pictures occupy the same place; UpdateControls shows the one that matches the orientation
  // and hides the other.
  imgLandScape->setGeometry(10, 20, 40, 40);
  chkUnlimitedHeight = new QCheckBox(RMLocalizedString(45413), TabSheet1);
  chkUnlimitedHeight->setGeometry(8, 228, 200, 20);

  // Source.
  lblPaperTray = MakeLabel(TabSheet4, 45412, 8, 8);
  lstBinNames = new QListWidget(TabSheet4);
  lstBinNames->setGeometry(8, 28, 300, 200);

  // Margins.
  Label3 = MakeLabel(TabSheet2, 45400, 8, 8);
  edtMarginLeft = MakeEdit(TabSheet2, QStringLiteral("0"), 8, 28);
  Label4 = MakeLabel(TabSheet2, 45401, 160, 8);
  edtMarginTop = MakeEdit(TabSheet2, QStringLiteral("0"), 160, 28);
  Label5 = MakeLabel(TabSheet2, 45402, 8, 60);
  edtMarginRight = MakeEdit(TabSheet2, QStringLiteral("0"), 8, 80);
  Label6 = MakeLabel(TabSheet2, 45403, 160, 60);
  edtMarginBottom = MakeEdit(TabSheet2, QStringLiteral("0"), 160, 80);

  // Other.
  GroupBox1 = new QGroupBox(RMLocalizedString(45406), TabSheet3);
  GroupBox1->setGeometry(8, 8, 300, 140);
  const auto check = [this](int Id, int Y) {
    auto* c = new QCheckBox(RMLocalizedString(Id), GroupBox1);
    c->setGeometry(10, Y, 280, 20);
    return c;
  };
  chkPrintToPrevPage = check(45407, 18);
  chkPrintToDefault = check(45372, 42);
  chkDoublePass = check(45374, 66);
  chkTaoda = check(45375, 90);
  chkPrintBackColor = check(45369, 114);
  GroupBox5 = new QGroupBox(RMLocalizedString(45408), TabSheet3);
  GroupBox5->setGeometry(8, 154, 300, 80);
  Label7 = MakeLabel(GroupBox5, 45409, 10, 20);
  edtColumns = MakeEdit(GroupBox5, QStringLiteral("1"), 10, 44);
  Label8 = MakeLabel(GroupBox5, 45410, 150, 20);
  edtColumnSpace = MakeEdit(GroupBox5, QStringLiteral("0"), 150, 44);

  grbPreview = new QGroupBox(RMLocalizedString(45399), this);
  grbPreview->setGeometry(346, 8, 166, 280);
  btnOK = new QPushButton(RMLocalizedString(47000), this);
  btnOK->setGeometry(352, 296, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(RMLocalizedString(47001), this);
  btnCancel->setGeometry(437, 296, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // Listed in the order of UpDownIndex. The loop gives each edit its arrows and an event filter,
  // through which Enter and loss of focus reach the exit handlers.
  QLineEdit* const bound[8] = {edtPaperWidth, edtPaperHeight, edtMarginTop, edtMarginBottom,
                               edtMarginLeft, edtMarginRight, edtColumns,   edtColumnSpace};
  for (int i = 0; i < 8; ++i) {
    UpDowns[i] = TRMUpDown::CreateFor(bound[i]);
    UpDowns[i]->OnClick = [this, i](QObject*, TUDBtnType b) { UpDownClick(i, b == btNext); };
    bound[i]->installEventFilter(this);
  }
  g_pageSetupForm = this;
  pageImage_ = new TRMPageImage(this, grbPreview);
  pageImage_->setGeometry(5, 20, grbPreview->width() - 10, grbPreview->height() - 30);
  PageControl1->setCurrentIndex(0);

  // activated comes only from the user's choice, not from filling the list or setting its index in
  // code, so the handlers cannot be started by UpdateControls or FormShow.
  connect(cmbPrinterNames, &QComboBox::activated, this, [this](int) { PrinterChanged(); });
  connect(cmbPaperNames, &QComboBox::activated, this, [this](int) { cmbPaperNamesChange(); });
  // Both buttons share one handler, which looks only at rdbPortrait; that is enough because
  // buttons in one group box exclude each other.
  connect(rdbPortrait, &QRadioButton::clicked, this, &TRMPageSetupForm::rdbPortraitClick);
  connect(rdbLandscape, &QRadioButton::clicked, this, &TRMPageSetupForm::rdbPortraitClick);
  connect(lstBinNames, &QListWidget::itemClicked, this, [this](QListWidgetItem*) {
    if (printerInfo_ && lstBinNames->currentRow() >= 0) setting_.Bin = printerInfo_->BinCode(lstBinNames->currentRow());
  });
  // Ties a check box to a field of the setting. It listens to clicked and not toggled, so
  // UpdateControls can set the box without writing the field back.
  const auto flag = [this](QCheckBox* Box, quint8 TRMPageSetting::*Field) {
    connect(Box, &QCheckBox::clicked, this, [this, Box, Field] { setting_.*Field = Box->isChecked() ? 1 : 0; });
  };
  flag(chkPrintToPrevPage, &TRMPageSetting::PrintToPrevPage);
  flag(chkPrintToDefault, &TRMPageSetting::PrintToDefault);
  flag(chkDoublePass, &TRMPageSetting::DoublePass);
  flag(chkUnlimitedHeight, &TRMPageSetting::UnlimitedHeight);
  flag(chkTaoda, &TRMPageSetting::Taoda);
  flag(chkPrintBackColor, &TRMPageSetting::PrintBackColor);
}

TRMPageSetupForm::~TRMPageSetupForm() {
  if (g_pageSetupForm == this) g_pageSetupForm = nullptr;
}

void TRMPageSetupForm::showEvent(QShowEvent* Event) {
  FormShow();
  QDialog::showEvent(Event);
}

// Needs a setting that the caller has already filled, since the paper is looked up by the size
// found in it.
void TRMPageSetupForm::FormShow() {
  if (setting_.ColumnCount <= 0) setting_.ColumnCount = 1;
  TRMPrinterList* list = RMGetPrinterList();
  cmbPrinterNames->clear();
  cmbPrinterNames->addItems(list->Names());
  cmbPrinterNames->setCurrentIndex(RMGetPrinter()->PrinterIndex);
  // Setting the index in code does not emit activated, so the printer's papers and bins are loaded
  // by this direct call.
  PrinterChanged();
}

// Reloads the paper and bin lists for the chosen printer and looks the paper up again by size, not
// by its earlier code. Without printer data both lists stay empty and the setting keeps its paper.
void TRMPageSetupForm::PrinterChanged() {
  printerInfo_ = RMGetPrinterList()->GetPrinterInfo(cmbPrinterNames->currentIndex());
  cmbPaperNames->clear();
  lstBinNames->clear();
  if (printerInfo_) {
    cmbPaperNames->addItems(printerInfo_->PaperNames);
    lstBinNames->addItems(printerInfo_->BinNames);
    qint32 w = setting_.PaperWidth, h = setting_.PaperHeight;
    // The printer's sizes are compared upright, so a landscape 2970 x 2100 is looked up as 2100 x
    // 2970. Only the local copies are swapped.
    if (setting_.Orientation == 1) std::swap(w, h);
    // This code stands when no listed paper has the size.
    setting_.PaperSize = qint16(printerInfo_->LastPaperCode());
    // The first paper within 0.1 mm in both directions wins, so a stored width of 2101 still finds
    // a paper of 2100.
    for (int i = 0; i < printerInfo_->PaperCount(); ++i)
      if (std::abs(printerInfo_->PaperWidth(i) - w) <= 1 && std::abs(printerInfo_->PaperHeight(i) - h) <= 1) {
        setting_.PaperSize = qint16(printerInfo_->PaperCode(i));
        break;
      }
  }
  UpdateControls();
}

// Writes the whole setting into the controls. busy_ is needed because the paper-size handler
// called near the end calls this method again.
void TRMPageSetupForm::UpdateControls() {
  if (busy_) return;
  busy_ = true;
  edtMarginLeft->setText(RMFormatSetupNumber(setting_.MarginLeft / 10));
  edtMarginTop->setText(RMFormatSetupNumber(setting_.MarginTop / 10));
  edtMarginRight->setText(RMFormatSetupNumber(setting_.MarginRight / 10));
  edtMarginBottom->setText(RMFormatSetupNumber(setting_.MarginBottom / 10));
  edtColumnSpace->setText(RMFormatSetupNumber(setting_.ColumnGap / 10));
  // Paper sizes are integers, so the divisor must be 100.0: 2159 shows as 21.59, where a division
  // by 100 would show 21.
  edtPaperWidth->setText(RMFormatSetupNumber(setting_.PaperWidth / 100.0));
  edtPaperHeight->setText(RMFormatSetupNumber(setting_.PaperHeight / 100.0));
  edtColumns->setText(QString::number(setting_.ColumnCount));
  chkPrintToPrevPage->setChecked(setting_.PrintToPrevPage);
  chkPrintToDefault->setChecked(setting_.PrintToDefault);
  chkDoublePass->setChecked(setting_.DoublePass);
  chkUnlimitedHeight->setChecked(setting_.UnlimitedHeight);
  chkTaoda->setChecked(setting_.Taoda);
  chkPrintBackColor->setChecked(setting_.PrintBackColor);
  rdbPortrait->setChecked(setting_.Orientation == 0);
  rdbLandscape->setChecked(setting_.Orientation != 0);
  imgPortrait->setVisible(setting_.Orientation == 0);
  imgLandScape->setVisible(setting_.Orientation != 0);
  bool custom = false;
  if (printerInfo_) {
    if (printerInfo_->BinCodes.size() > 0) lstBinNames->setCurrentRow(printerInfo_->BinIndex(setting_.Bin));
    const int paper = printerInfo_->PaperIndex(setting_.PaperSize);
    cmbPaperNames->setCurrentIndex(paper);
    // The last entry of the paper list stands for a free size, and only then can the width and
    // height be typed. Without printer data custom stays false and the size edits are disabled.
    custom = paper == printerInfo_->PaperCount() - 1;
  }
  RMSetControlsEnabled({edtPaperWidth, edtPaperHeight, UpDowns[udWidth], UpDowns[udHeight]}, custom);
  if (custom) {
    // Read back as on leaving them; the nested update is skipped while busy.
    edtPaperWidthExit(edtPaperWidth);
    edtPaperWidthExit(edtPaperHeight);
  }
  busy_ = false;
  // Must follow the filling of the margin edits, whose texts the sketch reads.
  pageImage_->UpdateSketch();
}

void TRMPageSetupForm::cmbPaperNamesChange() {
  const int i = cmbPaperNames->currentIndex();
  if (!printerInfo_ || i < 0) return;
  setting_.PaperSize = qint16(printerInfo_->PaperCode(i));
  // A listed paper brings its own size. The last, free entry keeps the present size as a starting
  // point for typing.
  if (i != printerInfo_->PaperCount() - 1) {
    setting_.PaperWidth = printerInfo_->PaperWidth(i);
    setting_.PaperHeight = printerInfo_->PaperHeight(i);
    if (setting_.Orientation == 1) std::swap(setting_.PaperWidth, setting_.PaperHeight);
  }
  UpdateControls();
}

void TRMPageSetupForm::rdbPortraitClick() {
  setting_.SetOrientation(rdbPortrait->isChecked() ? 0 : 1);
  UpdateControls();
}

void TRMPageSetupForm::edtMarginTopExit() {
  // A text that is no number ends the reading there, without a message; the
  // fields before it are kept and the text stays for the user to mend. An
  // edit whose text is what the dialog showed keeps the stored value exactly.
  struct Field {
    QLineEdit* Edit;
    int Index;
    double Current;
  };
  // SetMarginValue numbers its values left 0, top 1, right 2, bottom 3 and column gap 4, which is
  // not the order of the up-down arrows.
  const Field fields[] = {{edtMarginLeft, 0, setting_.MarginLeft},
                          {edtMarginTop, 1, setting_.MarginTop},
                          {edtMarginRight, 2, setting_.MarginRight},
                          {edtMarginBottom, 3, setting_.MarginBottom}};
  double v = 0;
  for (const Field& f : fields) {
    // A number divided by 10, printed, read and multiplied by 10 may end on a neighbouring double,
    // so an unchanged text is not read back.
    if (f.Edit->text() == RMFormatSetupNumber(f.Current / 10)) continue;
    if (!ReadNumber(f.Edit, v)) return;
    setting_.SetMarginValue(f.Index, v * 10);
  }
  bool ok = false;
  // Only a whole number is accepted. With a text such as 2.5 the reading ends here and the column
  // gap below is not read either.
  const int columns = edtColumns->text().trimmed().toInt(&ok);
  if (!ok) return;
  setting_.SetColumnCount(columns);
  if (edtColumnSpace->text() != RMFormatSetupNumber(setting_.ColumnGap / 10)) {
    if (!ReadNumber(edtColumnSpace, v)) return;
    setting_.SetMarginValue(4, v * 10);
  }
  UpdateControls();
}

void TRMPageSetupForm::edtPaperWidthExit(QLineEdit* Edit) {
  qint32& size = Edit == edtPaperWidth ? setting_.PaperWidth : setting_.PaperHeight;
  double v = 0;
  // The limit keeps the rounded product inside 32 bits: 1e6 cm gives 1e8 tenths of a millimetre. A
  // text of 21.59 is stored as 2159. A refused text is replaced by the stored size in the update
  // below, unlike a margin's text, which stays.
  if (Edit->text() != RMFormatSetupNumber(size / 100.0) && ReadNumber(Edit, v) && std::fabs(v) < 1e6)
    size = qint32(std::lround(v * 100));
  UpdateControls();
}

// Paper sizes move by 1 cm from the number in the edit, so 21.59 becomes 22.59. Margins and gap
// move by 1 mm from the stored value, whatever the edit says, and columns move by one.
void TRMPageSetupForm::UpDownClick(int Index, bool Up) {
  const int step = Up ? 1 : -1;
  switch (Index) {
    case udWidth:
    case udHeight: {
      QLineEdit* e = Index == udWidth ? edtPaperWidth : edtPaperHeight;
      double v = 0;
      if (ReadNumber(e, v)) e->setText(RMFormatSetupNumber(v + step));
      edtPaperWidthExit(e);
      return;
    }
    case udTop:
      setting_.SetMarginValue(1, setting_.MarginTop + step);
      break;
    case udBottom:
      setting_.SetMarginValue(3, setting_.MarginBottom + step);
      break;
    case udLeft:
      setting_.SetMarginValue(0, setting_.MarginLeft + step);
      break;
    case udRight:
      setting_.SetMarginValue(2, setting_.MarginRight + step);
      break;
    case udColumns:
      setting_.SetColumnCount(setting_.ColumnCount + step);
      break;
    case udGap:
      setting_.SetMarginValue(4, setting_.ColumnGap + step);
      break;
    default:
      return;
  }
  UpdateControls();
}

// Clicking Cancel takes the focus from an edit. This test keeps the event filter from reading a
// half-typed value at that moment.
bool TRMPageSetupForm::CancelActive() const { return btnCancel->hasFocus() || btnCancel->isDown(); }

bool TRMPageSetupForm::eventFilter(QObject* Watched, QEvent* Event) {
  auto* edit = qobject_cast<QLineEdit*>(Watched);
  const bool leave = Event->type() == QEvent::FocusOut;
  const bool enter = Event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Return ||
                                                           static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Enter);
  if (edit && (leave || enter) && !CancelActive()) {
    if (edit == edtPaperWidth || edit == edtPaperHeight)
      edtPaperWidthExit(edit);
    else
      edtMarginTopExit();
    // Enter is used up here; passed on, it would press the default OK button and close the dialog.
    // A loss of focus goes on to the edit, which needs it too.
    if (enter) return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

// Selects the chosen printer and paper to learn the printer's unprintable borders, then offers to
// move margins that lie inside them. It returns nothing, so it cannot keep the dialog open;
// whatever happens here, done goes on to close it.
void TRMPageSetupForm::FormCloseQuery() {
  try {
    TRMPrinter* printer = RMGetPrinter();
    printer->SetPrinterIndex(cmbPrinterNames->currentIndex());
    printer->SetPrinterInfo(setting_.PaperSize, setting_.PaperWidth, setting_.PaperHeight, setting_.Orientation,
                            setting_.Bin, false);
    TRMPageMetrics metrics;
    printer->FillPageMetrics(metrics);
    printer->GetPrinterDC();
    // Without a resolution the conversion below would divide by zero, so the margins are left
    // unchecked.
    if (printer->DpiX <= 0 || printer->DpiY <= 0) return;
    // Turns printer pixels into millimetres: 12 pixels at 600 dpi are 0.02 inch, about 0.51 mm.
    const auto mm = [](int Pixels, int Dpi) { return Pixels / kInchesPerMm / Dpi; };
    const double minimum[4] = {mm(printer->OffsetLeft, printer->DpiX), mm(printer->OffsetTop, printer->DpiY),
                               mm(printer->OffsetRight, printer->DpiX), mm(printer->OffsetBottom, printer->DpiY)};
    // Same order as minimum: left, top, right, bottom.
    double* margins[4] = {&setting_.MarginLeft, &setting_.MarginTop, &setting_.MarginRight, &setting_.MarginBottom};
    bool outside = false;
    for (int i = 0; i < 4; ++i) outside |= *margins[i] < minimum[i];
    if (!outside) return;
    if (endo::MessageBox(this, RMLocalizedString(45213), RMLocalizedString(47437), MB_YESNO | MB_ICONEXCLAMATION) !=
        IDYES)
      return;
    // Only margins that are too small move, to just inside the limit: with a minimum of 4.2 mm a
    // margin of 3 becomes 4.7, and one of 10 stays.
    for (int i = 0; i < 4; ++i)
      if (*margins[i] < minimum[i]) *margins[i] = minimum[i] + kMarginAllowance;
  } catch (const Exception&) {
    // The caller reports a printer that cannot be selected.
  }
}

// Accept and reject both end here, so the margins are corrected before the dialog's exec returns
// and the caller reads them.
void TRMPageSetupForm::done(int Result) {
  if (Result == QDialog::Accepted) FormCloseQuery();
  QDialog::done(Result);
}
