// TIEBitmap and the host bitmap (QImage): the ieTBitmap location, copies to
// and from QImage, and drawing into a QImage. The only place where the
// bitmap meets Qt; the plain bitmap reaches the host bitmap through the
// operations this file installs when it is linked.
#include <QImage>
#include <algorithm>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"

namespace {

// Mono and Indexed8 hosts carry a colour table that the callers set afterwards, since a bare
// QImage of these formats does not say which colours its indexes mean. A format not listed gives
// Format_Invalid, which HostReshape turns into a null host.
QImage::Format HostFormatFor(TIEPixelFormat pf) {
  switch (pf) {
    case ie1g:
      return QImage::Format_Mono;
    case ie8p:
    case ie8g:
    case ie16g:
      return QImage::Format_Indexed8;
    case ie24RGB:
      return QImage::Format_BGR888;
    default:
      return QImage::Format_Invalid;
  }
}

// Identity table: index i shows as grey i, so grey bytes can sit in an Indexed8 host unchanged and
// Qt still paints them as grey.
QList<QRgb> GreyRamp() {
  QList<QRgb> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = qRgb(i, i, i);
  return ramp;
}

// The order matters: a 0 bit is black and a 1 bit is white. CopyFromTBitmap tests a Mono image for
// exactly these two entries before it accepts it as ie1g.
QList<QRgb> BlackWhite() { return QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}; }

}  // namespace

// The host-bitmap operations of the plain bitmap, bound to this file's.
struct TIEHostBitmapLibrary {
  // Static forwarders, because the operations table holds plain function pointers and a non-static
  // member function cannot be stored as one.
  static void Release(TIEBitmap& b) { b.HostRelease(); }
  static void Allocate(TIEBitmap& b) { b.HostAllocate(); }
  static void Reshape(TIEBitmap& b, int Width, int Height, TIEPixelFormat PixelFormat) {
    b.HostReshape(Width, Height, PixelFormat);
  }
  static void Sync(TIEBitmap& b) { b.HostSync(); }
  static void SyncPalette(TIEBitmap& b) { b.HostSyncPalette(); }
  static void AssignInto(TIEBitmap& Dest, TIEBitmap& Source) { Dest.HostAssignInto(Source); }
};

namespace {

// The entries are matched to the fields of TIEHostBitmapOps by position. Several of them share one
// signature, so two swapped entries would still compile; keep this order in step with the
// declaration.
constexpr TIEHostBitmapOps kQtHostBitmap = {
    &TIEHostBitmapLibrary::Release, &TIEHostBitmapLibrary::Allocate,    &TIEHostBitmapLibrary::Reshape,
    &TIEHostBitmapLibrary::Sync,    &TIEHostBitmapLibrary::SyncPalette, &TIEHostBitmapLibrary::AssignInto,
};

// Installs the operations when the program starts (before any bitmap can
// hold a host bitmap, since only this file makes one).
struct InstallHostBitmap {
  // The table is constexpr and therefore ready before any constructor runs, so its address can be
  // handed over during static initialisation, whatever the order of the files.
  InstallHostBitmap() { IESetHostBitmapOps(&kQtHostBitmap); }
} const kInstallHostBitmap;

}  // namespace

// An image taken in by EncapsulateTBitmap belongs to its caller and is only let go here.
// hostNotOwned_ is left as it is; the places that create a new QImage set it back to false.
void TIEBitmap::HostRelease() {
  if (host_ && !hostNotOwned_) delete host_;
  host_ = nullptr;
}

// Caches one pointer per row into the host's pixels. The non-const scanLine first detaches a
// QImage that shares its data, so the pointers lead to this host's own copy. Whatever may detach
// or replace the buffer makes them stale and has to be followed by another call.
void TIEBitmap::RebuildRowCache() {
  rowCache_.clear();
  if (!host_ || host_->isNull()) return;
  rowCache_.resize(static_cast<size_t>(host_->height()));
  for (int y = 0; y < host_->height(); ++y) rowCache_[static_cast<size_t>(y)] = host_->scanLine(y);
}

void TIEBitmap::HostAllocate() {
  if (pixelFormat_ == ie32f) throw Exception("ie32f pixel format not allowed when Location=ieTBitmap");
  ReshapeHostBitmap(width_, height_, pixelFormat_);
}

// Brings the host to the given size and format, then derives the bitmap's own fields from it. The
// order counts: image first, then colour table, then fields, and the row cache last, because
// setting a colour table can move the pixels.
void TIEBitmap::HostReshape(int Width, int Height, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ie32f) throw Exception("ie32f pixel format not allowed when Location=ieTBitmap");
  // The host has no 16-bit grey here, so the bitmap itself becomes ie8g, and pixelFormat_ below
  // records that.
  if (PixelFormat == ie16g) PixelFormat = ie8g;
  if (!host_) {
    host_ = new QImage();
    hostNotOwned_ = false;
  }
  QImage::Format fmt = HostFormatFor(PixelFormat);
  if (fmt == QImage::Format_Invalid || Width <= 0 || Height <= 0) {
    *host_ = QImage();
  } else if (host_->format() == fmt && !host_->isNull()) {
    // With the format unchanged the old pixels survive: copy crops to the new size, or pads with
    // zero where it is larger. Going from 100 × 80 to 120 × 60 keeps the first 60 rows and adds 20
    // zero columns on the right.
    if (host_->width() != Width || host_->height() != Height) *host_ = host_->copy(0, 0, Width, Height);
  } else {
    // A change of format does not carry the old pixels over. The new image is made before the old
    // one is replaced, so host_ still holds its former image when the allocation throws.
    QImage fresh(Width, Height, fmt);
    if (fresh.isNull()) throw EOutOfMemory("Not enough memory for the host bitmap");
    *host_ = std::move(fresh);
  }
  if (fmt == QImage::Format_Mono) host_->setColorTable(BlackWhite());
  if (fmt == QImage::Format_Indexed8) {
    // A full palette of 256 entries outlives the reshape and is put into the host. With any other
    // count the palette is instead read back from the host's colour table, and entries beyond the
    // table's end stay black.
    if (PixelFormat == ie8p && paletteCount_ == 256) {
      SyncTBitmapPalette();
    } else if (PixelFormat == ie8g) {
      host_->setColorTable(GreyRamp());
    } else if (PixelFormat == ie8p) {
      palette_.assign(256, TRGB{0, 0, 0});
      paletteCount_ = 256;
      QList<QRgb> table = host_->colorTable();
      for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
        palette_[i] = TRGB{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i]))};
      SyncTBitmapPalette();
    }
  }
  // Formats other than ie8p hold no palette. HostSync relies on this: a count of zero together
  // with ie8g is how it knows an Indexed8 host as grey.
  if (PixelFormat != ie8p) {
    palette_.clear();
    paletteCount_ = 0;
  }
  location_ = ieTBitmap;
  pixelFormat_ = PixelFormat;  // Indexed8 hosts both ie8p and ie8g: the host cannot tell
  // A null host has no size of its own, so the requested one is kept with negatives raised to 0: a
  // request for 0 × 50 leaves width 0, height 50, row length 0 and an empty row cache.
  width_ = host_->isNull() ? std::max(Width, 0) : host_->width();
  height_ = host_->isNull() ? std::max(Height, 0) : host_->height();
  bitCount_ = IEBitsPerPixel[pixelFormat_];
  rowLen_ = host_->isNull() ? 0 : host_->bytesPerLine();
  full_ = false;
  RebuildRowCache();
}

// Takes over changes made directly to the QImage, whose size, format or pixel buffer may no longer
// match the fields here. Does nothing unless the bitmap is in the ieTBitmap location and has a
// host.
void TIEBitmap::HostSync() {
  if (location_ != ieTBitmap || !host_) return;
  TIEPixelFormat pf;
  switch (host_->format()) {
    case QImage::Format_Mono:
      pf = ie1g;
      break;
    case QImage::Format_Indexed8:
      // Indexed8 alone does not tell grey from palette. It counts as ie8g for an alpha channel, or
      // when the bitmap already was ie8g with no palette; otherwise it is ie8p.
      pf = isAlphaChannel_ ? ie8g : (paletteCount_ == 0 && pixelFormat_ == ie8g ? ie8g : ie8p);
      break;
    default:
      pf = ie24RGB;
      break;
  }
  if (!host_->isNull() && pf == ie24RGB && host_->format() != QImage::Format_BGR888) {
    // Painting may hand back another format: keep the rows in ours.
    *host_ = host_->convertToFormat(QImage::Format_BGR888);
  }
  int w = host_->isNull() ? 0 : host_->width(), h = host_->isNull() ? 0 : host_->height();
  if (w != width_ || h != height_ || pf != pixelFormat_) {
    width_ = w;
    height_ = h;
    pixelFormat_ = pf;
    bitCount_ = IEBitsPerPixel[pf];
    rowLen_ = host_->isNull() ? 0 : host_->bytesPerLine();
    // The alpha channel is allocated again at the host's size, because drawing reads it with the
    // same row and column numbers as the picture.
    if (alpha_) alpha_->Allocate(w, h, ie8g);
    RebuildRowCache();
  }
  // Even with size and format unchanged, the QImage may have detached or been given a new buffer.
  // Comparing the first row's address shows this without walking all rows; constScanLine is used
  // so that the check itself causes no detach.
  if (height_ > 0 && !rowCache_.empty() && host_->constScanLine(0) != rowCache_[0]) RebuildRowCache();
  if (height_ > 0 && rowCache_.empty()) RebuildRowCache();
}

void TIEBitmap::HostSyncPalette() {
  if (location_ != ieTBitmap || !host_ || paletteCount_ < 1 || host_->format() != QImage::Format_Indexed8) return;
  QList<QRgb> table(paletteCount_);
  for (int i = 0; i < paletteCount_; ++i) table[i] = qRgb(palette_[i].r, palette_[i].g, palette_[i].b);
  // Setting the table may detach the image and move its pixels, hence the rebuilt row cache right
  // after.
  host_->setColorTable(table);
  RebuildRowCache();
}

void TIEBitmap::HostAssignInto(TIEBitmap& Source) {
  TIEPixelFormat pf = Source.GetPixelFormat();
  ReshapeHostBitmap(Source.GetWidth(), Source.GetHeight(), pf);
  // The palette is copied after the reshape, since the reshape may clear it or replace it with the
  // host's own table. Copied earlier, it could be lost.
  if (pf == ie8p) {
    palette_ = Source.palette_;
    paletteCount_ = Source.paletteCount_;
    SyncTBitmapPalette();
  }
  CopyAllRows(Source, *this);
  full_ = Source.full_;
}

void TIEBitmap::Assign(const QImage& Source) { CopyFromTBitmap(Source); }

// Builds the result in a local image and moves it into Dest at the end, so Dest keeps its old
// content if an exception ends the copy. An empty bitmap gives a null QImage.
void TIEBitmap::CopyToTBitmap(QImage& Dest) {
  TIEPixelFormat pf = GetPixelFormat();
  int w = GetWidth(), h = GetHeight();
  if (pf == ieNull || w <= 0 || h <= 0) {
    Dest = QImage();
    return;
  }
  QImage out(w, h, HostFormatFor(pf));
  if (out.isNull()) throw EOutOfMemory("Not enough memory for the host bitmap");
  ScopedAccess reading(*this, kAccessRead);
  switch (pf) {
    case ie1g:
      out.setColorTable(BlackWhite());
      break;
    case ie8p: {
      QList<QRgb> table(256);
      for (int i = 0; i < 256; ++i) {
        TRGB c = GetPaletteEntry(i);
        table[i] = qRgb(c.r, c.g, c.b);
      }
      out.setColorTable(table);
      break;
    }
    case ie8g:
    case ie16g:
    case ie32f:
      out.setColorTable(GreyRamp());
      break;
    default:
      break;
  }
  if (pf == ie32f) {
    out = QImage(w, h, QImage::Format_Indexed8);
    out.setColorTable(GreyRamp());
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = GetScanline(y);
    uint8_t* d = out.scanLine(y);
    if (pf == ie16g) {
      // Keeps the high byte of each little-endian 16-bit sample: 0x1234 is stored as 34 12 and
      // gives 0x12.
      for (int x = 0; x < w; ++x) d[x] = s[x * 2 + 1];
    } else if (pf == ie32f) {
      const float* f = reinterpret_cast<const float*>(s);
      for (int x = 0; x < w; ++x) {
        float v = f[x] * 255.0f;
        d[x] = static_cast<uint8_t>(v <= 0 ? 0 : (v >= 255 ? 255 : static_cast<int>(v)));
      }
    } else {
      // The two row lengths may differ in padding, as QImage aligns its rows to 4 bytes; the
      // shorter one bounds the copy on both sides.
      std::memcpy(d, s, static_cast<size_t>(std::min<int64_t>(rowLen_, out.bytesPerLine())));
    }
  }
  Dest = std::move(out);
}

// Fills a separate bitmap, then adopts its storage, so the present pixels stay until the copy is
// complete. A null Source changes nothing.
void TIEBitmap::CopyFromTBitmap(const QImage& Source) {
  if (Source.isNull()) return;
  // A host-located bitmap first gets the picture in memory and then copies it into its host. The
  // inner call sees ieMemory and so takes the path below instead of recursing again. Source is
  // fully read before the host changes.
  if (location_ == ieTBitmap) {
    TIEBitmap built;
    built.location_ = ieMemory;
    built.MemoryThreshold = INT64_MAX;
    built.CopyFromTBitmap(Source);
    AssignIntoHost(built);
    full_ = false;
    return;
  }
  int w = Source.width(), h = Source.height();
  TIEBitmap built;
  PrepareLike(built);
  QImage::Format f = Source.format();
  QImage src = Source;
  TIEPixelFormat pf;
  switch (f) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
      // Format_MonoLSB has its leftmost pixel in the lowest bit; converting to Mono puts it in the
      // highest, the order that the row copy below expects. f keeps its old value, which is why
      // both formats share one case there.
      if (f == QImage::Format_MonoLSB) src = Source.convertToFormat(QImage::Format_Mono);
      QList<QRgb> t = src.colorTable();
      // Only a table of black then white fits ie1g, which has no palette. Any other two colours,
      // white before black included, become ie8p so that the colours are kept.
      bool monochrome = t.size() >= 2 && t[0] == qRgb(0, 0, 0) && t[1] == qRgb(255, 255, 255);
      pf = monochrome ? ie1g : ie8p;
      break;
    }
    case QImage::Format_Indexed8:
      pf = ie8p;
      break;
    case QImage::Format_Grayscale8:
      pf = ie8g;
      break;
    default:
      pf = ie24RGB;
      break;
  }
  built.Allocate(w, h, pf);
  built.Access = kAccessWrite;
  QList<QRgb> table = src.colorTable();
  if (pf == ie8p) {
    for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
      built.palette_[i] = TRGB{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i]))};
  }
  // Formats without a direct row layout of ours go through BGR888.
  if (pf == ie24RGB && f != QImage::Format_BGR888 && f != QImage::Format_RGB555 && f != QImage::Format_RGB16 &&
      f != QImage::Format_RGB32 && f != QImage::Format_ARGB32) {
    src = Source.convertToFormat(QImage::Format_BGR888);
    // f has to follow src, as the row loop chooses its reader by f and would otherwise misread the
    // converted rows.
    f = QImage::Format_BGR888;
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = src.constScanLine(y);
    uint8_t* d = built.GetScanline(y);
    switch (f) {
      case QImage::Format_Mono:
      case QImage::Format_MonoLSB:
        if (pf == ie1g)
          std::memcpy(d, s, static_cast<size_t>(std::min<int64_t>(built.rowLen_, src.bytesPerLine())));
        else
          for (int x = 0; x < w; ++x) d[x] = IEGetBit(s, x) ? 1 : 0;
        break;
      case QImage::Format_Indexed8:
      case QImage::Format_Grayscale8:
        std::memcpy(d, s, static_cast<size_t>(w));
        break;
      case QImage::Format_RGB555: {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(s);
        for (int x = 0; x < w; ++x) {
          uint16_t v = p[x];
          // Five bits are shifted up to eight with the low bits left at zero, so 31 becomes 248
          // and 16 becomes 128. Blue goes to the first byte and red to the third.
          d[x * 3 + 2] = uint8_t(((v >> 10) & 31) << 3);
          d[x * 3 + 1] = uint8_t(((v >> 5) & 31) << 3);
          d[x * 3 + 0] = uint8_t((v & 31) << 3);
        }
        break;
      }
      case QImage::Format_RGB16: {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(s);
        for (int x = 0; x < w; ++x) {
          uint16_t v = p[x];
          d[x * 3 + 2] = uint8_t((v >> 11) << 3);
          // Green has six bits in this format and is shifted by two: 63 becomes 252.
          d[x * 3 + 1] = uint8_t(((v >> 5) & 63) << 2);
          d[x * 3 + 0] = uint8_t((v & 31) << 3);
        }
        break;
      }
      case QImage::Format_RGB32:
      case QImage::Format_ARGB32: {
        const QRgb* p = reinterpret_cast<const QRgb*>(s);
        for (int x = 0; x < w; ++x) {
          d[x * 3 + 0] = uint8_t(qBlue(p[x]));
          d[x * 3 + 1] = uint8_t(qGreen(p[x]));
          d[x * 3 + 2] = uint8_t(qRed(p[x]));
        }
        break;
      }
      default:
        std::memcpy(d, s, static_cast<size_t>(w) * 3);
        break;
    }
  }
  built.ReleaseMappedRows();
  built.Access = Access;
  built.full_ = false;
  AdoptStorage(built);
}

// Makes the bitmap work on the caller's QImage. With FreeFirst the current picture is dropped even
// when Bitmap is null; without it a null Bitmap leaves everything as it was.
void TIEBitmap::EncapsulateTBitmap(QImage* Bitmap, bool FreeFirst) {
  if (FreeFirst) FreeImage();
  if (!Bitmap) return;
  if (!FreeFirst) FreeImage();
  host_ = Bitmap;
  // The caller stays the owner, so the QImage has to outlive its use here; HostRelease will not
  // delete it.
  hostNotOwned_ = true;
  location_ = ieTBitmap;
  // The conversion changes the caller's own image in place. It comes before the fields and the row
  // cache are read, as they must describe the converted buffer.
  if (Bitmap->format() != QImage::Format_Mono && Bitmap->format() != QImage::Format_Indexed8 &&
      Bitmap->format() != QImage::Format_BGR888)
    *Bitmap = Bitmap->convertToFormat(QImage::Format_BGR888);
  width_ = Bitmap->width();
  height_ = Bitmap->height();
  pixelFormat_ = Bitmap->format() == QImage::Format_Mono       ? ie1g
                 : Bitmap->format() == QImage::Format_Indexed8 ? (isAlphaChannel_ ? ie8g : ie8p)
                                                               : ie24RGB;
  if (pixelFormat_ == ie8p) {
    palette_.assign(256, TRGB{0, 0, 0});
    paletteCount_ = 256;
    QList<QRgb> table = Bitmap->colorTable();
    for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
      palette_[i] = TRGB{uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])), uint8_t(qRed(table[i]))};
  }
  bitCount_ = IEBitsPerPixel[pixelFormat_];
  rowLen_ = Bitmap->isNull() ? 0 : Bitmap->bytesPerLine();
  RebuildRowCache();
}

// Moves a picture held in memory or in a file into a host first, and makes an empty QImage if
// there still is none, so the result is not null. The bitmap keeps its hold on the pointer;
// HostSync picks up what the caller changes through it.
QImage* TIEBitmap::GetVclBitmap() {
  if (location_ == ieMemory || location_ == ieFile) SetLocation(ieTBitmap);
  if (!host_) {
    host_ = new QImage();
    hostNotOwned_ = false;
  }
  return host_;
}

void TIEBitmap::RenderToTBitmap(QImage& Dest, std::vector<uint8_t*>* RowPtrs, std::vector<int>* ColMap,
                                std::vector<int>* RowMap, const TIERect* ClipRect, int DestX, int DestY, int DestW,
                                int DestH, int SrcX, int SrcY, int SrcW, int SrcH, bool UseAlpha, bool RepeatRows,
                                int Transparency, TResampleFilter ZoomFilter, bool FreeCaches, uint8_t BlendOp) {
  if (Dest.isNull()) return;
  if (Dest.format() != QImage::Format_BGR888) Dest = Dest.convertToFormat(QImage::Format_BGR888);
  std::vector<uint8_t*> rows;
  std::vector<uint8_t*>* useRows = RowPtrs;
  // A non-empty RowPtrs is used as it stands, so it must hold one pointer per row into Dest's
  // present buffer. An empty one is filled for the next call when FreeCaches is false, and
  // otherwise the pointers last for this call only.
  if (!useRows || useRows->empty()) {
    rows.resize(static_cast<size_t>(Dest.height()));
    for (int y = 0; y < Dest.height(); ++y) rows[static_cast<size_t>(y)] = Dest.scanLine(y);
    if (RowPtrs && !FreeCaches) *RowPtrs = rows;
    useRows = &rows;
  }
  TRenderTarget target{useRows->data(), Dest.width(), Dest.height()};
  RenderToRows(target, nullptr, ColMap, RowMap, ClipRect, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH, UseAlpha,
               RepeatRows, Transparency, ZoomFilter, FreeCaches, BlendOp);
}

void TIEBitmap::RenderToTBitmap(QImage& Dest, int DestX, int DestY, int DestW, int DestH, int SrcX, int SrcY, int SrcW,
                                int SrcH, bool UseAlpha, int Transparency, TResampleFilter ZoomFilter,
                                uint8_t BlendOp) {
  RenderToTBitmap(Dest, nullptr, nullptr, nullptr, nullptr, DestX, DestY, DestW, DestH, SrcX, SrcY, SrcW, SrcH,
                  UseAlpha, false, Transparency, ZoomFilter, true, BlendOp);
}
