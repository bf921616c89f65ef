/*
 * Builds trees of PDF objects, writes them as a PDF 1.4 document and encodes binary data as
 * ASCII85 or run-length codes. The object list owns the numbered objects, whose numbers follow
 * their place in it, while arrays and dictionaries own direct children that are not marked
 * NotOwned. The catalog has to be added first and the pages tree after its pages, since these are
 * linked by number. Writing must go header, objects, trailer, because the cross-reference table
 * uses the offsets recorded while the objects are written.
 */
#include "image/formats/pdf_objects.h"

#include <charconv>
#include <cmath>

#include "platform/base/stream.h"

namespace {

// The bytes that end a name besides white space (they and "#" are escaped).
constexpr std::string_view kNameDelimiters = "()<>[]{}/%#";

void WriteText(TStream& s, std::string_view text) { s.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }

// Containers free their children through this; NotOwned marks a child that must outlive its
// container.
void FreeOwned(TIEPDFObject* obj) {
  if (obj != nullptr && !obj->NotOwned) delete obj;
}

// Next code point of UTF-8 text; a malformed sequence gives U+FFFD and one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  // Reads bytes as unsigned, because plain char may be signed and would break the comparisons and
  // shifts.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  int extra = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // The last byte of the sequence would be at i + extra. If the text ends before it, one byte is
  // skipped and decoding resumes at the next.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value that needs each sequence length. Longer forms of small values, such as C0 80
  // for 0, are malformed, as are surrogates and values above 0x10FFFF.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace

// ---- numbers and text

std::string IEPDFNumberText(double Value) {
  // PDF has no way to write infinity or NaN.
  if (!std::isfinite(Value)) return "0";
  // Large enough for the widest double: 309 digits, a sign, the point and six decimals.
  char buf[400];
  // Fixed notation, because PDF numbers have no exponent; to_chars also ignores the locale, so the
  // separator is a point.
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 6);
  std::string s(buf, res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Zeros go before the point so that whole numbers survive: 100.000000 becomes "100." and then
  // "100", and 2.500000 becomes "2.5".
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative value such as -0.0000001 rounds to "-0" and is written as plain zero.
  if (s.empty() || s == "-0") return std::string(1, '0');
  return s;
}

// Printable ASCII with tab, LF and CR passes unchanged. Anything else turns the whole text into
// UTF-16, high byte first, behind the mark FE FF by which PDF readers recognise it.
std::string IEPDFTextString(std::string_view Utf8) {
  bool plain = true;
  for (char ch : Utf8) {
    const auto c = static_cast<uint8_t>(ch);
    if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) plain = false;
  }
  if (plain) return std::string(Utf8);
  std::string out = "\xFE\xFF";
  const auto put16 = [&](uint32_t u) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  };
  for (size_t i = 0; i < Utf8.size();) {
    const char32_t cp = NextCodePoint(Utf8, i);
    if (cp >= 0x10000) {
      // Values above 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
      // DE00.
      const uint32_t v = cp - 0x10000;
      put16(0xD800 + (v >> 10));
      put16(0xDC00 + (v & 0x3FF));
    } else {
      put16(cp);
    }
  }
  return out;
}

// ---- objects

void TIEPDFRefObject::Write(TStream& Stream) {
  // The absolute stream position. For objects in the document's list, IEPDFWriteObjects later
  // replaces it with the offset from the document start.
  Offset = Stream.Position();
  WriteText(Stream, std::to_string(Number) + " " + std::to_string(Generation) + " R");
}

void TIEPDFNumericObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  WriteText(Stream, IEPDFNumberText(Value));
}

void TIEPDFBooleanObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  WriteText(Stream, Value ? "true" : "false");
}

void TIEPDFStringObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  std::string out = "(";
  // Works on bytes, so UTF-16 text is escaped too when one of its halves equals a special
  // character. Parentheses are escaped even in balanced pairs, and a raw CR would be read back as
  // LF.
  for (char c : Text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  out += ')';
  WriteText(Stream, out);
}

void TIEPDFNameObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (char ch : Name) {
    const auto c = static_cast<uint8_t>(ch);
    // Anything outside the visible ASCII range, or a delimiter, becomes # and two hex digits: "A
    // B" is written as /A#20B.
    if (c < '!' || c > '~' || kNameDelimiters.find(ch) != std::string_view::npos) {
      out += '#';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  WriteText(Stream, out);
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  for (TIEPDFObject* o : Items) FreeOwned(o);
}

// The array takes over Element unless it is NotOwned. Write calls through the pointer without a
// check, so it must not be null.
TIEPDFObject* TIEPDFArrayObject::Add(TIEPDFObject* Element) {
  Items.push_back(Element);
  return Element;
}

void TIEPDFArrayObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  WriteText(Stream, "[");
  for (TIEPDFObject* o : Items) {
    o->Write(Stream);
    WriteText(Stream, " ");
  }
  WriteText(Stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto& [key, value] : Items) FreeOwned(value);
}

// Does not look for an existing key, so adding one twice writes it twice; Replace is the call for
// a key that may be present.
TIEPDFObject* TIEPDFDictionaryObject::Add(const std::string& Key, TIEPDFObject* Value) {
  Items.emplace_back(Key, Value);
  return Value;
}

// Returns the first match, still owned by the dictionary, or null.
TIEPDFObject* TIEPDFDictionaryObject::Find(std::string_view Key) const {
  for (const auto& [key, value] : Items)
    if (key == Key) return value;
  return nullptr;
}

// The entry keeps its place in the order, and a missing key is added at the end. The old value is
// freed here, so pointers to it become invalid; passing the same object again leaves it alive.
void TIEPDFDictionaryObject::Replace(const std::string& Key, TIEPDFObject* Value) {
  for (auto& [key, value] : Items)
    if (key == Key) {
      if (value != Value) FreeOwned(value);
      value = Value;
      return;
    }
  Add(Key, Value);
}

void TIEPDFDictionaryObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  WriteText(Stream, "<< ");
  for (auto& [key, value] : Items) {
    // Keys are names: written with the same escapes.
    TIEPDFNameObject(key).Write(Stream);
    WriteText(Stream, " ");
    value->Write(Stream);
    WriteText(Stream, "\n");
  }
  WriteText(Stream, ">>");
}

// Reserves the Length entry; Write fills in the real size.
TIEPDFStreamObject::TIEPDFStreamObject() { Dictionary.Add("Length", new TIEPDFNumericObject(0)); }

TIEPDFStreamObject::TIEPDFStreamObject(const void* Data, int64_t Length) : TIEPDFStreamObject() {
  // The bytes are copied, and a length of zero or less leaves the stream empty without touching
  // the pointer.
  if (Length > 0) {
    const auto* p = static_cast<const uint8_t*>(Data);
    this->Data.assign(p, p + Length);
  }
}

void TIEPDFStreamObject::Write(TStream& Stream) {
  Offset = Stream.Position();
  // Set at the last moment, so Data may change until the object is written. The line breaks around
  // the data are not part of Length.
  Dictionary.Replace("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
  Dictionary.Write(Stream);
  WriteText(Stream, "\nstream\n");
  if (!Data.empty()) Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  WriteText(Stream, "\nendstream");
}

// ---- document

TIEPDFObject* IEPDFAddObject(TIEPDFObjectList& Objects, std::unique_ptr<TIEPDFObject> Obj) {
  // Taken before the move, which empties Obj.
  TIEPDFObject* raw = Obj.get();
  Objects.push_back(std::move(Obj));
  // The number is the place in the list counted from 1, since 0 belongs to the head of the free
  // entries. Removing or reordering objects afterwards would break references and the
  // cross-reference table.
  raw->ObjectNumber = static_cast<int32_t>(Objects.size());
  return raw;
}

// Must be the first object added: the trailer names object 1 as the root, and IEPDFAddPagesTree
// looks for the catalog at the front.
TIEPDFDictionaryObject* IEPDFAddCatalog(TIEPDFObjectList& Objects) {
  auto catalog = std::make_unique<TIEPDFDictionaryObject>();
  catalog->Add("Type", new TIEPDFNameObject("Catalog"));
  return static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(Objects, std::move(catalog)));
}

TIEPDFDictionaryObject* IEPDFAddPage(TIEPDFObjectList& Objects, TIEPDFPageList& Pages, TIEPDFObject* Resources,
                                     TIEPDFArrayObject* MediaBox, int32_t Contents) {
  auto page = std::make_unique<TIEPDFDictionaryObject>();
  page->Add("Type", new TIEPDFNameObject("Page"));
  // The number is copied now, so Resources must already be in the object list; Contents is
  // likewise an object number.
  if (Resources != nullptr) page->Add("Resources", new TIEPDFRefObject(Resources->ObjectNumber, 0));
  // The page takes over the array, so pages cannot share one unless it is marked NotOwned.
  page->Add("MediaBox", MediaBox);
  page->Add("Contents", new TIEPDFRefObject(Contents, 0));
  auto* raw = static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(Objects, std::move(page)));
  // Pages keeps plain pointers in reading order; the object list remains the owner.
  Pages.push_back(raw);
  return raw;
}

TIEPDFDictionaryObject* IEPDFAddPagesTree(TIEPDFObjectList& Objects, TIEPDFPageList& Pages) {
  auto tree = std::make_unique<TIEPDFDictionaryObject>();
  tree->Add("Type", new TIEPDFNameObject("Pages"));
  // Added before the loop because the pages need the tree's number for Parent.
  auto* raw = static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(Objects, std::move(tree)));
  auto* kids = new TIEPDFArrayObject;
  for (TIEPDFDictionaryObject* page : Pages) {
    page->Replace("Parent", new TIEPDFRefObject(raw->ObjectNumber, 0));
    kids->Add(new TIEPDFRefObject(page->ObjectNumber, 0));
  }
  raw->Add("Kids", kids);
  raw->Add("Count", new TIEPDFNumericObject(static_cast<double>(Pages.size())));
  // Links the tree to the first object when that is a dictionary; otherwise no link is made.
  if (!Objects.empty())
    if (auto* catalog = dynamic_cast<TIEPDFDictionaryObject*>(Objects.front().get()))
      catalog->Replace("Pages", new TIEPDFRefObject(raw->ObjectNumber, 0));
  return raw;
}

void IEPDFWriteHeader(TStream& Stream) {
  IEWriteLineLF(Stream, "%PDF-1.4");
  // A comment of bytes above 127 tells transfer tools that the file is binary.
  IEWriteLineLF(Stream, "%\xC8\xD2\xF0\xFE");
}

void IEPDFWriteObjects(TStream& Stream, TIEPDFObjectList& Objects, int64_t DocumentStart) {
  for (auto& obj : Objects) {
    // The table must point at the "N 0 obj" line and not at the object's content, so the position
    // is taken before that line.
    const int64_t at = Stream.Position();
    IEWriteLineLF(Stream, std::to_string(obj->ObjectNumber) + " 0 obj");
    obj->Write(Stream);
    IEWriteString(Stream, "\n");
    IEWriteLineLF(Stream, "endobj");
    // Has to follow obj->Write, which stores its own position in the same field. Subtracting the
    // start lets the document begin in the middle of a stream.
    obj->Offset = at - DocumentStart;
  }
}

void IEPDFWriteTrailer(TStream& Stream, TIEPDFObjectList& Objects, TIEPDFDictionaryObject& Info,
                       int64_t DocumentStart) {
  const int64_t x = Stream.Position() - DocumentStart;
  // One more than the objects, for entry 0, the head of the free list.
  const std::string size = std::to_string(Objects.size() + 1);
  IEWriteLineLF(Stream, "xref");
  IEWriteLineLF(Stream, "0 " + size);
  IEWriteLineLF(Stream, "0000000000 65535 f ");
  // An entry must be exactly 20 bytes, which the space before the LF completes. Entries carry no
  // number, so list order has to match object numbers.
  for (auto& obj : Objects) IEWriteString(Stream, IEPadLeft(std::to_string(obj->Offset), 10, '0') + " 00000 n \n");
  IEWriteLineLF(Stream, "trailer");
  IEWriteLineLF(Stream, "<< /Size " + size);
  IEWriteLineLF(Stream, "/Root 1 0 R");
  IEWriteLineLF(Stream, "/Info " + std::to_string(Info.ObjectNumber) + " 0 R");
  IEWriteLineLF(Stream, ">>");
  IEWriteLineLF(Stream, "startxref");
  IEWriteLineLF(Stream, std::to_string(x));
  IEWriteLineLF(Stream, "%%EOF");
}

// ---- encoders and line writers

void IEFitToBox(int Width, int Height, int BoxWidth, int BoxHeight, int& NewWidth, int& NewHeight) {
  // An empty image leaves the results as the caller set them.
  if (Width == 0 || Height == 0) return;
  // The smaller ratio makes both sides fit: 400 x 200 in a 100 x 100 box scales by 0.25 to 100 x
  // 50. Small images are enlarged, and a side that would round down to 0 becomes 1.
  const double s = std::min(static_cast<double>(BoxHeight) / Height, static_cast<double>(BoxWidth) / Width);
  NewWidth = std::max(1, static_cast<int>(Width * s));
  NewHeight = std::max(1, static_cast<int>(Height * s));
}

int IEASCII85EncodeGroup(const uint8_t*& Source, int Count, uint8_t*& Dest) {
  uint32_t v = 0;
  // Reads the bytes high first and fills a short group with zeros without reading beyond Count.
  for (int i = 0; i < 4; ++i) v = (v << 8) | (i < Count ? Source[i] : 0u);
  Source += Count;
  // The short form stands for four zero bytes, so a shorter group of zeros is written out; one
  // zero byte gives "!!".
  if (v == 0 && Count == 4) {
    *Dest++ = 'z';
    return 1;
  }
  uint8_t digits[5];
  // Digits come out lowest first and are stored from the back. "Man " gives 9jqo^.
  for (int i = 4; i >= 0; --i) {
    digits[i] = static_cast<uint8_t>(v % 85 + '!');
    v /= 85;
  }
  // Count + 1 characters are enough to restore Count bytes, and the number dropped tells a decoder
  // how short the group was.
  for (int i = 0; i <= Count; ++i) *Dest++ = digits[i];
  return Count + 1;
}

namespace {

// Characters of a line after which the ASCII85 text breaks it.
constexpr int kASCII85LineChars = 75;

// The groups of Count bytes (a partial group only at the end of the data),
// with CR LF after a group that brings Line to kASCII85LineChars or more.
// Line carries the current line's characters from one slice to the next.
int64_t EncodeASCII85Groups(const uint8_t*& Source, int64_t Count, uint8_t*& Dest, int64_t& CharCount, int& Line) {
  int64_t total = 0;
  while (Count > 0) {
    const int n = static_cast<int>(std::min<int64_t>(4, Count));
    const int written = IEASCII85EncodeGroup(Source, n, Dest);
    Count -= n;
    // CharCount takes in the groups' characters alone, while the returned total also includes the
    // line breaks, as it is the number of bytes stored.
    CharCount += written;
    total += written;
    Line += written;
    if (Line >= kASCII85LineChars) {
      *Dest++ = '\r';
      *Dest++ = '\n';
      total += 2;
      Line = 0;
    }
  }
  return total;
}

constexpr char kASCII85End[] = {'~', '>', '\r', '\n'};

}  // namespace

int64_t IEASCII85Encode(const uint8_t*& Source, int64_t Count, uint8_t*& Dest, int64_t& CharCount) {
  int line = 0;
  const int64_t total = EncodeASCII85Groups(Source, Count, Dest, CharCount, line);
  // The end mark is included in the result but not in CharCount.
  for (char c : kASCII85End) *Dest++ = static_cast<uint8_t>(c);
  return total + 4;
}

// Repeats the counting of IEASCII85Encode without writing, so the two must change together. Four
// non-zero bytes give 5 + 4 = 9, and no data gives 4.
int64_t IEASCII85TextLength(const uint8_t* Data, int64_t Count) {
  int64_t total = 0;
  int line = 0;
  for (int64_t i = 0; i < Count; i += 4) {
    const int n = static_cast<int>(std::min<int64_t>(4, Count - i));
    const bool zeros = n == 4 && Data[i] == 0 && Data[i + 1] == 0 && Data[i + 2] == 0 && Data[i + 3] == 0;
    const int written = zeros ? 1 : n + 1;
    total += written;
    line += written;
    if (line >= kASCII85LineChars) {
      total += 2;
      line = 0;
    }
  }
  return total + 4;
}

void IEWriteASCII85(TStream& Stream, const uint8_t* Data, int64_t Count) {
  // Slices of whole groups through one buffer: the text never exists whole.
  constexpr int64_t kSliceBytes = int64_t(64) << 10;
  // A slice that ended inside a group would put a short group in the middle of the text.
  static_assert(kSliceBytes % 4 == 0);
  std::vector<uint8_t> text(static_cast<size_t>(IEASCII85MaxLength(std::min(Count, kSliceBytes))));
  int line = 0;
  int64_t chars = 0;
  while (Count > 0) {
    const int64_t n = std::min(Count, kSliceBytes);
    uint8_t* dest = text.data();
    // Advances Data itself and keeps line between slices, so the breaks fall where a single pass
    // would put them.
    const int64_t written = EncodeASCII85Groups(Data, n, dest, chars, line);
    Stream.WriteBuffer(text.data(), written);
    Count -= n;
  }
  Stream.WriteBuffer(kASCII85End, sizeof kASCII85End);
}

int64_t IEASCII85MaxLength(int64_t Count) {
  const int64_t groups = (Count + 3) / 4;
  // A line ends after at most 75 characters, so after at least 15 groups of
  // five or 75 "z" groups; one line break per group is a safe bound.
  return groups * 5 + groups * 2 + 4;
}

std::vector<uint8_t> IEASCII85EncodeBuffer(const uint8_t* Data, int64_t Count) {
  std::vector<uint8_t> out(static_cast<size_t>(IEASCII85MaxLength(Count)));
  uint8_t* dest = out.data();
  int64_t chars = 0;
  const int64_t n = IEASCII85Encode(Data, Count, dest, chars);
  out.resize(static_cast<size_t>(n));
  return out;
}

int64_t IERunLengthEncode(const uint8_t* Source, int64_t Count, uint8_t* Dest) {
  int64_t out = 0, i = 0;
  while (i < Count) {
    int64_t run = 1;
    while (i + run < Count && run < 128 && Source[i + run] == Source[i]) ++run;
    if (run >= 2) {
      // A run of 3 is stored as 254 and the longest, 128, as 129.
      Dest[out++] = static_cast<uint8_t>(257 - run);
      Dest[out++] = Source[i];
      i += run;
      continue;
    }
    // Literal group: up to and including the first byte equal to its
    // successor (which starts the next run), or to the last byte.
    int64_t len = 1;
    while (i + len < Count && len < 128 && Source[i + len - 1] != Source[i + len]) ++len;
    // Lengths 1 to 128 are stored as 0 to 127. For A B B B the literal group is 1, A, B, and the
    // two remaining bytes follow as the run 255, B.
    Dest[out++] = static_cast<uint8_t>(len - 1);
    for (int64_t k = 0; k < len; ++k) Dest[out++] = Source[i + k];
    i += len;
  }
  // Marks the end of the data. Neither runs (129 to 255) nor literals (0 to 127) produce 128, and
  // empty input yields just this byte.
  Dest[out++] = 128;
  return out;
}

// A literal group may end on the first byte of an equal pair whose second
// byte then stands alone: two bytes per input byte bound every case.
int64_t IERunLengthMaxLength(int64_t Count) { return 2 * Count + 1; }

std::vector<uint8_t> IERunLengthEncodeBuffer(const uint8_t* Data, int64_t Count) {
  std::vector<uint8_t> out(static_cast<size_t>(IERunLengthMaxLength(Count)));
  // The buffer starts at the upper bound and is cut to the length really written.
  out.resize(static_cast<size_t>(IERunLengthEncode(Data, Count, out.data())));
  return out;
}

void IEWriteString(TStream& Stream, std::string_view Text) { WriteText(Stream, Text); }

void IEWriteLineLF(TStream& Stream, std::string_view Text) {
  std::string line(Text);
  line += '\n';
  WriteText(Stream, line);
}

void IEWriteLineCRLF(TStream& Stream, std::string_view Text) {
  std::string line(Text);
  line += "\r\n";
  WriteText(Stream, line);
}

std::string IEPadLeft(const std::string& Text, size_t Length, char Char) {
  // Longer text is returned whole, not cut; "123" padded to 10 with zeros is 0000000123.
  if (Text.size() >= Length) return Text;
  return std::string(Length - Text.size(), Char) + Text;
}
