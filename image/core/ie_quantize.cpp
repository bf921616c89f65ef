/*
 * Chooses a palette for a bitmap and turns its pixels into palette colours or palette indices. The
 * TIEQuantizer constructor picks one strategy and fills the caller's palette array; RGBIndex then
 * answers from the state that strategy left behind. A colour ie24RGB bitmap is tried for an exact
 * table first, then goes to repeated splitting of a 32 x 32 x 32 histogram or to a trained
 * one-dimensional network. IEReduceColors and IEQuantizeToPalette finish building the quantizer
 * before MapPixels walks the rows, since the choice must see the pixels before they are replaced.
 */
#include "image/core/ie_quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/core/ie_row_table.h"
#include "platform/base/exception.h"

namespace {

// Pixel bytes lie blue, green, red: bytes 10, 20, 30 pack to 0x1E140A, with bits 24 to 31 left 0.
inline uint32_t PackedAt(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
inline int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int Green(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int Blue(uint32_t c) { return int(c & 0xFF); }

// The colour hash buckets on the low bits of what it stores: colours are
// stored mixed (a bijection), so every channel reaches the bucket.
inline uint32_t MixColour(uint32_t c) {
  // Both xor-shifts and the multiplication by an odd number can be undone modulo 2^32, so distinct
  // colours stay distinct keys. Lookups have to mix exactly as inserts do.
  c ^= c >> 16;
  c *= 0x7FEB352Du;
  c ^= c >> 15;
  return c;
}

// Nearest integer, halves to even.
inline int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Linear search by squared distance. The strict comparison gives a tie to the lowest index, and a
// Count of 0 yields 0. The largest distance, 3 x 255 x 255 = 195075, fits an int easily.
int NearestEntry(const TRGB* Palette, int Count, uint32_t Packed) {
  int best = 0, bestD = INT32_MAX;
  for (int i = 0; i < Count; ++i) {
    const int dr = Palette[i].r - Red(Packed), dg = Palette[i].g - Green(Packed), db = Palette[i].b - Blue(Packed);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

// --- exact palette ---------------------------------------------------------------

std::unique_ptr<TIEExactPalette> IEExactPalette(TIEBitmap& Bitmap, int NumColors, TRGB* Palette) {
  if (Bitmap.PixelFormat() != ie24RGB) return nullptr;
  auto table = std::make_unique<TIEExactPalette>();
  ScopedAccess reading(Bitmap, kAccessRead);
  const int w = Bitmap.Width(), h = Bitmap.Height();
  uint32_t last = 0xFFFFFFFF;  // runs of one colour skip the hash
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Bitmap.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = PackedAt(s + x * 3);
      if (c == last) continue;
      last = c;
      int bucket;
      THash1Item* item;
      // Insert fails for a colour already in the table, which then keeps the position it was given
      // first.
      if (!table->Index.Insert(MixColour(c), bucket, item)) continue;
      // One distinct colour too many ends the scan. Palette has not been written yet, so the
      // caller can hand it to another quantiser.
      if (static_cast<int>(table->Colors.size()) >= NumColors) return nullptr;
      table->Index.SetExtra(bucket, item, static_cast<int32_t>(table->Colors.size()));
      table->Colors.push_back(IEUnpackRGB(c));
    }
  }
  if (Palette) std::copy(table->Colors.begin(), table->Colors.end(), Palette);
  return table;
}

// --- box quantiser ---------------------------------------------------------------

struct TIEBoxQuantizer {
  // 32 levels for each of three channels: 32 x 32 x 32 cells.
  static constexpr int kCells = 32768;
  static constexpr int kMaxBoxes = 256;
  struct Box {
    // Sum of the squared deviations from the mean over the three channels, divided by the pixels
    // of the whole image, so that errors of different boxes compare directly. Set to 0 by
    // IEBoxQuantize to retire a box that cannot be cut.
    double error = 0;
    double mean[3] = {0, 0, 0};  // red, green, blue in 5-bit units
    int64_t count = 0;
    // Pixels of the box at each level of each channel. Each of the three rows adds up to count, so
    // means and errors come from 96 numbers instead of a walk over the cells.
    int64_t marg[3][32] = {};
    int lo[3] = {0, 0, 0};
    int hi[3] = {32, 32, 32};  // exclusive
  };
  std::vector<uint32_t> hist = std::vector<uint32_t>(kCells, 0);
  std::vector<Box> boxes;
  std::vector<uint8_t> map = std::vector<uint8_t>(kCells, 0);
  // The 0 state marks a cell that no box covers and no lookup has asked for yet.
  std::vector<uint8_t> mapped = std::vector<uint8_t>(kCells, 0);  // 1 inside a box; 2 nearest found
  std::vector<TRGB> palette;
  int64_t total = 0;

  static int Cell(int r5, int g5, int b5) { return r5 * 1024 + g5 * 32 + b5; }
  int CellCount(int r, int g, int b) const { return static_cast<int>(hist[static_cast<size_t>(Cell(r, g, b))]); }

  void Stats(Box& b) const {
    b.error = 0;
    for (int c = 0; c < 3; ++c) {
      double s = 0, s2 = 0;
      for (int j = b.lo[c]; j < b.hi[c]; ++j) {
        s += double(j) * double(b.marg[c][j]);
        s2 += double(j) * double(j) * double(b.marg[c][j]);
      }
      b.mean[c] = b.count > 0 ? s / double(b.count) : 0;
      // Sum of squares minus mean squared times count equals the squared deviations: one pixel at
      // level 10 and one at 12 give 244 - 121 x 2 = 2.
      b.error += s2 - b.mean[c] * b.mean[c] * double(b.count);
    }
    // The image total has to be set before the first call, as it is the divisor here.
    b.error /= double(total);
  }

  // Shrinks each channel's bounds to the levels that hold pixels.
  static void Shrink(Box& b) {
    for (int c = 0; c < 3; ++c) {
      int lo = b.lo[c], hi = b.hi[c];
      while (lo < hi && b.marg[c][lo] == 0) ++lo;
      while (hi > lo && b.marg[c][hi - 1] == 0) --hi;
      b.lo[c] = lo;
      b.hi[c] = hi;
    }
  }

  // Cuts box b in two along channel c, after the level with the best score. False means no usable
  // cut, and the contents of first and second then do not matter.
  bool Cut(const Box& b, int c, Box& first, Box& second) const {
    const int lo = b.lo[c], hi = b.hi[c];
    if (hi - lo <= 1) return false;
    const double m = b.mean[c], n = double(b.count);
    // Candidates run from halfway between the lower bound and the mean to halfway between the mean
    // and the upper bound. With bounds 0 and 32 and mean 10 these are levels 5 to 21.
    const int s = std::max(lo, RoundEven((lo + m) * 0.5)), e = std::min(hi - 1, RoundEven((m + hi) * 0.5));
    int64_t cum = 0;
    for (int j = lo; j < s; ++j) cum += b.marg[c][j];
    double t = 0, bestScore = -1;
    int best = -1;
    int64_t bestCum = 0;
    for (int k = s; k <= e; ++k) {
      cum += b.marg[c][k];
      // From here on nothing would be left above the cut, and the score below would divide by
      // zero.
      if (cum >= b.count) break;
      t += double(b.marg[c][k]) * k / n;
      const double score = double(cum) / (n - double(cum)) * (m - t) * (m - t);
      if (score > bestScore) {
        bestScore = score;
        best = k;
        bestCum = cum;
      }
    }
    if (best < 0 || bestCum == 0 || bestCum == b.count) return false;
    first = Box();
    std::memcpy(first.lo, b.lo, sizeof first.lo);
    std::memcpy(first.hi, b.hi, sizeof first.hi);
    first.hi[c] = best + 1;
    // The cut changes the distribution of the other two channels as well, so the marginals of the
    // first half are counted again from the histogram cells.
    for (int r = first.lo[0]; r < first.hi[0]; ++r)
      for (int g = first.lo[1]; g < first.hi[1]; ++g)
        for (int bl = first.lo[2]; bl < first.hi[2]; ++bl) {
          const int64_t k = CellCount(r, g, bl);
          if (k == 0) continue;
          first.marg[0][r] += k;
          first.marg[1][g] += k;
          first.marg[2][bl] += k;
          first.count += k;
        }
    second = b;
    second.lo[c] = best + 1;
    // The second half needs no walk of its own: it is the parent less the first half. Its levels
    // up to the cut drop to 0, because the first half holds those pixels.
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 32; ++j) second.marg[ch][j] -= first.marg[ch][j];
    second.count = b.count - first.count;
    if (first.count == 0 || second.count == 0) return false;
    Shrink(first);
    Shrink(second);
    Stats(first);
    Stats(second);
    return true;
  }

  bool Split(size_t i) {
    const Box b = boxes[i];
    if (b.error == 0 || b.count == 0) return false;
    Box bestFirst, bestSecond, f, s;
    double bestScore = 0;
    bool any = false;
    for (int c = 0; c < 3; ++c) {
      if (!Cut(b, c, f, s)) continue;
      // The channel whose two halves have the smallest summed error wins; on a tie the earlier
      // channel stays.
      const double score = f.error + s.error;
      if (!any || score < bestScore) {
        any = true;
        bestScore = score;
        bestFirst = f;
        bestSecond = s;
      }
    }
    if (!any) return false;
    // The first half takes the parent's slot and the second goes to the end, so the positions of
    // other boxes do not move.
    boxes[i] = bestFirst;
    boxes.push_back(bestSecond);
    return true;
  }
};

void TIEBoxQuantizerDeleter::operator()(TIEBoxQuantizer* q) const { delete q; }

TIEBoxQuantizerPtr IEBoxQuantize(TIEBitmap& Bitmap, TRGB* Palette, int NumColors) {
  TIEBoxQuantizerPtr q(new TIEBoxQuantizer);
  // For such a bitmap the palette stays empty: the count is 0 and lookups return 0.
  if (Bitmap.PixelFormat() != ie24RGB || Bitmap.IsEmpty()) return q;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  q->total = int64_t(w) * h;
  TIEBoxQuantizer::Box box0;
  {
    ScopedAccess reading(Bitmap, kAccessRead);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = Bitmap.GetScanline(y);
      // The low three bits are dropped: red 200, green 0, blue 0 goes to level 25 and cell 25 x
      // 1024 = 25600.
      for (int x = 0; x < w; ++x, s += 3)
        ++q->hist[static_cast<size_t>(TIEBoxQuantizer::Cell(s[2] >> 3, s[1] >> 3, s[0] >> 3))];
    }
  }
  for (int r = 0; r < 32; ++r)
    for (int g = 0; g < 32; ++g)
      for (int b = 0; b < 32; ++b) {
        const int64_t k = q->CellCount(r, g, b);
        box0.marg[0][r] += k;
        box0.marg[1][g] += k;
        box0.marg[2][b] += k;
      }
  box0.count = q->total;
  q->Stats(box0);
  q->boxes.push_back(box0);
  // At most 256 boxes, because a cell stores its box number in one byte.
  const int target = std::min(NumColors, TIEBoxQuantizer::kMaxBoxes);
  while (static_cast<int>(q->boxes.size()) < target) {
    // The size serves as "none found"; the loop below looks for the box with the largest error
    // above 0.
    size_t pick = q->boxes.size();
    for (size_t i = 0; i < q->boxes.size(); ++i)
      if (q->boxes[i].error > 0 && (pick == q->boxes.size() || q->boxes[i].error > q->boxes[pick].error)) pick = i;
    if (pick == q->boxes.size()) break;
    // A box that resists cutting must lose its error, or it would be picked again for ever.
    if (!q->Split(pick)) q->boxes[pick].error = 0;
  }
  for (size_t i = 0; i < q->boxes.size(); ++i) {
    const auto& b = q->boxes[i];
    // Means are in 5-bit units and go back to bytes times 8: a mean of 12.5 rounds to 12 and gives
    // 96, and the highest level, 31, gives 248.
    q->palette.push_back(
        TRGB{uint8_t(8 * RoundEven(b.mean[2])), uint8_t(8 * RoundEven(b.mean[1])), uint8_t(8 * RoundEven(b.mean[0]))});
    for (int r = b.lo[0]; r < b.hi[0]; ++r)
      for (int g = b.lo[1]; g < b.hi[1]; ++g)
        for (int bl = b.lo[2]; bl < b.hi[2]; ++bl) {
          const size_t cell = static_cast<size_t>(TIEBoxQuantizer::Cell(r, g, bl));
          // Boxes never overlap, since a cut gives the halves separate ranges of one channel; each
          // cell therefore gets one box number, which is also its palette index.
          q->map[cell] = static_cast<uint8_t>(i);
          q->mapped[cell] = 1;
        }
  }
  if (Palette) std::copy(q->palette.begin(), q->palette.end(), Palette);
  return q;
}

// Looks up the cell of the colour. A first lookup in an uncovered cell stores its answer, so Data
// changes, and other colours of that cell later get the same entry without a search.
int IEBoxQuantizeIndex(TIEBoxQuantizer& Data, uint32_t Packed) {
  const size_t cell =
      static_cast<size_t>(TIEBoxQuantizer::Cell(Red(Packed) >> 3, Green(Packed) >> 3, Blue(Packed) >> 3));
  if (Data.mapped[cell] == 0 && !Data.palette.empty()) {
    // A colour outside every box (not of the image): the nearest entry.
    Data.map[cell] =
        static_cast<uint8_t>(NearestEntry(Data.palette.data(), static_cast<int>(Data.palette.size()), Packed));
    Data.mapped[cell] = 2;
  }
  return Data.map[cell];
}

int IEBoxQuantizeCount(const TIEBoxQuantizer& Data) { return static_cast<int>(Data.palette.size()); }

// --- NeuQuant ---------------------------------------------------------------------

struct TIENeuQuant {
  int n = 0;
  // While training, the three channels are byte values times 16; afterwards they are 0 to 255 and
  // the rows are sorted by green.
  std::vector<int32_t> net;  // n × 4: blue, green, red, palette index
  // freq and bias even out how often neurons win in Contest; radpower holds the pull on neighbours
  // by their distance from the winner.
  std::vector<int32_t> freq, bias, radpower;
  // For each green value, the row at which IENeuQuantIndex starts to search.
  int netindex[256] = {};
  int32_t* At(int i) { return net.data() + 4 * i; }
  const int32_t* At(int i) const { return net.data() + 4 * i; }
};

void TIENeuQuantDeleter::operator()(TIENeuQuant* q) const { delete q; }

int IENeuQuantSamplingFactor(int64_t Pixels) {
  if (Pixels < 2000) return 1;
  // Grows with the picture: 2000 pixels give 2, 150000 give 13 + 2 = 15, and large pictures stop
  // at 30.
  return std::clamp(RoundEven(double(Pixels - 2000) * 13.0 / 148000.0 + 2.0), 1, 30);
}

namespace {

// Fills the neighbour weights, falling with the square of the distance: for rad 4 the factor at
// distance 2 is (16 - 4) x 256 / 16 = 192. A rad of 0 skips the loop and so the division by zero.
void RadPower(TIENeuQuant& q, int rad, int alpha) {
  for (int k = 0; k < rad && k < static_cast<int>(q.radpower.size()); ++k)
    q.radpower[static_cast<size_t>(k)] = alpha * (((rad * rad - k * k) * 256) / (rad * rad));
}

// Finds the nearest neuron by summed channel differences and, separately, the nearest after the
// bias is taken off. The plain winner pays for its win below, while the biased one is returned for
// training, so neurons that seldom win get their turn.
int Contest(TIENeuQuant& q, int b, int g, int r) {
  int bestd = INT32_MAX, bestbiasd = INT32_MAX, bestpos = 0, bestbiaspos = 0;
  for (int i = 0; i < q.n; ++i) {
    const int32_t* p = q.At(i);
    const int dist = std::abs(p[0] - b) + std::abs(p[1] - g) + std::abs(p[2] - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    // Arithmetic shift: a bias driven below 0 stays a small negative value.
    const int biasdist = dist - (q.bias[static_cast<size_t>(i)] >> 12);
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    // Each round frequencies lose 1/1024 and the loss is credited to the bias. A frequency below
    // 1024 shifts to 0 and changes nothing.
    const int betafreq = q.freq[static_cast<size_t>(i)] >> 10;
    q.freq[static_cast<size_t>(i)] -= betafreq;
    q.bias[static_cast<size_t>(i)] += betafreq << 10;
  }
  q.freq[static_cast<size_t>(bestpos)] += 64;
  // One win moves the biased distance by 65536 / 4096 = 16, which is one byte level at the
  // training scale.
  q.bias[static_cast<size_t>(bestpos)] -= 65536;
  return bestbiaspos;
}

// Pulls a neuron toward the sample by weight / scale of the difference: from 1000 toward 600 with
// 512 / 1024 it goes to 800.
void Move(int32_t* p, int b, int g, int r, int64_t weight, int64_t scale) {
  p[0] -= static_cast<int32_t>((int64_t(p[0] - b) * weight) / scale);
  p[1] -= static_cast<int32_t>((int64_t(p[1] - g) * weight) / scale);
  p[2] -= static_cast<int32_t>((int64_t(p[2] - r) * weight) / scale);
}

}  // namespace

TIENeuQuantPtr IENeuQuantize(TIEBitmap& Bitmap, TRGB* Palette, int Quality, int NumColors) {
  TIENeuQuantPtr q(new TIENeuQuant);
  const int n = std::clamp(NumColors, 1, 256);
  q->n = n;
  q->net.assign(static_cast<size_t>(n) * 4, 0);
  q->freq.assign(static_cast<size_t>(n), 65536 / n);
  q->bias.assign(static_cast<size_t>(n), 0);
  q->radpower.assign(static_cast<size_t>(std::max(1, n / 8)), 0);
  // Neurons start evenly spaced along the grey diagonal; with 256 of them neuron i starts at 16 x
  // i, the grey of byte value i.
  for (int i = 0; i < n; ++i) q->At(i)[0] = q->At(i)[1] = q->At(i)[2] = i * 4096 / n;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  // A bitmap of another format or without pixels skips the training, and the palette becomes that
  // starting grey ramp.
  const int64_t pixels = Bitmap.PixelFormat() == ie24RGB && w > 0 && h > 0 ? int64_t(w) * h : 0;
  if (pixels > 0) {
    const int factor = Quality > 0 ? std::clamp(Quality, 1, 30) : IENeuQuantSamplingFactor(pixels);
    const int alphadec = 30 + (factor - 1) / 3;
    const int64_t lengthcount = pixels * 3;
    const int64_t samples = lengthcount / (3 * factor);
    // About a hundred decay steps over the whole run; at least 1, because it is a divisor below.
    const int64_t delta = std::max<int64_t>(1, samples / 100);
    // radius carries six fractional bits: 256 neurons give 32 x 64 = 2048, so rad starts at 32.
    // Below 16 neurons rad is 0 and neighbours stay put.
    int alpha = 1024, radius = (n / 8) * 64;
    int rad = radius > 127 ? radius >> 6 : 0;
    RadPower(*q, rad, alpha);
    // The stride is a prime. One that does not divide the length shares no factor with the pixel
    // count, so the walk meets each pixel once before it repeats.
    const int64_t step = lengthcount % 499 ? 499 : lengthcount % 491 ? 491 : lengthcount % 487 ? 487 : 503;
    ScopedAccess reading(Bitmap, kAccessRead);
    TIERowTable rows(Bitmap);
    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
      // In a picture smaller than the stride, the single subtraction below can leave pos past the
      // end; the remainder by h keeps the row in range.
      const int row = static_cast<int>((pos / w) % h), col = static_cast<int>(pos % w);
      const uint8_t* p = rows[row] + col * 3;
      const int b = p[0] << 4, g = p[1] << 4, r = p[2] << 4;
      const int j = Contest(*q, b, g, r);
      Move(q->At(j), b, g, r, alpha, 1024);
      if (rad > 0)
        for (int k = 1; k < rad; ++k) {
          // The weights carry alpha times 256, hence the scale 1024 x 256 = 262144. The loop
          // starts at 1 because the winner itself has just been moved.
          const int64_t wgt = q->radpower[static_cast<size_t>(k)];
          if (j - k >= 0) Move(q->At(j - k), b, g, r, wgt, 262144);
          if (j + k < n) Move(q->At(j + k), b, g, r, wgt, 262144);
        }
      pos += step;
      if (pos >= pixels) pos -= pixels;
      ++i;
      if (i % delta == 0) {
        // Learning rate and radius shrink together, so early samples spread the network and late
        // ones fine-tune it. The weights depend on both and are filled again.
        alpha -= alpha / alphadec;
        radius -= radius / 30;
        rad = radius > 127 ? radius >> 6 : 0;
        RadPower(*q, rad, alpha);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    int32_t* p = q->At(i);
    for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] / 16, 0, 255);
    // The palette is written in the order before the sort, so each row remembers its palette
    // position and carries it along when rows are swapped.
    p[3] = i;
    if (Palette) Palette[i] = TRGB{uint8_t(p[0]), uint8_t(p[1]), uint8_t(p[2])};
  }
  // Sort by green and index the first neuron of each green value.
  int previous = 0, start = 0;
  for (int i = 0; i < n; ++i) {
    int small = i;
    for (int j = i + 1; j < n; ++j)
      if (q->At(j)[1] < q->At(small)[1]) small = j;
    if (small != i)
      for (int c = 0; c < 4; ++c) std::swap(q->At(i)[c], q->At(small)[c]);
    const int g = q->At(i)[1];
    if (g != previous) {
      // Points to the middle of the run of equal green: a run at rows 4 to 7 ends with i = 8 and
      // gives (4 + 8) >> 1 = 6. Green values that no neuron has point to the next greener row.
      q->netindex[previous] = (start + i) >> 1;
      for (int v = previous + 1; v < g; ++v) q->netindex[v] = i;
      previous = g;
      start = i;
    }
  }
  q->netindex[previous] = (start + n - 1) >> 1;
  for (int v = previous + 1; v < 256; ++v) q->netindex[v] = n - 1;
  return q;
}

// Searches outward from the starting row, i toward higher green and j toward lower. Rows are
// sorted by green, so once the green difference alone reaches the best distance, that direction
// can hold nothing better and is closed.
int IENeuQuantIndex(const TIENeuQuant& Net, uint32_t Packed) {
  const int b = Blue(Packed), g = Green(Packed), r = Red(Packed);
  // Above the largest possible distance, 3 x 255 = 765, so the first row looked at is accepted.
  int bestd = 1000, best = 0;
  int i = Net.netindex[g], j = i - 1;
  auto consider = [&](const int32_t* p, int greenDist) {
    int dist = std::abs(greenDist) + std::abs(p[0] - b);
    if (dist >= bestd) return;
    dist += std::abs(p[2] - r);
    if (dist < bestd) {
      bestd = dist;
      best = p[3];
    }
  };
  while (i < Net.n || j >= 0) {
    if (i < Net.n) {
      const int32_t* p = Net.At(i);
      const int d = p[1] - g;
      if (d >= bestd) {
        i = Net.n;
      } else {
        ++i;
        consider(p, d);
      }
    }
    if (j >= 0) {
      const int32_t* p = Net.At(j);
      const int d = g - p[1];
      if (d >= bestd) {
        j = -1;
      } else {
        --j;
        consider(p, d);
      }
    }
  }
  return best;
}

// --- TIEQuantizer -------------------------------------------------------------------

TIEQuantizer::TIEQuantizer(TIEBitmap& Bitmap, TRGB* Palette, int NumColors) : palette_(Palette), n_(NumColors) {
  if (NumColors < 1) throw ERangeError("Invalid number of colors " + std::to_string(NumColors));
  if (Bitmap.IsEmpty()) return;
  gray_ = IEIsGrayScale(Bitmap);
  const TIEPixelFormat pf = Bitmap.PixelFormat();
  if (pf == ie24RGB && !gray_) {
    // Tried first because it loses nothing; a failed attempt leaves Palette untouched for the
    // quantisers below.
    exact_ = IEExactPalette(Bitmap, n_, Palette);
    if (exact_) {
      count_ = static_cast<int>(exact_->Colors.size());
    } else if (n_ < 128) {
      box_ = IEBoxQuantize(Bitmap, Palette, n_);
      count_ = IEBoxQuantizeCount(*box_);
    } else {
      neu_ = IENeuQuantize(Bitmap, Palette, -1, std::min(n_, 256));
      count_ = std::min(n_, 256);
    }
  } else if (pf == ie8p) {
    // Also set for a grey palette, where it keeps RGBIndex away from the ramp formula: the entries
    // need not be in order.
    indexed_ = true;
    count_ = std::min(n_, Bitmap.PaletteCount());
    for (int i = 0; i < count_; ++i) Palette[i] = Bitmap.GetPaletteEntry(i);
  } else if (gray_) {
    count_ = n_;
    for (int d = 0; d < n_; ++d) {
      // With 16 entries the steps are 0, 16, 32 up to 240; the ramp reaches 255 only with 256
      // entries.
      const uint8_t v = static_cast<uint8_t>(std::trunc(256.0 / n_ * d));
      Palette[d] = TRGB{v, v, v};
    }
  }
}

TIEQuantizer::~TIEQuantizer() = default;

// Reads the caller's array at lookup time, so that array must outlive the quantizer and keep its
// entries.
int TIEQuantizer::Nearest(uint32_t Packed) const { return count_ > 0 ? NearestEntry(palette_, count_, Packed) : 0; }

int TIEQuantizer::RGBIndex(uint32_t Packed) {
  if (exact_) {
    int32_t i;
    return exact_->Index.Find(MixColour(Packed & 0xFFFFFF), i) ? i : Nearest(Packed);
  }
  // The inverse of the ramp: with 16 entries a grey of 200 gives 200 x 16 / 256 = 12, whose entry
  // is 192. Red stands for the three equal channels.
  if (gray_ && !indexed_) return std::min(count_ - 1, Red(Packed) * n_ / 256);
  if (neu_) return IENeuQuantIndex(*neu_, Packed);
  if (box_) return IEBoxQuantizeIndex(*box_, Packed);
  if (indexed_) {
    // An exact match is looked for first; of duplicate entries the lowest index wins.
    for (int i = 0; i < count_; ++i)
      if (IEPackRGB(palette_[i]) == (Packed & 0xFFFFFF)) return i;
    return Nearest(Packed);
  }
  return 0;
}

// --- reduction -----------------------------------------------------------------------

namespace {

// Maps every pixel of an ie24RGB bitmap through the quantizer; Write gets
// the row, the column and the index. Lookups go through a direct-mapped
// cache of recent colours (a photograph repeats most of its colours).
template <class WriteFn>
void MapPixels(TIEBitmap& Source, TIEQuantizer& Q, const TIEProgressEvent& OnProgress, void* Sender, WriteFn Write) {
  constexpr uint32_t kCacheBits = 16;
  constexpr uint32_t kEmpty = 0xFFFFFFFF;  // no colour has bits 24-31 set
  std::vector<uint32_t> keys(size_t(1) << kCacheBits, kEmpty);
  std::vector<uint16_t> values(size_t(1) << kCacheBits);
  const int w = Source.Width(), h = Source.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* s = Source.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      const uint32_t c = PackedAt(s + x * 3);
      // The top 16 mixed bits choose the slot. Colours that share a slot evict one another, which
      // costs another lookup but never gives a wrong index, as the full colour is compared.
      const size_t slot = MixColour(c) >> (32 - kCacheBits);
      if (keys[slot] != c) {
        keys[slot] = c;
        values[slot] = static_cast<uint16_t>(Q.RGBIndex(c));
      }
      // The pixel is already in c, so Write may overwrite it in the same row.
      Write(s, y, x, values[slot]);
    }
    // The extra half row keeps the value below 100: the last of 100 rows reports 99.
    if (OnProgress) OnProgress(Sender, static_cast<int>(std::trunc(100.0 / (h + 0.5) * (y + 1))));
  }
}

}  // namespace

void IEReduceColors(TIEBitmap& Bitmap, int NumColors, TRGB* Palette, const TIEProgressEvent& OnProgress, void* Sender) {
  if (Bitmap.PixelFormat() != ie24RGB) return;
  std::vector<TRGB> own;
  if (!Palette) {
    // At least one entry, so that the pointer is valid even when the constructor goes on to reject
    // NumColors.
    own.assign(static_cast<size_t>(std::max(NumColors, 1)), TRGB{0, 0, 0});
    Palette = own.data();
  }
  TIEQuantizer q(Bitmap, Palette, NumColors);
  // Without a palette there is no colour to copy, and the bitmap stays as it was.
  if (q.PaletteCount() == 0) return;
  MapPixels(Bitmap, q, OnProgress, Sender,
            [&](uint8_t* row, int, int x, int index) { std::memcpy(row + x * 3, &Palette[index], 3); });
  Bitmap.ReleaseMappedRows();
}

void IEQuantizeToPalette(TIEBitmap& Source, TIEBitmap& Dest, int Colors) {
  // At most 256 entries, so that an index fits the byte written for each pixel.
  std::vector<TRGB> palette(static_cast<size_t>(std::clamp(Colors, 1, 256)), TRGB{0, 0, 0});
  TIEQuantizer q(Source, palette.data(), static_cast<int>(palette.size()));
  for (int i = 0; i < q.PaletteCount() && i < Dest.PaletteCount(); ++i)
    Dest.SetPaletteEntry(i, IEPackRGB(palette[static_cast<size_t>(i)]));
  uint8_t* d = nullptr;
  int dy = -1;
  MapPixels(Source, q, nullptr, nullptr, [&](uint8_t*, int y, int x, int index) {
    // The destination row is fetched once, when MapPixels moves on to a new y.
    if (y != dy) {
      d = Dest.GetScanline(y);
      dy = y;
    }
    d[x] = static_cast<uint8_t>(index);
  });
  Dest.ReleaseMappedRows();
}
