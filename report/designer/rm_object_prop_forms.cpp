/*
 * Shows a report object's settings in modal dialogs and hands the user's choices back. The
 * restrictions dialog only turns a bit word into boxes and back. The frame dialog expects Fill
 * before ApplyTo, because ApplyTo falls back on the values Fill remembered for whatever the user
 * left alone. The aggregate dialog runs the whole cycle in ShowEditor: Fill, exec, then Apply when
 * accepted. The frame style pictures share one drawing routine, so the list, the closed box and
 * RMLineStyleGlyph agree.
 */
#include "report/designer/rm_object_prop_forms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "report/designer/rm_band_editor_form.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"

namespace {

// The picture of an angled-line kind (1..6): its lines in black across a
// grey square, as the object draws them across its rectangle.
QIcon DiagonalGlyph(int Kind) {
  // Both ends of the square are inset alike: l = t = 3, r = b = 21, and the middle of each side
  // falls at 12.
  constexpr int kSize = 24, kInset = 3;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  const int l = kInset, t = kInset, r = kSize - kInset, b = kSize - kInset;
  const int midX = (l + r) / 2, midY = (t + b) / 2;
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(l, t, r - l, b - t);
  p.setPen(Qt::black);
  // Kinds 3 and 6 are unions: 3 draws the lines of 1 and 2 together, 6 those of 4 and 5. The first
  // three fan out from the top left corner, the last three meet in the top right one.
  if (Kind == 1 || Kind == 3) p.drawLine(l, t, r, b);
  if (Kind == 2 || Kind == 3) {
    p.drawLine(l, t, midX, b);
    p.drawLine(l, t, r, midY);
  }
  if (Kind == 4 || Kind == 6) p.drawLine(l, b, r, t);
  if (Kind == 5 || Kind == 6) {
    p.drawLine(l, midY, r, t);
    p.drawLine(midX, b, r, t);
  }
  return QIcon(pixmap);
}

// Appends the button row to Layout, so callers run it after adding their other widgets. The
// buttons are wired to accept and reject, and OK is the default that Enter presses.
void AddOkCancel(QDialog* Dialog, QBoxLayout* Layout) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(RMLocalizedString(47000), Dialog);
  auto* cancel = new QPushButton(RMLocalizedString(47001), Dialog);
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  Layout->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
}

// The pen styles of the frame style items 0..4.
constexpr Qt::PenStyle kFrameItemPens[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                           Qt::DashDotDotLine};
// Must equal the number of entries in kFrameItemPens, since it bounds the index used there and the
// number of items in the style box.
constexpr int kFrameStyleCount = 5;
// The style bits the combo box shows; the rest (the double line) stay.
constexpr quint8 kPenStyleMask = 0x0F;
// Limits only what the spin box can show or enter; a wider line keeps its width in ApplyTo unless
// the user edits it.
constexpr int kMaxFrameWidth = 10;

}  // namespace

// --- restrictions ------------------------------------------------------------------------------

TRMRestrictionsForm::TRMRestrictionsForm(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(RMLocalizedString(45260));
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  // Box i stands for bit i and takes string 45261 + i, so the order of the named pointers assigned
  // below fixes which restriction each bit means.
  for (int i = 0; i < int(Boxes.size()); ++i) {
    Boxes[size_t(i)] = new QCheckBox(RMLocalizedString(45261 + i), this);
    layout->addWidget(Boxes[size_t(i)]);
  }
  chkDontEditMemo = Boxes[0];
  chkDontEditScript = Boxes[1];
  chkDontEditContents = Boxes[2];
  chkDontModify = Boxes[3];
  chkDontSize = Boxes[4];
  chkDontMove = Boxes[5];
  chkDontDelete = Boxes[6];
  AddOkCancel(this, layout);
}

void TRMRestrictionsForm::SetRestrictions(quint16 Bits) {
  // For example, Bits 0x21 checks Boxes[0] and Boxes[5], which are chkDontEditMemo and
  // chkDontMove, and unchecks the other five.
  for (size_t i = 0; i < Boxes.size(); ++i) Boxes[i]->setChecked(Bits & (1u << i));
}

// Built from the boxes alone, so the result holds bits 0 to 6 and nothing above them.
quint16 TRMRestrictionsForm::Restrictions() const {
  quint16 bits = 0;
  for (size_t i = 0; i < Boxes.size(); ++i)
    if (Boxes[i]->isChecked()) bits |= quint16(1u << i);
  return bits;
}

// --- frame ---------------------------------------------------------------------------------------

namespace {

// A frame style item in R: white, with four lines one pixel apart in the
// item's pen style, centred, 3 pixels in from either side.
void DrawFrameStyleItem(QPainter* Painter, const QRect& R, int Index) {
  // The painter belongs to the caller, which may go on drawing with it, so the pen set here is
  // undone at the end.
  Painter->save();
  Painter->fillRect(R, Qt::white);
  // An index outside 0..4 is drawn as the nearest valid style instead of reading past the pen
  // table.
  const int style = std::clamp(Index, 0, kFrameStyleCount - 1);
  Painter->setPen(QPen(Qt::black, 1, kFrameItemPens[style]));
  // In a 16 pixel high item starting at 0, top is 6 and the lines take rows 6 to 9, reading as one
  // band four pixels thick.
  const int top = R.top() + (R.height() - 4) / 2;
  for (int k = 0; k < 4; ++k) Painter->drawLine(R.left() + 3, top + k, R.right() - 3, top + k);
  Painter->restore();
}

}  // namespace

QIcon RMLineStyleGlyph(int Style) {
  constexpr int kWidth = 32, kHeight = 16;
  // A new QPixmap has undefined contents; both branches below fill the whole rectangle before
  // drawing lines.
  QPixmap pixmap(kWidth, kHeight);
  QPainter p(&pixmap);
  const QRect r(0, 0, kWidth, kHeight);
  if (Style == kDoubleLineGlyph) {
    // Two solid lines with a gap between them.
    p.fillRect(r, Qt::white);
    // With kHeight 16, top is 5: rows 5 and 6 form one line, 9 and 10 the other, and 7 and 8 stay
    // white. The lines run from x = 3 to 28, the same span as the other styles.
    const int top = (kHeight - 5) / 2;
    for (int y : {top, top + 1, top + 4, top + 5}) p.drawLine(3, y, kWidth - 4, y);
  } else {
    DrawFrameStyleItem(&p, r, Style);
  }
  return QIcon(pixmap);
}

void TRMFrameStyleDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                  const QModelIndex& Index) const {
  // The row number is the style. The base class is not called, so no text or selection highlight
  // is painted.
  DrawFrameStyleItem(Painter, Option.rect, Index.row());
}

TRMFrameStyleBox::TRMFrameStyleBox(QWidget* Parent) : QComboBox(Parent) {
  setItemDelegate(new TRMFrameStyleDelegate(this));
  // The items carry no text; only their number and position matter, as the delegate and paintEvent
  // draw from the index.
  for (int k = 0; k < kFrameStyleCount; ++k) addItem(QString());
}

void TRMFrameStyleBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // The frame and arrow come from the widget style, while the edit field is painted by hand below,
  // so the option carries neither text nor icon.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  // With no current item the field stays blank; without this return, -1 would be clamped to 0 and
  // shown as a solid line.
  if (currentIndex() < 0) return;
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawFrameStyleItem(&painter, field, currentIndex());
}

TRMFormFrameProp::TRMFormFrameProp(QWidget* Parent) : QDialog(Parent) {
  // Named as the command that opens it, without its dots.
  QString caption = RMLocalizedString(45214);
  while (caption.endsWith(QLatin1Char('.'))) caption.chop(1);
  setWindowTitle(caption);
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Row s serves side s in the order left, top, right, bottom. The same index is used in SidesOf,
  // filled_ and the edited flags, so all of them must change together.
  for (int s = 0; s < kSides; ++s) {
    auto* visible = new QCheckBox(RMLocalizedString(45796 + s), this);
    auto* style = new TRMFrameStyleBox(this);
    auto* width = new QSpinBox(this);
    width->setRange(0, kMaxFrameWidth);
    grid->addWidget(visible, s, 0);
    grid->addWidget(style, s, 1);
    grid->addWidget(width, s, 2);
    VisibleBoxes[size_t(s)] = visible;
    StyleBoxes[size_t(s)] = style;
    WidthBoxes[size_t(s)] = width;
    // Only changes made outside Fill mark a side as edited. The mark stays even if the user
    // returns to the value first shown, and ApplyTo then writes the whole number.
    connect(width, &QSpinBox::valueChanged, this, [this, s] {
      if (!filling_) widthEdited_[size_t(s)] = true;
    });
    connect(style, &QComboBox::currentIndexChanged, this, [this, s] {
      if (!filling_) styleEdited_[size_t(s)] = true;
    });
  }
  layout->addLayout(grid);
  auto* angled = new QGroupBox(RMLocalizedString(45800), this);
  auto* row = new QHBoxLayout(angled);
  for (size_t i = 0; i < DiagonalButtons.size(); ++i) {
    auto* b = new QToolButton(angled);
    b->setCheckable(true);
    b->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    b->setIcon(DiagonalGlyph(int(i) + 1));
    b->setIconSize(QSize(24, 24));
    row->addWidget(b);
    DiagonalButtons[i] = b;
    // One group in which every button may be up: pressing one releases
    // the others.
    connect(b, &QToolButton::toggled, this, [this, i](bool on) {
      // Releasing the others emits toggled(false) for each that was down, and this return ends
      // those nested calls. A button pressed while down simply comes up, which leaves no angled
      // line.
      if (!on) return;
      for (size_t k = 0; k < DiagonalButtons.size(); ++k)
        if (k != i) DiagonalButtons[k]->setChecked(false);
    });
  }
  layout->addWidget(angled);
  AddOkCancel(this, layout);
}

namespace {

// The pointers lead into V itself, in the row order of the dialog, so writing through the
// non-const overload changes the view.
std::array<const TRMFrameLine*, 4> SidesOf(const TRMView* V) {
  return {&V->LeftLine, &V->TopLine, &V->RightLine, &V->BottomLine};
}
std::array<TRMFrameLine*, 4> SidesOf(TRMView* V) { return {&V->LeftLine, &V->TopLine, &V->RightLine, &V->BottomLine}; }

}  // namespace

void TRMFormFrameProp::Fill(const TRMView* View) {
  // Setting the boxes below emits their change signals; while this is true the handlers ignore
  // them, so the edited flags stay clear.
  filling_ = true;
  const auto sides = SidesOf(View);
  for (size_t s = 0; s < kSides; ++s) {
    filled_[s] = *sides[s];
    widthEdited_[s] = styleEdited_[s] = false;
    VisibleBoxes[s]->setChecked(sides[s]->Visible);
    // Only the low four bits choose the item: a Style of 0x12 shows item 2, and a low part above 4
    // shows the last item. The full value survives in filled_.
    StyleBoxes[s]->setCurrentIndex(std::clamp(int(sides[s]->Style & kPenStyleMask), 0, kFrameStyleCount - 1));
    // Rounded to nearest, ties to even, as the up-down shows whole numbers.
    WidthBoxes[s]->setValue(int(std::nearbyint(double(sides[s]->Width))));
  }
  for (size_t i = 0; i < DiagonalButtons.size(); ++i) DiagonalButtons[i]->setChecked(View->LineKind == i + 1);
  filling_ = false;
}

// Untouched widths and styles come from the view last given to Fill, not from the View passed
// here, so Fill must have run first. A width of 1.5 is shown as 2 but written back as 1.5 if left
// alone.
void TRMFormFrameProp::ApplyTo(TRMView* View) const {
  const auto sides = SidesOf(View);
  for (size_t s = 0; s < kSides; ++s) {
    TRMFrameLine& line = *sides[s];
    line.Visible = VisibleBoxes[s]->isChecked();
    // An edited style replaces the low four bits and keeps the high ones: 0x12 with item 1 picked
    // becomes 0x11.
    line.Style = styleEdited_[s] ? quint8((filled_[s].Style & ~kPenStyleMask) | StyleBoxes[s]->currentIndex())
                                 : filled_[s].Style;
    line.Width = widthEdited_[s] ? float(WidthBoxes[s]->value()) : filled_[s].Width;
  }
  // Stays 0, meaning no angled line, when every button is up.
  quint16 kind = 0;
  for (size_t i = 0; i < DiagonalButtons.size(); ++i)
    if (DiagonalButtons[i]->isChecked()) kind = quint16(i + 1);
  View->LineKind = kind;
}

// --- aggregate -----------------------------------------------------------------------------------

TRMCalcMemoEditorForm::TRMCalcMemoEditorForm(QWidget* Parent) : TRMObjEditorForm(Parent) {
  setWindowTitle(RMLocalizedString(45770));
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* typeGroup = new QGroupBox(RMLocalizedString(45771), this);
  auto* typeLayout = new QVBoxLayout(typeGroup);
  rdgType = new QButtonGroup(this);
  const int typeStrings[6] = {45772, 45773, 45774, 45775, 45776, 45768};
  for (int i = 0; i < 6; ++i) {
    TypeButtons[i] = new QRadioButton(RMLocalizedString(typeStrings[i]), typeGroup);
    // The button id is the number Fill looks up from CalcType and Apply stores back, so the order
    // of the radio buttons is part of the saved value.
    rdgType->addButton(TypeButtons[i], i);
    typeLayout->addWidget(TypeButtons[i]);
  }
  layout->addWidget(typeGroup);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel(RMLocalizedString(45777), this), 0, 0);
  lstGroups = new QComboBox(this);
  form->addWidget(lstGroups, 0, 1, 1, 2);
  form->addWidget(new QLabel(RMLocalizedString(45778), this), 1, 0);
  edtFilter = new QLineEdit(this);
  form->addWidget(edtFilter, 1, 1);
  ExpressionButtons[0] = new QPushButton(QStringLiteral("..."), this);
  form->addWidget(ExpressionButtons[0], 1, 2);
  layout->addLayout(form);
  chkResetAfterPrint = new QCheckBox(RMLocalizedString(45779), this);
  chkCalcNoVisible = new QCheckBox(RMLocalizedString(45769), this);
  layout->addWidget(chkResetAfterPrint);
  layout->addWidget(chkCalcNoVisible);
  UserCalcGroup = new QGroupBox(RMLocalizedString(45765), this);
  auto* user = new QGridLayout(UserCalcGroup);
  Edit1 = new QLineEdit(UserCalcGroup);
  Edit2 = new QLineEdit(UserCalcGroup);
  // Children of UserCalcGroup, so they are enabled and disabled along with the two edits when
  // TypeChanged switches the group.
  ExpressionButtons[1] = new QPushButton(QStringLiteral("..."), UserCalcGroup);
  ExpressionButtons[2] = new QPushButton(QStringLiteral("..."), UserCalcGroup);
  user->addWidget(new QLabel(RMLocalizedString(45767), UserCalcGroup), 0, 0);
  user->addWidget(Edit1, 0, 1);
  user->addWidget(ExpressionButtons[1], 0, 2);
  user->addWidget(new QLabel(RMLocalizedString(45766), UserCalcGroup), 1, 0);
  user->addWidget(Edit2, 1, 1);
  user->addWidget(ExpressionButtons[2], 1, 2);
  layout->addWidget(UserCalcGroup);
  for (int tag = 0; tag < 3; ++tag) {
    ExpressionButtons[size_t(tag)]->setToolTip(RMLocalizedString(45656));
    connect(ExpressionButtons[size_t(tag)], &QPushButton::clicked, this, [this, tag] { ExpressionClick(tag); });
  }
  connect(rdgType, &QButtonGroup::idToggled, this, &TRMCalcMemoEditorForm::TypeChanged);
  AddOkCancel(this, layout);
}

QStringList TRMCalcMemoEditorForm::BandEntries(TRMPages* Pages) {
  // Entry 0 stands for no band. It is present even when Pages is null, and Fill and Apply both
  // rely on its place.
  QStringList entries{RMLocalizedString(47076)};
  for (int p = 0; Pages && p < Pages->GetCount(); ++p) {
    TRMPage* page = Pages->GetPage(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      const auto* band = dynamic_cast<const TRMBandView*>(page->Object(i));
      if (!band) continue;
      switch (band->GetBandType()) {
        case btMasterData:
          // The name is followed by a space because Fill and Apply recover it by cutting the entry
          // at the first space: "Band1 (Master Data)" gives "Band1". A band name must therefore
          // hold no space itself.
          entries.append(band->Name + QStringLiteral(" (Master Data)"));
          break;
        case btDetailData:
          entries.append(band->Name + QStringLiteral(" (Detail Data)"));
          break;
        case btSubDetailData:
          entries.append(band->Name + QStringLiteral(" (SubDetail Data)"));
          break;
        default:
          break;
      }
    }
  }
  return entries;
}

void TRMCalcMemoEditorForm::TypeChanged() { UserCalcGroup->setEnabled(rdgType->checkedId() == rmdcUser); }

void TRMCalcMemoEditorForm::ExpressionClick(int Tag) {
  QString expression;
  // A missing hook, a refusal or an empty expression leaves the edit as it was; otherwise the new
  // expression replaces its whole text.
  if (!RMEditExpressionHook || !RMEditExpressionHook(QString(), expression) || expression.isEmpty()) return;
  QLineEdit* edits[] = {edtFilter, Edit1, Edit2};
  edits[Tag]->setText(expression);
}

void TRMCalcMemoEditorForm::Fill(TRMView* View) {
  // Kept for Apply, so the view must outlive the dialog's run. If it is not a TRMCalcMemoView,
  // only the band list is filled and Apply does nothing.
  view_ = View;
  auto* calc = dynamic_cast<TRMCalcMemoView*>(View);
  lstGroups->clear();
  lstGroups->addItems(BandEntries(RMActiveReport ? RMActiveReport->Pages() : nullptr));
  lstGroups->setCurrentIndex(0);
  if (!calc) return;
  // Starts at 1 to skip the "no band" entry. If DataBand matches no entry, item 0 stays selected.
  for (int i = 1; i < lstGroups->count(); ++i)
    if (lstGroups->itemText(i).section(u' ', 0, 0).compare(calc->DataBand, Qt::CaseInsensitive) == 0) {
      lstGroups->setCurrentIndex(i);
      break;
    }
  // A CalcType above rmdcUser selects the user button.
  if (QAbstractButton* b = rdgType->button(std::min<int>(calc->CalcType, rmdcUser))) b->setChecked(true);
  // Called directly because setChecked on a button that is already checked emits no signal.
  TypeChanged();
  chkResetAfterPrint->setChecked(calc->ResetAfterPrint);
  chkCalcNoVisible->setChecked(calc->CalcNoVisible());
  edtFilter->setText(calc->Filter);
  Edit1->setText(calc->IntalizeValue);
  Edit2->setText(calc->AggregateValue);
}

void TRMCalcMemoEditorForm::Apply() {
  auto* calc = dynamic_cast<TRMCalcMemoView*>(view_);
  if (!calc) return;
  // Must come before the first write to calc, with AfterChange after the last one, so the designer
  // is told on both sides of the whole edit.
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
  // checkedId is -1 when no button is down, which is stored as type 0.
  calc->CalcType = quint8(std::max(0, rdgType->checkedId()));
  calc->DataBand = lstGroups->currentIndex() <= 0 ? QString() : lstGroups->currentText().section(u' ', 0, 0);
  calc->ResetAfterPrint = chkResetAfterPrint->isChecked();
  calc->Filter = edtFilter->text().trimmed();
  calc->Flags =
      chkCalcNoVisible->isChecked() ? quint16(calc->Flags | flCalcNoVisible) : quint16(calc->Flags & ~flCalcNoVisible);
  calc->IntalizeValue = Edit1->text();
  calc->AggregateValue = Edit2->text();
  if (RMActiveDesigner) RMActiveDesigner->AfterChange();
}

int TRMCalcMemoEditorForm::ShowEditor(TRMView* View) {
  Fill(View);
  const int result = exec();
  // The view is written only here, so a cancelled dialog leaves it as it was.
  if (result == QDialog::Accepted) Apply();
  return result;
}
