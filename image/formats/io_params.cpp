/*
 * Keeps the settings and metadata that image readers and writers exchange, and manages them as one
 * unit. The constructor creates the marker, IPTC and annotation lists and then calls
 * ResetToDefaults; the palette, the EXIF data and the descriptive texts can also be cleared on
 * their own. Assign copies one object into another field by field. Resolution and orientation
 * exist twice, as plain settings and as EXIF values, and the setters write both copies, so changes
 * should go through them.
 */
#include "image/formats/io_params.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

#include "image/core/ie_bitmap.h"
#include "image/formats/tiff_annotations.h"
#include "platform/base/number_range.h"

namespace {
constexpr TRGB kWhite{255, 255, 255};

// Today's local date, time 0, as days since 30 December 1899.
double TodayAsDays() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 stand for January 2000. Building the
  // date from local fields keeps the local day, which the raw UTC time could miss by one around
  // midnight.
  const std::chrono::year_month_day ymd{std::chrono::year{local.tm_year + 1900},
                                        std::chrono::month{unsigned(local.tm_mon + 1)},
                                        std::chrono::day{unsigned(local.tm_mday)}};
  const auto days = std::chrono::sys_days{ymd}.time_since_epoch().count();
  // 1 January 2000 is 10957 days after 1970-01-01 and so gives 36526.
  return static_cast<double>(days) + 25569.0;  // 1970-01-01 is day 25569
}

// A resolution as whole dots per inch, truncated. Files may carry any
// rational: what no int can hold is clamped, and NaN counts as none (0).
// A resolution read from a file may be any double: NaN gives 0, values past
// int give its ends.
int ResolutionToDpi(double value) { return endo::ClampToInteger<int>(value); }

}  // namespace

TIOParamsVals::TIOParamsVals(TIEParamsOwner* owner) : Owner(owner) {
  // The three lists have to exist before ResetToDefaults, which calls Clear on them without a null
  // check.
  JPEGMarkers = std::make_unique<TIEMarkerList>();
  IPTCList = std::make_unique<TIEIPTCInfoList>();
  ImagingAnnotations = std::make_unique<TIEImagingAnnot>();
  ResetToDefaults();
}

// Defined here because destroying the smart pointers needs the complete types of what they own,
// and this file includes the one for TIEBitmap.
TIOParamsVals::~TIOParamsVals() = default;

// Vector and count are emptied together, since Assign takes the smaller of the two as the
// palette's length. shrink_to_fit asks for the memory back, which clear alone does not do.
void TIOParamsVals::FreePalette() {
  Palette.clear();
  Palette.shrink_to_fit();
  PaletteCount = 0;
}

void TIOParamsVals::ResetToDefaults() {
  FreePalette();
  FileName.clear();
  FileType = 0;
  BitsPerSample = 8;
  SamplesPerPixel = 3;
  NativePixelFormat = false;

  // Size and resolution come from the owner where it can supply them. With no owner, or when a
  // query returns false, the existing values stay, so they are not reset like the rest.
  if (Owner != nullptr) {
    int w = 0, h = 0;
    if (Owner->GetGraphicSize(w, h)) {
      Width = w;
      Height = h;
    }
    int dx = 0, dy = 0;
    if (Owner->GetAttachedViewDPI(dx, dy)) {
      SetDPIX(dx);
      SetDPIY(dy);
    }
  }

  GIFVersion = "GIF89a";
  GIFImageIndex = 0;
  GIFLeft = GIFTop = GIFDelay = 0;
  GIFHasTransparentColor = false;
  GIFTransparentColor = TRGB{};
  GIFInterlaced = false;
  GIFScreenWidth = GIFScreenHeight = 0;
  GIFBackground = TRGB{};
  GIFPixelAspect = 0;
  // The codec hooks are copied from the process-wide ones at this moment; installing another
  // global hook later reaches this object at its next reset.
  GIFLZWDecompress = IEGlobalGIFLZWDecompress;
  GIFLZWCompress = IEGlobalGIFLZWCompress;
  GIFImageCount = 0;
  GIFComments.clear();
  GIFDisposal = 0;

  TIFFCompression = 0;
  TIFFPhotometric = 2;
  TIFFPlanarConfiguration = 1;
  TIFFImageIndex = TIFFXPosition = TIFFYPosition = 0;
  TIFFDocumentName.clear();
  TIFFImageDescription.clear();
  TIFFPageName.clear();
  TIFFPageNumber = TIFFPageCount = 0;
  SetTIFFOrientation(1);
  TIFFLZWDecompress = IEGlobalTIFFLZWDecompress;
  TIFFLZWCompress = IEGlobalTIFFLZWCompress;
  TIFFImageCount = 0;
  TIFFApplyOrientation = false;
  TIFFJPEGQuality = 80;
  TIFFJPEGColorSpace = 2;

  JPEGColorSpace = 2;
  JPEGQuality = 80;
  JPEGDCTMethod = 0;
  JPEGOptimalHuffman = false;
  JPEGSmoothing = 0;
  JPEGProgressive = false;
  JPEGScale = 1;
  JPEGMarkers->Clear();
  JPEGScaleUsed = 1;
  JPEGOriginalWidth = JPEGOriginalHeight = 0;

  J2000ColorSpace = 1;
  J2000Rate = 1.0;
  J2000Progression = 0;
  BMPCompression = 0;
  BMPVersion = 1;
  PCXVersion = 5;
  PCXCompression = true;

  ICOImageIndex = 0;
  ICOBackground = kWhite;
  // One 64 × 64 image at 8 bits, the other slots zero. IEWriteICOStream refuses a side below 1, so
  // the spans handed to it must end before the zero slots.
  ICOSizes.fill(TIEIconSize{});
  ICOSizes[0] = TIEIconSize{64, 64};
  ICOBitCounts.fill(0);
  ICOBitCounts[0] = 8;
  CURImageIndex = CURHotSpotX = CURHotSpotY = 0;
  CURBackground = kWhite;

  PNGInterlaced = false;
  PNGBackground = TRGB{};
  PNGFilter = 0;
  PNGCompression = 5;
  TGAXOrigin = TGAYOrigin = 0;
  TGACompressed = true;
  TGAImageID.clear();
  TGAAuthor.clear();
  TGADate = TodayAsDays();
  TGAJobName.clear();
  TGAKeyColor = TRGB{};
  TGAPixelAspect = 1.0;
  TGAGamma = 2.2;
  TGAGrayscale = false;

  AVIFrameCount = AVIFrameDelay = 0;
  IPTCList->Clear();
  ImagingAnnotations->Clear();
  PXMComments.clear();
  ClearEXIF();

  PSPageWidth = 595;
  PSPageHeight = 842;
  PSCompression = 1;
  PSTitle = "No Title";
  PDFPageWidth = 595;
  PDFPageHeight = 842;
  PDFCompression = 2;
  PDFTitle.clear();
  PDFAuthor.clear();
  PDFSubject.clear();
  PDFKeywords.clear();
  PDFCreator.clear();
  PDFProducer.clear();
}

void TIOParamsVals::ClearEXIF() {
  HasEXIF = false;
  EXIFThumbnail.reset();
  ClearEXIFValues();
}

// Removes descriptive data and leaves picture size, palette, depth and coding settings as they
// are. The lists are emptied but stay allocated, so the other methods can go on using them
// unchecked.
void TIOParamsVals::ClearMetadata() {
  IPTCList->Clear();
  JPEGMarkers->Clear();
  ClearEXIF();
  GIFComments.clear();
  TIFFDocumentName.clear();
  TIFFImageDescription.clear();
  TIFFPageName.clear();
  TGAImageID.clear();
  TGAAuthor.clear();
  TGAJobName.clear();
  PXMComments.clear();
}

// Copies by hand, so a field added to the class has to be added here too. Owner is not taken over:
// each object keeps its own.
void TIOParamsVals::Assign(const TIOParamsVals& s) {
  // Self-assignment has to stop here, since vector assign must not be given iterators into the
  // same vector.
  if (&s == this) return;
  FileName = s.FileName;
  FileType = s.FileType;
  BitsPerSample = s.BitsPerSample;
  SamplesPerPixel = s.SamplesPerPixel;
  Width = s.Width;
  Height = s.Height;
  SetDPIX(s.DPIX);
  SetDPIY(s.DPIY);
  // PaletteCount entries of the source's palette (empty when it has none);
  // a count beyond what the source holds is not read past.
  const size_t entries = std::min(s.Palette.size(), size_t(std::max(s.PaletteCount, 0)));
  // A count of 16 over 256 stored colours copies 16, a count of 300 copies 256, and a negative one
  // copies none. The new count follows the copied length, so the two agree afterwards.
  Palette.assign(s.Palette.begin(), s.Palette.begin() + static_cast<std::ptrdiff_t>(entries));
  Palette.shrink_to_fit();
  PaletteCount = static_cast<int>(entries);

  TIFFCompression = s.TIFFCompression;
  TIFFImageIndex = s.TIFFImageIndex;
  TIFFPhotometric = s.TIFFPhotometric;
  TIFFPlanarConfiguration = s.TIFFPlanarConfiguration;
  TIFFXPosition = s.TIFFXPosition;
  TIFFYPosition = s.TIFFYPosition;
  TIFFDocumentName = s.TIFFDocumentName;
  TIFFImageDescription = s.TIFFImageDescription;
  TIFFPageName = s.TIFFPageName;
  TIFFPageNumber = s.TIFFPageNumber;
  TIFFPageCount = s.TIFFPageCount;
  SetTIFFOrientation(s.TIFFOrientation);
  TIFFLZWDecompress = s.TIFFLZWDecompress;
  TIFFLZWCompress = s.TIFFLZWCompress;
  TIFFApplyOrientation = s.TIFFApplyOrientation;
  TIFFJPEGQuality = s.TIFFJPEGQuality;
  TIFFJPEGColorSpace = s.TIFFJPEGColorSpace;
  TIFFImageCount = s.TIFFImageCount;

  GIFVersion = s.GIFVersion;
  GIFImageIndex = s.GIFImageIndex;
  GIFLeft = s.GIFLeft;
  GIFTop = s.GIFTop;
  GIFDelay = s.GIFDelay;
  GIFHasTransparentColor = s.GIFHasTransparentColor;
  GIFTransparentColor = s.GIFTransparentColor;
  GIFInterlaced = s.GIFInterlaced;
  GIFScreenWidth = s.GIFScreenWidth;
  GIFScreenHeight = s.GIFScreenHeight;
  GIFBackground = s.GIFBackground;
  GIFPixelAspect = s.GIFPixelAspect;
  GIFLZWDecompress = s.GIFLZWDecompress;
  GIFLZWCompress = s.GIFLZWCompress;
  GIFImageCount = s.GIFImageCount;
  GIFComments = s.GIFComments;
  GIFDisposal = s.GIFDisposal;

  JPEGColorSpace = s.JPEGColorSpace;
  JPEGQuality = s.JPEGQuality;
  JPEGDCTMethod = s.JPEGDCTMethod;
  JPEGOptimalHuffman = s.JPEGOptimalHuffman;
  JPEGSmoothing = s.JPEGSmoothing;
  JPEGProgressive = s.JPEGProgressive;
  JPEGScale = s.JPEGScale;
  JPEGMarkers->Assign(s.JPEGMarkers.get());
  JPEGScaleUsed = s.JPEGScaleUsed;
  JPEGOriginalWidth = s.JPEGOriginalWidth;
  JPEGOriginalHeight = s.JPEGOriginalHeight;

  J2000ColorSpace = s.J2000ColorSpace;
  J2000Rate = s.J2000Rate;
  J2000Progression = s.J2000Progression;
  PCXVersion = s.PCXVersion;
  PCXCompression = s.PCXCompression;
  BMPVersion = s.BMPVersion;
  BMPCompression = s.BMPCompression;

  ICOImageIndex = s.ICOImageIndex;
  ICOBackground = s.ICOBackground;
  ICOSizes = s.ICOSizes;
  ICOBitCounts = s.ICOBitCounts;
  CURImageIndex = s.CURImageIndex;
  CURHotSpotX = s.CURHotSpotX;
  CURHotSpotY = s.CURHotSpotY;
  CURBackground = s.CURBackground;
  PNGInterlaced = s.PNGInterlaced;
  PNGBackground = s.PNGBackground;
  PNGFilter = s.PNGFilter;
  PNGCompression = s.PNGCompression;
  TGAXOrigin = s.TGAXOrigin;
  TGAYOrigin = s.TGAYOrigin;
  TGACompressed = s.TGACompressed;
  TGAImageID = s.TGAImageID;
  TGAAuthor = s.TGAAuthor;
  TGADate = s.TGADate;
  TGAJobName = s.TGAJobName;
  TGAKeyColor = s.TGAKeyColor;
  TGAPixelAspect = s.TGAPixelAspect;
  TGAGamma = s.TGAGamma;
  TGAGrayscale = s.TGAGrayscale;
  AVIFrameCount = s.AVIFrameCount;
  AVIFrameDelay = s.AVIFrameDelay;

  IPTCList->Assign(s.IPTCList.get());
  ImagingAnnotations->Assign(*s.ImagingAnnotations);
  PXMComments = s.PXMComments;

  HasEXIF = s.HasEXIF;
  if (s.EXIFThumbnail) {
    if (!EXIFThumbnail) EXIFThumbnail = std::make_unique<TIEBitmap>();
    EXIFThumbnail->Assign(*s.EXIFThumbnail);
  }
  // Every EXIF value in one go; the resolution and orientation mirrors are
  // copied as values (DPIX/DPIY and TIFFOrientation were set above).
  static_cast<TIEEXIFValues&>(*this) = static_cast<const TIEEXIFValues&>(s);

  PSPageWidth = s.PSPageWidth;
  PSPageHeight = s.PSPageHeight;
  PSCompression = s.PSCompression;
  PSTitle = s.PSTitle;
  PDFPageWidth = s.PDFPageWidth;
  PDFPageHeight = s.PDFPageHeight;
  PDFCompression = s.PDFCompression;
  PDFTitle = s.PDFTitle;
  PDFAuthor = s.PDFAuthor;
  PDFSubject = s.PDFSubject;
  PDFKeywords = s.PDFKeywords;
  PDFCreator = s.PDFCreator;
  PDFProducer = s.PDFProducer;
}

// Writes the setting and its EXIF copy together; assigning DPIX alone would leave them apart.
void TIOParamsVals::SetDPIX(int Value) {
  DPIX = Value;
  EXIFXResolution = Value;
}

void TIOParamsVals::SetDPIY(int Value) {
  DPIY = Value;
  EXIFYResolution = Value;
}

// The fraction is lost in both copies: 72.9 becomes 72, and SetDPIX then writes 72 into
// EXIFXResolution too.
void TIOParamsVals::SetEXIFXResolution(double Value) { SetDPIX(ResolutionToDpi(Value)); }
void TIOParamsVals::SetEXIFYResolution(double Value) { SetDPIY(ResolutionToDpi(Value)); }

// Both orientation setters end here, so the two fields match whichever name the caller uses.
void TIOParamsVals::SetTIFFOrientation(int Value) {
  TIFFOrientation = Value;
  EXIFOrientation = Value;
}

void TIOParamsVals::SetEXIFOrientation(int Value) { SetTIFFOrientation(Value); }
