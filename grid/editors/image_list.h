#pragma once
// TImageList: the images of key-list cells, titles and the data-aware edit's
// image, all of one size.
#include <QImage>
#include <algorithm>
#include <vector>

class TImageList {
 public:
  explicit TImageList(int count = 0) : count_(count) {}
  int Count() const { return std::max(count_, int(images_.size())); }
  void Add(const QImage& image) { images_.push_back(image); }
  // Null when the index holds no image.
  const QImage* Image(int index) const {
    return index >= 0 && index < int(images_.size()) ? &images_[size_t(index)] : nullptr;
  }
  int Width() const { return images_.empty() ? 16 : images_[0].width(); }
  int Height() const { return images_.empty() ? 16 : images_[0].height(); }

 private:
  int count_;
  std::vector<QImage> images_;
};
