#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_file_buffer.h"
#include "image/core/ie_virtual_dib_list.h"
#include "platform/base/failure_code.h"
#include "test_helpers.h"

namespace {

using ::testing::HasSubstr;

// A memory bitmap whose every pixel encodes its position (and Seed).
std::unique_ptr<TIEBitmap> Pattern(int w, int h, TIEPixelFormat f, int Seed = 0, bool Alpha = false) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      iet::Put(*b, x, y, f == ie1g ? ((x + y + Seed) & 1) : ((x * 7 + y * 131 + Seed) & (f == ie8g ? 0xFF : 0xFFFFFF)));
  if (Alpha) {
    TIEBitmap* a = b->GetAlphaChannel();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) iet::Put(*a, x, y, (x + y * 3) & 0xFF);
    a->SetFull(false);
  }
  return b;
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (iet::Get(a, x, y) != iet::Get(b, x, y)) return false;
  return true;
}

int64_t FileBytes(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? st.st_size : -1;
}

// The files process pid holds open, as the system names them (a file
// without a name on disk: its last name and " (deleted)").
std::vector<std::string> OpenFiles(pid_t pid) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec) files.push_back(target.string());
  }
  return files;
}

// This process's descriptor open on the file made as name (-1: none).
int DescriptorOf(const std::string& name) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && !name.empty() && (target == name || target == name + " (deleted)"))
      return std::stoi(fd.path().filename().string());
  }
  return -1;
}

// A path that reaches the list's open temporary file, which has no name in
// its folder.
std::string Reach(const TIEVirtualDIBList& list) {
  return "/proc/self/fd/" + std::to_string(DescriptorOf(list.FileName()));
}

// Holds the file buffers' writers before each block while it lives. Made
// after the lists it holds (a list's end waits for its writer).
class HeldWriter {
 public:
  HeldWriter() {
    Gate& g = TheGate();
    std::lock_guard l(g.lock);
    g.holding = true;
    g.arrived = 0;
  }
  ~HeldWriter() { Release(); }
  HeldWriter(const HeldWriter&) = delete;
  HeldWriter& operator=(const HeldWriter&) = delete;
  void Release() {
    Gate& g = TheGate();
    std::lock_guard l(g.lock);
    g.holding = false;
    g.changed.notify_all();
  }
  // Whether a writer came to its N-th block within the bound.
  bool Arrived(int N) {
    Gate& g = TheGate();
    std::unique_lock l(g.lock);
    return g.changed.wait_for(l, std::chrono::seconds(30), [&] { return g.arrived >= N; });
  }

 private:
  struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    int arrived = 0;
  };
  // The hook is set once and never changed while a writer may call it.
  static Gate& TheGate() {
    static Gate* gate = [] {
      auto* g = new Gate;
      IEWriteBehindStepForTests = [g](int64_t) {
        std::unique_lock l(g->lock);
        ++g->arrived;
        g->changed.notify_all();
        g->changed.wait(l, [g] { return !g->holding; });
      };
      return g;
    }();
    return *gate;
  }
};

template <class Condition>
bool WaitFor(Condition Done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<uint8_t> FileRange(const std::string& Name, int64_t Offset, int64_t Size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Size));
  std::ifstream f(Name, std::ios::binary);
  f.seekg(Offset);
  f.read(reinterpret_cast<char*>(bytes.data()), Size);
  if (f.gcount() != Size) bytes.clear();
  return bytes;
}

TEST(VirtualDIBList, BlockSizesAndReuseOfOffsetZero) {
  struct Case {
    const char* name;
    bool alpha;
    int64_t size;
  } cases[] = {{"24-bit", false, 30048}, {"24-bit with alpha", true, 40049}};
  for (const Case& c : cases) {
    TIEVirtualDIBList list;
    auto b = Pattern(100, 100, ie24RGB, 0, c.alpha);
    TIEVirtualImageInfo* h = list.AddBitmap(b.get());
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(h->BlockSize, c.size) << c.name;
    EXPECT_EQ(h->FileOffset, 0) << c.name;
    TIEVirtualImageInfo* second = list.AddBitmap(b.get());
    EXPECT_EQ(second->FileOffset, c.size) << c.name;
    list.DeleteImage(h);
    TIEVirtualImageInfo* third = list.AddBitmap(b.get());
    EXPECT_EQ(third->FileOffset, 0) << c.name << ": the freed block is reused";
  }
}

TEST(VirtualDIBList, RoundTripOfFormatsAndAlpha) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int w, h;
    bool alpha;
    TIEPixelFormat back;
  } cases[] = {
      {"24-bit", ie24RGB, 37, 11, false, ie24RGB},
      {"1-bit", ie1g, 33, 9, false, ie1g},
      {"24-bit with alpha", ie24RGB, 5, 7, true, ie24RGB},
      {"grey stored as 24-bit", ie8g, 6, 4, false, ie24RGB},
  };
  for (const Case& c : cases) {
    TIEVirtualDIBList list;
    auto b = Pattern(c.w, c.h, c.format, 3, c.alpha);
    TIEVirtualImageInfo* h = list.AddBitmap(b.get());
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_EQ(list.GetImageWidth(h), c.w) << c.name;
    EXPECT_EQ(list.GetImageHeight(h), c.h) << c.name;
    EXPECT_EQ(list.GetImageBitCount(h), c.back == ie1g ? 1 : 24) << c.name;
    TIEBitmap out;
    list.ReadImage(h, out);
    EXPECT_EQ(out.PixelFormat(), c.back) << c.name;
    if (c.format == c.back) {
      EXPECT_TRUE(SamePixels(out, *b)) << c.name;
    } else {
      b->ConvertPixelFormat(c.back);
      EXPECT_TRUE(SamePixels(out, *b)) << c.name;
    }
    EXPECT_EQ(out.HasAlphaChannel(), c.alpha) << c.name;
    if (c.alpha) {
      EXPECT_TRUE(SamePixels(*out.GetAlphaChannel(), *b->GetAlphaChannel())) << c.name;
      EXPECT_FALSE(out.GetAlphaChannel()->Full()) << c.name;
      EXPECT_NE(list.GetImageAlphaBits(h), nullptr) << c.name;
    }
  }
}

TEST(VirtualDIBList, StoredFullByteGivesNoAlphaChannel) {
  TIEVirtualDIBList list;
  auto b = Pattern(4, 4, ie24RGB, 0, true);
  b->GetAlphaChannel()->SetFull(true);
  TIEVirtualImageInfo* h = list.AddBitmap(b.get());
  EXPECT_EQ(h->BlockSize, TIEVirtualDIBList::BlockSizeFor(4, 4, 24, true));
  EXPECT_EQ(list.GetImageAlphaBits(h), nullptr);
  TIEBitmap out;
  out.Allocate(4, 4, ie24RGB);
  out.GetAlphaChannel();  // an old alpha channel goes
  list.ReadImage(h, out);
  EXPECT_FALSE(out.HasAlphaChannel());
}

TEST(VirtualDIBList, EmptyBitmapIsRefused) {
  TIEVirtualDIBList list;
  TIEBitmap empty;
  EXPECT_EQ(list.AddBitmap(&empty), nullptr);
  EXPECT_EQ(list.ImageCount(), 0);
}

TEST(VirtualDIBList, AcquireTwiceSharesOneBitmapUntilTwoReleases) {
  TIEVirtualDIBList list;
  auto b = Pattern(8, 8, ie24RGB);
  TIEVirtualImageInfo* h = list.AddBitmap(b.get());
  TIEBitmap* first = list.AcquireBitmap(h);
  TIEBitmap* second = list.AcquireBitmap(h);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(h->Acquired);
  list.ReleaseBitmap(first, false);
  EXPECT_TRUE(h->Acquired) << "one reference is still out";
  EXPECT_EQ(list.GetImageBits(h), first->GetScanline(7)) << "bits come from the acquired bitmap";
  list.ReleaseBitmap(first, false);
  EXPECT_FALSE(h->Acquired);
  EXPECT_EQ(list.GetImageBits(h), h->MappedBlock + 48);
}

TEST(VirtualDIBList, WriteBackKeepsChangesAndReusesTheOldBlock) {
  TIEVirtualDIBList list;
  auto b = Pattern(20, 20, ie24RGB);
  TIEVirtualImageInfo* h = list.AddBitmap(b.get());
  // Same shape: overwritten in place.
  TIEBitmap* a = list.AcquireBitmap(h);
  iet::Put(*a, 3, 4, 0x123456);
  list.ReleaseBitmap(a, true);
  TIEBitmap out;
  list.ReadImage(h, out);
  EXPECT_EQ(iet::Get(out, 3, 4), 0x123456);
  EXPECT_EQ(h->FileOffset, 0);
  // Repeated growing and shrinking write-backs must not grow the file for ever.
  for (int i = 0; i < 200; ++i) {
    TIEBitmap* acq = list.AcquireBitmap(h);
    auto next = Pattern(i % 2 ? 20 : 30, 20, ie24RGB, i);
    acq->Assign(*next);
    list.ReleaseBitmap(acq, true);
    list.ReadImage(h, out);
    ASSERT_TRUE(SamePixels(out, *next)) << i;
  }
  EXPECT_LE(list.FileSize(), 2 * TIEVirtualDIBList::kInitialFileSize);
  list.Flush();  // the file's size changes in turn with the blocks waiting
  EXPECT_EQ(FileBytes(Reach(list)), list.FileSize());
}

TEST(VirtualDIBList, EleventhMappingUnmapsTheLeastRecentlyUsed) {
  TIEVirtualDIBList list;
  std::vector<TIEVirtualImageInfo*> h;
  for (int i = 0; i < 11; ++i) {
    auto b = Pattern(10, 10, ie24RGB, i);
    h.push_back(list.AddBitmap(b.get()));
  }
  EXPECT_EQ(list.MappedCount(), 10);
  EXPECT_FALSE(list.IsMapped(h[0]));
  // Using image 1 makes image 2 the least recently used.
  list.GetImageWidth(h[1]);
  list.GetImageWidth(h[0]);
  EXPECT_TRUE(list.IsMapped(h[0]));
  EXPECT_TRUE(list.IsMapped(h[1]));
  EXPECT_FALSE(list.IsMapped(h[2]));
  // Every image still reads back what was stored (written back on unmapping).
  for (int i = 0; i < 11; ++i) {
    TIEBitmap out;
    list.ReadImage(h[i], out);
    auto b = Pattern(10, 10, ie24RGB, i);
    EXPECT_TRUE(SamePixels(out, *b)) << i;
  }
  list.SetCacheCapacity(2);
  EXPECT_EQ(list.MappedCount(), 2);
}

TEST(VirtualDIBList, GrowthKeepsTheFreeListAndDeletingTheLastShrinksTheFile) {
  TIEVirtualDIBList list;
  auto b = Pattern(100, 100, ie24RGB);
  TIEVirtualImageInfo* first = list.AddBitmap(b.get());
  TIEVirtualImageInfo* second = list.AddBitmap(b.get());
  list.AddBitmap(b.get());  // the file grows past 65,536
  EXPECT_GT(list.FileSize(), TIEVirtualDIBList::kInitialFileSize);
  list.DeleteImage(first);
  auto big = Pattern(120, 120, ie24RGB);
  list.AddBitmap(big.get());  // does not fit the hole: appended, the file grows
  TIEVirtualImageInfo* again = list.AddBitmap(b.get());
  EXPECT_EQ(again->FileOffset, 0) << "the free block survives the file's growth";
  list.DeleteImage(second);
  TIEBitmap out;
  list.ReadImage(again, out);
  EXPECT_TRUE(SamePixels(out, *b));
}

TEST(VirtualDIBList, DeletingTheLastImageShrinksTheFileToTheGrowthStep) {
  TIEVirtualDIBList list;
  auto b = Pattern(100, 100, ie24RGB);
  TIEVirtualImageInfo* h = list.AddBitmap(b.get());
  list.DeleteImage(h);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.FileSize(), 65536);
  EXPECT_EQ(FileBytes(Reach(list)), 65536);
}

// The file is open without a name in its folder (so nothing is left behind
// whatever way the process ends) and is closed by Clear and by the list's
// end.
TEST(VirtualDIBList, TemporaryFileIsGoneAfterClearAndDestruction) {
  std::string name;
  {
    TIEVirtualDIBList list;
    auto b = Pattern(10, 10, ie24RGB);
    list.AddBitmap(b.get());
    name = list.FileName();
    EXPECT_THAT(std::filesystem::path(name).filename().string(), ::testing::StartsWith("dorozuv"));
    EXPECT_FALSE(std::filesystem::exists(name)) << "the name is removed once the file is open";
    EXPECT_THAT(OpenFiles(getpid()), ::testing::Contains(name + " (deleted)"));
    list.Clear();
    EXPECT_THAT(OpenFiles(getpid()), ::testing::Not(::testing::Contains(name + " (deleted)"))) << "Clear closes it";
    EXPECT_TRUE(list.FileName().empty());
    TIEVirtualImageInfo* h = list.AddBitmap(b.get());  // a new file opens
    ASSERT_NE(h, nullptr);
    name = list.FileName();
    EXPECT_THAT(OpenFiles(getpid()), ::testing::Contains(name + " (deleted)"));
  }
  EXPECT_THAT(OpenFiles(getpid()), ::testing::Not(::testing::Contains(name + " (deleted)"))) << "the end closes it";
}

// A process holding a temporary image file and killed with SIGKILL leaves
// no file behind: the kernel frees it with the process's descriptors.
TEST(VirtualDIBList, NoTemporaryFileOutlivesAKilledProcess) {
  const struct {
    const char* name;
    std::function<void()> hold;  // runs in the child; what it makes stays
  } cases[] = {
      {"virtual image list",
       [] {
         auto* list = new TIEVirtualDIBList;
         for (int i = 0; i < 3; ++i) list->AddBitmap(Pattern(100, 100, ie24RGB, i).get());
       }},
      {"bitmap kept in a file",
       [] {
         auto* b = new TIEBitmap;
         b->MemoryThreshold = 0;
         b->Allocate(64, 64, ie24RGB);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/endo-killed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      IETempDirectory = folder;
      c.hold();
      const char done = 1;
      if (write(ready[1], &done, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    pollfd p{ready[0], POLLIN, 0};
    const bool started = poll(&p, 1, 30000) == 1;
    char done = 0;
    const bool made = started && read(ready[0], &done, 1) == 1;
    close(ready[0]);
    // The child really holds a file made in the folder.
    bool holds = false;
    for (const std::string& file : made ? OpenFiles(child) : std::vector<std::string>())
      holds = holds || file.rfind(folder + "/dorozuv", 0) == 0;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(made) << "the child did not make its file";
    EXPECT_TRUE(holds);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().string());
    EXPECT_THAT(left, ::testing::IsEmpty());
    std::filesystem::remove_all(folder);
  }
}

// Blocks are written by the list's writer thread; until then an image reads
// back from its block in memory, the latest block over the same bytes wins,
// and the file ends up with the blocks in the order they were stored.
TEST(VirtualDIBList, ImagesReadBackExactlyWhileTheirBlocksWaitToBeWritten) {
  TIEVirtualDIBList list;
  list.SetCacheCapacity(1);
  HeldWriter held;
  auto a = Pattern(30, 20, ie24RGB, 1, true);
  auto b = Pattern(30, 20, ie24RGB, 2);
  auto c = Pattern(30, 20, ie24RGB, 3, true);
  TIEVirtualImageInfo* ha = list.AddBitmap(a.get());
  TIEVirtualImageInfo* hb = list.AddBitmap(b.get());  // a's block waits
  ASSERT_TRUE(held.Arrived(1)) << "the writer did not take a's block";
  TIEBitmap out;
  list.ReadImage(ha, out);
  EXPECT_TRUE(SamePixels(out, *a));
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_TRUE(SamePixels(*out.GetAlphaChannel(), *a->GetAlphaChannel()));
  // Changed in place: a second block over a's bytes waits behind the first.
  TIEBitmap* acquired = list.AcquireBitmap(ha);
  iet::Put(*acquired, 5, 6, 0xABCDEF);
  list.ReleaseBitmap(acquired, true);
  list.ReadImage(hb, out);
  list.ReadImage(ha, out);
  EXPECT_EQ(iet::Get(out, 5, 6), 0xABCDEF);
  // a's bytes taken by c: its block waits behind both of a's.
  const int64_t offset = ha->FileOffset;
  list.DeleteImage(ha);
  TIEVirtualImageInfo* hc = list.AddBitmap(c.get());
  ASSERT_EQ(hc->FileOffset, offset);
  list.ReadImage(hb, out);
  EXPECT_GE(list.PendingWriteBytes(), 3 * hc->BlockSize);
  list.ReadImage(hc, out);
  EXPECT_TRUE(SamePixels(out, *c));
  ASSERT_TRUE(out.HasAlphaChannel());
  EXPECT_TRUE(SamePixels(*out.GetAlphaChannel(), *c->GetAlphaChannel()));
  EXPECT_TRUE(list.IsMapped(hc));
  const std::vector<uint8_t> block(hc->MappedBlock, hc->MappedBlock + hc->BlockSize);
  held.Release();
  list.Flush();
  EXPECT_EQ(list.PendingWriteBytes(), 0);
  EXPECT_EQ(FileRange(Reach(list), offset, hc->BlockSize), block) << "the file holds c's block";
  list.ReadImage(hb, out);
  EXPECT_TRUE(SamePixels(out, *b));
}

// The blocks waiting never hold more than the limit: the unmap past it
// waits until the writer has made room, and a caller asking for room is
// called once there is.
TEST(VirtualDIBList, BlocksWaitingStayWithinTheLimit) {
  constexpr int64_t kBlock = 4096;
  constexpr int kBlocks = 5;
  TIEFileBuffer buffer;
  ASSERT_TRUE(buffer.Open(std::string(), kBlocks * kBlock));
  buffer.SetWriteBehind(3 * kBlock);
  std::atomic<bool> room{false};
  {
    HeldWriter held;
    std::thread owner([&] {
      for (int i = 0; i < kBlocks; ++i) {
        uint8_t* w = buffer.MapWindow(2, kBlock, i * kBlock);
        std::memset(w, 'a' + i, kBlock);
        buffer.UnmapWindow(w);
      }
    });
    const bool waited =
        WaitFor([&] { return buffer.UnmapsWaitingForRoom() == 1 || buffer.PendingWriteBytes() > 3 * kBlock; }) &&
        buffer.UnmapsWaitingForRoom() == 1;
    EXPECT_TRUE(waited) << "the fourth unmap did not wait";
    EXPECT_EQ(buffer.PendingWriteBytes(), 3 * kBlock);
    EXPECT_FALSE(buffer.PendingAtMost(kBlock, [&] { room = true; }));
    held.Release();
    owner.join();
  }
  buffer.Flush();
  EXPECT_EQ(buffer.PendingWriteBytes(), 0);
  EXPECT_TRUE(room);
  EXPECT_TRUE(buffer.PendingAtMost(0, nullptr));
  for (int i = 0; i < kBlocks; ++i) {
    uint8_t* w = buffer.MapWindow(1, kBlock, i * kBlock);
    EXPECT_EQ(std::count(w, w + kBlock, 'a' + i), kBlock) << i;
    buffer.UnmapWindow(w);
  }
}

// In a child process: a block the file does not take (past the process's
// file size limit) is raised with the system's code and the file's name,
// stays readable, and is in the file once the file takes it. 0, or the step
// that failed.
int FailedBlockWriteSteps() {
  constexpr int64_t kBlock = 4096;
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
  TIEFileBuffer buffer;
  if (!buffer.Open(std::string(), 0)) return 10;
  buffer.SetWriteBehind(int64_t(1) << 20);
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
  const rlim_t unlimited = limit.rlim_max;
  limit.rlim_cur = 2 * kBlock;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 12;
  auto write = [&](int64_t At, char C) {
    uint8_t* w = buffer.MapWindow(2, kBlock, At);
    std::memset(w, C, kBlock);
    buffer.UnmapWindow(w);
  };
  write(0, 'a');
  write(4 * kBlock, 'b');  // past the limit
  try {
    buffer.Flush();
    return 1;
  } catch (const EWriteError& e) {
    if (endo::CodeOf(e).error != EFBIG) return 2;
    if (std::string(e.what()).find(buffer.FileName()) == std::string::npos) return 3;
  }
  uint8_t* r = buffer.MapWindow(1, kBlock, 4 * kBlock);
  const bool kept = std::count(r, r + kBlock, 'b') == kBlock;
  buffer.UnmapWindow(r);
  if (!kept) return 4;
  limit.rlim_cur = unlimited;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 13;
  try {
    buffer.Flush();
  } catch (const EWriteError&) {
    return 5;
  }
  if (buffer.PendingWriteBytes() != 0) return 6;
  const std::vector<uint8_t> inFile =
      FileRange("/proc/self/fd/" + std::to_string(DescriptorOf(buffer.FileName())), 4 * kBlock, kBlock);
  if (std::count(inFile.begin(), inFile.end(), 'b') != kBlock) return 7;
  return 0;
}

TEST(VirtualDIBList, AFailedBlockWriteIsRaisedWithItsCodeAndTheBlockIsKept) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(FailedBlockWriteSteps());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " of the child failed";
}

TEST(VirtualDIBList, DamagedBlocksAreRefused) {
  struct Case {
    const char* name;
    int64_t at;  // byte offset in the block, -1: truncate the file
    uint8_t value;
    const char* reason;
  } cases[] = {
      {"header size", 0, 41, "bad header"},           {"width larger than the block", 5, 1, "disagrees"},
      {"zero height", 8, 0, "bad image size"},        {"bit count", 14, 8, "bad image size or bit count"},
      {"truncated file", -1, 0, "Stream read error"},
  };
  for (const Case& c : cases) {
    TIEVirtualDIBList list;
    list.SetCacheCapacity(1);
    auto b = Pattern(10, 10, ie24RGB);
    TIEVirtualImageInfo* first = list.AddBitmap(b.get());
    TIEVirtualImageInfo* h = list.AddBitmap(b.get());
    list.GetImageWidth(first);  // h is written to the file; first is mapped for reading only
    ASSERT_FALSE(list.IsMapped(h));
    list.Flush();
    {
      std::fstream f(Reach(list), std::ios::in | std::ios::out | std::ios::binary);
      ASSERT_TRUE(f) << c.name;
      if (c.at >= 0) {
        f.seekp(h->FileOffset + c.at);
        f.put(static_cast<char>(c.value));
      }
    }
    if (c.at < 0) {
      ASSERT_EQ(truncate(Reach(list).c_str(), h->FileOffset + 100), 0);
    }
    try {
      TIEBitmap out;
      list.ReadImage(h, out);
      ADD_FAILURE() << c.name << ": read a damaged block";
    } catch (const EReadError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
    EXPECT_THROW(list.AcquireBitmap(h), EReadError) << c.name;
    EXPECT_EQ(list.GetImageWidth(h), 0) << c.name;
    EXPECT_EQ(list.GetImageBits(h), nullptr) << c.name;
    EXPECT_FALSE(h->Acquired) << c.name;
  }
}

}  // namespace
