#pragma once
// The one code-page helper of the system. Inside the program text is UTF-8
// (std::string) or QString; the system's own files keep GB18030 bytes (a
// superset of GB2312/GBK, code page 936). Conversions never throw on bad
// input: undecodable bytes become U+FFFD, unencodable characters '?'.
#include <cstdint>
#include <string>
#include <string_view>

namespace endo::codepage {

// UTF-8 -> GB18030 bytes.
std::string Utf8ToGb(std::string_view utf8);
// GB18030 (GB2312/GBK) bytes -> UTF-8; a lone 0x80 is the euro sign, as
// code page 936 has it.
std::string GbToUtf8(std::string_view gb);

// Code page 936 as other programs read it (GBK with the euro sign at
// 0x80), for text meant for other programs: the bytes of one character (1
// or 2) in out, or 0 when the code page has no such character. GB18030
// writes the same bytes for every character code page 936 has, but the
// euro sign (A2 E3).
int Cp936Bytes(char32_t codePoint, unsigned char out[2]);
// UTF-8 -> code page 936 where it has the character, GB18030 otherwise (so
// our own readers, which read GB18030 and take 0x80 as the euro sign, read
// every character back).
std::string Utf8ToCp936(std::string_view utf8);

// Bytes the character takes in GB18030: 1 for ASCII, 2 for GB2312/GBK
// characters, 4 for the rest of Unicode.
int GbByteLength(char32_t codePoint);
// Sum of GbByteLength over the UTF-8 text.
std::size_t GbByteLength(std::string_view utf8);

// True for a first byte of a double-byte GB character (0x81..0xFE).
inline bool IsGbLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Decodes one UTF-8 sequence at text[pos]; advances pos. Malformed input
// yields U+FFFD and advances one byte.
char32_t NextUtf8(std::string_view text, std::size_t& pos);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace endo::codepage
