/*
 * Decodes text and binary PNM pictures into 1-bit or blue-green-red bitmaps and encodes bitmaps as
 * binary PNM. Reading passes the header and the pixel data through one PxmTokenReader, because its
 * buffer may already hold pixel bytes by the time the header is parsed. The header is checked in
 * full before the bitmap is allocated; after that each row is decoded and followed by a progress
 * report and an abort check. Samples go through a lookup table to 0..255. Writing converts a copy
 * when the pixel format does not suit, sends the header, then one block per row.
 */
#include "image/formats/pnm_filter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_flip_rotate.h"
#include "image/core/ie_utils.h"
#include "image/formats/palette_rows.h"
#include "platform/base/stream.h"

namespace endo::image {

// Refills the buffer once it is used up. A failed or empty read leaves have_ and at_ both 0, so a
// later call tries the stream again instead of reading stale bytes.
int PxmTokenReader::NextChar() {
  if (at_ == have_) {
    have_ = stream_.Read(buffer_, sizeof(buffer_));
    at_ = 0;
    if (have_ <= 0) {
      have_ = 0;
      return -1;
    }
  }
  return buffer_[at_++];
}

// Drains what the token reader has buffered before turning to the stream; reading the stream
// directly would lose the pixel bytes fetched along with the header. A result below Count means
// the data ran out, and a negative stream result counts as no bytes.
int64_t PxmTokenReader::ReadBytes(uint8_t* Dest, int64_t Count) {
  const int64_t buffered = std::min(Count, have_ - at_);
  std::memcpy(Dest, buffer_ + at_, size_t(buffered));
  at_ += buffered;
  if (buffered == Count) return Count;
  return buffered + std::max<int64_t>(0, stream_.Read(Dest + buffered, Count - buffered));
}

// Returns either a run of letters and digits or a whole comment line marked by a leading "#".
// Because only one character after a run is consumed, binary data that follows the last header
// field starts exactly at the next character.
std::string PxmTokenReader::Next() {
  int c;
  do {
    c = NextChar();
    if (c < 0) return std::string();
  } while (!std::isalnum(c) && c != '#');
  std::string token(1, char(c));
  if (c == '#') {
    while ((c = NextChar()) >= 0 && c != '\r' && c != '\n')
      if (token.size() < kMaxComment) token += char(c);
    // Blanks after the "#" and at the end of the line are dropped: "#  made here " becomes "#made
    // here". A comment with nothing but blanks comes back as "#", which is still not empty and so
    // is not taken for the end of the stream.
    const size_t first = token.find_first_not_of(" \t", 1), last = token.find_last_not_of(" \t");
    std::string comment = "#";
    if (first != std::string::npos) comment.append(token, first, last - first + 1);
    return comment;
  }
  bool cut = false;
  while ((c = NextChar()) >= 0 && std::isalnum(c)) {
    if (token.size() < kMaxToken)
      token += char(c);
    else
      cut = true;
  }
  // A cut token keeps a mark that no number carries.
  if (cut) token += '~';
  return token;
}

int PxmNumber(const std::string& Token) {
  // Nine digits give at most 999999999, which fits an int, so the loop below cannot overflow.
  if (Token.empty() || Token.size() > 9) return -1;
  int v = 0;
  for (char c : Token) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace endo::image

namespace {

using endo::image::PxmNumber;
using endo::image::PxmTokenReader;

constexpr int kMaxSampleValue = 65535;

// Sample value to 0..255: Trunc(v / maximum × 255), values above the
// maximum as the maximum.
std::vector<uint8_t> ScaleTable(int maximum) {
  // The table covers every value two bytes can hold, so the row converters index it without a
  // range check. With a maximum of 100, sample 50 gives 127 (127.5 truncated) and samples 101 and
  // up keep the initial 255. The maximum must be at least 1, as it is the divisor.
  std::vector<uint8_t> t(size_t(kMaxSampleValue) + 1, 255);
  for (int v = 0; v <= maximum; ++v)
    t[size_t(v)] = uint8_t(static_cast<int>(static_cast<long double>(v) / maximum * 255));
  return t;
}

// One row of P5/P6 samples (one or two bytes each, big-endian) to blue,
// green, red: the kind of row is decided once, each loop takes whole pixels.
template <int Samples, int SampleBytes>
void ConvertRowAs(const uint8_t* raw, int width, const uint8_t* scale, uint8_t* row) {
  // Index i counts samples, not bytes. In the two-byte form the bytes 1 and 2 give 258.
  auto sample = [raw](int i) {
    if constexpr (SampleBytes == 2)
      return (raw[i * 2] << 8) | raw[i * 2 + 1];
    else
      return int(raw[i]);
  };
  for (int x = 0; x < width; ++x, row += 3) {
    if constexpr (Samples == 1) {
      const uint8_t s = scale[sample(x)];
      row[0] = row[1] = row[2] = s;
    } else {
      row[2] = scale[sample(x * 3)];  // red first in the file
      row[1] = scale[sample(x * 3 + 1)];
      row[0] = scale[sample(x * 3 + 2)];
    }
  }
}

void ConvertBinaryRow(const uint8_t* raw, int width, int samples, int sampleBytes, const uint8_t* scale, uint8_t* row) {
  if (samples == 1 && sampleBytes == 1)
    ConvertRowAs<1, 1>(raw, width, scale, row);
  else if (samples == 1)
    ConvertRowAs<1, 2>(raw, width, scale, row);
  else if (sampleBytes == 1)
    ConvertRowAs<3, 1>(raw, width, scale, row);
  else
    ConvertRowAs<3, 2>(raw, width, scale, row);
}

void Put(TStream& stream, bool& error, const std::string& text) {
  IEStreamWrite(stream, error, text.data(), int64_t(text.size()));
}

}  // namespace

void IEReadPXMStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                     bool ParamsOnly) {
  Params.PXMComments.clear();
  PxmTokenReader tokens(Stream);
  std::string magic;
  int width = 0, height = 0, maximum = -1;
  int fields = 0;
  bool maximumSet = false;
  // P1 and P4 have no maximum field, so they stop after three fields; asking for a fourth token
  // would swallow pixel data. Comments take no field number and may stand between any two fields.
  while (fields < 4 && !(fields == 3 && maximumSet)) {
    const std::string t = tokens.Next();
    if (t.empty()) break;
    if (t[0] == '#') {
      Params.PXMComments.push_back(t.substr(t.size() > 1 ? 1 : t.size()));
      continue;
    }
    switch (fields++) {
      case 0:
        magic = t;
        if (magic == "P1" || magic == "P4") {
          maximum = 1;
          maximumSet = true;
        }
        break;
      case 1:
        width = PxmNumber(t);
        break;
      case 2:
        height = PxmNumber(t);
        break;
      case 3:
        maximum = PxmNumber(t);
        break;
    }
  }
  // The length is tested first, so an empty or one-letter magic is never indexed past its end. A
  // header that ends early is also caught by these checks, since the unread fields keep their
  // refused starting values.
  if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6') {
    Progress.Refuse("Not a PNM image: the magic is \"" + magic.substr(0, 8) + "\".");
    return;
  }
  if (width < 1 || height < 1) {
    Progress.Refuse("The PNM header gives no usable size.");
    return;
  }
  if (maximum < 1 || maximum > kMaxSampleValue) {
    Progress.Refuse("The PNM maximum sample value is not within 1 to 65535.");
    return;
  }
  // The pixel limit is checked before anything is allocated, as the size comes straight from the
  // file.
  if (!IEPixelsWithinLimit(width, height, Progress)) return;
  const int kind = magic[1] - '0';
  Params.FreePalette();
  Params.Width = width;
  Params.Height = height;
  Params.SetDPIX(IEDefaultDPIX);
  Params.SetDPIY(IEDefaultDPIY);
  const bool bilevel = kind == 1 || kind == 4;
  const int samples = (kind == 3 || kind == 6) ? 3 : 1;
  // These describe the decoded picture, not the file: 16-bit samples are reported as 8 because the
  // table reduces them.
  Params.BitsPerSample = bilevel ? 1 : 8;
  Params.SamplesPerPixel = samples;
  if (ParamsOnly) return;

  auto cutShort = [&Progress](int row) { Progress.Refuse("The PNM data ends in row " + std::to_string(row) + "."); };
  Bitmap.Allocate(width, height, bilevel ? ie1g : ie24RGB);
  Progress.PercentPerRow = 100.0 / height;
  Progress.Counter = 0;
  const std::vector<uint8_t> scale = bilevel ? std::vector<uint8_t>() : ScaleTable(maximum);
  const int sampleBytes = maximum > 255 ? 2 : 1;
  std::vector<uint8_t> raw(size_t(width) * samples * sampleBytes);
  ScopedAccess writing(Bitmap, kAccessWrite);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    switch (kind) {
      case 1:
        // P1 digits need not be separated, so this reads characters, not tokens: "0110" is four
        // pixels. Only a 0 or 1 advances x, and 0 sets the bit because PNM's 0 is white, as is a
        // set bit in ie1g.
        for (int x = 0; x < width;) {
          const int c = tokens.NextChar();
          if (c < 0) return cutShort(y);
          if (c == '0' || c == '1') IESetBit(row, x++, c == '0');
        }
        break;
      case 2:
      case 3:
        for (int i = 0; i < width * samples; ++i) {
          std::string t;
          do t = tokens.Next();
          while (!t.empty() && t[0] == '#');
          if (t.empty()) return cutShort(y);
          const int v = PxmNumber(t);
          // A token that is no number becomes sample 0, and larger numbers are held to the last
          // table entry.
          const uint8_t s = v < 0 ? 0 : scale[size_t(std::min(v, kMaxSampleValue))];
          // Grey fills all three bytes of pixel i. For colour, i = 4 is the green of pixel 1 and
          // lands in row[4], while i = 3, its red, lands in row[5].
          if (samples == 1)
            std::memset(row + i * 3, s, 3);
          else
            row[(i / 3) * 3 + 2 - i % 3] = s;  // red first in the file
        }
        break;
      case 4: {
        // Rows are padded to whole bytes, so 10 pixels take 2. The bits are read in place and then
        // inverted, because PNM marks black with 1 and ie1g marks white.
        const int64_t bytes = (width + 7) / 8;
        if (tokens.ReadBytes(row, bytes) != bytes) return cutShort(y);
        for (int64_t i = 0; i < bytes; ++i) row[i] = uint8_t(~row[i]);
        break;
      }
      default:
        if (tokens.ReadBytes(raw.data(), int64_t(raw.size())) != int64_t(raw.size())) return cutShort(y);
        ConvertBinaryRow(raw.data(), width, samples, sampleBytes, scale.data(), row);
        break;
    }
    Progress.Counter = y + 1;
    Progress.Report();
    if (Progress.Aborted()) return;
  }
}

void IEWritePXMStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write as PNM.");
    return;
  }
  // An ie1g bitmap becomes P4 whatever Params says; the requested depth matters only for other
  // formats.
  const bool bilevel = Bitmap.PixelFormat() == ie1g || (Params.BitsPerSample == 1 && Params.SamplesPerPixel == 1);
  const bool grey = !bilevel && Params.BitsPerSample == 8 && Params.SamplesPerPixel == 1;
  const TIEPixelFormat needed = bilevel ? ie1g : ie24RGB;
  std::unique_ptr<TIEBitmap> copy;
  // The conversion goes into a copy owned here, so the caller's bitmap keeps its format.
  if (Bitmap.PixelFormat() != needed) copy = endo::image::ConvertedCopy(Bitmap, needed);
  TIEBitmap& image = copy ? *copy : Bitmap;
  const int w = image.Width(), h = image.Height();

  std::string comments;
  // Each comment gets a line of its own between the magic and the size. The reader strips the
  // blank after "#", so the text comes back as it was stored.
  for (const std::string& line : Params.PXMComments) comments += "\n# " + line + "\n";
  const std::string size = std::to_string(w) + " " + std::to_string(h);
  bool error = false;
  // Exactly one line break ends the header, since pixel data starts right after it. P4 carries no
  // maximum value.
  Put(Stream, error, (bilevel ? "P4 " : grey ? "P5 " : "P6 ") + comments + size + (bilevel ? "\n" : " 255\n"));

  Progress.PercentPerRow = 100.0 / h;
  std::vector<uint8_t> out(bilevel ? size_t(w + 7) / 8 : size_t(w) * (grey ? 1 : 3));
  ScopedAccess reading(image, kAccessRead);
  for (int y = 0; y < h && !error; ++y) {
    const uint8_t* s = image.GetScanline(y);
    if (bilevel) {
      for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(~s[i]);
    } else if (grey) {
      // The weights add up to 100, so white stays 255; pure red gives 255 * 21 / 100 = 53.
      for (int x = 0; x < w; ++x)
        out[size_t(x)] = uint8_t((s[x * 3 + 2] * 21 + s[x * 3 + 1] * 71 + s[x * 3] * 8) / 100);
    } else {
      for (int x = 0; x < w; ++x) {
        out[size_t(x) * 3] = s[x * 3 + 2];
        out[size_t(x) * 3 + 1] = s[x * 3 + 1];
        out[size_t(x) * 3 + 2] = s[x * 3];
      }
    }
    IEStreamWrite(Stream, error, out.data(), int64_t(out.size()));
    Progress.Counter = y + 1;
    Progress.Report();
  }
  if (error) Progress.Refuse("The PNM image could not be written: the stream took fewer bytes than given.");
}
