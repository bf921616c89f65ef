/*
 * Shows one to four pictures chosen in the main window's strip together in a frameless dialog. The
 * command checks the selection, loads the pictures from their files and hands them to the form
 * before showing it modally. The form is looked up by name and may be reused, so layout changes
 * made for one or two pictures must be undone on closing, before the next display.
 */
#include "app/records/show_form.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"

namespace {

constexpr QRect kImage1(16, 33, 483, 336);
constexpr QRect kImage2(518, 33, 483, 336);
constexpr QRect kImage3(16, 385, 483, 336);
constexpr QRect kImage4(518, 385, 483, 336);
constexpr int kPairTop = 185;           // two pictures stand at mid-height
constexpr QSize kSingleSize(985, 688);  // one picture fills almost the window
constexpr int kMaxPictures = 4;

}  // namespace

void TPictureBox::SetPicture(const QImage& image) {
  image_ = image;
  update();
}

// Worked out afresh at each paint, so it follows a resized box. Small pictures are enlarged too:
// 640x480 in a 483x336 box becomes 448x336, with its left edge at 17.
QRect TPictureBox::PictureRect() const {
  if (image_.isNull()) return {};
  const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TPictureBox::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(PictureRect(), image_);
}

Tshow_form::Tshow_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("show_form"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(1028, 732);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(pal);
  setAutoFillBackground(true);
  auto* caption = new QLabel(QStringLiteral("显 示"), this);
  caption->setGeometry(0, 0, 1028, 28);
  caption->setAlignment(Qt::AlignCenter);
  btnKapat = new QPushButton(QStringLiteral("关闭"), this);
  btnKapat->setGeometry(1028 - 72, 2, 68, 24);
  connect(btnKapat, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  auto box = [this](const char* name, const QRect& at) {
    auto* b = new TPictureBox(this);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    return b;
  };
  Image1 = box("Image1", kImage1);
  Image2 = box("Image2", kImage2);
  Image3 = box("Image3", kImage3);
  Image4 = box("Image4", kImage4);
}

void Tshow_form::ShowPictures(const std::vector<QImage>& pictures) {
  TPictureBox* boxes[] = {Image1, Image2, Image3, Image4};
  const size_t n = pictures.size();
  for (size_t i = 0; i < 4; ++i) {
    // Spare boxes get a null image, so they drop the picture of an earlier display.
    boxes[i]->SetPicture(i < n ? pictures[i] : QImage());
    boxes[i]->setVisible(i < n);
  }
  if (n == 2) {
    Image1->move(Image1->x(), kPairTop);
    Image2->move(Image2->x(), kPairTop);
  }
  // The enlarged box covers the places of the other three, which are hidden by now.
  if (n == 1) Image1->resize(kSingleSize);
}

void Tshow_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void Tshow_form::FormActivate() { move(2, 34); }

// Only these two boxes are ever moved or resized; the other two keep their places from the
// constructor.
void Tshow_form::FormClose() {
  Image1->setGeometry(kImage1);
  Image2->setGeometry(kImage2);
}

// The close button and QDialog's own accept and reject, Escape included, end here, so the layout
// is restored whichever is used.
void Tshow_form::done(int result) {
  FormClose();
  QDialog::done(result);
}

void SpeedButton16Click(TForm1& form) {
  TThumbnailStrip* strip = form.Strip();
  const std::vector<int> selected = strip->SelectedSlots();
  if (selected.empty() || selected.size() > kMaxPictures) {
    MessageDlg(QStringLiteral("没有选择合适图像！"), mtWarning, mbYes, &form);
    return;
  }
  if (!form.SelectedPicturesAreOwn()) return;
  auto* show = endo::Application()->FindOrCreate<Tshow_form>(QStringLiteral("show_form"));
  if (!show) return;
  std::vector<QImage> pictures;
  // An unreadable file gives a null image, which still takes a box but paints nothing.
  for (int n : selected) pictures.emplace_back(strip->Picture(n).FilePath);
  show->ShowPictures(pictures);
  endo::ShowModal(show);
  strip->ClearSelection();
}
