// Metafile import of the I/O component.
#include "image/io/dorozuv_io.h"
#include "image/io/job_end.h"

void TDorozUvIO::ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha) {
  if (QueueJob(iejMetafile, [=, this] { ImportMetafile(FileName, Width, Height, WithAlpha); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  progress.Refuse("metafile import is not available");
}
