// TIEBitmap storage: allocation, locations, rows, copies, size changes, fills.
#include "image/core/ie_bitmap.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "image/core/ie_mask.h"
#include "image/core/ie_pixel_memory.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_resample.h"
#include "image/core/ie_utils.h"
#include "platform/base/scoped_value.h"

namespace {
// Holds and changes the pixels of a raster image whose rows sit in one memory block, in a file
// mapped a row at a time, or in a host bitmap reached through installed hooks. Allocation settles
// the final location by comparing the byte size with MemoryThreshold, after which row loops go
// through GetScanline whatever the location. Operations that replace content usually build a
// second bitmap completely and then move its storage in, so a failure while building leaves the
// old picture intact. In the file location one row is mapped at a time, so code must finish with a
// row before asking for the next and release the last one when done.
const TIEHostBitmapOps* hostBitmapOps = nullptr;
}  // namespace

// The pointer is kept, not the table's contents, so the table must outlive the bitmaps that use
// it.
void IESetHostBitmapOps(const TIEHostBitmapOps* Ops) { hostBitmapOps = Ops; }
bool IEHasHostBitmap() { return hostBitmapOps != nullptr; }

// Only the host-bitmap library makes host_, so the operations are there
// whenever a bitmap holds one.
void TIEBitmap::ReleaseHostBitmap() {
  if (host_ != nullptr) hostBitmapOps->Release(*this);
}
// Called without a null test: AllocateStorageIn has already turned ieTBitmap into ieMemory when no
// hooks are installed.
void TIEBitmap::AllocateTBitmapStorage() { hostBitmapOps->Allocate(*this); }
void TIEBitmap::ReshapeHostBitmap(int Width, int Height, TIEPixelFormat PixelFormat) {
  hostBitmapOps->Reshape(*this, Width, Height, PixelFormat);
}
void TIEBitmap::SyncWithTBitmap() {
  if (hostBitmapOps != nullptr) hostBitmapOps->Sync(*this);
}
// Callers invoke this whatever the location, for example at the end of Assign, so the hook table
// is tested here and a program without a host library passes straight through.
void TIEBitmap::SyncTBitmapPalette() {
  if (hostBitmapOps != nullptr) hostBitmapOps->SyncPalette(*this);
}
void TIEBitmap::AssignIntoHost(TIEBitmap& Source) { hostBitmapOps->AssignInto(*this, Source); }

int64_t IEMemoryThresholdOverride = -1;
std::string IETempDirectory;

// The table is built on the first call and returned by reference, so a caller can replace single
// entries for the whole process.
TIEBitmapKernels& IEBitmapKernels() {
  // Naming the kernels here links them into every program using the bitmap.
  static TIEBitmapKernels kernels{
      &IEQuantizeToPalette,
      [](TIEBitmap& s, TIEBitmap& d, TResampleFilter f) { IEResampleRGB24(s, d, f); },
      [](TIEBitmap& s, TIEBitmap& d, TResampleFilter f) { IEResampleBW(s, d, f); },
      [](TIEBitmap& s, TIEBitmap& d, TResampleFilter f) { IEResampleGray8(s, d, f); },
      &IEShrinkBWToRGB24,
  };
  return kernels;
}

// Prefers the kernel's MemAvailable figure, which counts reclaimable cache, and falls back to
// sysinfo's plain free memory when that line cannot be read. Returns 0 when both fail, which
// DefaultThreshold takes as unknown.
int64_t IEAvailablePhysMemory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      // "MemAvailable:" is 13 characters long, so the number starts after it; the kernel gives it
      // in kB, hence the factor of 1024.
      std::istringstream fields(line.substr(13));
      int64_t kb = 0;
      if (fields >> kb) return kb * 1024;
    }
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<int64_t>(info.freeram) * static_cast<int64_t>(info.mem_unit);
}

// Rounds the row's bits up to a multiple of Align bits and returns bytes. Ten pixels of 24 bits
// are 240 bits: with Align 32 that is (240 + 31) >> 5 = 8 words, or 32 bytes; with Align 8 it is
// 30 bytes.
int64_t IECheckedRowLen(int Width, int BitCount, int Align) {
  if (Align <= 0 || Align % 8 != 0) throw ERangeError("Invalid row alignment " + std::to_string(Align));
  // Widened before multiplying, because width times bits can exceed 32 bits; the INT_MAX test
  // below then sees the true length, and GetRowLen can return it as an int.
  int64_t bits = static_cast<int64_t>(Width) * BitCount;
  int64_t len = Align == 32 ? ((bits + 31) >> 5) * 4 : ((bits + Align - 1) / Align) * (Align / 8);
  if (len > INT_MAX)
    throw ERangeError("Image too large: " + std::to_string(Width) + " pixels of " + std::to_string(BitCount) +
                      " bits do not fit one row");
  return len;
}

namespace {

// Every bitmap takes its threshold from the free memory when it is created;
// reading it from the system costs more than making a small bitmap, so the
// value read is used for this long.
constexpr std::chrono::milliseconds kFreeMemoryRefresh{500};

int64_t RecentAvailablePhysMemory() {
  static std::atomic<int64_t> value{-1};
  static std::atomic<int64_t> readAt{0};  // steady-clock nanoseconds
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  int64_t v = value.load(std::memory_order_relaxed);
  // -1 marks a value never read. The limit is 500 ms times 1,000,000, or half a second in
  // nanoseconds. Threads arriving together may each read the system, which costs time but needs no
  // lock.
  if (v < 0 || now - readAt.load(std::memory_order_relaxed) > kFreeMemoryRefresh.count() * 1000000) {
    v = IEAvailablePhysMemory();
    value.store(v, std::memory_order_relaxed);
    readAt.store(now, std::memory_order_relaxed);
  }
  return v;
}

// An override wins, even 0, which makes an image of any size count as above the threshold.
// Otherwise half the available memory is used, or 32 MiB when the amount is unknown.
int64_t DefaultThreshold() {
  if (IEMemoryThresholdOverride != -1) return IEMemoryThresholdOverride;
  int64_t avail = RecentAvailablePhysMemory();
  return avail == 0 ? 33554432 : avail / 2;
}

// Gives 0 for ie1g, whose pixels are not whole bytes, so callers must handle that format before
// scaling a column by this value.
int BytesPerPixel(TIEPixelFormat pf) {
  switch (pf) {
    case ie8p:
    case ie8g:
      return 1;
    case ie16g:
      return 2;
    case ie24RGB:
      return 3;
    case ie32f:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

// The threshold is fixed here for the bitmap's lifetime unless a caller changes it. A new bitmap
// starts as ieFile, and AllocateStorageIn moves it to memory when the picture is smaller than the
// threshold.
TIEBitmap::TIEBitmap() : MemoryThreshold(DefaultThreshold()), fileBuffer_(std::make_unique<TIEFileBuffer>()) {}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlpha(int Width, int Height, TIELocation Location) {
  auto a = std::make_unique<TIEBitmap>();
  a->isAlphaChannel_ = true;
  // Set before Allocate, which reads the location to decide where the pixels go. An alpha channel
  // is not kept in a host bitmap, so that request becomes memory.
  a->location_ = Location == ieTBitmap ? ieMemory : Location;
  a->Allocate(Width, Height, ie8g);
  a->Fill(255);
  // Fill returns early for an empty size without touching the flag, so it is set here for that
  // case too.
  a->full_ = true;
  return a;
}

TIEBitmap::~TIEBitmap() {
  // Must run before the file buffer goes, because FreeImage closes it through the pointer.
  FreeImage();
  fileBuffer_.reset();
}

// In the host location the cached fields are refreshed through the Sync hook before being read.
// The size, format and row length getters below do the same, so code reading the fields directly
// should call one of them first.
int TIEBitmap::GetBitCount() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return bitCount_;
}
int TIEBitmap::GetHeight() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return height_;
}
int TIEBitmap::GetWidth() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return width_;
}
TIEPixelFormat TIEBitmap::GetPixelFormat() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return pixelFormat_;
}
int TIEBitmap::GetRowLen() {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  return static_cast<int>(rowLen_);
}

// Handles the two locations GetScanline does not serve inline. It returns nullptr when the host
// row cache is empty or the file is not open.
uint8_t* TIEBitmap::ScanlineSlow(int Row) {
  if (location_ == ieTBitmap) return rowCache_.empty() ? nullptr : rowCache_[static_cast<size_t>(Row)];
  if (location_ == ieFile) {
    if (!fileBuffer_->IsOpen()) return nullptr;
    if (rowWindow_) {
      uint8_t* old = rowWindow_;
      // Cleared before the unmap call, so the member does not keep pointing at a window that is
      // being given up.
      rowWindow_ = nullptr;
      fileBuffer_->UnmapWindow(old);
    }
    // File rows lie top-down, row 0 at offset 0, unlike the bottom-up memory block. Access is read
    // at this moment, so it must be set before the row is requested.
    rowWindow_ = fileBuffer_->MapWindow(Access, rowLen_, static_cast<int64_t>(Row) * rowLen_);
    return rowWindow_;
  }
  return nullptr;
}

void TIEBitmap::ReleaseMappedRows() {
  if (rowWindow_) {
    uint8_t* old = rowWindow_;
    rowWindow_ = nullptr;
    fileBuffer_->UnmapWindow(old);
  }
}

// Drops pixels, palette and alpha channel but keeps pixelFormat_, location_ and the plain
// settings, so a later allocation follows the same location request. Width and height become 0,
// which makes IsEmpty true.
void TIEBitmap::FreeImage() {
  alpha_.reset();
  palette_.clear();
  paletteCount_ = 0;
  rowWindow_ = nullptr;
  fileBuffer_->Close();
  if (memory_ && !memoryNotOwned_) IEFreePixelMemory(memory_, static_cast<size_t>(capacity_));
  memory_ = nullptr;
  capacity_ = 0;
  ReleaseHostBitmap();
  rowCache_.clear();
  width_ = height_ = bitCount_ = 0;
  rowLen_ = 0;
  full_ = false;
  // Reset last: the ownership flags must still hold their values while the storage above is being
  // released.
  hostNotOwned_ = memoryNotOwned_ = false;
}

uint8_t* TIEBitmap::TakeReusableBlock(int64_t Size, int64_t& Capacity) {
  // A block more than four times the size needed (a float picture's block
  // for an 8-bit one) is given back instead of holding memory the picture
  // does not use.
  if (location_ != ieMemory || memory_ == nullptr || memoryNotOwned_ || host_ != nullptr) return nullptr;
  // With a 4,000,000-byte block, a need of 1,000,000 bytes reuses it, since four times the need is
  // not below the capacity; 900,000 does not, as 3,600,000 is. A size above the threshold is
  // refused because those pixels will go to a file.
  if (Size > capacity_ || Size * 4 < capacity_ || Size > MemoryThreshold) return nullptr;
  uint8_t* block = memory_;
  Capacity = capacity_;
  // Ownership passes to the caller, so the member is cleared to stop FreeImage from freeing the
  // same block.
  memory_ = nullptr;
  capacity_ = 0;
  return block;
}

void TIEBitmap::AllocateStorage() { AllocateStorageIn(nullptr, 0); }

// Block (with its Capacity) is kept storage to use when the pixels stay in
// memory; it is freed otherwise.
void TIEBitmap::AllocateStorageIn(uint8_t* Block, int64_t Capacity) {
  // Takes ownership at once, so the early return and exceptions below free the block.
  IEPixelBlock kept(Block, IEPixelMemoryFree{static_cast<size_t>(Capacity)});
  if (location_ == ieTBitmap && !IEHasHostBitmap()) location_ = ieMemory;
  if (width_ <= 0 || height_ <= 0 || pixelFormat_ == ieNull) return;
  int64_t rowLen = IECheckedRowLen(width_, IEBitsPerPixel[pixelFormat_], RowAlignment);
  if (pixelFormat_ == ie8p) {
    palette_.assign(256, TRGB{0, 0, 0});
    paletteCount_ = 256;
  }
  bitCount_ = IEBitsPerPixel[pixelFormat_];
  rowLen_ = rowLen;
  // Both factors are at most INT_MAX, so the product fits in 64 bits.
  int64_t size = rowLen_ * height_;
  // The threshold overrides the requested location: a smaller image goes to memory, a larger one
  // to a file, and one exactly at the threshold stays where it was requested. If the file cannot
  // be opened, memory is used whatever the size, so this test must come before the memory
  // allocation.
  if (location_ == ieFile && size < MemoryThreshold) location_ = ieMemory;
  if (location_ == ieMemory && size > MemoryThreshold) location_ = ieFile;
  if (location_ == ieFile && !fileBuffer_->Open(std::string(), size)) location_ = ieMemory;
  if (location_ == ieMemory) {
    if (kept && size <= Capacity) {
      memory_ = kept.release();
      capacity_ = Capacity;
    } else {
      // Frees the unsuitable block before asking for a new one, so both are not held at the same
      // time.
      kept.reset();
      memory_ = IEAllocPixelMemory(static_cast<size_t>(size));
      if (!memory_)
        throw EOutOfMemory("Not enough memory for an image of " + std::to_string(width_) + " x " +
                           std::to_string(height_) + " pixels");
      capacity_ = size;
    }
  }
  if (location_ == ieTBitmap) AllocateTBitmapStorage();
  // The new pixels are uninitialised or left over from a reused block, so nothing can be claimed
  // about them yet.
  full_ = false;
}

void TIEBitmap::Allocate(int Width, int Height, TIEPixelFormat PixelFormat) {
  // Keeps the format within IEBitsPerPixel, which has seven entries and is indexed by it.
  if (PixelFormat > ie32f) throw ERangeError("Unknown pixel format " + std::to_string(int(PixelFormat)));
  // A host bitmap belonging to the caller is reshaped in place, so the caller's object goes on
  // being the picture's storage.
  if (location_ == ieTBitmap && host_ && hostNotOwned_) {
    alpha_.reset();
    ReshapeHostBitmap(std::max(Width, 0), std::max(Height, 0), PixelFormat);
    return;
  }
  // Loads and conversions allocate the same size again and again: the block
  // in hand is used again (fresh pages cost more than the pixels written).
  const int w = std::max(Width, 0), h = std::max(Height, 0);
  uint8_t* block = nullptr;
  int64_t capacity = 0;
  if (w > 0 && h > 0 && PixelFormat != ieNull) {
    // Runs before FreeImage, so a row length that is refused with ERangeError leaves the old
    // picture untouched.
    const int64_t size = IECheckedRowLen(w, IEBitsPerPixel[PixelFormat], RowAlignment) * h;
    block = TakeReusableBlock(size, capacity);
  }
  // Owns the block while it belongs to neither picture; it had to be taken out first because
  // FreeImage would have freed it.
  IEPixelBlock kept(block, IEPixelMemoryFree{static_cast<size_t>(capacity)});
  FreeImage();
  width_ = w;
  height_ = h;
  pixelFormat_ = PixelFormat;
  AllocateStorageIn(kept.release(), capacity);
}

// TransferTo overwrites these three settings with Built's, and the scoped values put them back on
// return. A caller that wants the new row alignment must therefore set it again afterwards, as
// Assign does.
void TIEBitmap::AdoptStorage(TIEBitmap& Built) {
  // The picture's own settings outlive the storage it takes over.
  endo::ScopedValue keepAlpha(isAlphaChannel_);
  endo::ScopedValue keepBW(BWMethod);
  endo::ScopedValue keepAlign(RowAlignment);
  Built.TransferTo(*this);
}

// A host bitmap's replacement is built in memory. RowAlignment is not copied, so callers choose it
// before allocating Built.
void TIEBitmap::PrepareLike(TIEBitmap& Built) const {
  Built.location_ = location_ == ieTBitmap ? ieMemory : location_;
  Built.MemoryThreshold = MemoryThreshold;
  Built.isAlphaChannel_ = isAlphaChannel_;
}

void TIEBitmap::CopyAllRows(TIEBitmap& Source, TIEBitmap& Dest) {
  int64_t len = std::min(Source.rowLen_, Dest.rowLen_);
  int rows = std::min(Source.GetHeight(), Dest.GetHeight());
  if (len <= 0 || rows <= 0) return;
  // With equal row length and height the two files have the same layout and can be copied in one
  // go. Mapped rows are released first so that pending writes reach the files.
  if (Source.location_ == ieFile && Dest.location_ == ieFile && Source.rowLen_ == Dest.rowLen_ &&
      Source.height_ == Dest.height_) {
    Source.ReleaseMappedRows();
    Dest.ReleaseMappedRows();
    Source.fileBuffer_->CopyTo(*Dest.fileBuffer_, Source.rowLen_ * Source.height_, 0);
    return;
  }
  // Reading only avoids writing source rows back, and writing only avoids loading destination rows
  // that are about to be overwritten. The guards also release the last mapped row of each bitmap.
  ScopedAccess reading(Source, kAccessRead);
  ScopedAccess writing(Dest, kAccessWrite);
  for (int y = 0; y < rows; ++y) std::memcpy(Dest.GetScanline(y), Source.GetScanline(y), static_cast<size_t>(len));
}

// Does nothing for null or for itself. A raster of another class is copied through the abstract
// interface; a TIEBitmap is copied into the host bitmap or into a fresh bitmap that then replaces
// this one.
void TIEBitmap::Assign(TIEBaseBitmap* Source) {
  if (!Source || Source == this) return;
  auto* src = dynamic_cast<TIEBitmap*>(Source);
  if (!src) {
    CopyFromDibbitmap(Source);
    return;
  }
  if (location_ == ieTBitmap && !src->IsEmpty() && (src->PixelFormat() == ie16g || src->PixelFormat() == ie32f)) {
    // The host bitmap has no such format: the copy lives in memory instead.
    SetLocation(ieMemory);
  }
  if (location_ == ieTBitmap) {
    AssignIntoHost(*src);
  } else {
    TIEBitmap built;
    PrepareLike(built);
    built.RowAlignment = src->RowAlignment;
    built.Allocate(src->GetWidth(), src->GetHeight(), src->GetPixelFormat());
    CopyAllRows(*src, built);
    // GetAlphaChannel creates the channel on demand, but returns nullptr when built is itself an
    // alpha channel; PrepareLike copied that flag, hence the isAlphaChannel_ test.
    if (!isAlphaChannel_ && src->alpha_) built.GetAlphaChannel()->Assign(*src->alpha_);
    built.palette_ = src->palette_;
    built.paletteCount_ = src->paletteCount_;
    built.full_ = src->full_;
    AdoptStorage(built);
    RowAlignment = src->RowAlignment;
  }
  // Needed for the host branch only: the other branch has already copied the channel into built
  // and does not end in ieTBitmap.
  if (location_ == ieTBitmap && !isAlphaChannel_ && src->alpha_) GetAlphaChannel()->Assign(*src->alpha_);
  SyncTBitmapPalette();
  BWMethod = src->BWMethod;
}

void TIEBitmap::CopyImageFrom(TIEBitmap& Source) {
  if (&Source == this) return;
  if (location_ == ieTBitmap && (Source.PixelFormat() == ie16g || Source.PixelFormat() == ie32f)) SetLocation(ieMemory);
  if (location_ == ieTBitmap) {
    // The alpha channel is set aside while the host hook replaces the picture, then put back,
    // since this copy must keep the destination's own channel.
    std::unique_ptr<TIEBitmap> keep = std::move(alpha_);
    AssignIntoHost(Source);
    alpha_ = std::move(keep);
  } else {
    TIEBitmap built;
    PrepareLike(built);
    built.RowAlignment = Source.RowAlignment;
    built.Allocate(Source.GetWidth(), Source.GetHeight(), Source.GetPixelFormat());
    CopyAllRows(Source, built);
    built.palette_ = Source.palette_;
    built.paletteCount_ = Source.paletteCount_;
    // Travels with built because AdoptStorage frees this bitmap's old content, alpha channel
    // included, before taking over the new.
    built.alpha_ = std::move(alpha_);
    AdoptStorage(built);
    RowAlignment = Source.RowAlignment;
  }
  full_ = false;
  SyncTBitmapPalette();
}

// Moves the storage pointers without copying pixels. Settings such as Access, MemoryThreshold, the
// display range and the channel offsets stay as they are in Dest.
void TIEBitmap::TransferTo(TIEBitmap& Dest) {
  if (&Dest == this) return;
  Dest.FreeImage();
  Dest.width_ = width_;
  Dest.height_ = height_;
  Dest.bitCount_ = bitCount_;
  Dest.rowWindow_ = rowWindow_;
  Dest.rowLen_ = rowLen_;
  Dest.pixelFormat_ = pixelFormat_;
  Dest.palette_ = std::move(palette_);
  Dest.paletteCount_ = paletteCount_;
  Dest.alpha_ = std::move(alpha_);
  Dest.isAlphaChannel_ = isAlphaChannel_;
  Dest.memory_ = memory_;
  Dest.capacity_ = capacity_;
  Dest.host_ = host_;
  Dest.rowCache_ = std::move(rowCache_);
  Dest.location_ = location_;
  Dest.full_ = full_;
  Dest.hostNotOwned_ = hostNotOwned_;
  Dest.memoryNotOwned_ = memoryNotOwned_;
  Dest.BWMethod = BWMethod;
  Dest.RowAlignment = RowAlignment;
  Dest.fileBuffer_ = std::move(fileBuffer_);
  // Other methods use fileBuffer_ without a null test, so the emptied bitmap gets a fresh, closed
  // buffer.
  fileBuffer_ = std::make_unique<TIEFileBuffer>();
  ResetFields();
}

// Clears the pointers without freeing what they point to, so it may run only after another bitmap
// has taken ownership.
void TIEBitmap::ResetFields() {
  width_ = height_ = bitCount_ = 0;
  rowWindow_ = nullptr;
  rowLen_ = 0;
  pixelFormat_ = ieNull;
  palette_.clear();
  paletteCount_ = 0;
  alpha_.reset();
  isAlphaChannel_ = false;
  memory_ = nullptr;
  capacity_ = 0;
  host_ = nullptr;
  rowCache_.clear();
  full_ = false;
  hostNotOwned_ = memoryNotOwned_ = false;
}

void TIEBitmap::SetLocation(TIELocation NewLocation) {
  // Done before the comparison below, so a host request on a memory bitmap becomes a no-op when no
  // host library is installed.
  if (NewLocation == ieTBitmap && !IEHasHostBitmap()) NewLocation = ieMemory;
  if (NewLocation == location_) return;
  if (NewLocation == ieTBitmap && pixelFormat_ == ie32f && !IsEmpty())
    throw Exception("ie32f pixel format not allowed when Location=ieTBitmap");
  // Without pixels to move, the request is only recorded and takes effect at the next allocation.
  if (IsEmpty() && !host_) {
    location_ = NewLocation;
    return;
  }
  TIEBitmap built;
  built.location_ = NewLocation;
  built.MemoryThreshold = MemoryThreshold;
  built.RowAlignment = RowAlignment;
  built.isAlphaChannel_ = isAlphaChannel_;
  // Applies the threshold again, so built may end in another location than NewLocation, for
  // instance in a file when memory was asked for a large picture.
  built.Allocate(GetWidth(), GetHeight(), GetPixelFormat());
  CopyAllRows(*this, built);
  if (paletteCount_ > 0 && built.paletteCount_ > 0) {
    built.palette_ = palette_;
    built.paletteCount_ = paletteCount_;
  }
  built.full_ = full_;
  built.alpha_ = std::move(alpha_);
  // The alpha channel follows the location actually reached, and stays where it was when the
  // pixels go to a host bitmap.
  if (built.alpha_ && built.location_ != ieTBitmap) built.alpha_->SetLocation(built.location_);
  AdoptStorage(built);
  SyncTBitmapPalette();
}

void TIEBitmap::SetWidth(int W) { SetWidthHeight(W, height_); }
void TIEBitmap::SetHeight(int H) { SetWidthHeight(width_, H); }

// Negative sizes count as 0. Rows and columns common to both sizes are copied into a new bitmap;
// pixels added by growth stay uninitialised until a caller fills them.
void TIEBitmap::SetWidthHeight(int W, int H) {
  if (location_ == ieTBitmap) SyncWithTBitmap();
  W = std::max(W, 0);
  H = std::max(H, 0);
  if (W == width_ && H == height_) return;
  if (alpha_) alpha_->SetWidthHeight(W, H);
  if (location_ == ieTBitmap) {
    ReshapeHostBitmap(W, H, pixelFormat_);
    return;
  }
  // Looks at the dimension that is not changing. On a 0 x 0 bitmap with a format, SetWidth(100)
  // only records the width; SetHeight(50) then finds width 100 and allocates 100 x 50.
  bool hasContent = pixelFormat_ != ieNull && (W != width_ ? height_ > 0 : width_ > 0);
  if (!hasContent) {
    width_ = W;
    height_ = H;
    return;
  }
  TIEBitmap built;
  PrepareLike(built);
  built.RowAlignment = RowAlignment;
  built.Allocate(W, H, pixelFormat_);
  // A bitmap may have a size but no pixels yet, in which case there are no rows to read.
  bool hasStorage = memory_ != nullptr || fileBuffer_->IsOpen();
  if (hasStorage) {
    ScopedAccess reading(*this, kAccessRead);
    ScopedAccess writing(built, kAccessWrite);
    int rows = std::min(height_, H);
    int64_t len = std::min(rowLen_, built.rowLen_);
    if (len > 0)
      for (int y = 0; y < rows; ++y) std::memcpy(built.GetScanline(y), GetScanline(y), static_cast<size_t>(len));
  }
  if (paletteCount_ > 0) {
    built.palette_ = palette_;
    built.paletteCount_ = paletteCount_;
  }
  built.alpha_ = std::move(alpha_);
  AdoptStorage(built);
  full_ = false;
}

// Moves an inclusive rectangle through a temporary copy, so source and destination may overlap.
// The source is filled before the copy is pasted; the other order would erase the overlapping
// part.
void TIEBitmap::MoveRect(int X1, int Y1, int X2, int Y2, int DestX, int DestY, double FillValue) {
  TIEBitmap temp;
  temp.location_ = location_ == ieTBitmap ? ieMemory : location_;
  temp.Allocate(X2 - X1 + 1, Y2 - Y1 + 1, pixelFormat_);
  CopyRectTo(temp, X1, Y1, 0, 0, X2 - X1 + 1, Y2 - Y1 + 1);
  FillRect(X1, Y1, X2, Y2, FillValue);
  temp.CopyRectTo(*this, 0, 0, DestX, DestY, temp.width_, temp.height_);
}

// Runs before a shrink, which keeps only the top-left part, and moves the part to be kept there.
// Alignment 1 centres and 2 takes the far edge: going from width 100 to 60, centring moves columns
// 20..79 to column 0 and the far edge moves 40..99.
void TIEBitmap::AlignContent(int W, int H, int NewWidth, int NewHeight, double FillValue, int HorizAlign,
                             int VertAlign) {
  if (NewWidth < W) {
    if (HorizAlign == 1) {
      int x = (W - NewWidth) / 2;
      MoveRect(x, 0, x + NewWidth - 1, H - 1, 0, 0, FillValue);
    } else if (HorizAlign == 2) {
      MoveRect(W - NewWidth, 0, W - 1, H - 1, 0, 0, FillValue);
    }
  }
  if (NewHeight < H) {
    if (VertAlign == 1) {
      int y = (H - NewHeight) / 2;
      MoveRect(0, y, W - 1, y + NewHeight - 1, 0, 0, FillValue);
    } else if (VertAlign == 2) {
      MoveRect(0, H - NewHeight, W - 1, H - 1, 0, 0, FillValue);
    }
  }
}

// Runs after growth: fills the new strip, then moves the old content into place, with MoveRect
// filling what it vacates. From width 60 to 100, centring fills columns 60..99 and moves the
// content to column 20.
void TIEBitmap::FillResizeMargins(int W, int H, int NewWidth, int NewHeight, double FillValue, int HorizAlign,
                                  int VertAlign) {
  if (W < NewWidth) {
    FillRect(W, 0, NewWidth - 1, height_ - 1, FillValue);
    if (HorizAlign == 1)
      MoveRect(0, 0, W - 1, H - 1, (NewWidth - W) / 2, 0, FillValue);
    else if (HorizAlign == 2)
      MoveRect(0, 0, W - 1, H - 1, NewWidth - W, 0, FillValue);
  }
  if (H < NewHeight) {
    FillRect(0, H, width_ - 1, NewHeight - 1, FillValue);
    // The horizontal step is finished by now, so the vertical move takes the full current width,
    // side margins included.
    if (VertAlign == 1)
      MoveRect(0, 0, width_ - 1, H - 1, 0, (NewHeight - H) / 2, FillValue);
    else if (VertAlign == 2)
      MoveRect(0, 0, width_ - 1, H - 1, 0, NewHeight - H, FillValue);
  }
}

void TIEBitmap::Resize(int NewWidth, int NewHeight, double FillValue, double AlphaFillValue, int HorizAlign,
                       int VertAlign) {
  // The old size is taken now because the margins are worked out from it after the size has
  // changed.
  int W = GetWidth(), H = GetHeight();
  AlignContent(W, H, NewWidth, NewHeight, FillValue, HorizAlign, VertAlign);
  if (alpha_) alpha_->AlignContent(W, H, NewWidth, NewHeight, AlphaFillValue, HorizAlign, VertAlign);
  // SetWidth and SetHeight resize the alpha channel as well, so only its alignment and fill are
  // done separately here, with its own fill value.
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  FillResizeMargins(W, H, NewWidth, NewHeight, FillValue, HorizAlign, VertAlign);
  if (alpha_) alpha_->FillResizeMargins(W, H, NewWidth, NewHeight, AlphaFillValue, HorizAlign, VertAlign);
}

void TIEBitmap::CopyRectTo(TIEBitmap& Dest, int SrcX, int SrcY, int DestX, int DestY, int Width, int Height) {
  // A negative destination cuts off the part that would fall outside and advances the source by as
  // much: DestX -5 with Width 20 becomes DestX 0, SrcX + 5 and Width 15.
  if (DestX < 0) {
    SrcX -= DestX;
    Width += DestX;
    DestX = 0;
  }
  if (DestY < 0) {
    SrcY -= DestY;
    Height += DestY;
    DestY = 0;
  }
  int sw = GetWidth(), sh = GetHeight(), dw = Dest.GetWidth(), dh = Dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  SrcX = std::clamp(SrcX, 0, sw - 1);
  SrcY = std::clamp(SrcY, 0, sh - 1);
  DestX = std::clamp(DestX, 0, dw - 1);
  DestY = std::clamp(DestY, 0, dh - 1);
  Width = std::min({Width, sw - SrcX, dw - DestX});
  Height = std::min({Height, sh - SrcY, dh - DestY});
  if (Width <= 0 || Height <= 0) return;
  // Read directly because the size getters above have already synchronised both bitmaps.
  TIEPixelFormat spf = pixelFormat_, dpf = Dest.pixelFormat_;
  int srcRowLen = static_cast<int>(rowLen_);
  // Rows of the same file-located bitmap cannot be held together: stage one.
  bool sameFile = (&Dest == this) && location_ == ieFile;
  std::vector<uint8_t> stage(sameFile ? static_cast<size_t>(rowLen_) : 0);
  for (int y = 0; y < Height; ++y) {
    const uint8_t* s = GetScanline(SrcY + y);
    if (sameFile) {
      // Asking for the destination row unmaps the source row of the same file, so the source is
      // copied out first.
      std::memcpy(stage.data(), s, stage.size());
      s = stage.data();
    }
    uint8_t* d = Dest.GetScanline(DestY + y);
    if (spf == ie1g && dpf == ie1g) {
      IECopyBits(d, s, DestX, srcRowLen, Width, SrcX);
    } else if (spf == ie1g && dpf == ie24RGB) {
      uint8_t* p = d + DestX * 3;
      for (int x = 0; x < Width; ++x, p += 3) {
        uint8_t v = IEGetBit(s, SrcX + x) ? 255 : 0;
        p[0] = p[1] = p[2] = v;
      }
    } else if (spf == dpf && spf != ieNull) {
      int bpp = BytesPerPixel(spf);
      // memmove, because in a copy within one bitmap the two spans may overlap in the same row.
      std::memmove(d + DestX * bpp, s + SrcX * bpp, static_cast<size_t>(Width) * bpp);
    } else {
      // The format pair is the same for each row, so an unsupported pair ends the loop at the
      // first one with nothing written.
      break;
    }
  }
}

namespace {

// x1 and x2 are inclusive pixel indexes, scaled by the size of T. Copying bytes avoids treating
// the raw row buffer as an array of T when writing.
template <typename T>
void FillRowSpan(uint8_t* row, int x1, int x2, T value) {
  T* p = reinterpret_cast<T*>(row) + x1;
  for (int x = x1; x <= x2; ++x) std::memcpy(p++, &value, sizeof(T));
}

void FillRGBSpan(uint8_t* row, int x1, int x2, TRGB c) {
  uint8_t* p = row + x1 * 3;
  for (int x = x1; x <= x2; ++x, p += 3) {
    // Pixels are stored blue first, then green and red.
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
}

int TruncToInt(double v) {
  if (!(v > -2147483648.0)) return INT_MIN;  // also NaN
  if (v >= 2147483647.0) return INT_MAX;
  return static_cast<int>(v);
}

}  // namespace

// Builds one row in the pattern buffer and copies it to each row. It also sets full_, whose
// meaning depends on the format: 255 for 8-bit, 65535 for ie16g, white for ie24RGB and 1.0 for
// ie32f.
void TIEBitmap::Fill(double Value) {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf == ieNull || width_ <= 0 || height_ <= 0) return;
  int V = TruncToInt(Value);
  int rows = height_;
  ScopedAccess writing(*this, kAccessWrite);  // rows are overwritten whole: nothing to read from a file
  std::vector<uint8_t> pattern(static_cast<size_t>(rowLen_));
  switch (pf) {
    case ie1g:
      std::memset(pattern.data(), V > 0 ? 255 : static_cast<uint8_t>(V), pattern.size());
      full_ = V != 0;
      break;
    case ie8p:
    case ie8g:
      std::memset(pattern.data(), static_cast<uint8_t>(V), pattern.size());
      full_ = static_cast<uint8_t>(V) == 255 && V == 255;
      break;
    case ie16g:
      FillRowSpan<uint16_t>(pattern.data(), 0, width_ - 1, static_cast<uint16_t>(V));
      full_ = V == 65535;
      break;
    case ie24RGB: {
      TRGB c = IEColorToRGB(V);
      FillRGBSpan(pattern.data(), 0, width_ - 1, c);
      full_ = c.r == 255 && c.g == 255 && c.b == 255;
      break;
    }
    case ie32f:
      // Uses Value rather than the truncated V, so fractions survive.
      FillRowSpan<float>(pattern.data(), 0, width_ - 1, static_cast<float>(Value));
      full_ = Value == 1.0;
      break;
    default:
      break;
  }
  for (int y = 0; y < rows; ++y) std::memcpy(GetScanline(y), pattern.data(), pattern.size());
}

// Corners are inclusive and clipped to the picture; a rectangle that is inverted or wholly outside
// changes nothing. full_ is left as it was.
void TIEBitmap::FillRect(int X1, int Y1, int X2, int Y2, double Value) {
  TIEPixelFormat pf = GetPixelFormat();
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  X2 = std::min(X2, width_ - 1);
  Y2 = std::min(Y2, height_ - 1);
  if (X2 < X1 || Y2 < Y1 || pf == ieNull) return;
  int V = TruncToInt(Value);
  TRGB c = IEColorToRGB(V);
  for (int y = Y1; y <= Y2; ++y) {
    // Rows are changed only in part, so a file row must be mapped for both reading and writing,
    // which is the default Access; write-only access suits Fill, not this.
    uint8_t* row = GetScanline(y);
    switch (pf) {
      case ie1g:
        for (int x = X1; x <= X2; ++x) IESetBit(row, x, V != 0);
        break;
      case ie8p:
      case ie8g:
        std::memset(row + X1, static_cast<uint8_t>(V), static_cast<size_t>(X2 - X1 + 1));
        break;
      case ie16g:
        FillRowSpan<uint16_t>(row, X1, X2, static_cast<uint16_t>(V));
        break;
      case ie24RGB:
        FillRGBSpan(row, X1, X2, c);
        break;
      // A float image keeps the value as given (margins of 0.5 stay 0.5).
      case ie32f:
        FillRowSpan<float>(row, X1, X2, static_cast<float>(Value));
        break;
      default:
        break;
    }
  }
  ReleaseMappedRows();
}

// Recomputes full_ from the stored bytes. ANDing a row leaves 255 only if each byte is 255, and
// the scan stops after the first row that fails. An empty bitmap is not full.
void TIEBitmap::SyncFull() {
  bool full = !IsEmpty();
  for (int y = 0; y < height_ && full; ++y) {
    const uint8_t* row = GetScanline(y);
    uint8_t acc = 255;
    for (int64_t i = 0; i < rowLen_; ++i) acc &= row[i];
    full = acc == 255;
  }
  ReleaseMappedRows();
  full_ = full;
}

TRGB TIEBitmap::GetPaletteEntry(int Index) const {
  if (Index < 0 || Index >= paletteCount_) return TRGB{0, 0, 0};
  return palette_[static_cast<size_t>(Index)];
}

void TIEBitmap::SetPaletteEntry(int Index, uint32_t PackedRGB) {
  if (Index < 0 || Index >= paletteCount_) return;
  palette_[static_cast<size_t>(Index)] = IEUnpackRGB(PackedRGB);
  SyncTBitmapPalette();
}

// Even a call meant only for reading creates the channel, so use HasAlphaChannel to test for one.
// This bitmap keeps ownership, and the pointer dies when the channel is removed or the image is
// freed.
TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (isAlphaChannel_) return nullptr;
  if (!alpha_) alpha_ = CreateAsAlpha(GetWidth(), GetHeight(), location_);
  return alpha_.get();
}

void TIEBitmap::RemoveAlphaChannel() {
  if (!isAlphaChannel_) alpha_.reset();
}

uint8_t TIEBitmap::GetAlphaValue(int X, int Y) {
  assert(X >= 0 && X < width_ && "column outside the bitmap");
  if (isAlphaChannel_) return GetScanline(Y)[X];
  // On a picture without an alpha channel this first allocates one filled with 255 and then reads
  // from it.
  return GetAlphaChannel()->GetScanline(Y)[X];
}

void TIEBitmap::CopyFromMask(TIEMask* Mask) {
  if (!Mask) {
    Fill(255);
    return;
  }
  // A mask of another depth is ignored and leaves the picture unchanged.
  if (Mask->BitsPerPixel() != 1 && Mask->BitsPerPixel() != 8) return;
  TIEBitmap built;
  PrepareLike(built);
  // The loop below copies Mask->RowLen() bytes into each row, so built's rows must be at least
  // that long, whatever alignment this bitmap uses.
  built.RowAlignment = 32;
  built.Allocate(Mask->Width(), Mask->Height(), Mask->BitsPerPixel() == 1 ? ie1g : ie8g);
  {
    ScopedAccess writing(built, kAccessWrite);
    for (int y = 0; y < built.height_; ++y)
      std::memcpy(built.GetScanline(y), Mask->GetScanline(y), static_cast<size_t>(Mask->RowLen()));
  }
  built.full_ = Mask->Full();
  if (location_ == ieTBitmap) {
    SetLocation(ieMemory);
  }
  // The picture keeps its own alpha channel, resized to the mask's dimensions.
  built.alpha_ = std::move(alpha_);
  if (built.alpha_) built.alpha_->SetWidthHeight(built.width_, built.height_);
  AdoptStorage(built);
}

// Only ie1g and ie8g can become a mask; for other formats Mask is left unchanged.
void TIEBitmap::CopyToMask(TIEMask& Mask) {
  TIEPixelFormat pf = GetPixelFormat();
  if (pf != ie1g && pf != ie8g) return;
  Mask.Allocate(width_, height_, pf == ie1g ? 1 : 8);
  {
    ScopedAccess reading(*this, kAccessRead);
    // The two rasters may pad their rows differently, so only the length common to both is copied.
    int64_t len = std::min<int64_t>(rowLen_, Mask.RowLen());
    for (int y = 0; y < height_; ++y) std::memcpy(Mask.GetScanline(y), GetScanline(y), static_cast<size_t>(len));
  }
  Mask.SetFull(full_);
}

void TIEBitmap::CopyFromDibbitmap(TIEBaseBitmap* Source) {
  if (!Source) return;
  int bits = Source->GetBitCount();
  // An 8-bit source is taken as grey, because the abstract interface offers no palette. Depths
  // other than 1, 8 and 24 leave the picture unchanged.
  TIEPixelFormat pf = bits == 1 ? ie1g : bits == 8 ? ie8g : bits == 24 ? ie24RGB : ieNull;
  if (pf == ieNull) return;
  if (location_ == ieTBitmap) {
    ReshapeHostBitmap(Source->GetWidth(), Source->GetHeight(), pf);
  } else {
    Allocate(Source->GetWidth(), Source->GetHeight(), pf);
  }
  int64_t len = std::min<int64_t>(GetRowLen(), Source->GetRowLen());
  ScopedAccess writing(*this, kAccessWrite);
  for (int y = 0; y < height_; ++y) std::memcpy(GetScanline(y), Source->GetScanline(y), static_cast<size_t>(len));
}

void TIEBitmap::EncapsulateMemory(uint8_t* Data, int Width, int Height, TIEPixelFormat PixelFormat, bool FreeFirst) {
  // With FreeFirst the old picture goes even when Data is null. Without it, a null Data or a
  // refused row length leaves the old picture in place.
  if (FreeFirst) FreeImage();
  if (!Data) return;
  int64_t rowLen = IECheckedRowLen(Width, IEBitsPerPixel[PixelFormat], RowAlignment);
  if (!FreeFirst) FreeImage();  // storage we own would otherwise leak
  width_ = Width;
  height_ = Height;
  pixelFormat_ = PixelFormat;
  bitCount_ = IEBitsPerPixel[PixelFormat];
  // Computed from this bitmap's RowAlignment, so the caller's block must use the same row padding:
  // ten 24-bit pixels at 32-bit alignment take 32 bytes per row, not 30.
  rowLen_ = rowLen;
  if (PixelFormat == ie8p) {
    palette_.assign(256, TRGB{0, 0, 0});
    paletteCount_ = 256;
  }
  memory_ = Data;
  // Makes FreeImage leave the block to the caller and keeps TakeReusableBlock from recycling it.
  // The block must stay valid while it is wrapped.
  memoryNotOwned_ = true;
  location_ = ieMemory;
}

void TIEBitmap::SetChannelOffset(int Index, int Value) {
  if (Index >= 0 && Index < 4) channelOffset_[Index] = Value;
  // Recomputed from all four offsets, so setting the last non-zero one back to 0 switches the
  // feature off.
  channelOffsetsEnabled_ =
      channelOffset_[0] != 0 || channelOffset_[1] != 0 || channelOffset_[2] != 0 || channelOffset_[3] != 0;
}

// Checks palette entries for ie8p, whether or not a pixel uses them, and pixels for ie24RGB,
// stopping at the first colour found. Equality of the three bytes does not depend on their order.
bool IEIsGrayScale(TIEBitmap& Bitmap) {
  TIEPixelFormat pf = Bitmap.PixelFormat();
  if (pf == ie8p) {
    for (int i = 0; i < Bitmap.PaletteCount(); ++i) {
      TRGB c = Bitmap.GetPaletteEntry(i);
      if (c.r != c.g || c.g != c.b) return false;
    }
    return true;
  }
  if (pf == ie24RGB) {
    ScopedAccess reading(Bitmap, kAccessRead);
    bool gray = true;
    int w = Bitmap.Width();
    for (int y = 0; y < Bitmap.Height() && gray; ++y) {
      const uint8_t* p = Bitmap.GetScanline(y);
      for (int x = 0; x < w; ++x, p += 3)
        if (p[0] != p[1] || p[1] != p[2]) {
          gray = false;
          break;
        }
    }
    return gray;
  }
  return true;
}
