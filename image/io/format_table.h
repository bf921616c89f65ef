#pragma once
// The one table of the image library's file formats: per format its type
// code, the extensions LoadFile and SaveFile dispatch on, its registry entry,
// the component's read and write steps and the options of its loads and
// saves. LoadFile, SaveFile, the type-code operations and the format registry
// are lookups in it; a new format is one more row.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class TDorozUvIO;
class TStream;
class TIEBitmap;
class TIEMask;
struct TFilterProgress;

namespace endo::image {

// The component's read step of a format: decodes Stream into Bitmap (or only
// the parameters), may hand back a mask for the alpha channel.
using FormatReadFn = void (*)(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress,
                              bool paramsOnly, std::unique_ptr<TIEMask>& mask);
// The component's write step; streamSave is false for file saves.
using FormatWriteFn = void (*)(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress,
                               bool streamSave);

enum FormatFlag : unsigned {
  kLoadOperation = 1u << 0,           // has a per-format load (LoadFileOfType, LoadStreamOfType)
  kLoadAfterDetection = 1u << 1,      // LoadStream takes that load when the content is detected as this format
  kSaveOperation = 1u << 2,           // has a per-format save (SaveStreamOfType)
  kConvertTo24 = 1u << 3,             // saved from a 24-bit copy unless 24-bit or 1-bit
  kViewDpiAfterFileLoad = 1u << 4,    // an attached view takes the resolution after a file load
  kViewDpiAfterStreamLoad = 1u << 5,  // ... after a stream load
  kSquarePixelsAfterLoad = 1u << 6,   // AutoAdjustDPI applies after a load
  kMetafile = 1u << 7,                // file loads import a metafile
  kVideoFrames = 1u << 8,             // LoadFile reads the first frame of a video
  kRegistered = 1u << 9,              // the format has a registry entry
};

struct FormatRow {
  int typeCode;
  const char* caption;             // registry caption
  const char* loadExtensions;      // LoadFile: lower case without dots, ";"-separated
  const char* saveExtensions;      // SaveFile: likewise
  const char* registryExtensions;  // the registry entry's list: capitals, ";"-separated
  uint16_t previewPages;           // save-dialog page bits of the registry entry
  FormatReadFn read;               // nullptr: the library has no reader for it
  FormatWriteFn write;             // nullptr: the library has no writer for it
  unsigned flags;

  bool Has(unsigned flag) const { return (flags & flag) != 0; }
};

// Every row, in registry order.
std::span<const FormatRow> FormatRows();
// The row of a type code; nullptr when the code names no format.
const FormatRow* FindFormatRow(int typeCode);
// The row whose load (save) list holds the extension (lower case, no dot);
// nullptr when none does.
const FormatRow* FindLoadRow(std::string_view extension);
const FormatRow* FindSaveRow(std::string_view extension);
// True when the ";"-separated list holds item (compared as given).
bool ListHas(std::string_view list, std::string_view item);

}  // namespace endo::image
