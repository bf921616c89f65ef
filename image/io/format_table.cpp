/*
 * Keeps one constant row per image format and answers lookups by walking the rows from the top, so
 * the first match wins and row order matters. A type code, a load extension or a save extension
 * leads to the same kind of row, whose function pointers and flags tell the caller which steps
 * exist and what applies around them. Load, save and registry lists are separate, so a format can
 * be loadable without being savable. Nothing is written after start-up, and the returned pointers
 * stay valid for the life of the program.
 */
#include "image/io/format_table.h"

#include "image/io/document_io_steps.h"
#include "image/io/format_registry.h"
#include "image/io/format_steps.h"

namespace endo::image {

namespace {

// Option sets shared by several rows.
constexpr unsigned kLoadSave = kLoadOperation | kLoadAfterDetection | kSaveOperation | kRegistered;
// Groups two bits, so Has(kViewDpi) is true when either one is set; test the single flags to tell
// file loads from stream loads.
constexpr unsigned kViewDpi = kViewDpiAfterFileLoad | kViewDpiAfterStreamLoad;

// Registry order. A format whose filter is not in the library yet has no read
// or write step: its loads end with the abort flag set, its saves write nothing.
constexpr FormatRow kRows[] = {
    {ioTIFF, "TIFF Bitmap", "tif;tiff;fax;g3n;g3f", "tif;tiff;fax;g3f;g3n", "TIF;TIFF;FAX;G3N;G3F", ppTIFF,
     &ReadTIFFSteps, &WriteTIFFSteps, kLoadSave | kViewDpi | kSquarePixelsAfterLoad},
    {ioGIF, "CompuServe Bitmap", "gif", "gif", "GIF", ppGIF, &ReadGIFSteps, &WriteGIFSteps,
     kLoadSave | kSquarePixelsAfterLoad},
    {ioJPEG, "JPEG Bitmap", "jpg;jpeg;jpe", "jpg;jpeg;jpe", "JPG;JPEG;JPE", ppJPEG, &ReadJPEGSteps, &WriteJPEGSteps,
     kLoadSave | kConvertTo24 | kViewDpi | kSquarePixelsAfterLoad},
    {ioPCX, "PaintBrush", "pcx", "pcx", "PCX", ppPCX, &ReadPCXSteps, &WritePCXSteps,
     kLoadSave | kConvertTo24 | kViewDpi | kSquarePixelsAfterLoad},
    {ioBMP, "Windows Bitmap", "bmp;dib;rle", "bmp;dib;rle", "BMP;DIB;RLE", ppBMP, &ReadBMPSteps, &WriteBMPSteps,
     kLoadSave | kViewDpiAfterFileLoad | kSquarePixelsAfterLoad},
    {ioICO, "Windows Icon", "ico", "ico", "ICO", 0, &ReadICOSteps, &WriteICOSteps,
     kLoadSave | kConvertTo24 | kViewDpiAfterFileLoad | kSquarePixelsAfterLoad},
    {ioCUR, "Windows Cursor", "cur", "", "CUR", 0, &ReadCURSteps, nullptr,
     kLoadOperation | kLoadAfterDetection | kRegistered | kConvertTo24 | kViewDpiAfterFileLoad |
         kSquarePixelsAfterLoad},
    {ioPNG, "Portable Network Graphics", "png", "png", "PNG", ppPNG, &ReadPNGSteps, &WritePNGSteps,
     kLoadSave | kViewDpi | kSquarePixelsAfterLoad},
    {ioWMF, "Windows Metafile", "wmf", "", "WMF", 0, nullptr, nullptr, kRegistered | kMetafile},
    {ioEMF, "Enhanced Windows Metafile", "emf", "", "EMF", 0, nullptr, nullptr, kRegistered | kMetafile},
    // ".win" loads and saves as Targa but is not in the registry's list,
    // which has ".pix" instead.
    {ioTGA, "Targa Bitmap", "tga;targa;vda;icb;vst;win", "tga;targa;vda;icb;vst;win", "TGA;TARGA;VDA;ICB;VST;PIX",
     ppTGA, &ReadTGASteps, &WriteTGASteps, kLoadSave | kConvertTo24 | kViewDpiAfterFileLoad | kSquarePixelsAfterLoad},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "pxm;ppm;pgm;pbm", "pxm;pbm;pgm;ppm", "PXM;PPM;PGM;PBM", 0,
     &ReadPXMSteps, &WritePXMSteps, kLoadSave | kConvertTo24 | kSquarePixelsAfterLoad},
    // WBMP content found by detection loads through the registry entry.
    {ioWBMP, "Wireless Bitmap", "wbmp", "wbmp", "WBMP", 0, &ReadWBMPSteps, &WriteWBMPSteps,
     kLoadOperation | kSaveOperation | kRegistered | kConvertTo24},
    {ioJP2, "JPEG2000", "jp2", "jp2", "JP2", ppJ2000, &ReadJ2000Steps, &WriteJP2Steps,
     kLoadSave | kConvertTo24 | kViewDpi | kSquarePixelsAfterLoad},
    {ioJ2K, "JPEG2000 Code Stream", "j2k;jpc;j2c", "j2k;jpc;j2c", "J2K;JPC;J2C", ppJ2000, &ReadJ2000Steps,
     &WriteJ2KSteps, kLoadSave | kConvertTo24 | kViewDpi | kSquarePixelsAfterLoad},
    {ioPS, "PostScript Level 2", "", "ps;eps", "PS;EPS", 0, nullptr, &WritePSSteps,
     kSaveOperation | kRegistered | kConvertTo24},
    {ioPDF, "Adobe PDF", "", "pdf", "PDF", 0, nullptr, &WritePDFSteps, kSaveOperation | kRegistered | kConvertTo24},
    {ioAVI, "", "avi", "", "", 0, nullptr, nullptr, kVideoFrames},
};

}  // namespace

// Compares whole items, not prefixes: in "jpg;jpeg;jpe" the item "jpe" fails against "jpg" and
// "jpeg" and matches the last piece.
bool ListHas(std::string_view list, std::string_view item) {
  // A name without an extension must match no row, even if a list held an empty piece between two
  // separators.
  if (item.empty()) return false;
  while (!list.empty()) {
    const size_t end = list.find(';');
    if (list.substr(0, end) == item) return true;
    // The last piece has no separator. Without this break, npos + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

std::span<const FormatRow> FormatRows() { return kRows; }

const FormatRow* FindFormatRow(int typeCode) {
  for (const FormatRow& row : kRows)
    if (row.typeCode == typeCode) return &row;
  return nullptr;
}

// Rows with an empty load list, such as PostScript and PDF, are not found here. "win" finds the
// Targa row, while "pix" finds none because it stands in the registry list alone.
const FormatRow* FindLoadRow(std::string_view extension) {
  for (const FormatRow& row : kRows)
    if (ListHas(row.loadExtensions, extension)) return &row;
  return nullptr;
}

// Cursor, metafile and AVI rows have an empty save list, so their extensions give nullptr here
// although FindLoadRow finds them.
const FormatRow* FindSaveRow(std::string_view extension) {
  for (const FormatRow& row : kRows)
    if (ListHas(row.saveExtensions, extension)) return &row;
  return nullptr;
}

}  // namespace endo::image
