#pragma once
// TIEFileBuffer: the temporary file behind a file-located TIEBitmap. Rows are
// handed out as heap "windows" read from and written back to the file.
//
// With write-behind on, a window mapped for writing is written by a thread of
// the buffer's own once it is unmapped: the owner goes on at once, a window
// mapped afterwards over the same bytes reads them from the block waiting to
// be written, and the blocks waiting hold at most the limit given (an unmap
// past it waits for the writer). A change of the file's size made while
// blocks wait is made by the writer, in turn. A write that fails is kept, still readable,
// and tried again after the next unmap or Flush has raised its failure.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/stream.h"

// For tests: called on the writer's thread before it writes each block.
extern std::function<void(int64_t Position)> IEWriteBehindStepForTests;

class TIEFileBuffer {
 public:
  TIEFileBuffer();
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

  // Write-behind with at most LimitBytes waiting (at least one block); 0 turns
  // it off after writing what waits.
  void SetWriteBehind(int64_t LimitBytes);
  // Bytes of the blocks waiting to be written.
  int64_t PendingWriteBytes() const;
  // Whether at most Bytes wait; when more do, OnRoom is called once as soon as
  // no more than Bytes wait (on the writer's thread, or on the caller's when
  // the blocks are dropped).
  bool PendingAtMost(int64_t Bytes, std::function<void()> OnRoom);
  // Waits until every block waiting is in the file; raises EWriteError (with
  // the system's code) when a write failed.
  void Flush();
  // Drops the blocks waiting, for a file whose content no longer matters, and
  // stops the writer (after the write in hand); a waiting OnRoom is called.
  void DiscardPendingWrites();
  // For tests: unmaps waiting for the writer to make room.
  int UnmapsWaitingForRoom() const;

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

  struct WriteBehind;
  std::unique_ptr<uint8_t[]> TakeWrittenBlock(int64_t Size);
  void Overlay(uint8_t* Block, int64_t Size, int64_t Position);
  void RaiseWriteFailure(int Error);
  std::unique_ptr<WriteBehind> writeBehind_;
};
