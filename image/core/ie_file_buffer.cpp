#include "image/core/ie_file_buffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"
#include "platform/base/failure_code.h"

namespace {

std::string TemporaryDirectory() {
  if (!IETempDirectory.empty()) return IETempDirectory;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

// Creates a new, unique, empty file <dir>/dorozuvXXXXXX and opens it. Its
// name is removed at once, so that the kernel frees the file with its last
// descriptor however the process ends (a kill included). Name receives the
// name it was created under.
std::unique_ptr<TFileStream> OpenAnonymousTemporaryFile(std::string& Name) {
  std::string dir = TemporaryDirectory();
  IEForceDirectories(dir);
  std::string pattern = dir + "/dorozuvXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) throw EFCreateError("Cannot create temporary file in " + dir);
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(name.data(), fmOpenReadWrite);
  } catch (const Exception&) {
    unlink(name.data());
    close(fd);
    throw;
  }
  unlink(name.data());
  close(fd);
  Name = name.data();
  return stream;
}

// Whether Name still names the open file: a temporary file lost its name
// when it was opened, and another file may have taken the name since.
bool NamesOpenFile(const std::string& Name, int Fd) {
  struct stat named {};
  struct stat open {};
  return !Name.empty() && stat(Name.c_str(), &named) == 0 && fstat(Fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

// Writes Size bytes at Position; 0, or the system's code of the failure.
int WriteAt(int Fd, const uint8_t* Data, int64_t Size, int64_t Position) {
  int64_t done = 0;
  while (done < Size) {
    const ssize_t n = ::pwrite(Fd, Data + done, static_cast<size_t>(std::min<int64_t>(Size - done, 1 << 30)),
                               static_cast<off_t>(Position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;  // a file that takes nothing more is on a full disk
    done += n;
  }
  return 0;
}

// Sets the file's size; 0, or the system's code of the failure.
int ResizeTo(int Fd, int64_t Size) {
  while (::ftruncate(Fd, static_cast<off_t>(Size)) != 0)
    if (errno != EINTR) return errno;
  return 0;
}

// Written blocks kept for the next windows of their size: a block of a large
// picture is mapped by the kernel page by page on its first use.
constexpr size_t kKeptWrittenBlocks = 2;

}  // namespace

std::function<void(int64_t Position)> IEWriteBehindStepForTests;

struct TIEFileBuffer::WriteBehind {
  struct Pending {
    int64_t position;
    int64_t size;
    std::unique_ptr<uint8_t[]> block;  // not changed once waiting; none: the file's size becomes position
  };

  int64_t limit = 0;
  int fd = -1;
  std::thread thread;
  std::mutex lock;
  std::condition_variable changed;
  // Oldest first: the writer writes the front and drops it once written, so
  // that a later block over the same bytes lands after it.
  std::deque<std::shared_ptr<Pending>> queue;
  int64_t bytes = 0;  // of the blocks in the queue
  int error = 0;      // the system's code of a failed write; the writer waits while it is set
  bool stop = false;
  int waitingForRoom = 0;
  std::vector<std::unique_ptr<Pending>> written;  // blocks written, for reuse
  int64_t roomAt = 0;
  std::function<void()> onRoom;

  void Run() {
    std::unique_lock l(lock);
    for (;;) {
      changed.wait(l, [this] { return stop || (!queue.empty() && error == 0); });
      if (stop) return;
      const std::shared_ptr<Pending> w = queue.front();
      l.unlock();
      if (IEWriteBehindStepForTests) IEWriteBehindStepForTests(w->position);
      const int failure = w->block ? WriteAt(fd, w->block.get(), w->size, w->position) : ResizeTo(fd, w->position);
      l.lock();
      if (failure != 0) {
        error = failure;
        changed.notify_all();
        continue;
      }
      queue.pop_front();
      bytes -= w->size;
      // A reader copying from the block holds it too; it is then let go.
      if (w->block && w.use_count() == 1 && written.size() < kKeptWrittenBlocks)
        written.push_back(std::make_unique<Pending>(std::move(*w)));
      std::function<void()> call;
      if (onRoom && bytes <= roomAt) {
        call = std::move(onRoom);
        onRoom = nullptr;
      }
      changed.notify_all();
      if (call) {
        l.unlock();
        call();
        l.lock();
      }
    }
  }
};

TIEFileBuffer::TIEFileBuffer() = default;

TIEFileBuffer::~TIEFileBuffer() { Close(); }

bool TIEFileBuffer::Open(const std::string& FileName, int64_t Size) {
  Close();
  try {
    if (FileName.empty()) {
      stream_ = OpenAnonymousTemporaryFile(fileName_);
    } else {
      stream_ = std::make_unique<TFileStream>(FileName, fmCreate);
      fileName_ = FileName;
    }
    stream_->SetSize(Size);
    return true;
  } catch (const Exception&) {
    Close();
    return false;
  }
}

void TIEFileBuffer::Close() {
  DiscardPendingWrites();
  if (!stream_) return;
  windows_.clear();  // nothing is written back on close: the file goes away
  if (NamesOpenFile(fileName_, stream_->Handle())) unlink(fileName_.c_str());
  stream_.reset();
  fileName_.clear();
}

void TIEFileBuffer::SetSize(int64_t Size) {
  if (!stream_) return;
  if (writeBehind_) {
    WriteBehind& wb = *writeBehind_;
    std::unique_lock l(wb.lock);
    if (!wb.queue.empty()) {
      // In turn with the blocks waiting: the file system lets a change of
      // size wait for the whole write in hand.
      wb.queue.push_back(std::make_shared<WriteBehind::Pending>(WriteBehind::Pending{Size, 0, nullptr}));
      l.unlock();
      wb.changed.notify_all();
      return;
    }
  }
  stream_->SetSize(Size);
}

std::unique_ptr<uint8_t[]> TIEFileBuffer::TakeWrittenBlock(int64_t Size) {
  if (!writeBehind_) return nullptr;
  std::lock_guard l(writeBehind_->lock);
  auto& written = writeBehind_->written;
  for (auto it = written.begin(); it != written.end(); ++it) {
    if ((*it)->size != Size) continue;
    std::unique_ptr<uint8_t[]> block = std::move((*it)->block);
    written.erase(it);
    return block;
  }
  return nullptr;
}

// Puts into Block (the file's bytes at Position) what the blocks waiting
// hold of them, in the order they will be written.
void TIEFileBuffer::Overlay(uint8_t* Block, int64_t Size, int64_t Position) {
  std::vector<std::shared_ptr<WriteBehind::Pending>> over;
  // Let go under the lock, where the writer tells whether anyone else holds a
  // written block before it reuses it.
  struct LetGo {
    WriteBehind* wb;
    std::vector<std::shared_ptr<WriteBehind::Pending>>& over;
    ~LetGo() {
      if (!wb) return;
      std::lock_guard l(wb->lock);
      over.clear();
    }
  } letGo{writeBehind_.get(), over};
  if (writeBehind_) {
    std::lock_guard l(writeBehind_->lock);
    for (const auto& w : writeBehind_->queue)
      if (w->block && w->position < Position + Size && Position < w->position + w->size) over.push_back(w);
  }
  // Bytes wholly held by a waiting block are not read from the file.
  auto whole = std::find_if(over.rbegin(), over.rend(), [&](const auto& w) {
    return w->position <= Position && Position + Size <= w->position + w->size;
  });
  if (whole == over.rend()) {
    stream_->Seek(Position, soBeginning);
    stream_->ReadBuffer(Block, Size);
  }
  for (auto it = whole == over.rend() ? over.begin() : std::prev(whole.base()); it != over.end(); ++it) {
    const WriteBehind::Pending& w = **it;
    const int64_t from = std::max(Position, w.position);
    const int64_t to = std::min(Position + Size, w.position + w.size);
    std::memcpy(Block + (from - Position), w.block.get() + (from - w.position), static_cast<size_t>(to - from));
  }
}

uint8_t* TIEFileBuffer::MapWindow(uint8_t Access, int64_t Size, int64_t Position) {
  Window w{Position, Size, nullptr, Access};
  if (spare_ && spareSize_ == Size) {
    w.block = std::move(spare_);
  } else if (std::unique_ptr<uint8_t[]> written = TakeWrittenBlock(Size)) {
    w.block = std::move(written);
  } else {
    w.block.reset(new uint8_t[static_cast<size_t>(Size)]);
  }
  if (Access & 1) Overlay(w.block.get(), Size, Position);
  uint8_t* block = w.block.get();
  windows_.push_back(std::move(w));
  return block;
}

void TIEFileBuffer::UnmapWindow(uint8_t* Block) {
  for (size_t i = windows_.size(); i-- > 0;) {
    if (windows_[i].block.get() != Block) continue;
    Window w = std::move(windows_[i]);
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
    if ((w.access & 2) && stream_ && writeBehind_) {
      WriteBehind& wb = *writeBehind_;
      if (!wb.thread.joinable()) {
        wb.fd = stream_->Handle();
        wb.thread = std::thread([&wb] { wb.Run(); });
      }
      int failure = 0;
      {
        std::unique_lock l(wb.lock);
        // A block larger than the limit waits alone.
        auto room = [&] { return wb.error != 0 || wb.bytes == 0 || wb.bytes + w.size <= wb.limit; };
        if (!room()) {
          ++wb.waitingForRoom;
          wb.changed.wait(l, room);
          --wb.waitingForRoom;
        }
        wb.queue.push_back(
            std::make_shared<WriteBehind::Pending>(WriteBehind::Pending{w.position, w.size, std::move(w.block)}));
        wb.bytes += w.size;
        // The failure is raised once; the writer then tries again.
        std::swap(failure, wb.error);
      }
      wb.changed.notify_all();
      if (failure != 0) RaiseWriteFailure(failure);
      return;
    }
    if ((w.access & 2) && stream_) {
      stream_->Seek(w.position, soBeginning);
      stream_->WriteBuffer(w.block.get(), w.size);
    }
    // Keep one block for the next row of the same size.
    spare_ = std::move(w.block);
    spareSize_ = w.size;
    return;
  }
}

void TIEFileBuffer::UnmapAll() {
  while (!windows_.empty()) UnmapWindow(windows_.back().block.get());
}

void TIEFileBuffer::CopyTo(TIEFileBuffer& Dest, int64_t Size, int64_t Position) {
  if (!IsOpen() || !Dest.IsOpen()) return;
  UnmapAll();
  Dest.UnmapAll();
  Flush();
  Dest.Flush();
  if (Position == 0 && Size == stream_->Size()) Dest.stream_->SetSize(Size);
  constexpr int64_t kChunk = 1048576;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunk]);
  stream_->Seek(Position, soBeginning);
  Dest.stream_->Seek(Position, soBeginning);
  int64_t left = Size;
  while (left > 0) {
    int64_t n = left < kChunk ? left : kChunk;
    stream_->ReadBuffer(buf.get(), n);
    Dest.stream_->WriteBuffer(buf.get(), n);
    left -= n;
  }
}

void TIEFileBuffer::SetWriteBehind(int64_t LimitBytes) {
  if (LimitBytes > 0) {
    if (!writeBehind_) writeBehind_ = std::make_unique<WriteBehind>();
    std::lock_guard l(writeBehind_->lock);
    writeBehind_->limit = LimitBytes;
    return;
  }
  if (!writeBehind_) return;
  Flush();
  DiscardPendingWrites();
  writeBehind_.reset();
}

int64_t TIEFileBuffer::PendingWriteBytes() const {
  if (!writeBehind_) return 0;
  std::lock_guard l(writeBehind_->lock);
  return writeBehind_->bytes;
}

bool TIEFileBuffer::PendingAtMost(int64_t Bytes, std::function<void()> OnRoom) {
  if (!writeBehind_) return true;
  std::lock_guard l(writeBehind_->lock);
  if (writeBehind_->bytes <= Bytes) return true;
  writeBehind_->roomAt = Bytes;
  writeBehind_->onRoom = std::move(OnRoom);
  return false;
}

int TIEFileBuffer::UnmapsWaitingForRoom() const {
  if (!writeBehind_) return 0;
  std::lock_guard l(writeBehind_->lock);
  return writeBehind_->waitingForRoom;
}

void TIEFileBuffer::Flush() {
  if (!writeBehind_) return;
  WriteBehind& wb = *writeBehind_;
  int failure = 0;
  {
    std::unique_lock l(wb.lock);
    if (wb.error != 0) {
      wb.error = 0;  // a failed write is tried once more first
      wb.changed.notify_all();
    }
    wb.changed.wait(l, [&] { return wb.bytes == 0 || wb.error != 0; });
    std::swap(failure, wb.error);
  }
  wb.changed.notify_all();
  if (failure != 0) RaiseWriteFailure(failure);
}

void TIEFileBuffer::DiscardPendingWrites() {
  if (!writeBehind_) return;
  WriteBehind& wb = *writeBehind_;
  if (wb.thread.joinable()) {
    {
      std::lock_guard l(wb.lock);
      wb.stop = true;
    }
    wb.changed.notify_all();
    wb.thread.join();  // after the write in hand, if any
  }
  std::function<void()> call;
  {
    std::lock_guard l(wb.lock);
    wb.stop = false;
    wb.queue.clear();
    wb.bytes = 0;
    wb.error = 0;
    call = std::move(wb.onRoom);
    wb.onRoom = nullptr;
  }
  if (call) call();  // nothing waits now
}

void TIEFileBuffer::RaiseWriteFailure(int Error) {
  throw endo::Coded<EWriteError>("Cannot write file \"" + fileName_ + "\". " + std::strerror(Error), {Error, 0});
}
