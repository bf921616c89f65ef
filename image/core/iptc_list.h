#pragma once
// IPTC records of an image (JPEG APP13, TIFF), and the IPTC block they are
// read from and written to:
//   optional Photoshop header (26 bytes: "Photoshop 3.0", 0, "8BIM", 04 04,
//   00 00, 4-byte size of the items), or the record version item
//   1C 02 00 00 02 00 02 when there is no Photoshop header;
//   items 1C rec ds len16 data (len < 32768) or
//         1C rec ds 80 04 len32 data (extended form, len >= 32768);
//   a zero byte of padding when the block length is odd.
// Numbers are big-endian.
#include <cstdint>
#include <vector>

class TIEIPTCInfoList {
 public:
  TIEIPTCInfoList() = default;

  // Set by every change through this interface, cleared by LoadFromBuffer:
  // tells the writers the list no longer matches what was read.
  bool UserChanged = false;

  int GetCount() const { return static_cast<int>(items_.size()); }
  int GetRecordNumber(int index) const { return items_[index].record; }
  int GetDataSet(int index) const { return items_[index].dataSet; }
  int GetItemLength(int index) const { return static_cast<int>(items_[index].data.size()); }
  const uint8_t* GetItemData(int index) const { return items_[index].data.data(); }

  // Appends an item with a copy of the data; returns its index.
  int AddBufferItem(int record, int dataSet, int length, const void* data);
  void Clear();
  // Nothing for nullptr; otherwise becomes a copy of source.
  void Assign(const TIEIPTCInfoList* source);

  // The IPTC block of the list, empty when the list is empty.
  std::vector<uint8_t> SaveToBuffer(bool photoshopHeader) const;
  // Replaces the items with those of an IPTC block. A malformed block ends
  // the parse at the first inconsistency, keeping the items read so far;
  // no length read from the block is trusted beyond the buffer.
  void LoadFromBuffer(const void* data, int64_t length);

 private:
  struct Item {
    int record = 0;
    int dataSet = 0;
    std::vector<uint8_t> data;
  };
  std::vector<Item> items_;
};
