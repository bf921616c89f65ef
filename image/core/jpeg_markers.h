#pragma once
// The COM and APPn markers of a JPEG file, kept from a read and written back
// with the image on a save. Each marker is its type byte (225 APP1, 237 APP13,
// 254 COM, ...) and a copy of its data.
#include <cstdint>
#include <vector>

class TIEMarkerList {
 public:
  // Marker data is limited by the 16-bit length field of the file format.
  static constexpr int MaxMarkerLength = 65535;

  TIEMarkerList() = default;

  int GetCount() const { return static_cast<int>(types_.size()); }
  const uint8_t* GetMarkerData(int index) const { return data_[index].data(); }
  uint8_t* GetMarkerData(int index) { return data_[index].data(); }
  uint8_t GetMarkerType(int index) const { return types_[index]; }
  int GetMarkerLength(int index) const { return static_cast<int>(data_[index].size()); }
  // Index of the first marker of this type, -1 when none.
  int IndexOf(uint8_t type) const;
  // Appends a copy; returns its index. A length outside 0..MaxMarkerLength
  // raises ERangeError (it cannot be stored in a marker).
  int AddMarker(uint8_t type, const void* data, int length);
  // Replaces marker index with a copy (same length rule as AddMarker).
  void SetMarker(int index, uint8_t type, int length, const void* data);
  void DeleteMarker(int index);
  void Clear();
  // Nothing for nullptr; otherwise becomes a copy of source.
  void Assign(const TIEMarkerList* source);

 private:
  std::vector<uint8_t> types_;
  std::vector<std::vector<uint8_t>> data_;
};
