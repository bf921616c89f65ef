#pragma once
// TDorozUvMView: the image library's thumbnail view. A grid (or one row, or
// one image at a time) of cells with up to three captions; the images live in
// an image cache (TIEVirtualDIBList in a temporary file), never as live
// bitmaps. The user scrolls, selects one or several images with the mouse
// and the keyboard; the selected image is handed out as the view's bitmap
// and written back into the cache when the selection moves.
//
// Images come from files, from the application by an ID (OnImageIDRequest,
// OnImageIDRequestEx) or are stored directly (StoreEntryBitmap). Files are
// loaded in the background while the user scrolls (dorozuv_mview_loader.cpp):
// ThreadPoolSize worker threads take them from a queue, the cells in sight
// first, then the cells the user is scrolling towards; each job belongs to
// its image record, so insertions and deletions never send a result to
// another image, and cancelled jobs are waited for, never freed while they
// run. A full picture (ietNormal) is drawn from a preview its worker fits
// into the cell and stored after the paints: no paint decodes or stores a
// picture while there are workers. Every user event and widget call runs
// on the GUI thread.
#include <QFont>
#include <QImage>
#include <QScrollBar>
#include <QString>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/core/dorozuv_proc.h"
#include "image/core/ie_types.h"
#include "image/core/ie_virtual_dib_list.h"
#include "image/view/background_painter.h"
#include "image/view/dorozuv_view.h"
#include "image/view/ie_transition_effects.h"
#include "image/view/ie_view.h"

class QPainter;
class TDorozUvIO;
class TIEBitmap;

enum TIEStoreType { ietNormal, ietThumb };
enum TIEMDisplayMode { mdGrid, mdSingle };
enum TIEMStyle { iemsFlat, iemsACD };
enum TIESStyle { iessAround, iessACD };
enum TIEMMouseInteractItem { mmiScroll = 1, mmiSelect = 2 };
enum TIEMKeyInteractItem { mkiMoveSelected = 1 };
enum TIEMultiSelectionOption { iemoRegion = 1, iemoSelectOnMouseUp = 2 };

class TDorozUvMView;
class TIOParamsVals;

// The multi-image I/O component attached to a thumbnail view. No reader of
// multi-image files drives it: it holds, per image, a copy of the parameters
// the image was last loaded with, and the view's progress event.
class TDorozUvMIO {
 public:
  explicit TDorozUvMIO(TDorozUvMView* Owner) : owner_(Owner) {}
  TDorozUvMView* Owner() const { return owner_; }
  // The parameters of image Index as loaded, nullptr when it was not loaded
  // from a file since the component exists, or for an index outside the list.
  const TIOParamsVals* Params(int Index) const;
  TIEProgressEvent OnProgress;

 private:
  TDorozUvMView* owner_;
};

// One caption of a cell: position 0 top line, 1 bottom band, 2 info line
// above the bottom gap.
class TIEMText {
 public:
  TIEMText(TDorozUvMView* Owner, int Position);
  QString Text;
  QFont TextFont;
  TColor TextBackground;
  int Position() const { return position_; }

 private:
  [[maybe_unused]] TDorozUvMView* owner_;  // kept with the caption; clang sees no reader
  int position_;
};

class TDorozUvMView : public TIEView, public TIEProcView {
  Q_OBJECT

 public:
  explicit TDorozUvMView(QWidget* Owner = nullptr);
  ~TDorozUvMView() override;

  // --- published properties ---------------------------------------------------
  TIEStoreType StoreType() const { return storeType_; }
  void SetStoreType(TIEStoreType v) { storeType_ = v; }
  int ThumbWidth() const { return thumbWidth_; }
  void SetThumbWidth(int v);
  int ThumbHeight() const { return thumbHeight_; }
  void SetThumbHeight(int v);
  int HorizBorder() const { return horizBorder_; }
  void SetHorizBorder(int v);
  int VertBorder() const { return vertBorder_; }
  void SetVertBorder(int v);
  int BottomGap() const { return bottomGap_; }
  void SetBottomGap(int v);
  int UpperGap() const { return upperGap_; }
  void SetUpperGap(int v);
  int GridWidth() const { return gridWidth_; }
  void SetGridWidth(int v);
  TIEMDisplayMode DisplayMode() const { return displayMode_; }
  void SetDisplayMode(TIEMDisplayMode v);
  int ImageCacheSize() const { return imageCache_->CacheCapacity(); }
  void SetImageCacheSize(int v) { imageCache_->SetCacheCapacity(v); }
  // The scroll bars the view may show (each only when the images do not fit).
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle v);
  int ThreadPoolSize() const { return threadPoolSize_; }
  void SetThreadPoolSize(int v);
  TIETransitionType TransitionEffect = iettNone;
  int TransitionDuration = 1000;
  bool VisibleSelection = true;
  int MouseInteract = mmiSelect;
  int KeyInteract = mkiMoveSelected;
  int SelectionWidth = 3;
  TColor SelectionColor = 0x0000FF;  // red
  bool RemoveCorrupted = false;
  bool DrawImageBackground = false;
  TIEMStyle Style = iemsACD;
  TIESStyle SelectionStyle = iessAround;
  TColor ThumbnailsBackground;
  bool EnableMultiSelect = false;
  int MultiSelectionOptions = 0;
  int ThumbnailsBorderWidth = 0;
  TColor ThumbnailsBorderColor;
  bool EnableAlphaChannel = true;
  // The view's area and each cell are painted in a background style, with
  // the painter's settings below; the wallpaper lies over the area, under
  // the cells.
  TIEBackgroundStyle BackgroundStyle = iebsSolid;
  TIEBackgroundStyle ThumbnailsBackgroundStyle = iebsSolid;
  QImage WallPaper;
  TIEWallPaperStyle WallPaperStyle = iewoNormal;
  TIEBackgroundPainterSettings BackgroundPainter;
  // Other state of the view.
  TResampleFilter ThumbMakeFilter = rfFastLinear;
  TResampleFilter ThumbDrawFilter = rfNone;
  bool EnlargeToCell = true;
  bool DrawCaptions = true;
  // Soft shadow under the drawn thumbnails (radius Intensity, black).
  struct TIESoftShadowOption {
    bool Enabled = false;
    double Intensity = 3.0;
    int OffsetX = 3;
    int OffsetY = 3;
  } SoftShadow;
  // The cell's drawn thumbnail is cached (for tests: whether it is now).
  bool EntryDrawnCached(int Index);

  // --- events -------------------------------------------------------------------
  std::function<void(TDorozUvMView* Sender, int Change)> OnViewChange;
  std::function<void(TDorozUvMView* Sender, int ID, QImage& Bitmap)> OnImageIDRequest;
  std::function<void(TDorozUvMView* Sender, int ID, TIEBitmap*& Bitmap)> OnImageIDRequestEx;
  std::function<void(TDorozUvMView* Sender, int idx)> OnImageSelect;
  std::function<void(TDorozUvMView* Sender, TIEBitmap* OutBitmap, int idx, bool& Handled)> OnWrongImage;
  TIEProgressEvent OnIOProgress;
  // Before and after a cell is drawn: its index, its top left corner in the
  // client area and the canvas of the back buffer.
  std::function<void(TDorozUvMView* Sender, int idx, int Left, int Top, QPainter& Canvas)> OnBeforeImageDraw;
  std::function<void(TDorozUvMView* Sender, int idx, int Left, int Top, QPainter& Canvas)> OnImageDraw;
  // During a paint of more than one cell: the percentage of the images done
  // and the index reached; 100 at the end.
  std::function<void(TDorozUvMView* Sender, int per, int idx)> OnDrawProgress;

  // --- entries ------------------------------------------------------------------
  void InsertEntry(int Index);
  bool DeleteEntry(int Index);
  int EntryCount() const { return static_cast<int>(entries_.size()); }
  void SetEntryFileName(int Index, const std::string& FileName);
  std::string EntryFileName(int Index) const;
  void SetEntryID(int Index, int ID);
  int EntryRow(int Index) const;
  int EntryColumn(int Index) const;
  void SetEntryDelay(int Index, int Delay);
  int EntryDelay(int Index) const;
  void SetEntryFullWidth(int Index, int Value);
  void SetEntryFullHeight(int Index, int Value);
  int EntryFullWidth(int Index) const;
  int EntryFullHeight(int Index) const;
  TIEMText* EntryText(int Index, int Position);
  // Stores a bitmap for an image (the thumbnail rule decides its stored size).
  void StoreEntryBitmap(int Index, TIEBitmap& Bitmap);
  void StoreEntryBitmap(int Index, const QImage& Bitmap);
  // The image from the cache, loaded synchronously when absent; nullptr when
  // it cannot be had. The returned bitmap stays valid until the next call.
  TIEBitmap* GetEntryBitmap(int Index);
  bool EntryCached(int Index) const;
  // Loads an image into the cache now; false when it could not be loaded.
  bool LoadEntry(int Index);
  // Asks the background loader for an image; false when it must be loaded
  // synchronously instead (an ID with a handler, or no file name).
  bool QueueEntry(int Index);
  // Drops the queue, cancels every running job and waits until each has ended.
  void CancelLoads();
  // Requests of cells in sight not yet taken by a worker; jobs running.
  int QueuedCount();
  int LoadJobCount();

  // --- selection ------------------------------------------------------------------
  int CurrentEntry() const { return current_; }
  void SetCurrentEntry(int Index);
  void ClearSelection();
  bool EntryIsSelected(int Index) const;
  const std::vector<int>& SelectedEntries() const { return selected_; }
  int EntryAtPoint(int X, int Y) const;
  // 0 outside the client area, 1 partly inside, 2 wholly inside.
  int EntryVisibility(int Index) const;

  // --- slide show ----------------------------------------------------------------
  // Starting remembers DisplayMode and the current image and deselects; each
  // step shows the next image in mdSingle for its delay (at least 10 ms),
  // wrapping to the first. Stopping restores both.
  bool SlideShow() const { return playing_; }
  void SetSlideShow(bool Play);
  // False: the show ends after the last image.
  bool SlideShowLoop = true;
  int ShownEntry() const { return showing_; }

  // --- scrolling ------------------------------------------------------------------
  int ScrollX() const { return scrollX_; }
  int ScrollY() const { return scrollY_; }
  void SetScrollX(int v);
  void SetScrollY(int v);
  int AreaWidth() const { return areaWidth_; }
  int AreaHeight() const { return areaHeight_; }
  int ColumnsPerRow() const;
  QScrollBar* VertScrollBar() const { return vScroll_; }
  QScrollBar* HorizScrollBar() const { return hScroll_; }
  // Per direction: a line step of LineAmount pixels instead of a cell and
  // border, a page of PageAmount pixels instead of the client size (-1: not
  // set); without TrackThumb a dragged thumb scrolls when it is let go.
  TIEScrollBarParams HScrollBarParams;
  TIEScrollBarParams VScrollBarParams;

  // --- TIEView ----------------------------------------------------------------------
  void Update() override;
  TIEBitmap* GetIEBitmap() override;
  TIEBitmap* GetAlphaChannel() override { return nullptr; }
  bool GetHasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool) override {}
  void IncPaintLock() override { ++paintLock_; }
  int DecPaintLock() override;
  int DecPaintLockNoUpdate() override;
  bool IsThumbnailView() override { return true; }

  // The processing component working on the selected image (an empty bitmap
  // while nothing is selected), created on first call with the view as its
  // owner and OnProgress; its changes stay in the image cache.
  TDorozUvProc* GetProc();
  // The multi-image I/O component, created on first call with OnProgress;
  // from then on each file load copies its parameters for its image.
  TDorozUvMIO* GetMultiIO();
  // Progress of the attached processing component.
  TIEProgressEvent OnProgress() const { return onProgress_; }
  void SetOnProgress(TIEProgressEvent Value);

  // --- TIEProcView ---------------------------------------------------------------
  TProcListenerHandle AddProcListener(std::function<void(bool Destroying)> Callback) override;
  void RemoveProcListener(TProcListenerHandle Handle) override { RemoveBitmapListener(Handle); }
  TIEBitmap* ProcIEBitmap() override;
  TColor ProcBackground() override { return Background(); }
  void SetProcBackground(TColor Color) override { SetBackground(Color); }
  void ProcImageChanged() override;
  TIETransitionEffects* TransitionEffects() { return transition_.get(); }

  // The unloadable-image placeholder into Bitmap (unless OnWrongImage handles it).
  void ShowLoadFailure(TIEBitmap& Bitmap, int Index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct LoadJob;
  struct ReadyLoad;
  struct Entry {
    TIEVirtualImageInfo* image = nullptr;  // image cache entry
    TIEVirtualImageInfo* drawn = nullptr;  // drawn-thumbnail cache entry
    QImage face;                           // the drawn thumbnail in the buffer's format, while kept
    std::shared_ptr<LoadJob> job;          // its latest background load (its state under loaderLock_)
    // A full picture loaded in the background, drawn from its preview until
    // it is stored into the image cache, after the paints.
    std::shared_ptr<ReadyLoad> unstored;
    uint64_t serial = 0;      // names the record across queued calls
    bool loadFailed = false;  // a background load failed; the placeholder follows
    int x = 0, y = 0, row = 0, col = 0;
    TColor background = 0;
    std::string fileName;
    int id = -1;
    int delay = 0;
    std::array<std::unique_ptr<TIEMText>, 3> text;
    std::shared_ptr<TIOParamsVals> params;  // as last loaded, while a multi-image component exists
  };
  friend class TDorozUvMIO;
  // Keeps a copy of Params for E when the multi-image component exists.
  void KeepLoadParams(Entry& E, const TIOParamsVals& Params);

  bool ValidIndex(int Index) const { return Index >= 0 && Index < EntryCount(); }
  int ClientWidth() const;
  int ClientHeight() const;
  void Layout();
  void UpdateScrollBars();
  // A scroll bar's step, page or end action: the position it goes to.
  void ScrollBarAction(bool Vertical, int Action);
  void FitDrawnCacheToClient();
  void SizeBackBuffer();
  void DropImage(Entry& E);
  void DropDrawn(Entry& E);
  void StoreThumbnail(Entry& E, TIEBitmap& Bitmap);
  // What the thumbnail rule needs, copied under the lock for a worker.
  struct ThumbRule {
    TIEStoreType storeType;
    int width, height;
    bool enlarge;
    TResampleFilter filter;
  };
  ThumbRule CurrentThumbRule() const;
  // The bitmap to store for Bitmap (Bitmap itself or Thumb, made here).
  static TIEBitmap* MakeThumbnail(const ThumbRule& Rule, TIEBitmap& Bitmap, TIEBitmap& Thumb);
  // Background loading (dorozuv_mview_loader.cpp).
  bool EntryRectVisible(const Entry& E) const;
  void PruneQueue();
  void CancelJob(LoadJob& Job);
  // Cancels the running jobs of cells neither in sight nor read ahead.
  void CancelUnwantedJobs();
  void CancelJobsOf(Entry* E);
  // The job that loads E: its queued one, a new one, or none while one runs
  // or its result waits for the GUI thread. Under the loader's lock.
  std::shared_ptr<LoadJob> JobFor(Entry* E);
  // The cells to load after those in sight, in the order they are wanted:
  // nearest first in the direction of the last scroll.
  std::vector<Entry*> ReadAheadEntries() const;
  bool Loadable(const Entry& E) const;
  // Stored in the image cache, or loaded and waiting to be stored.
  static bool HasPicture(const Entry& E) { return E.image != nullptr || E.unstored != nullptr; }
  // Stores E's waiting full picture now; drops it.
  void StoreUnstored(Entry& E);
  void DropUnstored(Entry& E);
  // With workers, a stored picture this much larger than its cell is fitted
  // after the paint that needs it, not in it.
  bool FitAfterPaints(const Entry& E) const;
  // The work left by the paints, one step a turn of the event loop (queued):
  // a cell in sight fitted, else the oldest waiting picture stored.
  void NextStepAfterPaints();
  void ScheduleAfterPaints();
  // The bytes of full pictures handed over and no longer waiting.
  void ReleasePictureBytes(int64_t Bytes);
  // Moves the requests made meanwhile onto the loader's queue and renews the
  // read-ahead after a scroll; with Try, only if the loader's lock is free at
  // once (else again from the event loop).
  void SubmitRequests(bool Try);
  // Starts the workers the pool lacks while there is work.
  void StartWorkers();
  void WorkerLoop(size_t Slot);
  // Under the loader's lock: the next queued job, requests first.
  std::shared_ptr<LoadJob> TakeJob();
  void RunJob(LoadJob& Job);
  // Takes the finished loads and stores them; with Try (in a paint), only if
  // the loader's lock is free at once. With Drawn (a paint's), only the loads
  // of cells reaching into it; cells outside it are repainted.
  void HandOverLoads(bool Try, const QRect& Drawn = QRect());
  void StoreLoad(ReadyLoad& Load, const QRect& Drawn);
  void ShowFailedLoad(uint64_t Serial);
  void StopWorkers();
  void ReleaseHandedOut(bool WriteBack);
  void SelectAt(int Index, Qt::KeyboardModifiers Mods);
  void AddRange(int From, int To);
  void MoveCurrent(int Index, Qt::KeyboardModifiers Mods);
  void ScrollToEntry(int Index);
  // Draws what lies in Damage into the back buffer.
  void DrawCells(QImage& Buffer, const QRect& Damage);
  void DrawCell(QPainter& P, QImage& Buffer, const QRect& Damage, int Index, bool Selected);
  // How far a cell's drawing reaches outside its rectangle (frames).
  int CellOverhang() const;
  // The height the cell's image may take (less the gaps and the info line).
  int ImageAreaHeight(const Entry& E) const;
  // E's drawn thumbnail from Image, the picture stored for it.
  void MakeDrawn(Entry& E, TIEBitmap& Image, int AreaH);
  // The same from the picture stored in the image cache.
  void MakeDrawnFromCache(Entry& E, int AreaH);
  // E's drawn thumbnail converted to the buffer's format, made once.
  const QImage& Face(Entry& E);
  void KeepFace(Entry& E, QImage Face);
  void DrawAcquiredThumbnail(QPainter& P, QImage& Buffer, Entry& e, int left, int top, int areaH, QRect& imageRect);
  void DrawCaptionsAndFrames(QPainter& P, int Index, const QRect& cell, const QRect& imageRect, bool Selected);
  QString FitCaption(const QString& Text, const QFontMetrics& Metrics, int Width) const;
  void FireImageSelect(int Index);

  TIEStoreType storeType_ = ietNormal;
  int thumbWidth_ = 100, thumbHeight_ = 100;
  int horizBorder_ = 4, vertBorder_ = 4;
  int bottomGap_ = 0, upperGap_ = 0;
  int gridWidth_ = 0;
  TIEMDisplayMode displayMode_ = mdGrid;
  int threadPoolSize_ = 5;
  TScrollStyle scrollBars_ = ssBoth;

  std::vector<std::unique_ptr<Entry>> entries_;
  std::unique_ptr<TIEVirtualDIBList> imageCache_;
  std::unique_ptr<TIEVirtualDIBList> drawnCache_;
  std::unique_ptr<TDorozUvIO> io_;  // synchronous loads
  std::unique_ptr<TIETransitionEffects> transition_;
  TDorozUvProc* proc_ = nullptr;  // owned as a child
  std::unique_ptr<TDorozUvMIO> multiIO_;
  std::unique_ptr<TIEBitmap> nothingSelected_;  // what the component sees without a selection
  TIEProgressEvent onProgress_;
  bool releasingHandedOut_ = false;  // ProcIEBitmap answers the empty bitmap meanwhile
  int current_ = -1;
  std::vector<int> selected_;
  TIEBitmap* handedOut_ = nullptr;  // the selected image, acquired from the cache
  int handedOutIndex_ = -1;
  TIEBitmap* entryBitmap_ = nullptr;  // GetEntryBitmap's result, acquired
  int scrollX_ = 0, scrollY_ = 0;
  int areaWidth_ = 0, areaHeight_ = 0;
  int paintLock_ = 0;
  bool updating_ = false;
  bool destroying_ = false;
  int pressedIndex_ = -1;
  QPoint dragFrom_;  // the mouse at the press, then at the last scrolling move
  bool rangeDrag_ = false;
  QScrollBar* hScroll_;
  QScrollBar* vScroll_;
  QImage backBuffer_;
  uint64_t nextSerial_ = 1;
  void SlideShowStep();
  bool playing_ = false;
  int shown_ = 0;    // the next image of the show
  int showing_ = 0;  // the image on the screen
  TIEMDisplayMode savedDisplayMode_ = mdGrid;
  int savedCurrent_ = -1;
  QTimer* slideTimer_;  // window timer 1: single shot
  // Faces kept (oldest first); at most twice the drawn cache's mappings.
  std::deque<Entry*> faces_;
  // Background loading. The workers never take IELibraryLock: they share
  // only what loaderLock_ guards, and it is held just to move jobs and
  // finished thumbnails between lists, never while decoding, scaling or
  // storing. The GUI thread alone stores results into the image cache and
  // the records.
  std::mutex loaderLock_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<LoadJob>> queue_;      // requests of cells in sight, oldest first
  std::deque<std::shared_ptr<LoadJob>> readAhead_;  // cells wanted next, nearest first
  std::vector<std::shared_ptr<LoadJob>> jobs_;      // running on a worker
  std::vector<ReadyLoad> ready_;                    // finished, waiting for the GUI thread
  int64_t unstoredBytes_ = 0;                       // full pictures handed over, not yet stored or dropped
  std::vector<bool> workerRunning_;                 // per worker slot
  bool terminated_ = false;
  std::atomic<bool> keepLoadParams_{false};  // a multi-image component exists: jobs copy their parameters
  // GUI thread only: requests made while a paint runs, queued after it; the
  // worker threads; the cells read ahead (to tell which running jobs are
  // still wanted); whether the read-ahead is to be renewed and which way
  // the view last scrolled.
  std::vector<Entry*> pendingRequests_;
  bool painting_ = false;
  std::vector<std::thread> workers_;
  std::vector<const Entry*> wanted_;
  bool readAheadStale_ = true;
  bool scrolledBack_ = false;
  std::deque<Entry*> unstoredOrder_;  // the records with a picture waiting, oldest first
  std::deque<Entry*> unfitted_;       // cells a paint drew without fitting their picture
  bool storeScheduled_ = false;
  bool awaitingWriteRoom_ = false;  // the image cache calls when its writes have room
};
