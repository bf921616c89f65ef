#pragma once
// TIEVirtualDIBList: many images kept as packed DIB blocks in one temporary
// file "dorozuv*", a few of them mapped into memory at a time.
//
// Block of one image, at the record's file offset (little-endian):
//   0   40-byte BITMAPINFOHEADER (width, height > 0: rows bottom-up, planes 1,
//       bit count 1 or 24, compression 0, the rest 0)
//   40  colour 0: 0,0,0,0 (black); 44 colour 1: 255,255,255,0 (white)
//   48  height rows of R = IEBitmapRowLen(width, bit count, 32), last row first
//   with alpha: one Full byte (non-zero: fully opaque), then height alpha rows
//   of IEBitmapRowLen(width, 8, 32), last row first.
//
// Handles are image records returned by AddBitmap; they are not checked. The
// list is used by one thread at a time (the thumbnail view holds the image
// library's lock around every call). Blocks are written to the file behind
// the caller's back, by a thread of the file buffer's own (TIEFileBuffer's
// write-behind): an image unmapped after a store is read back from its block
// in memory until it is in the file, and the blocks waiting hold at most
// kWriteBehindBytes besides the images mapped.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "image/core/ie_file_buffer.h"

class TIEBaseBitmap;
class TIEBitmap;

// Image record: the handle of one image of the list.
struct TIEVirtualImageInfo {
  int64_t FileOffset = 0;
  int64_t BlockSize = 0;
  int64_t MappedSize = 0;
  uint8_t* MappedBlock = nullptr;  // the block's bytes while mapped
  bool Acquired = false;
  int OriginalWidth = 0;  // the size when stored; the owner may overwrite it
  int OriginalHeight = 0;
  bool HasAlpha = false;
  uint8_t MappingAccess = 0;  // 1 read, 2 write, 3 both
};

class TIEVirtualDIBList {
 public:
  static constexpr int64_t kInitialFileSize = 65536;
  static constexpr int kDefaultCacheCapacity = 10;  // images mapped at a time
  static constexpr int kHeaderSize = 48;            // BITMAPINFOHEADER + two colours
  // Blocks waiting to be written: about ten full pictures of 1600 x 1200, as
  // many as the images mapped at a time.
  static constexpr int64_t kWriteBehindBytes = int64_t(64) << 20;

  TIEVirtualDIBList();
  ~TIEVirtualDIBList();
  TIEVirtualDIBList(const TIEVirtualDIBList&) = delete;
  TIEVirtualDIBList& operator=(const TIEVirtualDIBList&) = delete;

  // Deletes every image and the temporary file (a later AddBitmap opens a new one).
  void Clear();
  // Stores a copy of Bitmap (formats other than ie1g and ie24RGB are stored as
  // ie24RGB); nullptr for an empty bitmap.
  TIEVirtualImageInfo* AddBitmap(TIEBaseBitmap* Bitmap);
  // A bitmap holding the image; the same object while it stays acquired.
  // Raises EReadError for a damaged or truncated block.
  TIEBitmap* AcquireBitmap(TIEVirtualImageInfo* Handle);
  void ReleaseBitmap(TIEBitmap* Bitmap, bool WriteBack);
  void ReleaseBitmapByHandle(TIEVirtualImageInfo* Handle, bool WriteBack);
  // 0 (nullptr) when the image cannot be mapped.
  int GetImageWidth(TIEVirtualImageInfo* Handle);
  int GetImageHeight(TIEVirtualImageInfo* Handle);
  int GetImageBitCount(TIEVirtualImageInfo* Handle);
  uint8_t* GetImageBits(TIEVirtualImageInfo* Handle);
  uint8_t* GetImageAlphaBits(TIEVirtualImageInfo* Handle);
  void SetOriginalWidth(TIEVirtualImageInfo* Handle, int Value) { Handle->OriginalWidth = Value; }
  void SetOriginalHeight(TIEVirtualImageInfo* Handle, int Value) { Handle->OriginalHeight = Value; }
  int GetOriginalWidth(TIEVirtualImageInfo* Handle) const { return Handle->OriginalWidth; }
  int GetOriginalHeight(TIEVirtualImageInfo* Handle) const { return Handle->OriginalHeight; }
  void DeleteImage(TIEVirtualImageInfo* Handle);

  // Copies the stored image into Bitmap / writes Bitmap back into the image.
  void ReadImage(TIEVirtualImageInfo* Handle, TIEBitmap& Bitmap);
  void WriteImage(TIEVirtualImageInfo* Handle, TIEBitmap& Bitmap);

  // Images mapped at a time (at least 1); extra mappings are released at once.
  int CacheCapacity() const { return cacheCapacity_; }
  void SetCacheCapacity(int Value);

  int ImageCount() const { return static_cast<int>(images_.size()); }
  int MappedCount() const { return static_cast<int>(cache_.size()); }
  bool IsMapped(TIEVirtualImageInfo* Handle) const { return Handle->MappedBlock != nullptr; }
  int64_t FileSize() const { return fileSize_; }
  // The temporary file's name; empty while no file is open.
  const std::string& FileName() const { return buffer_.FileName(); }
  // Bytes of the blocks waiting to be written.
  int64_t PendingWriteBytes() const { return buffer_.PendingWriteBytes(); }
  // Whether at most Bytes wait to be written; when more do, OnRoom is called
  // once as soon as no more than Bytes wait (on the writer's thread, or on
  // the caller's when Clear or the last DeleteImage drops the blocks).
  bool PendingWritesAtMost(int64_t Bytes, std::function<void()> OnRoom) {
    return buffer_.PendingAtMost(Bytes, std::move(OnRoom));
  }
  // Waits until every block is in the file; EWriteError when a write failed.
  void Flush() { buffer_.Flush(); }
  // Bytes of a block for an image of this shape.
  static int64_t BlockSizeFor(int Width, int Height, int BitCount, bool HasAlpha);

 private:
  struct FreeBlock {
    int64_t offset;
    int64_t size;
  };
  struct AcquiredEntry {
    TIEVirtualImageInfo* info;
    std::unique_ptr<TIEBitmap> bitmap;
    int refCount;
  };

  void OpenFile();
  // Maps the whole block with Access (1 read, 2 write, 3 both); a block read
  // from the file is checked against its record (EReadError when it disagrees).
  void MapImage(TIEVirtualImageInfo* Info, uint8_t Access);
  void UnmapImage(TIEVirtualImageInfo* Info);
  void UnmapAllImages();
  void AllocImage(TIEVirtualImageInfo* Info, int Width, int Height, int BitCount, bool HasAlpha);
  void AddFreeBlock(int64_t Offset, int64_t Size);
  void WriteRows(TIEVirtualImageInfo* Info, TIEBitmap& Bitmap);
  AcquiredEntry* FindAcquired(TIEVirtualImageInfo* Info);

  TIEFileBuffer buffer_;
  int64_t fileSize_ = kInitialFileSize;
  int64_t end_ = 0;
  int64_t growthStep_ = kInitialFileSize;
  int64_t lastAppendedSize_ = 0;
  std::vector<std::unique_ptr<TIEVirtualImageInfo>> images_;
  std::vector<TIEVirtualImageInfo*> cache_;  // mapped records, least recently used first
  int cacheCapacity_ = kDefaultCacheCapacity;
  std::vector<FreeBlock> free_;
  std::vector<AcquiredEntry> acquired_;
};
