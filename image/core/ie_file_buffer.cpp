#include "image/core/ie_file_buffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"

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

}  // namespace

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
  if (!stream_) return;
  windows_.clear();  // nothing is written back on close: the file goes away
  if (NamesOpenFile(fileName_, stream_->Handle())) unlink(fileName_.c_str());
  stream_.reset();
  fileName_.clear();
}

void TIEFileBuffer::SetSize(int64_t Size) {
  if (stream_) stream_->SetSize(Size);
}

uint8_t* TIEFileBuffer::MapWindow(uint8_t Access, int64_t Size, int64_t Position) {
  Window w{Position, Size, nullptr, Access};
  if (spare_ && spareSize_ == Size) {
    w.block = std::move(spare_);
  } else {
    w.block.reset(new uint8_t[static_cast<size_t>(Size)]);
  }
  if (Access & 1) {
    stream_->Seek(Position, soBeginning);
    stream_->ReadBuffer(w.block.get(), Size);
  }
  uint8_t* block = w.block.get();
  windows_.push_back(std::move(w));
  return block;
}

void TIEFileBuffer::UnmapWindow(uint8_t* Block) {
  for (size_t i = windows_.size(); i-- > 0;) {
    if (windows_[i].block.get() != Block) continue;
    Window w = std::move(windows_[i]);
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(i));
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
