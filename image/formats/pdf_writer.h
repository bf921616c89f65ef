#pragma once
// PDF writer: a PDF 1.4 document with one picture per page (type code 18),
// fitted into the page box from its top-left corner. A document is built in
// three steps so that pages can be added one after another: begin, add page
// (any number of times), end. Nothing reaches the stream before the end
// step: the document is kept as objects and written whole at the end.
//
// The writer raises nothing of its own: a refused picture or page size, a
// coder failure and a short write set the abort flag with a reason.
#include <memory>
#include <vector>

#include "image/formats/pdf_objects.h"

class TStream;
class TIEBitmap;
class TIOParamsVals;
struct TFilterProgress;

// PDFCompression values.
enum : uint8_t { pdfNone = 0, pdfRunLength = 1, pdfGroup4 = 2, pdfGroup3 = 3, pdfJPEG = 4 };

// An open document. Objects are numbered in the order of addition: the
// catalog (1), the shared resource dictionary (2), per page the image, its
// content stream and its page dictionary, at the end the page tree and the
// information dictionary.
struct TIEPDFDocument {
  TIEPDFObjectList Objects;  // owns every object below
  TIEPDFPageList Pages;
  std::vector<TIEPDFStreamObject*> Images;
  std::vector<TIEPDFStreamObject*> Contents;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* XObjects = nullptr;  // the resources' "XObject" entry
};
using TIEPDFHandle = std::unique_ptr<TIEPDFDocument>;

TIEPDFHandle IEBeginPDFFile();
// Adds the picture and its page; a refused picture adds nothing.
void IEAddPDFPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
// Writes the document at the stream position (offsets count from there) and
// frees it; an empty handle does nothing. A short write raises EWriteError.
void IEEndPDFFile(TIEPDFHandle& Document, TStream& Stream, const TIOParamsVals& Params);
// Begin, one page, end. Nothing is written for a refused picture.
void IEWritePDFStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress);
