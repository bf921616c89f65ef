/*
 * Connects the PostScript and PDF writers to the component. The step functions pass the
 * component's parameters to the filter, while the save calls either queue themselves or go through
 * the format table to the shared save bodies. The close functions finish a multi-page document
 * that is still open and then drop it.
 */
#include "image/io/document_io_steps.h"

#include "image/formats/pdf_writer.h"
#include "image/formats/ps_writer.h"
#include "image/io/dorozuv_io.h"
#include "platform/base/stream.h"

namespace endo::image {

void WritePSSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWritePSStream(stream, bitmap, io.Params(), progress);
}

void WritePDFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool) {
  IEWritePDFStream(stream, bitmap, io.Params(), progress);
}

}  // namespace endo::image

void TDorozUvIO::SavePSFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SavePSFile(FileName); })) return;
  SaveFormatFile(*endo::image::FindFormatRow(ioPS), FileName);
}

void TDorozUvIO::SavePSStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { SavePSStream(Stream); })) return;
  SaveFormatStream(*endo::image::FindFormatRow(ioPS), Stream);
}

void TDorozUvIO::SavePDFFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SavePDFFile(FileName); })) return;
  SaveFormatFile(*endo::image::FindFormatRow(ioPDF), FileName);
}

void TDorozUvIO::SavePDFStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { SavePDFStream(Stream); })) return;
  SaveFormatStream(*endo::image::FindFormatRow(ioPDF), Stream);
}

// The trailer is written only when both the document and its stream exist, but both are released
// in either case, so a second call does nothing. A stream error is kept in AbortFlag and
// AbortReason and not thrown, which matters because the destructor calls this too.
void TDorozUvIO::ClosePSDocument() {
  if (openPSDocument_ && openPSStream_) {
    try {
      IEEndPSFile(openPSDocument_, *openPSStream_);
    } catch (const EStreamError& e) {
      AbortFlag = true;  // the trailer could not be written
      AbortReason = e.what();
    }
  }
  openPSDocument_.reset();
  openPSStream_.reset();
}

void TDorozUvIO::ClosePDFDocument() {
  if (openPDFDocument_ && openPDFStream_) {
    try {
      // Finishing a PDF also needs params_, so this must run while the component's parameters
      // still exist.
      IEEndPDFFile(openPDFDocument_, *openPDFStream_, *params_);
    } catch (const EStreamError& e) {
      AbortFlag = true;
      AbortReason = e.what();
    }
  }
  openPDFDocument_.reset();
  openPDFStream_.reset();
}
