/*
 * Keeps one slot per picture, each a frame, an image label and a caption label on the scroll box's
 * canvas. Rebuild and Append both pass their pictures through FillSlot, which reuses or reads the
 * thumbnail and extends bounds_, and both end in FinishBuild, which sizes the canvas from those
 * bounds. Left clicks reach Toggle through the event filter. selectedCount_ must stay equal to the
 * number of selected flags, because the count line and the popup rule work from it. ApplyPopupRule
 * must be run again after a selection change before a thumbnail can offer its menu.
 */
#include "app/shell/thumbnail_strip.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <unordered_map>

#include "platform/base/exception.h"
#include "platform/core/color.h"
#include "platform/core/format_settings.h"

namespace {

const QColor kFrameBlack = endo::ColorToQColor(clBlack);
const QColor kFrameRed = endo::ColorToQColor(clRed);

// The rectangle shape around a thumbnail: clear brush, 2-pixel pen. Its pen
// colour is also kept in the "penColor" property for the window's tests.
class StripFrame : public QWidget {
  Q_OBJECT

 public:
  explicit StripFrame(QWidget* parent) : QWidget(parent) {
    // Mouse events pass through the frame, so it cannot take clicks meant for the widgets it
    // overlaps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPenColor(kFrameBlack);
  }
  void setPenColor(const QColor& colour) {
    pen_ = colour;
    setProperty("penColor", colour);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QPen pen(pen_);
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the inset of 1 keeps both pixels inside the widget. At a
    // width of 204 the stroke covers 0 to 2 and 202 to 204, which leaves exactly the 200-pixel
    // picture area free.
    painter.drawRect(QRectF(1, 1, width() - 2, height() - 2));
  }

 private:
  QColor pen_;
};

QPixmap PlaceholderPixmap(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(QColor(224, 224, 224));
  QPainter painter(&pixmap);
  painter.setPen(QPen(QColor(128, 128, 128), 1));
  painter.drawLine(0, 0, size.width() - 1, size.height() - 1);
  painter.drawLine(size.width() - 1, 0, 0, size.height() - 1);
  painter.setPen(QColor(96, 0, 0));
  painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QStringLiteral("无法读取图像"));
  return pixmap;
}

// Position of slot index i (0-based) when table Pic gives none: a grid of
// four columns, one strip row per 176 pixels.
QPoint DefaultSlotPosition(int i) { return QPoint(4 + (i % 4) * 208, 4 + (i / 4) * 176); }

}  // namespace

TThumbnailStrip::TThumbnailStrip(QScrollArea* box, QLabel* countLine, QObject* parent)
    : QObject(parent), box_(box), countLine_(countLine) {
  if (box_ && !box_->widget()) {
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("ScrollBox1Canvas"));
    box_->setWidget(canvas);
    // The canvas must keep the size FinishBuild gives it, since that size decides how far the box
    // scrolls; a resizable widget would be fitted to the viewport instead.
    box_->setWidgetResizable(false);
  }
  UpdateCountLine();
}

TThumbnailStrip::~TThumbnailStrip() = default;

QWidget* TThumbnailStrip::Canvas() const { return box_ ? box_->widget() : nullptr; }

QString TThumbnailStrip::CaptionFor(const TStripPicture& picture) {
  return endo::formats::DateToStr(picture.Tarih) + QLatin1Char(' ') + QString::number(picture.DisNo) +
         QLatin1Char(' ') + QString::number(picture.CeneNo) + QLatin1Char(' ') + QString::number(picture.ResimNo) +
         QLatin1Char(' ') + picture.KaliteSinifi + QLatin1Char(' ') + picture.Cinsi;
}

QString TThumbnailStrip::CountLineText(int count, int selected) {
  return QStringLiteral("图像(") + QString::number(count) + QStringLiteral(")张,") + QStringLiteral("选择 ") +
         QString::number(selected) + QStringLiteral(" 张");
}

QImage TThumbnailStrip::LoadThumbnail(const QString& path, QSize box) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  const QSize full = reader.size();
  // Only larger pictures are reduced while decoding, which saves the full-size decode. With a 200
  // by 150 box, 1920 by 1080 is read at 200 by 112 and the scaling below has nothing left to do;
  // 100 by 50 is read as it is and then enlarged to 200 by 100.
  if (full.isValid() && !full.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
      (full.width() > box.width() || full.height() > box.height())) {
    reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Stretched and proportional: as large as the box allows, smaller
  // pictures enlarged too, the aspect ratio kept.
  if (image.size() != image.size().scaled(box, Qt::KeepAspectRatio))
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

// The slot's pointers are not reset, so a caller must drop the slot from slots_ straight after, as
// DestroySlots and Rebuild do.
void TThumbnailStrip::DestroySlot(Slot& slot) {
  delete slot.caption;
  delete slot.image;
  delete slot.frame;
}

void TThumbnailStrip::DestroySlots() {
  for (Slot& slot : slots_) DestroySlot(slot);
  slots_.clear();
  popupSlot_ = 0;
}

// The fields are filled only after both queries succeed. On an error the size stays -1, Valid() is
// false, and FillSlot reads the file instead of reusing a thumbnail.
TThumbnailStrip::FileStamp TThumbnailStrip::StampOf(const QString& path) {
  FileStamp stamp;
  std::error_code error;
  const std::filesystem::path file(QFile::encodeName(path).toStdString());
  const auto size = std::filesystem::file_size(file, error);
  if (error) return stamp;
  const auto modified = std::filesystem::last_write_time(file, error);
  if (error) return stamp;
  stamp.size = qint64(size);
  stamp.modified = qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
  return stamp;
}

void TThumbnailStrip::MakeSlotControls(Slot& slot, int n) {
  QWidget* canvas = Canvas();
  auto* frame = new StripFrame(canvas);
  frame->setObjectName(QStringLiteral("StripFrame%1").arg(n));
  slot.frame = frame;

  auto* image = new QLabel(canvas);
  image->setObjectName(QStringLiteral("StripImage%1").arg(n));
  // The number in the names and the tag stays right when a slot is reused, because slots are added
  // and removed only at the end of slots_.
  image->setProperty("Tag", n);
  image->setAlignment(Qt::AlignCenter);
  image->installEventFilter(this);
  slot.image = image;

  auto* caption = new QLabel(canvas);
  caption->setObjectName(QStringLiteral("StripCaption%1").arg(n));
  QFont font = caption->font();
  font.setPointSize(11);
  caption->setFont(font);
  slot.caption = caption;

  // Widgets added to a parent that is already visible stay hidden until they are shown explicitly.
  frame->show();
  image->show();
  image->raise();
  caption->show();
}

// positions_ is kept, but with no slots left Append refuses, so the next picture has to come
// through Rebuild.
void TThumbnailStrip::Clear() {
  DestroySlots();
  pictureCount_ = 0;
  selectedCount_ = 0;
  bounds_ = QRect();
  if (QWidget* canvas = Canvas()) canvas->resize(0, 0);
  UpdateCountLine();
}

// With three positions, i = 5 gets the third one, so surplus slots lie on top of each other. With
// none, i = 5 falls in column 1, row 1 of the grid, at (4 + 208, 4 + 176) = (212, 180).
QPoint TThumbnailStrip::SlotPosition(int i) const {
  if (i < static_cast<int>(positions_.size())) return positions_[i];
  if (!positions_.empty()) return positions_.back();
  return DefaultSlotPosition(i);
}

void TThumbnailStrip::FillSlot(int i, const TStripPicture& picture, const ShownThumbnails& shown) {
  const QPoint at = SlotPosition(i);
  const QSize pictureBox(PictureWidth, PictureHeight);
  // An index equal to SlotCount() adds a slot with new controls; a smaller one reuses what is
  // there. The reference below is taken afterwards because emplace_back may move the slots.
  if (i == SlotCount()) MakeSlotControls(slots_.emplace_back(), i + 1);
  Slot& slot = slots_[i];
  slot.picture = picture;
  slot.selected = false;
  static_cast<StripFrame*>(slot.frame)->setPenColor(kFrameBlack);
  slot.frame->setGeometry(at.x(), at.y(), FrameWidth, FrameHeight);
  slot.image->setGeometry(at.x() + 2, at.y() + 2, PictureWidth, PictureHeight);

  // The stamp is taken before the file is read. If the file changes in between, the older stamp no
  // longer matches at the next rebuild and the file is read again.
  slot.stamp = StampOf(slot.picture.FilePath);
  const auto known = shown.find(slot.picture.FilePath);
  if (slot.stamp.Valid() && known != shown.end() && known->second.first == slot.stamp) {
    slot.loaded = true;
    slot.image->setPixmap(known->second.second);
  } else {
    const QImage thumbnail = LoadThumbnail(slot.picture.FilePath, pictureBox);
    slot.loaded = !thumbnail.isNull();
    slot.image->setPixmap(slot.loaded ? QPixmap::fromImage(thumbnail) : PlaceholderPixmap(pictureBox));
  }

  slot.caption->setText(CaptionFor(slot.picture));
  // The label must take the size of its new text first, since its height goes into bounds_ below.
  slot.caption->adjustSize();
  slot.caption->move(at.x(), at.y() + FrameHeight);
  bounds_ = bounds_.united(QRect(at, QSize(FrameWidth, FrameHeight + slot.caption->height())));
}

void TThumbnailStrip::FinishBuild() {
  // QRect::right() is the last column inside, hence the + 1. With no slots bounds_ is the null
  // rectangle, whose right() is -1, and the canvas width becomes 0.
  if (QWidget* canvas = Canvas()) canvas->resize(bounds_.right() + 1, bounds_.bottom() + 4);
  UpdateCountLine();
  if (OnSelectionChanged) OnSelectionChanged(0);
}

void TThumbnailStrip::Rebuild(const std::vector<QPoint>& positions, const std::vector<TStripPicture>& pictures,
                              int databaseCount) {
  // The thumbnails read by the previous build, by file.
  ShownThumbnails shown;
  // This must run before slots are destroyed or refilled, as both lose the old path and stamp. The
  // pixmaps are shared copies and outlive their labels. Files that failed to load are left out, so
  // each rebuild tries them again.
  for (const Slot& slot : slots_)
    if (slot.loaded && slot.stamp.Valid()) shown[slot.picture.FilePath] = {slot.stamp, slot.image->pixmap()};
  popupSlot_ = 0;
  selectedCount_ = 0;
  pictureCount_ = std::max(0, databaseCount);
  positions_ = positions;
  bounds_ = QRect();
  const int count = std::min<int>(static_cast<int>(pictures.size()), MaxSlots);
  // Surplus slots go from the end, so the remaining ones keep their numbers. With 620 pictures
  // count is 500, while the count line still shows databaseCount.
  while (SlotCount() > count) {
    DestroySlot(slots_.back());
    slots_.pop_back();
  }
  slots_.reserve(count);
  for (int i = 0; i < count; ++i) FillSlot(i, pictures[i], shown);
  FinishBuild();
}

// All conditions are tested before anything changes, so a refusal leaves the strip intact for the
// caller's Rebuild. With 12 slots, a count of 12 and a last ResimNo of 12, a picture numbered 13
// with databaseCount 13 is accepted; databaseCount 14 is refused, because another picture is
// missing from the strip.
bool TThumbnailStrip::Append(const TStripPicture& picture, int databaseCount) {
  if (slots_.empty() || SlotCount() != pictureCount_ || databaseCount != pictureCount_ + 1 || SlotCount() >= MaxSlots ||
      (!slots_.empty() && slots_.back().picture.ResimNo >= picture.ResimNo))
    return false;
  // As a rebuild leaves it: nothing selected.
  for (int n = 1; n <= SlotCount(); ++n) {
    if (!slots_[n - 1].selected) continue;
    slots_[n - 1].selected = false;
    PaintFrame(n);
  }
  popupSlot_ = 0;
  selectedCount_ = 0;
  pictureCount_ = databaseCount;
  // The empty map makes FillSlot read the new file. bounds_ is not reset here, so it grows from
  // the slots already placed.
  FillSlot(SlotCount(), picture, {});
  FinishBuild();
  return true;
}

bool TThumbnailStrip::IsSelected(int n) const { return n >= 1 && n <= SlotCount() && slots_[n - 1].selected; }

std::vector<int> TThumbnailStrip::SelectedSlots() const {
  std::vector<int> result;
  for (int i = 0; i < SlotCount(); ++i)
    if (slots_[i].selected) result.push_back(i + 1);
  return result;
}

const TStripPicture& TThumbnailStrip::Picture(int n) const {
  if (n < 1 || n > SlotCount())
    throw ERangeError(QStringLiteral("缩略图位置 %1 超出范围（共 %2 个）").arg(n).arg(SlotCount()).toStdString());
  return slots_[n - 1].picture;
}

bool TThumbnailStrip::PictureLoaded(int n) const { return n >= 1 && n <= SlotCount() && slots_[n - 1].loaded; }

QWidget* TThumbnailStrip::FrameControl(int n) const {
  return (n >= 1 && n <= SlotCount()) ? slots_[n - 1].frame : nullptr;
}
QLabel* TThumbnailStrip::PictureControl(int n) const {
  return (n >= 1 && n <= SlotCount()) ? slots_[n - 1].image : nullptr;
}
QLabel* TThumbnailStrip::CaptionControl(int n) const {
  return (n >= 1 && n <= SlotCount()) ? slots_[n - 1].caption : nullptr;
}

void TThumbnailStrip::PaintFrame(int n) {
  auto* frame = static_cast<StripFrame*>(slots_[n - 1].frame);
  frame->setPenColor(slots_[n - 1].selected ? kFrameRed : kFrameBlack);
}

// The flag and selectedCount_ change together, before the callback runs, so a handler already sees
// the new selection.
void TThumbnailStrip::Toggle(int n) {
  if (n < 1 || n > SlotCount()) return;
  Slot& slot = slots_[n - 1];
  slot.selected = !slot.selected;
  selectedCount_ += slot.selected ? 1 : -1;
  PaintFrame(n);
  UpdateCountLine();
  if (OnSelectionChanged) OnSelectionChanged(n);
}

void TThumbnailStrip::ClearSelection() {
  for (int n = 1; n <= SlotCount(); ++n) {
    slots_[n - 1].selected = false;
    PaintFrame(n);
  }
  selectedCount_ = 0;
  UpdateCountLine();
  if (OnSelectionChanged) OnSelectionChanged(0);
}

void TThumbnailStrip::UpdateCountLine() {
  if (countLine_) countLine_->setText(CountLineText(pictureCount_, selectedCount_));
}

// popupSlot_ is a snapshot. If slot 3 was the only selection and slot 5 is then clicked,
// popupSlot_ stays 3 until the next call; eventFilter therefore checks the current selection again
// before opening the menu.
void TThumbnailStrip::ApplyPopupRule(QMenu* menu) {
  popupMenu_ = menu;
  if (selectedCount_ == 1) {
    const std::vector<int> selected = SelectedSlots();
    popupSlot_ = selected.empty() ? 0 : selected.front();
  } else {
    popupSlot_ = 0;
  }
}

// Only image labels are matched. The result is 1-based, so 0 is free to mean that the control
// belongs to no slot.
int TThumbnailStrip::SlotOf(QObject* control) const {
  for (int i = 0; i < SlotCount(); ++i)
    if (slots_[i].image == control) return i + 1;
  return 0;
}

bool TThumbnailStrip::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const int n = SlotOf(watched);
      if (n > 0) {
        Toggle(n);
        return true;
      }
    }
  } else if (event->type() == QEvent::ContextMenu) {
    const int n = SlotOf(watched);
    if (n > 0) {
      // A thumbnail offers the marking menu only while it is the one
      // selected picture; otherwise it offers nothing (the click must not
      // pass on to the scroll box, whose menu is the layout menu).
      if (n == popupSlot_ && selectedCount_ == 1 && slots_[n - 1].selected && popupMenu_)
        popupMenu_->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

#include "thumbnail_strip.moc"
