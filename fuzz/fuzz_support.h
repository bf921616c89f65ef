#pragma once
// Shared by the fuzz targets.
//
// Seeds: a target that builds its own seed inputs (with the library's own
// writers, so that they stay valid as the formats grow) passes a maker to
// WriteSeedsIfAsked from LLVMFuzzerInitialize. When ENDO_FUZZ_SEEDS names a
// folder (scripts/fuzz.sh sets it), the seeds are written there and the
// program ends; otherwise nothing happens.
//
// ScratchFile: readers that take a file name read the input from a file of
// this process, in memory (/dev/shm) where there is such a folder, so that
// writers that flush to disk do not slow every run down.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace endo::fuzz {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

template <class Maker>
void WriteSeedsIfAsked(Maker makeSeeds) {
  const char* folder = std::getenv("ENDO_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  for (const auto& [name, bytes] : makeSeeds()) {
    const std::string path = std::string(folder) + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write seed %s\n", path.c_str());
      std::exit(1);
    }
  }
  std::exit(0);
}

inline std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The seeds and, beside each, copies cut short as files of programs that
// stopped while writing them: at a quarter, half and three quarters of
// their length and without their last byte.
inline Seeds WithCutCopies(Seeds seeds) {
  const size_t whole = seeds.size();
  for (size_t i = 0; i < whole; ++i) {
    const std::string name = seeds[i].first, bytes = seeds[i].second;
    if (bytes.size() < 8) continue;
    for (const auto& [label, length] : {std::pair<const char*, size_t>{"quarter", bytes.size() / 4},
                                        {"half", bytes.size() / 2},
                                        {"three-quarters", bytes.size() * 3 / 4},
                                        {"end", bytes.size() - 1}})
      seeds.emplace_back(name + ".cut-" + label, bytes.substr(0, length));
  }
  return seeds;
}

// The LLVMFuzzerInitialize of a target whose only set-up is its seeds.
#define ENDO_FUZZ_SEEDS(maker)                         \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { \
    endo::fuzz::WriteSeedsIfAsked(maker);              \
    return 0;                                          \
  }

class ScratchFile {
 public:
  explicit ScratchFile(const char* suffix)
      : path_(std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir) + "/endo_fuzz_" +
              std::to_string(::getpid()) + suffix) {}
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the file's content; aborts when the temporary folder fails us,
  // since every later input would then test nothing.
  void Write(const uint8_t* data, size_t size) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace endo::fuzz
