#pragma once
// TIOParamsVals: the per-image parameter block of the image library. Readers
// fill it with what they found in a file (size, depth, resolution, palette,
// format header values, metadata); writers take from it how to write. Fields
// are public and read and written directly by the filters; a few setters keep
// two fields in step (resolution and orientation with their EXIF mirrors).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "image/core/exif_block.h"
#include "image/core/ie_types.h"
#include "image/core/iptc_list.h"
#include "image/core/jpeg_markers.h"
#include "image/formats/filter_contract.h"

class TIEBitmap;
class TIEImagingAnnot;

// What a parameter block asks of its owner (the I/O component) at a reset.
class TIEParamsOwner {
 public:
  virtual ~TIEParamsOwner() = default;
  // Size of the graphic the owner shows; false when it has none.
  virtual bool GetGraphicSize(int& Width, int& Height) = 0;
  // Resolution of the attached view; false when no view is attached.
  virtual bool GetAttachedViewDPI(int& DPIX, int& DPIY) = 0;
};

// One icon size to write.
struct TIEIconSize {
  int Width = 0;
  int Height = 0;
};

// The EXIF values are inherited, so that Params.EXIFMake and the other EXIF
// fields are fields of the block itself.
class TIOParamsVals : public TIEEXIFValues {
 public:
  explicit TIOParamsVals(TIEParamsOwner* Owner);
  ~TIOParamsVals();
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  // Owning I/O component, nullptr for a free-standing block.
  TIEParamsOwner* const Owner;

  // --- common image header
  int BitsPerSample = 0;
  int SamplesPerPixel = 0;
  int Width = 0;
  int Height = 0;
  int DPIX = 0;  // written through SetDPIX
  int DPIY = 0;  // written through SetDPIY
  int FileType = 0;

  // --- TIFF
  uint8_t TIFFCompression = 0;
  int TIFFImageIndex = 0;
  uint8_t TIFFPhotometric = 0;
  int TIFFPlanarConfiguration = 0;
  int TIFFXPosition = 0;
  int TIFFYPosition = 0;
  std::string TIFFDocumentName;
  std::string TIFFImageDescription;
  std::string TIFFPageName;
  int TIFFPageNumber = 0;
  int TIFFPageCount = 0;
  int TIFFOrientation = 0;  // written through SetTIFFOrientation
  TTIFFLZWDecompFunc TIFFLZWDecompress = nullptr;
  TTIFFLZWCompFunc TIFFLZWCompress = nullptr;
  bool TIFFApplyOrientation = false;
  int TIFFJPEGQuality = 0;
  uint8_t TIFFJPEGColorSpace = 0;

  // --- GIF
  std::string GIFVersion;
  int GIFImageIndex = 0;
  int GIFLeft = 0;
  int GIFTop = 0;
  int GIFDelay = 0;
  bool GIFHasTransparentColor = false;
  TRGB GIFTransparentColor{};
  bool GIFInterlaced = false;
  int GIFScreenWidth = 0;
  int GIFScreenHeight = 0;
  TRGB GIFBackground{};
  int GIFPixelAspect = 0;
  std::vector<std::string> GIFComments;
  uint8_t GIFDisposal = 0;
  TGIFLZWDecompFunc GIFLZWDecompress = nullptr;
  TGIFLZWCompFunc GIFLZWCompress = nullptr;

  // --- JPEG
  uint8_t JPEGColorSpace = 0;  // 0 RGB, 1 grey, 2 YCbCr, 3 CMYK, 4 YCbCrK
  int JPEGQuality = 0;         // 1..100
  uint8_t JPEGDCTMethod = 0;   // 0 integer slow, 1 integer fast, 2 float
  bool JPEGOptimalHuffman = false;
  int JPEGSmoothing = 0;
  bool JPEGProgressive = false;
  uint8_t JPEGScale = 0;  // 0 fit to Width × Height; 1..4 scale 1/1, 1/2, 1/4, 1/8
  std::unique_ptr<TIEMarkerList> JPEGMarkers;
  int JPEGScaleUsed = 0;
  int JPEGWarningCount = 0;
  int JPEGLastWarning = 0;
  int JPEGOriginalWidth = 0;
  int JPEGOriginalHeight = 0;

  // --- JPEG 2000, PCX, BMP
  uint8_t J2000ColorSpace = 0;
  double J2000Rate = 0;
  uint8_t J2000Progression = 0;
  int PCXVersion = 0;
  bool PCXCompression = false;
  uint8_t BMPVersion = 0;
  uint8_t BMPCompression = 0;

  // --- ICO, CUR, PNG
  int ICOImageIndex = 0;
  TRGB ICOBackground{};
  int CURImageIndex = 0;
  int CURHotSpotX = 0;
  int CURHotSpotY = 0;
  TRGB CURBackground{};
  bool PNGInterlaced = false;
  TRGB PNGBackground{};
  uint8_t PNGFilter = 0;
  int PNGCompression = 0;

  // --- Targa
  int TGAXOrigin = 0;
  int TGAYOrigin = 0;
  bool TGACompressed = false;
  std::string TGAImageID;
  std::string TGAAuthor;
  double TGADate = 0;  // days since 30 December 1899
  std::string TGAJobName;
  TRGB TGAKeyColor{};
  double TGAPixelAspect = 0;
  double TGAGamma = 0;
  bool TGAGrayscale = false;

  // --- metadata lists
  std::unique_ptr<TIEIPTCInfoList> IPTCList;
  // TIFF imaging annotations of the page, carried from reader to writer.
  std::unique_ptr<TIEImagingAnnot> ImagingAnnotations;
  std::vector<std::string> PXMComments;

  // --- EXIF (the values themselves are inherited from TIEEXIFValues)
  bool HasEXIF = false;
  std::unique_ptr<TIEBitmap> EXIFThumbnail;

  // --- AVI, PostScript, PDF, general
  int AVIFrameCount = 0;
  int AVIFrameDelay = 0;
  int PSPageWidth = 0;
  int PSPageHeight = 0;
  uint8_t PSCompression = 0;
  std::string PSTitle;
  int PDFPageWidth = 0;
  int PDFPageHeight = 0;
  uint8_t PDFCompression = 0;
  std::string PDFTitle, PDFAuthor, PDFSubject, PDFKeywords, PDFCreator, PDFProducer;
  bool NativePixelFormat = false;
  std::string FileName;
  std::vector<TRGB> Palette;  // PaletteCount entries, empty when none
  int PaletteCount = 0;
  int GIFImageCount = 0;
  int TIFFImageCount = 0;
  std::array<TIEIconSize, 16> ICOSizes{};
  std::array<int, 16> ICOBitCounts{};

  // --- operations
  void ResetToDefaults();
  void ClearEXIF();
  void ClearMetadata();
  void Assign(const TIOParamsVals& Source);

  void SetDPIX(int Value);
  void SetDPIY(int Value);
  void SetEXIFXResolution(double Value);
  void SetEXIFYResolution(double Value);
  void SetTIFFOrientation(int Value);
  void SetEXIFOrientation(int Value);
  // Frees the palette (nil, 0 entries).
  void FreePalette();
};
