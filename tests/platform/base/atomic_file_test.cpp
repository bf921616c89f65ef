#include "platform/base/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "platform/base/failure_code.h"
#include "platform/base/stream.h"
#include "tests/support/replace_watch.h"

using endo::AtomicFile;
using endo::WriteFileAtomically;
using testing::HasSubstr;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int EntriesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

class AtomicFileTest : public testing::Test {
 protected:
  std::string folder_ = std::filesystem::temp_directory_path() / ("atomic_file_test_" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(folder_); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const char* name) const { return folder_ + "/" + name; }
};

TEST_F(AtomicFileTest, ReplacesTheTargetOnlyOnCommit) {
  const std::string target = Path("a.ini");
  WriteFileAtomically(target, "old");
  {
    AtomicFile file(target);
    file.Stream().WriteBuffer("new content", 11);
    EXPECT_EQ(ReadAll(target), "old");
    file.Commit();
  }
  EXPECT_EQ(ReadAll(target), "new content");
  EXPECT_EQ(EntriesIn(folder_), 1) << "the temporary file is gone";
}

TEST_F(AtomicFileTest, AnAbandonedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string target = Path("b.bin");
  WriteFileAtomically(target, "old");
  {
    AtomicFile file(target);
    file.Stream().WriteBuffer("half", 4);
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(EntriesIn(folder_), 1);
}

TEST_F(AtomicFileTest, ExternalWritersUseTheTemporaryName) {
  const std::string target = Path("c.db");
  AtomicFile file(target);
  ASSERT_FALSE(file.TemporaryName().empty());
  std::ofstream(file.TemporaryName(), std::ios::binary) << "engine wrote this";
  file.Commit();
  EXPECT_EQ(ReadAll(target), "engine wrote this");
}

TEST_F(AtomicFileTest, TemporaryNamesAreKnownByTheirPatternAndNothingElseIs) {
  AtomicFile file(Path("color.ini"));
  const std::string temporary = std::filesystem::path(file.TemporaryName()).filename().string();
  EXPECT_TRUE(endo::IsAtomicFileTemporary(temporary)) << temporary;
  struct Case {
    const char* name;
    bool temporary;
  } cases[] = {{"color.ini.~0a1b2c3d", true}, {"3-12.jpg.~ffffffff", true}, {"data.mdb.~0000000g", false},
               {"data.mdb.~0a1b2c3", false},  {".~0a1b2c3d", false},        {"Sys.ini", false},
               {"a.~0A1B2C3D", false},        {"a.-0a1b2c3d", false},       {"a.~0a1b2c3d.jpg", false}};
  for (const Case& c : cases) EXPECT_EQ(endo::IsAtomicFileTemporary(c.name), c.temporary) << c.name;
}

TEST_F(AtomicFileTest, FailuresNameTheTargetAndTheReason) {
  try {
    AtomicFile file(Path("missing/folder/x.ini"));
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_THAT(e.what(), HasSubstr("missing/folder/x.ini"));
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
  // A target that is a non-empty folder cannot be replaced by a file.
  const std::string target = Path("folder");
  std::filesystem::create_directories(target + "/inside");
  try {
    WriteFileAtomically(target, "x");
    ADD_FAILURE() << "no error when the rename fails";
  } catch (const EWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot write file \"" + target + "\""));
  }
  EXPECT_EQ(EntriesIn(folder_), 1) << "only the folder remains";
}

// Writes `target` with a file size limit of `limit` bytes (a disk that
// takes no more) and exits with the error's message on standard error.
[[noreturn]] void WriteUnderSizeLimit(const std::string& target, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  const rlimit fileSize{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) std::_Exit(2);
  try {
    WriteFileAtomically(target, std::string(limit * 4, 'x'));
  } catch (const EWriteError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(0);
  }
  std::_Exit(1);
}

TEST_F(AtomicFileTest, AWriteThatDoesNotFitSaysWhyAndNamesTheTarget) {
  // Every write to /dev/full fails as on a full disk.
  if (std::filesystem::exists("/dev/full")) {
    TFileStream full("/dev/full", fmOpenWrite);
    try {
      full.WriteBuffer("abc", 3);
      ADD_FAILURE() << "no error from a full device";
    } catch (const EWriteError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("Cannot write file \"/dev/full\". ") + std::strerror(ENOSPC)));
      // The code goes with the failure, for the words the user reads.
      EXPECT_EQ(endo::CodeOf(e).error, ENOSPC);
    }
  }
  // The temporary file's write fails; the user knows the target. (The
  // child's folder has its own process number.)
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteUnderSizeLimit(Path("big.ini"), 4096), testing::ExitedWithCode(0),
              HasSubstr("/big.ini\". " + std::string(std::strerror(EFBIG))));
  EXPECT_EQ(EntriesIn(folder_), 0) << "no temporary stays";
}

// Once committed the file is written: another Commit, or a write through its
// stream, is refused by name and leaves the target as committed.
TEST_F(AtomicFileTest, ACommittedFileRefusesASecondCommitAndMoreWriting) {
  const std::string target = Path("done.ini");
  AtomicFile file(target);
  file.Stream().WriteBuffer("first", 5);
  file.Commit();
  const struct {
    const char* name;
    std::function<void()> use;
  } cases[] = {
      {"second Commit", [&] { file.Commit(); }},
      {"Stream after Commit", [&] { file.Stream(); }},
  };
  for (const auto& c : cases) {
    try {
      c.use();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "File \"" + target + "\" is already written.") << c.name;
    }
    EXPECT_EQ(ReadAll(target), "first") << c.name;
    EXPECT_EQ(EntriesIn(folder_), 1) << c.name;
  }
}

// A process replacing a file again and again is killed at random moments
// (as a crash or a power cut would stop it): afterwards the file is always
// the old content or the new one, whole, never missing and never a mix. The
// folder is watched meanwhile: the name is never deleted or moved away,
// which a replacement that removes the old file first would show even when
// no kill falls between its two steps.
TEST_F(AtomicFileTest, AKillAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  const std::string target = Path("picture.bmp");
  // Two contents of a few hundred kilobytes: a kill often falls while one is written.
  const std::string contents[] = {std::string(300000, 'o'), std::string(200000, 'n') + "end"};
  WriteFileAtomically(target, contents[0]);
  endo::test::ReplaceWatch watch(folder_, "picture.bmp");
  ASSERT_TRUE(watch.Ready());
  std::mt19937 random(20240611);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // The child says when its first replacement is done, so that each kill
    // falls among replacements however slowly a loaded machine starts it.
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(started[0]);
      WriteFileAtomically(target, contents[1]);
      const char done = 1;
      if (write(started[1], &done, 1) != 1) _exit(1);
      for (int i = 2;; ++i) WriteFileAtomically(target, contents[i % 2]);
    }
    close(started[1]);
    char done = 0;
    ASSERT_EQ(read(started[0], &done, 1), 1);
    close(started[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(std::filesystem::exists(target));
    const std::string now = ReadAll(target);
    EXPECT_TRUE(now == contents[0] || now == contents[1]) << "a file of " << now.size() << " bytes";
  }
  EXPECT_FALSE(watch.NameWasGone()) << "the file was removed before its replacement took its place";
  EXPECT_TRUE(watch.NameWasRenamedOnto());
}

}  // namespace
