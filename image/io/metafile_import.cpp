// Metafile import of the I/O component: a WMF or EMF picture rendered by the
// platform's metafile player into a 24-bit image over the background colour,
// with an alpha channel that marks where the picture drew.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/job_end.h"
#include "image/metafile/metafile_player.h"

namespace {

// Largest side of an imported picture, in pixels.
constexpr int64_t kMaxImportSide = 16000;

}  // namespace

void TDorozUvIO::ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha) {
  if (QueueJob(iejMetafile, [=, this] { ImportMetafile(FileName, Width, Height, WithAlpha); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  if (Width == 0 || Height == 0) return;  // nothing to import
  if (!CheckBitmap()) return;
  params_->ClearMetadata();
  std::optional<endo::metafile::Metafile> picture;
  try {
    picture.emplace(endo::metafile::Metafile::Load(FileName));
  } catch (const endo::metafile::MetafileError& e) {
    progress.Refuse(e.what());
    return;
  }
  // Sizes in 64 bits: a side derived from the other keeps the aspect.
  const int64_t pw = picture->Width(), ph = picture->Height();
  int64_t w = pw, h = ph;
  if (Width >= 0 && Height >= 0) {
    w = Width;
    h = Height;
  } else if (Width < 0 && Height >= 0) {
    w = int64_t(Height) * pw / ph;
    h = Height;
  } else if (Height < 0 && Width >= 0) {
    h = int64_t(Width) * ph / pw;
    w = Width;
  }
  if (w <= 0 || h <= 0) {
    progress.Refuse("the picture comes out " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return;
  }
  if (w > kMaxImportSide || h > kMaxImportSide) {
    if (w < h) {
      w = std::max<int64_t>(1, w * kMaxImportSide / h);
      h = kMaxImportSide;
    } else {
      h = std::max<int64_t>(1, h * kMaxImportSide / w);
      w = kMaxImportSide;
    }
  }
  if (!IEPixelsWithinLimit(w, h, progress)) return;

  // One rendering on a transparent image gives both the colours (laid over
  // the background) and where the picture drew: no key colour is lost.
  QImage drawn(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (drawn.isNull()) {
    progress.Refuse("no memory for a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    return;
  }
  drawn.fill(Qt::transparent);
  {
    QPainter painter(&drawn);
    picture->Play(painter, QRect(0, 0, static_cast<int>(w), static_cast<int>(h)));
  }
  const TColor bg = Background();
  QImage colour(drawn.size(), QImage::Format_RGB888);
  colour.fill(QColor(int(bg & 0xFF), int((bg >> 8) & 0xFF), int((bg >> 16) & 0xFF)));
  {
    QPainter painter(&colour);
    painter.drawImage(0, 0, drawn);
  }

  TIOParamsVals& p = *params_;
  p.FileName = FileName;
  p.FileType = picture->Kind() == endo::metafile::MetafileKind::Emf ? ioEMF : ioWMF;
  p.BitsPerSample = 8;
  p.SamplesPerPixel = 3;
  p.Width = static_cast<int>(w);
  p.Height = static_cast<int>(h);
  p.SetDPIX(IEDefaultDPIX);
  p.SetDPIY(IEDefaultDPIY);
  p.FreePalette();
  if (attachedView_ != nullptr) attachedView_->SetDPIXY(p.DPIX, p.DPIY);

  TIEBitmap& bmp = *workBitmap_;
  bmp.Allocate(static_cast<int>(w), static_cast<int>(h), ie24RGB);
  for (int y = 0; y < h; ++y) {
    const uchar* s = colour.constScanLine(y);
    uint8_t* d = bmp.GetScanline(y);
    for (int x = 0; x < w; ++x, s += 3, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  bmp.RemoveAlphaChannel();
  if (WithAlpha) {
    TIEBitmap& alpha = *bmp.GetAlphaChannel();
    for (int y = 0; y < h; ++y) {
      const QRgb* s = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
      uint8_t* d = alpha.GetScanline(y);
      for (int x = 0; x < w; ++x) d[x] = qAlpha(s[x]) != 0 ? 255 : 0;
    }
    bmp.SyncFull();
  }
  UpdateAttached();
}
