#pragma once
// Type codes of the image library's file formats, the process-wide registry
// that maps them to names, extensions and save-dialog pages, and detection
// of a stream's or a file's format from its content.
#include <cstdint>
#include <string>

#include "image/formats/filter_contract.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;

// Format type codes (TIOParamsVals::FileType).
enum : int {
  ioUnknown = 0,
  ioTIFF = 1,
  ioGIF = 2,
  ioJPEG = 3,
  ioPCX = 4,
  ioBMP = 5,
  ioICO = 6,
  ioCUR = 7,
  ioPNG = 8,
  ioWMF = 9,
  ioEMF = 10,
  ioTGA = 11,
  ioPXM = 12,
  ioJP2 = 13,
  ioJ2K = 14,
  ioAVI = 15,
  ioWBMP = 16,
  ioPS = 17,
  ioPDF = 18
};

// Bits of TIEFormatEntry::PreviewPages: the save-dialog page of a format.
enum : uint16_t {
  ppJPEG = 1 << 2,
  ppTIFF = 1 << 3,
  ppGIF = 1 << 4,
  ppBMP = 1 << 5,
  ppPCX = 1 << 6,
  ppPNG = 1 << 7,
  ppTGA = 1 << 8,
  ppJ2000 = 1 << 9
};

using TIEReadProc = void (*)(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress,
                             bool ParamsOnly);
using TIEWriteProc = void (*)(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
using TIETestProc = bool (*)(TStream& Stream);

struct TIEFormatEntry {
  int TypeCode = 0;
  std::string Caption;        // up to 80 characters
  std::string ExtensionList;  // capitals, no dots, ";"-separated
  uint16_t PreviewPages = 0;
  TIEReadProc ReadProc = nullptr;
  TIEWriteProc WriteProc = nullptr;
  TIETestProc TestProc = nullptr;
};

// The first entry with that code, nullptr when none.
TIEFormatEntry* IEFindFormatRecord(int TypeCode);
// The Index-th (from 0) extension of the entry, empty when there is none.
void IEFormatExtension(int TypeCode, int Index, std::string& Extension);
std::string IEFormatExtension(int TypeCode, int Index);
int IEFormatExtensionCount(int TypeCode);
// The first entry, in registry order, listing the extension (given without
// its dot, compared without case distinction); nullptr when none.
TIEFormatEntry* IEFindFormatByExtension(const std::string& Extension);
// Appends a copy of the entry.
void IEAddFormatRecord(const TIEFormatEntry& Entry);
int IEFormatRecordCount();

// Type code of the content at the stream's position, 0 when not recognised;
// the position is restored. Never raises.
int IEFindStreamFormat(TStream& Stream);
// Type code of a file's content; with VerifyExtension the file's extension
// must agree (and decides between icon and cursor). 0 when unreadable.
int IEFindFileFormat(const std::string& FileName, bool VerifyExtension);
// "RIFF", 4 bytes, "AVI ".
bool IEIsAVIStream(TStream& Stream);

// Lower-cased extension of a file name without its dot ("" when none).
std::string IEExtractExtension(const std::string& FileName);
