/*
 * Implements the report designer's small controls: a font-name box, a paragraph ruler, an up-down,
 * a colour picker with its drop-down button, and the display-format dialog. The glyphs come from
 * one shared cache that draws a picture when no resource exists. A colour choice travels as a
 * Return key from the picker to the drop-down window, which closes and reports to its button, and
 * the button then calls its change handler. The font box mutes its own signals while it changes
 * its text, and the format dialog unpacks a format word on showing and packs it again on
 * acceptance.
 */
#include "report/model/rm_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/base/codepage.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_globals.h"

namespace {

QColor Qc(TColor c) { return endo::ColorToQColor(c); }

// Drawn stand-ins for the glyph resources the program does not ship.
QImage DrawnGlyph(const QString& Name) {
  const QString n = Name.toUpper();
  // A name that no branch below knows comes back as this transparent 16 x 16 image, so the caller
  // still gets a bitmap it can measure and draw.
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  if (n == QLatin1String("RM_RULERDOWN") || n == QLatin1String("RM_RULERUP")) {
    // The image is replaced before a painter is opened on it; the smaller glyphs return early,
    // ahead of the shared painter further down.
    img = QImage(9, 8, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter q(&img);
    q.setPen(Qt::black);
    q.setBrush(QColor(192, 192, 192));
    const bool down = n == QLatin1String("RM_RULERDOWN");
    const QPolygon tri = down ? QPolygon({QPoint(0, 0), QPoint(8, 0), QPoint(8, 3), QPoint(4, 7), QPoint(0, 3)})
                              : QPolygon({QPoint(4, 0), QPoint(8, 4), QPoint(8, 7), QPoint(0, 7), QPoint(0, 4)});
    q.drawPolygon(tri);
    return img;
  }
  if (n == QLatin1String("RM_DROPDOWN")) {
    img = QImage(7, 4, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter q(&img);
    // Rows of 7, 5, 3 and 1 pixels form a triangle that points down.
    for (int i = 0; i < 4; ++i) q.fillRect(i, i, 7 - 2 * i, 1, Qt::black);
    return img;
  }
  if (n == QLatin1String("RM_TRUETYPE_FNT")) return RMLetterGlyph(12, 9, QColor(0x80, 0x80, 0x80), QStringLiteral("T"));
  if (n == QLatin1String("RM_DEVICE_FNT")) return RMLetterGlyph(12, 9, QColor(0, 0, 0x80), QStringLiteral("D"));
  // The 16 x 16 glyphs, drawn with one painter on img (which stays the same
  // image while it paints).
  QPainter p(&img);
  p.setPen(Qt::black);
  p.setBrush(Qt::black);
  if (n == QLatin1String("RM_FONTCOLOR")) {
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 12), Qt::AlignCenter, QStringLiteral("A"));
  } else if (n == QLatin1String("RM_LINECOLOR")) {
    p.drawLine(2, 10, 13, 2);
  } else if (n == QLatin1String("RM_FILLCOLOR")) {
    p.setBrush(Qt::NoBrush);
    p.drawRect(3, 2, 9, 8);
  } else if (n == QLatin1String("RM_HIGHLIGHTCOLOR")) {
    p.drawLine(4, 10, 12, 2);
    p.drawLine(5, 10, 13, 2);
  } else if (n == QLatin1String("PGUP") || n == QLatin1String("PGDN")) {
    const bool up = n == QLatin1String("PGUP");
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 4; ++i) {
        // Each arrowhead has rows of 1, 3, 5 and 7 pixels. Up, the two fill rows 3 to 6 and 8 to
        // 11, tip first; down, they grow upwards from rows 12 and 7, so the tip is lowest.
        const int y = up ? 3 + k * 5 + i : 12 - k * 5 - i;
        p.fillRect(7 - i, y, 2 * i + 1, 1, Qt::black);
      }
  }
  return img;
}

}  // namespace

QImage RMLetterGlyph(int Side, int PixelSize, const QColor& Colour, const QString& Letter) {
  QImage img(Side, Side, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  QFont f = p.font();
  // A size in pixels keeps the letter within the fixed square whatever the screen's resolution.
  f.setPixelSize(PixelSize);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Colour);
  p.drawText(img.rect(), Qt::AlignCenter, Letter);
  return img;
}

QImage RMControlGlyph(const QString& Name) {
  // Each glyph is read (or drawn) once: windows, pickers and the design
  // surface ask for the same few again and again, on every paint too.
  static std::mutex guard;
  static std::map<QString, QImage> glyphs;
  // The lock is held while the glyph is loaded or drawn. The mutex is not recursive, so the
  // drawing code must not call this function; it uses RMLetterGlyph directly.
  const std::lock_guard lock(guard);
  if (auto at = glyphs.find(Name); at != glyphs.end()) return at->second;
  QImage glyph;
  try {
    glyph = RMLoadBitmap(Name);
  } catch (const EResNotFound&) {
    // Only a missing resource leads to a drawn glyph; another exception leaves the function and
    // nothing is cached.
    glyph = DrawnGlyph(Name);
  }
  return glyphs.emplace(Name, glyph).first->second;
}

QFont RMDialogFont() {
  // The font's name and point size are themselves localized strings, so each language can bring
  // its own; a size text that is no positive number gives 9 points.
  QFont f(RMLocalizedString(47444));
  bool ok = false;
  const int size = RMLocalizedString(47445).toInt(&ok);
  f.setPointSize(ok && size > 0 ? size : 9);
  return f;
}

// --- font-name box -------------------------------------------------------------

bool RMFontPassesOptions(const TRMFontFamily& Family, TFontListOptions Options) {
  // Each option bit can only exclude a family, so with no bits set every family passes.
  if ((Options & rmfoAnsiOnly) && !Family.Latin) return false;
  if ((Options & rmfoTrueTypeOnly) && !Family.TrueType) return false;
  if ((Options & rmfoFixedPitchOnly) && !Family.FixedPitch) return false;
  // No family record is consulted for this bit: with it set, the list comes out empty.
  if (Options & rmfoOEMFontsOnly) return false;
  if ((Options & rmfoNoSymbolFonts) && Family.Symbol) return false;
  if ((Options & rmfoScalableOnly) && !Family.TrueType) return false;
  return true;
}

namespace {

// The installed families, read from the font database once and read again only after the
// database changes (fonts added or removed): every font box of every window lists them.
std::vector<TRMFontFamily> InstalledFamilies() {
  static std::vector<TRMFontFamily> families;
  static bool valid = false;
  static QPointer<QObject> watched;
  // The guarded pointer turns null when the application object goes away, so a later application
  // drops the old list and gets its own connection.
  if (qGuiApp && watched != qGuiApp) {
    watched = qGuiApp;
    valid = false;
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { valid = false; });
  }
  if (valid) return families;
  families.clear();
  for (const QString& name : QFontDatabase::families()) {
    TRMFontFamily f;
    f.Name = name;
    // Smooth scalability stands for TrueType here, which is why the scalable-only and
    // TrueType-only options test the same field.
    f.TrueType = QFontDatabase::isSmoothlyScalable(name);
    f.FixedPitch = QFontDatabase::isFixedPitch(name);
    const auto systems = QFontDatabase::writingSystems(name);
    f.Symbol = systems.contains(QFontDatabase::Symbol);
    f.Latin = systems.contains(QFontDatabase::Latin);
    families.push_back(f);
  }
  // Without an application object the list is not marked valid, and the next call reads the
  // families again.
  valid = qGuiApp != nullptr;
  return families;
}

}  // namespace

// Called anew at each fill of a font box, so a replacement takes effect at the next fill, not in
// lists already filled.
std::function<std::vector<TRMFontFamily>()> TRMFontComboBox::FamilySource = InstalledFamilies;

namespace {

// Font items: the TrueType or device glyph, then the name in its own font
// at 16 points.
class FontItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    // Loaded at the first paint and shared by all font boxes; a function-level static avoids
    // drawing images before the application runs.
    static const QImage trueType = RMControlGlyph(QStringLiteral("RM_TRUETYPE_FNT"));
    static const QImage device = RMControlGlyph(QStringLiteral("RM_DEVICE_FNT"));
    const bool selected = Option.state & QStyle::State_Selected;
    Painter->fillRect(Option.rect, selected ? Option.palette.highlight() : Option.palette.base());
    // PopulateList stores 4 for a TrueType family and 2 for the others; any other value gets no
    // glyph.
    const int type = Index.data(Qt::UserRole).toInt();
    const QImage* glyph = type == 4 ? &trueType : type == 2 ? &device : nullptr;
    if (glyph) Painter->drawImage(Option.rect.left() + 2, Option.rect.center().y() - glyph->height() / 2, *glyph);
    // With a glyph 12 pixels wide the name starts 18 pixels in; without one, 15.
    const int textLeft = Option.rect.left() + (glyph ? glyph->width() + 6 : 15);
    Painter->setFont(Index.data(Qt::FontRole).value<QFont>());
    Painter->setPen(selected ? Option.palette.highlightedText().color() : Option.palette.text().color());
    Painter->drawText(QRect(textLeft, Option.rect.top(), Option.rect.right() - textLeft, Option.rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, Index.data(Qt::DisplayRole).toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QFontMetrics fm(Index.data(Qt::FontRole).value<QFont>());
    // The 30 extra pixels leave room for the glyph and the gaps around the name.
    return QSize(fm.horizontalAdvance(Index.data(Qt::DisplayRole).toString()) + 30, fm.height() + 2);
  }
};

}  // namespace

TRMFontComboBox::TRMFontComboBox(QWidget* Parent, bool FillWhenUsed) : QComboBox(Parent) {
  setItemDelegate(new FontItemDelegate(this));
  view()->setMinimumWidth(240);  // the drop-down list is wider than the box
  // Every row is one 16-point name: measured once, not every font of the
  // system each time the combo's font changes (a designer window sets it
  // while it is built).
  if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
  setEditable(true);
  // A typed name that is not installed stays in the edit field as free text and does not become a
  // list item.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(18);
  // With FillWhenUsed the list stays empty until EnsureList is first called, so building a window
  // doesn't pay for reading the fonts.
  if (!FillWhenUsed) PopulateList();
  // textActivated comes from a choice by the user, while editTextChanged also follows changes made
  // by code; the second therefore needs the updating_ check in TextEdited.
  connect(this, &QComboBox::textActivated, this, [this](const QString&) { FireFontChange(); });
  connect(this, &QComboBox::editTextChanged, this, &TRMFontComboBox::TextEdited);
}

// Every way to a name of the list (setting one, typing, the list, the wheel
// and the arrow keys, which come after the focus) fills it first.
void TRMFontComboBox::EnsureList() {
  if (!filled_) PopulateList();
}

void TRMFontComboBox::showPopup() {
  EnsureList();
  QComboBox::showPopup();
}

void TRMFontComboBox::focusInEvent(QFocusEvent* Event) {
  EnsureList();
  QComboBox::focusInEvent(Event);
}

void TRMFontComboBox::wheelEvent(QWheelEvent* Event) {
  EnsureList();
  QComboBox::wheelEvent(Event);
}

void TRMFontComboBox::PopulateList() {
  // Set before the work starts, so that an EnsureList call during the fill does not begin another
  // one.
  filled_ = true;
  // Clearing, adding items and restoring the text all alter the edit field; the flag keeps
  // TextEdited and FireFontChange quiet meanwhile.
  updating_ = true;
  // Saved because clear() empties the edit field too.
  const QString kept = currentText();
  clear();
  std::vector<TRMFontFamily> families = FamilySource();
  std::sort(families.begin(), families.end(), [](const TRMFontFamily& a, const TRMFontFamily& b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  QStringList seen;
  for (const TRMFontFamily& f : families) {
    // A family that the font source reports twice under the same name is listed once.
    if (!RMFontPassesOptions(f, options_) || seen.contains(f.Name)) continue;
    seen << f.Name;
    addItem(f.Name, f.TrueType ? 4 : 2);
    QFont itemFont(f.Name);
    itemFont.setPointSize(16);
    setItemData(count() - 1, itemFont, Qt::FontRole);
  }
  // Qt selects the first item added to an empty box. This undoes that, then the kept text returns;
  // no item is current afterwards, so a caller that wants a selection has to look the name up.
  setCurrentIndex(-1);
  setEditText(kept);
  updating_ = false;
}

void TRMFontComboBox::FireFontChange() {
  if (!updating_ && OnFontChange) OnFontChange(this);
}

void TRMFontComboBox::SetFontName(const QString& Value) {
  // Setting the present name again fires no event and does not fill a list still waiting for its
  // first use.
  if (Value == currentText()) return;
  EnsureList();
  updating_ = true;
  // The match ignores case, so "arial" selects the item "Arial" and takes its spelling; a name not
  // in the list is shown as given.
  const int i = findText(Value, Qt::MatchFixedString);
  if (i >= 0)
    setCurrentIndex(i);
  else
    setEditText(Value);
  updating_ = false;
  // Fired once, after the flag is cleared; while updating_ is true FireFontChange would do
  // nothing.
  FireFontChange();
}

void TRMFontComboBox::TextEdited(const QString& Text) {
  if (updating_) return;
  EnsureList();
  const int i = findText(Text, Qt::MatchFixedString);
  // Only a complete name of the list counts, and only if it is not the current item already. While
  // "Ari" is typed nothing fires; the last letter of "Arial" selects the item and fires once.
  if (i >= 0 && i != currentIndex()) {
    updating_ = true;
    setCurrentIndex(i);
    updating_ = false;
    FireFontChange();
  }
}

void TRMFontComboBox::Reset() {
  const QString kept = currentText();
  PopulateList();
  // PopulateList ends by clearing the flag, so it has to be set again for the selection below.
  updating_ = true;
  const int i = findText(kept, Qt::MatchFixedString);
  if (i >= 0) setCurrentIndex(i);
  // Selecting the item may have put the list's spelling into the field; this restores the text
  // exactly as it was.
  setEditText(kept);
  updating_ = false;
  if (currentText() != kept) FireFontChange();
}

void TRMFontComboBox::SetDevice(TFontDevice Value) {
  device_ = Value;
  Reset();
}

void TRMFontComboBox::SetOptions(TFontListOptions Value) {
  // The options are read only while the list is filled, hence the refill, which also happens in a
  // box that was waiting for its first use.
  options_ = Value;
  Reset();
}

void TRMFontComboBox::SetTrueTypeOnly(bool Value) {
  // Changes this one bit and leaves the other options as they are.
  SetOptions(Value ? TFontListOptions(options_ | rmfoTrueTypeOnly) : TFontListOptions(options_ & ~rmfoTrueTypeOnly));
}

// --- track icon ----------------------------------------------------------------

TRMTrackIcon::TRMTrackIcon(QWidget* Parent) : QWidget(Parent) {}

void TRMTrackIcon::SetBitmapName(const QString& Value) {
  bitmapName_ = Value;
  // The conversion guarantees an alpha channel, which the erasing below needs: in a format without
  // one, writing 0 would give black.
  bitmap_ = RMControlGlyph(Value).convertToFormat(QImage::Format_ARGB32);
  // The bottom-left pixel's colour is transparent.
  if (!bitmap_.isNull()) {
    // The colour is copied out first, since the corner pixel is itself erased in the loop and the
    // remaining pixels must still be compared with it.
    const QRgb key = bitmap_.pixel(0, bitmap_.height() - 1);
    // A glyph whose corner is already transparent, such as the drawn RM_RULERDOWN, keeps all its
    // pixels.
    if (qAlpha(key) == 255)
      for (int y = 0; y < bitmap_.height(); ++y)
        for (int x = 0; x < bitmap_.width(); ++x)
          if (bitmap_.pixel(x, y) == key) bitmap_.setPixel(x, y, 0);
  }
  resize(bitmap_.size());
  update();
}

void TRMTrackIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, bitmap_);
}

// --- ruler ----------------------------------------------------------------------

namespace {
// 96 pixels to 72 points: 36 points make 48 pixels. Sliders and block formats are converted with
// this factor, whatever the screen's resolution.
constexpr double kPixelsPerPoint = 1.3333333333333333;
}

TRMRuler::TRMRuler(QWidget* Parent) : QWidget(Parent) {
  ppi_ = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // Slider 0 carries the first-line indent, 1 the left margin and 2 the right margin. Other
  // methods rely on these indices; the places below hold until UpdateIndents or a drag moves the
  // sliders.
  const char* names[3] = {"RM_RULERDOWN", "RM_RULERUP", "RM_RULERUP"};
  const QPoint at[3] = {{3, 2}, {3, 12}, {475, 13}};
  for (int i = 0; i < 3; ++i) {
    sliders_[i] = new TRMTrackIcon(this);
    sliders_[i]->SetBitmapName(QString::fromLatin1(names[i]));
    sliders_[i]->move(at[i]);
    sliders_[i]->installEventFilter(this);
  }
  // Taken from the first slider and used to centre all three, so their glyphs need the same width.
  halfWidth_ = sliders_[0]->width() / 2;
  setMinimumHeight(26);
}

QRect TRMRuler::EditTextRect() const {
  if (!RichEdit) return rect();
  const QWidget* vp = RichEdit->viewport();
  const int margin = int(RichEdit->document()->documentMargin());
  // The edit and the ruler may have different parents, so both origins are mapped to the common
  // window and subtracted; the result is in ruler coordinates.
  const QPoint tl = vp->mapTo(window(), QPoint(margin, 0));
  const QPoint me = mapTo(window(), QPoint(0, 0));
  return QRect(tl.x() - me.x(), 0, vp->width() - 2 * margin, height());
}

int TRMRuler::IndentToRuler(double Points, bool FromRight) const {
  const QRect r = EditTextRect();
  const int px = int(std::trunc(Points * kPixelsPerPoint));
  // right() is the last pixel inside the rectangle, so 1 is added to reach its edge. With the text
  // from 4 to an edge at 404, an indent of 36 points lies at 52 from the left and at 356 from the
  // right.
  return FromRight ? r.right() + 1 - px : r.left() + px;
}

double TRMRuler::RulerToIndent(int X, bool FromRight) const {
  const QRect r = EditTextRect();
  const int px = FromRight ? r.right() + 1 - X : X - r.left();
  // Cut to whole points: 50 pixels are 37.5 points and give 37. A dragged indent is therefore
  // stored without a fraction.
  return std::trunc(px / kPixelsPerPoint);
}

void TRMRuler::UpdateIndents() {
  if (!RichEdit) return;
  const QTextBlockFormat f = RichEdit->textCursor().blockFormat();
  const double first = f.textIndent() / kPixelsPerPoint;
  const double left = f.leftMargin() / kPixelsPerPoint;
  const double right = f.rightMargin() / kPixelsPerPoint;
  sliders_[0]->move(IndentToRuler(first, false) - halfWidth_, sliders_[0]->y());
  // The second slider shows the sum of the first-line indent and the left margin; SliderReleased
  // subtracts the first again, and the two must stay in step.
  sliders_[1]->move(IndentToRuler(first + left, false) - halfWidth_, sliders_[1]->y());
  sliders_[2]->move(IndentToRuler(right, true) - halfWidth_, sliders_[2]->y());
}

void TRMRuler::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r(6, 4, width() - 12, height() - 8);
  p.fillRect(r, Qt::white);
  p.setPen(Qc(clBtnShadow));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(Qc(clBtnHighlight));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  // The scale is as long as the edit is wide, not the ruler, and falls back to the ruler's width
  // when no edit is attached.
  const int editWidth = RichEdit ? RichEdit->width() : width();
  const double inches = double(editWidth - 12) / ppi_;
  QFont f = font();
  f.setPixelSize(8);
  p.setFont(f);
  p.setPen(Qt::black);
  for (int k = 0; k < inches; ++k) {
    if (k >= 1)
      p.drawText(QRect(r.left() + k * ppi_ - 10, r.top() + 3, 20, 10), Qt::AlignHCenter | Qt::AlignTop,
                 QString::number(k));
    // Three marks split each inch into quarters. At 96 pixels per inch the mark for 1.25 inches
    // stands 120 pixels from the left end.
    for (int q = 1; q <= 3; ++q) {
      if (k + q / 4.0 >= inches) break;
      const int x = r.left() + int(std::trunc((k + q / 4.0) * ppi_));
      // The half-inch mark is the longer one: at the minimum height of 26 it runs from 11 to 16, a
      // quarter mark from 12 to 14.
      if (q == 2)
        p.drawLine(x, r.top() + 7, x, r.bottom() - 5);
      else
        p.drawLine(x, r.top() + 8, x, r.bottom() - 7);
    }
  }
}

bool TRMRuler::eventFilter(QObject* Watched, QEvent* Event) {
  // An object that is not a slider gives 3, and its events go on to the base class.
  const int index = int(std::find(sliders_.begin(), sliders_.end(), Watched) - sliders_.begin());
  const QEvent::Type type = Event->type();
  if (index < 3 &&
      (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
    auto* me = static_cast<QMouseEvent*>(Event);
    // The event's position is relative to the slider, which moves during the drag, so it is turned
    // into ruler coordinates first.
    const int x = sliders_[index]->mapTo(this, me->position().toPoint()).x();
    if (Event->type() == QEvent::MouseButtonPress) {
      SliderPressed(index, x);
      return true;
    }
    if (Event->type() == QEvent::MouseMove && dragging_ >= 0) {
      SliderMoved(x);
      return true;
    }
    if (Event->type() == QEvent::MouseButtonRelease && dragging_ >= 0) {
      SliderReleased();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TRMRuler::SliderPressed(int Index, int X) {
  dragging_ = Index;
  TRMTrackIcon* s = sliders_[Index];
  // The slider jumps so that its middle is under the mouse.
  s->move(std::max(0, X - halfWidth_), s->y());
  if (RichEdit) {
    // The guide line is a one-pixel strip over the edit's text area.
    guide_ = new QWidget(RichEdit->viewport());
    // Lets the mouse pass through to the edit beneath the line.
    guide_->setAttribute(Qt::WA_TransparentForMouseEvents);
    guide_->setAutoFillBackground(true);
    QPalette pal = guide_->palette();
    pal.setColor(QPalette::Window, Qc(clWindowText));
    guide_->setPalette(pal);
    // Placed before it is shown, so that the line does not flash at the left edge of the edit.
    SliderMoved(X);
    guide_->show();
  }
}

void TRMRuler::SliderMoved(int X) {
  if (dragging_ < 0) return;
  TRMTrackIcon* s = sliders_[dragging_];
  // The inner maximum keeps the upper bound at 0 or more, as std::clamp requires, when the ruler
  // is narrower than a slider.
  s->move(std::clamp(X - halfWidth_, 0, std::max(0, width() - s->width())), s->y());
  if (guide_) {
    // The guide is a child of the edit's viewport, so the slider's middle goes from the ruler to
    // the screen and from there into the viewport.
    const int gx = RichEdit->viewport()->mapFromGlobal(mapToGlobal(QPoint(s->x() + halfWidth_, 0))).x();
    guide_->setGeometry(gx, 0, 1, RichEdit->viewport()->height());
  }
}

void TRMRuler::SliderReleased() {
  const int index = dragging_;
  // The drag ends before anything else, so later mouse moves are ignored even when there is no
  // edit to update.
  dragging_ = -1;
  delete guide_;
  guide_ = nullptr;
  if (!RichEdit) return;
  QTextCursor cursor = RichEdit->textCursor();
  QTextBlockFormat f = cursor.blockFormat();
  double first = f.textIndent() / kPixelsPerPoint;
  // Reads the middle of a slider in whole points; slider 2 is measured from the right edge.
  const auto pos = [&](int i) { return RulerToIndent(sliders_[i]->x() + halfWidth_, i == 2); };
  if (index == 0 || index == 1) {
    if (index == 0) {
      first = std::max(0.0, pos(0));
      f.setTextIndent(first * kPixelsPerPoint);
    }
    // With slider 0 at 20 points and slider 1 at 50, the first indent is 20 and the margin 30.
    // Dragging slider 0 thus leaves slider 1 in place, because the margin takes up the difference.
    // The lower limit keeps their sum from falling below 0.
    const double left = std::max(-first, pos(1) - first);
    f.setLeftMargin(left * kPixelsPerPoint);
  } else {
    f.setRightMargin(std::max(0.0, pos(2)) * kPixelsPerPoint);
  }
  // With a selection, the format goes to every block in it.
  cursor.setBlockFormat(f);
  RichEdit->setTextCursor(cursor);
  // Moves the sliders from where the mouse left them to the limited, whole-point values now
  // stored, before the handler is told.
  UpdateIndents();
  if (OnIndentChanged) OnIndentChanged(RichEdit);
}

// --- up-down ----------------------------------------------------------------------

TRMUpDown::TRMUpDown(QWidget* Parent) : QWidget(Parent) {
  setFixedWidth(13);
  setCursor(Qt::ArrowCursor);
}

TRMUpDown* TRMUpDown::CreateFor(QLineEdit* Edit) {
  auto* u = new TRMUpDown(Edit->parentWidget());
  u->BindTo(Edit);
  return u;
}

void TRMUpDown::BindTo(QLineEdit* Edit) {
  edit_ = Edit;
  // The parent comes first because the geometry below is in its coordinates; setParent also hides
  // the widget, hence the show() at the end.
  setParent(Edit->parentWidget());
  // Lies inside the edit at its right end, 2 pixels from the edges: for an edit at 10 that is 60
  // wide, the left side is at 55.
  setGeometry(Edit->x() + Edit->width() - width() - 2, Edit->y() + 2, width(), std::max(4, Edit->height() - 4));
  raise();
  show();
}

void TRMUpDown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int h = height();
  p.fillRect(rect(), palette().button());
  p.setPen(palette().mid().color());
  p.drawLine(0, h / 2, width(), h / 2);
  const int c = width() / 2;
  // Rows of 1, 3 and 5 pixels, counted from the top and mirrored from the bottom, give the two
  // arrowheads.
  for (int i = 0; i < 3; ++i) {
    p.fillRect(c - i, 2 + i, 2 * i + 1, 1, Qt::black);
    p.fillRect(c - i, h - 3 - i, 2 * i + 1, 1, Qt::black);
  }
}

void TRMUpDown::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  // The upper half steps to the next value, the lower half to the previous one.
  const TUDBtnType b = Event->position().y() < height() / 2.0 ? btNext : btPrev;
  if (OnClick) OnClick(this, b);
}

// --- colour button ---------------------------------------------------------------

namespace {
// The colour bar of a button with a glyph: 17 pixels on a toolbar button,
// else the button's width less this inset at either side.
constexpr int kColorBarWidth = 17;
constexpr int kColorBarInset = 6;
}  // namespace

TRMColorButton::TRMColorButton(QWidget* Parent) : QToolButton(Parent) { setAutoRaise(true); }

void TRMColorButton::SetColor(TColor Value) {
  color_ = Value;
  update();
}

void TRMColorButton::paintEvent(QPaintEvent* Event) {
  // The base class paints the button first; the glyph, the swatch and the colour bar go on top of
  // it.
  QToolButton::paintEvent(Event);
  QPainter p(this);
  // A disabled button shows grey instead of its colour, while color_ itself is unchanged.
  const QColor c = isEnabled() ? Qc(color_) : QColor(0x80, 0x80, 0x80);
  const QColor grey(0x80, 0x80, 0x80);
  if (!Glyph.isNull() && text().isEmpty()) {
    // A pressed button moves its picture one pixel right and down.
    const int shift = isDown() ? 1 : 0;
    p.drawImage((width() - Glyph.width()) / 2 + shift, 1 + shift, Glyph);
    // The colour bar under the glyph; a button wider than a toolbar's
    // shows it across its width.
    const int bar = std::max(kColorBarWidth, width() - 2 * kColorBarInset);
    // A button 22 pixels wide gets the 17-pixel bar from 2; one 40 wide gets a bar of 28 from 6.
    p.fillRect(width() / 2 - (bar + 1) / 2 + shift, height() / 2 + 4 + shift, bar, 4, c);
    return;
  }
  const int a = height() / 5;
  p.setPen(grey);
  if (!text().isEmpty()) {
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(a - 1, a - 1), QPoint(width() - a + 1, height() - a + 1)));
    p.setBrush(c);
    // The right side is bounded by the height, not the width, so the swatch stays a near-square at
    // the left, clear of the caption. At a height of 20 it reaches from 5 to 20.
    p.drawRect(QRect(QPoint(a + 1, a + 1), QPoint(height(), height() - a)));
  } else {
    p.setBrush(c);
    p.drawRect(QRect(QPoint(a, a), QPoint(width() - a - 1, height() - a - 1)));
  }
}

// --- colour picker ----------------------------------------------------------------

const std::array<TRMPaletteEntry, 40>& RMColorPalette() {
  // The values hold blue in the high byte and red in the low one: 0x0000FF is red. The order is
  // that of the picker, eight colours to a row.
  static const std::array<TRMPaletteEntry, 40> palette = {{
      {0x000000, "Black"},
      {0x003399, "Brown"},
      {0x003333, "Olive Green"},
      {0x003300, "Dark Green"},
      {0x663300, "Dark Teal"},
      {0x800000, "Dark blue"},
      {0x993333, "Indigo"},
      {0x333333, "Gray-80%"},
      {0x000080, "Dark Red"},
      {0x0066FF, "Orange"},
      {0x008080, "Dark Yellow"},
      {0x008000, "Green"},
      {0x808000, "Teal"},
      {0xFF0000, "Blue"},
      {0x996666, "Blue-Gray"},
      {0x808080, "Gray-50%"},
      {0x0000FF, "Red"},
      {0x0099FF, "Light Orange"},
      {0x00CC99, "Lime"},
      {0x669933, "Sea Green"},
      {0xCCCC33, "Aqua"},
      {0xFF6633, "Light Blue"},
      {0x800080, "Violet"},
      {0x969696, "Grey-40%"},
      {0xFF00FF, "Pink"},
      {0x00CCFF, "Gold"},
      {0x00FFFF, "Yellow"},
      {0x00FF00, "Bright Green"},
      {0xFFFF00, "Turquoise"},
      {0xFFCC00, "Sky Blue"},
      {0x663399, "Plum"},
      {0xC0C0C0, "Gray-25%"},
      {0xCC99FF, "Rose"},
      {0x99CCFF, "Tan"},
      {0x99FFFF, "Light Yellow"},
      {0xCCFFCC, "Light Green"},
      {0xFFFFCC, "Light Turquoise"},
      {0xFFCC99, "Pale Blue"},
      {0xFF99CC, "Lavender"},
      {0xFFFFFF, "White"},
  }};
  return palette;
}

std::function<bool(QWidget* Parent, TColor& Color)> TRMColorPicker::RunColorDialog = [](QWidget* Parent,
                                                                                        TColor& Color) {
  // Color is written only when the dialog is accepted; after a cancel the caller's value stands.
  QColorDialog dlg(Qc(Color), Parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  Color = endo::QColorToColor(dlg.selectedColor());
  return true;
};

TRMColorPicker::TRMColorPicker(QWidget* Parent) : QWidget(Parent) {
  resize(170, 156);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  // Every button made here joins the exclusive group, so checking one releases the others, and
  // each click ends in ButtonChosen.
  auto make = [this](const QRect& r, TColor color) {
    auto* b = new TRMColorButton(this);
    b->setGeometry(r);
    b->SetColor(color);
    b->setCheckable(true);
    b->setAutoRaise(Flat);
    group_->addButton(b);
    connect(b, &QToolButton::clicked, this, [this, b] { ButtonChosen(b); });
    return b;
  };
  autoButton_ = make(QRect(5, 4, width() - 10, 20), kAutomaticButtonColor);
  // The tag by which ButtonChosen recognizes the automatic button; the others must not use 100.
  autoButton_->Tag = 100;
  for (int i = 0; i < 40; ++i) {
    // Eight columns and five rows of 20 pixels: entry 10 is in column 2 of row 1, at 45, 50.
    palette_[i] = make(QRect(5 + (i % 8) * 20, 30 + (i / 8) * 20, 20, 20), RMColorPalette()[i].Color);
    palette_[i]->setToolTip(QString::fromLatin1(RMColorPalette()[i].Hint));
  }
  customButton_ = make(QRect(5, 130, 20, 20), clBlack);
  moreButton_ = new QPushButton(this);
  moreButton_->setGeometry(25, 130, width() - 30, 20);
  moreButton_->setFlat(Flat);
  connect(moreButton_, &QPushButton::clicked, this, &TRMColorPicker::MoreColors);
}

void TRMColorPicker::SetFlat(bool Value) {
  Flat = Value;
  // The cast relies on the group holding only the colour buttons made by the constructor; the push
  // button for more colours is handled separately.
  for (QAbstractButton* b : group_->buttons()) static_cast<QToolButton*>(b)->setAutoRaise(Value);
  moreButton_->setFlat(Value);
}

void TRMColorPicker::SetCaptions(const QString& Automatic, const QString& MoreColors) {
  autoButton_->setText(Automatic);
  moreButton_->setText(MoreColors);
}

void TRMColorPicker::PressColor(TColor Color) {
  // A colour outside the palette goes to the custom button instead. Checking a button in code does
  // not emit clicked, so this marks the colour without sending a choice.
  for (TRMColorButton* b : palette_)
    if (b->Color() == Color) {
      b->setChecked(true);
      return;
    }
  customButton_->SetColor(Color);
  customButton_->setChecked(true);
}

TRMColorButton* TRMColorPicker::PressedButton() const { return static_cast<TRMColorButton*>(group_->checkedButton()); }

void TRMColorPicker::ButtonChosen(TRMColorButton* Button) {
  IsAutomatic = Button->Tag == 100;
  // Both results are set before the key is sent, because the window reads them while SendEnter is
  // still running.
  SelectedColor = Button->Color();
  SendEnter();
}

void TRMColorPicker::MoreColors() {
  TColor c = customButton_->Color();
  // The colour dialog takes the activation from the drop-down window, which would otherwise close
  // itself and the picker with it; the second call ends that exception.
  if (OnColorDialogShowing) OnColorDialogShowing(true);
  const bool ok = RunColorDialog(this, c);
  if (OnColorDialogShowing) OnColorDialogShowing(false);
  if (ok) SelectedColor = c;
  SendEnter();
}

void TRMColorPicker::SendEnter() {
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers at once, so the event may live on the stack, and the window has handled the
  // choice when this returns.
  QCoreApplication::sendEvent(window(), &enter);
}

// --- drop-down and picker button ---------------------------------------------------

// A window of the window that holds the button: above it, and taking the
// mouse also while that window is a modal dialog (a window without parent
// would lie under the dialog, blocked).
TRMColorPickDlg::TRMColorPickDlg(TRMColorPickerButton* Button, const QPoint& ScreenPos)
    : QWidget(Button->window(), Qt::Tool | Qt::FramelessWindowHint), button_(Button), host_(Button->window()) {
  // The window deletes itself after closing, so the pointer that DropDown returns must not be used
  // beyond that.
  setAttribute(Qt::WA_DeleteOnClose);
  // Closed with the window that holds it, so that it is not left behind.
  host_->installEventFilter(this);
  picker_ = new TRMColorPicker(this);
  picker_->move(0, 0);
  // The starting value, so that a Return key pressed before any choice yields the button's current
  // colour.
  picker_->SelectedColor = Button->CurrentColor();
  picker_->AutoColor = Button->AutoColor;
  picker_->SetCaptions(Button->AutoCaption, Button->MoreColorsCaption);
  picker_->OnColorDialogShowing = [this](bool Showing) { ColorDialogShowing = Showing; };
  setFixedSize(picker_->size());
  move(ScreenPos);
  // The colour that showEvent marks in the picker; it is replaced only when Return accepts a
  // choice.
  Color = Button->TargetColor;
}

void TRMColorPickDlg::showEvent(QShowEvent* Event) {
  setFont(RMDialogFont());
  Accepted = false;
  picker_->PressColor(Color);
  QWidget::showEvent(Event);
  // The window must become active, as it is the loss of activation that closes it when the user
  // clicks elsewhere.
  activateWindow();
}

void TRMColorPickDlg::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Escape) {
    close();
  } else if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    Color = picker_->SelectedColor;
    // Set before close(), because closeEvent hands the window to the button, which looks at
    // Accepted at once.
    Accepted = true;
    close();
  }
  Event->accept();  // every key is consumed
}

void TRMColorPickDlg::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // The visibility test keeps a window that is already hiding from closing a second time.
  if (Event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !ColorDialogShowing) close();
}

void TRMColorPickDlg::closeEvent(QCloseEvent* Event) {
  if (host_) host_->removeEventFilter(this);
  // Each pointer is cleared after its use, so a further close event does not report the result
  // again.
  host_ = nullptr;
  if (button_) button_->PickerClosed(*this);
  button_ = nullptr;
  QWidget::closeEvent(Event);
}

bool TRMColorPickDlg::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == host_ && Event->type() == QEvent::Hide && isVisible()) close();
  return QWidget::eventFilter(Watched, Event);
}

TRMColorPickerButton::TRMColorPickerButton(QWidget* Parent) : QWidget(Parent) {
  AutoCaption = RMLocalizedString(47229);
  MoreColorsCaption = RMLocalizedString(47230);
  colorButton_ = new TRMColorButton(this);
  colorButton_->Glyph = RMControlGlyph(QStringLiteral("RM_FONTCOLOR"));
  colorButton_->SetColor(currentColor_);
  arrowButton_ = new QToolButton(this);
  arrowButton_->setAutoRaise(true);
  arrowButton_->setIcon(QPixmap::fromImage(RMControlGlyph(QStringLiteral("RM_DROPDOWN"))));
  // A click on the colour face applies the current colour again without opening the picker.
  connect(colorButton_, &QToolButton::clicked, this, [this] {
    if (OnColorChange) OnColorChange(this);
  });
  connect(arrowButton_, &QToolButton::clicked, this, [this] { DropDown(); });
  resize(22 + 12, 22);
}

void TRMColorPickerButton::resizeEvent(QResizeEvent*) {
  const int h = height();
  // Without a caption the colour button is square, unless the picker's
  // width is fixed: then the colour button takes it but the arrow's.
  if (colorButton_->text().isEmpty() && width() != h + 12) {
    // At a height of 22 this asks for a width of 34. If the size is accepted, the nested resize
    // event lays out the buttons; if the width is fixed, the code goes on and divides what there
    // is.
    resize(h + 12, h);
    if (width() == h + 12) return;  // laid out by the resize's own event
  }
  // With a fixed width of 60 the colour button gets 48, but it does not become narrower than its
  // height.
  const int w = std::max(h, width() - 12);
  colorButton_->setGeometry(0, 0, w, h);
  arrowButton_->setGeometry(w, 0, 12, h);
}

void TRMColorPickerButton::SetCaption(const QString& Text) {
  colorButton_->setText(Text);
  // A new caption changes the layout without changing the size, so the layout is run by hand; the
  // event argument is not used there, which is why null will do.
  resizeEvent(nullptr);
  colorButton_->update();
}

void TRMColorPickerButton::SetCurrentColor(TColor Value) {
  if (Value == currentColor_) return;
  // Changes only the shown colour: TargetColor keeps its value and OnColorChange is not called.
  currentColor_ = Value;
  colorButton_->SetColor(Value);
}

void TRMColorPickerButton::SetColorType(TRMColorType Value) {
  colorType_ = Value;
  // Both tables are indexed by the value of the colour type, so a new type needs an entry in each,
  // at the same place.
  static const char* const glyphs[] = {"RM_FONTCOLOR", "RM_LINECOLOR", "RM_FILLCOLOR", "RM_HIGHLIGHTCOLOR", ""};
  static const TColor autos[] = {clWindowText, clWindow, kNoColor, clWindow, clWindow};
  AutoColor = autos[Value];
  colorButton_->Glyph = Value == rmptCustom ? QImage() : RMControlGlyph(QString::fromLatin1(glyphs[Value]));
  colorButton_->update();
}

void TRMColorPickerButton::SetFlat(bool Value) {
  flat_ = Value;
  colorButton_->setAutoRaise(Value);
  arrowButton_->setAutoRaise(Value);
}

void TRMColorPickerButton::UpdateButtonsEnabled() {
  colorButton_->setEnabled(isEnabled());
  arrowButton_->setEnabled(isEnabled());
}

TRMColorPickDlg* TRMColorPickerButton::DropDown() {
  // Runs before the window is built, so a handler can still set TargetColor, the captions or
  // AutoColor, which the window's constructor copies.
  if (BeforeDropDown) BeforeDropDown(this);
  // Below the arrow and shifted left by its height, which puts the window under the left edge of a
  // square colour button.
  const QPoint at = arrowButton_->mapToGlobal(QPoint(-arrowButton_->height(), arrowButton_->height()));
  auto* dlg = new TRMColorPickDlg(this, at);
  dlg->show();
  return dlg;
}

void TRMColorPickerButton::PickerClosed(TRMColorPickDlg& Dialog) {
  // Called from the window's closeEvent, while the window and its picker still exist. A dismissed
  // window leaves the colours as they were and calls no handler.
  if (!Dialog.Accepted) return;
  colorButton_->SetColor(Dialog.Color);
  currentColor_ = TargetColor = Dialog.Color;
  IsAutomatic = Dialog.Picker()->IsAutomatic;
  if (OnColorChange) OnColorChange(this);
}

// --- display-format dialog ------------------------------------------------------------

quint32 RMMakeFormatWord(int Category, int Type, const QString& DigitsText, const QString& SeparatorText) {
  bool ok = false;
  int digits = DigitsText.trimmed().toInt(&ok);
  if (!ok) digits = 0;
  // The digit count has one byte in the word; a text that is no number counts as 0.
  digits = std::clamp(digits, 0, 255);
  quint32 separator = ',';
  // Only a character that fits one byte of the stored word.
  if (SeparatorText.size() == 1 && SeparatorText[0].unicode() < 0x80) separator = SeparatorText[0].unicode();
  // Category in bits 24 to 27, type in 16 to 23, digits in 8 to 15, separator in the lowest byte.
  // Category 1, type 2, two digits and a comma give 0x0102022C. FormShow and UpdateControls take
  // the word apart by the same layout.
  return (quint32(Category & 0x0F) << 24) | (quint32(Type & 0xFF) << 16) | (quint32(digits) << 8) | separator;
}

namespace {
// Type names by category: first and last string id.
constexpr int kTypeIds[5][2] = {{47150, 47150}, {47151, 47155}, {47156, 47163}, {47164, 47168}, {47169, 47173}};
// The row in the category list for which the digit and separator fields are enabled.
constexpr int kNumberCategory = 1;
}  // namespace

TRMFmtForm::TRMFmtForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("TRMFMTFORM"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45420));
  resize(360, 260);
  lstCat = new QListWidget(this);
  lstCat->setGeometry(8, 8, 110, 150);
  lstType = new QListWidget(this);
  lstType->setGeometry(124, 8, 228, 150);
  Label1 = new QLabel(RMLocalizedString(45422), this);
  Label1->setGeometry(8, 166, 110, 20);
  edtDec = new QLineEdit(QStringLiteral("0"), this);
  edtDec->setGeometry(124, 166, 60, 20);
  Label2 = new QLabel(RMLocalizedString(45423), this);
  Label2->setGeometry(190, 166, 110, 20);
  edtSpl = new QLineEdit(this);
  edtSpl->setMaxLength(1);
  edtSpl->setGeometry(304, 166, 48, 20);
  edtSpl->installEventFilter(this);
  Label3 = new QLabel(RMLocalizedString(45424), this);
  Label3->setGeometry(8, 192, 110, 20);
  edtForamt = new QLineEdit(this);
  edtForamt->setGeometry(124, 192, 228, 20);
  btnOK = new QPushButton(RMLocalizedString(47000), this);
  btnOK->setGeometry(196, 226, 75, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(RMLocalizedString(47001), this);
  btnCancel->setGeometry(277, 226, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lstCat, &QListWidget::currentRowChanged, this, &TRMFmtForm::CategoryChanged);
  connect(lstType, &QListWidget::currentRowChanged, this, [this](int) { UpdateControls(); });
  connect(lstType, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
    // Goes through the OK button, so a double click ends the dialog by the same path.
    if (lstType->currentRow() >= 0) btnOK->click();
  });
}

void TRMFmtForm::FormShow() {
  // Filling the list changes its current row; the flag keeps CategoryChanged from acting then, and
  // it is called once by hand afterwards.
  filling_ = true;
  lstCat->clear();
  for (int id = 47130; id <= 47134; ++id) lstCat->addItem(RMLocalizedString(id));
  // Four bits can hold up to 15, but there are five categories, so a higher value shows the last
  // one.
  const int category = std::clamp(int((Format >> 24) & 0x0F), 0, 4);
  lstCat->setCurrentRow(category);
  filling_ = false;
  CategoryChanged(category);
  const int type = int((Format >> 16) & 0xFF);
  // A type beyond the list leaves the first row selected, as CategoryChanged set it.
  if (type < lstType->count()) lstType->setCurrentRow(type);
  UpdateControls();
}

void TRMFmtForm::showEvent(QShowEvent* Event) {
  FormShow();
  QDialog::showEvent(Event);
}

void TRMFmtForm::CategoryChanged(int Row) {
  // Row is -1 while the list has no current item; this also guards the index into kTypeIds.
  if (filling_ || Row < 0 || Row > 4) return;
  lstType->clear();
  // Both ends are included: category 1 runs from 47151 to 47155 and has five types.
  for (int id = kTypeIds[Row][0]; id <= kTypeIds[Row][1]; ++id) lstType->addItem(RMLocalizedString(id));
  lstType->setCurrentRow(0);
  UpdateControls();
}

void TRMFmtForm::UpdateControls() {
  const bool number = lstCat->currentRow() == kNumberCategory;
  RMSetControlsEnabled({Label1, edtDec, Label2, edtSpl}, number);
  if (number) {
    // Both fields are filled from the stored word, whose bytes hold the digit count and the
    // separator's character code.
    edtDec->setText(QString::number((Format >> 8) & 0xFF));
    edtSpl->setText(QString(QChar(char16_t(Format & 0xFF))));
  } else {
    edtDec->clear();
    edtSpl->clear();
  }
  // The last type of a category is the one with a free format text. A category with a single type
  // has none, hence the test for more than one.
  const bool custom = lstType->count() > 0 && lstType->currentRow() == lstType->count() - 1 && lstType->count() > 1;
  RMSetControlsEnabled({Label3, edtForamt}, custom);
  if (custom)
    edtForamt->setText(FormatStr);
  else
    edtForamt->clear();
}

bool TRMFmtForm::eventFilter(QObject* Watched, QEvent* Event) {
  // The field holds one character at most, so a new one is accepted only when it replaces the
  // selected old one.
  if (Watched == edtSpl && Event->type() == QEvent::FocusIn) edtSpl->selectAll();
  return QDialog::eventFilter(Watched, Event);
}

void TRMFmtForm::done(int Result) {
  if (Result == QDialog::Accepted) {
    // Accepting and cancelling both pass through here, but only accepting writes the results, and
    // does so before the base class ends the dialog. Without a selected type the first is taken.
    Format = RMMakeFormatWord(lstCat->currentRow(), std::max(0, lstType->currentRow()), edtDec->text(), edtSpl->text());
    // The field is enabled only for a custom type; otherwise the earlier format text is kept.
    if (edtForamt->isEnabled()) FormatStr = edtForamt->text();
  }
  QDialog::done(Result);
}
