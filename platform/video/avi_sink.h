#pragma once
// The file under an AVI muxer (avi_file.cpp, avi_packets.cpp): plain POSIX
// writes through a custom AVIOContext, with space allocated ahead of the
// data so that the index and the trailer always fit. Internal to the
// capture layer.
extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace endo::video::avi_sink {

// The disk size a test set with SetAviDiskLimitForTests (-1: the real disk).
int64_t DiskLimitForTests();

// Room kept allocated beyond the written data, so that the index and the
// trailer always fit: a fixed part for headers and the OpenDML indexes,
// and an index entry's worth per frame.
constexpr int64_t kFinishReserveFixed = 256 * 1024;
constexpr int64_t kIndexBytesPerFrame = 32;
// Space is allocated ahead in steps of this size (fewer calls).
constexpr int64_t kAllocationStep = 8 * 1024 * 1024;
constexpr int kIoBufferSize = 64 * 1024;

// The file under the muxer: plain POSIX writes, with space allocated ahead
// of the data (fallocate keeping the file's size) and released at close.
struct FileSink {
  int fd = -1;
  int64_t position = 0;
  int64_t end = 0;        // bytes of data in the file
  int64_t allocated = 0;  // bytes allocated from the start of the file
  int64_t limit = -1;     // a test's disk size
  int64_t keptSize = -1;  // the size of a preallocated file written into

  // False when the disk cannot give the space up to target.
  bool Allocate(int64_t target) {
    if (target <= allocated) return true;
    for (int64_t wanted : {target + kAllocationStep, target}) {
      if (limit >= 0) {
        if (wanted > limit) continue;
        allocated = wanted;
        return true;
      }
      const int r = fallocate(fd, FALLOC_FL_KEEP_SIZE, allocated, wanted - allocated);
      if (r == 0) {
        allocated = wanted;
        return true;
      }
      // Only a full disk refuses; a file (or device) that cannot allocate
      // ahead is written without the guarantee.
      if (errno != ENOSPC && errno != EDQUOT) {
        allocated = wanted;
        return true;
      }
    }
    return false;
  }

  static int Write(void* opaque, uint8_t* buf, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (sink->limit >= 0 && sink->position + size > sink->limit) return AVERROR(ENOSPC);
    int done = 0;
    while (done < size) {
      const ssize_t n = pwrite(sink->fd, buf + done, static_cast<size_t>(size - done), sink->position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
    }
    sink->position += size;
    sink->end = std::max(sink->end, sink->position);
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        sink->position = offset;
        return offset;
      case SEEK_CUR:
        sink->position += offset;
        return sink->position;
      case SEEK_END:
        sink->position = sink->end + offset;
        return sink->position;
      case AVSEEK_SIZE:
        return sink->end;
      default:
        return AVERROR(EINVAL);
    }
  }

  // Takes an existing (preallocated) file for a new recording: it keeps its
  // size and its space, but nothing of what it held before. Its blocks are
  // given back and taken again (unwritten blocks read as zeros), so no
  // reader, not even of a recording cut short by a crash, finds an earlier
  // recording's frames past the new one's end. False when the file cannot
  // be emptied.
  bool TakeKeptFile() {
    const off_t size = lseek(fd, 0, SEEK_END);
    keptSize = size > 0 ? size : 0;
    if (ftruncate(fd, 0) != 0) return false;
    allocated = 0;
    if (keptSize == 0) return true;
    if (fallocate(fd, 0, 0, keptSize) == 0) {
      allocated = keptSize;
      return true;
    }
    // Where the blocks cannot be taken again the size is kept as a hole,
    // which reads as zeros just the same; nothing counts as allocated ahead.
    return ftruncate(fd, keptSize) == 0;
  }

  // Gives back what was allocated beyond the data; false when closing failed.
  // A kept file keeps its size: past the data it holds zeros (TakeKeptFile).
  bool Close() {
    if (fd < 0) return true;
    const bool ok = keptSize > end || ftruncate(fd, end) == 0;
    const bool closed = close(fd) == 0;
    fd = -1;
    return ok && closed;
  }
};

}  // namespace endo::video::avi_sink
