/*
 * Translates between the annotation block of a TIFF page and a list of TIEImagingObject marks.
 * Loading walks the records in order: a mark record opens a mark, the named blocks after it are
 * collected by name, and FinishMark builds the object once the next mark or the end of the data is
 * reached. Saving produces the same structure through BlockWriter. The attribute bytes travel as
 * one piece, while points, text and image are moved between named blocks and the object's own
 * members, chosen by mark type.
 */
#include "image/formats/tiff_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_packed_dib.h"
#include "image/formats/le_bytes.h"
#include "platform/base/number_range.h"

using endo::image::LE16;
using endo::image::LE32;
using endo::image::PutLE16;
using endo::image::PutLE32;

// Read at the time of loading and saving. Changing them between the two changes the font scale and
// placement values that are written.
int IEAnnotScreenPixelsPerInchX = 96;
int IEAnnotScreenPixelsPerInchY = 96;

namespace {

constexpr uint32_t kRecordCommon = 2;
constexpr uint32_t kRecordMark = 5;
constexpr uint32_t kRecordMarkBlock = 6;
constexpr int kNameSize = 8;
constexpr int kFontHeightAt = 48;
constexpr int kPlacementSize = 56;
constexpr int kTextHeaderSize = 16;

int32_t S32(const uint8_t* p) { return int32_t(LE32(p)); }

// A bitmap from a packed DIB; nullptr for a block it cannot read.
std::unique_ptr<TIEBitmap> FromPackedDIB(const uint8_t* d, size_t n) {
  auto bmp = std::make_unique<TIEBitmap>();
  if (IEPackedDIBToBitmap(d, n, *bmp) == 0) return nullptr;
  return bmp;
}

// ------------------------------------------------------------ block output

class BlockWriter {
 public:
  std::vector<uint8_t> bytes;

  void U32(uint32_t v) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    PutLE32(&bytes[at], v);
  }
  void Data(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  // A record: its type, a size word filled in when its data is complete.
  size_t BeginRecord(uint32_t type) {
    U32(type);
    const size_t at = bytes.size();
    U32(0);
    return at;
  }
  void EndRecord(size_t sizeAt, uint32_t size) { PutLE32(&bytes[sizeAt], size); }
  // A named block in a record of the given type (integer form 1: no extra word).
  void Named(uint32_t type, const char* name, const std::vector<uint8_t>& data) {
    const size_t at = BeginRecord(type);
    char n[kNameSize] = {};
    // Names fill exactly eight bytes, padded with zeros. One of eight letters such as OiAnoDat has
    // no terminator, so readers must not treat the field as a C string.
    std::memcpy(n, name, std::min(std::strlen(name), size_t(kNameSize)));
    Data(n, kNameSize);
    U32(uint32_t(data.size()));
    // The record size covers only the name and the length word, 12 bytes. The data follows outside
    // that count, and its length is found in the word after the name.
    EndRecord(at, kNameSize + 4);
    Data(data.data(), data.size());
  }
};

std::vector<uint8_t> TextBytes(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

std::vector<uint8_t> Placement() {
  // Six words fill the first 24 bytes; the rest stay zero.
  std::vector<uint8_t> b(kPlacementSize, 0);
  const uint32_t values[6] = {1,
                              1000,
                              uint32_t(IEAnnotScreenPixelsPerInchX),
                              uint32_t(IEAnnotScreenPixelsPerInchY),
                              uint32_t(IEAnnotScreenPixelsPerInchX),
                              uint32_t(IEAnnotScreenPixelsPerInchY)};
  for (int i = 0; i < 6; ++i) PutLE32(&b[size_t(i) * 4], values[i]);
  return b;
}

using Blocks = std::map<std::string, std::vector<uint8_t>>;

// Builds the object of a finished mark from its attributes and blocks.
std::unique_ptr<TIEImagingObject> FinishMark(const uint8_t* attributes, const Blocks& blocks) {
  auto o = std::make_unique<TIEImagingObject>();
  std::memcpy(o->Attributes, attributes, TIEImagingObject::kAttributesSize);
  const int type = o->MarkType();
  // A missing block gives nullptr. The mark is then still created with its attributes, just
  // without points, text or image.
  auto find = [&blocks](const char* name) -> const std::vector<uint8_t>* {
    auto it = blocks.find(name);
    return it == blocks.end() ? nullptr : &it->second;
  };
  if (type == 1) {
    if (const auto* dib = find("OiDIB")) o->Image = FromPackedDIB(dib->data(), dib->size());
  } else if (type == 3 || type == 4) {
    if (const auto* d = find("OiAnoDat"); d != nullptr && d->size() >= 8) {
      // The count is checked against the block: only whole points are taken.
      const uint64_t n = std::min<uint64_t>(LE32(d->data() + 4), (d->size() - 8) / 8);
      for (uint64_t i = 0; i < n; ++i) o->Points.emplace_back(S32(d->data() + 8 + i * 8), S32(d->data() + 12 + i * 8));
    }
  } else if (type >= 7 && type <= 10) {
    if (const auto* t = find("OiAnText"); t != nullptr && t->size() >= kTextHeaderSize) {
      const int32_t scale = S32(t->data() + 8);
      // The stored length is limited to what follows the 16-byte header, and the text is then cut
      // at its first zero.
      const uint64_t length = std::min<uint64_t>(LE32(t->data() + 12), t->size() - kTextHeaderSize);
      std::string text(reinterpret_cast<const char*>(t->data() + kTextHeaderSize), size_t(length));
      const size_t zero = text.find('\0');
      if (zero != std::string::npos) text.resize(zero);
      o->Text = text;
      // Set even when the text is empty, so a mark with an empty text block differs from one that
      // has no such block.
      o->HasText = true;
      if (scale > 0 && IEAnnotScreenPixelsPerInchY > 0) {
        // Converts the stored height by the block's font scale and the screen resolution, with the
        // sign reversed. At 96 pixels per inch a scale of 375 gives a factor of 2, so -12 becomes
        // 24. A scale of zero or less leaves the height alone.
        const double h = 72000.0 / scale / IEAnnotScreenPixelsPerInchY * -double(o->FontHeight());
        o->SetFontHeight(endo::ClampToInteger<int>(std::nearbyint(h)));
      }
    }
  }
  return o;
}

}  // namespace

// Defined here, where TIEBitmap is a complete type; the header only declares it, and destroying
// the Image pointer needs the full class.
TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

// Type and font height have no members of their own. They are read from the attribute bytes, so a
// direct change to Attributes is seen at once.
int TIEImagingObject::MarkType() const { return S32(Attributes); }
void TIEImagingObject::SetMarkType(int Value) { PutLE32(Attributes, uint32_t(Value)); }
int TIEImagingObject::FontHeight() const { return S32(Attributes + kFontHeightAt); }
void TIEImagingObject::SetFontHeight(int Value) { PutLE32(Attributes + kFontHeightAt, uint32_t(Value)); }

void TIEImagingObject::Assign(const TIEImagingObject& Source) {
  std::memcpy(Attributes, Source.Attributes, kAttributesSize);
  Points = Source.Points;
  HasText = Source.HasText;
  Text = Source.Text;
  Image.reset();
  if (Source.Image != nullptr) {
    // The bitmap is duplicated, so the two marks do not share an image.
    Image = std::make_unique<TIEBitmap>();
    Image->Assign(*Source.Image);
  }
}

TIEImagingAnnot::~TIEImagingAnnot() = default;

TIEImagingObject& TIEImagingAnnot::Add() {
  objects_.push_back(std::make_unique<TIEImagingObject>());
  // The object is held by pointer, so the reference stays valid while more marks are added, until
  // the list is cleared, reloaded or assigned.
  return *objects_.back();
}

void TIEImagingAnnot::Clear() { objects_.clear(); }

void TIEImagingAnnot::Assign(const TIEImagingAnnot& Source) {
  // Clear would otherwise empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  for (const auto& o : Source.objects_) Add().Assign(*o);
  Changed = Source.Changed;
}

void TIEImagingAnnot::LoadFromBuffer(const void* Data, int64_t Length) {
  Clear();
  Changed = false;
  const auto* d = static_cast<const uint8_t*>(Data);
  if (d == nullptr || Length < 8) return;
  const size_t n = size_t(Length);
  // A zero second word marks the form in which named blocks carry four more bytes after their
  // length; SaveToBuffer writes 1, the form without them.
  const bool extraWord = LE32(d + 4) == 0;
  Blocks common, mark;
  uint8_t attributes[TIEImagingObject::kAttributesSize] = {};
  bool haveMark = false;
  // Runs when the next mark starts and once more after the loop, since the last mark has no
  // successor to close it. Marks whose type is below 1 are dropped.
  auto finish = [&] {
    if (haveMark && S32(attributes) >= 1) objects_.push_back(FinishMark(attributes, mark));
  };
  size_t pos = 8;
  while (pos + 8 <= n) {
    const uint32_t type = LE32(d + pos);
    pos += 8;
    if (type == kRecordMark) {
      finish();
      // Blocks belong to the mark before them; without this, text or points would carry over to
      // the next one.
      mark.clear();
      if (n - pos < size_t(TIEImagingObject::kAttributesSize)) {
        // The previous mark has just been added. Clearing the flag stops the final call from
        // adding it a second time.
        haveMark = false;
        break;
      }
      std::memcpy(attributes, d + pos, TIEImagingObject::kAttributesSize);
      haveMark = true;
      pos += TIEImagingObject::kAttributesSize;
    } else if (type == kRecordCommon || type == kRecordMarkBlock) {
      const size_t header = kNameSize + 4 + (extraWord ? 4 : 0);
      if (n - pos < header) break;
      std::string name(reinterpret_cast<const char*>(d + pos), kNameSize);
      // When there is no zero, find returns npos and the smaller value keeps all eight characters.
      name.resize(std::min(name.find('\0'), name.size()));
      const uint32_t size = LE32(d + pos + kNameSize);
      pos += header;
      if (size > n - pos) break;  // a block beyond the data ends the parse
      (type == kRecordCommon ? common : mark)[name].assign(d + pos, d + pos + size);
      pos += size;
    }
  }
  finish();
  Changed = false;
}

std::vector<uint8_t> TIEImagingAnnot::SaveToBuffer() const {
  // No marks give no bytes at all, not a block holding only the leading words.
  if (objects_.empty()) return {};
  BlockWriter w;
  w.U32(0);
  w.U32(1);
  w.Named(kRecordCommon, "OiGroup", TextBytes("0"));
  w.Named(kRecordCommon, "OiIndex", TextBytes("1"));
  for (size_t i = 0; i < objects_.size(); ++i) {
    const TIEImagingObject& o = *objects_[i];
    const size_t at = w.BeginRecord(kRecordMark);
    // Written before the mark's named blocks, because the loader assigns those to the latest mark
    // record.
    w.Data(o.Attributes, TIEImagingObject::kAttributesSize);
    w.EndRecord(at, TIEImagingObject::kAttributesSize);
    const int type = o.MarkType();
    if (type == 1) {
      w.Named(kRecordMarkBlock, "OiAnoDat", Placement());
      if (o.Image != nullptr && !o.Image->IsEmpty()) w.Named(kRecordMarkBlock, "OiDIB", IEBitmapToPackedDIB(*o.Image));
    } else if (type == 3 || type == 4) {
      std::vector<uint8_t> b(8 + o.Points.size() * 8);
      // The point count is stored twice; FinishMark uses the second word.
      PutLE32(&b[0], uint32_t(o.Points.size()));
      PutLE32(&b[4], uint32_t(o.Points.size()));
      for (size_t k = 0; k < o.Points.size(); ++k) {
        PutLE32(&b[8 + k * 8], uint32_t(o.Points[k].first));
        PutLE32(&b[12 + k * 8], uint32_t(o.Points[k].second));
      }
      w.Named(kRecordMarkBlock, "OiAnoDat", b);
    } else if (type >= 7 && type <= 10) {
      std::vector<uint8_t> b(kTextHeaderSize, 0);
      PutLE32(&b[4], 1000);
      // With 96 pixels per inch this is 750, for which FinishMark arrives at a factor of 1. The
      // fallback avoids dividing by zero.
      PutLE32(&b[8], uint32_t(IEAnnotScreenPixelsPerInchY > 0 ? 72000 / IEAnnotScreenPixelsPerInchY : 750));
      // The length leaves out the closing zero that is appended after the text.
      PutLE32(&b[12], uint32_t(o.Text.size()));
      b.insert(b.end(), o.Text.begin(), o.Text.end());
      b.push_back(0);
      w.Named(kRecordMarkBlock, "OiAnText", b);
    }
    w.Named(kRecordMarkBlock, "OiGroup", TextBytes("0"));
    // The index is the mark's position in the list as decimal text, starting from 0, so it changes
    // when marks are reordered.
    w.Named(kRecordMarkBlock, "OiIndex", TextBytes(std::to_string(i)));
  }
  return w.bytes;
}
