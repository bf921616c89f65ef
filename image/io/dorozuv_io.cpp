#include "image/io/dorozuv_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/formats/exif_params.h"
#include "image/formats/jpeg_filter.h"
#include "image/io/ie_direct_show.h"
#include "platform/base/stream.h"

namespace {

constexpr uint8_t kAPP1 = 225;
constexpr uint8_t kAPP13 = 237;

std::string LowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool OneOf(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (ext == e) return true;
  return false;
}

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Index of the first APP1 marker holding an EXIF block, -1 when none.
int FindEXIFMarker(const TIEMarkerList& markers) {
  for (int i = 0; i < markers.GetCount(); ++i)
    if (markers.GetMarkerType(i) == kAPP1 && IEIsEXIFBlock(markers.GetMarkerData(i), markers.GetMarkerLength(i)))
      return i;
  return -1;
}

// The 12-byte stream header: tag (5 bytes, zero padded), 3 bytes, length.
void WriteStreamHeader(TStream& stream, const char* tag, uint32_t length) {
  uint8_t h[12] = {};
  std::memcpy(h, tag, std::min<size_t>(std::strlen(tag), 5));
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(length >> (8 * i));
  stream.WriteBuffer(h, 12);
}

// A file next to the target that becomes the target only when the save
// succeeds, so that a failed save leaves the old file as it was.
class TemporarySaveFile {
 public:
  explicit TemporarySaveFile(const std::string& target) : target_(target) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".~%08x", static_cast<unsigned>(rd()));
      const std::string name = target + suffix;
      const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        name_ = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (name_.empty()) throw EFCreateError("Cannot create file \"" + target + "\". " + std::strerror(errno));
    try {
      stream_ = std::make_unique<TFileStream>(name_, fmCreate);
    } catch (...) {
      ::unlink(name_.c_str());
      throw;
    }
  }
  ~TemporarySaveFile() {
    stream_.reset();
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  TemporarySaveFile(const TemporarySaveFile&) = delete;
  TemporarySaveFile& operator=(const TemporarySaveFile&) = delete;

  TStream& Stream() { return *stream_; }
  // Closes the file and renames it over the target; false when that fails.
  bool Commit() {
    stream_.reset();
    if (::rename(name_.c_str(), target_.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  std::string target_;
  std::string name_;
  std::unique_ptr<TFileStream> stream_;
};

// Nearest-neighbour stretch of Source into Dest (allocated, same format).
void StretchNearest(TIEBitmap& source, TIEBitmap& dest) {
  const int sw = source.Width(), sh = source.Height();
  const int dw = dest.Width(), dh = dest.Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TIEPixelFormat pf = source.PixelFormat();
  std::vector<int> cols(static_cast<size_t>(dw));
  for (int x = 0; x < dw; ++x) cols[x] = static_cast<int>(static_cast<int64_t>(x) * sw / dw);
  std::vector<uint8_t> row(static_cast<size_t>(source.RowLen()));
  int lastRow = -1;
  for (int y = 0; y < dh; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * sh / dh);
    if (sy != lastRow) {  // a file-located source keeps one row mapped at a time
      std::memcpy(row.data(), source.GetScanline(sy), row.size());
      lastRow = sy;
    }
    uint8_t* d = dest.GetScanline(y);
    if (pf == ie1g) {
      for (int x = 0; x < dw; ++x) {
        const bool bit = row[cols[x] >> 3] & (0x80 >> (cols[x] & 7));
        if (bit) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
        else d[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      }
    } else {
      const int bpp = IEBitsPerPixel[pf] / 8;
      for (int x = 0; x < dw; ++x) std::memcpy(d + x * bpp, row.data() + cols[x] * bpp, static_cast<size_t>(bpp));
    }
  }
}

}  // namespace

// ---- per-format operations

// How the component runs one built-in format. A format whose filter is not in
// the library yet has no read or write procedure; its loads end with the
// abort flag set and its saves write nothing.
struct TDorozUvIO::FormatOps {
  int code;
  void (*read)(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
               std::unique_ptr<TIEMask>& mask);
  void (*write)(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave);
  bool convert24;      // encoded from a 24-bit copy unless 24-bit or 1-bit
  bool viewDpiFile;    // an attached view takes the resolution after a file load
  bool viewDpiStream;  // ... after a stream load
  bool adjustSquare;   // AutoAdjustDPI applies after a load
};

struct JPEGFormat {
  static void Read(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool paramsOnly,
                   std::unique_ptr<TIEMask>&) {
    // A JPEG stream may start with the 12-byte "JFIF" stream header, whatever
    // StreamHeaders says.
    const int64_t start = stream.Position();
    uint8_t h[12];
    const bool header = stream.Read(h, 12) == 12 && std::memcmp(h, "JFIF", 5) == 0;
    int64_t end = 0;
    if (header) end = std::min<int64_t>(start + 12 + LE32(h + 8), stream.Size());
    else stream.SetPosition(start);
    IEReadJPEGStream(stream, nullptr, bitmap, io.Params(), progress, paramsOnly, false);
    io.JPEGMetadataAfterRead(false);
    if (header) stream.SetPosition(end);
  }

  static void Write(TDorozUvIO& io, TStream& stream, TIEBitmap& bitmap, TFilterProgress& progress, bool streamSave) {
    io.JPEGMetadataBeforeWrite();
    if (!(streamSave && io.StreamHeaders())) {
      IEWriteJPEGStream(stream, bitmap, io.Params(), progress);
      return;
    }
    const int64_t start = stream.Position();
    WriteStreamHeader(stream, "", 0);
    IEWriteJPEGStream(stream, bitmap, io.Params(), progress);
    const int64_t end = stream.Position();
    stream.SetPosition(start);
    WriteStreamHeader(stream, "JFIF", static_cast<uint32_t>(end - start - 12));
    stream.SetPosition(end);
  }
};

const TDorozUvIO::FormatOps* TDorozUvIO::FindOps(int TypeCode) {
  // Built-in formats by type code; a format filter joins by filling in its
  // read and write procedures here.
  static const FormatOps table[] = {
      {ioTIFF, nullptr, nullptr, false, true, true, true},
      {ioGIF, nullptr, nullptr, false, false, false, true},
      {ioJPEG, &JPEGFormat::Read, &JPEGFormat::Write, true, true, true, true},
      {ioPCX, nullptr, nullptr, true, true, true, true},
      {ioBMP, nullptr, nullptr, false, true, false, true},
      {ioICO, nullptr, nullptr, true, true, false, true},
      {ioCUR, nullptr, nullptr, true, true, false, true},
      {ioPNG, nullptr, nullptr, false, true, true, true},
      {ioTGA, nullptr, nullptr, true, true, false, true},
      {ioPXM, nullptr, nullptr, true, false, false, true},
      {ioJP2, nullptr, nullptr, true, true, true, true},
      {ioJ2K, nullptr, nullptr, true, true, true, true},
      {ioWBMP, nullptr, nullptr, true, false, false, false},
      {ioPS, nullptr, nullptr, true, false, false, true},
      {ioPDF, nullptr, nullptr, true, false, false, true},
  };
  for (const FormatOps& ops : table)
    if (ops.code == TypeCode) return &ops;
  return nullptr;
}

// ---- construction and attachment

TDorozUvIO::TDorozUvIO(QObject* Owner) : QObject(Owner) {
  ownBitmap_ = std::make_unique<TIEBitmap>();
  workBitmap_ = ownBitmap_.get();
  ownsBitmap_ = true;
  params_ = std::make_unique<TIOParamsVals>(this);
}

TDorozUvIO::~TDorozUvIO() = default;

TIEDirectShow* TDorozUvIO::GetDirectShow() {
  if (!directShow_) {
    directShow_ = std::make_unique<TIEDirectShow>();
    if (auto* target = dynamic_cast<TIEDirectShowTarget*>(attachedView_))
      directShow_->SetNotifyTarget(target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  }
  return directShow_.get();
}

void TDorozUvIO::SetAttachedDorozUv(TIEIOAttachedView* View) {
  if (View == nullptr) {
    attachedView_ = nullptr;
    if (!ownsBitmap_) {
      ownBitmap_ = std::make_unique<TIEBitmap>();
      workBitmap_ = ownBitmap_.get();
      ownsBitmap_ = true;
      attachedBitmap_ = nullptr;
    }
    return;
  }
  ownBitmap_.reset();
  attachedView_ = View;
  workBitmap_ = View->GetIEBitmap();
  ownsBitmap_ = false;
  attachedBitmap_ = nullptr;
}

void TDorozUvIO::AttachIEBitmap(TIEBitmap* Bitmap) {
  if (Bitmap == nullptr && attachedView_ != nullptr) return;
  ownBitmap_.reset();
  ownsBitmap_ = false;
  workBitmap_ = Bitmap;
  attachedBitmap_ = Bitmap;
  if (Bitmap != nullptr) attachedView_ = nullptr;
}

TColor TDorozUvIO::Background() const {
  return attachedView_ != nullptr ? attachedView_->GetBackground() : background_;
}

void TDorozUvIO::SetBackground(TColor Color) {
  if (attachedView_ == nullptr) background_ = Color;
  else if (ForwardBackground && !attachedView_->IsThumbnailView()) attachedView_->SetBackground(Color);
}

void TDorozUvIO::SetNativePixelFormat(bool v) {
  nativePixelFormat_ = v;
  params_->NativePixelFormat = v;
}

void TDorozUvIO::SetBWMethod(uint8_t Value) {
  if (workBitmap_ != nullptr) workBitmap_->BWMethod = Value;
  bwMethod_ = Value;
}

bool TDorozUvIO::GetGraphicSize(int& Width, int& Height) {
  if (workBitmap_ == nullptr || workBitmap_->Location() != ieTBitmap) return false;
  Width = workBitmap_->Width();
  Height = workBitmap_->Height();
  return true;
}

bool TDorozUvIO::GetAttachedViewDPI(int& DPIX, int& DPIY) {
  if (attachedView_ == nullptr) return false;
  attachedView_->GetDPIXY(DPIX, DPIY);
  return true;
}

// ---- shared steps

void TDorozUvIO::FinishJob() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TDorozUvIO::UpdateAttached() {
  if (attachedView_ != nullptr) {
    attachedView_->Update();
    attachedView_->NotifyImageChanged();
  }
}

bool TDorozUvIO::CheckBitmap(unsigned AllowedFormats) {
  if (workBitmap_ == nullptr) return false;
  if (AllowedFormats == 0) return true;
  return (AllowedFormats & (1u << workBitmap_->PixelFormat())) != 0;
}

TFilterProgress TDorozUvIO::MakeProgress() {
  TFilterProgress p;
  p.OnProgress = OnProgress;
  p.Sender = this;
  p.AbortFlag = &AbortFlag;
  return p;
}

void TDorozUvIO::ApplyDefaultResolution() {
  if (params_->DPIX < 2) params_->SetDPIX(IEDefaultDPIX);
  if (params_->DPIY < 2) params_->SetDPIY(IEDefaultDPIY);
}

TIEBitmap& TDorozUvIO::BitmapForSave(bool convert24, std::unique_ptr<TIEBitmap>& copy) {
  const TIEPixelFormat pf = workBitmap_->PixelFormat();
  if (!convert24 || pf == ie24RGB || pf == ie1g || workBitmap_->IsEmpty()) return *workBitmap_;
  // The caller's image stays as it is; the writer gets a converted copy.
  copy = std::make_unique<TIEBitmap>();
  copy->Assign(*workBitmap_);
  copy->SetPixelFormat(ie24RGB);
  return *copy;
}

void TDorozUvIO::NotAvailable() {
  AbortFlag = true;
  FinishJob();
}

void TDorozUvIO::JPEGMetadataAfterRead(bool applyDefaultResolution) {
  TIOParamsVals& p = *params_;
  const TIEMarkerList& markers = *p.JPEGMarkers;
  const int iptc = markers.IndexOf(kAPP13);
  if (iptc >= 0) p.IPTCList->LoadFromBuffer(markers.GetMarkerData(iptc), markers.GetMarkerLength(iptc));
  const int exif = FindEXIFMarker(markers);
  if (exif >= 0) {
    // The EXIF resolution, when the block carries one, replaces the JPEG
    // header's (a header density of exactly 1 × 1 says "no resolution");
    // EXIF values in centimetres are turned into inches.
    const uint8_t* data = markers.GetMarkerData(exif);
    const int length = markers.GetMarkerLength(exif);
    TIEEXIFReadResult raw;
    IEReadEXIFBlockData(data, length, raw);
    const int headerX = p.DPIX, headerY = p.DPIY;
    if (IELoadEXIFBlock(data, length, p) == 1) {
      const double factor = raw.values.EXIFResolutionUnit == 3 ? 2.54 : 1.0;
      const double xres = raw.values.EXIFXResolution, yres = raw.values.EXIFYResolution;
      p.SetDPIX(xres > 0 ? static_cast<int>(xres * factor) : headerX);
      p.SetDPIY(yres > 0 ? static_cast<int>(yres * factor) : headerY);
    }
  }
  if (applyDefaultResolution) ApplyDefaultResolution();
}

void TDorozUvIO::JPEGMetadataBeforeWrite() {
  TIOParamsVals& p = *params_;
  TIEMarkerList& markers = *p.JPEGMarkers;
  if (p.IPTCList->UserChanged) {
    const std::vector<uint8_t> block = p.IPTCList->SaveToBuffer(true);
    const int at = markers.IndexOf(kAPP13);
    if (!block.empty()) {
      if (at >= 0) markers.SetMarker(at, kAPP13, static_cast<int>(block.size()), block.data());
      else markers.AddMarker(kAPP13, block.data(), static_cast<int>(block.size()));
    } else if (at >= 0) {
      markers.DeleteMarker(at);
    }
  }
  if (p.HasEXIF) {
    const std::vector<uint8_t> block = IESaveEXIFBlock(p);
    // Only an EXIF APP1 is replaced; another APP1 (an XMP packet) stays.
    const int at = FindEXIFMarker(markers);
    if (at >= 0) markers.SetMarker(at, kAPP1, static_cast<int>(block.size()), block.data());
    else markers.AddMarker(kAPP1, block.data(), static_cast<int>(block.size()));
  }
}

// ---- per-format bodies

void TDorozUvIO::LoadFormatStream(const FormatOps& ops, TStream& Stream, bool FromFile) {
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  if (!CheckBitmap()) {
    FinishJob();
    return;
  }
  try {
    params_->ClearMetadata();
    workBitmap_->RemoveAlphaChannel();
    std::unique_ptr<TIEMask> mask;
    if (ops.read != nullptr) ops.read(*this, Stream, *workBitmap_, progress, false, mask);
    else AbortFlag = true;  // no filter for this format in the library
    ApplyDefaultResolution();
    if (mask) {
      workBitmap_->GetAlphaChannel()->CopyFromMask(mask.get());
      mask.reset();
    }
    if (autoAdjustDPI_ && ops.adjustSquare) AdjustToSquarePixels();
    if (attachedView_ != nullptr && (FromFile ? ops.viewDpiFile : ops.viewDpiStream))
      attachedView_->SetDPIXY(params_->DPIX, params_->DPIY);
    params_->FileName.clear();
    params_->FileType = ops.code;
    UpdateAttached();
  } catch (...) {
    FinishJob();  // the job ends; the error goes on to the caller
    throw;
  }
  FinishJob();
}

void TDorozUvIO::LoadFormatFile(const FormatOps& ops, const std::string& FileName) {
  AbortFlag = true;
  if (!CheckBitmap()) {
    FinishJob();
    return;
  }
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (...) {
    FinishJob();
    throw;
  }
  AbortFlag = false;
  LoadFormatStream(ops, *file, true);
  params_->FileName = FileName;
}

void TDorozUvIO::SaveFormatStream(const FormatOps& ops, TStream& Stream) {
  AbortFlag = false;
  if (!CheckBitmap() || ops.write == nullptr) {
    AbortFlag = true;  // nothing to save, or no writer: nothing is written
    FinishJob();
    return;
  }
  try {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap& bitmap = BitmapForSave(ops.convert24, copy);
    TFilterProgress progress = MakeProgress();
    ops.write(*this, Stream, bitmap, progress, true);
  } catch (...) {
    FinishJob();
    throw;
  }
  FinishJob();
}

void TDorozUvIO::SaveFormatFile(const FormatOps& ops, const std::string& FileName) {
  AbortFlag = true;
  if (!CheckBitmap() || ops.write == nullptr) {
    FinishJob();  // no bitmap or no writer: no file is created
    return;
  }
  try {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap& bitmap = BitmapForSave(ops.convert24, copy);
    TemporarySaveFile file(FileName);
    AbortFlag = false;
    TFilterProgress progress = MakeProgress();
    ops.write(*this, file.Stream(), bitmap, progress, false);
    if (!AbortFlag && !file.Commit()) AbortFlag = true;
  } catch (...) {
    AbortFlag = true;
    FinishJob();
    throw;
  }
  FinishJob();
}

// ---- registry paths

void TDorozUvIO::LoadRegistered(TIEFormatEntry* Entry, TStream* Stream, const std::string& FileName,
                                bool CatchErrors) {
  params_->FileName.clear();
  params_->FileType = 0;
  params_->ClearMetadata();
  if (Entry == nullptr || Entry->ReadProc == nullptr) {
    NotAvailable();
    return;
  }
  AbortFlag = true;
  if (!CheckBitmap()) {
    FinishJob();
    return;
  }
  try {
    std::unique_ptr<TFileStream> file;
    if (Stream == nullptr) {
      file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
      Stream = file.get();
      params_->FileName = FileName;
    }
    AbortFlag = false;
    params_->FileType = Entry->TypeCode;
    TFilterProgress progress = MakeProgress();
    if (CatchErrors) {
      try {
        Entry->ReadProc(*Stream, *workBitmap_, *params_, progress, false);
      } catch (const std::exception&) {
        AbortFlag = true;  // a registered reader's failure is the job's result
      }
    } else {
      Entry->ReadProc(*Stream, *workBitmap_, *params_, progress, false);
    }
    if (!AbortFlag) {
      if (autoAdjustDPI_) AdjustToSquarePixels();
      if (attachedView_ != nullptr) attachedView_->SetDPIXY(params_->DPIX, params_->DPIY);
    }
    UpdateAttached();
  } catch (...) {
    FinishJob();
    throw;
  }
  FinishJob();
}

void TDorozUvIO::SaveRegisteredStream(TIEFormatEntry* Entry, TStream& Stream) {
  if (Entry == nullptr || Entry->WriteProc == nullptr) {
    AbortFlag = true;
    return;
  }
  AbortFlag = false;
  if (!CheckBitmap()) {
    AbortFlag = true;
    FinishJob();
    return;
  }
  try {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap& bitmap = BitmapForSave(true, copy);
    params_->FileType = Entry->TypeCode;
    TFilterProgress progress = MakeProgress();
    const int64_t before = Stream.Position();
    Entry->WriteProc(Stream, bitmap, *params_, progress);
    if (Stream.Position() == before) AbortFlag = true;  // the entry wrote nothing
  } catch (...) {
    FinishJob();
    throw;
  }
  FinishJob();
}

void TDorozUvIO::SaveRegisteredFile(TIEFormatEntry* Entry, const std::string& FileName) {
  if (Entry == nullptr || Entry->WriteProc == nullptr) {
    AbortFlag = true;
    return;
  }
  AbortFlag = true;
  if (!CheckBitmap()) {
    FinishJob();
    return;
  }
  try {
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap& bitmap = BitmapForSave(true, copy);
    TemporarySaveFile file(FileName);
    AbortFlag = false;
    params_->FileName = FileName;
    params_->FileType = Entry->TypeCode;
    TFilterProgress progress = MakeProgress();
    Entry->WriteProc(file.Stream(), bitmap, *params_, progress);
    if (file.Stream().Size() == 0) AbortFlag = true;  // the entry wrote nothing: no empty file
    if (!AbortFlag && !file.Commit()) AbortFlag = true;
  } catch (...) {
    AbortFlag = true;
    FinishJob();
    throw;
  }
  FinishJob();
}

// ---- public dispatch

void TDorozUvIO::LoadJPEGFile(const std::string& FileName) { LoadFormatFile(*FindOps(ioJPEG), FileName); }
void TDorozUvIO::LoadJPEGStream(TStream& Stream) { LoadFormatStream(*FindOps(ioJPEG), Stream, false); }
void TDorozUvIO::SaveJPEGFile(const std::string& FileName) { SaveFormatFile(*FindOps(ioJPEG), FileName); }
void TDorozUvIO::SaveJPEGStream(TStream& Stream) { SaveFormatStream(*FindOps(ioJPEG), Stream); }

void TDorozUvIO::LoadFile(const std::string& FileName) {
  if (workBitmap_ == nullptr) return;
  if (FileName.empty()) {
    NotAvailable();
    return;
  }
  if (LowerText(FileName.substr(0, 7)) == "http://") {
    NotAvailable();  // loading from a web address is not part of the library yet
    return;
  }
  const std::string ext = "." + IEExtractExtension(FileName);
  int code = ioUnknown;
  if (OneOf(ext, {".jpg", ".jpeg", ".jpe"})) code = ioJPEG;
  else if (ext == ".jp2") code = ioJP2;
  else if (OneOf(ext, {".j2k", ".jpc", ".j2c"})) code = ioJ2K;
  else if (ext == ".png") code = ioPNG;
  else if (OneOf(ext, {".tif", ".tiff", ".fax", ".g3n", ".g3f"})) code = ioTIFF;
  else if (ext == ".pcx") code = ioPCX;
  else if (ext == ".gif") code = ioGIF;
  else if (OneOf(ext, {".wmf", ".emf"})) {
    NotAvailable();  // metafile import is not part of the library yet
    return;
  } else if (OneOf(ext, {".bmp", ".dib", ".rle"})) code = ioBMP;
  else if (ext == ".cur") code = ioCUR;
  else if (ext == ".ico") code = ioICO;
  else if (OneOf(ext, {".tga", ".targa", ".vda", ".icb", ".vst", ".win"})) code = ioTGA;
  else if (OneOf(ext, {".pxm", ".ppm", ".pgm", ".pbm"})) code = ioPXM;
  else if (ext == ".wbmp") code = ioWBMP;
  else if (ext == ".avi") {
    NotAvailable();  // AVI frame reading is not part of the library yet
    return;
  }
  if (code != ioUnknown) {
    LoadFormatFile(*FindOps(code), FileName);
    return;
  }
  LoadRegistered(IEFindFormatByExtension(IEExtractExtension(FileName)), nullptr, FileName, true);
}

void TDorozUvIO::SaveFile(const std::string& FileName) {
  if (FileName.empty()) return;
  const std::string ext = "." + IEExtractExtension(FileName);
  int code = ioUnknown;
  if (OneOf(ext, {".jpg", ".jpeg", ".jpe"})) code = ioJPEG;
  else if (ext == ".jp2") code = ioJP2;
  else if (OneOf(ext, {".j2k", ".jpc", ".j2c"})) code = ioJ2K;
  else if (ext == ".pcx") code = ioPCX;
  else if (ext == ".gif") code = ioGIF;
  else if (OneOf(ext, {".tif", ".tiff", ".fax", ".g3f", ".g3n"})) code = ioTIFF;
  else if (ext == ".png") code = ioPNG;
  else if (OneOf(ext, {".bmp", ".dib", ".rle"})) code = ioBMP;
  else if (OneOf(ext, {".tga", ".targa", ".vda", ".icb", ".vst", ".win"})) code = ioTGA;
  else if (OneOf(ext, {".pxm", ".pbm", ".pgm", ".ppm"})) code = ioPXM;
  else if (ext == ".ico") code = ioICO;
  else if (ext == ".wbmp") code = ioWBMP;
  else if (OneOf(ext, {".ps", ".eps"})) code = ioPS;
  else if (ext == ".pdf") code = ioPDF;
  if (code != ioUnknown) {
    SaveFormatFile(*FindOps(code), FileName);
    return;
  }
  SaveRegisteredFile(IEFindFormatByExtension(IEExtractExtension(FileName)), FileName);
}

void TDorozUvIO::LoadFileOfType(const std::string& FileName, int TypeCode) {
  if ((TypeCode >= 1 && TypeCode <= 8) || (TypeCode >= 11 && TypeCode <= 14) || TypeCode == 16) {
    LoadFormatFile(*FindOps(TypeCode), FileName);
    return;
  }
  if (TypeCode == ioWMF || TypeCode == ioEMF) {
    NotAvailable();  // metafile import is not part of the library yet
    return;
  }
  LoadRegistered(IEFindFormatRecord(TypeCode), nullptr, FileName, false);
}

void TDorozUvIO::LoadStreamOfType(TStream& Stream, int TypeCode) {
  if ((TypeCode >= 1 && TypeCode <= 8) || (TypeCode >= 11 && TypeCode <= 14) || TypeCode == 16) {
    LoadFormatStream(*FindOps(TypeCode), Stream, false);
    return;
  }
  LoadRegistered(TypeCode == 0 ? nullptr : IEFindFormatRecord(TypeCode), &Stream, std::string(), false);
}

void TDorozUvIO::LoadStream(TStream& Stream) {
  const int code = IEFindStreamFormat(Stream);  // restores the position
  if (code == ioWBMP) {
    LoadRegistered(IEFindFormatRecord(code), &Stream, std::string(), false);
    return;
  }
  LoadStreamOfType(Stream, code);
}

void TDorozUvIO::SaveStreamOfType(TStream& Stream, int TypeCode) {
  if ((TypeCode >= 1 && TypeCode <= 6) || TypeCode == 8 || (TypeCode >= 11 && TypeCode <= 14) || TypeCode == 16 ||
      TypeCode == 17 || TypeCode == 18) {
    SaveFormatStream(*FindOps(TypeCode), Stream);
    return;
  }
  SaveRegisteredStream(IEFindFormatRecord(TypeCode), Stream);
}

// ---- parameter reads

void TDorozUvIO::ReadParamsOfType(TStream& Stream, int TypeCode) {
  TIOParamsVals& p = *params_;
  TFilterProgress progress;
  progress.AbortFlag = &AbortFlag;
  AbortFlag = false;
  try {
    TIEBitmap scratch;  // a parameters-only read touches no pixels
    TIEBitmap& bitmap = workBitmap_ != nullptr ? *workBitmap_ : scratch;
    const FormatOps* ops = FindOps(TypeCode);
    TIEFormatEntry* entry = IEFindFormatRecord(TypeCode);
    if (ops != nullptr && ops->read != nullptr) {
      std::unique_ptr<TIEMask> mask;
      ops->read(*this, Stream, bitmap, progress, true, mask);
    } else if (ops == nullptr && entry != nullptr && entry->ReadProc != nullptr) {
      entry->ReadProc(Stream, bitmap, p, progress, true);
    } else {
      AbortFlag = true;  // nothing in the library reads this format
    }
  } catch (const std::exception&) {
    AbortFlag = true;  // a parameters read reports failure as file type 0
  }
  if (AbortFlag) p.FileType = 0;
}

void TDorozUvIO::ReadFileParamsOfType(const std::string& FileName, int TypeCode) {
  TIOParamsVals& p = *params_;
  p.FileType = TypeCode;
  p.ClearMetadata();
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError&) {
    AbortFlag = true;
    p.FileType = 0;
  }
  if (file) ReadParamsOfType(*file, TypeCode);
  p.FileName = FileName;
  file.reset();
  FinishJob();
}

void TDorozUvIO::ReadFileParams(const std::string& FileName) {
  ReadFileParamsOfType(FileName, IEFindFileFormat(FileName, true));
}

void TDorozUvIO::ReadStreamParamsOfType(TStream& Stream, int TypeCode) {
  params_->FileType = TypeCode;
  params_->ClearMetadata();
  ReadParamsOfType(Stream, TypeCode);
  FinishJob();
}

void TDorozUvIO::ReadStreamParams(TStream& Stream) { ReadStreamParamsOfType(Stream, IEFindStreamFormat(Stream)); }

// ---- square pixels

void TDorozUvIO::AdjustToSquarePixels() {
  TIOParamsVals& p = *params_;
  if (p.DPIX == p.DPIY || p.DPIX <= 0 || p.DPIY <= 0 || workBitmap_ == nullptr || workBitmap_->IsEmpty()) return;
  TIEBitmap& bmp = *workBitmap_;
  int newWidth = bmp.Width(), newHeight = bmp.Height();
  if (bmp.Height() < bmp.Width()) {
    newHeight = static_cast<int>(static_cast<double>(bmp.Height()) / p.DPIY * p.DPIX);
    p.DPIY = p.DPIX;
    p.Height = newHeight;
  } else {
    newWidth = static_cast<int>(static_cast<double>(bmp.Width()) / p.DPIX * p.DPIY);
    p.DPIX = p.DPIY;
    p.Width = newWidth;
  }
  if (newWidth <= 0 || newHeight <= 0) return;
  std::unique_ptr<TIEBitmap> alpha;
  if (bmp.HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(*bmp.GetAlphaChannel());
  }
  TIEBitmap resized;
  TIEBitmapKernels& kernels = IEBitmapKernels();
  if (filteredAdjustDPI_ && kernels.ResampleRGB24 != nullptr) {
    TIEBitmap source;
    source.Assign(bmp);
    source.RemoveAlphaChannel();
    if (source.PixelFormat() != ie24RGB) source.SetPixelFormat(ie24RGB);
    resized.Allocate(newWidth, newHeight, ie24RGB);
    kernels.ResampleRGB24(source, resized, rfFastLinear);
  } else {
    resized.Allocate(newWidth, newHeight, bmp.PixelFormat());
    for (int i = 0; i < bmp.PaletteCount(); ++i) resized.SetPaletteEntry(i, IEPackRGB(bmp.GetPaletteEntry(i)));
    StretchNearest(bmp, resized);
  }
  bmp.Assign(resized);
  if (alpha) StretchNearest(*alpha, *bmp.GetAlphaChannel());
}
