// AVI frame reading of the I/O component, through the capture layer's AVI
// reader (FFmpeg): open a file, read any frame into the bitmap, close it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/job_end.h"
#include "platform/base/scoped_value.h"
#include "platform/video/avi_file.h"

// Milliseconds per frame, truncated, in 64 bits: a stream header's scale
// may be any 32-bit value, and the delay of a very slow stream is held at the
// largest int. A stream without a rate gives 0.
int AVIFrameDelayOf(int64_t rate, int64_t scale) {
  if (rate <= 0 || scale <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(scale * 1000 / rate, INT_MAX));
}

int TDorozUvIO::OpenAVIFile(const std::string& FileName) {
  CloseAVIFile();
  params_->AVIFrameCount = 0;
  params_->FileName = FileName;
  params_->FileType = 0;
  try {
    avi_ = std::make_unique<endo::video::AviReader>(FileName);
  } catch (const std::exception& e) {
    AbortReason = e.what();
    AbortFlag = true;
    return 0;
  }
  aviRate_ = avi_->Rate();
  aviScale_ = avi_->Scale();
  params_->AVIFrameCount = static_cast<int>(avi_->FrameCount());
  params_->AVIFrameDelay = 0;
  return params_->AVIFrameCount;
}

void TDorozUvIO::CloseAVIFile() { avi_.reset(); }

void TDorozUvIO::LoadAVIFrame(int Index) {
  if (QueueJob(iejInteger, [this, Index] { LoadAVIFrame(Index); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  if (!CheckBitmap()) return;
  if (!avi_) {
    progress.Refuse("no AVI file is open");
    return;
  }
  const int64_t count = avi_->FrameCount();
  if (Index < 0 || Index >= count) {
    progress.Refuse("frame " + std::to_string(Index) + " is outside the " + std::to_string(count) +
                    " frames of the file");
    return;
  }
  TIOParamsVals& p = *params_;
  p.AVIFrameCount = static_cast<int>(count);
  p.AVIFrameDelay = AVIFrameDelayOf(aviRate_, aviScale_);

  const int width = avi_->Width(), height = avi_->Height();
  try {
    avi_->DecodeFrame(Index);
  } catch (const std::exception& e) {
    progress.Refuse(e.what());  // the frame does not decode: the image stays
    return;
  }
  TIEBitmap& bmp = *workBitmap_;
  const int bits = avi_->BitCount();
  if (bits == 1) {
    // A 1-bit frame stays 1-bit: the lighter of its two colours is white.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> block(static_cast<size_t>(stride) * height);
    const auto row = [&](int y) { return &block[static_cast<size_t>(y) * stride]; };
    avi_->ConvertFrame(row);
    const auto luminance = [](const uint8_t* bgr) { return bgr[2] * 30 + bgr[1] * 59 + bgr[0] * 11; };
    int darkest = INT_MAX, lightest = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int l = luminance(row(y) + size_t(x) * 3);
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
      }
    // One colour only: white when it is light.
    const int threshold = lightest > darkest ? (darkest + lightest + 1) / 2 : 12800;
    bmp.Allocate(width, height, ie1g);
    for (int y = 0; y < height; ++y) {
      uint8_t* out = bmp.GetScanline(y);
      std::memset(out, 0, size_t(bmp.RowLen()));
      for (int x = 0; x < width; ++x)
        if (luminance(row(y) + size_t(x) * 3) >= threshold) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  } else {
    // The decoded frame is converted straight into the bitmap's rows.
    bmp.Allocate(width, height, ie24RGB);
    avi_->ConvertFrame([&bmp](int y) { return bmp.GetScanline(y); });
  }
  // The stored depth gives the samples: 1, 4 and 8 bits are one sample of
  // that many bits (palette frames drawn in 24-bit colour), 15 bits three of 5,
  // 16, 24 and 32 bits three of 8.
  struct Samples {
    int bitCount, bitsPerSample, samplesPerPixel;
  };
  static constexpr Samples kSamples[] = {{1, 1, 1},  {4, 4, 1},  {8, 8, 1}, {15, 5, 3},
                                         {16, 8, 3}, {24, 8, 3}, {32, 8, 3}};
  for (const Samples& s : kSamples)
    if (s.bitCount == bits) {
      p.BitsPerSample = s.bitsPerSample;
      p.SamplesPerPixel = s.samplesPerPixel;
    }
  p.SetDPIX(IEDefaultDPIX);
  p.SetDPIY(IEDefaultDPIY);
  p.Width = width;
  p.Height = height;
  p.FreePalette();
  UpdateAttached();
}

void TDorozUvIO::LoadAVIFile(const std::string& FileName) {
  if (OpenAVIFile(FileName) == 0) {
    {
      endo::ScopedValue reason(AbortReason);
      LoadAVIFrame(0);  // ends the job with the abort flag: no file is open
    }
    params_->FileName = FileName;
    return;
  }
  LoadAVIFrame(0);
  CloseAVIFile();
  params_->FileName = FileName;
  if (!AbortFlag) params_->FileType = ioAVI;
}
