#pragma once
// Helpers of the icon, Targa, PNM, WBMP and JPEG 2000 tests: netpbm's decode
// of a file, Pillow's decode with alpha, and a stream that takes only so
// many bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format_test_support.h"

namespace endo::test {

// Runs a shell command line (pipes and redirections included) whose %in and
// %out name the input and output files; its own output is discarded.
inline bool RunShell(const std::string& command, const std::string& in = "", const std::string& out = "") {
  return RunToolCommand("sh -c \"" + command + "\"", in, out);
}

// The pixels of a binary PPM (maximum 255): width, height, red-green-blue.
inline RGBImage ParsePPM(const std::vector<uint8_t>& f) {
  RGBImage out;
  int maximum = 0, consumed = 0;
  if (f.size() < 2 || f[0] != 'P' || f[1] != '6') return out;
  const std::string head(f.begin(), f.begin() + long(std::min<size_t>(f.size(), 64)));
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &out.width, &out.height, &maximum, &consumed) != 3 || maximum != 255)
    return RGBImage{};
  out.rgb.assign(f.begin() + consumed + 1, f.end());
  return out;
}

// netpbm's decode of any PBM/PGM/PPM file, scaled to maximum 255.
inline RGBImage NetpbmDecode(const TempDir& dir, const std::string& file) {
  const std::string out = dir.File("netpbm_ref.ppm");
  if (!RunShell("pnmdepth 255 %in | ppmtoppm > %out", file, out)) return RGBImage{};
  return ParsePPM(ReadFileBytes(out));
}

// Pillow's decode as red, green, blue and alpha bytes, top row first.
struct RGBAImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb, alpha;
};
inline RGBAImage PillowDecodeRGBA(const TempDir& dir, const std::string& file, const std::string& select = "") {
  // select: Python run on the opened image "im" before the decode (for
  // example choosing an icon size).
  const std::string raw = dir.File("pillow_rgba.raw"), sizes = dir.File("pillow_rgba.size");
  const std::string script = "from PIL import Image\nimport sys\nim=Image.open(sys.argv[1])\n" + select +
                             "\nim.load()\nim=im.convert('RGBA')\nopen(sys.argv[2],'wb').write(im.tobytes())\n"
                             "open(sys.argv[3],'w').write('%d %d' % im.size)\n";
  WriteFileBytes(dir.File("decode_rgba.py"), std::vector<uint8_t>(script.begin(), script.end()));
  RGBAImage out;
  if (!RunCommand(PillowPython() + " " + dir.File("decode_rgba.py") + " " + file + " " + raw + " " + sizes)) return out;
  const std::vector<uint8_t> s = ReadFileBytes(sizes);
  if (std::sscanf(std::string(s.begin(), s.end()).c_str(), "%d %d", &out.width, &out.height) != 2) return out;
  const std::vector<uint8_t> rgba = ReadFileBytes(raw);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out.rgb.insert(out.rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    out.alpha.push_back(rgba[i + 3]);
  }
  return out;
}

// A memory stream that takes only Capacity bytes in all.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(int64_t capacity) : capacity_(capacity) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, capacity_ - Position());
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t capacity_;
};

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace endo::test
