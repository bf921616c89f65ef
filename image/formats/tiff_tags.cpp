/*
 * Builds the constant table that ties each EXIF tag kept in a TIFF page to the field of the value
 * set that holds it. Each macro fills one kind of row: it sets the accessor for text, integers or
 * reals and leaves the other two null. Code that walks the table through ExifTags() picks its
 * conversion by testing which accessor is set, then calls it with a value set to get a pointer to
 * the field. The table itself holds no values and no state.
 */
#include "image/formats/tiff_tags.h"

namespace endo::image::tiff {

namespace {

using V = TIEEXIFValues;

// The lambda captures nothing, so it converts to the plain function pointer that ExifTag stores.
// The count of 1 is not the text's length; the TIFF writer takes that from the string itself.
#define EXIF_TEXT(tag, dir, type, field)                               \
  ExifTag {                                                            \
    tag, dir, type, 1, [](V& v) { return &v.field; }, nullptr, nullptr \
  }
#define EXIF_INT(tag, dir, type, n, field)                             \
  ExifTag {                                                            \
    tag, dir, type, n, nullptr, [](V& v) { return &v.field; }, nullptr \
  }
// Yields the address of the first element, and callers read n values from there, so n must not
// exceed the length of the array field.
#define EXIF_INTS(tag, dir, type, n, field)                               \
  ExifTag {                                                               \
    tag, dir, type, n, nullptr, [](V& v) { return &v.field[0]; }, nullptr \
  }
#define EXIF_REAL(tag, dir, type, n, field)                            \
  ExifTag {                                                            \
    tag, dir, type, n, nullptr, nullptr, [](V& v) { return &v.field; } \
  }
// Same rule for n as with the integer arrays. The TIFF writer also copies the values into a local
// array of 6, so a larger count here needs a change there.
#define EXIF_REALS(tag, dir, type, n, field)                              \
  ExifTag {                                                               \
    tag, dir, type, n, nullptr, nullptr, [](V& v) { return &v.field[0]; } \
  }

// The type column steers the encoding as well as the accessor: the writer cuts kUndefined texts to
// 4 bytes and stores a kUndefined integer as a single byte.
const ExifTag kTags[] = {
    EXIF_TEXT(271, false, kAscii, EXIFMake),
    EXIF_TEXT(272, false, kAscii, EXIFModel),
    EXIF_INT(274, false, kShort, 1, EXIFOrientation),
    EXIF_REAL(282, false, kRational, 1, EXIFXResolution),
    EXIF_REAL(283, false, kRational, 1, EXIFYResolution),
    EXIF_INT(296, false, kShort, 1, EXIFResolutionUnit),
    EXIF_TEXT(305, false, kAscii, EXIFSoftware),
    EXIF_TEXT(306, false, kAscii, EXIFDateTime),
    EXIF_REALS(318, false, kRational, 2, EXIFWhitePoint),
    EXIF_REALS(319, false, kRational, 6, EXIFPrimaryChromaticities),
    EXIF_REALS(529, false, kRational, 3, EXIFYCbCrCoefficients),
    EXIF_INT(531, false, kShort, 1, EXIFYCbCrPositioning),
    EXIF_REALS(532, false, kRational, 6, EXIFReferenceBlackWhite),
    EXIF_TEXT(33432, false, kAscii, EXIFCopyright),
    EXIF_REAL(33434, true, kRational, 1, EXIFExposureTime),
    EXIF_REAL(33437, true, kRational, 1, EXIFFNumber),
    EXIF_INT(34850, true, kShort, 1, EXIFExposureProgram),
    EXIF_INTS(34855, true, kShort, 2, EXIFISOSpeedRatings),
    EXIF_TEXT(36864, true, kUndefined, EXIFExifVersion),
    EXIF_TEXT(36867, true, kAscii, EXIFDateTimeOriginal),
    EXIF_TEXT(36868, true, kAscii, EXIFDateTimeDigitized),
    EXIF_REAL(37122, true, kRational, 1, EXIFCompressedBitsPerPixel),
    EXIF_REAL(37377, true, kSRational, 1, EXIFShutterSpeedValue),
    EXIF_REAL(37378, true, kRational, 1, EXIFApertureValue),
    EXIF_REAL(37379, true, kSRational, 1, EXIFBrightnessValue),
    EXIF_REAL(37380, true, kSRational, 1, EXIFExposureBiasValue),
    EXIF_REAL(37381, true, kRational, 1, EXIFMaxApertureValue),
    EXIF_REAL(37382, true, kRational, 1, EXIFSubjectDistance),
    EXIF_INT(37383, true, kShort, 1, EXIFMeteringMode),
    EXIF_INT(37384, true, kShort, 1, EXIFLightSource),
    EXIF_INT(37385, true, kShort, 1, EXIFFlash),
    EXIF_REAL(37386, true, kRational, 1, EXIFFocalLength),
    EXIF_TEXT(37520, true, kAscii, EXIFSubsecTime),
    EXIF_TEXT(37521, true, kAscii, EXIFSubsecTimeOriginal),
    EXIF_TEXT(37522, true, kAscii, EXIFSubsecTimeDigitized),
    EXIF_TEXT(40960, true, kUndefined, EXIFFlashpixVersion),
    EXIF_INT(40961, true, kShort, 1, EXIFColorSpace),
    EXIF_INT(40962, true, kLong, 1, EXIFPixelXDimension),
    EXIF_INT(40963, true, kLong, 1, EXIFPixelYDimension),
    EXIF_TEXT(40964, true, kAscii, EXIFRelatedSoundFile),
    EXIF_REAL(41486, true, kRational, 1, EXIFFocalPlaneXResolution),
    EXIF_REAL(41487, true, kRational, 1, EXIFFocalPlaneYResolution),
    EXIF_INT(41488, true, kShort, 1, EXIFFocalPlaneResolutionUnit),
    EXIF_REAL(41493, true, kRational, 1, EXIFExposureIndex),
    EXIF_INT(41495, true, kShort, 1, EXIFSensingMethod),
    EXIF_INT(41728, true, kUndefined, 1, EXIFFileSource),
    EXIF_INT(41729, true, kUndefined, 1, EXIFSceneType),
};

}  // namespace

// The span views a static array, so callers may keep it for the life of the program.
std::span<const ExifTag> ExifTags() { return kTags; }

}  // namespace endo::image::tiff
