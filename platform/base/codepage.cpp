#include "platform/base/codepage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace endo::codepage {
namespace {

// iconv descriptors are not thread-safe; each conversion opens its own.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in one go; returns false when a sequence at *in cannot be
  // converted (in/inLeft then point at it).
  bool Run(char*& in, std::size_t& inLeft, std::string& out) {
    std::array<char, 4096> buf;
    while (inLeft > 0) {
      char* o = buf.data();
      std::size_t oLeft = buf.size();
      std::size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buf.data(), buf.size() - oLeft);
      if (r == static_cast<std::size_t>(-1)) {
        if (errno == E2BIG) continue;
        return false;
      }
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// A lone byte 0x80 is no GB18030 character; code page 936, which exports
// write for other programs, has the euro sign there.
constexpr unsigned char kCp936Euro = 0x80;
constexpr char kUtf8Euro[] = "\xE2\x82\xAC";

std::string Convert(const char* to, const char* from, std::string_view text, std::string_view replacement,
                    bool fromUtf8, bool euroAt80 = false) {
  std::string out;
  out.reserve(text.size() * 2);
  Converter conv(to, from);
  if (!conv.ok()) return std::string(text);
  std::string copy(text);
  char* in = copy.data();
  std::size_t left = copy.size();
  while (!conv.Run(in, left, out)) {
    // Skip one offending character (a whole UTF-8 sequence when converting
    // from UTF-8, else one byte) and put the replacement in its place.
    std::size_t skip = 1;
    if (fromUtf8) {
      std::size_t pos = static_cast<std::size_t>(in - copy.data());
      std::size_t p = pos;
      NextUtf8(copy, p);
      skip = p - pos;
    }
    if (euroAt80 && static_cast<unsigned char>(*in) == kCp936Euro)
      out.append(kUtf8Euro);
    else
      out.append(replacement);
    in += skip;
    left -= skip;
  }
  return out;
}

// Calls put(c, bytes) for each character c of the Basic Multilingual Plane
// above ASCII (surrogates aside) that `encoding` has, with its bytes there.
template <class Put>
void ForEachBmpCharacter(const char* encoding, Put put) {
  Converter conv(encoding, "UTF-16LE");
  if (!conv.ok()) return;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    char* p = in;
    std::size_t left = 2;
    std::string bytes;
    if (conv.Run(p, left, bytes)) put(c, bytes);
  }
}

}  // namespace

std::string Utf8ToGb(std::string_view utf8) { return Convert("GB18030", "UTF-8", utf8, "?", true); }

std::string GbToUtf8(std::string_view gb) { return Convert("UTF-8", "GB18030", gb, "\xEF\xBF\xBD", false, true); }

int Cp936Bytes(char32_t cp, unsigned char out[2]) {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp > 0xFFFF) return 0;  // the code page is double-byte at most
  // Table of the Basic Multilingual Plane, built once: the code (one byte
  // below 0x100, else lead byte << 8 | trail byte), 0 for none.
  static std::vector<std::uint16_t> table;
  static std::once_flag once;
  std::call_once(once, [] {
    table.assign(0x10000, 0);
    ForEachBmpCharacter("CP936", [](char32_t c, const std::string& bytes) {
      if (bytes.size() == 1) table[c] = static_cast<unsigned char>(bytes[0]);
      if (bytes.size() == 2)
        table[c] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) << 8 |
                                              static_cast<unsigned char>(bytes[1]));
    });
  });
  const std::uint16_t code = table[cp];
  if (code == 0) return 0;
  if (code < 0x100) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  out[0] = static_cast<unsigned char>(code >> 8);
  out[1] = static_cast<unsigned char>(code & 0xFF);
  return 2;
}

std::string Utf8ToCp936(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const char32_t cp = NextUtf8(utf8, pos);
    unsigned char bytes[2];
    const int n = Cp936Bytes(cp, bytes);
    if (n > 0)
      out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    else
      out += Utf8ToGb(utf8.substr(start, pos - start));
  }
  return out;
}

int GbByteLength(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp > 0xFFFF) return 4;
  // Table of the Basic Multilingual Plane, built once: 2 or 4 bytes.
  static std::vector<unsigned char> table;
  static std::once_flag once;
  std::call_once(once, [] {
    table.assign(0x10000, 4);
    ForEachBmpCharacter(
        "GB18030", [](char32_t c, const std::string& bytes) { table[c] = static_cast<unsigned char>(bytes.size()); });
  });
  return table[cp];
}

std::size_t GbByteLength(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < utf8.size();) n += static_cast<std::size_t>(GbByteLength(NextUtf8(utf8, pos)));
  return n;
}

char32_t NextUtf8(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + static_cast<std::size_t>(len) > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int i = 1; i < len; ++i) {
    unsigned char b = byte(pos + static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos += static_cast<std::size_t>(len);
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace endo::codepage
