#pragma once
// Builds skin archives (the format TSkinReader reads). Used by the skin
// packer tool that makes the skins the program ships.
#include <cstdint>
#include <string>
#include <vector>

struct SkinArchiveEntry {
  std::string name;  // file name as stored (GB2312 bytes)
  std::vector<uint8_t> data;
};

// The unpacked directory: version, name list (each name ends with CR LF),
// sizes, data. Raises ESkinArchiveError for more entries than an archive may
// hold or a name containing a line break.
std::vector<uint8_t> BuildSkinDirectory(const std::vector<SkinArchiveEntry>& entries, int32_t version = 20000);

// A complete archive: the unpacked size and the coded directory.
std::vector<uint8_t> PackSkinArchive(const std::vector<uint8_t>& directory);
std::vector<uint8_t> BuildSkinArchive(const std::vector<SkinArchiveEntry>& entries, int32_t version = 20000);
