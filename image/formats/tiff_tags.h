#pragma once
// What the TIFF reader and writer share: field types, the tag numbers they
// use and the table of the EXIF values kept in a TIFF page (in its main
// directory or in the EXIF directory it points to).
#include <cstdint>
#include <span>
#include <string>

#include "image/core/exif_block.h"

namespace endo::image::tiff {

enum FieldType : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kSByte = 6,
  kUndefined = 7,
  kSShort = 8,
  kSLong = 9,
  kSRational = 10,
  kFloat = 11,
  kDouble = 12,
};

// Bytes of one value of a field type; 0 for a type TIFF does not define.
inline int FieldTypeSize(int type) {
  static constexpr int kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type >= 1 && type <= 12 ? kSizes[type] : 0;
}

enum Tag : uint16_t {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kFillOrder = 266,
  kDocumentName = 269,
  kImageDescription = 270,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kXResolution = 282,
  kYResolution = 283,
  kPlanarConfiguration = 284,
  kPageName = 285,
  kXPosition = 286,
  kYPosition = 287,
  kT4Options = 292,
  kT6Options = 293,
  kResolutionUnit = 296,
  kPageNumber = 297,
  kSoftware = 305,
  kPredictor = 317,
  kColorMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kCleanFaxData = 327,
  kExtraSamples = 338,
  kJPEGTables = 347,
  kJPEGProc = 512,
  kJPEGInterchangeFormat = 513,
  kJPEGInterchangeFormatLength = 514,
  kImagingAnnotations = 32932,
  kIPTC = 33723,
  kExifIFD = 34665,
  kUserComment = 37510,
};

// One EXIF value: its tag, directory, type, count and where it lives in the
// value set (exactly one accessor is set).
struct ExifTag {
  uint16_t tag;
  bool exifDirectory;  // false: the main directory
  uint16_t type;
  int count;
  std::string* (*text)(TIEEXIFValues&);
  int* (*integers)(TIEEXIFValues&);
  double* (*reals)(TIEEXIFValues&);
};

// In tag order within each directory. Orientation (274) and the resolutions
// (282, 283) are in it: callers that bind them to setters treat them apart.
// The user comment (37510) is not: it is code and text in one field.
std::span<const ExifTag> ExifTags();

}  // namespace endo::image::tiff
