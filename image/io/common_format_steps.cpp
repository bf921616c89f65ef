// The I/O component's steps of the common raster formats (BMP, PNG, PCX,
// GIF): each calls its filter and adds what the component does around it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_utils.h"
#include "image/formats/bmp_filter.h"
#include "image/formats/gif_filter.h"
#include "image/formats/le_bytes.h"
#include "image/formats/pcx_filter.h"
#include "image/formats/png_filter.h"
#include "image/io/dorozuv_io.h"
#include "image/io/format_steps.h"
#include "platform/base/stream.h"

namespace endo::image {

void ReadBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>&) {
  IEReadBMPStream(stream, bitmap, 0, io.Params(), progress, paramsOnly, false);
}

void WriteBMPSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteBMPStream(stream, bitmap, io.Params(), progress);
}

// The background the file names becomes the component's.
void ReadPNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  IEReadPNGStream(stream, bitmap, io.Params(), progress, paramsOnly, mask, false);
  if (!paramsOnly) io.SetBackground(IERGBToColor(IEPackRGB(io.Params().PNGBackground)));
}

// An alpha channel goes to the writer as a mask.
void WritePNGSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  std::unique_ptr<TIEMask> mask;
  if (bitmap.HasAlphaChannel()) {
    mask = std::make_unique<TIEMask>();
    bitmap.GetAlphaChannel()->SyncFull();
    bitmap.GetAlphaChannel()->CopyToMask(*mask);
  }
  IEWritePNGStream(stream, bitmap, io.Params(), progress, mask.get());
}

// A PCX stream may start with a stream header: "PCX2" and the data's
// length in 12 bytes, or the older 4 bytes "PCX" and a zero. Raw PCX data
// starts with the byte 10, so the tag is recognised whatever StreamHeaders
// says; without one the data runs to the stream's end.
void ReadPCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>&) {
  const int64_t start = stream.Position();
  uint8_t h[12] = {};
  const int64_t got = stream.Read(h, 12);
  int64_t length = stream.Size() - start;
  int64_t end = -1;
  if (got >= 4 && std::memcmp(h, "PCX", 3) == 0) {
    if (got == 12 && std::memcmp(h, "PCX2", 5) == 0) {
      length = std::min<int64_t>(LE32(h + 8), stream.Size() - start - 12);
      end = start + 12 + length;
    } else {
      stream.SetPosition(start + 4);
      length = stream.Size() - start - 4;
    }
  } else {
    stream.SetPosition(start);
  }
  IEReadPCXStream(stream, bitmap, io.Params(), length, progress, paramsOnly);
  if (end >= 0) stream.SetPosition(end);
}

void WritePCXSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave) {
  if (!(streamSave && io.StreamHeaders())) {
    IEWritePCXStream(stream, bitmap, io.Params(), progress);
    return;
  }
  WriteWithStreamHeader(stream, "PCX2", [&] { IEWritePCXStream(stream, bitmap, io.Params(), progress); });
}

namespace {

// A GIF animation played up to one frame: colours and opacity of the
// logical screen.
class GIFCanvas {
 public:
  void Prepare(int width, int height, TRGB background) {
    if (width_ >= width && height_ >= height) return;
    const int w = std::max(width, width_), h = std::max(height, height_);
    std::vector<uint8_t> rgb(size_t(w) * h * 3), alpha(size_t(w) * h, 0);
    for (size_t i = 0; i < alpha.size(); ++i) std::memcpy(&rgb[i * 3], &background, 3);
    for (int y = 0; y < height_; ++y) {
      std::memcpy(&rgb[size_t(y) * w * 3], &rgb_[size_t(y) * width_ * 3], size_t(width_) * 3);
      std::memcpy(&alpha[size_t(y) * w], &alpha_[size_t(y) * width_], size_t(width_));
    }
    rgb_.swap(rgb);
    alpha_.swap(alpha);
    width_ = w;
    height_ = h;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Disposal 2: the frame's rectangle goes back to the background, transparent.
  void Clear(int left, int top, int width, int height, TRGB background) {
    for (int y = std::max(top, 0); y < std::min(top + height, height_); ++y)
      for (int x = std::max(left, 0); x < std::min(left + width, width_); ++x) {
        std::memcpy(&rgb_[(size_t(y) * width_ + x) * 3], &background, 3);
        alpha_[size_t(y) * width_ + x] = 0;
      }
  }
  // Draws the opaque pixels of a 24-bit frame; they become opaque here.
  void Draw(TIEBitmap& frame, TIEMask* mask, int left, int top) {
    ScopedAccess reading(frame, kAccessRead);
    for (int y = 0; y < frame.Height() && top + y < height_; ++y) {
      const uint8_t* s = frame.GetScanline(y);
      const uint8_t* m = mask != nullptr ? mask->GetScanline(y) : nullptr;
      for (int x = 0; x < frame.Width() && left + x < width_; ++x) {
        if (m != nullptr && m[x] == 0) continue;
        const size_t at = size_t(top + y) * width_ + size_t(left + x);
        std::memcpy(&rgb_[at * 3], s + x * 3, 3);
        alpha_[at] = 255;
      }
    }
  }
  void CopyTo(TIEBitmap& bitmap, std::unique_ptr<TIEMask>& mask) const {
    bitmap.Allocate(width_, height_, ie24RGB);
    mask = std::make_unique<TIEMask>();
    mask->Allocate(width_, height_, 8);
    mask->SetFull(false);
    ScopedAccess writing(bitmap, kAccessWrite);
    for (int y = 0; y < height_; ++y) {
      std::memcpy(bitmap.GetScanline(y), &rgb_[size_t(y) * width_ * 3], size_t(width_) * 3);
      std::memcpy(mask->GetScanline(y), &alpha_[size_t(y) * width_], size_t(width_));
    }
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> rgb_, alpha_;
};

}  // namespace

// The image GIFImageIndex as it looks when the animation is played from its
// first frame: each frame drawn over what the earlier ones and their
// disposals left. A file of one image is read once as it is.
void ReadGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                  std::unique_ptr<TIEMask>& mask) {
  TIOParamsVals& p = io.Params();
  int count = 0;
  if (paramsOnly) {
    IEReadGIFStream(stream, bitmap, count, p, progress, true, mask, false);
    return;
  }
  const int64_t start = stream.Position();
  const int target = p.GIFImageIndex;
  TFilterProgress quiet = progress;
  quiet.OnProgress = nullptr;
  GIFCanvas canvas;
  int prevDisposal = 0, prevLeft = 0, prevTop = 0, prevWidth = 0, prevHeight = 0;
  for (int i = 0;; ++i) {
    TIEBitmap frame;
    std::unique_ptr<TIEMask> frameMask;
    stream.SetPosition(start);
    p.GIFImageIndex = i;
    IEReadGIFStream(stream, frame, count, p, quiet, false, frameMask, false);
    if (frame.IsEmpty()) break;
    // A frame the reader refused (a cut file) still shows what it decoded,
    // and the animation stops there.
    const bool stopped = progress.Aborted();
    if (count == 1) {
      bitmap.Assign(frame);
      mask = std::move(frameMask);
      break;
    }
    if (frame.PixelFormat() != ie24RGB) frame.ConvertTo(ie24RGB);
    if (prevDisposal == 2) canvas.Clear(prevLeft, prevTop, prevWidth, prevHeight, p.GIFBackground);
    // The logical screen is announced by the file: the pixel limit holds for
    // it as for any picture, before the canvas is allocated. The canvas only
    // grows, so the limit is for what it grows to (a wide frame and then a
    // tall one make a large canvas).
    const int64_t screenWidth =
        std::max<int64_t>({p.GIFScreenWidth, int64_t(p.GIFLeft) + frame.Width(), canvas.Width()});
    const int64_t screenHeight =
        std::max<int64_t>({p.GIFScreenHeight, int64_t(p.GIFTop) + frame.Height(), canvas.Height()});
    if (!IEPixelsWithinLimit(screenWidth, screenHeight, progress)) break;
    canvas.Prepare(static_cast<int>(screenWidth), static_cast<int>(screenHeight), p.GIFBackground);
    canvas.Draw(frame, frameMask.get(), p.GIFLeft, p.GIFTop);
    prevDisposal = p.GIFDisposal;
    prevLeft = p.GIFLeft;
    prevTop = p.GIFTop;
    prevWidth = frame.Width();
    prevHeight = frame.Height();
    if (progress.OnProgress) progress.OnProgress(progress.Sender, i * 100 / count);
    if (stopped || i == target || i + 1 == count) {
      canvas.CopyTo(bitmap, mask);
      break;
    }
  }
  p.GIFImageIndex = target;
  io.SetBackground(IERGBToColor(IEPackRGB(p.GIFHasTransparentColor ? p.GIFTransparentColor : p.GIFBackground)));
}

void WriteGIFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWriteGIFStream(stream, bitmap, io.Params(), progress);
}

}  // namespace endo::image
