#pragma once
// PDF object model and document writer shared by the PDF writer, and the
// output helpers both document writers use: fitting an image into a page
// box, ASCII85 and run-length encoding, and text lines on a stream.
//
// A document is a list of numbered indirect objects; header, objects,
// cross-reference table and trailer are written in that order. Numbers are
// written in plain decimal with "." whatever the locale and never with an
// exponent; offsets count from the document's first byte.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TStream;

class TIEPDFObject {
 public:
  virtual ~TIEPDFObject() = default;
  // Writes the object's form at the stream position and records it in Offset.
  virtual void Write(TStream& Stream) = 0;

  int32_t ObjectNumber = 0;  // position in the document's object list, from 1
  int64_t Offset = 0;        // where the object was last written (a listed one: its "n 0 obj" line)
  // An array or dictionary does not free a child whose flag is set, so one
  // object may sit in several containers.
  bool NotOwned = false;
};

class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t Number, int32_t Generation) : Number(Number), Generation(Generation) {}
  void Write(TStream& Stream) override;
  int32_t Number, Generation;
};

class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double Value) : Value(Value) {}
  void Write(TStream& Stream) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool Value) : Value(Value) {}
  void Write(TStream& Stream) override;
  bool Value;
};

// A literal string; the bytes are written as they are, with backslash escapes
// for the delimiters, the backslash and the control characters.
class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string Text) : Text(std::move(Text)) {}
  void Write(TStream& Stream) override;
  std::string Text;
};

// A name; bytes outside "!".."~", "#" and the delimiters are written as "#XX".
class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string Name) : Name(std::move(Name)) {}
  void Write(TStream& Stream) override;
  std::string Name;
};

class TIEPDFArrayObject : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  TIEPDFArrayObject(const TIEPDFArrayObject&) = delete;
  TIEPDFArrayObject& operator=(const TIEPDFArrayObject&) = delete;
  ~TIEPDFArrayObject() override;
  void Write(TStream& Stream) override;
  // Takes ownership unless the element is NotOwned; returns it.
  TIEPDFObject* Add(TIEPDFObject* Element);
  std::vector<TIEPDFObject*> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  TIEPDFDictionaryObject(const TIEPDFDictionaryObject&) = delete;
  TIEPDFDictionaryObject& operator=(const TIEPDFDictionaryObject&) = delete;
  ~TIEPDFDictionaryObject() override;
  void Write(TStream& Stream) override;
  // Appends an entry (insertion order is kept); takes ownership unless the
  // value is NotOwned; returns the value.
  TIEPDFObject* Add(const std::string& Key, TIEPDFObject* Value);
  // The value of the first entry named Key, nullptr when none.
  TIEPDFObject* Find(std::string_view Key) const;
  // Replaces the value of Key (the old one freed unless NotOwned), or
  // appends the entry when there is none.
  void Replace(const std::string& Key, TIEPDFObject* Value);
  std::vector<std::pair<std::string, TIEPDFObject*>> Items;
};

// A stream: its dictionary (created with "Length" 0) and a copy of its data.
// Writing states the true length of the data in "Length".
class TIEPDFStreamObject : public TIEPDFObject {
 public:
  TIEPDFStreamObject();
  TIEPDFStreamObject(const void* Data, int64_t Length);
  void Write(TStream& Stream) override;
  TIEPDFDictionaryObject Dictionary;
  std::vector<uint8_t> Data;
};

// The document's object list: owns its objects, numbered by position.
using TIEPDFObjectList = std::vector<std::unique_ptr<TIEPDFObject>>;
// Page dictionaries in page order (owned by the object list).
using TIEPDFPageList = std::vector<TIEPDFDictionaryObject*>;

// Appends Obj; its ObjectNumber becomes the list's new count. Returns Obj.
TIEPDFObject* IEPDFAddObject(TIEPDFObjectList& Objects, std::unique_ptr<TIEPDFObject> Obj);
// Appends the catalog ("Type" /Catalog); call it first so that it is object 1.
TIEPDFDictionaryObject* IEPDFAddCatalog(TIEPDFObjectList& Objects);
// Appends a page dictionary (Type, Resources reference when given, MediaBox,
// Contents reference) to the objects and to Pages.
TIEPDFDictionaryObject* IEPDFAddPage(TIEPDFObjectList& Objects, TIEPDFPageList& Pages, TIEPDFObject* Resources,
                                     TIEPDFArrayObject* MediaBox, int32_t Contents);
// Appends the page tree: Kids, Count, a Parent in every page, and "Pages" in
// the catalog (object 1).
TIEPDFDictionaryObject* IEPDFAddPagesTree(TIEPDFObjectList& Objects, TIEPDFPageList& Pages);

// "%PDF-1.4" and a comment line of four bytes above 127.
void IEPDFWriteHeader(TStream& Stream);
// Every object as "n 0 obj" ... "endobj"; offsets are counted from
// DocumentStart, the stream position of the header's first byte.
void IEPDFWriteObjects(TStream& Stream, TIEPDFObjectList& Objects, int64_t DocumentStart = 0);
// Cross-reference table and trailer naming object 1 as root and Info.
void IEPDFWriteTrailer(TStream& Stream, TIEPDFObjectList& Objects, TIEPDFDictionaryObject& Info,
                       int64_t DocumentStart = 0);

// A number in plain decimal: "." as separator, no exponent, at most six
// decimals without trailing zeros; integers without a point.
std::string IEPDFNumberText(double Value);
// Text for a PDF text string: as it is when all bytes are printable ASCII
// (and tab, line feed, carriage return), else the UTF-8 text as UTF-16BE
// with a byte-order mark.
std::string IEPDFTextString(std::string_view Utf8);

// Fits Width × Height into the box keeping the aspect (smaller images are
// enlarged); each side at least 1. Nothing when Width or Height is 0.
void IEFitToBox(int Width, int Height, int BoxWidth, int BoxHeight, int& NewWidth, int& NewHeight);

// ASCII85 group of Count (1..4) bytes; "z" for four zero bytes. Advances
// both cursors; returns the characters written (at most 5).
int IEASCII85EncodeGroup(const uint8_t*& Source, int Count, uint8_t*& Dest);
// Encodes Count bytes with CR LF after a group that brings the line to 75
// characters or more, and "~>" CR LF at the end. CharCount grows by the
// group characters; returns every byte written. Dest must hold
// IEASCII85MaxLength(Count) bytes.
int64_t IEASCII85Encode(const uint8_t*& Source, int64_t Count, uint8_t*& Dest, int64_t& CharCount);
int64_t IEASCII85MaxLength(int64_t Count);
// The whole ASCII85 text of Data.
std::vector<uint8_t> IEASCII85EncodeBuffer(const uint8_t* Data, int64_t Count);
// The length of that text, counted without writing it.
int64_t IEASCII85TextLength(const uint8_t* Data, int64_t Count);
// Writes the same text to Stream in slices, without holding it whole.
void IEWriteASCII85(TStream& Stream, const uint8_t* Data, int64_t Count);

// Run-length coding as RunLengthDecode reads it, ending with the byte 128.
// Dest must hold IERunLengthMaxLength(Count) bytes; returns bytes written.
int64_t IERunLengthEncode(const uint8_t* Source, int64_t Count, uint8_t* Dest);
int64_t IERunLengthMaxLength(int64_t Count);
std::vector<uint8_t> IERunLengthEncodeBuffer(const uint8_t* Data, int64_t Count);

// Text lines; a short write raises EWriteError.
void IEWriteString(TStream& Stream, std::string_view Text);
void IEWriteLineLF(TStream& Stream, std::string_view Text);
void IEWriteLineCRLF(TStream& Stream, std::string_view Text);
// Text with Char prepended until it has Length characters.
std::string IEPadLeft(const std::string& Text, size_t Length, char Char);
