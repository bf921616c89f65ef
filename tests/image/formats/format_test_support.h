#pragma once
// Helpers of the raster format tests: a reference decode through Pillow,
// the pixels of a bitmap as red-green-blue bytes (tests/support), and one read or write
// through a filter with its abort flag and reason.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "jpeg_test_support.h"
#include "platform/base/stream.h"
#include "tests/support/image_pixels.h"

namespace endo::test {

// The system's Python with Pillow (a version manager's python3 may lack it).
// Looked for once: each start of Python costs a good part of a second here.
inline std::string PillowPython() {
  static const std::string found = [] {
    for (const char* p : {"/usr/bin/python3", "python3"})
      if (RunCommand(std::string(p) + " -c 'import PIL'")) return std::string(p);
    return std::string();
  }();
  return found;
}

// Pillow's decode of a file: width, height and red-green-blue bytes, top row
// first (alpha dropped); empty when Pillow cannot read it.
struct RGBImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Pillow's decodes of several files, each with its mode, in one run of
// Python; one result per file, empty where Pillow cannot read it.
inline std::vector<RGBImage> PillowDecodeAll(const TempDir& dir,
                                             const std::vector<std::pair<std::string, std::string>>& filesAndModes) {
  std::vector<RGBImage> out(filesAndModes.size());
  const std::string script =
      "from PIL import Image\nimport sys\n"
      "for i, line in enumerate(open(sys.argv[1]).read().splitlines()):\n"
      "  name, mode = line.split('\\t')\n"
      "  try:\n"
      "    im=Image.open(name)\n    im.load()\n"
      "    if mode == 'I16':\n"
      "      im=Image.frombytes('RGB', im.size, bytes(v >> 8 for v in im.getdata() for _ in range(3)))\n"
      "    else:\n      im=im.convert(mode)\n"
      "    open(sys.argv[2] + '%d.raw' % i,'wb').write(im.tobytes())\n"
      "    open(sys.argv[2] + '%d.size' % i,'w').write('%d %d' % im.size)\n"
      "  except Exception as e:\n    sys.stderr.write('%s: %s\\n' % (name, e))\n";
  WriteFileBytes(dir.File("decode.py"), std::vector<uint8_t>(script.begin(), script.end()));
  std::string list;
  for (const auto& [file, mode] : filesAndModes) list += file + "\t" + mode + "\n";
  WriteFileBytes(dir.File("decode.list"), std::vector<uint8_t>(list.begin(), list.end()));
  const std::string prefix = dir.File("pillow.");
  for (size_t i = 0; i < out.size(); ++i) {
    std::error_code ignored;
    std::filesystem::remove(prefix + std::to_string(i) + ".raw", ignored);
    std::filesystem::remove(prefix + std::to_string(i) + ".size", ignored);
  }
  RunCommand(PillowPython() + " " + dir.File("decode.py") + " " + dir.File("decode.list") + " " + prefix);
  for (size_t i = 0; i < out.size(); ++i) {
    const std::vector<uint8_t> s = ReadFileBytes(prefix + std::to_string(i) + ".size");
    if (std::sscanf(std::string(s.begin(), s.end()).c_str(), "%d %d", &out[i].width, &out[i].height) != 2) {
      out[i] = RGBImage{};
      continue;
    }
    out[i].rgb = ReadFileBytes(prefix + std::to_string(i) + ".raw");
  }
  return out;
}

inline RGBImage PillowDecode(const TempDir& dir, const std::string& file, const std::string& mode = "RGB") {
  return PillowDecodeAll(dir, {{file, mode}}).front();
}

// A table's files read back through Pillow in one run of Python at its end:
// each row adds its file, the mode and what to check of the decode.
class PillowReadBack {
 public:
  void Add(const std::string& file, const std::string& mode, std::function<void(const RGBImage&)> check) {
    files_.push_back({file, mode});
    checks_.push_back(std::move(check));
  }
  void Check(const TempDir& dir) {
    const std::vector<RGBImage> decoded = PillowDecodeAll(dir, files_);
    for (size_t i = 0; i < decoded.size(); ++i) checks_[i](decoded[i]);
    files_.clear();
    checks_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> files_;
  std::vector<std::function<void(const RGBImage&)>> checks_;
};

// Runs a tool command whose %in and %out name the input and output files.
inline bool RunToolCommand(std::string command, const std::string& in, const std::string& out) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"%in", in}, {"%out", out}})
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  return RunCommand(command);
}

// ImageMagick's decode of a file as 8-bit red-green-blue bytes.
inline std::vector<uint8_t> MagickDecode(const TempDir& dir, const std::string& file) {
  const std::string raw = dir.File("magick.rgb");
  if (!RunCommand("convert " + file + " -depth 8 rgb:" + raw)) return {};
  return ReadFileBytes(raw);
}

// One filter job: its abort flag, reason and progress reports.
struct FilterRun {
  std::atomic<bool> abort{false};
  std::string reason;
  std::vector<int> reports;
  TIEBitmap bitmap;
  TIOParamsVals params{nullptr};

  TFilterProgress Progress() {
    TFilterProgress p;
    p.AbortFlag = &abort;
    p.AbortReason = &reason;
    p.OnProgress = [this](void*, int per) { reports.push_back(per); };
    return p;
  }
};

// A 24-bit bitmap of few colours (Colors of them), so every depth keeps it.
inline void FillFewColours(TIEBitmap& bitmap, int width, int height, int colors) {
  bitmap.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      const int c = ((x / 3) + (y / 2) * 5) % colors;
      row[x * 3] = uint8_t(c * 37);
      row[x * 3 + 1] = uint8_t(255 - c * 19);
      row[x * 3 + 2] = uint8_t((c * 91) & 255);
    }
  }
}

// "" when the red-green-blue buffers are equal, else where they first differ
// (pixel x, y of a picture Width wide) and the two colours.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width = 0) {
  if (got == want) return "";
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  size_t i = 0;
  while (got[i] == want[i]) ++i;
  const size_t p = i / 3;
  auto colour = [p](const std::vector<uint8_t>& v) {
    return std::to_string(v[p * 3]) + "," + std::to_string(v[p * 3 + 1]) + "," + std::to_string(v[p * 3 + 2]);
  };
  const std::string at =
      width > 0 ? std::to_string(p % size_t(width)) + ", " + std::to_string(p / size_t(width)) : std::to_string(p);
  return "pixel " + at + ": " + colour(got) + " instead of " + colour(want);
}

inline void PutLE(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace endo::test

namespace endo::test {

// The seed files of a reader's fuzz target (fuzz/seeds/<folder>).
inline std::vector<std::vector<uint8_t>> FuzzSeeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> out;
  const std::filesystem::path dir = std::filesystem::path(ENDO_SOURCE_DIR) / "fuzz" / "seeds" / folder;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(ReadFileBytes(e.path().string()));
  return out;
}

// A fixed mutation corpus of one input: every truncation, single bit flips
// at pseudo-random places (fixed seed), and each 16- and 32-bit field of the
// first 128 bytes set to 0, -1 and a huge value.
inline std::vector<std::vector<uint8_t>> MutationCorpus(const std::vector<uint8_t>& in, uint32_t seed = 12345) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t n = 0; n < in.size(); ++n) out.emplace_back(in.begin(), in.begin() + long(n));
  uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int i = 0; i < 200 && !in.empty(); ++i) {
    std::vector<uint8_t> m = in;
    for (int k = 0; k < 1 + i % 3; ++k) m[next() % m.size()] ^= uint8_t(1u << (next() % 8));
    out.push_back(std::move(m));
  }
  for (size_t at = 0; at + 2 <= std::min<size_t>(in.size(), 128); ++at)
    for (uint32_t v : {0u, 0xFFFFFFFFu, 0x7FFFFFF0u}) {
      for (int width : {2, 4}) {
        if (at + size_t(width) > in.size()) continue;
        std::vector<uint8_t> m = in;
        for (int b = 0; b < width; ++b) m[at + size_t(b)] = uint8_t(v >> (8 * b));
        out.push_back(std::move(m));
      }
    }
  return out;
}

}  // namespace endo::test
