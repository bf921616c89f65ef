#pragma once
// TDorozUvProc: the non-visual processing component. It applies raster
// operations to one image (a view's, a caller's QImage, or an empty bitmap
// of its own), runs each inside one frame (format check, undo snapshot, the
// view's selection, kernel with progress, copy back through the mask,
// change notice) and keeps undo and redo lists of snapshots.
#include <QFont>
#include <QObject>
#include <QPoint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_types.h"
#include "image/core/msg_language.h"

class QImage;
class TIEMask;
class TStream;
class TMemoryStream;

// What the component needs of a view. TDorozUvView implements all of it;
// other views answer no selection.
class TIEProcView {
 public:
  using TProcListenerHandle = const void*;
  virtual ~TIEProcView() = default;
  // Told whenever the view replaces its image (Destroying false) and once
  // when the view is destroyed (Destroying true).
  virtual TProcListenerHandle AddProcListener(std::function<void(bool Destroying)> Callback) = 0;
  virtual void RemoveProcListener(TProcListenerHandle Handle) = 0;
  // The view's image; nullptr when it holds it only as a host bitmap.
  virtual TIEBitmap* ProcIEBitmap() = 0;
  virtual QImage* ProcTBitmap() { return nullptr; }
  virtual TColor ProcBackground() = 0;
  virtual void SetProcBackground(TColor Color) = 0;
  // Repaint, then tell the view's listeners that the image changed.
  virtual void ProcImageChanged() = 0;
  // Selection: the mask (nullptr for a view without selections), whether a
  // selection exists, its polygon, and its snapshot as a stream.
  virtual TIEMask* ProcSelectionMask() { return nullptr; }
  virtual bool ProcHasSelection() { return false; }
  virtual std::vector<QPoint> ProcSelectionPoints() { return {}; }
  virtual void ProcSaveSelection(TStream& /*Stream*/) {}
  virtual bool ProcLoadSelection(TStream& /*Stream*/) { return false; }
};

// Set of pixel formats; the empty set allows every format.
using TIEPixelFormatSet = uint32_t;
constexpr TIEPixelFormatSet IEPixelFormats(std::initializer_list<TIEPixelFormat> Formats) {
  TIEPixelFormatSet s = 0;
  for (TIEPixelFormat f : Formats) s |= 1u << f;
  return s;
}

// What a snapshot holds.
enum TIEUndoSource { ieuImage = 1, ieuSelection = 2 };
enum TPRPreviewsParamsItems { prppDefaultLockPreview = 0 };
using TPRPreviewsParams = uint8_t;

class TDorozUvProc : public QObject {
  Q_OBJECT

 public:
  explicit TDorozUvProc(QObject* Owner = nullptr);
  ~TDorozUvProc() override;
  TDorozUvProc(const TDorozUvProc&) = delete;
  TDorozUvProc& operator=(const TDorozUvProc&) = delete;

  // --- attachment -------------------------------------------------------------
  TIEProcView* AttachedDorozUv() const { return view_; }
  // nullptr: the component goes back to an empty bitmap of its own.
  void SetAttachedDorozUv(TIEProcView* View);
  // A caller's host bitmap (kept alive by the caller); OnModified runs after
  // each change (the host's change event). nullptr while a view is attached
  // changes nothing.
  void SetAttachedBitmap(QImage* Bitmap, std::function<void()> OnModified = {});
  QImage* AttachedBitmap() const { return hostBitmap_; }
  // A picture control exposing its QImage (the caller keeps it alive or
  // passes nullptr before freeing it); OnModified as above.
  void SetAttachedTImage(QImage* Picture, std::function<void()> OnModified = {});
  QImage* AttachedTImage() const { return picture_; }
  // The bitmap every operation works on (never nullptr).
  TIEBitmap* IEBitmap() const { return bitmap_; }
  // The view's listener.
  void ViewChanged(bool Destroying);

  // --- properties -------------------------------------------------------------
  bool AutoUndo() const { return autoUndo_; }
  void SetAutoUndo(bool Value) { autoUndo_ = Value; }
  TColor Background() const;
  void SetBackground(TColor Value);
  TIEProgressEvent OnProgress;
  TMsgLanguage MsgLanguage = msSystem;
  TPRPreviewsParams PreviewsParams = 0;
  const QFont& PreviewFont() const { return previewFont_; }
  void SetPreviewFont(const QFont& Font) { previewFont_ = Font; }
  std::function<void(TDorozUvProc* Sender, QWidget* PreviewForm)> OnPreview;
  int UndoLimit() const { return undoLimit_; }
  void SetUndoLimit(int Value) { undoLimit_ = Value < 1 ? 1 : Value; }

  // --- processing frame -------------------------------------------------------
  bool CheckPixelFormat(TIEPixelFormatSet AllowedSet);
  bool GetSelectionInfo(int& X1, int& Y1, int& X2, int& Y2, std::vector<QPoint>& Points, TIEMask*& Mask);
  bool BeginImageProcessing(TIEPixelFormatSet AllowedSet, int& X1, int& Y1, int& X2, int& Y2,
                            const std::string& Caption, TIEBitmap*& ProcBitmap, TIEMask*& Mask);
  void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* Mask);
  void ImageChanged();

  // --- undo and redo ------------------------------------------------------------
  virtual void SaveUndo(TIEUndoSource Source = ieuImage);
  void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage);
  virtual void Undo() { UndoAt(0); }
  // Index 0 is the newest entry; the entry stays in its list.
  virtual void UndoAt(int Index);
  virtual void SaveRedo(TIEUndoSource Source = ieuImage);
  void SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage);
  virtual void ClearLastRedo();
  virtual void Redo() { RedoAt(0); }
  virtual void RedoAt(int Index);
  void ClearAllUndo() { undo_.clear(); }
  void ClearAllRedo() { redo_.clear(); }
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  int RedoCount() const { return static_cast<int>(redo_.size()); }
  // Captions, Index 0 the newest as for UndoAt.
  std::string UndoCaptions(int Index) const;
  std::string RedoCaptions(int Index) const;

  // --- operations ---------------------------------------------------------------
  // Adds the offsets to the red, green and blue channels (ie24RGB only).
  void IntensityRGBall(int R, int G, int B);
  // Grey levels in all three channels (the frame accepts every format).
  void ConvertToGray();
  // Resamples the image into Dest. NewWidth -1 follows the aspect from
  // NewHeight, 0 keeps the width, other values count by their absolute
  // value (at least 1); NewHeight likewise from the new width. Both
  // negative: Dest is left as it was. Filters other than rfNone give
  // ie24RGB (ie1g, ie8p, ie8g, ie16g and ie32f sources included).
  void ResampleTo(TIEBitmap& Dest, int NewWidth, int NewHeight, TResampleFilter Filter);
  // Resamples the image in place (nothing on an empty image).
  void Resample(int NewWidth, int NewHeight, TResampleFilter Filter);
  // Reduces an ie24RGB image: below 3 colours to ie1g (threshold on the
  // average grey, or ordered dither), 3 to 1024 colours to a palette of
  // that many colours (pixels stay 24-bit), more: pixels stay.
  void ConvertTo(int NumColors, bool Threshold);
  // As ConvertTo; Palette is sized and receives the colours (black and
  // white below 3 colours). 0 colours does nothing.
  void ConvertToPalette(int NumColors, std::vector<TRGB>& Palette, bool Threshold);

 protected:
  // Runs Kernel inside the frame. When the kernel throws, a working copy is
  // freed and the image and the undo list are put back as they were.
  // WholeImage: the kernel gets the whole bitmap whatever the selection.
  void RunOperation(TIEPixelFormatSet AllowedSet, const std::string& Caption,
                    const std::function<void(TIEBitmap& Bitmap, int X1, int Y1, int X2, int Y2)>& Kernel,
                    bool WholeImage = false);

 private:
  struct Entry {
    std::unique_ptr<TIEBitmap> image;
    std::unique_ptr<TMemoryStream> selection;
    std::string caption;
  };
  using EntryList = std::deque<Entry>;
  // Pushes a snapshot (nothing when the source is not available); entries
  // dropped by UndoLimit are handed to Evicted when given, freed otherwise.
  bool Push(EntryList& List, TIEUndoSource Source, EntryList* Evicted);
  void Restore(EntryList& List, int Index);
  static std::string Caption(const EntryList& List, int Index);
  // Fills the rectangle from the selection; with a selection mask, returns
  // the working copy of its bounding box (the rectangle then covers it).
  std::unique_ptr<TIEBitmap> SelectProcBitmap(int& X1, int& Y1, int& X2, int& Y2, TIEMask*& Mask);
  void RemoveViewListener();
  // The frame's snapshot, pushed so that a failing kernel can take it back
  // together with the entries UndoLimit pushed out.
  bool PushFrameSnapshot(const std::string& Caption, EntryList& Evicted);
  void DropFrameSnapshot(EntryList& Evicted, bool RestoreImage);
  // Sizes Dest by the size rules and resamples into it; false when both
  // sizes are negative.
  void Reduce(int NumColors, TRGB* Palette, bool Threshold, TIEBitmap& Bitmap);
  bool ResampleInto(TIEBitmap& Dest, int NewWidth, int NewHeight, TResampleFilter Filter);
  void TakeOwnBitmap();
  // Wraps the attached host bitmap again (it may have changed behind us).
  void Rewrap();
  void SetWorkingBitmap(TIEBitmap* Bitmap, bool Owned);

  TIEBitmap* bitmap_ = nullptr;
  std::unique_ptr<TIEBitmap> ownBitmap_;
  QImage* hostBitmap_ = nullptr;
  std::function<void()> onHostModified_;
  QImage* picture_ = nullptr;
  TIEProcView* view_ = nullptr;
  TIEProcView::TProcListenerHandle listener_ = nullptr;
  EntryList undo_;
  EntryList redo_;
  uint64_t pushes_ = 0;  // snapshots pushed so far (tells SaveUndoCaptioned one was taken)
  bool autoUndo_ = true;
  TColor background_ = 0;
  int undoLimit_ = 1;
  TIELocation undoLocation_ = ieFile;
  QFont previewFont_;
};
