/*
 * Loads, saves and reads parameters for one work bitmap, which belongs to the component, to an
 * attached view or to the caller. Load and save calls offer themselves to QueueJob, directly or in
 * the body they call, and otherwise run at once. They pick a format table row or a registry entry,
 * and the shared bodies run its reader or writer. Results come back through AbortFlag, AbortReason
 * and params_, while a local JobEnd takes care of ending the job. After a load, resolution, alpha
 * channel and view are brought into line with the new image.
 */
#include "image/io/dorozuv_io.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_resample.h"
#include "image/formats/pdf_writer.h"
#include "image/formats/ps_writer.h"
#include "image/io/ie_acquisition.h"
#include "image/io/ie_direct_show.h"
#include "image/io/job_end.h"
#include "platform/base/atomic_file.h"
#include "platform/base/stream.h"
#include "platform/video/avi_file.h"

namespace {

using endo::image::FormatRow;

std::string LowerText(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 127 go through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- construction and attachment

TDorozUvIO::TDorozUvIO(QObject* Owner) : QObject(Owner) {
  // workBitmap_ is the plain pointer that loads and saves use. ownsBitmap_ says whether it points
  // at ownBitmap_ or at a bitmap that somebody else must keep alive.
  ownBitmap_ = std::make_unique<TIEBitmap>();
  workBitmap_ = ownBitmap_.get();
  ownsBitmap_ = true;
  params_ = std::make_unique<TIOParamsVals>(this);
  twainParams_ = std::make_unique<TIETWainParams>(this);
}

TDorozUvIO::~TDorozUvIO() {
  // Jobs use the bitmap, the parameters and the open documents, so they must be over before
  // anything is closed. The listener goes as well, because its callback holds this object's
  // pointer.
  WaitJobs(false);
  StopWorker();
  CloseAVIFile();
  ClosePSDocument();
  ClosePDFDocument();
  if (attachedView_ != nullptr && listenerHandle_ != nullptr) attachedView_->RemoveBitmapListener(listenerHandle_);
}

TIEDirectShow* TDorozUvIO::GetDirectShow() {
  // Created on first use. The cast gives null when there is no view or when the view does not take
  // DirectShow messages, and then no notify target is set.
  if (!directShow_) {
    directShow_ = std::make_unique<TIEDirectShow>();
    if (auto* target = dynamic_cast<TIEDirectShowTarget*>(attachedView_))
      directShow_->SetNotifyTarget(target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  }
  return directShow_.get();
}

void TDorozUvIO::SetAttachedDorozUv(TIEIOAttachedView* View) {
  std::lock_guard viewLock(viewLock_);
  // The old registration is removed before anything else changes, so the component listens to one
  // view at a time.
  if (attachedView_ != nullptr && listenerHandle_ != nullptr) attachedView_->RemoveBitmapListener(listenerHandle_);
  listenerHandle_ = nullptr;
  if (View == nullptr) {
    attachedView_ = nullptr;
    // The new bitmap is empty; the view's image is not copied. A component that already owns its
    // bitmap keeps it, image included, while one working on a caller's bitmap lets go of that too.
    if (!ownsBitmap_) {
      ownBitmap_ = std::make_unique<TIEBitmap>();
      workBitmap_ = ownBitmap_.get();
      ownsBitmap_ = true;
      attachedBitmap_ = nullptr;
    }
    return;
  }
  // Attaching frees the component's own bitmap together with its image. From here on the view owns
  // the work bitmap.
  ownBitmap_.reset();
  attachedView_ = View;
  workBitmap_ = View->GetIEBitmap();
  ownsBitmap_ = false;
  attachedBitmap_ = nullptr;
  listenerHandle_ =
      View->AddBitmapListener([this](TIEIOAttachedView* Sender, bool Destroying) { SyncWithView(Sender, Destroying); });
}

void TDorozUvIO::SyncWithView(TIEIOAttachedView* Sender, bool Destroying) {
  std::lock_guard viewLock(viewLock_);
  // A notice from a view that is no longer the attached one must not change the work bitmap.
  if (Sender != attachedView_) return;
  if (Destroying) {
    // The view frees the listener record itself.
    listenerHandle_ = nullptr;
    // With the handle already cleared, the call skips RemoveBitmapListener. It takes viewLock_ a
    // second time on the same thread, so that lock has to be recursive.
    SetAttachedDorozUv(nullptr);
    return;
  }
  // The view may have switched to another bitmap object, so the pointer is fetched again. A null
  // answer leaves the current one in place.
  if (TIEBitmap* b = attachedView_->GetIEBitmap()) workBitmap_ = b;
}

// Null is ignored while a view is attached; without a view it leaves the component with no work
// bitmap, which is why the other methods test for null. Attaching a real bitmap detaches the view
// first, and the own bitmap created by that step is freed again here. The caller keeps ownership
// of Bitmap.
void TDorozUvIO::AttachIEBitmap(TIEBitmap* Bitmap) {
  if (Bitmap == nullptr && attachedView_ != nullptr) return;
  if (Bitmap != nullptr && attachedView_ != nullptr) SetAttachedDorozUv(nullptr);
  ownBitmap_.reset();
  ownsBitmap_ = false;
  workBitmap_ = Bitmap;
  attachedBitmap_ = Bitmap;
}

TColor TDorozUvIO::Background() const {
  return attachedView_ != nullptr ? attachedView_->GetBackground() : background_;
}

// With a view attached, background_ is left alone and the colour reaches the view only if
// ForwardBackground is set and it is not a thumbnail view. Loads that set a background from the
// file, such as PNG and GIF, pass through this test.
void TDorozUvIO::SetBackground(TColor Color) {
  if (attachedView_ == nullptr)
    background_ = Color;
  else if (ForwardBackground && !attachedView_->IsThumbnailView())
    attachedView_->SetBackground(Color);
}

void TDorozUvIO::SetNativePixelFormat(bool v) {
  nativePixelFormat_ = v;
  // The filters are handed params_ and not the component's field, so both copies must change
  // together.
  params_->NativePixelFormat = v;
}

void TDorozUvIO::SetBWMethod(uint8_t Value) {
  // The value is also kept in bwMethod_, so it is not lost when there is no bitmap at the moment.
  if (workBitmap_ != nullptr) workBitmap_->BWMethod = Value;
  bwMethod_ = Value;
}

bool TDorozUvIO::GetGraphicSize(int& Width, int& Height) {
  // On failure Width and Height are left untouched, so callers must check the result before using
  // them.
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
  // Progress goes to 100 for a failed job too; success has to be read from AbortFlag. OnFinishWork
  // comes last.
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// In a job thread the lock keeps the view from being detached between the null test and the post.
// Outside a job the view is updated directly.
void TDorozUvIO::UpdateAttached() {
  if (InJobThread()) {
    // A job touches the view only through its message queue.
    std::lock_guard viewLock(viewLock_);
    if (attachedView_ != nullptr) attachedView_->PostJobUpdate();
    return;
  }
  if (attachedView_ != nullptr) {
    attachedView_->Update();
    attachedView_->NotifyImageChanged();
  }
}

bool TDorozUvIO::CheckBitmap(unsigned AllowedFormats) {
  if (workBitmap_ == nullptr) return false;
  // Zero accepts every pixel format. Otherwise each format has the bit of its enum value: a format
  // with value 3 passes when the mask contains 1 << 3, which is 8.
  if (AllowedFormats == 0) return true;
  return (AllowedFormats & (1u << workBitmap_->PixelFormat())) != 0;
}

// The result points at the component's own AbortFlag and AbortReason, so a filter's abort shows up
// there at once and the object must not outlive the component. Only the reason is cleared here;
// each caller sets AbortFlag itself.
TFilterProgress TDorozUvIO::MakeProgress() {
  AbortReason.clear();
  TFilterProgress p;
  p.OnProgress = OnProgress;
  p.Sender = this;
  p.AbortFlag = &AbortFlag;
  p.AbortReason = &AbortReason;
  return p;
}

void TDorozUvIO::ApplyDefaultResolution() {
  // A value of 0 or 1 counts as no resolution. The axes are handled separately, so 300 by 0 keeps
  // its 300 and gets the default only for DPIY.
  if (params_->DPIX < 2) params_->SetDPIX(IEDefaultDPIX);
  if (params_->DPIY < 2) params_->SetDPIY(IEDefaultDPIY);
}

// The returned reference is either the work bitmap or the object held by copy, so copy must live
// until the writer is done. Bitmaps in ie24RGB or ie1g, and empty ones, are passed on without
// conversion.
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

// ---- per-format bodies

void TDorozUvIO::LoadFormatStream(const FormatRow& row, TStream& Stream, bool FromFile) {
  // Stream is captured by reference, so a caller whose load is queued must keep the stream alive
  // until the job has run. The row is captured as a pointer for the same deferred use.
  if (QueueJob(iejStream, [this, r = &row, &Stream, FromFile] { LoadFormatStream(*r, Stream, FromFile); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  if (!CheckBitmap()) return;
  // Metadata and alpha channel of the previous image go before reading, so they cannot end up
  // attached to the new one.
  params_->ClearMetadata();
  workBitmap_->RemoveAlphaChannel();
  // The reader fills this only if the picture carries opacity. If it stays null, no alpha channel
  // is created.
  std::unique_ptr<TIEMask> mask;
  if (row.read != nullptr)
    row.read(*this, Stream, *workBitmap_, progress, false, mask);
  else
    AbortFlag = true;  // no filter for this format in the library
  // This comes before the square pixel step, which does nothing for a resolution of zero or less,
  // and before the view is given the values.
  ApplyDefaultResolution();
  if (mask) {
    workBitmap_->GetAlphaChannel()->CopyFromMask(mask.get());
    mask.reset();
  }
  // The mask must already be in the alpha channel here, because the adjustment resamples that
  // channel along with the image. In the reverse order the mask would still have the old size.
  if (autoAdjustDPI_ && row.Has(endo::image::kSquarePixelsAfterLoad)) AdjustToSquarePixels();
  const unsigned viewDpi = FromFile ? endo::image::kViewDpiAfterFileLoad : endo::image::kViewDpiAfterStreamLoad;
  if (attachedView_ != nullptr && row.Has(viewDpi)) attachedView_->SetDPIXY(params_->DPIX, params_->DPIY);
  // LoadFormatFile sets the name again after this call. The view is updated last, when parameters
  // and pixels agree.
  params_->FileName.clear();
  params_->FileType = row.typeCode;
  UpdateAttached();
}

void TDorozUvIO::LoadFormatFile(const FormatRow& row, const std::string& FileName) {
  if (QueueJob(iejFileName, [this, r = &row, FileName] { LoadFormatFile(*r, FileName); })) return;
  // The flag stays true until the file is open, so a missing bitmap or a failed open leaves the
  // job marked as failed.
  AbortFlag = true;
  std::unique_ptr<TFileStream> file;
  {
    JobEnd end(*this);  // ends the job here only when it stops before the load
    if (!CheckBitmap()) return;
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    // LoadFormatStream has a JobEnd of its own; without the dismissal the job would be ended
    // twice.
    end.Dismiss();
  }
  AbortFlag = false;
  LoadFormatStream(row, *file, true);
  // It has to follow the load, which clears FileName.
  params_->FileName = FileName;
}

void TDorozUvIO::SaveFormatStream(const FormatRow& row, TStream& Stream) {
  if (QueueJob(iejStream, [this, r = &row, &Stream] { SaveFormatStream(*r, Stream); })) return;
  JobEnd end(*this);
  AbortFlag = false;
  if (!CheckBitmap() || row.write == nullptr) {
    AbortFlag = true;  // nothing to save, or no writer: nothing is written
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap& bitmap = BitmapForSave(row.Has(endo::image::kConvertTo24), copy);
  TFilterProgress progress = MakeProgress();
  // The final true marks a stream save, which lets a step such as PCX put a stream header before
  // the data. SaveFormatFile passes false, so files stay plain.
  row.write(*this, Stream, bitmap, progress, true);
}

void TDorozUvIO::SaveFormatFile(const FormatRow& row, const std::string& FileName) {
  if (QueueJob(iejFileName, [this, r = &row, FileName] { SaveFormatFile(*r, FileName); })) return;
  JobEnd end(*this);
  AbortFlag = true;
  if (!CheckBitmap() || row.write == nullptr) return;  // no bitmap or no writer: no file is created
  std::unique_ptr<TIEBitmap> copy;
  // Conversion comes before the file is created, so a failure here leaves nothing on disk, and
  // AbortFlag is still true from above.
  TIEBitmap& bitmap = BitmapForSave(row.Has(endo::image::kConvertTo24), copy);
  endo::AtomicFile file(FileName);
  AbortFlag = false;
  TFilterProgress progress = MakeProgress();
  try {
    row.write(*this, file.Stream(), bitmap, progress, false);
    // A writer can stop through AbortFlag without throwing. Skipping Commit then keeps the
    // existing file, just as an exception does.
    if (!AbortFlag) file.Commit();
  } catch (const std::exception&) {
    AbortFlag = true;  // the old file stays; the error goes on to the caller
    throw;
  }
}

// ---- registry paths

void TDorozUvIO::LoadRegistered(TIEFormatEntry* Entry, TStream* Stream, const std::string& FileName, bool CatchErrors) {
  JobEnd end(*this);
  params_->FileName.clear();
  params_->FileType = 0;
  params_->ClearMetadata();
  AbortFlag = true;
  if (Entry == nullptr || Entry->ReadProc == nullptr || !CheckBitmap()) return;
  std::unique_ptr<TFileStream> file;
  if (Stream == nullptr) {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    Stream = file.get();
    params_->FileName = FileName;
  }
  AbortFlag = false;
  params_->FileType = Entry->TypeCode;
  TFilterProgress progress = MakeProgress();
  // LoadFile asks for errors to be caught and reads them from AbortFlag and AbortReason. The loads
  // by type code pass false, so a reader's exception reaches their caller.
  if (CatchErrors) {
    try {
      Entry->ReadProc(*Stream, *workBitmap_, *params_, progress, false);
    } catch (const std::exception& e) {
      AbortFlag = true;  // a registered reader's failure is the job's result
      AbortReason = e.what();
    }
  } else {
    Entry->ReadProc(*Stream, *workBitmap_, *params_, progress, false);
  }
  // A failed read leaves the pixel proportions and the view's resolution alone, but the view is
  // still told to update.
  if (!AbortFlag) {
    if (autoAdjustDPI_) AdjustToSquarePixels();
    if (attachedView_ != nullptr) attachedView_->SetDPIXY(params_->DPIX, params_->DPIY);
  }
  UpdateAttached();
}

void TDorozUvIO::SaveRegisteredStream(TIEFormatEntry* Entry, TStream& Stream) {
  AbortFlag = true;
  if (Entry == nullptr || Entry->WriteProc == nullptr) return;  // no entry: not even a finished job
  JobEnd end(*this);
  if (!CheckBitmap()) return;
  AbortFlag = false;
  std::unique_ptr<TIEBitmap> copy;
  // Registered writers get the work bitmap only if it is ie24RGB, ie1g or empty, and a 24-bit copy
  // otherwise.
  TIEBitmap& bitmap = BitmapForSave(true, copy);
  params_->FileType = Entry->TypeCode;
  TFilterProgress progress = MakeProgress();
  const int64_t before = Stream.Position();
  Entry->WriteProc(Stream, bitmap, *params_, progress);
  // Output is judged by the stream position: if it was 100 before and is 100 afterwards, the save
  // counts as failed.
  if (Stream.Position() == before) AbortFlag = true;  // the entry wrote nothing
}

void TDorozUvIO::SaveRegisteredFile(TIEFormatEntry* Entry, const std::string& FileName) {
  AbortFlag = true;
  if (Entry == nullptr || Entry->WriteProc == nullptr) return;  // no entry: not even a finished job
  JobEnd end(*this);
  if (!CheckBitmap()) return;
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap& bitmap = BitmapForSave(true, copy);
  endo::AtomicFile file(FileName);
  AbortFlag = false;
  params_->FileName = FileName;
  params_->FileType = Entry->TypeCode;
  TFilterProgress progress = MakeProgress();
  try {
    Entry->WriteProc(file.Stream(), bitmap, *params_, progress);
    // The new file starts out empty, so its size alone shows whether anything was written.
    if (file.Stream().Size() == 0) AbortFlag = true;  // the entry wrote nothing: no empty file
    if (!AbortFlag) file.Commit();
  } catch (const std::exception&) {
    AbortFlag = true;
    throw;
  }
}

// ---- public dispatch

int TDorozUvIO::LoadTIFFFile(const std::string& FileName) {
  // A queued load returns -1 because the count is not known yet. The job drops its own return
  // value, so the count must be read from params_ once it has finished.
  if (QueueJob(iejFileNameCount, [this, FileName] { LoadTIFFFile(FileName); })) return -1;
  // Reset first, so that a load that fails early returns 0 and not the count of an earlier file.
  params_->TIFFImageCount = 0;
  LoadFormatFile(*endo::image::FindFormatRow(ioTIFF), FileName);
  return params_->TIFFImageCount;
}
int TDorozUvIO::LoadTIFFStream(TStream& Stream) {
  if (QueueJob(iejStreamCount, [this, &Stream] { LoadTIFFStream(Stream); })) return -1;
  params_->TIFFImageCount = 0;
  LoadFormatStream(*endo::image::FindFormatRow(ioTIFF), Stream, false);
  return params_->TIFFImageCount;
}
void TDorozUvIO::SaveTIFFFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SaveTIFFFile(FileName); })) return;
  SaveFormatFile(*endo::image::FindFormatRow(ioTIFF), FileName);
}
void TDorozUvIO::SaveTIFFStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { SaveTIFFStream(Stream); })) return;
  SaveFormatStream(*endo::image::FindFormatRow(ioTIFF), Stream);
}

int TDorozUvIO::LoadGIFFile(const std::string& FileName) {
  if (QueueJob(iejFileNameCount, [this, FileName] { LoadGIFFile(FileName); })) return -1;
  params_->GIFImageCount = 0;
  LoadFormatFile(*endo::image::FindFormatRow(ioGIF), FileName);
  return params_->GIFImageCount;
}
int TDorozUvIO::LoadGIFStream(TStream& Stream) {
  if (QueueJob(iejStreamCount, [this, &Stream] { LoadGIFStream(Stream); })) return -1;
  params_->GIFImageCount = 0;
  LoadFormatStream(*endo::image::FindFormatRow(ioGIF), Stream, false);
  return params_->GIFImageCount;
}
void TDorozUvIO::SaveGIFFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SaveGIFFile(FileName); })) return;
  SaveFormatFile(*endo::image::FindFormatRow(ioGIF), FileName);
}
void TDorozUvIO::SaveGIFStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { SaveGIFStream(Stream); })) return;
  SaveFormatStream(*endo::image::FindFormatRow(ioGIF), Stream);
}

// PCX, BMP and PNG: the format table's row does the work (and queues the job), as for LoadFile.
void TDorozUvIO::LoadPCXFile(const std::string& FileName) {
  LoadFormatFile(*endo::image::FindFormatRow(ioPCX), FileName);
}
void TDorozUvIO::LoadPCXStream(TStream& Stream) { LoadFormatStream(*endo::image::FindFormatRow(ioPCX), Stream, false); }
void TDorozUvIO::SavePCXFile(const std::string& FileName) {
  SaveFormatFile(*endo::image::FindFormatRow(ioPCX), FileName);
}
void TDorozUvIO::SavePCXStream(TStream& Stream) { SaveFormatStream(*endo::image::FindFormatRow(ioPCX), Stream); }
void TDorozUvIO::LoadBMPFile(const std::string& FileName) {
  LoadFormatFile(*endo::image::FindFormatRow(ioBMP), FileName);
}
void TDorozUvIO::LoadBMPStream(TStream& Stream) { LoadFormatStream(*endo::image::FindFormatRow(ioBMP), Stream, false); }
void TDorozUvIO::SaveBMPFile(const std::string& FileName) {
  SaveFormatFile(*endo::image::FindFormatRow(ioBMP), FileName);
}
void TDorozUvIO::SaveBMPStream(TStream& Stream) { SaveFormatStream(*endo::image::FindFormatRow(ioBMP), Stream); }
void TDorozUvIO::LoadPNGFile(const std::string& FileName) {
  LoadFormatFile(*endo::image::FindFormatRow(ioPNG), FileName);
}
void TDorozUvIO::LoadPNGStream(TStream& Stream) { LoadFormatStream(*endo::image::FindFormatRow(ioPNG), Stream, false); }
void TDorozUvIO::SavePNGFile(const std::string& FileName) {
  SaveFormatFile(*endo::image::FindFormatRow(ioPNG), FileName);
}
void TDorozUvIO::SavePNGStream(TStream& Stream) { SaveFormatStream(*endo::image::FindFormatRow(ioPNG), Stream); }

void TDorozUvIO::LoadJPEGFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { LoadJPEGFile(FileName); })) return;
  LoadFormatFile(*endo::image::FindFormatRow(ioJPEG), FileName);
}
void TDorozUvIO::LoadJPEGStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { LoadJPEGStream(Stream); })) return;
  LoadFormatStream(*endo::image::FindFormatRow(ioJPEG), Stream, false);
}
void TDorozUvIO::SaveJPEGFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SaveJPEGFile(FileName); })) return;
  SaveFormatFile(*endo::image::FindFormatRow(ioJPEG), FileName);
}
void TDorozUvIO::SaveJPEGStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { SaveJPEGStream(Stream); })) return;
  SaveFormatStream(*endo::image::FindFormatRow(ioJPEG), Stream);
}

void TDorozUvIO::LoadFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { LoadFile(FileName); })) return;
  // No finish event is raised without a work bitmap, whereas an empty name ends as an aborted job
  // with its events.
  if (workBitmap_ == nullptr) return;
  if (FileName.empty()) {
    NotAvailable();
    return;
  }
  if (LowerText(FileName.substr(0, 7)) == "http://") {
    LoadFromURL(FileName);
    return;
  }
  const std::string ext = IEExtractExtension(FileName);
  const FormatRow* row = endo::image::FindLoadRow(ext);
  if (row == nullptr) {
    // An extension without a load row is tried in the registry. If that has no entry either,
    // LoadRegistered ends with AbortFlag set.
    LoadRegistered(IEFindFormatByExtension(ext), nullptr, FileName, true);
  } else if (row->Has(endo::image::kMetafile)) {
    ImportMetafile(FileName, -1, -1, true);
  } else if (row->Has(endo::image::kVideoFrames)) {
    LoadAVIFile(FileName);
  } else {
    LoadFormatFile(*row, FileName);
  }
}

void TDorozUvIO::SaveFile(const std::string& FileName) {
  if (QueueJob(iejFileName, [this, FileName] { SaveFile(FileName); })) return;
  if (FileName.empty()) return;
  const std::string ext = IEExtractExtension(FileName);
  // The table comes before the registry, so a registered entry is used only for an extension that
  // has no save row.
  if (const FormatRow* row = endo::image::FindSaveRow(ext))
    SaveFormatFile(*row, FileName);
  else
    SaveRegisteredFile(IEFindFormatByExtension(ext), FileName);
}

void TDorozUvIO::LoadFileOfType(const std::string& FileName, int TypeCode) {
  if (QueueJob(iejFileNameInteger, [this, FileName, TypeCode] { LoadFileOfType(FileName, TypeCode); })) return;
  const FormatRow* row = endo::image::FindFormatRow(TypeCode);
  // Having a row is not enough: it must be flagged for loading by type. A row with neither this
  // flag nor the metafile flag falls through to the registry.
  if (row != nullptr && row->Has(endo::image::kLoadOperation))
    LoadFormatFile(*row, FileName);
  else if (row != nullptr && row->Has(endo::image::kMetafile))
    ImportMetafile(FileName, -1, -1, true);
  else
    LoadRegistered(IEFindFormatRecord(TypeCode), nullptr, FileName, false);
}

void TDorozUvIO::LoadStreamOfType(TStream& Stream, int TypeCode) {
  if (QueueJob(iejStreamInteger, [this, &Stream, TypeCode] { LoadStreamOfType(Stream, TypeCode); })) return;
  const FormatRow* row = endo::image::FindFormatRow(TypeCode);
  if (row != nullptr && row->Has(endo::image::kLoadOperation))
    LoadFormatStream(*row, Stream, false);
  else
    LoadRegistered(IEFindFormatRecord(TypeCode), &Stream, std::string(), false);
}

void TDorozUvIO::LoadStream(TStream& Stream) {
  if (QueueJob(iejStream, [this, &Stream] { LoadStream(Stream); })) return;
  const int code = IEFindStreamFormat(Stream);  // restores the position
  const FormatRow* row = endo::image::FindFormatRow(code);
  // Detection is governed by a flag of its own, so a format can be loadable by type code and still
  // go to the registry when it was only recognised from the data.
  if (row != nullptr && row->Has(endo::image::kLoadAfterDetection))
    LoadFormatStream(*row, Stream, false);
  else
    LoadRegistered(IEFindFormatRecord(code), &Stream, std::string(), false);
}

void TDorozUvIO::SaveStreamOfType(TStream& Stream, int TypeCode) {
  if (QueueJob(iejStreamInteger, [this, &Stream, TypeCode] { SaveStreamOfType(Stream, TypeCode); })) return;
  const FormatRow* row = endo::image::FindFormatRow(TypeCode);
  if (row != nullptr && row->Has(endo::image::kSaveOperation))
    SaveFormatStream(*row, Stream);
  else
    SaveRegisteredStream(IEFindFormatRecord(TypeCode), Stream);
}

// ---- parameter reads

void TDorozUvIO::ReadParamsOfType(TStream& Stream, int TypeCode) {
  TIOParamsVals& p = *params_;
  TFilterProgress progress = MakeProgress();
  progress.OnProgress = nullptr;  // a parameters read reports no progress of its own
  progress.Sender = nullptr;
  AbortFlag = false;
  try {
    TIEBitmap scratch;  // a parameters-only read touches no pixels
    TIEBitmap& bitmap = workBitmap_ != nullptr ? *workBitmap_ : scratch;
    const FormatRow* row = endo::image::FindFormatRow(TypeCode);
    TIEFormatEntry* entry = IEFindFormatRecord(TypeCode);
    if (row != nullptr && row->read != nullptr) {
      std::unique_ptr<TIEMask> mask;
      row->read(*this, Stream, bitmap, progress, true, mask);
    } else if (row == nullptr && entry != nullptr && entry->ReadProc != nullptr) {
      // The registry is used only when the table has no row for the code. A row without a reader
      // counts as unreadable even if an entry is registered.
      entry->ReadProc(Stream, bitmap, p, progress, true);
    } else {
      AbortFlag = true;  // nothing in the library reads this format
    }
  } catch (const std::exception& e) {
    AbortFlag = true;  // a parameters read reports failure as file type 0
    AbortReason = e.what();
  }
  // This also covers an abort raised by the filter through progress, and it overwrites the type
  // code that the callers put there beforehand.
  if (AbortFlag) p.FileType = 0;
}

void TDorozUvIO::ReadFileParamsOfType(const std::string& FileName, int TypeCode) {
  JobEnd end(*this);
  TIOParamsVals& p = *params_;
  p.FileType = TypeCode;
  p.ClearMetadata();
  std::unique_ptr<TFileStream> file;
  try {
    file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const EStreamError& e) {
    AbortFlag = true;
    AbortReason = e.what();
    p.FileType = 0;
  }
  // When the open failed this is skipped, as ReadParamsOfType would reset AbortFlag and lose the
  // error. The file name is recorded either way.
  if (file) ReadParamsOfType(*file, TypeCode);
  p.FileName = FileName;
}

void TDorozUvIO::ReadFileParams(const std::string& FileName) {
  ReadFileParamsOfType(FileName, IEFindFileFormat(FileName, true));
}

void TDorozUvIO::ReadStreamParamsOfType(TStream& Stream, int TypeCode) {
  JobEnd end(*this);
  params_->FileType = TypeCode;
  params_->ClearMetadata();
  ReadParamsOfType(Stream, TypeCode);
}

// Detection puts the position back, so the parameter read starts where the caller left the stream.
void TDorozUvIO::ReadStreamParams(TStream& Stream) { ReadStreamParamsOfType(Stream, IEFindStreamFormat(Stream)); }

// ---- square pixels

void TDorozUvIO::AdjustToSquarePixels() {
  TIOParamsVals& p = *params_;
  if (p.DPIX == p.DPIY || p.DPIX <= 0 || p.DPIY <= 0 || workBitmap_ == nullptr || workBitmap_->IsEmpty()) return;
  TIEBitmap& bmp = *workBitmap_;
  int newWidth = bmp.Width(), newHeight = bmp.Height();
  // The shorter side is rescaled, and the height only if it is smaller than the width. A 1728 by
  // 1100 image at 204 by 98 DPI gets the height 1100 / 98 * 204, cut to 2289, and 204 DPI both
  // ways. An 800 by 1000 image at 100 by 200 becomes 1600 wide at 200.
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
  // The alpha channel is set aside because the resized bitmap is built from the colours alone; it
  // is resampled separately at the end.
  std::unique_ptr<TIEBitmap> alpha;
  if (bmp.HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(*bmp.GetAlphaChannel());
  }
  TIEBitmap resized;
  TIEBitmapKernels& kernels = IEBitmapKernels();
  // The filtered way needs an installed kernel and works on a 24-bit copy, so a bitmap of another
  // format comes out as ie24RGB.
  if (filteredAdjustDPI_ && kernels.ResampleRGB24 != nullptr) {
    TIEBitmap source;
    source.Assign(bmp);
    source.RemoveAlphaChannel();
    if (source.PixelFormat() != ie24RGB) source.SetPixelFormat(ie24RGB);
    resized.Allocate(newWidth, newHeight, ie24RGB);
    kernels.ResampleRGB24(source, resized, rfFastLinear);
  } else {
    resized.Allocate(newWidth, newHeight, bmp.PixelFormat());
    // Nearest neighbour keeps the pixel format and copies pixel values unchanged, so palette
    // indices need the same palette in the target.
    for (int i = 0; i < bmp.PaletteCount(); ++i) resized.SetPaletteEntry(i, IEPackRGB(bmp.GetPaletteEntry(i)));
    IEResampleNearest(bmp, resized);
  }
  bmp.Assign(resized);
  if (alpha) IEResampleNearest(*alpha, *bmp.GetAlphaChannel());
}
