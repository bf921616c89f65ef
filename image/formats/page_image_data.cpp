/*
 * Turns one picture into the bytes of a page: plain rows, fax code or JPEG. PreparePagePicture
 * comes first, because the row functions read scanlines in a fixed layout without checking the
 * pixel format. Refusals and coder errors are reported through Progress, so a caller has to look
 * at its abort state as well as at the returned bytes.
 */
#include "image/formats/page_image_data.h"

#include <cstring>
#include <string>

#include "image/core/ie_bitmap.h"
#include "image/formats/ccitt_codec.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/jpeg_filter.h"
#include "platform/base/stream.h"

namespace endo::image {

bool PageRefused(TIEBitmap& Bitmap, int PageWidth, int PageHeight, const TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("an empty picture makes no page");
    return true;
  }
  if (PageWidth < 1 || PageHeight < 1) {
    Progress.Refuse("page size " + std::to_string(PageWidth) + " x " + std::to_string(PageHeight) +
                    " points is below 1");
    return true;
  }
  return false;
}

bool PreparePagePicture(TIEBitmap& Bitmap, const TIOParamsVals& Params, int PageWidth, int PageHeight,
                        const TFilterProgress& Progress, PagePicture& Page) {
  if (PageRefused(Bitmap, PageWidth, PageHeight, Progress)) return false;
  Page.bilevel = Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1;
  const TIEPixelFormat wanted = Page.bilevel ? ie1g : ie24RGB;
  // Page only borrows the caller's bitmap here, so that bitmap must outlive Page.
  Page.bitmap = &Bitmap;
  if (Bitmap.PixelFormat() != wanted) {
    // The caller's picture stays as it is; the page is made of a copy.
    Page.copy = std::make_unique<TIEBitmap>();
    Page.copy->Assign(Bitmap);
    Page.copy->RemoveAlphaChannel();
    Page.copy->SetPixelFormat(wanted);
    Page.bitmap = Page.copy.get();
  }
  return true;
}

std::vector<uint8_t> BilevelRows(TIEBitmap& Bitmap) {
  // Rounds up to whole bytes: a width of 10 gives 17 / 8 = 2. Bytes a scanline holds beyond that
  // are not copied.
  const size_t rowBytes = (static_cast<size_t>(Bitmap.Width()) + 7) / 8;
  std::vector<uint8_t> out(rowBytes * static_cast<size_t>(Bitmap.Height()));
  for (int y = 0; y < Bitmap.Height(); ++y) std::memcpy(&out[rowBytes * y], Bitmap.GetScanline(y), rowBytes);
  return out;
}

std::vector<uint8_t> RGBRows(TIEBitmap& Bitmap) {
  const size_t w = static_cast<size_t>(Bitmap.Width());
  std::vector<uint8_t> out(w * 3 * static_cast<size_t>(Bitmap.Height()));
  uint8_t* d = out.data();
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const uint8_t* s = Bitmap.GetScanline(y);
    for (size_t x = 0; x < w; ++x, s += 3, d += 3) {
      // Scanlines hold blue, green, red; the output wants red first.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return out;
}

std::vector<uint8_t> FaxCodedRows(TIEBitmap& Bitmap, bool Group4, const TFilterProgress& Progress) {
  TMemoryStream coded;
  TCCITTEncoderState state;
  bool error = false;
  const int width = Bitmap.Width();
  const auto encode = [&](const uint8_t* row) {
    if (Group4)
      IECCITTEncodeG4(row, width, coded, error, state);
    else
      IECCITTEncode2D(row, width, coded, error, state);
  };
  // One state object serves all rows, since two-dimensional coding describes a row by its changes
  // from the row above; rows must go in top to bottom. An abort ends the loop early, but the
  // closing call still follows.
  for (int y = 0; y < Bitmap.Height() && !Progress.Aborted(); ++y) encode(Bitmap.GetScanline(y));
  encode(nullptr);
  if (error) Progress.Refuse("the fax coder could not write its data");
  std::vector<uint8_t> out(coded.Bytes());
  // 5 bytes grow to 8; 8 stay 8.
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

std::vector<uint8_t> JPEGCoded(TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  TMemoryStream jpeg;
  IEWriteJPEGStream(jpeg, Bitmap, Params, Progress);
  // Drops a partly written datastream.
  if (Progress.Aborted()) return {};
  return jpeg.Bytes();
}

int JPEGComponentCount(const std::vector<uint8_t>& Data) {
  size_t i = 2;  // after SOI
  while (i + 4 <= Data.size()) {
    if (Data[i] != 0xFF) return 0;
    const uint8_t marker = Data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // The length counts its own two bytes but not the marker, hence the step of 2 + len below: a
    // segment at 2 with length 16 leads to 20. A length under 2 is malformed and ends the walk.
    const size_t len = (size_t(Data[i + 2]) << 8) | Data[i + 3];
    // C4, C8 and CC lie in the frame header range but are not frame headers.
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // The count follows marker (2), length (2), precision (1), height (2) and width (2), so it
    // sits at offset 9.
    if (sof) return i + 9 < Data.size() ? Data[i + 9] : 0;
    if (len < 2) return 0;
    i += 2 + len;
  }
  return 0;
}

}  // namespace endo::image
