/*
 * Stores images as packed DIB blocks in a temporary file and hands them out through record
 * pointers. AllocImage finds room for a block, first in the free list and then at the end of the
 * file, and MapImage brings a block into memory and evicts the least recently used one when the
 * cache is full. WriteRows and ReadImage copy rows between a mapped block and a bitmap, and both
 * expect the header to be right already. A record is in cache_ exactly while its MappedBlock is
 * set. Acquired bitmaps are separate copies, stored only by a release with WriteBack or by
 * WriteImage.
 */
#include "image/core/ie_virtual_dib_list.h"

#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "platform/base/exception.h"

namespace {

// Bytes are placed one by one, so the block layout does not depend on the host's byte order: 40
// becomes 28 00 00 00 in hex.
void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// The top byte is widened before its shift; as a plain int, a value of 128 or more would be
// shifted into the sign bit.
uint32_t GetU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Expects kHeaderSize writable bytes. The memset also clears what an earlier image left in a
// reused block, and MapImage relies on the zero compression field when it checks the header.
void WriteHeader(uint8_t* p, int Width, int Height, int BitCount) {
  std::memset(p, 0, TIEVirtualDIBList::kHeaderSize);
  PutU32(p, 40);
  PutU32(p + 4, static_cast<uint32_t>(Width));
  PutU32(p + 8, static_cast<uint32_t>(Height));
  p[12] = 1;  // planes
  // One byte is enough for the stored depths, 1 and 24; the high byte stays zero from the memset.
  p[14] = static_cast<uint8_t>(BitCount);
  // colour 0 black (already zero), colour 1 white
  p[44] = p[45] = p[46] = 255;
}

struct BlockShape {
  int width;
  int height;
  int bitCount;
};

// Does no checking itself. A width or height with the top bit set comes out negative, which
// MapImage rejects together with zero.
BlockShape ReadShape(const uint8_t* p) {
  return {static_cast<int>(GetU32(p + 4)), static_cast<int>(GetU32(p + 8)), p[14] | (p[15] << 8)};
}

[[noreturn]] void Damaged(const char* what) {
  throw EReadError(std::string("Damaged image in the image list: ") + what);
}

}  // namespace

// The file is opened at once; after Clear it is reopened by the next AllocImage or MapImage.
TIEVirtualDIBList::TIEVirtualDIBList() {
  buffer_.SetWriteBehind(kWriteBehindBytes);
  OpenFile();
}

TIEVirtualDIBList::~TIEVirtualDIBList() { Clear(); }

void TIEVirtualDIBList::OpenFile() {
  if (buffer_.IsOpen()) return;
  if (!buffer_.Open(std::string(), fileSize_)) throw EFCreateError("Cannot create the image list's temporary file");
}

// Computed in 64 bits, since height times row length can exceed an int. A 10 x 4 image at 24 bits
// has rows of 30 bytes padded to 32, so 48 + 4 * 32 = 176 bytes; alpha adds 1 + 4 * 12 = 49,
// giving 225.
int64_t TIEVirtualDIBList::BlockSizeFor(int Width, int Height, int BitCount, bool HasAlpha) {
  int64_t size = kHeaderSize + static_cast<int64_t>(Height) * IECheckedRowLen(Width, BitCount, 32);
  if (HasAlpha) size += 1 + static_cast<int64_t>(Height) * IECheckedRowLen(Width, 8, 32);
  return size;
}

// Every handle and every acquired bitmap becomes invalid here, and changes not written back are
// lost.
void TIEVirtualDIBList::Clear() {
  acquired_.clear();
  cache_.clear();
  images_.clear();  // the file buffer's windows go with the file
  free_.clear();
  buffer_.Close();
  end_ = 0;
  lastAppendedSize_ = 0;
  growthStep_ = kInitialFileSize;
  fileSize_ = kInitialFileSize;
}

void TIEVirtualDIBList::SetCacheCapacity(int Value) {
  // At least one mapping must be allowed: with a capacity of 0 the eviction loop in MapImage would
  // go on asking an empty cache for its front.
  cacheCapacity_ = std::max(1, Value);
  while (static_cast<int>(cache_.size()) > cacheCapacity_) UnmapImage(cache_.front());
}

// Ends the life of every pointer into the block, including those from GetImageBits and
// GetImageAlphaBits. It also takes the record out of cache_, which is what lets the eviction loops
// finish.
void TIEVirtualDIBList::UnmapImage(TIEVirtualImageInfo* Info) {
  if (!Info->MappedBlock) return;
  uint8_t* block = Info->MappedBlock;
  Info->MappedBlock = nullptr;
  Info->MappingAccess = 0;
  cache_.erase(std::remove(cache_.begin(), cache_.end(), Info), cache_.end());
  buffer_.UnmapWindow(block);  // writes back when mapped with write access
}

void TIEVirtualDIBList::UnmapAllImages() {
  while (!cache_.empty()) UnmapImage(cache_.back());
}

void TIEVirtualDIBList::MapImage(TIEVirtualImageInfo* Info, uint8_t Access) {
  // The access must match exactly: a block mapped with 3 is unmapped and mapped again for a
  // request of 1. A block just written with access 2 therefore goes through the header check
  // before it is first read.
  if (Info->MappedBlock && Info->MappingAccess != Access) UnmapImage(Info);
  if (Info->MappedBlock) {
    // Already mapped with the right access: moving the record to the back marks it as most
    // recently used.
    auto it = std::find(cache_.begin(), cache_.end(), Info);
    cache_.erase(it);
    cache_.push_back(Info);
    return;
  }
  while (static_cast<int>(cache_.size()) + 1 > cacheCapacity_) UnmapImage(cache_.front());
  OpenFile();
  uint8_t* block = buffer_.MapWindow(Access, Info->BlockSize, Info->FileOffset);
  if (Access & 1) {
    // The block must describe the image its record holds, or reading it
    // would run past the block.
    const char* fault = nullptr;
    BlockShape s = ReadShape(block);
    if (GetU32(block) != 40 || block[12] != 1 || GetU32(block + 16) != 0) {
      fault = "bad header";
    } else if (s.width <= 0 || s.height <= 0 || (s.bitCount != 1 && s.bitCount != 24)) {
      fault = "bad image size or bit count";
    } else if (BlockSizeFor(s.width, s.height, s.bitCount, Info->HasAlpha) != Info->BlockSize) {
      fault = "the block size disagrees with the header";
    }
    if (fault) {
      // The window is released before the throw, and the record has not been touched yet, so it
      // stays unmapped and out of cache_.
      buffer_.UnmapWindow(block);
      Damaged(fault);
    }
  }
  Info->MappedBlock = block;
  Info->MappedSize = Info->BlockSize;
  Info->MappingAccess = Access;
  cache_.push_back(Info);
}

// Keeps free_ sorted by offset with no two blocks touching. With {0, 100} and {300, 50} free,
// adding {100, 200} leaves the single block {0, 350}. A free block that reaches end_ stays in the
// list; end_ is not moved back.
void TIEVirtualDIBList::AddFreeBlock(int64_t Offset, int64_t Size) {
  if (Size <= 0) return;
  free_.push_back({Offset, Size});
  std::sort(free_.begin(), free_.end(), [](const FreeBlock& a, const FreeBlock& b) { return a.offset < b.offset; });
  // Neighbouring free blocks join, so that a larger image fits later.
  std::vector<FreeBlock> merged;
  for (const FreeBlock& f : free_) {
    if (!merged.empty() && merged.back().offset + merged.back().size == f.offset) {
      merged.back().size += f.size;
    } else {
      merged.push_back(f);
    }
  }
  free_ = std::move(merged);
}

// Gives the record a new block and leaves it mapped for writing with only the header filled in;
// the caller must follow with WriteRows. The record must not be mapped on entry, because its
// mapping fields are overwritten without an unmap.
void TIEVirtualDIBList::AllocImage(TIEVirtualImageInfo* Info, int Width, int Height, int BitCount, bool HasAlpha) {
  const int64_t size = BlockSizeFor(Width, Height, BitCount, HasAlpha);
  OpenFile();
  // Offset 0 is a valid place, so -1 stands for nothing found.
  int64_t offset = -1;
  for (size_t i = 0; i < free_.size(); ++i) {
    // First fit by lowest offset: a request of 60048 bytes from a free block {0, 100000} takes
    // offset 0 and leaves {60048, 39952}.
    if (free_[i].size < size) continue;
    offset = free_[i].offset;
    // The rest of the free block stays free.
    free_[i].offset += size;
    free_[i].size -= size;
    if (free_[i].size == 0) free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (offset < 0) {
    // The step is kept at least as large as the block, so one growth is enough. With 60048-byte
    // images the first fits into the initial 65536 bytes; the second would end at 120096, so the
    // file grows by 65536 to 131072.
    if (growthStep_ < size) growthStep_ = lastAppendedSize_ + size;
    lastAppendedSize_ = size;
    if (end_ + size > fileSize_) {
      // The free list stays valid: the file only grows.
      fileSize_ += growthStep_;
      // Growing the file drops every mapping, so a pointer into any block is invalid after an
      // AllocImage that had to extend it.
      UnmapAllImages();
      buffer_.SetSize(fileSize_);
    }
    offset = end_;
    end_ += size;
  }
  Info->FileOffset = offset;
  Info->BlockSize = size;
  Info->MappedSize = 0;
  Info->MappedBlock = nullptr;
  Info->Acquired = false;
  Info->OriginalWidth = Width;
  Info->OriginalHeight = Height;
  Info->HasAlpha = HasAlpha;
  Info->MappingAccess = 0;
  MapImage(Info, 2);  // write only: nothing is read from the file
  WriteHeader(Info->MappedBlock, Width, Height, BitCount);
}

// Needs the block mapped with write access and its shape, including HasAlpha, equal to the
// bitmap's, since the row positions are computed from the bitmap.
void TIEVirtualDIBList::WriteRows(TIEVirtualImageInfo* Info, TIEBitmap& Bitmap) {
  const int w = Bitmap.Width();
  const int h = Bitmap.Height();
  const int64_t rowLen = IECheckedRowLen(w, Bitmap.BitCount(), 32);
  // The bitmap's rows may be padded differently from the block's, so only the shorter length is
  // copied and the rest of the block's row is zeroed.
  const int64_t copy = std::min<int64_t>(rowLen, Bitmap.RowLen());
  uint8_t* p = Info->MappedBlock + kHeaderSize;
  for (int y = h - 1; y >= 0; --y) {
    std::memcpy(p, Bitmap.GetScanline(y), static_cast<size_t>(copy));
    if (copy < rowLen) std::memset(p + copy, 0, static_cast<size_t>(rowLen - copy));
    p += rowLen;
  }
  Bitmap.ReleaseMappedRows();
  if (!Info->HasAlpha) return;
  TIEBitmap* alpha = Bitmap.GetAlphaChannel();
  *p++ = alpha->Full() ? 1 : 0;
  // The alpha rows are written even when the Full byte is 1, so the layout matches the size from
  // BlockSizeFor either way.
  const int64_t alphaLen = IECheckedRowLen(w, 8, 32);
  const int64_t alphaCopy = std::min<int64_t>(alphaLen, alpha->RowLen());
  for (int y = h - 1; y >= 0; --y) {
    std::memcpy(p, alpha->GetScanline(y), static_cast<size_t>(alphaCopy));
    if (alphaCopy < alphaLen) std::memset(p + alphaCopy, 0, static_cast<size_t>(alphaLen - alphaCopy));
    p += alphaLen;
  }
  alpha->ReleaseMappedRows();
}

TIEVirtualImageInfo* TIEVirtualDIBList::AddBitmap(TIEBaseBitmap* Bitmap) {
  if (!Bitmap || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0 || Bitmap->GetPixelFormat() == ieNull)
    return nullptr;
  // Blocks hold 1-bit or 24-bit rows; other formats are stored as 24-bit.
  TIEBitmap converted;
  // A source that is not a TIEBitmap, or has another pixel format, is copied into the local
  // bitmap; the caller's object is not converted.
  TIEBitmap* source = dynamic_cast<TIEBitmap*>(Bitmap);
  if (!source || (source->PixelFormat() != ie1g && source->PixelFormat() != ie24RGB)) {
    converted.Assign(Bitmap);
    if (converted.PixelFormat() != ie1g && converted.PixelFormat() != ie24RGB) converted.ConvertPixelFormat(ie24RGB);
    source = &converted;
  }
  auto info = std::make_unique<TIEVirtualImageInfo>();
  const bool hasAlpha = source->HasAlphaChannel();
  AllocImage(info.get(), source->Width(), source->Height(), source->BitCount(), hasAlpha);
  // The handle points at the record on the heap, so it stays valid when images_ reallocates.
  TIEVirtualImageInfo* handle = info.get();
  images_.push_back(std::move(info));
  WriteRows(handle, *source);
  return handle;
}

// The target is reallocated only when its format or size differs. Throws when the block fails the
// check in MapImage.
void TIEVirtualDIBList::ReadImage(TIEVirtualImageInfo* Info, TIEBitmap& Bitmap) {
  MapImage(Info, 1);
  const uint8_t* block = Info->MappedBlock;
  BlockShape s = ReadShape(block);
  const TIEPixelFormat format = s.bitCount == 1 ? ie1g : ie24RGB;
  if (Bitmap.PixelFormat() != format || Bitmap.Width() != s.width || Bitmap.Height() != s.height)
    Bitmap.Allocate(s.width, s.height, format);
  const int64_t rowLen = IECheckedRowLen(s.width, s.bitCount, 32);
  const int64_t copy = std::min<int64_t>(rowLen, Bitmap.RowLen());
  const uint8_t* p = block + kHeaderSize;
  for (int y = s.height - 1; y >= 0; --y) {
    std::memcpy(Bitmap.GetScanline(y), p, static_cast<size_t>(copy));
    p += rowLen;
  }
  Bitmap.ReleaseMappedRows();
  // HasAlpha has to be tested first: without alpha the block ends after the colour rows and p is
  // already past it. A non-zero Full byte means opaque, so no alpha channel is kept in the bitmap.
  if (!Info->HasAlpha || *p != 0) {
    Bitmap.RemoveAlphaChannel();
    return;
  }
  ++p;
  TIEBitmap* alpha = Bitmap.GetAlphaChannel();
  alpha->SetFull(false);
  const int64_t alphaLen = IECheckedRowLen(s.width, 8, 32);
  const int64_t alphaCopy = std::min<int64_t>(alphaLen, alpha->RowLen());
  for (int y = s.height - 1; y >= 0; --y) {
    std::memcpy(alpha->GetScanline(y), p, static_cast<size_t>(alphaCopy));
    p += alphaLen;
  }
  alpha->ReleaseMappedRows();
}

void TIEVirtualDIBList::WriteImage(TIEVirtualImageInfo* Info, TIEBitmap& Bitmap) {
  TIEBitmap converted;
  TIEBitmap* source = &Bitmap;
  if (Bitmap.PixelFormat() != ie1g && Bitmap.PixelFormat() != ie24RGB) {
    converted.Assign(Bitmap);
    converted.ConvertPixelFormat(ie24RGB);
    source = &converted;
  }
  // Read access is needed to compare the stored shape, write access to replace the rows. With an
  // equal shape the header is left as it is.
  MapImage(Info, 3);
  BlockShape s = ReadShape(Info->MappedBlock);
  const bool hasAlpha = source->HasAlphaChannel();
  if (s.width != source->Width() || s.height != source->Height() || s.bitCount != source->BitCount() ||
      hasAlpha != Info->HasAlpha) {
    // The image changed shape: it moves to a new block and the old one is
    // kept for reuse.
    const bool acquired = Info->Acquired;
    const int64_t oldOffset = Info->FileOffset;
    const int64_t oldSize = Info->BlockSize;
    // Unmapping comes first, as AllocImage clears MappedBlock and would otherwise lose the old
    // window and enter the record in cache_ twice. AllocImage may choose the old space again,
    // which is fine because the pixels come from the source bitmap. It also resets the original
    // size to the new one.
    UnmapImage(Info);
    AddFreeBlock(oldOffset, oldSize);
    AllocImage(Info, source->Width(), source->Height(), source->BitCount(), hasAlpha);
    Info->Acquired = acquired;
  }
  WriteRows(Info, *source);
}

// The result points into acquired_ and is valid only until an entry is added or removed.
TIEVirtualDIBList::AcquiredEntry* TIEVirtualDIBList::FindAcquired(TIEVirtualImageInfo* Info) {
  for (AcquiredEntry& e : acquired_)
    if (e.info == Info) return &e;
  return nullptr;
}

TIEBitmap* TIEVirtualDIBList::AcquireBitmap(TIEVirtualImageInfo* Handle) {
  // Done even for an image already acquired, which refreshes its place in the cache; a block that
  // cannot be mapped throws before the count changes.
  MapImage(Handle, 1);
  if (AcquiredEntry* e = FindAcquired(Handle)) {
    ++e->refCount;
    return e->bitmap.get();
  }
  auto bitmap = std::make_unique<TIEBitmap>();
  ReadImage(Handle, *bitmap);
  // The entry owns the bitmap through a pointer, so the address handed out survives growth of
  // acquired_ until the last release, DeleteImage or Clear.
  acquired_.push_back({Handle, std::move(bitmap), 1});
  Handle->Acquired = true;
  return acquired_.back().bitmap.get();
}

// Each AcquireBitmap needs one release. With two references, the first release with WriteBack
// stores the pixels but keeps the bitmap; the second destroys it. A bitmap not in acquired_ is not
// stored or freed.
void TIEVirtualDIBList::ReleaseBitmap(TIEBitmap* Bitmap, bool WriteBack) {
  if (!Bitmap) return;
  if (Bitmap->Location() == ieTBitmap) Bitmap->SyncWithTBitmap();
  for (size_t i = 0; i < acquired_.size(); ++i) {
    if (acquired_[i].bitmap.get() != Bitmap) continue;
    TIEVirtualImageInfo* info = acquired_[i].info;
    --acquired_[i].refCount;
    if (WriteBack) WriteImage(info, *Bitmap);
    if (acquired_[i].refCount <= 0) {
      info->Acquired = false;
      acquired_.erase(acquired_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
}

void TIEVirtualDIBList::ReleaseBitmapByHandle(TIEVirtualImageInfo* Handle, bool WriteBack) {
  if (AcquiredEntry* e = FindAcquired(Handle)) ReleaseBitmap(e->bitmap.get(), WriteBack);
}

int TIEVirtualDIBList::GetImageWidth(TIEVirtualImageInfo* Handle) {
  // An acquired bitmap answers first, because it may have been resized since it was read and not
  // yet written back.
  if (AcquiredEntry* e = FindAcquired(Handle)) return e->bitmap->Width();
  try {
    MapImage(Handle, 1);
  } catch (const EStreamError&) {
    return 0;  // a block that cannot be read has no size
  }
  return ReadShape(Handle->MappedBlock).width;
}

int TIEVirtualDIBList::GetImageHeight(TIEVirtualImageInfo* Handle) {
  if (AcquiredEntry* e = FindAcquired(Handle)) return e->bitmap->Height();
  try {
    MapImage(Handle, 1);
  } catch (const EStreamError&) {
    return 0;
  }
  return ReadShape(Handle->MappedBlock).height;
}

int TIEVirtualDIBList::GetImageBitCount(TIEVirtualImageInfo* Handle) {
  // For an acquired bitmap this is its current depth, which can differ from the stored one if the
  // holder converted it.
  if (AcquiredEntry* e = FindAcquired(Handle)) return e->bitmap->BitCount();
  try {
    MapImage(Handle, 1);
  } catch (const EStreamError&) {
    return 0;
  }
  return ReadShape(Handle->MappedBlock).bitCount;
}

// Points at the last row of the image, the first in the block. From a mapped block the pointer
// lasts only until the block is unmapped, which a later call for another image can cause by
// eviction.
uint8_t* TIEVirtualDIBList::GetImageBits(TIEVirtualImageInfo* Handle) {
  if (AcquiredEntry* e = FindAcquired(Handle)) return e->bitmap->GetScanline(e->bitmap->Height() - 1);
  try {
    MapImage(Handle, 1);
  } catch (const EStreamError&) {
    return nullptr;
  }
  return Handle->MappedBlock + kHeaderSize;
}

uint8_t* TIEVirtualDIBList::GetImageAlphaBits(TIEVirtualImageInfo* Handle) {
  if (!Handle->HasAlpha) return nullptr;
  if (AcquiredEntry* e = FindAcquired(Handle)) {
    if (!e->bitmap->HasAlphaChannel()) return nullptr;
    TIEBitmap* alpha = e->bitmap->GetAlphaChannel();
    return alpha->GetScanline(alpha->Height() - 1);
  }
  try {
    MapImage(Handle, 1);
  } catch (const EStreamError&) {
    return nullptr;
  }
  BlockShape s = ReadShape(Handle->MappedBlock);
  // The Full byte follows the colour rows: for 10 x 4 at 24 bits it is at 48 + 128 = 176 and the
  // alpha rows start at 177. A fully opaque image yields nullptr, like one without alpha.
  uint8_t* full =
      Handle->MappedBlock + kHeaderSize + static_cast<int64_t>(s.height) * IECheckedRowLen(s.width, s.bitCount, 32);
  return *full != 0 ? nullptr : full + 1;
}

// The record is destroyed here, so its offset and size are taken first and it leaves acquired_ and
// cache_ before images_ frees it. A bitmap still acquired from it is destroyed too.
void TIEVirtualDIBList::DeleteImage(TIEVirtualImageInfo* Handle) {
  AddFreeBlock(Handle->FileOffset, Handle->BlockSize);
  acquired_.erase(
      std::remove_if(acquired_.begin(), acquired_.end(), [Handle](const AcquiredEntry& e) { return e.info == Handle; }),
      acquired_.end());
  UnmapImage(Handle);
  images_.erase(std::remove_if(images_.begin(), images_.end(),
                               [Handle](const std::unique_ptr<TIEVirtualImageInfo>& p) { return p.get() == Handle; }),
                images_.end());
  if (images_.empty()) {
    // With no images left the file goes back to a single growth step; unlike Clear, this keeps a
    // step that large images have raised.
    fileSize_ = growthStep_;
    end_ = 0;
    lastAppendedSize_ = 0;
    // The space from offset 0 is handed out again through end_, so a free block left here would
    // give the same bytes to two images.
    free_.clear();
    buffer_.DiscardPendingWrites();  // every block waiting belongs to a deleted image
    if (buffer_.IsOpen()) buffer_.SetSize(fileSize_);
  }
}
