/*
 * Shows an object's properties as rows of name and value text and reports edits to the designer
 * through callbacks. The owner adds rows with AddProperty and calls Refresh, which sizes the grid
 * and selects a row; RefillLater and EnsureRows put the filling off until rows are needed. One
 * line edit lies over the current row, and typed or picked text ends in ApplyText, which stores it
 * and calls OnPropertyChanged. RowValue turns the text back into a value. The grid is painted into
 * GridBitmap and redrawn when its contents differ.
 */
#include "report/designer/rm_insp_form.h"

#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <optional>

#include "platform/base/exception.h"
#include "platform/base/scoped_value.h"
#include "platform/core/format_settings.h"
#include "report/designer/rm_tool_window.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_tables.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_engine_helpers.h"

namespace {

constexpr int kButtonPanelSize = 14;
constexpr int kCaptionStripHeight = 16;
constexpr int kPopupMaxRows = 8;
// Value text of an empty colour.
constexpr int kEmptyColorValue = 16;
// The window may collapse from this client height on; below kRestoreBelow
// it counts as collapsed.
constexpr int kCollapseFrom = 31;
// A height from 20 to 30 does not count as collapsed, yet ToggleCollapsed restores the saved
// height from there instead of collapsing.
constexpr int kRestoreBelow = 20;
// The splitter cannot go to x 5 or less.
constexpr int kSplitMin = 5;
// First id of the localised property names ("Left=左边距").
constexpr int kLocalNamesFirstId = 50001;
constexpr int kStringIdLimit = 65536;
constexpr QRgb kNavy = qRgb(0x00, 0x00, 0x80);

// Milliseconds since the first call, used for intervals alone. Readings are zero or more, which
// leaves negative values free to mean "no click" in LastRowClickTick.
qint64 TickNow() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

QColor SystemQColor(TColor C) { return endo::ColorToQColor(C); }

// StrToInt: decimal or "$" hexadecimal, 32 bits.
qint32 StrToInt(const QString& Text) {
  const QString t = Text.trimmed();
  bool ok = false;
  qint64 v = 0;
  if (t.startsWith(QLatin1Char('$'))) {
    // A hexadecimal value may fill all 32 bits and wraps into the negative range: "$FF000005"
    // gives -16777211. The same number written in decimal is out of range and is refused. A lone
    // "$" or an empty text fails as well.
    const quint64 u = t.mid(1).toULongLong(&ok, 16);
    ok = ok && u <= 0xFFFFFFFFull;
    v = qint64(qint32(quint32(u)));
  } else {
    v = t.toLongLong(&ok);
    ok = ok && v >= INT_MIN && v <= INT_MAX;
  }
  if (!ok) throw EConvertError("'" + Text.toStdString() + "' is not a valid integer value");
  return qint32(v);
}

// The process-wide date format switched for one conversion and put back
// also when the conversion fails.
class ScopedDateFormat {
 public:
  // The initialisers save the old settings before the body overwrites them. The settings are
  // shared by the process, so an object of this class should live no longer than the one
  // conversion.
  ScopedDateFormat(const QString& Format, QChar Separator)
      : format_(endo::formats::ShortDateFormat()), separator_(endo::formats::DateSeparator()) {
    endo::formats::SetShortDateFormat(Format);
    endo::formats::SetDateSeparator(Separator);
  }
  ~ScopedDateFormat() {
    endo::formats::SetShortDateFormat(format_);
    endo::formats::SetDateSeparator(separator_);
  }
  // A copy would put the old settings back a second time, at the end of its own life.
  ScopedDateFormat(const ScopedDateFormat&) = delete;
  ScopedDateFormat& operator=(const ScopedDateFormat&) = delete;

 private:
  QString format_;
  QChar separator_;
};

// Day numbers of dates count from 1899-12-30.
const QDate kDayZero(1899, 12, 30);

// Draws a colour name with a swatch before it. The row holds the name alone, and the colour is
// looked up in RMInspectorColors at each paint; a name not found there gets a black swatch.
class ColorRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QRect r = Option.rect;
    const bool selected = Option.state & QStyle::State_Selected;
    P->fillRect(r, selected ? Option.palette.highlight() : Option.palette.base());
    const QString name = Index.data().toString();
    TColor c = clBlack;
    for (const auto& [n, v] : RMInspectorColors())
      if (n == name) c = v;
    const QRect swatch(r.left() + 1, r.top() + 1, 14, 14);
    // clNone is no colour to fill with, so its swatch takes the button face colour.
    P->fillRect(swatch, c == clNone ? SystemQColor(clBtnFace) : SystemQColor(c));
    P->setPen(Qt::black);
    P->drawRect(swatch.adjusted(0, 0, -1, -1));
    P->setPen(selected ? Option.palette.highlightedText().color() : Option.palette.text().color());
    P->drawText(QRect(r.left() + 20, r.top(), r.width() - 20, r.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
  }
  // The 20 pixels are the indent of the text in paint; ComboBtnClick adds the same 20 when it
  // works out the width of the list.
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QSize s = QStyledItemDelegate::sizeHint(Option, Index);
    return QSize(s.width() + 20, TRMPopupListbox::kColorRowHeight);
  }
};

// The width of the rows inside Box, from Box's own size: its viewport is
// laid out only when the window is shown or Box's scroll bar comes and goes,
// which would leave rows filled before that cut short or under the bar.
int RowsWidth(const QScrollArea& Box, int RowsHeight) {
  const int frame = Box.frameWidth();
  int width = Box.width() - 2 * frame;
  // Rows taller than the inside of Box will bring up the scroll bar, so its width is taken off
  // beforehand. The result is at least 1, which keeps the grid from having no width.
  if (RowsHeight > Box.height() - 2 * frame) width -= Box.verticalScrollBar()->sizeHint().width();
  return std::max(1, width);
}

// The grid of rows: paints GridBitmap, hands the mouse to the inspector.
class InspGrid : public QWidget {
 public:
  InspGrid(TRMInspForm* Form, QWidget* Parent) : QWidget(Parent), form_(Form) {
    // Qt does not erase the background of an opaque widget, so the bitmap has to cover the whole
    // area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button pressed must arrive too, or the cursor would not change over the
    // splitter.
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    form_->PaintGrid();
    // PaintGrid returns early while Busy and leaves the bitmap out of date, so it is not drawn.
    if (form_->Busy) return;
    QPainter p(this);
    p.drawImage(0, 0, form_->GridBitmap);
  }
  void mousePressEvent(QMouseEvent* E) override { form_->GridMouseDown(E->position().toPoint()); }
  void mouseMoveEvent(QMouseEvent* E) override {
    form_->GridMouseMove(E->position().toPoint(), E->buttons() & Qt::LeftButton);
  }
  void mouseReleaseEvent(QMouseEvent*) override { form_->GridMouseUp(); }

 private:
  TRMInspForm* form_;
};

// The object combo: the closed box shows the picked name and the class of
// the shown object; opening it refills the names.
class ObjectCombo : public QComboBox {
 public:
  ObjectCombo(TRMInspForm* Form, QWidget* Parent) : QComboBox(Parent), form_(Form) {}
  void showPopup() override {
    // A pending refill may change the shown object, so it runs before the current text is
    // remembered.
    form_->EnsureRows();
    const QString previous = currentText();
    if (form_->OnListObjects) {
      QStringList items;
      form_->OnListObjects(items);
      items.sort();
      // Emptying and refilling the combo would otherwise send index changes. The former choice is
      // found again by its text, and none is selected when that name is gone.
      const QSignalBlocker block(this);
      clear();
      addItems(items);
      setCurrentIndex(findText(previous));
    }
    QComboBox::showPopup();
  }

 protected:
  // The class name goes into the style option and not into the item, so currentText() stays the
  // bare object name that Refresh and showPopup compare and search for.
  void paintEvent(QPaintEvent* E) override {
    form_->EnsureRows();
    const QString saved = currentText();
    QString shown = saved;
    if (!saved.isEmpty() && form_->CurrentObject) shown += QStringLiteral(": ") + form_->CurrentObject->ClassName();
    QPainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText = shown;
    style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
    style()->drawControl(QStyle::CE_ComboBoxLabel, &opt, &p, this);
    Q_UNUSED(E);
  }

 private:
  TRMInspForm* form_;
};

// The slim caption the inspector draws itself.
class CaptionBar : public QWidget {
 public:
  CaptionBar(TRMInspForm* Form) : QWidget(Form), form_(Form) { setFixedHeight(kCaptionStripHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), SystemQColor(clActiveCaption));
    p.setPen(SystemQColor(clCaptionText));
    p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, form_->windowTitle());
  }
  // The move starts with the drag, not with the press: the window manager keeps the mouse during a
  // move, and a double click must still reach the strip.
  void mousePressEvent(QMouseEvent* E) override {
    if (E->button() == Qt::LeftButton) pressedAt_ = E->position().toPoint();
  }
  void mouseMoveEvent(QMouseEvent* E) override {
    // pressedAt_ is cleared when the move starts, so one press starts at most one move. A drag
    // shorter than the system's drag distance still counts as a click.
    if (!(E->buttons() & Qt::LeftButton) || !pressedAt_) return;
    if ((E->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    pressedAt_.reset();
    // The window handle is null until the native window exists.
    if (form_->windowHandle()) TRMInspForm::SystemMove(form_->windowHandle());
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }
  void mouseDoubleClickEvent(QMouseEvent*) override { form_->ToggleCollapsed(); }

 private:
  TRMInspForm* form_;
  std::optional<QPoint> pressedAt_;
};

}  // namespace

std::function<void(QWindow* Window)> TRMInspForm::SystemMove = [](QWindow* Window) { Window->startSystemMove(); };

// A cancelled dialog returns an invalid colour; the result is then false and Color keeps its
// value.
std::function<bool(QWidget* Parent, QColor& Color)> TRMInspForm::ColorDialog = [](QWidget* Parent, QColor& Color) {
  const QColor chosen = QColorDialog::getColor(Color, Parent);
  if (!chosen.isValid()) return false;
  Color = chosen;
  return true;
};

// Built at the first call and kept for the life of the process, so the reference stays valid,
// while later changes to the script constants do not show here.
const std::vector<std::pair<QString, TColor>>& RMInspectorColors() {
  static const std::vector<std::pair<QString, TColor>> colors = [] {
    std::vector<std::pair<QString, TColor>> out;
    const TRMVariables* constants = RMGetScriptConstants();
    for (const QString& name : RMColorNames())
      out.emplace_back(name, TColor(constants->GetVariable(name).toLongLong()));
    return out;
  }();
  return colors;
}

// --- the drop-down list ---------------------------------------------------------------------

TRMPopupListbox::TRMPopupListbox(QWidget* Owner) : QListWidget(Owner) {
  // The list must not take the focus: if it became the active window, changeEvent would call
  // Deactivated, which closes the list just opened.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFrameShape(QFrame::Box);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// --- creation ---------------------------------------------------------------------------------

// Kept on top: a window manager raises the maximised designer over its
// tool windows when it is clicked.
TRMInspForm::TRMInspForm(QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("TRMInspForm"));
  QFont f(RMLocalizedString(47444));
  bool ok = false;
  const int size = RMLocalizedString(47445).toInt(&ok);
  // A size text that is no positive number falls back to 9 points.
  f.setPointSize(ok && size > 0 ? size : 9);
  setFont(f);
  // The row height is 5 plus the font's pixel height at the design
  // resolution (a 9-point font: 12 pixels, rows of 17).
  RowHeight = 5 + qRound(f.pointSizeF() * RMScreenDpi / 72.0);
  setWindowTitle(RMLocalizedString(45059));
  FillLocalNames();

  CaptionStrip = new CaptionBar(this);
  CB1 = new ObjectCombo(this, this);
  CB1->setObjectName(QStringLiteral("CB1"));
  Box = new QScrollArea(this);
  Box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Box->setWidgetResizable(false);
  Box->verticalScrollBar()->setSingleStep(RowHeight);
  Box->verticalScrollBar()->setTracking(true);
  // The drop-down is a window of its own and would not move along with the row it belongs to.
  connect(Box->verticalScrollBar(), &QScrollBar::valueChanged, this, &TRMInspForm::ClosePopup);
  InspPanel = new QWidget;
  InspPanel->setAttribute(Qt::WA_OpaquePaintEvent);
  Box->setWidget(InspPanel);
  PaintBox1 = new InspGrid(this, InspPanel);
  Edit1 = new QLineEdit(InspPanel);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setFrame(false);
  Edit1->installEventFilter(this);
  // Makes a hidden holder with one button for the right end of the current row; SelectRow places
  // and shows it. The button refuses the focus so that a click on it leaves the focus in Edit1.
  auto panel = [this](QToolButton*& Button, const QString& Text) {
    auto* p = new QWidget(InspPanel);
    Button = new QToolButton(p);
    Button->setText(Text);
    Button->setFocusPolicy(Qt::NoFocus);
    p->hide();
    return p;
  };
  EditPanel = panel(EditBtn, QStringLiteral("..."));
  ComboPanel = panel(ComboBtn, QStringLiteral("v"));
  connect(EditBtn, &QToolButton::clicked, this, &TRMInspForm::EditBtnClick);
  connect(ComboBtn, &QToolButton::clicked, this, &TRMInspForm::ComboBtnClick);
  // activated is sent for the user's choice and not for changes made in code, so the combo updates
  // in Refresh do not pick an object.
  connect(CB1, &QComboBox::activated, this, [this](int Index) {
    ClosePopup();
    if (OnObjectPicked) OnObjectPicked(CB1->itemText(Index));
    Edit1->setFocus();
  });
  auto* grip = new QSizeGrip(this);
  grip->setObjectName(QStringLiteral("SizeGrip"));

  PopupList = new TRMPopupListbox(this);
  PopupList->hide();
  connect(PopupList, &QListWidget::itemClicked, this, [this](QListWidgetItem* Item) {
    if (Item) PopupPicked(Item->text());
  });

  resize(184, 308);
  // The full height, caption included, to which ToggleCollapsed returns.
  SavedHeight = height();
  // Qt holds back the resize event of a window not yet shown, so the first layout is done by hand.
  FormResize();
}

TRMInspForm::~TRMInspForm() {
  // No callback reaches the designer while the children go.
  OnRefill = nullptr;
  OnPropertyChanged = nullptr;
  OnHeightChanged = nullptr;
  OnListObjects = nullptr;
  OnObjectPicked = nullptr;
  // PaintGrid does nothing while Busy, so a late paint cannot reach rows or widgets that are going
  // away.
  Busy = true;
}

// Reads consecutive string ids up to the first empty one, so a gap in the numbering ends the list.
// An entry with nothing before or after its first "=" is skipped without ending it.
void TRMInspForm::FillLocalNames() {
  for (int id = kLocalNamesFirstId; id < kStringIdLimit; ++id) {
    const QString s = RMLocalizedString(id);
    if (s.isEmpty()) break;
    const int eq = s.indexOf(QLatin1Char('='));
    if (eq > 0 && eq < s.size() - 1) LocalNames.SetVariable(s.left(eq), s.mid(eq + 1));
  }
}

// --- rows -------------------------------------------------------------------------------------

void TRMInspForm::RefillLater() {
  // However many times this is called before the event loop runs, one refill is posted. A paint or
  // key that comes earlier refills at once through EnsureRows, and the posted call then finds
  // nothing stale. Qt drops the posted call if the window is destroyed first.
  rowsStale_ = true;
  if (refillPosted_) return;
  refillPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        refillPosted_ = false;
        EnsureRows();
      },
      Qt::QueuedConnection);
}

// Called wherever current rows are needed, so the refill happens on first use. Without OnRefill
// the rows stay stale.
void TRMInspForm::EnsureRows() const {
  if (!rowsStale_ || !OnRefill) return;
  // Cleared first: the refill reads the rows it makes.
  rowsStale_ = false;
  // A refill that reports failure is tried again at the next use.
  if (!OnRefill()) rowsStale_ = true;
}

// CurrentRow and LastPropertyName are left alone: Refresh must follow to set the row anew, and it
// uses the name to find the same property among the new rows.
void TRMInspForm::ClearProperties() {
  ClosePopup();
  Properties.clear();
}

void TRMInspForm::AddProperty(const QString& Name, const QVariant& Value, TRMPropEditor Editor,
                              const QVariant& ItemValues, std::shared_ptr<QStringList> ItemNames, quint16 Kind) {
  auto prop = std::make_unique<TProp>();
  prop->Kind = Kind;
  prop->EditorProc = std::move(Editor);
  prop->ItemNames = std::move(ItemNames);
  prop->ItemValues = ItemValues;
  // Needs Kind, ItemNames and ItemValues, so it comes after they are set.
  SetPropValueText(*prop, Value);
  Properties.emplace_back(Name, std::move(prop));
}

// Turns a value into the text of its row; RowValue is the way back. The first kind that matches
// decides, in the order of the tests, and a null or empty value gives an empty text.
void TRMInspForm::SetPropValueText(TProp& Prop, const QVariant& Value) {
  QString text = Value.isNull() ? QString() : Value.toString();
  if (!text.isEmpty()) {
    if (Prop.Kind & rmpkFloat) {
      text = endo::formats::FormatFixed(RMStrToFloat(text), 4, 2);
    } else if (Prop.Kind & rmpkBoolean) {
      // A non-zero integer counts as true, so -1 becomes "True". Text that is neither a truth word
      // nor an integer is kept as it is.
      bool isInt = false;
      const qint64 n = text.toLongLong(&isInt);
      if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || (isInt && n != 0))
        text = QStringLiteral("True");
      else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || (isInt && n == 0))
        text = QStringLiteral("False");
    } else if (Prop.Kind & rmpkColor) {
      // The value 255 becomes "$0000FF" before a name is looked for. The unsigned cast lets a
      // negative colour print as eight digits, -16777211 as "$FF000005", which StrToInt reads
      // back. If several names share the value, the last one is shown.
      const TColor c = StrToInt(text);
      text = QStringLiteral("$") + QStringLiteral("%1").arg(quint32(c), 6, 16, QLatin1Char('0')).toUpper();
      for (const auto& [name, value] : RMInspectorColors())
        if (value == c) text = name;
    } else if ((Prop.Kind & rmpkEnum) && Prop.ItemNames && Prop.ItemValues.typeId() == QMetaType::QVariantList) {
      bool isInt = false;
      const qint64 n = text.toLongLong(&isInt);
      // Values and names are matched by position: with values 10, 20, 30 the number 20 shows the
      // second name. A number without a match stays as digits, which RowValue can still read.
      const QVariantList values = Prop.ItemValues.toList();
      if (isInt)
        for (int i = 0; i < values.size() && i < Prop.ItemNames->size(); ++i)
          if (values[i].toLongLong() == n) text = Prop.ItemNames->at(i);
    }
  }
  Prop.ValueText = text;
}

QString TRMInspForm::RowName(int Row) const {
  return Row >= 0 && Row < RowCount() ? Properties[size_t(Row)].first : QString();
}

quint16 TRMInspForm::RowKind(int Row) const {
  return Row >= 0 && Row < RowCount() ? Properties[size_t(Row)].second->Kind : 0;
}

// Reads the row's text by its kind, first match deciding as in SetPropValueText. Typed text may be
// no valid value, in which case StrToInt raises EConvertError, so callers that must not fail have
// to catch it.
QVariant TRMInspForm::RowValue(int Row) const {
  if (Row < 0 || Row >= RowCount()) return {};
  const TProp& p = *Properties[size_t(Row)].second;
  const QString& text = p.ValueText;
  const bool valuesArray = p.ItemValues.typeId() == QMetaType::QVariantList;
  if (p.Kind & rmpkInteger) return StrToInt(text);
  if (p.Kind & rmpkFloat) return RMStrToFloat(text);
  if (p.Kind & rmpkBoolean) {
    const QString u = text.toUpper();
    return !(u == QLatin1String("FALSE") || u.isEmpty() || u == QLatin1String("0"));
  }
  if (p.Kind & rmpkColor) {
    // A name is tried first, in either case, then the empty text, and then a decimal or "$"
    // number.
    for (const auto& [name, value] : RMInspectorColors())
      if (text.compare(name, Qt::CaseInsensitive) == 0) return qint64(value);
    if (text.isEmpty()) return kEmptyColorValue;
    return qint64(StrToInt(text));
  }
  if (p.Kind & rmpkDate) {
    // Fixes the format that EditText writes, whatever the user's settings are. The object has to
    // stay alive through the conversion below.
    const ScopedDateFormat format(QStringLiteral("yyyy/mm/dd"), QLatin1Char('/'));
    return endo::formats::StrToDate(text);
  }
  if ((p.Kind & rmpkEnum) && valuesArray) {
    const QVariantList values = p.ItemValues.toList();
    // A text that is not among the names, such as a typed number, is converted as an integer
    // instead.
    const int at = p.ItemNames ? int(p.ItemNames->indexOf(text)) : -1;
    if (at >= 0 && at < values.size()) return values[at];
    return StrToInt(text);
  }
  return text;
}

// The text to put into the edit, which differs from the stored text for dates: these may be held
// as a day number, so 2 shows as 1900/01/01, with a fraction of a day dropped. A date the user has
// typed does not parse as a number and is returned unchanged.
QString TRMInspForm::EditText(int Row) const {
  if (Row < 0 || Row >= RowCount()) return {};
  const TProp& p = *Properties[size_t(Row)].second;
  if (p.Kind & rmpkDate) {
    bool ok = false;
    const double day = p.ValueText.toDouble(&ok);
    if (ok)
      return endo::formats::FormatDateTime(QStringLiteral("yyyy/mm/dd"),
                                           QDateTime(kDayZero.addDays(qint64(day)), QTime()), QLatin1Char('/'));
  }
  return p.ValueText;
}

// May refill the rows before it looks, and a refill replaces the TProp objects. The pointer must
// therefore not be kept across a call that can change the rows.
TProp* TRMInspForm::CurrentProperty() const {
  EnsureRows();
  if (CurrentRow < 0 || CurrentRow >= RowCount()) return nullptr;
  return Properties[size_t(CurrentRow)].second.get();
}

// The local name is for display; RowName and LastPropertyName keep the property's own name.
QString TRMInspForm::RowCaption(int Row) const {
  const QString name = RowName(Row);
  if (RMGetLocale()->LocalPropNames && LocalNames.IndexOf(name) >= 0) return LocalNames.GetVariable(name).toString();
  return name;
}

// --- changes ----------------------------------------------------------------------------------

void TRMInspForm::ApplyText(const QString& Text) {
  if (Locked) return;
  TProp* p = CurrentProperty();
  if (!p) return;
  p->ValueText = Text;
  const int row = CurrentRow;
  // The same row when the refill still has it, else the first; also when
  // the designer refused the value.
  auto reselect = [this, row] { SelectRow(row < RowCount() ? row : 0); };
  try {
    // While InChange is set, SelectRow returns early, so a Refresh from the callback does not
    // select a row. The flag is restored at the end of this block, and on a throw before the
    // handler runs, so reselect works on both paths.
    const endo::ScopedValue changing(InChange, true);
    if (OnPropertyChanged) OnPropertyChanged(row);
  } catch (...) {
    reselect();
    throw;
  }
  reselect();
}

// Makes a row current and lays the edit and its buttons over it. A negative index, or a call
// during a change notification, hides the drop-down and does nothing more.
void TRMInspForm::SelectRow(int Index) {
  PopupList->hide();
  PopupShown = false;
  if (InChange || Index < 0) return;
  // An index past the end goes to the last row: 7 with five rows becomes 4. With no rows it
  // becomes -1, and the controls are hidden below.
  Index = std::min(Index, RowCount() - 1);
  Edit1->setVisible(RowCount() > 0 && !Locked);
  if (Index < 0) {
    EditPanel->hide();
    ComboPanel->hide();
    CurrentRow = -1;
    PaintBox1->update();
    return;
  }
  // Text typed for the old row is applied before the move. The modified flag is cleared first
  // because ApplyText selects a row again and would otherwise come back here without end.
  if (Edit1->isModified() && CurrentProperty()) {
    Edit1->setModified(false);
    ApplyText(Edit1->text());
    // Applying the text may have changed the number of rows, so the limit is checked again.
    Index = std::min(Index, RowCount() - 1);
    if (Index < 0) return;
  }
  CurrentRow = Index;
  const TProp& p = *CurrentProperty();
  const bool editorOnly = (p.Kind & rmpkEditor) != 0;
  // An enumeration gets the drop-down button even when it has an editor, so the two buttons do not
  // appear together for it.
  EditPanel->setVisible(!Locked && p.EditorProc && !(p.Kind & rmpkEnum));
  ComboPanel->setVisible(!Locked && (p.Kind & (rmpkBoolean | rmpkColor | rmpkEnum)));
  // A value that comes from an editor alone can be seen and copied, but not typed over.
  Edit1->setReadOnly(editorOnly && !(p.Kind & rmpkText));
  const int y = RowHeight * Index + 1;
  // The free space shrinks from the right for each button shown. With PaintWidth 180 and one
  // button, right becomes 165, the button takes pixels 166 to 179, and the edit ends at 164.
  int right = PaintWidth;
  for (QWidget* panel : {EditPanel, ComboPanel}) {
    // Asks whether the panel is hidden itself; isVisible would be false for both while the
    // inspector is not yet shown.
    if (!panel->isVisibleTo(InspPanel)) continue;
    right -= kButtonPanelSize + 1;
    panel->setGeometry(right + 1, y, kButtonPanelSize, RowHeight - 2);
    panel->findChild<QToolButton*>()->setGeometry(0, 0, kButtonPanelSize, RowHeight - 2);
  }
  Edit1->setGeometry(SplitPos + 2, y, std::max(0, right - SplitPos - 2), RowHeight - 2);
  Edit1->setText(EditText(Index));
  Edit1->selectAll();
  Edit1->setModified(false);
  // The point is the middle of the row and the margin is half its height and a pixel, so the whole
  // row scrolls into view. For row 2 at height 17 that is 43 with a margin of 9.
  Box->ensureVisible(0, y + RowHeight / 2, 0, RowHeight / 2 + 1);
  // Remembered by name because another object may have the property in another row.
  LastPropertyName = RowName(Index);
  PaintBox1->update();
}

// Stores a value made by a double click. setText clears the modified flag, so the selection inside
// ApplyText does not apply the text a second time.
void TRMInspForm::ApplyAndReselect(const QString& Text) {
  Edit1->setText(Text);
  ApplyText(Text);
  Edit1->setModified(false);
  Edit1->selectAll();
}

void TRMInspForm::Refresh() {
  // Cleared before a row is selected: with no current row, SelectRow has nothing to apply old
  // typed text to, so it cannot end up in a row of the new object.
  CurrentRow = -1;
  {
    // Painting is held off until the panel and the grid both have their new size.
    const endo::ScopedValue busy(Busy, true);
    InspPanel->resize(RowsWidth(*Box, RowCount() * RowHeight), RowCount() * RowHeight);
    PaintBox1->setGeometry(0, 0, InspPanel->width(), InspPanel->height());
    PaintWidth = PaintBox1->width();
  }
  // The first row is taken unless the last used property exists here too.
  int row = 0;
  for (int i = 0; i < RowCount(); ++i)
    if (Properties[size_t(i)].first == LastPropertyName) row = i;
  const QString keep = LastPropertyName;
  SelectRow(row);
  if (RowCount() == 0) LastPropertyName = keep;
  if (Locked) {
    CB1->setCurrentIndex(-1);
  } else if (CB1->currentText() != ObjectName) {
    // The names are listed anew when the combo does not show the current object. Signals are
    // blocked while it is rebuilt, and a name that is not listed leaves it without a selection.
    const QSignalBlocker block(CB1);
    CB1->clear();
    if (OnListObjects) {
      QStringList items;
      OnListObjects(items);
      items.sort();
      CB1->addItems(items);
    }
    CB1->setCurrentIndex(CB1->findText(ObjectName));
  }
  CB1->update();
  PaintBox1->update();
}

// --- layout and painting ------------------------------------------------------------------------

int TRMInspForm::ClientHeight() const { return height() - kCaptionStripHeight; }

// A height of 0 leaves just the caption strip.
void TRMInspForm::SetClientHeight(int Height) { resize(width(), Height + kCaptionStripHeight); }

bool TRMInspForm::Collapsed() const { return ClientHeight() < kRestoreBelow; }

void TRMInspForm::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FormResize();
}

// Places the parts from top to bottom and then selects the current row again, since its edit and
// buttons depend on the grid's width. That selection also applies text typed so far. Widths come
// from RowsWidth, because the viewport may not be laid out yet.
void TRMInspForm::FormResize() {
  // Nothing can be placed until the constructor has made Box.
  if (!Box) return;
  CaptionStrip->setGeometry(0, 0, width(), kCaptionStripHeight);
  // Asks whether the combo was hidden explicitly, which also holds before the window is shown; a
  // collapsed inspector gives it no room.
  const int comboHeight = CB1->isHidden() ? 0 : CB1->sizeHint().height();
  CB1->setGeometry(0, kCaptionStripHeight, width(), CB1->sizeHint().height());
  Box->setGeometry(0, kCaptionStripHeight + comboHeight, width(), std::max(0, ClientHeight() - comboHeight - 7));
  if (auto* grip = findChild<QSizeGrip*>(QStringLiteral("SizeGrip"))) {
    const QSize s = grip->sizeHint();
    grip->setGeometry(width() - s.width(), height() - s.height(), s.width(), s.height());
    grip->raise();
  }
  InspPanel->resize(RowsWidth(*Box, RowCount() * RowHeight), RowCount() * RowHeight);
  PaintBox1->setGeometry(0, 0, InspPanel->width(), InspPanel->height());
  PaintWidth = PaintBox1->width();
  SelectRow(CurrentRow);
}

namespace {

// Texts the inspector keeps laid out: the rows of a few objects.
constexpr int kCellTextLimit = 1024;

// A one-pixel line from (X1, Y1) to (X2, Y2), ends included, horizontal or
// vertical: as a one-pixel pen draws it.
void FillLine(QPainter& P, int X1, int Y1, int X2, int Y2, const QColor& Color) {
  P.fillRect(QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2), std::max(Y1, Y2))), Color);
}

// Text the kept layouts draw as a rectangle's text drawing does: one line,
// no control characters, left to right.
bool PlainOneLine(const QString& Text) {
  for (QChar c : Text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
      return false;
  return !Text.isRightToLeft();
}

}  // namespace

// Keeps laid-out texts between paints, since the same captions and values are drawn again and
// again. Text that is not plain single-line goes through drawText and is not kept.
void TRMInspForm::DrawCellText(QPainter& P, const QRect& Cell, const QString& Text) {
  constexpr int kFlags = Qt::AlignVCenter | Qt::AlignLeft;
  if (Text.isEmpty() || Cell.width() <= 0 || Cell.height() <= 0) return;
  if (!PlainOneLine(Text)) {
    P.drawText(Cell, kFlags, Text);
    return;
  }
  // A layout belongs to the font it was prepared with, so another font empties the store.
  if (P.font() != cellTextFont_) {
    cellTexts_.clear();
    cellTextFont_ = P.font();
  }
  auto it = cellTexts_.find(Text);
  if (it == cellTexts_.end()) {
    // A full store is emptied as a whole; the texts still in use are laid out again at the next
    // paint.
    if (cellTexts_.size() >= kCellTextLimit) cellTexts_.clear();
    QStaticText laid(Text);
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), P.font());
    it = cellTexts_.insert(Text, laid);
  }
  const QFontMetricsF fm(P.font());
  const qreal height = fm.ascent() + fm.descent();
  const QPointF at(Cell.x(), Cell.y() + (Cell.height() - height) / 2);
  // The clip is set just for text that does not fit. It is intersected with the present one,
  // because drawRow may already have set a narrower clip for the caption.
  const bool clip = at.x() + it->size().width() > Cell.x() + Cell.width() || height > Cell.height();
  if (clip) {
    P.save();
    P.setClipRect(Cell, Qt::IntersectClip);
  }
  P.drawStaticText(at, *it);
  if (clip) P.restore();
}

// Brings GridBitmap up to date. The parts that decide its look are collected as strings and
// compared with those of the last drawing, so a new setting that affects the drawing has to be
// added to that list, or the grid will keep its old look.
void TRMInspForm::PaintGrid() {
  EnsureRows();
  // The drop-down closes when the rows scroll (Box's scroll bar), not on
  // every repaint: the grid repaints right after the list opens.
  if (Busy) return;
  // What the grid is to show: when a paint shows what the last one did (the
  // window shown again, a part uncovered), the grid stays as painted.
  QStringList look{QString::asprintf("%d %d %d %d %d %d %d", PaintBox1->width(), PaintBox1->height(), CurrentRow,
                                     SplitPos, PaintWidth, RowHeight, int(Locked)),
                   font().key()};
  if (!Locked) {
    look.reserve(look.size() + 3 * RowCount());
    for (int i = 0; i < RowCount(); ++i) {
      const TProp& prop = *Properties[size_t(i)].second;
      look << RowCaption(i) << prop.ValueText << QString::number(prop.Kind & rmpkColor);
    }
  }
  if (!GridBitmap.isNull() && look == paintedLook_) return;
  paintedLook_ = std::move(look);
  // At least one pixel each way, because a painter cannot work on an empty image.
  GridBitmap = QImage(PaintBox1->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  GridBitmap.fill(SystemQColor(clBtnFace));
  // A locked inspector shows an empty grid.
  if (Locked) return;
  QPainter p(&GridBitmap);
  p.setFont(font());
  const QColor shadow = SystemQColor(clBtnShadow), highlight = SystemQColor(clBtnHighlight);
  auto drawRow = [&](int Row, bool Selected) {
    const int y = Row * RowHeight;
    const TProp& prop = *Properties[size_t(Row)].second;
    p.setPen(Qt::black);
    // The caption is cut off a few pixels before the splitter: with SplitPos 80 it may use pixels
    // 5 to 75.
    p.setClipRect(QRect(5, y, std::max(0, SplitPos - 4 - 5), RowHeight));
    DrawCellText(p, QRect(5, y, SplitPos, RowHeight - 1), RowCaption(Row));
    p.setClipping(false);
    // The value of the selected row is not drawn, since Edit1 lies over that place.
    if (Selected) {
      FillLine(p, 0, y - 1, PaintWidth, y - 1, shadow);
      FillLine(p, 0, y, PaintWidth, y, Qt::black);
      FillLine(p, 0, y + RowHeight - 1, PaintWidth, y + RowHeight - 1, highlight);
    } else {
      FillLine(p, 0, y + RowHeight - 1, PaintWidth, y + RowHeight - 1, shadow);
      int x = SplitPos + 2;
      if (prop.Kind & rmpkColor) {
        TColor c = clBlack;
        bool known = true;
        // RowValue raises for text the user typed that is no colour, and an exception must not
        // leave a paint.
        try {
          c = TColor(RowValue(Row).toLongLong());
        } catch (const EConvertError&) {
          known = false;  // typed text that is no colour: no swatch
        }
        if (known) {
          const QRect swatch(QPoint(SplitPos + 2, y + 2), QPoint(SplitPos + RowHeight - 1, y + RowHeight - 3));
          p.fillRect(swatch, c == clNone ? SystemQColor(clBtnFace) : SystemQColor(c));
          p.setPen(Qt::black);
          p.drawRect(swatch.adjusted(0, 0, -1, -1));
        }
        // The text starts behind the swatch: with SplitPos 80 and rows of 17 the swatch takes 82
        // to 96 and the text begins at 99.
        x = SplitPos + RowHeight + 2;
      }
      p.setPen(QColor(kNavy));
      DrawCellText(p, QRect(x, y, std::max(0, PaintWidth - x), RowHeight - 1), prop.ValueText);
    }
    FillLine(p, SplitPos - 1, y, SplitPos - 1, y + RowHeight - 1, shadow);
    FillLine(p, SplitPos, y, SplitPos, y + RowHeight - 1, highlight);
  };
  for (int i = 0; i < RowCount(); ++i)
    if (i != CurrentRow) drawRow(i, false);
  // Drawn after the others because its upper line lies on the last pixel line of the row above and
  // must cover that row's lower line.
  if (CurrentRow >= 0 && CurrentRow < RowCount()) drawRow(CurrentRow, true);
}

// --- mouse and keys ------------------------------------------------------------------------------

void TRMInspForm::GridMouseMove(QPoint At, bool ButtonDown) {
  if (Locked) return;
  if (Splitting && ButtonDown) {
    // A position of 5 or less is ignored, so the splitter stays where it last was. FormResize
    // moves the edit along with it.
    if (At.x() > kSplitMin) {
      SplitPos = At.x();
      FormResize();
      PaintBox1->update();
    }
    return;
  }
  // The splitter can be gripped one pixel to either side, by the same test as in GridMouseDown.
  const bool onBorder = std::abs(At.x() - SplitPos) < 2;
  PaintBox1->setCursor(onBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TRMInspForm::GridMouseDown(QPoint At) {
  if (Locked) return;
  EnsureRows();
  // A press on the splitter starts a drag and selects no row.
  if (std::abs(At.x() - SplitPos) < 2) {
    Splitting = true;
    return;
  }
  ClosePopup();
  SelectRow(At.y() / RowHeight);
  Edit1->setFocus();
  // Selecting the row puts Edit1 under the mouse, so the second press of a double click lands on
  // the edit. eventFilter uses this time to recognise it.
  LastRowClickTick = TickNow();
}

void TRMInspForm::GridMouseUp() { Splitting = false; }

bool TRMInspForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Edit1) {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::FocusIn:
        EnsureRows();  // the input goes to the rows of the present selection
        break;
      default:
        break;
    }
    if (Event->type() == QEvent::KeyPress) {
      // A key handled by EditKeyDown is kept from the edit; other keys go on to it as typing.
      if (EditKeyDown(static_cast<QKeyEvent*>(Event)->key())) return true;
    } else if (Event->type() == QEvent::MouseButtonDblClick) {
      EditDblClick();
      return true;
    } else if (Event->type() == QEvent::MouseButtonPress) {
      // A click on the edit soon after the click that selected the row
      // is a double click.
      if (LastRowClickTick >= 0 && TickNow() - LastRowClickTick < QApplication::doubleClickInterval()) {
        // Reset so that a third quick click is not taken for another double click.
        LastRowClickTick = -1;
        EditDblClick();
        return true;
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

bool TRMInspForm::EditKeyDown(int Key) {
  if (Key == Qt::Key_Escape) {
    // Drops what was typed and shows the stored text again.
    Edit1->setText(EditText(CurrentRow));
    Edit1->setModified(false);
    Edit1->selectAll();
    return true;
  }
  if (Key == Qt::Key_Up || Key == Qt::Key_Down) {
    // The arrow keys are consumed at both ends of the list and without a row as well, so the edit
    // does not see them. Typed text is applied by SelectRow when the row changes.
    if (CurrentRow < 0) return true;
    const int next = CurrentRow + (Key == Qt::Key_Up ? -1 : 1);
    if (next >= 0 && next < RowCount()) SelectRow(next);
    return true;
  }
  if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
    TProp* p = CurrentProperty();
    // In a row that cannot be typed into, Enter opens the editor instead of applying text.
    if (p && (p->Kind & rmpkEditor) && !(p->Kind & rmpkText)) {
      EditBtnClick();
    } else if (Edit1->isModified()) {
      // Cleared before ApplyText, whose reselection would otherwise apply the same text again.
      Edit1->setModified(false);
      ApplyText(Edit1->text());
    }
    Edit1->selectAll();
    return true;
  }
  return false;
}

// Goes on to the next value by kind: an editor opens, a colour is chosen in the dialog, a boolean
// flips, and an enumeration moves to its next entry, from the last back to the first. Other kinds
// do nothing.
void TRMInspForm::EditDblClick() {
  TProp* p = CurrentProperty();
  if (!p || Locked) return;
  if ((p->Kind & rmpkEditor) && !(p->Kind & rmpkText)) {
    EditBtnClick();
    return;
  }
  if (p->Kind & rmpkColor) {
    QColor c = SystemQColor(TColor(RowValue(CurrentRow).toLongLong()));
    if (ColorDialog && ColorDialog(this, c)) {
      const TColor chosen = endo::QColorToColor(c);
      // Written in the same form as in SetPropValueText, so the text does not change its look
      // after a refill.
      QString text = QStringLiteral("$") + QStringLiteral("%1").arg(quint32(chosen), 6, 16, QLatin1Char('0')).toUpper();
      for (const auto& [name, value] : RMInspectorColors())
        if (value == chosen) text = name;
      ApplyAndReselect(text);
    }
    return;
  }
  if (p->Kind & rmpkBoolean) {
    ApplyAndReselect(RowValue(CurrentRow).toBool() ? QStringLiteral("False") : QStringLiteral("True"));
    return;
  }
  if ((p->Kind & rmpkEnum) && p->ItemNames && !p->ItemNames->isEmpty()) {
    const QStringList& names = *p->ItemNames;
    if (p->ItemValues.typeId() != QMetaType::QVariantList) {
      // Without a list of values the names themselves are the values: after the last name, or from
      // an unknown text, it goes to the first.
      const int at = int(names.indexOf(Edit1->text()));
      ApplyAndReselect(names[at < 0 || at + 1 >= names.size() ? 0 : at + 1]);
      return;
    }
    const QVariantList values = p->ItemValues.toList();
    if (values.isEmpty()) return;
    int at = -1;
    bool isInt = false;
    const qint64 current = [&] {
      try {
        return RowValue(CurrentRow).toLongLong(&isInt);
      } catch (const EConvertError&) {
        return qint64(0);  // text that is no value: start from the first
      }
    }();
    if (isInt)
      for (int i = 0; i < values.size(); ++i)
        if (values[i].toLongLong() == current) at = i;
    // With values 10, 20, 30 a current 20 leads to index 2, and 30 leads back to 0. Text that is
    // no value leaves at at -1 and starts from 0.
    const int next = at < 0 || at + 1 >= values.size() ? 0 : at + 1;
    // A value without a name of its own is shown as the value.
    ApplyAndReselect(next < names.size() ? names[next] : values[next].toString());
  }
}

// --- drop-down, editor button ----------------------------------------------------------------------

void TRMInspForm::ComboBtnClick() {
  // A second click on the button closes the list.
  if (PopupList->isVisible()) {
    ClosePopup();
    Edit1->setFocus();
    return;
  }
  TProp* p = CurrentProperty();
  if (!p || Locked) return;
  PopupList->clear();
  PopupList->setSortingEnabled(false);
  PopupList->ColorRows = false;
  // The list is reused, so a delegate left from a colour row has to be replaced.
  PopupList->setItemDelegate(new QStyledItemDelegate(PopupList));
  if (p->Kind & rmpkBoolean) {
    PopupList->addItems({QStringLiteral("False"), QStringLiteral("True")});
  } else if (p->Kind & rmpkColor) {
    PopupList->ColorRows = true;
    PopupList->setItemDelegate(new ColorRowDelegate(PopupList));
    for (const auto& [name, value] : RMInspectorColors()) PopupList->addItem(name);
  } else if (p->Kind & rmpkEnum) {
    // The names the refill copied from the property record. (Editors take
    // a missing object for the last selected one, so none is called to
    // refill the list.)
    if (p->ItemNames) PopupList->addItems(*p->ItemNames);
  }
  // Rows without choices open no list.
  if (PopupList->count() == 0) return;
  // The entry equal to the edit's text is preselected, if there is one.
  const QList<QListWidgetItem*> match = PopupList->findItems(Edit1->text(), Qt::MatchExactly);
  if (!match.isEmpty()) PopupList->setCurrentItem(match.first());
  const QFontMetrics fm(PopupList->font());
  int widest = 0;
  for (int i = 0; i < PopupList->count(); ++i)
    widest = std::max(widest, fm.horizontalAdvance(PopupList->item(i)->text()) + (PopupList->ColorRows ? 20 : 0));
  const int count = PopupList->count();
  // The 16 pixels allow for a scroll bar, which appears with more than eight entries.
  int w = widest + 8 + (count > kPopupMaxRows ? 16 : 0);
  const int itemHeight = PopupList->ColorRows ? TRMPopupListbox::kColorRowHeight : fm.height() + 2;
  // Up to eight entries are shown at once: twelve entries of height 16 give 8 * 17 + 2 = 138.
  const int h = std::min(count, kPopupMaxRows) * (itemHeight + 1) + 2;
  QPoint at;
  // A narrow list is widened to the value column and lies under it. A wider one is aligned with
  // the grid's right edge and reaches left over the names.
  if (w < PaintWidth - SplitPos) {
    w = PaintWidth - SplitPos;
    at = PaintBox1->mapToGlobal(QPoint(SplitPos + 1, Edit1->geometry().bottom() + 1));
  } else {
    at = PaintBox1->mapToGlobal(QPoint(PaintWidth - w, Edit1->geometry().bottom() + 1));
  }
  at.setX(std::max(0, at.x()));
  PopupList->setGeometry(at.x(), at.y(), w, h);
  PopupList->show();
  PopupShown = true;
}

// The list is closed and the focus returned before the change is applied, because the callback may
// rebuild the rows.
void TRMInspForm::PopupPicked(const QString& Text) {
  Edit1->setText(Text);
  ClosePopup();
  Edit1->setFocus();
  ApplyText(Text);
  Edit1->setModified(false);
}

void TRMInspForm::ClosePopup() {
  // A hidden list that still held the mouse grab would go on receiving the mouse.
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber && grabber == PopupList) grabber->releaseMouse();
  if (PopupList) PopupList->hide();
  PopupShown = false;
}

// The editor gets the object and changes it itself; no text is applied here. It may cause a
// refill, so p must not be used after the call.
void TRMInspForm::EditBtnClick() {
  if (Locked) return;
  TProp* p = CurrentProperty();
  if (!p || !p->EditorProc) return;
  p->EditorProc(CurrentObject);
  Edit1->selectAll();
}

// --- collapsing and activation ------------------------------------------------------------------------

void TRMInspForm::ToggleCollapsed() {
  if (ClientHeight() >= kCollapseFrom) {
    // Hidden before the height changes, because FormResize gives room to a combo that is not
    // hidden.
    CB1->hide();
    SetClientHeight(0);
  } else {
    // Refresh fills the edit from the stored text, so what was typed and not yet applied is kept
    // aside and put back with its modified flag.
    const QString kept = Edit1->text();
    const bool modified = Edit1->isModified();
    resize(width(), SavedHeight);
    CB1->show();
    FormResize();
    Refresh();
    Edit1->setText(kept);
    Edit1->setModified(modified);
  }
  if (OnHeightChanged) OnHeightChanged(this);
}

// Makes sure the inspector can be used: a collapsed window is opened out after it is shown.
void TRMInspForm::ShowInspector() {
  show();
  raise();
  if (ClientHeight() < kRestoreBelow) ToggleCollapsed();
}

void TRMInspForm::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A window given a collapsed height before it was shown has not gone through ToggleCollapsed, so
  // the combo is hidden here.
  if (ClientHeight() < kRestoreBelow) CB1->hide();
}

bool TRMInspForm::event(QEvent* Event) {
  RMKeepToolWindowBelowDialogs(this, Event);
  return QWidget::event(Event);
}

void TRMInspForm::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() != QEvent::ActivationChange) return;
  if (isActiveWindow()) {
    if (Edit1->isEnabled() && Edit1->isVisible()) Edit1->setFocus();
  } else {
    Deactivated();
  }
}

// Applies typed text when the window loses activation, but not for kinds with a list or an editor:
// a half-typed colour or name there waits for Enter or a change of row.
void TRMInspForm::Deactivated() {
  ClosePopup();
  TProp* p = CurrentProperty();
  if (p && Edit1->isModified() && !(p->Kind & (rmpkBoolean | rmpkColor | rmpkEnum | rmpkEditor))) {
    Edit1->setModified(false);
    ApplyText(Edit1->text());
  }
}
