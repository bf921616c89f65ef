/*
 * Stores JPEG markers in two parallel vectors, where entry i of types_ and entry i of data_ form
 * one marker. Methods that add, replace or delete an entry change both vectors, and incoming data
 * first passes the length and null checks of CopyMarkerData.
 */
#include "image/core/jpeg_markers.h"

#include <algorithm>

#include "platform/base/exception.h"

namespace {
std::vector<uint8_t> CopyMarkerData(const void* data, int length) {
  if (length < 0 || length > TIEMarkerList::MaxMarkerLength)
    throw ERangeError("JPEG marker data longer than 65535 bytes");
  if (length > 0 && data == nullptr) throw ERangeError("JPEG marker without data");
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + length);
}
}  // namespace

int TIEMarkerList::IndexOf(uint8_t type) const {
  auto it = std::find(types_.begin(), types_.end(), type);
  return it == types_.end() ? -1 : static_cast<int>(it - types_.begin());
}

int TIEMarkerList::AddMarker(uint8_t type, const void* data, int length) {
  // The copy comes first because it can throw: a refused marker then leaves both vectors at equal
  // length. SetMarker relies on the same order to keep the old marker whole.
  data_.push_back(CopyMarkerData(data, length));
  types_.push_back(type);
  return GetCount() - 1;
}

void TIEMarkerList::SetMarker(int index, uint8_t type, int length, const void* data) {
  if (index < 0 || index >= GetCount()) throw ERangeError("JPEG marker index out of range");
  data_[index] = CopyMarkerData(data, length);
  types_[index] = type;
}

void TIEMarkerList::DeleteMarker(int index) {
  if (index < 0 || index >= GetCount()) throw ERangeError("JPEG marker index out of range");
  data_.erase(data_.begin() + index);
  types_.erase(types_.begin() + index);
}

void TIEMarkerList::Clear() {
  data_.clear();
  types_.clear();
}

void TIEMarkerList::Assign(const TIEMarkerList* source) {
  // Self-assignment returns early, as the list already equals its source.
  if (source == nullptr || source == this) return;
  data_ = source->data_;
  types_ = source->types_;
}
