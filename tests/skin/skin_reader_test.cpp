/*
 * Checks how TSkinReader unpacks a skin archive, lists its entries and looks them up, and how it
 * refuses input it cannot use. Archives are built in memory along two paths: BuildSkinArchive
 * makes well-formed ones from entries, while Directory lays out raw bytes whose fields may
 * contradict each other and PackSkinArchive compresses them. Load then reads them from a
 * TMemoryStream. A wrong version makes Load return false and show a message, which
 * CapturedMessages collects; damaged or truncated data makes it throw and shows none.
 */
#include "skin/skin_reader.h"

#include <gtest/gtest.h>

#include "platform/base/codepage.h"
#include "skin/lzhuf.h"
#include "skin_test_util.h"

using skin_test::Bytes;
using skin_test::CapturedMessages;
using skin_test::Le32;
using skin_test::StreamOf;

namespace {

// The entries cover the awkward cases together: upper-case letters in a name, an entry of no
// bytes, a name outside ASCII in GB coding, and two names that become equal in lower case.
std::vector<SkinArchiveEntry> SampleEntries() {
  return {
      {"Skin.INI", Bytes("[TitlebarSkin]\r\nSkinName=x\r\n")},
      {"top.bmp", skin_test::SolidBmp(5, 4)},
      {"empty.bmp", {}},
      {endo::codepage::Utf8ToGb("按钮.bmp"), Bytes("button bytes")},
      {"TOP.bmp", Bytes("second entry of the same name")},
  };
}

// An entry that is missing and one that is empty both give "", so this text alone does not tell
// them apart. The target must come back rewound to its start.
std::string EntryText(const TSkinReader& reader, const QString& name) {
  TMemoryStream target;
  reader.ReadEntry(name, target);
  EXPECT_EQ(target.Position(), 0);
  return std::string(target.Bytes().begin(), target.Bytes().end());
}

// A raw directory: header, name list, sizes and data as given.
std::vector<uint8_t> Directory(int32_t version, int64_t listLength, const std::string& list,
                               const std::vector<int64_t>& sizes, const std::string& data) {
  std::vector<uint8_t> d;
  // The header is four 32-bit numbers, 16 bytes in all: the version, the length of the name list
  // and two zeros. The length is passed apart from the list so that a test can state a wrong one.
  for (int64_t v : {int64_t{version}, listLength, int64_t{0}, int64_t{0}}) {
    const auto b = Le32(v);
    d.insert(d.end(), b.begin(), b.end());
  }
  d.insert(d.end(), list.begin(), list.end());
  // Sizes stand in the order of the names, but their number is not checked against the list; the
  // damage cases use that.
  for (int64_t s : sizes) {
    const auto b = Le32(s);
    d.insert(d.end(), b.begin(), b.end());
  }
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

TEST(SkinReader, PackedArchiveReadsBackEntryByEntry) {
  CapturedMessages messages;
  const std::vector<SkinArchiveEntry> entries = SampleEntries();
  TMemoryStream archive = StreamOf(BuildSkinArchive(entries));
  TSkinReader reader;
  ASSERT_TRUE(reader.Load(archive));
  EXPECT_TRUE(messages.texts.isEmpty());
  // Names come back in archive order and in lower case, and the second top.bmp is still listed
  // although a lookup by name gives the first.
  EXPECT_EQ(reader.Names(), QStringList({"skin.ini", "top.bmp", "empty.bmp", "按钮.bmp", "top.bmp"}));

  EXPECT_EQ(EntryText(reader, "SKIN.ini"), std::string(entries[0].data.begin(), entries[0].data.end()));
  // Names differing only in case become equal; the first wins.
  EXPECT_EQ(EntryText(reader, "Top.BMP"), std::string(entries[1].data.begin(), entries[1].data.end()));
  EXPECT_EQ(EntryText(reader, "按钮.bmp"), "button bytes");
  EXPECT_EQ(EntryText(reader, "empty.bmp"), "");
  EXPECT_EQ(EntryText(reader, "missing.bmp"), "");
}

TEST(SkinReader, FindEntryMatchesPartOfTheStoredLowerCaseName) {
  CapturedMessages messages;
  TMemoryStream archive = StreamOf(BuildSkinArchive(SampleEntries()));
  TSkinReader reader;
  ASSERT_TRUE(reader.Load(archive));

  TMemoryStream target;
  QString found = "unchanged";
  // The search text is compared as it stands: ".INI" matches nothing, since the stored names are
  // in lower case. A failed search leaves both the target and the name untouched.
  reader.FindEntry(".INI", target, found);
  EXPECT_EQ(found, "unchanged");
  EXPECT_EQ(target.Size(), 0);

  reader.FindEntry(".ini", target, found);
  EXPECT_EQ(found, "skin.ini");
  EXPECT_GT(target.Size(), 0);
}

TEST(SkinReader, OtherVersionsAreRefusedWithTheMessageAndKeepTheDirectory) {
  CapturedMessages messages;
  TSkinReader reader;
  // A good archive is loaded first, so the checks at the end can show that three refusals left its
  // five entries readable.
  TMemoryStream good = StreamOf(BuildSkinArchive(SampleEntries()));
  ASSERT_TRUE(reader.Load(good));

  // One version on either side of the accepted 20000, so older and newer archives are both turned
  // away.
  for (int32_t version : {19999, 20001}) {
    SCOPED_TRACE(version);
    TMemoryStream archive = StreamOf(BuildSkinArchive({{"a.ini", Bytes("x")}}, version));
    EXPECT_FALSE(reader.Load(archive));
  }
  // An archive that unpacks to nothing holds no version at all.
  TMemoryStream empty = StreamOf(PackSkinArchive({}));
  EXPECT_FALSE(reader.Load(empty));

  EXPECT_EQ(messages.texts, QStringList(3, "This is Older Skin File\rPlease update to new version !"));
  // The version changes even when the archive is refused: 20001 comes from the second pass of the
  // loop, and the empty archive after it left the number alone.
  EXPECT_EQ(reader.Version(), 20001);  // the last version read
  EXPECT_EQ(reader.Count(), 5);
  EXPECT_EQ(EntryText(reader, "按钮.bmp"), "button bytes");
}

TEST(SkinReader, TruncatedArchivesAreRefused) {
  CapturedMessages messages;
  const std::vector<uint8_t> archive = BuildSkinArchive(SampleEntries());
  // 0 and 3 cut into the 32-bit unpacked size, 4 keeps that size and nothing after it, and the
  // others cut the coded data, down to the loss of the last byte alone.
  for (size_t keep : {size_t{0}, size_t{3}, size_t{4}, size_t{10}, archive.size() / 2, archive.size() - 1}) {
    SCOPED_TRACE(keep);
    TMemoryStream cut = StreamOf(std::vector<uint8_t>(archive.begin(), archive.begin() + static_cast<long>(keep)));
    TSkinReader reader;
    try {
      reader.Load(cut);
      FAIL() << "loaded a truncated archive";
    } catch (const ElzhException& e) {
      EXPECT_STREQ(e.what(), kLzhTruncatedMessage);
    }
  }
  EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(SkinReader, DirectoriesThatDoNotFitTheirDataAreRefused) {
  CapturedMessages messages;
  std::string manyNames;
  // The names go with 1002 sizes of zero and a correct list length, so only the count of entries
  // is wrong.
  for (int i = 0; i < 1002; ++i) manyNames += "e" + std::to_string(i) + "\n";
  // Each case reaches one guard alone; the message names it.
  struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    const char* message;
  };
  // In the first case 0x20, 0x4E is 0x4E20, or 20000: the version is right and a list length of 7
  // follows, but the data ends after 8 of the 16 header bytes. The two sizes of 0x7FFFFFFF add up
  // to 4294967294, which would wrap to -2 in a signed 32-bit sum and seem to fit, so the sum needs
  // a wider type.
  const Case cases[] = {
      {"header cut short", PackSkinArchive({0x20, 0x4E, 0, 0, 7, 0, 0, 0}), "directory header cut short"},
      {"name list past the end", PackSkinArchive(Directory(20000, 500, "a.ini\r\n", {1}, "x")),
       "name list past the end"},
      // 23 bytes in all: a list of 7 reaches the last byte (and leaves no
      // room for its size), a list of 8 runs one byte past it.
      {"name list reaching the end", PackSkinArchive(Directory(20000, 7, "a.ini\r\n", {}, "")),
       "entry sizes past the end"},
      {"name list one byte past the end", PackSkinArchive(Directory(20000, 8, "a.ini\r\n", {}, "")),
       "name list past the end"},
      {"negative name list length", PackSkinArchive(Directory(20000, -1, "a.ini\r\n", {1}, "x")),
       "negative name list length"},
      // Two names, one size: the size table runs past the end.
      {"sizes past the end", PackSkinArchive(Directory(20000, 14, "a.ini\r\nb.bmp\r\n", {1}, "")),
       "entry sizes past the end"},
      {"entry past the end", PackSkinArchive(Directory(20000, 7, "a.ini\r\n", {5}, "abc")), "entry data past the end"},
      {"negative entry size", PackSkinArchive(Directory(20000, 14, "a.ini\r\nb.bmp\r\n", {-2, 3}, "abc")),
       "negative entry size"},
      // Each size fits the data; their sum does not.
      {"sizes adding past the end", PackSkinArchive(Directory(20000, 14, "a.ini\r\nb.bmp\r\n", {2, 2}, "abc")),
       "entry data past the end"},
      {"sizes past any length",
       PackSkinArchive(Directory(20000, 14, "a.ini\r\nb.bmp\r\n", {0x7FFFFFFF, 0x7FFFFFFF}, "abc")),
       "entry data past the end"},
      {"more entries than an archive holds",
       PackSkinArchive(
           Directory(20000, static_cast<int64_t>(manyNames.size()), manyNames, std::vector<int64_t>(1002, 0), "")),
       "too many entries"},
      {"negative unpacked size",
       [] {
         // Built by hand because the wrong number is the unpacked size in front of the coded data,
         // not a field of the directory.
         std::vector<uint8_t> a = Le32(-1);
         a.push_back(0);
         return a;
       }(),
       "negative unpacked size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream archive = StreamOf(c.archive);
    TSkinReader reader;
    try {
      reader.Load(archive);
      ADD_FAILURE() << "loaded";
    } catch (const ESkinArchiveError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Skin archive damaged: ") + c.message);
    }
    // The reader is new for each case, so a count of 0 shows that a failed load leaves no
    // half-read directory behind.
    EXPECT_EQ(reader.Count(), 0);
  }
  EXPECT_TRUE(messages.texts.isEmpty());
}

// Bytes no coder made: a 32-bit unpacked size, then noise.
std::vector<uint8_t> NoiseClaiming(int32_t unpacked, size_t length) {
  std::vector<uint8_t> archive = Le32(unpacked);
  // A xorshift generator with a fixed seed gives the same noise on every run. The seed must not be
  // zero, since the shifts would then yield nothing but zeros.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    archive.push_back(static_cast<uint8_t>(x));
  }
  return archive;
}

TEST(SkinReader, UnpackedSizesNoSkinMayHoldAreRefusedBeforeDecoding) {
  CapturedMessages messages;
  // 6 MB could code 280 MB; no skin holds that much.
  const struct {
    const char* name;
    int32_t unpacked;
    size_t length;
  } cases[] = {
      {"2^31 - 1 from 1 KB", 0x7FFFFFFF, 1024},
      {"280 MB from 6 MB", 280 << 20, 6 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream archive = StreamOf(NoiseClaiming(c.unpacked, c.length));
    TMemoryStream target;
    try {
      TSkinReader::UnpackArchive(archive, target);
      ADD_FAILURE() << "unpacked";
    } catch (const ESkinArchiveError& e) {
      EXPECT_EQ(std::string(e.what()), "Skin archive refused: it unpacks to " + std::to_string(c.unpacked) +
                                           " bytes, more than the 256 MB a skin may hold");
    }
    // The size is judged before decoding, so nothing has been written. For example, 280 << 20 is
    // 293601280 bytes, above the limit of 268435456.
    EXPECT_EQ(target.Size(), 0);
  }
}

// A directory that says the archive is of another version, or holds more
// than the stated size, is read as soon as it is unpacked: the rest is not
// decoded, so a stream cut short further on is never reached.
TEST(SkinReader, DirectoryIsJudgedBeforeTheRestIsDecoded) {
  const std::string noise = [] {
    // Noise hardly compresses, so its 262144 bytes fill nearly the whole packed stream and the cut
    // below falls in them, well after the directory. The first four bytes are the size field and
    // are skipped.
    std::vector<uint8_t> bytes = NoiseClaiming(0, 1 << 18);
    return std::string(bytes.begin() + 4, bytes.end());
  }();
  const struct {
    const char* name;
    std::vector<uint8_t> directory;
    const char* refusal;  // ESkinArchiveError's; null: the other version's message
  } cases[] = {
      {"another version", Directory(19999, 7, "a.ini\r\n", {1 << 18}, noise), nullptr},
      {"entry past the stated size", Directory(20000, 7, "a.ini\r\n", {1 << 21}, noise),
       "Skin archive damaged: entry data past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> archive = PackSkinArchive(c.directory);
    // With the last quarter gone, decoding to the end would raise the truncation error, whose text
    // matches neither expected outcome.
    archive.resize(archive.size() * 3 / 4);
    TMemoryStream stream = StreamOf(archive);
    CapturedMessages messages;
    TSkinReader reader;
    try {
      EXPECT_FALSE(reader.Load(stream));
      // A return without an exception is right only for the other version; the damaged directory
      // must throw.
      EXPECT_EQ(c.refusal, nullptr);
      EXPECT_EQ(messages.texts, QStringList("This is Older Skin File\rPlease update to new version !"));
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal ? c.refusal : "");
    }
  }
}

TEST(SkinReader, NameListLinesEndAtCrLfCrOrLf) {
  CapturedMessages messages;
  // All three line ends occur, and the last name has none. Reading "d" for d.bmp also shows that
  // the CR LF pair made no extra empty name, which would have shifted the sizes and data.
  const std::string list = "a.ini\rb.bmp\nc.bmp\r\nd.bmp";
  TMemoryStream archive =
      StreamOf(PackSkinArchive(Directory(20000, static_cast<int64_t>(list.size()), list, {1, 1, 1, 1}, "abcd")));
  TSkinReader reader;
  ASSERT_TRUE(reader.Load(archive));
  EXPECT_EQ(reader.Names(), QStringList({"a.ini", "b.bmp", "c.bmp", "d.bmp"}));
  EXPECT_EQ(EntryText(reader, "d.bmp"), "d");

  // A zero byte ends the list text; the sizes still follow all L bytes.
  const std::string withNul = std::string("a.ini\r\n", 7) + std::string(1, '\0') + "b.bmp\r\n";
  // The list is 7 + 1 + 7 = 15 bytes long, so the one size stands at byte 16 + 15 = 31, although
  // the names stop at the zero byte.
  TMemoryStream nulArchive =
      StreamOf(PackSkinArchive(Directory(20000, static_cast<int64_t>(withNul.size()), withNul, {2}, "xy")));
  ASSERT_TRUE(reader.Load(nulArchive));
  // The same reader is loaded again, so this also shows that the four earlier names are replaced,
  // not added to.
  EXPECT_EQ(reader.Names(), QStringList({"a.ini"}));
  EXPECT_EQ(EntryText(reader, "a.ini"), "xy");
}

}  // namespace
