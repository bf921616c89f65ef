#pragma once
// The component's write steps of the document formats (PostScript and PDF).
#include "image/io/format_table.h"

namespace endo::image {

void WritePSSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
void WritePDFSteps(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);

}  // namespace endo::image
