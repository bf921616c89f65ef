// AVI frame reading of the I/O component, through the capture layer's AVI
// reader (FFmpeg): open a file, read any frame into the bitmap, close it.
#include <cstring>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/job_end.h"
#include "platform/video/avi_file.h"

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
  // Milliseconds per frame, truncated; a stream without a rate gives 0.
  p.AVIFrameDelay = aviRate_ > 0 ? static_cast<int>(1.0 / (double(aviRate_) / aviScale_) * 1000) : 0;

  const int width = avi_->Width(), height = avi_->Height();
  const int stride = (width * 3 + 3) & ~3;
  std::vector<uint8_t> block(static_cast<size_t>(stride) * height);
  try {
    avi_->ReadFrame(Index, block.data(), stride);
  } catch (const std::exception& e) {
    progress.Refuse(e.what());  // the frame does not decode: the image stays
    return;
  }
  TIEBitmap& bmp = *workBitmap_;
  bmp.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)  // the block holds the bottom row first
    std::memcpy(bmp.GetScanline(y), &block[static_cast<size_t>(height - 1 - y) * stride], size_t(width) * 3);
  // Frames arrive decoded to 24-bit colour whatever their stored depth.
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.SetDPIX(IEDefaultDPIX);
  p.SetDPIY(IEDefaultDPIY);
  p.Width = width;
  p.Height = height;
  p.FreePalette();
  UpdateAttached();
}

void TDorozUvIO::LoadAVIFile(const std::string& FileName) {
  if (OpenAVIFile(FileName) == 0) {
    const std::string reason = AbortReason;
    LoadAVIFrame(0);  // ends the job with the abort flag: no file is open
    AbortReason = reason;
    params_->FileName = FileName;
    return;
  }
  LoadAVIFrame(0);
  CloseAVIFile();
  params_->FileName = FileName;
  if (!AbortFlag) params_->FileType = ioAVI;
}
