/*
 * Moves bytes to and from a growing memory buffer, a POSIX file descriptor and a fixed block of
 * memory behind one stream interface. Read and Write may transfer less than asked and report how
 * much; ReadBuffer and WriteBuffer turn a short transfer into an exception, and copying, loading
 * and saving are built on those two. A file's write error travels from TFileStream::Write through
 * errno into the code of the exception that WriteBuffer raises.
 */
#include "platform/base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/failure_code.h"

int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  // A file's short write leaves its reason in errno (see TFileStream::Write).
  errno = 0;
  if (count < 0 || Write(buffer, count) != count) {
    // Saved before WriteFailure builds its text, since the calls made there may change errno.
    const int err = errno;
    throw endo::Coded<EWriteError>(WriteFailure(), {err, 0});
  }
}

// A count of 0 means the whole source from its start; any other count is taken from the source's
// current position. A copy of 2,500,000 bytes goes in pieces of 1,048,576, 1,048,576 and 402,848.
// When a piece fails, those before it are already in the target.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t done = 0;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  while (done < count) {
    int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// ---- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = Size();
  if (count <= 0 || pos_ >= size) return 0;
  int64_t n = std::min(count, size - pos_);
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = pos_ + count;
  const size_t need = static_cast<size_t>(end);
  if (need > data_.size()) {
    // Writers append a few bytes at a time: the buffer grows by doubling.
    if (need > data_.capacity()) data_.reserve(std::max(need, data_.capacity() * 2));
    // A position beyond the end is allowed, and the gap is filled with zeros: with 4 bytes held
    // and the position at 10, writing 2 bytes gives size 12 with bytes 4 to 9 zero.
    data_.resize(need);
  }
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : Size();
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Stream seek before start");
  pos_ = p;
  return pos_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Negative stream size");
  data_.resize(static_cast<size_t>(newSize));
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  if (pos_ > newSize) pos_ = newSize;
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  pos_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  int64_t n = source.Size();
  // The old content is given up before the source is read, so a failed read does not bring it
  // back.
  SetSize(n);
  if (n > 0) source.ReadBuffer(data_.data(), n);
  pos_ = 0;
}

void TMemoryStream::SaveToStream(TStream& target) {
  // Writes the whole buffer whatever the current position is, and leaves that position alone.
  if (!data_.empty()) target.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
  if ((mode & 0xFF00) == fmCreate) {
    // O_TRUNC empties an existing file at once, before anything is written. O_CLOEXEC keeps the
    // descriptor from programs this process starts.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      // Copied first because building the message may overwrite errno.
      const int err = errno;
      throw endo::Coded<EFCreateError>("Cannot create file \"" + fileName + "\". " + std::strerror(err), {err, 0});
    }
    return;
  }
  int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    throw endo::Coded<EFOpenError>("Cannot open file \"" + fileName + "\". " + std::strerror(err), {err, 0});
  }
  struct stat st {};
  // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here. The
  // destructor does not run when a constructor throws, hence the explicit close.
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw EFOpenError("Cannot open file \"" + fileName + "\". Is a directory");
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // One call asks for at most 1 GiB and may deliver less; the loop adds the pieces up. End of
    // file and a read error both end it with a short count, which ReadBuffer reports as
    // EReadError.
    ssize_t n = ::read(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      writeError_ = errno;
      break;
    }
    if (n == 0) {
      writeError_ = ENOSPC;  // a file that takes nothing more is on a full disk
      break;
    }
    done += n;
  }
  // Sets errno again for WriteBuffer, which needs it also when write returned 0 and so gave no
  // reason of its own.
  if (done < count) errno = writeError_;
  return done;
}

std::string TFileStream::WriteFailure() const {
  const std::string& name = nameInMessages_.empty() ? fileName_ : nameInMessages_;
  // EIO stands in when no write has recorded an error, as when WriteBuffer refuses a negative
  // count.
  return "Cannot write file \"" + name + "\". " + std::strerror(writeError_ ? writeError_ : EIO);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (r < 0) throw EStreamError("Seek failed on \"" + fileName_ + "\"");
  return r;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) throw EWriteError("Cannot resize \"" + fileName_ + "\"");
  // ftruncate does not move the file offset; left beyond the new end, it would make the next write
  // leave a gap of zeros.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

// ---- TFixedMemoryStream

int64_t TFixedMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= size_) return 0;
  int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

// Taking no bytes makes WriteBuffer raise EWriteError for any count above 0.
int64_t TFixedMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TFixedMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Stream seek before start");
  // A position past the end is accepted; Read then returns 0.
  pos_ = p;
  return pos_;
}
