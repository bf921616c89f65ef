#pragma once
// TIEMask: a 1-bit or 8-bit raster of an image's size with a running bounding
// box of the pixels set. Rows are bottom-up and 32-bit aligned, the same
// layout as an ie1g/ie8g TIEBitmap in memory, so rows copy byte for byte.
#include <climits>
#include <cstdint>
#include <vector>

class TIEBitmap;
class QPainter;
class QImage;
struct TIERect;

class TIEMask {
 public:
  TIEMask() = default;
  ~TIEMask() = default;
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  void Allocate(int Width, int Height, int BitsPerPixel);
  void FreeBits();
  uint8_t* GetScanline(int Row) { return bits_.data() + static_cast<int64_t>(rowLen_) * (height_ - 1 - Row); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitsPerPixel() const { return bitsPerPixel_; }
  int RowLen() const { return rowLen_; }
  bool Full() const { return full_; }
  void SetFull(bool v) { full_ = v; }

  int BoxLeft = INT_MAX;
  int BoxTop = INT_MAX;
  int BoxRight = 0;
  int BoxBottom = 0;

  void SetPixel(int X, int Y, int Value);
  int GetPixel(int X, int Y);
  bool IsPixelSet(int X, int Y) { return GetPixel(X, Y) != 0; }
  void Fill(int Value);
  void Clear();
  bool IsEmpty() const { return BoxLeft == INT_MAX; }
  // Fills X1..X2 on row Y (clipped; a row outside goes to the nearest border
  // row); returns the pixels written.
  int FillSpan(int Value, int X1, int X2, int Y);
  // Points: Count (X, Y) pairs; X = 1048575 separates polygons.
  void FillPolygons(int Value, const int* Points, int Count);
  void FillPolygon(int Value, const int* Points, int N);
  void Translate(int& DX, int& DY, bool Clip);

  // Copies pixels of the box from Source into Dest through the mask.
  void CopyMaskedPixels(TIEBitmap& Dest, TIEBitmap& Source, bool DestCropped, bool SourceCropped, bool CopyAlpha);
  void CopyMaskedAlpha(TIEBitmap& Dest, TIEBitmap& Source, bool SourceCropped, bool DestCropped);

  // Drawing on a canvas (QPainter/QImage). The view geometry is the visible
  // source rectangle (SrcX, SrcY, SrcW, SrcH) shown at ShowW × ShowH.
  void DrawInverted(QImage& Canvas, int DestX, int DestY, int DestW, int DestH, int SrcX, int SrcY, int SrcW, int SrcH);
  void DrawOutline(QPainter& Canvas, int DestX, int DestY, uint32_t Color1, uint32_t Color2, int Phase, int SrcX,
                   int SrcY, int SrcW, int SrcH, int ShowW, int ShowH);
  void ShadeUnselected(QImage& Bitmap, int DestX, int DestY, int SrcX, int SrcY, int SrcW, int SrcH, int ShowW,
                       int ShowH);

 private:
  void ClampBox();
  void UnsetBox() {
    BoxLeft = BoxTop = INT_MAX;
    BoxRight = BoxBottom = 0;
  }
  // Scaled copy of the box area into the outline buffer; returns false when nothing to draw.
  bool StretchToBuffer(int SrcX, int SrcY, int SrcW, int SrcH, int ShowW, int ShowH);

  int width_ = 0;
  int height_ = 0;
  int bitsPerPixel_ = 0;
  int rowLen_ = 0;
  std::vector<uint8_t> bits_;
  bool full_ = false;
  // Outline buffer: one byte per shown pixel (0 or not), top-down.
  std::vector<uint8_t> buffer_;
  int bufW_ = 0;
  int bufH_ = 0;
  int bufX1_ = 0, bufY1_ = 0, bufX2_ = -1, bufY2_ = -1;  // buffer area covering the box
};
