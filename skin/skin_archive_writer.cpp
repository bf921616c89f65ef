/*
 * Builds a skin archive in memory in two stages. BuildSkinDirectory checks the entries and lays
 * them out as header, name list, size table and data, and PackSkinArchive codes that block with
 * TLZH behind its plain length. BuildSkinArchive chains the two.
 */
#include "skin/skin_archive_writer.h"

#include <limits>

#include "skin/lzhuf.h"
#include "skin/skin_reader.h"

namespace {

// Least significant byte first on any machine: 20000, or 0x4E20, is stored as 20 4E 00 00.
void PutInt32(std::vector<uint8_t>& out, int64_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BuildSkinDirectory(const std::vector<SkinArchiveEntry>& entries, int32_t version) {
  if (entries.size() > static_cast<size_t>(kMaxSkinEntries)) {
    throw ESkinArchiveError("Skin archive cannot hold that many entries");
  }
  std::string list;
  size_t dataLength = 0;
  for (const SkinArchiveEntry& entry : entries) {
    if (entry.name.empty() || entry.name.find_first_of("\r\n") != std::string::npos) {
      throw ESkinArchiveError("Skin archive entry name is empty or holds a line break");
    }
    list += entry.name;
    list += "\r\n";
    dataLength += entry.data.size();
  }
  // Lengths are stored as 32-bit integers, so the whole directory must fit one. A single entry
  // "a.bmp" of 10 bytes makes 16 + 7 + 4 + 10 = 37.
  if (dataLength + list.size() + 16 + 4 * entries.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw ESkinArchiveError("Skin archive too large");
  }
  std::vector<uint8_t> out;
  out.reserve(16 + list.size() + 4 * entries.size() + dataLength);
  PutInt32(out, version);
  PutInt32(out, static_cast<int64_t>(list.size()));
  PutInt32(out, 0);
  PutInt32(out, 0);
  out.insert(out.end(), list.begin(), list.end());
  // Sizes and data follow the order of the names; no offsets are stored.
  for (const SkinArchiveEntry& entry : entries) PutInt32(out, static_cast<int64_t>(entry.data.size()));
  for (const SkinArchiveEntry& entry : entries) out.insert(out.end(), entry.data.begin(), entry.data.end());
  return out;
}

std::vector<uint8_t> PackSkinArchive(const std::vector<uint8_t>& directory) {
  std::vector<uint8_t> out;
  // The length stays uncoded because TLZH::Unpack must be told it.
  PutInt32(out, static_cast<int64_t>(directory.size()));
  const std::vector<uint8_t> coded = TLZH::Pack(directory.data(), directory.size());
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

std::vector<uint8_t> BuildSkinArchive(const std::vector<SkinArchiveEntry>& entries, int32_t version) {
  return PackSkinArchive(BuildSkinDirectory(entries, version));
}
