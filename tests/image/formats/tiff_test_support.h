#pragma once
// Helpers of the TIFF tests: pictures made by the TIFF tools and
// ImageMagick, and one read through the TIFF reader.
#include <memory>
#include <string>

#include "format_test_support.h"
#include "image/core/ie_mask.h"
#include "image/formats/tiff_read.h"

namespace endo::test {

inline bool HaveTiffTools() { return HaveTool("tiffcp") && HaveTool("convert") && !PillowPython().empty(); }

// A TIFF read of page `index` of a file; the run keeps bitmap, params,
// abort flag, reason and mask.
struct TiffRead : FilterRun {
  int pages = 0;
  std::unique_ptr<TIEMask> mask;
  void Read(const std::string& file, int index = 0, bool paramsOnly = false, bool ignoreAlpha = false) {
    TMemoryStream s;
    s.LoadFromFile(file);
    ReadStream(s, index, paramsOnly, ignoreAlpha);
  }
  void ReadStream(TStream& s, int index = 0, bool paramsOnly = false, bool ignoreAlpha = false) {
    params.TIFFImageIndex = index;
    TFilterProgress p = Progress();
    IEReadTIFFStream(&bitmap, s, pages, &params, p, paramsOnly, &mask, false, ignoreAlpha, false);
  }
};

}  // namespace endo::test
