#pragma once
// Helpers shared by the image format and I/O tests: small generated pictures,
// JPEG files made by external encoders, and a reference decode that calls
// libjpeg directly.
#include <jpeglib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"

namespace endo::test {

// A scratch folder removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/endo_imgio_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool RunCommand(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// The file's bytes, read in one piece (byte by byte through the sanitizers
// took seconds for files of megabytes).
inline std::vector<uint8_t> ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

inline void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Red, green and blue of pixel (x, y) of the test pattern: gradients with
// some sharp edges, so that every channel and position matters.
inline void PatternRGB(int x, int y, uint8_t& r, uint8_t& g, uint8_t& b) {
  r = static_cast<uint8_t>(x * 7 + y);
  g = static_cast<uint8_t>(y * 5 + ((x / 8) % 2) * 90);
  b = static_cast<uint8_t>((x * y) / 3 + 40);
}

// A binary PPM of the pattern.
inline void WritePatternPPM(const std::string& name, int width, int height) {
  std::ofstream out(name, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t rgb[3];
      PatternRGB(x, y, rgb[0], rgb[1], rgb[2]);
      out.write(reinterpret_cast<const char*>(rgb), 3);
    }
}

// The JPEG with its frame header (baseline or progressive) changed to
// announce another size; the data stays that of the real picture.
inline std::vector<uint8_t> WithAnnouncedSize(std::vector<uint8_t> jpeg, int width, int height) {
  for (size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8);
      jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8);
      jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  throw std::runtime_error("no frame header");
}

// An ie24RGB bitmap of the pattern.
inline void FillPattern(TIEBitmap& bitmap, int width, int height) {
  bitmap.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) PatternRGB(x, y, row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
  }
}

// Reference decode with libjpeg itself: rows of blue, green, red bytes (or
// the raw CMYK bytes when cmyk is set), top row first.
struct ReferenceImage {
  int width = 0;
  int height = 0;
  int components = 0;  // per pixel in pixels
  J_COLOR_SPACE jpegColorSpace = JCS_UNKNOWN;
  bool progressive = false;
  int densityUnit = 0;
  int xDensity = 0;
  int yDensity = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::pair<int, std::vector<uint8_t>>> markers;  // COM/APPn in order
};

// Starts libjpeg's decode of a JPEG in memory, every COM and APPn marker
// kept, and reads its header.
inline void BeginReferenceDecode(jpeg_decompress_struct& ci, jpeg_error_mgr& err, const std::vector<uint8_t>& data) {
  ci.err = jpeg_std_error(&err);
  jpeg_create_decompress(&ci);
  jpeg_mem_src(&ci, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_save_markers(&ci, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&ci, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&ci, TRUE);
}

inline ReferenceImage ReferenceDecode(const std::vector<uint8_t>& data, unsigned scaleDenom = 1,
                                      J_DCT_METHOD dct = JDCT_ISLOW) {
  ReferenceImage out;
  jpeg_decompress_struct ci{};
  jpeg_error_mgr err{};
  BeginReferenceDecode(ci, err, data);
  out.jpegColorSpace = ci.jpeg_color_space;
  out.densityUnit = ci.density_unit;
  out.xDensity = ci.X_density;
  out.yDensity = ci.Y_density;
  out.progressive = jpeg_has_multiple_scans(&ci);
  for (auto m = ci.marker_list; m != nullptr; m = m->next)
    out.markers.emplace_back(m->marker, std::vector<uint8_t>(m->data, m->data + m->data_length));
  const bool cmyk = ci.jpeg_color_space == JCS_CMYK || ci.jpeg_color_space == JCS_YCCK;
  ci.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  ci.scale_num = 1;
  ci.scale_denom = scaleDenom;
  ci.dct_method = dct;
  jpeg_start_decompress(&ci);
  out.width = static_cast<int>(ci.output_width);
  out.height = static_cast<int>(ci.output_height);
  out.components = ci.output_components;
  const size_t stride = static_cast<size_t>(out.width) * out.components;
  out.pixels.resize(stride * out.height);
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW row = out.pixels.data() + stride * ci.output_scanline;
    jpeg_read_scanlines(&ci, &row, 1);
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  return out;
}

// Options of a JPEG written directly with libjpeg (for inputs no tool makes).
struct DirectJpegOptions {
  int width = 16;
  int height = 8;
  int components = 3;
  J_COLOR_SPACE inSpace = JCS_RGB;
  J_COLOR_SPACE jpegSpace = JCS_YCbCr;
  int densityUnit = 1;
  int xDensity = 72;
  int yDensity = 72;
  bool writeJFIF = true;
  std::vector<std::pair<int, std::vector<uint8_t>>> markers;
};

// Starts libjpeg's encode into memory (*buffer of *size bytes, freed with
// free) of width x height pixels of `components` samples in inSpace, stored
// as jpegSpace, from libjpeg's defaults.
inline void BeginDirectEncode(jpeg_compress_struct& ci, jpeg_error_mgr& err, unsigned char** buffer,
                              unsigned long* size, int width, int height, int components, J_COLOR_SPACE inSpace,
                              J_COLOR_SPACE jpegSpace) {
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  jpeg_mem_dest(&ci, buffer, size);
  ci.image_width = static_cast<JDIMENSION>(width);
  ci.image_height = static_cast<JDIMENSION>(height);
  ci.input_components = components;
  ci.in_color_space = inSpace;
  jpeg_set_defaults(&ci);
  jpeg_set_colorspace(&ci, jpegSpace);
}

inline std::vector<uint8_t> DirectEncode(const DirectJpegOptions& o) {
  jpeg_compress_struct ci{};
  jpeg_error_mgr err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  BeginDirectEncode(ci, err, &buffer, &size, o.width, o.height, o.components, o.inSpace, o.jpegSpace);
  ci.write_JFIF_header = o.writeJFIF ? TRUE : FALSE;
  ci.density_unit = static_cast<UINT8>(o.densityUnit);
  ci.X_density = static_cast<UINT16>(o.xDensity);
  ci.Y_density = static_cast<UINT16>(o.yDensity);
  jpeg_start_compress(&ci, TRUE);
  for (const auto& m : o.markers)
    jpeg_write_marker(&ci, m.first, m.second.data(), static_cast<unsigned>(m.second.size()));
  std::vector<uint8_t> row(static_cast<size_t>(o.width) * o.components);
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x)
      for (int c = 0; c < o.components; ++c) row[x * o.components + c] = static_cast<uint8_t>(x * 13 + y * 7 + c * 50);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  jpeg_destroy_compress(&ci);
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

// Largest difference between a bitmap (ie24RGB) and reference BGR rows.
inline int MaxDifference(TIEBitmap& bitmap, const ReferenceImage& ref) {
  int worst = 0;
  for (int y = 0; y < ref.height; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    const uint8_t* expect = ref.pixels.data() + static_cast<size_t>(y) * ref.width * 3;
    for (int i = 0; i < ref.width * 3; ++i) worst = std::max(worst, std::abs(int(row[i]) - int(expect[i])));
  }
  return worst;
}

}  // namespace endo::test
