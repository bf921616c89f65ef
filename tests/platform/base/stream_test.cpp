/*
 * Exercises memory and file streams: reads and writes at a position, and the exception type each
 * failure raises.
 */
#include "platform/base/stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

TEST(Stream, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.Size(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  // Four of the five bytes remain after position 1, so Read returns a short count.
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  m.SetPosition(3);
  // Only two bytes remain here, and ReadBuffer throws rather than deliver part.
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
}

TEST(Stream, FileStreamRoundTripAndErrors) {
  auto path = std::filesystem::temp_directory_path() / "endo_stream_test.bin";
  {
    TFileStream f(path.string(), fmCreate);
    f.WriteBuffer("abcdef", 6);
  }
  TMemoryStream m;
  m.LoadFromFile(path.string());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 6), "abcdef");
  std::filesystem::remove(path);
  EXPECT_THROW(TFileStream(path.string(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
}
