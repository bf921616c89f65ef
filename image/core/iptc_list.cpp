#include "image/core/iptc_list.h"

#include <cstring>
#include <iterator>

#include "platform/base/exception.h"

namespace {
constexpr uint8_t kTag = 0x1C;
constexpr int kExtendedFrom = 32768;

void PutBig(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetBig(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Offset of the data of the IPTC resource (id 04 04) of a block that starts
// with the Photoshop signature, -1 when the block is not one or the resource
// cannot be found. Resources: "8BIM", id (2), name as a length byte and text
// padded to an even size, data size (4), data padded to an even size.
int64_t PhotoshopIPTCStart(const uint8_t* p, int64_t length) {
  static const char kSignature[] = "Photoshop 3.0";  // with its zero byte: 14 bytes
  if (length < 14 || std::memcmp(p, kSignature, 14) != 0) return -1;
  int64_t pos = 14;
  while (length - pos >= 12 && std::memcmp(p + pos, "8BIM", 4) == 0) {
    const unsigned id = static_cast<unsigned>(GetBig(p + pos + 4, 2));
    int64_t at = pos + 6;
    const int64_t nameSize = (1 + int64_t(p[at]) + 1) & ~int64_t(1);
    at += nameSize;
    if (length - at < 4) return -1;
    const uint64_t size = GetBig(p + at, 4);
    at += 4;
    if (size > uint64_t(length - at)) return -1;
    if (id == 0x0404) return at;
    pos = at + static_cast<int64_t>((size + 1) & ~uint64_t(1));
  }
  return -1;
}
}  // namespace

int TIEIPTCInfoList::AddBufferItem(int record, int dataSet, int length, const void* data) {
  if (length < 0 || (length > 0 && data == nullptr)) throw ERangeError("IPTC item without data");
  Item item;
  item.record = record;
  item.dataSet = dataSet;
  const auto* p = static_cast<const uint8_t*>(data);
  item.data.assign(p, p + length);
  items_.push_back(std::move(item));
  UserChanged = true;
  return GetCount() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  UserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (source == nullptr) return;
  if (source != this) items_ = source->items_;
  UserChanged = true;
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToBuffer(bool photoshopHeader) const {
  std::vector<uint8_t> out;
  if (items_.empty()) return out;
  // Photoshop header: "Photoshop 3.0", 0, "8BIM", resource 04 04, empty name,
  // 4-byte size of the items (filled in at the end).
  static const uint8_t kPhotoshop[26] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0',
                                         0,   '8', 'B', 'I', 'M', 4,   4,   0,   0,   0,   0,   0,   0};
  static const uint8_t kVersion[7] = {kTag, 2, 0, 0, 2, 0, 2};
  if (photoshopHeader)
    out.assign(std::begin(kPhotoshop), std::end(kPhotoshop));
  else
    out.assign(std::begin(kVersion), std::end(kVersion));
  uint64_t itemsSize = 0;
  for (const Item& item : items_) {
    if ((item.record == 2 && item.dataSet == 0) || item.data.empty()) continue;
    out.push_back(kTag);
    out.push_back(static_cast<uint8_t>(item.record));
    out.push_back(static_cast<uint8_t>(item.dataSet));
    const uint64_t n = item.data.size();
    if (n < static_cast<uint64_t>(kExtendedFrom)) {
      PutBig(out, n, 2);
      itemsSize += n + 5;
    } else {
      out.push_back(0x80);
      out.push_back(0x04);
      PutBig(out, n, 4);
      itemsSize += n + 9;
    }
    out.insert(out.end(), item.data.begin(), item.data.end());
  }
  if (out.size() % 2 != 0) out.push_back(0);
  if (photoshopHeader) {
    for (int i = 0; i < 4; ++i) out[22 + i] = static_cast<uint8_t>(itemsSize >> (8 * (3 - i)));
  }
  return out;
}

void TIEIPTCInfoList::LoadFromBuffer(const void* data, int64_t length) {
  items_.clear();
  const auto* p = static_cast<const uint8_t*>(data);
  if (p == nullptr || length <= 0) {
    UserChanged = false;
    return;
  }
  // In a Photoshop block the items start in its IPTC resource; the header and
  // other resources (sizes, resolution data) may hold 1C bytes themselves.
  int64_t pos = PhotoshopIPTCStart(p, length);
  if (pos < 0) pos = 0;
  while (pos < length && p[pos] != kTag) ++pos;
  while (pos < length && p[pos] == kTag && length - pos >= 6) {
    const int record = p[pos + 1];
    const int dataSet = p[pos + 2];
    const unsigned word = (unsigned(p[pos + 3]) << 8) | p[pos + 4];
    int64_t dataStart;
    uint64_t n = 0;
    if (word & 0x8000) {
      // Extended form: the low bits give how many bytes the length has.
      const int lengthBytes = static_cast<int>(word & 0x7FFF);
      if (lengthBytes < 1 || lengthBytes > 4) break;
      dataStart = pos + 5 + lengthBytes;
      if (dataStart > length) break;
      for (int i = 0; i < lengthBytes; ++i) n = (n << 8) | p[pos + 5 + i];
    } else {
      dataStart = pos + 5;
      n = word;
    }
    if (n > static_cast<uint64_t>(length - dataStart)) break;
    Item item;
    item.record = record;
    item.dataSet = dataSet;
    item.data.assign(p + dataStart, p + dataStart + n);
    items_.push_back(std::move(item));
    pos = dataStart + static_cast<int64_t>(n);
  }
  UserChanged = false;
}
