/*
 * Builds a PDF in memory, one picture per page, and writes it to a stream in one go at the end.
 * IEBeginPDFFile places the catalog and a shared resource dictionary, IEAddPDFPage turns a bitmap
 * into an image stream, a content stream and a page dictionary, and IEEndPDFFile adds the page
 * tree and the document information before writing. The begin step has to come first, since the
 * later ones use the objects it places. IEWritePDFStream runs all three for a single picture and
 * turns stream errors into a refusal.
 */
#include "image/formats/pdf_writer.h"

#include <ctime>
#include <string>

#include "image/core/ie_bitmap.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/formats/page_image_data.h"
#include "platform/base/stream.h"

namespace {

using endo::image::PagePicture;

// The result is a bare owning pointer: hand it straight to an Add call, whose container then frees
// it.
TIEPDFNameObject* Name(const char* n) { return new TIEPDFNameObject(n); }
TIEPDFNumericObject* Number(double v) { return new TIEPDFNumericObject(v); }

// "D:yyyymmddhhmmss" of the local time.
std::string CreationDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char buf[64];
  // tm counts years from 1900 and months from 0, so tm_year 99 with tm_mon 0 prints as 199901.
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return buf;
}

// The image stream of a page; nullptr when a coder failed.
std::unique_ptr<TIEPDFStreamObject> MakeImage(PagePicture& page, TIOParamsVals& params, TFilterProgress& progress) {
  TIEBitmap& bmp = *page.bitmap;
  const int width = bmp.Width(), height = bmp.Height();
  auto image = std::make_unique<TIEPDFStreamObject>();
  TIEPDFDictionaryObject& d = image->Dictionary;
  d.Add("Type", Name("XObject"));
  d.Add("Subtype", Name("Image"));
  d.Add("Width", Number(width));
  d.Add("Height", Number(height));
  if (page.bilevel) {
    const uint8_t c = params.PDFCompression;
    if (c == pdfGroup4 || c == pdfGroup3) {
      image->Data = endo::image::FaxCodedRows(bmp, c == pdfGroup4, progress);
      d.Add("Filter", Name("CCITTFaxDecode"));
      auto* parms = new TIEPDFDictionaryObject;
      // The Group 3 rows after the first are all coded in two dimensions, so
      // K allows as many of them as the picture has rows.
      parms->Add("K", Number(c == pdfGroup4 ? -1 : height));
      parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
      parms->Add("Columns", Number(width));
      parms->Add("Rows", Number(height));
      parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
      parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
      parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
      // With no end-of-block code promised, a decoder stops after the number of rows given in
      // Rows, so that entry has to match the coded height.
      parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
      d.Add("DecodeParms", parms);
    } else if (c == pdfRunLength) {
      const std::vector<uint8_t> rows = endo::image::BilevelRows(bmp);
      image->Data = IERunLengthEncodeBuffer(rows.data(), static_cast<int64_t>(rows.size()));
      auto* filters = new TIEPDFArrayObject;
      filters->Add(Name("RunLengthDecode"));
      d.Add("Filter", filters);
    } else {
      // Uncompressed, also for the values that name no bilevel coding.
      image->Data = endo::image::BilevelRows(bmp);
    }
    d.Add("ColorSpace", Name("DeviceGray"));
    d.Add("BitsPerComponent", Number(1));
  } else if (params.PDFCompression == pdfJPEG) {
    image->Data = endo::image::JPEGCoded(bmp, params, progress);
    d.Add("Filter", Name("DCTDecode"));
    // The colour space follows the components the JPEG writer produced.
    switch (endo::image::JPEGComponentCount(image->Data)) {
      case 1:
        d.Add("ColorSpace", Name("DeviceGray"));
        break;
      case 4: {
        d.Add("ColorSpace", Name("DeviceCMYK"));
        auto* decode = new TIEPDFArrayObject;  // stored inverted: 255 is no ink
        for (int i = 0; i < 4; ++i) {
          decode->Add(Number(1));
          decode->Add(Number(0));
        }
        d.Add("Decode", decode);
        break;
      }
      default:
        d.Add("ColorSpace", Name("DeviceRGB"));
    }
    d.Add("BitsPerComponent", Number(8));
  } else {
    // Reached by a picture that is not bilevel under every compression value but pdfJPEG, so
    // pdfGroup4 on a colour page gives plain RGB rows.
    image->Data = endo::image::RGBRows(bmp);
    d.Add("ColorSpace", Name("DeviceRGB"));
    d.Add("BitsPerComponent", Number(8));
  }
  // The coders report failure through progress, so one check here covers all branches. The
  // half-built stream is freed before it has joined a document.
  if (progress.Aborted()) return nullptr;
  return image;
}

}  // namespace

TIEPDFHandle IEBeginPDFFile() {
  auto doc = std::make_unique<TIEPDFDocument>();
  // The catalog goes in first because the page tree and the trailer both take object 1 to be the
  // catalog.
  IEPDFAddCatalog(doc->Objects);
  auto resources = std::make_unique<TIEPDFDictionaryObject>();
  auto* procSet = new TIEPDFArrayObject;
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  resources->Add("ProcSet", procSet);
  // XObjects is a borrowed pointer into the resource dictionary, where each added page registers
  // its image. Moving resources below does not disturb it, as only the owning pointer changes
  // hands.
  doc->XObjects = static_cast<TIEPDFDictionaryObject*>(resources->Add("XObject", new TIEPDFDictionaryObject));
  doc->Resources = static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(doc->Objects, std::move(resources)));
  return doc;
}

void IEAddPDFPage(TIEPDFDocument& Document, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  PagePicture page;
  if (!endo::image::PreparePagePicture(Bitmap, Params, Params.PDFPageWidth, Params.PDFPageHeight, Progress, page))
    return;
  // Whatever can be refused comes before the first IEPDFAddObject, so a refused picture leaves the
  // document as it was.
  std::unique_ptr<TIEPDFStreamObject> image = MakeImage(page, Params, Progress);
  if (!image) return;
  const int width = page.bitmap->Width(), height = page.bitmap->Height();
  auto* imageObj = static_cast<TIEPDFStreamObject*>(IEPDFAddObject(Document.Objects, std::move(image)));
  Document.Images.push_back(imageObj);
  // Counted after the push, so the first picture is lm1. The content stream and the resource entry
  // must use the same name, or the page cannot find its image.
  const std::string k = std::to_string(Document.Images.size());

  int w = 0, h = 0;
  IEFitToBox(width, height, Params.PDFPageWidth, Params.PDFPageHeight, w, h);
  // PDF places the origin at the bottom left, so the picture is lifted by the unused height to
  // touch the top edge. A 200 by 100 picture in a 600 by 800 box becomes 600 by 300 and gives "600
  // 0 0 300 0 500 cm".
  const std::string text = "q\n" + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 " +
                           std::to_string(Params.PDFPageHeight - h) + " cm\n/lm" + k + " Do\nQ";
  auto* content = static_cast<TIEPDFStreamObject*>(IEPDFAddObject(
      Document.Objects, std::make_unique<TIEPDFStreamObject>(text.data(), static_cast<int64_t>(text.size()))));
  Document.Contents.push_back(content);
  Document.XObjects->Add("lm" + k, new TIEPDFRefObject(imageObj->ObjectNumber, 0));

  auto* mediaBox = new TIEPDFArrayObject;
  for (int v : {0, 0, Params.PDFPageWidth, Params.PDFPageHeight}) mediaBox->Add(Number(v));
  IEPDFAddPage(Document.Objects, Document.Pages, Document.Resources, mediaBox, content->ObjectNumber);
}

void IEEndPDFFile(TIEPDFHandle& Document, TStream& Stream, const TIOParamsVals& Params) {
  if (!Document) return;
  TIEPDFHandle doc = std::move(Document);  // freed however the writing ends
  IEPDFAddPagesTree(doc->Objects, doc->Pages);
  auto info = std::make_unique<TIEPDFDictionaryObject>();
  const std::pair<const char*, const std::string*> fields[] = {
      {"Title", &Params.PDFTitle},       {"Author", &Params.PDFAuthor},   {"Subject", &Params.PDFSubject},
      {"Keywords", &Params.PDFKeywords}, {"Creator", &Params.PDFCreator}, {"Producer", &Params.PDFProducer}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) info->Add(key, new TIEPDFStringObject(IEPDFTextString(*value)));
  info->Add("CreationDate", new TIEPDFStringObject(CreationDateText()));
  auto* infoObj = static_cast<TIEPDFDictionaryObject*>(IEPDFAddObject(doc->Objects, std::move(info)));
  // The stream may already hold data, so offsets are taken relative to this position. The objects
  // must be written before the trailer, because writing them records the offsets that the
  // cross-reference table lists.
  const int64_t start = Stream.Position();
  IEPDFWriteHeader(Stream);
  IEPDFWriteObjects(Stream, doc->Objects, start);
  IEPDFWriteTrailer(Stream, doc->Objects, *infoObj, start);
}

void IEWritePDFStream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, TFilterProgress& Progress) {
  if (endo::image::PageRefused(Bitmap, Params.PDFPageWidth, Params.PDFPageHeight, Progress)) return;
  TIEPDFHandle doc = IEBeginPDFFile();
  IEAddPDFPage(*doc, Bitmap, Params, Progress);
  // Without this check a refused picture would still produce a document, one with no pages.
  if (Progress.Aborted()) return;
  try {
    IEEndPDFFile(doc, Stream, Params);
  } catch (const EStreamError& e) {
    Progress.Refuse(e.what());
  }
}
