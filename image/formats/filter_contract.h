#pragma once
// What every format filter and every caller of a filter share: the progress
// record with its abort flag, the process-wide default resolution, the colour
// conversion procedure and the LZW codec hooks.
//
// Failure rule: a filter that meets data it cannot read sets the abort flag
// and returns normally; it reports no message.
#include <atomic>
#include <cstdint>
#include <string>

#include "image/core/ie_types.h"

class TStream;

// Progress of one load or save, built by the caller for one job.
struct TFilterProgress {
  TIEProgressEvent OnProgress;  // empty: no progress calls
  void* Sender = nullptr;       // passed to OnProgress
  int Counter = 0;              // rows (or bands) done, kept by the filter
  double PercentPerRow = 0;     // 100 / rows of the image
  double PercentPerUnit = 0;    // 100 / strips or tiles (TIFF reader)
  // The caller's abort flag; never null while a filter runs. Another thread
  // may set it to cancel the job; the filter tests it after every row.
  std::atomic<bool>* AbortFlag = nullptr;
  // Where a filter says why it refused the data; may be null.
  std::string* AbortReason = nullptr;

  bool Aborted() const { return AbortFlag->load(std::memory_order_relaxed); }
  void Abort() const { AbortFlag->store(true, std::memory_order_relaxed); }
  // Sets the abort flag and records the reason.
  void Refuse(const std::string& reason) const {
    if (AbortReason != nullptr) *AbortReason = reason;
    Abort();
  }
  // Reports Trunc(Counter × PercentPerRow) when a callback is set.
  void Report() const {
    if (OnProgress) OnProgress(Sender, static_cast<int>(Counter * PercentPerRow));
  }
};

// Largest picture, in pixels (width × height), that a reader decodes: a file
// announcing more is refused before anything is allocated. Process-wide and
// settable; 2^28 by default (768 MiB of 24-bit pixels).
inline constexpr int64_t kIEDefaultMaxPixels = int64_t(1) << 28;
extern std::atomic<int64_t> IEMaxPixels;
// True when a picture of Width × Height pixels may be decoded; otherwise
// refuses the job (abort flag and a reason naming both sizes).
bool IEPixelsWithinLimit(int64_t Width, int64_t Height, const TFilterProgress& Progress);

// Resolution a reader uses when a file gives none (dots per inch).
extern int IEDefaultDPIX;
extern int IEDefaultDPIY;

// Colour conversion: Source (SourceFormat) to Dest (DestFormat), Count pixels.
// Formats: 0 blue-green-red bytes, 1 CMYK (4 bytes, stored inverted: 255 is no
// ink), 2 CIELab (3 bytes). Any other pair converts nothing.
using TIEConvertColorFunction = void (*)(const void* Source, int SourceFormat, void* Dest, int DestFormat, int Count);
void IEDefConvertColor(const void* Source, int SourceFormat, void* Dest, int DestFormat, int Count);
extern TIEConvertColorFunction IEConvertColorFunction;

// LZW codec hooks of the GIF and TIFF filters, filled by the codec modules;
// a parameter block copies them at its reset.
//   GIF decoder: Stream, Height, Width, destination index buffer, Interlaced.
//   GIF encoder: Stream, Height, Width, bits per pixel, source buffer, Interlaced.
//   TIFF decoder: Data, its length, bytes of a row, State; returns the next
//   decoded row.
//   TIFF encoder: Data, Count, Stream, State.
using TGIFLZWDecompFunc = void (*)(TStream& Stream, int Height, int Width, uint8_t* Dest, bool Interlaced);
using TGIFLZWCompFunc = void (*)(TStream& Stream, int Height, int Width, int BitsPerPixel, const uint8_t* Source,
                                 bool Interlaced);
using TTIFFLZWDecompFunc = uint8_t* (*)(const uint8_t* Data, int64_t DataBytes, int RowBytes, void** State);
using TTIFFLZWCompFunc = void (*)(const uint8_t* Data, int Count, TStream& Stream, void** State);

extern TGIFLZWDecompFunc IEGlobalGIFLZWDecompress;
extern TGIFLZWCompFunc IEGlobalGIFLZWCompress;
extern TTIFFLZWDecompFunc IEGlobalTIFFLZWDecompress;
extern TTIFFLZWCompFunc IEGlobalTIFFLZWCompress;
