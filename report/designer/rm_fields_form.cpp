// The field pickers.
#include "report/designer/rm_fields_form.h"

#include <QCheckBox>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/core/color.h"
#include "platform/core/key_store.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_dialog_text.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_tool_window.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

// Two pickers offer the fields of the active report's data sets: a dialog that ends with OK or
// Cancel, and a tool window whose fields can be dragged out. Both run on the same helpers: the
// dictionary fills the data-set list, its selection fills the field list, and the chosen pair
// becomes a reference text in SelectedField. Each class keeps its last data set in a static
// string, so the next opening starts there. The tool window enters itself in InsFieldsWindow when
// shown and leaves it when hidden or destroyed, which is how a refresh from outside finds it.
QString TRMFieldsForm::LastFieldsDataSet;
QString TRMInsFieldsForm::LastInsDataSet;
QPointer<TRMInsFieldsForm> InsFieldsWindow;

void RMRefreshFieldsWindow() {
  if (InsFieldsWindow) InsFieldsWindow->RefreshLists();
}

namespace {

// The grip under the title bar whose double click rolls the window up.
constexpr int kCaptionStripHeight = 8;
constexpr int kSplitterHeight = 3;
constexpr int kDefaultListHeight = 120;
constexpr int kDefaultExpandedHeight = 300;  // when the stored height is below kRollUpFrom
constexpr int kRollUpFrom = 31;              // a taller window rolls up
// A window that opens with less client height than this starts with its data-set list hidden, in
// the rolled-up state.
constexpr int kHideListBelow = 20;
const QString kSection = QStringLiteral("Form\\TRMInsFieldsForm");

// Each item is inserted by naming the list as its parent, and the list then owns it.
void FillList(QListWidget* List, const QStringList& Items, int Icon) {
  List->clear();
  const QIcon icon = RMDesignerListIcon(Icon);
  for (const QString& s : Items) new QListWidgetItem(icon, s, List);
}

// The entry chosen in a list. Lists act on their selection signal: a mouse
// press makes a row current before it selects it, so a current-row handler
// would read nothing for a click.
QString CurrentText(const QListWidget* List) {
  const QListWidgetItem* item = List->currentItem();
  return item && item->isSelected() ? item->text() : QString();
}

// Null without an active report; the fill functions then leave their lists empty.
TRMDataDictionary* Dictionary() { return RMActiveReport ? RMActiveReport->Dictionary() : nullptr; }

// Fills the data-set list, selects Wanted (or the first entry) and the
// field list of the selection; false when there is no data set.
bool FillLists(QListWidget* DataSets, QListWidget* Fields, const QString& Wanted) {
  QStringList names;
  if (TRMDataDictionary* dict = Dictionary()) dict->GetDataSetList(names);
  FillList(DataSets, names, 2);
  if (names.isEmpty()) {
    Fields->clear();
    return false;
  }
  // An empty or vanished name gives -1 and falls back to row 0; with A and B listed, B selects row
  // 1. The field list is left to the caller, which fills it when the result is true.
  const int i = names.indexOf(Wanted);
  DataSets->setCurrentRow(i >= 0 ? i : 0);
  return true;
}

// Without a selected data set the dictionary is not asked, and the field list ends up empty
// instead of keeping the fields of an earlier one.
void FillFieldList(QListWidget* DataSets, QListWidget* Fields) {
  QStringList fields;
  const QString dataSet = CurrentText(DataSets);
  if (TRMDataDictionary* dict = Dictionary(); dict && !dataSet.isEmpty()) dict->GetFieldList(dataSet, fields);
  FillList(Fields, fields, 3);
}

// Only the field is quoted: Orders and Price give Orders."Price" with the data set and "Price"
// without it.
QString Reference(const QString& DataSet, const QString& Field, bool WithDataSet) {
  const QString quoted = QLatin1Char('"') + Field + QLatin1Char('"');
  return WithDataSet ? DataSet + QLatin1Char('.') + quoted : quoted;
}

void FocusDesigner() {
  if (RMActiveDesigner && RMActiveDesigner->isVisible()) RMActiveDesigner->activateWindow();
}

}  // namespace

// --- TRMFieldsForm --------------------------------------------------------------------------

TRMFieldsForm::TRMFieldsForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMFieldsForm"));
  setWindowTitle(RMTextOr(45450, "Insert DB fields"));
  setFont(RMDialogFont());
  auto* layout = new QGridLayout(this);
  lstDatasets = new QListWidget(this);
  lstDatasets->setObjectName(QStringLiteral("lstDatasets"));
  lstFields = new QListWidget(this);
  lstFields->setObjectName(QStringLiteral("lstFields"));
  for (QListWidget* l : {lstDatasets, lstFields}) l->setIconSize(QSize(18, 16));
  layout->addWidget(lstDatasets, 0, 0);
  layout->addWidget(lstFields, 0, 1);
  chkUseTableName = new QCheckBox(RMTextOr(45722, "Use table name"), this);
  chkUseTableName->setChecked(true);
  layout->addWidget(chkUseTableName, 1, 0);
  auto* buttons = new QHBoxLayout;
  btnOK = new QPushButton(RMTextOr(47000, "OK"), this);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(RMTextOr(47001, "Cancel"), this);
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons, 2, 0, 1, 2);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lstDatasets, &QListWidget::itemSelectionChanged, this, [this] { FillFieldList(lstDatasets, lstFields); });
  connect(lstFields, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // The first fill is explicit, so the fields appear whether or not selecting the row has
  // signalled.
  if (FillLists(lstDatasets, lstFields, LastFieldsDataSet)) FillFieldList(lstDatasets, lstFields);
}

// OK, Cancel and a double click on a field all end here, so the data set is remembered and
// SelectedField set on a cancel too; only the result code tells them apart. The base call comes
// last because it hides the dialog and signals the end, when SelectedField must be ready.
void TRMFieldsForm::done(int Result) {
  // An empty list, as without a report, must not wipe the remembered name.
  if (lstDatasets->count() > 0) LastFieldsDataSet = CurrentText(lstDatasets);
  if (const QString field = CurrentText(lstFields); !field.isEmpty())
    SelectedField = Reference(LastFieldsDataSet, field, chkUseTableName->isChecked());
  FocusDesigner();
  QDialog::done(Result);
}

// --- the field list's drags -----------------------------------------------------------------

QMimeData* TRMFieldListBox::FieldMimeData() {
  const QString field = FieldReference ? FieldReference() : QString();
  // Null tells startDrag that there is nothing to drag, which also covers a list whose
  // FieldReference was never set.
  if (field.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kRMFieldMimeType), field.toUtf8());
  return data;
}

// The offered actions are ignored: a field is only ever copied. The drag object takes over the
// mime data, and exec returns once the drop or its cancellation is done.
void TRMFieldListBox::startDrag(Qt::DropActions) {
  QMimeData* data = FieldMimeData();
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

// --- TRMInsFieldsForm -----------------------------------------------------------------------

namespace {

// Moves the window with the left button and rolls it up or down on a double click. The form is its
// parent and outlives it, so the plain pointer stays valid.
class FieldsCaption : public QWidget {
 public:
  explicit FieldsCaption(TRMInsFieldsForm* Form) : QWidget(Form), form_(Form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), endo::ColorToQColor(clActiveCaption));
  }
  void mousePressEvent(QMouseEvent* E) override {
    // The window handle is null until the native window exists; the move itself is then left to
    // the window system.
    if (E->button() == Qt::LeftButton && form_->windowHandle()) form_->windowHandle()->startSystemMove();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { form_->ToggleRollUp(); }

 private:
  TRMInsFieldsForm* form_;
};

// Hands the form mouse positions measured from the bar's own top edge, which moves along with the
// drag; SplitterMouseMove depends on that.
class SplitterBar : public QWidget {
 public:
  explicit SplitterBar(TRMInsFieldsForm* Form) : QWidget(Form), form_(Form) { setCursor(Qt::SplitVCursor); }

 protected:
  void mousePressEvent(QMouseEvent* E) override { form_->SplitterMouseDown(qRound(E->position().y())); }
  void mouseMoveEvent(QMouseEvent* E) override { form_->SplitterMouseMove(qRound(E->position().y())); }
  void mouseReleaseEvent(QMouseEvent*) override { form_->SplitterMouseUp(); }

 private:
  TRMInsFieldsForm* form_;
};

}  // namespace

// A tool window with its title bar, system menu and close button, kept on
// top like the inspector: a window manager raises the maximised designer
// over its tool windows when it is clicked.
TRMInsFieldsForm::TRMInsFieldsForm(QWidget* Designer)
    : QWidget(Designer, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                            Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("RMInsFieldsForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(RMTextOr(45450, "Insert DB fields"));
  setFont(RMDialogFont());
  CaptionStrip = new FieldsCaption(this);
  DatasetsLB = new QListWidget(this);
  DatasetsLB->setObjectName(QStringLiteral("DatasetsLB"));
  DatasetsLB->setIconSize(QSize(18, 16));
  Splitter = new SplitterBar(this);
  FieldsLB = new TRMFieldListBox(this);
  FieldsLB->setObjectName(QStringLiteral("FieldsLB"));
  FieldsLB->setIconSize(QSize(18, 16));
  FieldsLB->setDragEnabled(true);
  // Runs when a drag starts, so the reference is built from the selection of that moment.
  FieldsLB->FieldReference = [this] {
    ComputeSelectedField();
    return SelectedField;
  };
  resize(400, kDefaultExpandedHeight);
  RMRestoreFormPosition(this);
  const TRegistryIniFile ini(RMRegistryKey());
  listHeight_ = ini.ReadInteger(kSection, QStringLiteral("SplitterPos"), kDefaultListHeight);
  // Read after the restore, which may have changed the height: 250 is kept, while a window
  // restored 8 high will unroll to 300.
  ExpandedHeight = height() < kRollUpFrom ? kDefaultExpandedHeight : height();
  if (ClientHeight() < kHideListBelow) DatasetsLB->hide();
  connect(DatasetsLB, &QListWidget::itemSelectionChanged, this, [this] { FillFields(); });
  Place();
}

TRMInsFieldsForm::~TRMInsFieldsForm() {
  // The comparison keeps the entry of another window that has registered since.
  if (InsFieldsWindow == this) InsFieldsWindow = nullptr;
}

// A frame a skin draws inside the window is kept out by the window's contents
// margins: the window's own area is what lies within them.
int TRMInsFieldsForm::ClientHeight() const { return contentsRect().height() - kCaptionStripHeight; }

// The reverse of ClientHeight: without margins, a client height of 0 makes the window 8 high, just
// the caption strip.
void TRMInsFieldsForm::SetClientHeight(int Height) {
  const QMargins m = contentsMargins();
  resize(width(), Height + kCaptionStripHeight + m.top() + m.bottom());
}

void TRMInsFieldsForm::SetListHeight(int Height) {
  // The inner max keeps the upper bound from going below 0 in a very low window, since std::clamp
  // needs ordered bounds.
  listHeight_ = std::clamp(Height, 0, std::max(0, ClientHeight()));
  Place();
}

// Lays the children out by hand, so it must run after every change of size, margins, list height
// or list visibility. With contents 300 high and a list of 120, the strip takes 0 to 8, the list
// ends at 128, the splitter at 131, and the fields get the remaining 169.
void TRMInsFieldsForm::Place() {
  const int client = std::max(0, ClientHeight());
  const QRect area = contentsRect();
  const int left = area.left(), top = area.top(), width = area.width();
  CaptionStrip->setGeometry(left, top, width, kCaptionStripHeight);
  // isHidden is true only after an explicit hide, whereas isVisible would also be false before the
  // window is first shown. The minimum limits just the drawn height; listHeight_ keeps its value
  // for when the window grows again.
  const int list = DatasetsLB->isHidden() ? 0 : std::min(listHeight_, client);
  DatasetsLB->setGeometry(left, top + kCaptionStripHeight, width, list);
  Splitter->setGeometry(left, top + kCaptionStripHeight + list, width, kSplitterHeight);
  const int fieldsTop = top + kCaptionStripHeight + list + kSplitterHeight;
  FieldsLB->setGeometry(left, fieldsTop, width, std::max(0, area.bottom() + 1 - fieldsTop));
}

bool TRMInsFieldsForm::event(QEvent* Event) {
  RMKeepToolWindowBelowDialogs(this, Event);
  const bool result = QWidget::event(Event);
  // Margins can change without a resize, so resizeEvent alone would miss this. The base class
  // handles the event first.
  if (Event->type() == QEvent::ContentsRectChange) Place();
  return result;
}

void TRMInsFieldsForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Place();
}

void TRMInsFieldsForm::FillFields() { FillFieldList(DatasetsLB, FieldsLB); }

void TRMInsFieldsForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Lets the next hide save the place again.
  hidden_ = false;
  InsFieldsWindow = this;
  if (FillLists(DatasetsLB, FieldsLB, LastInsDataSet)) FillFields();
}

void TRMInsFieldsForm::RefreshLists() {
  // Taking the current choice first lets the rebuilt list return to it, if that data set still
  // exists.
  if (DatasetsLB->count() > 0) LastInsDataSet = CurrentText(DatasetsLB);
  if (FillLists(DatasetsLB, FieldsLB, LastInsDataSet)) FillFields();
}

void TRMInsFieldsForm::Expand() {
  resize(width(), ExpandedHeight);
  DatasetsLB->show();
  Place();
}

void TRMInsFieldsForm::ToggleRollUp() {
  if (ClientHeight() >= kRollUpFrom) {
    // The height must be stored before shrinking, as it is the only record of it: 300 without
    // margins gives a client height of 292 and shrinks to 8, and the next double click finds 0 and
    // returns to 300.
    ExpandedHeight = height();
    SetClientHeight(0);
    DatasetsLB->hide();
  } else {
    resize(width(), ExpandedHeight);
    DatasetsLB->show();
  }
  Place();
}

void TRMInsFieldsForm::ComputeSelectedField() {
  // Comes first because the reference below is built from this name.
  if (DatasetsLB->count() > 0) LastInsDataSet = CurrentText(DatasetsLB);
  if (const QString field = CurrentText(FieldsLB); !field.isEmpty())
    SelectedField = Reference(LastInsDataSet, field, true);
}

void TRMInsFieldsForm::SplitterMouseDown(int Y) {
  SplitterDragging = true;
  SplitterStartY = Y;
}

void TRMInsFieldsForm::SplitterMouseMove(int Y) {
  // SplitterStartY stays fixed because the bar follows the mouse. Pressed at 1 and moved to 6, a
  // list of 120 becomes 125; the bar drops by 5, the same mouse position reads 1 again, and
  // nothing more is added.
  if (SplitterDragging) SetListHeight(listHeight_ + Y - SplitterStartY);
}

void TRMInsFieldsForm::SplitterMouseUp() { SplitterDragging = false; }

void TRMInsFieldsForm::hideEvent(QHideEvent* Event) {
  QWidget::hideEvent(Event);
  // Hides that come from the window system, such as minimising, are not a closing, and hidden_
  // lets the steps below run once per showing.
  if (hidden_ || Event->spontaneous()) return;
  hidden_ = true;
  if (InsFieldsWindow == this) InsFieldsWindow = nullptr;
  SavePlace();
  ComputeSelectedField();
  FocusDesigner();
}

void TRMInsFieldsForm::SavePlace() {
  // Without a frame a skin drew inside: the next window gets its own.
  const QMargins m = contentsMargins();
  // The corner stays and only the size loses the margins: 400 x 300 with margins of 4 is saved as
  // 392 x 292.
  RMSaveFormPosition(this, QRect(geometry().topLeft(), geometry().size().shrunkBy(m)));
  // Rolling up leaves listHeight_ alone, so a window closed while rolled up still stores its full
  // list height.
  TRegistryIniFile(RMRegistryKey()).WriteInteger(kSection, QStringLiteral("SplitterPos"), listHeight_);
}
