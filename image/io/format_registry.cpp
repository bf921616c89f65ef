/*
 * Keeps the process-wide list of image formats and answers which format a type code, a file
 * extension or the content of a stream belongs to. The list starts with the flagged rows of the
 * built-in format table and grows by appended entries; searches run from the front, so an earlier
 * entry wins over a later one with the same code or extension. Content detection asks the
 * registered test procedures first, then compares leading bytes, then runs the built-in detectors,
 * and puts the stream back where it was. File detection builds on it and can also require that the
 * extension agrees.
 */
#include "image/io/format_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

#include "image/formats/format_detectors.h"
#include "image/formats/jpeg_filter.h"
#include "image/io/format_table.h"
#include "platform/base/stream.h"

namespace {

// The built-in entries carry procedures that do nothing: built-in formats are
// read and written by the I/O component's own dispatch.
void NoRead(TStream&, TIEBitmap&, TIOParamsVals&, TFilterProgress&, bool) {}
void NoWrite(TStream&, TIEBitmap&, TIOParamsVals&, TFilterProgress&) {}
// Answering false makes the detection loop pass over the built-in entries, so their formats are
// found by the signature and detector steps instead.
bool NoTest(TStream&) { return false; }

struct Registry {
  std::mutex lock;                     // guards additions after start-up
  std::deque<TIEFormatEntry> entries;  // deque: entry addresses stay valid

  Registry() {
    for (const endo::image::FormatRow& row : endo::image::FormatRows())
      if (row.Has(endo::image::kRegistered))
        entries.push_back(TIEFormatEntry{row.typeCode, row.caption, row.registryExtensions, row.previewPages, &NoRead,
                                         &NoWrite, &NoTest});
  }
};

// A function-local static is built on first use, and the language makes that initialisation
// thread-safe, so the constructor needs no lock.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which plain char can yield for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty items are dropped: "jpg;;jpeg;" gives "jpg" and "jpeg". After the trailing separator start
// equals the list's size, where substr still returns an empty string, and the loop then breaks.
std::vector<std::string> SplitExtensions(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find(';', start);
    const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty()) out.push_back(item);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The bytes read as a text that ends at the first zero byte.
std::string AsText(const uint8_t* p, size_t n) {
  const auto* s = reinterpret_cast<const char*>(p);
  return std::string(s, strnlen(s, n));
}

}  // namespace

// The pointer is used after the lock is released. That works because appending to a deque does not
// move its elements, so removing or inserting entries elsewhere would break callers.
TIEFormatEntry* IEFindFormatRecord(int TypeCode) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (TIEFormatEntry& e : r.entries)
    if (e.TypeCode == TypeCode) return &e;
  return nullptr;
}

// Extension is left empty for an unknown type code and for an index below zero or past the last
// item.
void IEFormatExtension(int TypeCode, int Index, std::string& Extension) {
  Extension.clear();
  const TIEFormatEntry* e = IEFindFormatRecord(TypeCode);
  if (e == nullptr || Index < 0) return;
  const auto list = SplitExtensions(e->ExtensionList);
  if (Index < static_cast<int>(list.size())) Extension = list[Index];
}

std::string IEFormatExtension(int TypeCode, int Index) {
  std::string s;
  IEFormatExtension(TypeCode, Index, s);
  return s;
}

int IEFormatExtensionCount(int TypeCode) {
  const TIEFormatEntry* e = IEFindFormatRecord(TypeCode);
  return e == nullptr ? 0 : static_cast<int>(SplitExtensions(e->ExtensionList).size());
}

// Case is ignored and the extension is expected without its dot. An empty one matches nothing,
// since the split drops empty items.
TIEFormatEntry* IEFindFormatByExtension(const std::string& Extension) {
  const std::string wanted = Lower(Extension);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  for (TIEFormatEntry& e : r.entries)
    for (const std::string& ext : SplitExtensions(e.ExtensionList))
      if (Lower(ext) == wanted) return &e;
  return nullptr;
}

// Duplicates are not refused. A second entry with a known type code is hidden from lookup by code,
// yet its test procedure still takes part in stream detection.
void IEAddFormatRecord(const TIEFormatEntry& Entry) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.entries.push_back(Entry);
}

int IEFormatRecordCount() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  return static_cast<int>(r.entries.size());
}

// The position is restored before the bytes are judged. Bytes 4 to 7 are not compared, and a read
// of fewer than 12 bytes gives false.
bool IEIsAVIStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t b[12];
  const int64_t n = Stream.Read(b, 12);
  Stream.SetPosition(start);
  return n == 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "AVI ", 4) == 0;
}

int IEFindStreamFormat(TStream& Stream) {
  int64_t start = 0;
  try {
    start = Stream.Position();
  } catch (const std::exception&) {
    return ioUnknown;
  }
  int result = ioUnknown;
  try {
    const int64_t size = Stream.Size();

    // Registered detectors first, in registry order (copied, so that a
    // detector runs without the registry's lock).
    std::vector<std::pair<TIETestProc, int>> tests;
    {
      Registry& r = TheRegistry();
      std::lock_guard<std::mutex> g(r.lock);
      for (const TIEFormatEntry& e : r.entries) tests.emplace_back(e.TestProc, e.TypeCode);
    }
    // The first test that says yes ends the loop. One that throws ends the whole detection as
    // ioUnknown, because the catch lies outside the loop.
    for (const auto& [testProc, code] : tests) {
      if (testProc == nullptr) continue;
      Stream.SetPosition(start);
      const bool yes = testProc(Stream);
      Stream.SetPosition(start);
      if (yes) {
        result = code;
        break;
      }
    }

    // Signatures; each needs the stream to be longer than what it reads.
    uint8_t head[128] = {};
    Stream.SetPosition(start);
    const int64_t got = Stream.Read(head, sizeof(head));
    Stream.SetPosition(start);
    // The comparison with size is strict, so a stream of exactly 12 bytes fails has(12). Size
    // covers the whole stream while got counts from the starting position, hence both tests.
    auto has = [&](int64_t bytes) { return size > bytes && got >= bytes; };
    // Low byte first: bytes 66 and 77 give 66 + 77 × 256 = 19778, the value tested for ioBMP. On a
    // short read the zero-filled buffer keeps this defined.
    const uint16_t word = uint16_t(head[0] | (head[1] << 8));

    if (result == ioUnknown) {
      if (has(12) && AsText(head, 5) == "JFIF")
        result = ioJPEG;
      else if (has(13) && head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
        result = ioGIF;
      else if (has(12) && AsText(head, 5) == "PCX2")
        result = ioPCX;
      else if (has(4) && AsText(head, 4) == "PCX")
        result = ioPCX;
      else if (has(14) && word == 19778)
        result = ioBMP;
      else if (has(128) && head[0] == 10 && head[1] <= 5)
        result = ioPCX;
      else if (has(12) && AsText(head, 5) == "TIFF")
        result = ioTIFF;
      else if (has(8) && (word == 18761 || word == 19789))
        result = ioTIFF;
    }
    // Rewinding on both sides lets a detector leave the stream anywhere without disturbing the
    // next one.
    auto test = [&](bool (*detector)(TStream&)) {
      Stream.SetPosition(start);
      const bool yes = detector(Stream);
      Stream.SetPosition(start);
      return yes;
    };
    if (result == ioUnknown) {
      if (size > 8 && test(IEIsPNGStream))
        result = ioPNG;
      else if (test(IEIsICOStream))
        result = ioICO;
      else if (test(IEIsCURStream))
        result = ioCUR;
      else if (test(IEIsTGAStream))
        result = ioTGA;
      else if (test(IEIsPXMStream))
        result = ioPXM;
      else if (test([](TStream& s) { return IEIsJPEGStream(s) >= 0; }))
        result = ioJPEG;
      else if (test(IEIsJP2Stream))
        result = ioJP2;
      else if (test(IEIsJ2KStream))
        result = ioJ2K;
      else if (test(IEIsAVIStream))
        result = ioAVI;
    }
  } catch (const std::exception&) {
    // Detection never raises: an unreadable stream is "not recognised".
  }
  // An exception above may have left the stream in mid-read, so the position is restored once more
  // here.
  try {
    Stream.SetPosition(start);
  } catch (const std::exception&) {
    // the stream cannot seek back; the result stands
  }
  return result;
}

// A dot before the last slash belongs to a directory: "a.b/file" gives an empty string, while
// "x.tar.GZ" gives "gz".
std::string IEExtractExtension(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return Lower(FileName.substr(dot + 1));
}

int IEFindFileFormat(const std::string& FileName, bool VerifyExtension) {
  int result = ioUnknown;
  try {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    result = IEFindStreamFormat(file);
  } catch (const std::exception&) {
    return ioUnknown;  // the file cannot be opened or read
  }
  // The extension must be registered and agree with the content, otherwise the answer is
  // ioUnknown. For icon and cursor content the extension decides: data detected as ioICO under an
  // extension registered for ioCUR returns ioCUR.
  if (VerifyExtension && result != ioUnknown) {
    const TIEFormatEntry* e = IEFindFormatByExtension(IEExtractExtension(FileName));
    if (e == nullptr) return ioUnknown;
    if (result == ioICO || result == ioCUR) return e->TypeCode;
    if (e->TypeCode != result) return ioUnknown;
  }
  return result;
}
