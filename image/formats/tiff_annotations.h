#pragma once
// Imaging annotations of a TIFF page (tag 32932): marks such as lines, text
// and embedded images drawn over the picture. The library carries them with
// the page (reader, parameter block, writer); it does not draw them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TIEBitmap;

// Screen resolution (pixels per inch, vertical and horizontal) the marks'
// placement data and font scale refer to.
extern int IEAnnotScreenPixelsPerInchX;
extern int IEAnnotScreenPixelsPerInchY;

// One mark.
class TIEImagingObject {
 public:
  static constexpr int kAttributesSize = 164;

  TIEImagingObject();
  ~TIEImagingObject();
  TIEImagingObject(const TIEImagingObject&) = delete;
  TIEImagingObject& operator=(const TIEImagingObject&) = delete;
  void Assign(const TIEImagingObject& Source);

  // The mark's attributes, kept and written as they are; the system reads
  // the mark type (bytes 0-3) and the font height (bytes 48-51).
  uint8_t Attributes[kAttributesSize] = {};
  int MarkType() const;
  void SetMarkType(int Value);
  int FontHeight() const;
  void SetFontHeight(int Value);

  // Points of lines (types 3 and 4); text of text marks (types 7 to 10);
  // image of image marks (type 1).
  std::vector<std::pair<int32_t, int32_t>> Points;
  bool HasText = false;
  std::string Text;
  std::unique_ptr<TIEBitmap> Image;
};

class TIEImagingAnnot {
 public:
  TIEImagingAnnot() = default;
  ~TIEImagingAnnot();
  TIEImagingAnnot(const TIEImagingAnnot&) = delete;
  TIEImagingAnnot& operator=(const TIEImagingAnnot&) = delete;

  int Count() const { return int(objects_.size()); }
  TIEImagingObject& Object(int Index) { return *objects_.at(size_t(Index)); }
  // Appends a new empty mark and returns it.
  TIEImagingObject& Add();
  void Clear();
  void Assign(const TIEImagingAnnot& Source);
  // Replaces the marks by those of an annotation block; a damaged block
  // keeps the marks read before the damage. Changed becomes false.
  void LoadFromBuffer(const void* Data, int64_t Length);
  // The annotation block; empty when there are no marks.
  std::vector<uint8_t> SaveToBuffer() const;

  bool Changed = false;

 private:
  std::vector<std::unique_ptr<TIEImagingObject>> objects_;
};
