#pragma once
// The image a data-aware edit shows at its left edge, from an image list.
#include <QRect>
#include <functional>

class QPainter;
class TImageList;

class TEditImageEh {
 public:
  TEditImageEh() = default;
  TEditImageEh(const TEditImageEh&) = delete;
  TEditImageEh& operator=(const TEditImageEh&) = delete;

  TImageList* Images() const { return images_; }
  void SetImages(TImageList* v);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  bool UseImageHeight() const { return useImageHeight_; }
  void SetUseImageHeight(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  // 0: the image list's width.
  int Width() const { return width_; }
  void SetWidth(int v);
  // Copies Images, ImageIndex, Visible and Width.
  void Assign(const TEditImageEh& source);

  // Pixels the image takes at the edit's edge: its width plus 4, 0 while
  // it is hidden or has no images.
  int ImageWidth() const;
  // Draws the image centred in area shrunk by (2, 1), clipped to it.
  void Paint(QPainter& p, const QRect& area) const;

  // The edit hears every change (it lays out its text and buttons again).
  std::function<void(TEditImageEh*)> OnChanged;

 private:
  void Changed();
  TImageList* images_ = nullptr;
  int imageIndex_ = 0;
  bool useImageHeight_ = true;
  bool visible_ = false;
  int width_ = 0;
};
