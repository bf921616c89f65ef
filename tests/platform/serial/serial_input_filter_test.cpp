#include "platform/serial/serial_input_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using endo::serial::SerialInputFilter;

namespace {

// Feeds the chunks one after another and returns everything delivered.
std::string Feed(SerialInputFilter& filter, const std::vector<std::string>& chunks) {
  std::vector<uint8_t> out;
  for (const std::string& chunk : chunks) {
    filter.Process(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), out);
  }
  return std::string(out.begin(), out.end());
}

}  // namespace

TEST(SerialInputFilter, MarksNullsAndSplitChunks) {
  using namespace std::string_literals;
  const struct {
    bool marked;
    char replacement;
    bool stripNulls;
    std::vector<std::string> chunks;
    std::string expected;
  } cases[] = {
      // Without marks everything passes, 0xFF included.
      {false, '?', false, {"a\xFF\x00z"s}, "a\xFF\x00z"s},
      {false, '?', true, {"a\0b\0"s}, "ab"},
      // A parity-error mark becomes the replacement; a doubled 0xFF is one 0xFF.
      {true, '?', false, {"a\xFF\x00xb"s}, "a?b"},
      {true, '?', false, {"\xFF\xFF"s}, "\xFF"},
      // Marks split over reads are completed by the next read.
      {true, '#', false, {"a\xFF"s, "\x00"s, "qb"}, "a#b"},
      {true,
       '#',
       false,
       {"\xFF"s,
        "\xFF"
        "c"s},
       "\xFF"
       "c"},
      // 0xFF followed by anything else is kept as it came.
      {true,
       '?',
       false,
       {"\xFF"
        "A"s},
       "\xFF"
       "A"},
      // A replacement of 0 is itself dropped when nulls are stripped.
      {true,
       '\0',
       true,
       {"x\xFF\x00"
        "e\x00y"s},
       "xy"},
  };
  for (const auto& c : cases) {
    SerialInputFilter filter;
    filter.Configure(c.marked, static_cast<uint8_t>(c.replacement), c.stripNulls);
    std::string shown;
    for (const auto& chunk : c.chunks) shown += "[" + std::to_string(chunk.size()) + "]";
    EXPECT_EQ(Feed(filter, c.chunks), c.expected) << shown;
  }
}
