#pragma once
// The EXIF block of a JPEG APP1 marker: "Exif", two zero bytes, then a small
// TIFF structure (header, IFD 0 with the pointer to the EXIF IFD, the EXIF
// IFD, optionally IFD 1 with a thumbnail). This file holds the EXIF values of
// an image; the TIFF reader and writer read and write the structure, and the
// parameter block binds the values to its own fields
// (image/formats/exif_params.h).
#include <cstdint>
#include <string>
#include <vector>

// Every EXIF value an image carries, named after the parameter-block fields.
// Numbers are 0 and strings empty when absent.
struct TIEEXIFValues {
  std::string EXIFImageDescription;          // 270
  std::string EXIFMake;                      // 271
  std::string EXIFModel;                     // 272
  int EXIFOrientation = 0;                   // 274
  double EXIFXResolution = 0;                // 282
  double EXIFYResolution = 0;                // 283
  int EXIFResolutionUnit = 0;                // 296
  std::string EXIFSoftware;                  // 305
  std::string EXIFDateTime;                  // 306
  double EXIFWhitePoint[2] = {};             // 318
  double EXIFPrimaryChromaticities[6] = {};  // 319
  double EXIFYCbCrCoefficients[3] = {};      // 529
  int EXIFYCbCrPositioning = 0;              // 531
  double EXIFReferenceBlackWhite[6] = {};    // 532
  std::string EXIFCopyright;                 // 33432
  double EXIFExposureTime = 0;               // 33434
  double EXIFFNumber = 0;                    // 33437
  int EXIFExposureProgram = 0;               // 34850
  int EXIFISOSpeedRatings[2] = {};           // 34855
  std::string EXIFExifVersion;               // 36864
  std::string EXIFDateTimeOriginal;          // 36867
  std::string EXIFDateTimeDigitized;         // 36868
  double EXIFCompressedBitsPerPixel = 0;     // 37122
  double EXIFShutterSpeedValue = 0;          // 37377
  double EXIFApertureValue = 0;              // 37378
  double EXIFBrightnessValue = 0;            // 37379
  double EXIFExposureBiasValue = 0;          // 37380
  double EXIFMaxApertureValue = 0;           // 37381
  double EXIFSubjectDistance = 0;            // 37382
  int EXIFMeteringMode = 0;                  // 37383
  int EXIFLightSource = 0;                   // 37384
  int EXIFFlash = 0;                         // 37385
  double EXIFFocalLength = 0;                // 37386
  std::string EXIFSubsecTime;                // 37520
  std::string EXIFSubsecTimeOriginal;        // 37521
  std::string EXIFSubsecTimeDigitized;       // 37522
  std::string EXIFFlashpixVersion;           // 40960
  int EXIFColorSpace = 0;                    // 40961
  int EXIFPixelXDimension = 0;               // 40962
  int EXIFPixelYDimension = 0;               // 40963
  std::string EXIFRelatedSoundFile;          // 40964
  double EXIFFocalPlaneXResolution = 0;      // 41486
  double EXIFFocalPlaneYResolution = 0;      // 41487
  int EXIFFocalPlaneResolutionUnit = 0;      // 41488
  double EXIFExposureIndex = 0;              // 41493
  int EXIFSensingMethod = 0;                 // 41495
  int EXIFFileSource = 0;                    // 41728
  int EXIFSceneType = 0;                     // 41729
  std::string EXIFUserComment;               // 37510, text after the 8-byte code
  std::string EXIFUserCommentCode;           // 37510, the 8-byte character code

  // Every string empty, every number 0.
  void ClearEXIFValues() { *this = TIEEXIFValues(); }
};

// True when data starts with the 6-byte "Exif" header (the block must hold
// at least those 6 bytes).
bool IEIsEXIFBlock(const void* data, int64_t length);

// Text to number with the locale's decimal separator; when that fails, the
// first "," becomes "." (or else the first "." becomes ",") and the text is
// tried once more; Default when both fail.
double IEStrToFloat(const std::string& text, double defaultValue);
