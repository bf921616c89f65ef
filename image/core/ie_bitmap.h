#pragma once
// TIEBitmap: the raster image of the image library. Pixels live in memory
// (one block, rows bottom-up), in a temporary file (one row mapped at a time)
// or in a wrapped host bitmap (QImage). Every access goes through
// GetScanline(row), so the same row loops serve all three locations.
//
// Sizes and row offsets are 64-bit; a width × height × bits that does not fit
// the model raises ERangeError, exhausted memory raises EOutOfMemory.
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_file_buffer.h"
#include "image/core/ie_types.h"
#include "platform/base/exception.h"

class QImage;
class TIEMask;

// Bits per pixel of each TIEPixelFormat (indexed by the format byte).
inline constexpr int IEBitsPerPixel[7] = {0, 1, 8, 8, 16, 24, 32};

// Abstract raster interface (also implemented by the DIB-section bitmap).
class TIEBaseBitmap {
 public:
  virtual ~TIEBaseBitmap() = default;
  virtual uint8_t* GetScanline(int Row) = 0;
  virtual int GetBitCount() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int GetRowLen() = 0;
  virtual void Allocate(int Width, int Height, TIEPixelFormat PixelFormat) = 0;
  virtual void Assign(TIEBaseBitmap* Source) = 0;
};

// Hooks filled by the processing modules that provide the heavy kernels
// (colour quantiser, resamplers). Without them the bitmap uses its own
// simpler fallbacks (exact or 3-3-2 palette; nearest-neighbour drawing).
struct TIEBitmapKernels {
  // Fills Dest (already allocated ie8p, same size) from Source (ie24RGB)
  // with at most Colors palette entries.
  void (*Quantize)(class TIEBitmap& Source, class TIEBitmap& Dest, int Colors) = nullptr;
  // Resamples Source (ie24RGB or ie1g) into Dest (allocated ie24RGB) with Filter.
  void (*ResampleRGB24)(class TIEBitmap& Source, class TIEBitmap& Dest, TResampleFilter Filter) = nullptr;
  void (*ResampleBW)(class TIEBitmap& Source, class TIEBitmap& Dest, TResampleFilter Filter) = nullptr;
  // Resamples an ie8g alpha channel into Dest (allocated ie8g).
  void (*ResampleGray8)(class TIEBitmap& Source, class TIEBitmap& Dest, TResampleFilter Filter) = nullptr;
  // Box reduction of the inclusive rectangle of an ie1g Source into Dest (ie24RGB).
  void (*ShrinkBWToRGB24)(class TIEBitmap& Source, int X1, int Y1, int X2, int Y2, class TIEBitmap& Dest) = nullptr;
};
TIEBitmapKernels& IEBitmapKernels();

// What the bitmap needs of a host-bitmap library (the ieTBitmap location).
// The Qt part of the image core installs it; a program without it keeps
// ieTBitmap requests in memory.
struct TIEHostBitmapOps {
  void (*Release)(class TIEBitmap& Bitmap);
  void (*Allocate)(class TIEBitmap& Bitmap);
  void (*Reshape)(class TIEBitmap& Bitmap, int Width, int Height, TIEPixelFormat PixelFormat);
  void (*Sync)(class TIEBitmap& Bitmap);
  void (*SyncPalette)(class TIEBitmap& Bitmap);
  void (*AssignInto)(class TIEBitmap& Dest, class TIEBitmap& Source);
};
void IESetHostBitmapOps(const TIEHostBitmapOps* Ops);
bool IEHasHostBitmap();

// Process-wide memory-threshold override: -1 (the default) means "half of the
// free physical memory when the bitmap is created".
extern int64_t IEMemoryThresholdOverride;
// Process-wide directory for temporary files; empty means the system's.
extern std::string IETempDirectory;

class TIEBitmap final : public TIEBaseBitmap {
 public:
  TIEBitmap();
  // Alpha-channel bitmap: ie8g, IsAlphaChannel, filled with 255 (Full).
  static std::unique_ptr<TIEBitmap> CreateAsAlpha(int Width, int Height, TIELocation Location);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // --- raster interface ---------------------------------------------------
  // Row address. ieMemory: inline; ieFile: only the address returned last is
  // valid; ieTBitmap: the host bitmap's scanline.
  // Debug builds assert that Row (and X, for the pixel reads below) lies in
  // the picture; release builds keep the plain row arithmetic.
  uint8_t* GetScanline(int Row) final {
    assert(Row >= 0 && Row < height_ && "row outside the bitmap");
    if (location_ == ieMemory) return memory_ + rowLen_ * static_cast<int64_t>(height_ - 1 - Row);
    return ScanlineSlow(Row);
  }
  uint8_t* Scanline(int Row) { return GetScanline(Row); }
  int GetBitCount() final;
  int GetHeight() final;
  int GetWidth() final;
  TIEPixelFormat GetPixelFormat() final;
  int GetRowLen() final;
  // Frees the old content and allocates new, uninitialised pixels.
  void Allocate(int Width, int Height, TIEPixelFormat PixelFormat) final;
  // Copy of size, format, rows, palette, alpha channel, Full and BWMethod
  // from a TIEBitmap (any other raster: its rows and format).
  void Assign(TIEBaseBitmap* Source) final;
  void Assign(TIEBitmap& Source) { Assign(static_cast<TIEBaseBitmap*>(&Source)); }
  // Copy from a host bitmap (CopyFromTBitmap).
  void Assign(const QImage& Source);

  // --- properties ---------------------------------------------------------
  int Width() { return GetWidth(); }
  int Height() { return GetHeight(); }
  TIEPixelFormat PixelFormat() { return GetPixelFormat(); }
  int BitCount() { return GetBitCount(); }
  int RowLen() { return GetRowLen(); }
  TIELocation Location() const { return location_; }
  // Moves the pixels to another location (the memory threshold applies).
  void SetLocation(TIELocation NewLocation);
  // Size change keeping the top-left content (the alpha channel follows).
  void SetWidth(int W);
  void SetHeight(int H);
  // Converts the pixels when the format differs.
  void SetPixelFormat(TIEPixelFormat PixelFormat);
  TRGB* Palette() { return palette_.empty() ? nullptr : palette_.data(); }
  int PaletteCount() const { return paletteCount_; }
  bool Full() const { return full_; }
  void SetFull(bool v) { full_ = v; }
  bool IsAlphaChannel() const { return isAlphaChannel_; }
  bool IsEmpty() { return GetWidth() <= 0 || GetHeight() <= 0 || GetPixelFormat() == ieNull; }
  // Bytes of pixel data (RowLen × Height).
  int64_t DataSize() { return static_cast<int64_t>(GetRowLen()) * GetHeight(); }

  // Plain settings (fields).
  uint8_t Access = 3;         // ieFile rows: kAccessRead | kAccessWrite (see below)
  uint8_t BWMethod = 1;       // conversion to ie1g: 1 threshold, 0 ordered dither
  int QuantizerColors = 256;  // colours when converting to ie8p
  double DisplayMin = 0;      // display range of grey and float images
  double DisplayMax = 0;
  int Contrast = 0;             // contrast applied when drawing
  int RowAlignment = 32;        // bits
  int64_t MemoryThreshold = 0;  // bytes; above it pixels go to a temporary file

  // Channel offsets (red, green, blue, fourth) added when drawing.
  int ChannelOffset(int Index) const { return (Index >= 0 && Index < 4) ? channelOffset_[Index] : 0; }
  void SetChannelOffset(int Index, int Value);
  bool ChannelOffsetsEnabled() const { return channelOffsetsEnabled_; }

  // --- storage ------------------------------------------------------------
  void FreeImage();
  void AllocateStorage();
  void ReleaseMappedRows();
  // Moves the whole content into Dest; this bitmap is left empty.
  void TransferTo(TIEBitmap& Dest);
  // As Assign, without the alpha channel and BWMethod; Full false.
  void CopyImageFrom(TIEBitmap& Source);
  // Clipped rectangle copy into Dest (equal formats; ie1g into ie24RGB).
  void CopyRectTo(TIEBitmap& Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height);
  void Resize(int NewWidth, int NewHeight, double FillValue, double AlphaFillValue, int HorizAlign, int VertAlign);
  void MoveRect(int X1, int Y1, int X2, int Y2, int DestX, int DestY, double FillValue);
  void Fill(double Value);
  void FillRect(int X1, int Y1, int X2, int Y2, double Value);
  void SyncFull();
  TIEFileBuffer& FileBuffer() { return *fileBuffer_; }

  // --- palette ------------------------------------------------------------
  TRGB GetPaletteEntry(int Index) const;
  void SetPaletteEntry(int Index, uint32_t PackedRGB);
  void SyncTBitmapPalette();

  // --- pixels -------------------------------------------------------------
  uint8_t GetByte(int X, int Y) {
    assert(X >= 0 && X < rowLen_ && "byte outside the row");
    return GetScanline(Y)[X];
  }
  TRGB GetPixelRGB(int X, int Y);

  // --- alpha channel ------------------------------------------------------
  // The alpha channel, created (all 255) on first use; nullptr on an alpha channel.
  TIEBitmap* GetAlphaChannel();
  TIEBitmap* AlphaChannel() { return GetAlphaChannel(); }
  bool HasAlphaChannel() const { return alpha_ != nullptr; }
  void RemoveAlphaChannel();
  uint8_t GetAlphaValue(int X, int Y);

  // --- masks and other rasters --------------------------------------------
  void CopyFromMask(TIEMask* Mask);
  void CopyToMask(TIEMask& Mask);
  void CopyFromDibbitmap(TIEBaseBitmap* Source);
  // Works directly on a caller's bottom-up memory block (not freed here).
  void EncapsulateMemory(uint8_t* Data, int Width, int Height, TIEPixelFormat PixelFormat, bool FreeFirst);

  // --- conversion ---------------------------------------------------------
  void ConvertPixelFormat(TIEPixelFormat PixelFormat);
  void ConvertTo(TIEPixelFormat PixelFormat) { SetPixelFormat(PixelFormat); }

  // --- host bitmap (QImage) -----------------------------------------------
  // Dest becomes a copy of the image (Mono, Indexed8 or BGR888).
  void CopyToTBitmap(QImage& Dest);
  // The image becomes a copy of Source.
  void CopyFromTBitmap(const QImage& Source);
  // Works directly on a caller's QImage (Mono, Indexed8 or BGR888); the
  // caller keeps it alive and must not detach it while wrapped.
  void EncapsulateTBitmap(QImage* Bitmap, bool FreeFirst);
  // Switches to ieTBitmap and returns the host bitmap (paint on it with a
  // QPainter, then release the painter before reading rows).
  QImage* GetVclBitmap();
  QImage* GetCanvas() { return GetVclBitmap(); }
  void SyncWithTBitmap();

  // Draws the source rectangle stretched onto the destination rectangle of a
  // 24-bit host bitmap (Dest is made Format_BGR888 when it is not).
  // RowPtrs/ColMap/RowMap: nullptr or empty = built here; when FreeCaches is
  // false, the arrays built here are handed back through the pointers.
  // ClipRect: inclusive destination clip, nullptr = none. Transparency 0..255.
  void RenderToTBitmap(QImage& Dest, std::vector<uint8_t*>* RowPtrs, std::vector<int>* ColMap, std::vector<int>* RowMap,
                       const TIERect* ClipRect, int DestX, int DestY, int DestW, int DestH, int SrcX, int SrcY,
                       int SrcW, int SrcH, bool UseAlpha, bool RepeatRows, int Transparency, TResampleFilter ZoomFilter,
                       bool FreeCaches, uint8_t BlendOp);
  // Shorthand: whole image, no caches, no clip.
  void RenderToTBitmap(QImage& Dest, int DestX, int DestY, int DestW, int DestH, int SrcX, int SrcY, int SrcW, int SrcH,
                       bool UseAlpha = false, int Transparency = 255, TResampleFilter ZoomFilter = rfNone,
                       uint8_t BlendOp = 0);

  // Internal: plain C++ renderer into rows of a 24-bit destination (used by
  // RenderToTBitmap and by tests/benches without a QImage).
  struct TRenderTarget {
    uint8_t** Rows = nullptr;  // Height row addresses, top-down
    int Width = 0;
    int Height = 0;
  };
  void RenderToRows(const TRenderTarget& Dest, std::vector<uint8_t*>* RowPtrs, std::vector<int>* ColMap,
                    std::vector<int>* RowMap, const TIERect* ClipRect, int DestX, int DestY, int DestW, int DestH,
                    int SrcX, int SrcY, int SrcW, int SrcH, bool UseAlpha, bool RepeatRows, int Transparency,
                    TResampleFilter ZoomFilter, bool FreeCaches, uint8_t BlendOp);

 private:
  friend struct TIEHostBitmapLibrary;
  // The host-bitmap side (ie_bitmap_qt.cpp), reached through TIEHostBitmapOps.
  void HostRelease();
  void HostAllocate();
  void HostReshape(int Width, int Height, TIEPixelFormat PixelFormat);
  void HostSync();
  void HostSyncPalette();
  void HostAssignInto(TIEBitmap& Source);

  uint8_t* ScanlineSlow(int Row);
  // Takes the owned memory block when it can hold Size bytes and is not much
  // larger; nullptr otherwise. The caller owns the block then.
  uint8_t* TakeReusableBlock(int64_t Size, int64_t& Capacity);
  void AllocateStorageIn(uint8_t* Block, int64_t Capacity);
  // Takes over the storage of a bitmap built completely beforehand (the
  // old content is dropped only once the new one exists).
  void AdoptStorage(TIEBitmap& Built);
  // Location request and threshold of this bitmap, for a bitmap built to replace it.
  void PrepareLike(TIEBitmap& Built) const;
  static void CopyAllRows(TIEBitmap& Source, TIEBitmap& Dest);
  void AssignIntoHost(TIEBitmap& Source);
  void ReleaseHostBitmap();
  void ResetFields();
  void AllocateTBitmapStorage();
  void RebuildRowCache();
  void ConvertRows(TIEBitmap& Source);
  bool ConvertInMemory(TIEPixelFormat To);
  void ReshapeHostBitmap(int Width, int Height, TIEPixelFormat PixelFormat);
  void SetWidthHeight(int W, int H);
  void AlignContent(int W, int H, int NewWidth, int NewHeight, double FillValue, int HorizAlign, int VertAlign);
  void FillResizeMargins(int W, int H, int NewWidth, int NewHeight, double FillValue, int HorizAlign, int VertAlign);

  std::unique_ptr<TIEFileBuffer> fileBuffer_;
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  uint8_t* rowWindow_ = nullptr;  // ieFile: block of the row handed out last
  int64_t rowLen_ = 0;
  TIEPixelFormat pixelFormat_ = ieNull;
  std::vector<TRGB> palette_;
  int paletteCount_ = 0;
  std::unique_ptr<TIEBitmap> alpha_;
  bool isAlphaChannel_ = false;
  uint8_t* memory_ = nullptr;
  int64_t capacity_ = 0;  // bytes of the owned block at memory_ (may exceed the pixels)
  QImage* host_ = nullptr;
  std::vector<uint8_t*> rowCache_;
  TIELocation location_ = ieFile;
  bool full_ = false;
  bool hostNotOwned_ = false;
  bool memoryNotOwned_ = false;
  int channelOffset_[4] = {0, 0, 0, 0};
  bool channelOffsetsEnabled_ = false;
};

// Bits of TIEBitmap::Access: what happens to a row of a file-located bitmap
// when it is mapped (read from the file) and released (written back).
enum : uint8_t { kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = kAccessRead | kAccessWrite };

// Sets a bitmap's Access for a scope. On leaving it, also by an exception,
// the mapped row is released (written back as it was mapped) and Access is
// restored.
class ScopedAccess {
 public:
  ScopedAccess(TIEBitmap& Bitmap, uint8_t Access) : bitmap_(Bitmap), saved_(Bitmap.Access) { Bitmap.Access = Access; }
  ~ScopedAccess() {
    bitmap_.ReleaseMappedRows();
    bitmap_.Access = saved_;
  }
  ScopedAccess(const ScopedAccess&) = delete;
  ScopedAccess& operator=(const ScopedAccess&) = delete;

 private:
  TIEBitmap& bitmap_;
  uint8_t saved_;
};

// True for an ie8p palette of greys only or an ie24RGB image of greys only;
// true for every other format.
bool IEIsGrayScale(TIEBitmap& Bitmap);

// Row length in bytes (64-bit, refuses sizes the model cannot hold).
int64_t IECheckedRowLen(int Width, int BitCount, int Align);

// Free physical memory in bytes as the operating system reports it.
int64_t IEAvailablePhysMemory();
