/*
 * Holds the settings of an edit's image and draws it. A setter that receives a new value stores it
 * and calls Changed(), which passes this object to OnChanged if one is set; setting the current
 * value again stays silent. ImageWidth and Paint read the settings at each call.
 */
#include "grid/editors/edit_image.h"

#include <QPainter>

#include "grid/editors/image_list.h"

void TEditImageEh::Changed() {
  if (OnChanged) OnChanged(this);
}

void TEditImageEh::SetImages(TImageList* v) {
  if (v == images_) return;
  images_ = v;
  Changed();
}

void TEditImageEh::SetImageIndex(int v) {
  if (v == imageIndex_) return;
  imageIndex_ = v;
  Changed();
}

void TEditImageEh::SetUseImageHeight(bool v) {
  if (v == useImageHeight_) return;
  useImageHeight_ = v;
  Changed();
}

void TEditImageEh::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}

void TEditImageEh::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  Changed();
}

void TEditImageEh::Assign(const TEditImageEh& s) {
  if (&s == this) return;
  images_ = s.images_;
  imageIndex_ = s.imageIndex_;
  visible_ = s.visible_;
  width_ = s.width_;
  Changed();
}

int TEditImageEh::ImageWidth() const {
  if (!visible_ || !images_) return 0;
  // With width_ 0 and 16-pixel images this gives 16 + 4 = 20; the 4 matches the 2 pixels Paint
  // leaves free on each side.
  return (width_ > 0 ? width_ : images_->Width()) + 4;
}

void TEditImageEh::Paint(QPainter& p, const QRect& area) const {
  if (!visible_ || !images_ || imageIndex_ < 0) return;
  const QImage* image = images_->Image(imageIndex_);
  if (!image || image->isNull()) return;
  const QRect r = area.adjusted(2, 1, -2, -1);
  if (r.isEmpty()) return;
  p.save();
  p.setClipRect(r);
  // An image larger than r gets a negative offset: 24 pixels in 16 starts at -4, so the clip cuts
  // both sides evenly.
  p.drawImage(QPoint(r.left() + (r.width() - image->width()) / 2, r.top() + (r.height() - image->height()) / 2),
              *image);
  p.restore();
}
