// TDorozUvProc: attachment, the processing frame, undo and redo, and the
// colour operations.
#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_colour_kernels.h"
#include "image/core/ie_convert_palette.h"
#include "image/core/ie_mask.h"
#include "image/core/ie_quantize.h"
#include "image/core/ie_resample.h"
#include "image/core/ie_row_table.h"
#include "platform/base/stream.h"

// Starts on an empty bitmap of its own, so bitmap_ is valid from construction on and the methods
// can use it without an attachment.
TDorozUvProc::TDorozUvProc(QObject* Owner) : QObject(Owner) { TakeOwnBitmap(); }

TDorozUvProc::~TDorozUvProc() {
  // The listener holds this, so it has to leave the view before the component's members go.
  RemoveViewListener();
  ClearAllUndo();
  ClearAllRedo();
}

// --- attachment ---------------------------------------------------------------

void TDorozUvProc::SetWorkingBitmap(TIEBitmap* Bitmap, bool Owned) {
  // ownBitmap_ is set exactly when the component owns bitmap_, and other methods test it for that.
  // Switching frees the previous own bitmap, so a pointer taken earlier from IEBitmap() may be
  // stale afterwards.
  if (Owned) {
    // Resetting a unique_ptr to the pointer it already holds would delete the bitmap that bitmap_
    // is about to use.
    if (ownBitmap_.get() != Bitmap) ownBitmap_.reset(Bitmap);
  } else {
    ownBitmap_.reset();
  }
  bitmap_ = Bitmap;
}

void TDorozUvProc::TakeOwnBitmap() { SetWorkingBitmap(new TIEBitmap, true); }

void TDorozUvProc::RemoveViewListener() {
  // The handle belongs to the view that issued it, so this has to run while view_ still names that
  // view. view_ itself is left for the caller to change.
  if (view_ && listener_) view_->RemoveProcListener(listener_);
  listener_ = nullptr;
}

void TDorozUvProc::Rewrap() {
  // Does nothing when bitmap_ is the view's own bitmap or no host bitmap is attached.
  // CheckPixelFormat and GetSelectionInfo call it first, so the format and size they read are
  // those of the current host image.
  if (hostBitmap_ && ownBitmap_) bitmap_->EncapsulateTBitmap(hostBitmap_, false);
}

void TDorozUvProc::SetAttachedDorozUv(TIEProcView* View) {
  RemoveViewListener();
  view_ = View;
  if (!View) {
    hostBitmap_ = nullptr;
    TakeOwnBitmap();
    return;
  }
  hostBitmap_ = View->ProcTBitmap();
  // A view that offers a TIEBitmap is worked on directly and the host pointer is dropped, which
  // turns Rewrap off. Otherwise a bitmap of our own wraps the view's host bitmap.
  if (TIEBitmap* b = View->ProcIEBitmap()) {
    SetWorkingBitmap(b, false);
    hostBitmap_ = nullptr;
  } else {
    TakeOwnBitmap();
    bitmap_->EncapsulateTBitmap(hostBitmap_, true);
  }
  picture_ = nullptr;
  onHostModified_ = nullptr;
  // Registered last, when view_ and bitmap_ already fit the new view, because ViewChanged relies
  // on both.
  listener_ = View->AddProcListener([this](bool Destroying) { ViewChanged(Destroying); });
}

void TDorozUvProc::ViewChanged(bool Destroying) {
  if (!view_) return;
  if (Destroying) {
    // The view's bitmap goes with the view: work on an empty one of our own.
    view_ = nullptr;
    // The view is going away, so the handle is forgotten without calling RemoveProcListener; a
    // later detach or the destructor then has nothing to remove.
    listener_ = nullptr;
    hostBitmap_ = nullptr;
    TakeOwnBitmap();
    return;
  }
  // The view has replaced its image, so the pointers taken from it earlier are read again. A
  // component already working through a wrapper keeps the wrapper and puts the new host bitmap
  // into it.
  hostBitmap_ = view_->ProcTBitmap();
  TIEBitmap* b = ownBitmap_ ? nullptr : view_->ProcIEBitmap();
  if (b) {
    SetWorkingBitmap(b, false);
    hostBitmap_ = nullptr;
  } else {
    if (!ownBitmap_) TakeOwnBitmap();
    bitmap_->EncapsulateTBitmap(hostBitmap_, true);
  }
}

void TDorozUvProc::SetAttachedBitmap(QImage* Bitmap, std::function<void()> OnModified) {
  // A null bitmap is also ignored while a picture is attached; only with neither a view nor a
  // picture does it detach the current host bitmap.
  if (!Bitmap && (view_ || picture_)) return;
  RemoveViewListener();
  // The view's bitmap (if any) stays as it is: the host bitmap is wrapped by
  // a bitmap of our own.
  TakeOwnBitmap();
  hostBitmap_ = Bitmap;
  onHostModified_ = std::move(OnModified);
  bitmap_->EncapsulateTBitmap(Bitmap, true);
  if (Bitmap) {
    view_ = nullptr;
    picture_ = nullptr;
  }
}

void TDorozUvProc::SetAttachedTImage(QImage* Picture, std::function<void()> OnModified) {
  RemoveViewListener();
  picture_ = Picture;
  if (Picture) {
    TakeOwnBitmap();
    hostBitmap_ = Picture;
    onHostModified_ = std::move(OnModified);
    bitmap_->EncapsulateTBitmap(Picture, true);
    view_ = nullptr;
  } else if (ownBitmap_) {
    hostBitmap_ = nullptr;
    onHostModified_ = nullptr;
    bitmap_->FreeImage();
  }
}

TColor TDorozUvProc::Background() const { return view_ ? view_->ProcBackground() : background_; }

void TDorozUvProc::SetBackground(TColor Value) {
  // While a view is attached its colour is the one read and written; background_ keeps its value
  // and counts again after the view is gone.
  if (view_)
    view_->SetProcBackground(Value);
  else
    background_ = Value;
}

// --- processing frame -----------------------------------------------------------

bool TDorozUvProc::CheckPixelFormat(TIEPixelFormatSet AllowedSet) {
  if (!bitmap_) return false;
  Rewrap();
  // Each format is one bit at the position of its enum value: a set built from ie24RGB alone has a
  // single bit, so an ie8g image gives 0 here and is refused.
  return AllowedSet == 0 || (AllowedSet & (1u << bitmap_->PixelFormat())) != 0;
}

bool TDorozUvProc::GetSelectionInfo(int& X1, int& Y1, int& X2, int& Y2, std::vector<QPoint>& Points, TIEMask*& Mask) {
  Rewrap();
  Points.clear();
  // Three outcomes: no mask and false without a view or selection support; a mask but false when
  // nothing is selected, with the rectangle covering the whole image; true with the points filled
  // in when a selection exists.
  Mask = nullptr;
  X1 = 0;
  Y1 = 0;
  X2 = bitmap_->Width();
  Y2 = bitmap_->Height();
  if (!view_ || !view_->ProcSelectionMask()) return false;
  Mask = view_->ProcSelectionMask();
  if (!view_->ProcHasSelection()) return false;
  if (!Mask->IsEmpty()) {
    X1 = Mask->BoxLeft;
    Y1 = Mask->BoxTop;
    // The mask box is inclusive while X2 and Y2 are exclusive: columns 10 to 19 give X1 = 10 and
    // X2 = 20, a width of 10.
    X2 = Mask->BoxRight + 1;
    Y2 = Mask->BoxBottom + 1;
  }
  Points = view_->ProcSelectionPoints();
  return true;
}

bool TDorozUvProc::BeginImageProcessing(TIEPixelFormatSet AllowedSet, int& X1, int& Y1, int& X2, int& Y2,
                                        const std::string& Caption, TIEBitmap*& ProcBitmap, TIEMask*& Mask) {
  // On false the output arguments are not set and no snapshot is taken, so EndImageProcessing must
  // not follow.
  if (!CheckPixelFormat(AllowedSet)) return false;
  if (autoUndo_) SaveUndoCaptioned(Caption, ieuImage);
  // Ownership of a working copy passes to the caller here and returns in EndImageProcessing, which
  // needs the same ProcBitmap and Mask. Without a copy the caller gets bitmap_ itself, which it
  // must not free.
  ProcBitmap = SelectProcBitmap(X1, Y1, X2, Y2, Mask).release();
  if (!ProcBitmap) ProcBitmap = bitmap_;
  return true;
}

std::unique_ptr<TIEBitmap> TDorozUvProc::SelectProcBitmap(int& X1, int& Y1, int& X2, int& Y2, TIEMask*& Mask) {
  std::vector<QPoint> points;
  GetSelectionInfo(X1, Y1, X2, Y2, points, Mask);
  if (!Mask || Mask->IsEmpty()) return nullptr;
  auto copy = std::make_unique<TIEBitmap>();
  // The copy has the size of the mask box and the image's format. A box of columns 10 to 19 and
  // rows 5 to 9 gives a 10 x 5 copy, and the rectangle becomes 0, 0, 10, 5 in the copy's
  // coordinates.
  copy->Allocate(Mask->BoxRight - Mask->BoxLeft + 1, Mask->BoxBottom - Mask->BoxTop + 1, bitmap_->PixelFormat());
  bitmap_->CopyRectTo(*copy, Mask->BoxLeft, Mask->BoxTop, 0, 0, copy->Width(), copy->Height());
  X1 = 0;
  Y1 = 0;
  X2 = copy->Width();
  Y2 = copy->Height();
  return copy;
}

void TDorozUvProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* Mask) {
  // Comparing with bitmap_ tells a working copy from in-place work, so the working bitmap must not
  // be exchanged between the begin and end calls.
  if (ProcBitmap && ProcBitmap != bitmap_) {
    std::unique_ptr<TIEBitmap> copy(ProcBitmap);
    if (Mask) Mask->CopyMaskedPixels(*bitmap_, *copy, false, true, false);
  }
  ImageChanged();
}

void TDorozUvProc::ImageChanged() {
  if (hostBitmap_) bitmap_->RemoveAlphaChannel();
  // A view takes precedence, and the host callback runs only when a host bitmap is attached
  // without one. A callback left over from an earlier attachment stays silent once hostBitmap_ is
  // null.
  if (view_)
    view_->ProcImageChanged();
  else if (hostBitmap_ && onHostModified_)
    onHostModified_();
}

void TDorozUvProc::RunOperation(TIEPixelFormatSet AllowedSet, const std::string& Caption,
                                const std::function<void(TIEBitmap&, int, int, int, int)>& Kernel, bool WholeImage) {
  if (!CheckPixelFormat(AllowedSet)) return;
  EntryList evicted;
  // Taken before the kernel can touch any pixel. evicted keeps the entries pushed out by the limit
  // alive until the kernel has succeeded.
  const bool pushed = PushFrameSnapshot(Caption, evicted);
  int x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  std::unique_ptr<TIEBitmap> copy;
  try {
    if (WholeImage) {
      x1 = y1 = 0;
      x2 = bitmap_->Width();
      y2 = bitmap_->Height();
    } else {
      copy = SelectProcBitmap(x1, y1, x2, y2, mask);
    }
    TIEBitmap* proc = copy ? copy.get() : bitmap_;
    // With a copy the kernel never writes to bitmap_, so a failure then only needs the snapshot
    // removed; without one the pixels must come back from it.
    Kernel(*proc, x1, y1, x2, y2);
  } catch (...) {
    // Nothing of the failed work stays: in-place work comes back from the
    // snapshot.
    if (pushed) DropFrameSnapshot(evicted, !copy);
    throw;
  }
  // A copy exists only for a non-empty mask, so mask is valid here. The kernel worked on the full
  // box, and the mask decides which of its pixels reach the image.
  if (copy) mask->CopyMaskedPixels(*bitmap_, *copy, false, true, false);
  ImageChanged();
}

bool TDorozUvProc::PushFrameSnapshot(const std::string& Caption, EntryList& Evicted) {
  if (!autoUndo_ || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return false;
  // Goes to Push directly and not through the virtual SaveUndo, because it needs the result and
  // the evicted entries.
  if (!Push(undo_, ieuImage, &Evicted)) return false;
  undo_.back().caption = Caption;
  return true;
}

void TDorozUvProc::DropFrameSnapshot(EntryList& Evicted, bool RestoreImage) {
  // The newest entry must still be the frame's own snapshot, and it has to be read before it is
  // popped.
  if (RestoreImage) bitmap_->Assign(*undo_.back().image);
  undo_.pop_back();
  // Evicted runs from oldest to newest, so it is put back from its end. With entries A, B, C and a
  // limit lowered to 2, pushing D evicts A and B; after D is popped, B and then A go in front of
  // C, giving A, B, C again.
  for (auto it = Evicted.rbegin(); it != Evicted.rend(); ++it) undo_.push_front(std::move(*it));
}

// --- resampling -------------------------------------------------------------------

void TDorozUvProc::ResampleTo(TIEBitmap& Dest, int NewWidth, int NewHeight, TResampleFilter Filter) {
  // The empty set allows every format; the call still matters because it wraps the host bitmap
  // again before the size is read. The size test also protects the divisions in ResampleInto.
  if (!CheckPixelFormat(0) || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
  EntryList evicted;
  const bool pushed =
      PushFrameSnapshot("Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), evicted);
  try {
    ResampleInto(Dest, NewWidth, NewHeight, Filter);
  } catch (...) {
    // The working bitmap is only read here, so a failure takes back the undo entry and leaves the
    // pixels alone.
    if (pushed) DropFrameSnapshot(evicted, false);
    throw;
  }
}

bool TDorozUvProc::ResampleInto(TIEBitmap& Dest, int NewWidth, int NewHeight, TResampleFilter Filter) {
  if (NewWidth < 0 && NewHeight < 0) return false;
  const int w = bitmap_->Width(), h = bitmap_->Height();
  // For a 400 x 300 image, -1 with a height of 150 gives 400 * 150 / 300 = 200. The product is
  // formed in 64 bits so that large sizes do not overflow.
  int nw = NewWidth == -1 ? static_cast<int>(int64_t(w) * NewHeight / h) : (NewWidth == 0 ? w : std::abs(NewWidth));
  nw = std::max(nw, 1);
  int nh = NewHeight == -1 ? static_cast<int>(int64_t(h) * nw / w) : (NewHeight == 0 ? h : std::abs(NewHeight));
  // The division truncates: a 1000 x 3 image resampled to width 100 gives 3 * 100 / 1000 = 0,
  // which is raised to 1.
  nh = std::max(nh, 1);
  TIEBitmap* source = bitmap_;
  std::unique_ptr<TIEBitmap> converted;
  TIEPixelFormat format = bitmap_->PixelFormat();
  if (Filter != rfNone && format != ie24RGB && format != ie1g) {
    // The filters work on colour rows: other formats go through a 24-bit copy.
    converted = std::make_unique<TIEBitmap>();
    converted->Assign(*bitmap_);
    converted->ConvertPixelFormat(ie24RGB);
    source = converted.get();
    format = ie24RGB;
  }
  // Dest is sized before the source is read, so it must not be the working bitmap; Resample goes
  // through a local bitmap instead.
  Dest.Allocate(nw, nh, format);
  IECopyPalette(*source, Dest);
  IEResampleBitmap(*source, Dest, Filter, OnProgress, this);
  return true;
}

void TDorozUvProc::Resample(int NewWidth, int NewHeight, TResampleFilter Filter) {
  if (!CheckPixelFormat(0) || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
  EntryList evicted;
  const bool pushed =
      PushFrameSnapshot("Resample " + std::to_string(NewWidth) + "," + std::to_string(NewHeight), evicted);
  try {
    // Both sizes negative: nothing is resampled and the image stays.
    TIEBitmap result;
    if (!ResampleInto(result, NewWidth, NewHeight, Filter)) return;
    // The image is replaced only after the complete result exists, so a failing or interrupted
    // filter leaves it unchanged.
    bitmap_->Assign(result);
  } catch (...) {
    if (pushed) DropFrameSnapshot(evicted, false);
    throw;
  }
  ImageChanged();
}

// --- reduction ---------------------------------------------------------------------

// Upper colour count of the palette reduction; above it the pixels stay.
constexpr int kMaxReduceColors = 1024;

// Expects an ie24RGB bitmap, which both callers ensure through the frame. Palette may be null;
// otherwise it needs room for NumColors entries. Negative counts fall into the black and white
// branch.
void TDorozUvProc::Reduce(int NumColors, TRGB* Palette, bool Threshold, TIEBitmap& Bitmap) {
  if (NumColors < 3) {
    if (Threshold)
      IEConvertToBWThresholdRGB(Bitmap, -1, OnProgress, this);
    else
      IEConvertToBWDither(Bitmap, OnProgress, this);
  } else if (NumColors <= kMaxReduceColors) {
    IEReduceColors(Bitmap, NumColors, Palette, OnProgress, this);
  }
}

void TDorozUvProc::ConvertTo(int NumColors, bool Threshold) {
  // Runs on the whole image: below 3 colours the bitmap's format changes, which a box copy merged
  // back through the mask could not carry over.
  RunOperation(
      IEPixelFormats({ie24RGB}), "ConvertTo " + std::to_string(NumColors),
      [&](TIEBitmap& b, int, int, int, int) { Reduce(NumColors, nullptr, Threshold, b); }, true);
}

void TDorozUvProc::ConvertToPalette(int NumColors, std::vector<TRGB>& Palette, bool Threshold) {
  // Returns before the frame, so there is no snapshot and no change notice; ConvertTo with 0 goes
  // on to black and white.
  if (NumColors == 0) return;
  RunOperation(
      IEPixelFormats({ie24RGB}), "ConvertToPalette",
      [&](TIEBitmap& b, int, int, int, int) {
        if (NumColors < 3) {
          Palette.assign(2, TRGB{0, 0, 0});
          Palette[1] = TRGB{255, 255, 255};
          Reduce(NumColors, nullptr, Threshold, b);
        } else if (NumColors <= kMaxReduceColors) {
          // Sized before data() is taken, since the reduction receives a bare pointer. Above 1024
          // colours neither branch runs and Palette keeps its contents.
          Palette.assign(static_cast<size_t>(NumColors), TRGB{0, 0, 0});
          Reduce(NumColors, Palette.data(), Threshold, b);
        }
      },
      true);
}

// --- undo and redo ------------------------------------------------------------

bool TDorozUvProc::Push(EntryList& List, TIEUndoSource Source, EntryList* Evicted) {
  Entry e;
  if (Source == ieuImage) {
    if (!CheckPixelFormat(0) || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return false;
    e.image = std::make_unique<TIEBitmap>();
    // The storage settings are made before Assign brings in the pixels.
    e.image->MemoryThreshold = 0;
    e.image->SetLocation(undoLocation_);
    e.image->Assign(*bitmap_);
  } else if (Source == ieuSelection) {
    if (!view_ || !view_->ProcSelectionMask()) return false;
    e.selection = std::make_unique<TMemoryStream>();
    view_->ProcSaveSelection(*e.selection);
  } else {
    return false;
  }
  // The snapshot exists before anything is dropped, so a failed write
  // leaves the list as it was.
  while (static_cast<int>(List.size()) >= undoLimit_) {
    if (Evicted) Evicted->push_back(std::move(List.front()));
    List.pop_front();
  }
  List.push_back(std::move(e));
  ++pushes_;
  return true;
}

void TDorozUvProc::SaveUndo(TIEUndoSource Source) { Push(undo_, Source, nullptr); }

void TDorozUvProc::SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  if (!bitmap_ || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
  // SaveUndo is virtual and returns nothing, so the counter shows whether an entry was added. The
  // list size could not: with a limit of 1 it is 1 both before and after a push.
  const uint64_t before = pushes_;
  SaveUndo(Source);
  if (pushes_ != before && !undo_.empty()) undo_.back().caption = Caption;
}

void TDorozUvProc::SaveRedo(TIEUndoSource Source) { Push(redo_, Source, nullptr); }

void TDorozUvProc::SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source) {
  // An empty image also prevents a selection snapshot from being saved here, unlike in SaveRedo.
  if (!bitmap_ || bitmap_->Width() <= 0 || bitmap_->Height() <= 0) return;
  if (Push(redo_, Source, nullptr)) redo_.back().caption = Caption;
}

void TDorozUvProc::ClearLastRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

void TDorozUvProc::Restore(EntryList& List, int Index) {
  if (!CheckPixelFormat(0) || Index < 0 || Index >= static_cast<int>(List.size())) return;
  // The newest entry is at the back: with 3 entries, Index 0 is position 2 and Index 2 is position
  // 0. The range check above keeps the subtraction from wrapping.
  Entry& e = List[List.size() - 1 - static_cast<size_t>(Index)];
  if (e.image) {
    bitmap_->Assign(*e.image);
    ImageChanged();
  } else if (e.selection) {
    // Saving left the stream at its end, and an entry can be restored more than once, so each
    // restore rewinds first.
    e.selection->Seek(0, soBeginning);
    if (view_ && view_->ProcSelectionMask()) view_->ProcLoadSelection(*e.selection);
  }
}

// Neither call removes the entry or records the state it replaces: a second UndoAt(0) restores the
// same snapshot, and the redo list grows only through SaveRedo and SaveRedoCaptioned.
void TDorozUvProc::UndoAt(int Index) { Restore(undo_, Index); }
void TDorozUvProc::RedoAt(int Index) { Restore(redo_, Index); }

std::string TDorozUvProc::Caption(const EntryList& List, int Index) {
  if (Index < 0 || Index >= static_cast<int>(List.size())) return {};
  return List[List.size() - 1 - static_cast<size_t>(Index)].caption;
}

std::string TDorozUvProc::UndoCaptions(int Index) const { return Caption(undo_, Index); }
std::string TDorozUvProc::RedoCaptions(int Index) const { return Caption(redo_, Index); }

// --- colour operations ------------------------------------------------------------

void TDorozUvProc::IntensityRGBall(int R, int G, int B) {
  const std::string caption =
      "IntensityRGBall " + std::to_string(R) + "," + std::to_string(G) + "," + std::to_string(B);
  // The lambda captures by reference, which holds because RunOperation calls it before returning.
  // With a selection, the rectangle is that of the box copy.
  RunOperation(IEPixelFormats({ie24RGB}), caption, [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEIntensityRGBKernel(b, R, G, B, x1, y1, x2, y2, OnProgress, this);
  });
}

void TDorozUvProc::ConvertToGray() {
  RunOperation(0, "ConvertToGray", [&](TIEBitmap& b, int x1, int y1, int x2, int y2) {
    IEConvertToGrayKernel(b, x1, y1, x2, y2, OnProgress, this);
  });
}
