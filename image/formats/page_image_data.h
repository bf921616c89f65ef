#pragma once
// What the PostScript and PDF writers share when they turn a picture into the
// data of one page: the refusal of pictures and page sizes that cannot make a
// page, the copy in the pixel format the page needs, and the bilevel rows,
// fax and JPEG coding of the picture.
#include <cstdint>
#include <memory>
#include <vector>

class TIEBitmap;
class TIOParamsVals;
struct TFilterProgress;

namespace endo::image {

// The picture a page is made of: the caller's bitmap when it has the pixel
// format the page needs (ie1g for one bit, ie24RGB otherwise), else a copy.
struct PagePicture {
  TIEBitmap* bitmap = nullptr;
  bool bilevel = false;  // one sample of one bit
  std::unique_ptr<TIEBitmap> copy;
};

// Refuses (abort flag and a reason) an empty picture and a page side below 1;
// returns true then.
bool PageRefused(TIEBitmap& Bitmap, int PageWidth, int PageHeight, const TFilterProgress& Progress);
// False when the page is refused; otherwise fills Page.
bool PreparePagePicture(TIEBitmap& Bitmap, const TIOParamsVals& Params, int PageWidth, int PageHeight,
                        const TFilterProgress& Progress, PagePicture& Page);

// Rows of an ie1g picture as stored ((Width + 7) / 8 bytes, 1 = white), top row first.
std::vector<uint8_t> BilevelRows(TIEBitmap& Bitmap);
// Red, green, blue bytes of every pixel of an ie24RGB picture, top row first.
std::vector<uint8_t> RGBRows(TIEBitmap& Bitmap);
// The rows of an ie1g picture through the Group 4 or the Group 3
// two-dimensional encoder with its closing call, zero-padded to a multiple
// of 4. The stored rows go in as they are: a 1 bit (white) is coded as the
// fax's black, which the documents undo by declaring BlackIs1.
std::vector<uint8_t> FaxCodedRows(TIEBitmap& Bitmap, bool Group4, const TFilterProgress& Progress);
// The picture through the JPEG writer with Params; empty when it failed
// (abort flag set).
std::vector<uint8_t> JPEGCoded(TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
// The number of components of the frame header of JPEG data; 0 when none.
int JPEGComponentCount(const std::vector<uint8_t>& Data);

}  // namespace endo::image
