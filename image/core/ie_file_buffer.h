#pragma once
// TIEFileBuffer: the temporary file behind a file-located TIEBitmap. Rows are
// handed out as heap "windows" read from and written back to the file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/stream.h"

class TIEFileBuffer {
 public:
  TIEFileBuffer() = default;
  ~TIEFileBuffer();
  TIEFileBuffer(const TIEFileBuffer&) = delete;
  TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

  // Opens FileName (empty: a new temporary file "dorozuv*" in the temporary
  // directory) and sizes it; false when that fails.
  bool Open(const std::string& FileName, int64_t Size);
  bool IsOpen() const { return stream_ != nullptr; }
  // Releases the windows, closes and deletes the file.
  void Close();
  void SetSize(int64_t Size);
  // Block of Size bytes for the file range at Position (read when Access has bit 0).
  uint8_t* MapWindow(uint8_t Access, int64_t Size, int64_t Position);
  // Writes the block back when it was mapped with bit 1, then frees it.
  void UnmapWindow(uint8_t* Block);
  void UnmapAll();
  // Copies Size bytes at Position into Dest's file (both open).
  void CopyTo(TIEFileBuffer& Dest, int64_t Size, int64_t Position);
  const std::string& FileName() const { return fileName_; }

 private:
  struct Window {
    int64_t position;
    int64_t size;
    std::unique_ptr<uint8_t[]> block;
    uint8_t access;
  };
  std::unique_ptr<TFileStream> stream_;
  std::string fileName_;
  std::vector<Window> windows_;
  std::unique_ptr<uint8_t[]> spare_;  // released block kept for the next row
  int64_t spareSize_ = 0;
};
