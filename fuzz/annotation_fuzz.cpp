// fuzz-deps: endo_image_formats
// Imaging annotation blocks: a block that was read is written and read
// again to the same marks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/formats/tiff_annotations.h"

namespace {

// Builds one block with three marks, so that the seed carries points, a font height with text, and
// an embedded bitmap, and mutations start from data that SaveToBuffer itself wrote.
endo::fuzz::Seeds MakeSeeds() {
  TIEImagingAnnot a;
  TIEImagingObject& line = a.Add();
  line.SetMarkType(3);
  line.Points = {{1, 2}, {30, 40}};
  TIEImagingObject& text = a.Add();
  text.SetMarkType(7);
  text.SetFontHeight(-16);
  text.Text = "note";
  TIEImagingObject& image = a.Add();
  image.SetMarkType(1);
  image.Image = std::make_unique<TIEBitmap>();
  // Three pixels of 24 bits make 9 bytes, a row length that is not a multiple of four, so the seed
  // includes an image whose rows do not end on a 32-bit boundary.
  image.Image->Allocate(3, 2, ie24RGB);
  return {{"marks", endo::fuzz::Bytes(a.SaveToBuffer())}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIEImagingAnnot a;
  a.LoadFromBuffer(data, static_cast<int64_t>(size));
  const std::vector<uint8_t> again = a.SaveToBuffer();
  TIEImagingAnnot b;
  b.LoadFromBuffer(again.data(), static_cast<int64_t>(again.size()));
  if (b.Count() != a.Count()) std::abort();
  return 0;
}
