/*
 * Recognises image formats from the first bytes of a stream, without decoding a picture. Each
 * detector reads from the current position and puts it back, so a caller can try several in turn.
 * Short fixed headers go through Peek; the icon directory and the PBM/PGM/PPM header vary in
 * length, so those tests move through the stream and restore the start themselves.
 */
#include "image/formats/format_detectors.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/stream.h"

namespace {

// Reads up to count bytes from the current position and restores it;
// returns how many were read.
int64_t Peek(TStream& stream, void* buffer, int64_t count) {
  const int64_t start = stream.Position();
  const int64_t n = stream.Read(buffer, count);
  stream.SetPosition(start);
  return n;
}

uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool IsIconDirectory(TStream& stream, uint16_t wantedType) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size() - start;
  // 23 bytes are the 6-byte header, one 16-byte entry and at least one byte of data. The returns
  // before the loop need no restore, because Peek has already put the position back.
  if (size < 23) return false;
  uint8_t header[6];
  if (Peek(stream, header, 6) != 6) return false;
  if (LE16(header) != 0 || LE16(header + 2) != wantedType) return false;
  const uint16_t count = LE16(header + 4);
  if (count == 0) return false;
  if (6 + int64_t(count) * 16 > size) return false;
  stream.SetPosition(start + 6);
  bool ok = true;
  for (uint16_t i = 0; i < count && ok; ++i) {
    uint8_t e[16];
    if (stream.Read(e, 16) != 16) {
      ok = false;
      break;
    }
    const uint32_t dataSize = LE32(e + 8);
    const uint32_t offset = LE32(e + 12);
    // The entry's data lies after the entry itself (offsets from the start).
    const int64_t afterEntry = 6 + (int64_t(i) + 1) * 16;
    // The smallest offset allowed is 22 for the first entry and 38 for the second. The first entry
    // that fails ends the loop.
    ok = e[3] == 0 && dataSize != 0 && int64_t(offset) >= afterEntry;
  }
  stream.SetPosition(start);
  return ok;
}

// One token of a PBM/PGM/PPM header: skips to a letter, digit or "#"; a "#"
// token runs to the end of the line; otherwise the run of letters and digits.
// Empty at the end of the stream.
std::string PxmToken(TStream& stream) {
  uint8_t c = 0;
  do {
    if (stream.Read(&c, 1) != 1) return std::string();
  } while (!std::isalnum(c) && c != '#');
  std::string token(1, char(c));
  if (c == '#') {
    while (stream.Read(&c, 1) == 1 && c != '\r' && c != '\n') token += char(c);
    return token;
  }
  while (stream.Read(&c, 1) == 1 && std::isalnum(c)) token += char(c);
  return token;
}

bool PositiveNumber(const std::string& s) {
  // At most nine digits, so the value stays below 10^9 and fits even a 32-bit long; std::stol
  // cannot throw here.
  if (s.empty() || s.size() > 9) return false;
  for (char ch : s)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  return std::stol(s) > 0;
}

}  // namespace

bool IEIsPNGStream(TStream& Stream) {
  uint8_t sig[8];
  if (Peek(Stream, sig, 8) != 8) return false;
  return sig[0] == 137 && sig[1] == 'P' && sig[2] == 'N' && sig[3] == 'G';
}

bool IEIsICOStream(TStream& Stream) { return IsIconDirectory(Stream, 1); }
bool IEIsCURStream(TStream& Stream) { return IsIconDirectory(Stream, 2); }

bool IEIsTGAStream(TStream& Stream) {
  uint8_t h[18];
  if (Peek(Stream, h, 18) != 18) return false;
  const uint8_t mapType = h[1], imageType = h[2], depth = h[16];
  // Targa puts no signature at the start, so the match rests on three header fields holding
  // plausible values.
  const bool typeOk =
      imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 || imageType == 10 || imageType == 11;
  const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return typeOk && mapType < 2 && depthOk;
}

bool IEIsPXMStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  std::string tokens[4];
  int have = 0;
  int needed = 3;
  // Comments count towards the 501 tokens but not towards have, which bounds the search. A wrong
  // first token leaves have at 1, below needed, and so ends in false.
  for (int read = 0; read < 501 && have < needed; ++read) {
    std::string t = PxmToken(Stream);
    if (t.empty()) break;
    if (t[0] == '#') continue;
    tokens[have++] = t;
    if (have == 1) {
      if (t.size() != 2 || t[0] != 'P' || t[1] < '1' || t[1] > '6') break;
      needed = (t[1] == '1' || t[1] == '4') ? 3 : 4;
    }
  }
  Stream.SetPosition(start);
  if (have < needed) return false;
  return PositiveNumber(tokens[1]) && PositiveNumber(tokens[2]);
}

bool IEIsJP2Stream(TStream& Stream) {
  static const uint8_t kSig[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  uint8_t b[12];
  // The length is compared first, so bytes that a short stream did not fill are not looked at.
  return Peek(Stream, b, 12) == 12 && std::memcmp(b, kSig, 12) == 0;
}

bool IEIsJ2KStream(TStream& Stream) {
  uint8_t b[4];
  return Peek(Stream, b, 4) == 4 && b[0] == 0xFF && b[1] == 0x4F && b[2] == 0xFF && b[3] == 0x51;
}
