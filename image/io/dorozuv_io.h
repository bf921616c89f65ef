#pragma once
// TDorozUvIO: the image library's input/output component. It works on one
// TIEBitmap (its own, one attached by the caller, or later the image of an
// attached view), moves it to and from files and streams by file-name
// extension, by type code or by the format detected in the content, owns the
// parameter block of that image, and reports every job through OnProgress
// (ending at 100) and OnFinishWork.
//
// The result of a job is AbortFlag: true means failed or cancelled. Errors of
// the filters and of the streams (for example a file that cannot be opened)
// pass to the caller after the component's clean-up.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/core/ie_types.h"
#include "image/formats/filter_contract.h"
#include "image/formats/io_params.h"
#include "image/io/format_registry.h"
#include "image/io/format_table.h"
#include "image/io/io_jobs.h"

class TStream;
class TIEBitmap;
class TIEMask;
class TIEDirectShow;
class TIETWainParams;
class TIEWia;

struct TIEPSDocument;
struct TIEPDFDocument;
namespace endo::video {
class AviReader;
}

// What the I/O component needs of a view it is attached to. The view control
// implements it; the component keeps no other knowledge of the view.
class TIEIOAttachedView {
 public:
  // Told whenever the view replaces its image (Destroying false) and once
  // when the view is destroyed (Destroying true).
  using TIEBitmapListener = std::function<void(TIEIOAttachedView* Sender, bool Destroying)>;
  using TIEListenerHandle = const void*;

  virtual ~TIEIOAttachedView() = default;
  virtual TIEListenerHandle AddBitmapListener(TIEBitmapListener Callback) = 0;
  // A handle that is not registered is ignored.
  virtual void RemoveBitmapListener(TIEListenerHandle Handle) = 0;
  // The view's image, which the component then works on.
  virtual TIEBitmap* GetIEBitmap() = 0;
  virtual void GetDPIXY(int& DPIX, int& DPIY) = 0;
  virtual void SetDPIXY(int DPIX, int DPIY) = 0;
  virtual TColor GetBackground() = 0;
  virtual void SetBackground(TColor Color) = 0;
  virtual bool IsThumbnailView() { return false; }
  // Runs after the image changed: repaint, then tell the view's listeners.
  virtual void Update() = 0;
  virtual void NotifyImageChanged() = 0;
  // From a job's thread: the view runs Update and NotifyImageChanged later on
  // its own thread (message 8024), or never when it is destroyed before.
  // A view that takes no messages ignores it.
  virtual void PostJobUpdate() {}
};

using TIENotifyEvent = std::function<void(void* Sender)>;

class TDorozUvIO : public QObject, public TIEParamsOwner {
  Q_OBJECT

 public:
  explicit TDorozUvIO(QObject* Owner = nullptr);
  ~TDorozUvIO() override;

  // --- attachment -----------------------------------------------------------
  TIEIOAttachedView* AttachedDorozUv() const { return attachedView_; }
  // nullptr: the component goes back to an own bitmap. A view: the component
  // works on the view's bitmap and follows it (SyncWithView) until the view
  // is destroyed or another one is attached.
  void SetAttachedDorozUv(TIEIOAttachedView* View);
  // The component's listener on the attached view; nullptr when none.
  TIEIOAttachedView::TIEListenerHandle ListenerHandle() const { return listenerHandle_; }
  // Bitmap listener: the view replaced its image or is being destroyed.
  void SyncWithView(TIEIOAttachedView* Sender, bool Destroying);
  // Works directly on the caller's bitmap (not freed here). nullptr leaves the
  // component without a bitmap, unless a view is attached (then nothing).
  void AttachIEBitmap(TIEBitmap* Bitmap);
  // The caller's bitmap the component works on, nullptr when it uses its own
  // or a view's.
  TIEBitmap* AttachedBitmap() const { return attachedBitmap_; }
  // The bitmap every operation uses (nullptr when there is none).
  TIEBitmap* IEBitmap() const { return workBitmap_; }
  bool OwnsBitmap() const { return ownsBitmap_; }

  // --- properties -----------------------------------------------------------
  TIOParamsVals& Params() { return *params_; }
  TColor Background() const;
  void SetBackground(TColor Color);
  bool ForwardBackground = false;
  bool StreamHeaders() const { return streamHeaders_; }
  void SetStreamHeaders(bool v) { streamHeaders_ = v; }
  bool AutoAdjustDPI() const { return autoAdjustDPI_; }
  void SetAutoAdjustDPI(bool v) { autoAdjustDPI_ = v; }
  bool FilteredAdjustDPI() const { return filteredAdjustDPI_; }
  void SetFilteredAdjustDPI(bool v) { filteredAdjustDPI_ = v; }
  bool NativePixelFormat() const { return nativePixelFormat_; }
  void SetNativePixelFormat(bool v);
  uint8_t BWMethod() const { return bwMethod_; }
  void SetBWMethod(uint8_t Value);

  // Result of the last job (true: failed or cancelled); a caller may set it
  // from another thread to cancel a running job.
  std::atomic<bool> AbortFlag{false};
  // Why a filter refused the data of the last job (for example an image too
  // large to hold); empty when it gave no reason.
  std::string AbortReason;

  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;

  // --- dispatch -------------------------------------------------------------
  void LoadFile(const std::string& FileName);
  void SaveFile(const std::string& FileName);
  void LoadFileOfType(const std::string& FileName, int TypeCode);
  void LoadStream(TStream& Stream);
  void LoadStreamOfType(TStream& Stream, int TypeCode);
  void SaveStreamOfType(TStream& Stream, int TypeCode);
  void ReadFileParams(const std::string& FileName);
  void ReadFileParamsOfType(const std::string& FileName, int TypeCode);
  void ReadStreamParams(TStream& Stream);
  void ReadStreamParamsOfType(TStream& Stream, int TypeCode);

  // --- per-format operations --------------------------------------------------
  // TIFF loads return the number of pages of the file.
  int LoadTIFFFile(const std::string& FileName);
  int LoadTIFFStream(TStream& Stream);
  void SaveTIFFFile(const std::string& FileName);
  void SaveTIFFStream(TStream& Stream);
  // GIF loads return the number of images of the file.
  int LoadGIFFile(const std::string& FileName);
  int LoadGIFStream(TStream& Stream);
  void SaveGIFFile(const std::string& FileName);
  void SaveGIFStream(TStream& Stream);
  void LoadPCXFile(const std::string& FileName);
  void LoadPCXStream(TStream& Stream);
  void SavePCXFile(const std::string& FileName);
  void SavePCXStream(TStream& Stream);
  void LoadBMPFile(const std::string& FileName);
  void LoadBMPStream(TStream& Stream);
  void SaveBMPFile(const std::string& FileName);
  void SaveBMPStream(TStream& Stream);
  void LoadPNGFile(const std::string& FileName);
  void LoadPNGStream(TStream& Stream);
  void SavePNGFile(const std::string& FileName);
  void SavePNGStream(TStream& Stream);
  void LoadJPEGFile(const std::string& FileName);
  void LoadJPEGStream(TStream& Stream);
  void SaveJPEGFile(const std::string& FileName);
  void SaveJPEGStream(TStream& Stream);
  void LoadICOFile(const std::string& FileName);
  void LoadICOStream(TStream& Stream);
  void SaveICOFile(const std::string& FileName);
  void SaveICOStream(TStream& Stream);
  void LoadCURFile(const std::string& FileName);
  void LoadCURStream(TStream& Stream);
  void LoadTGAFile(const std::string& FileName);
  void LoadTGAStream(TStream& Stream);
  void SaveTGAFile(const std::string& FileName);
  void SaveTGAStream(TStream& Stream);
  void LoadPXMFile(const std::string& FileName);
  void LoadPXMStream(TStream& Stream);
  void SavePXMFile(const std::string& FileName);
  void SavePXMStream(TStream& Stream);
  void LoadWBMPFile(const std::string& FileName);
  void LoadWBMPStream(TStream& Stream);
  void SaveWBMPFile(const std::string& FileName);
  void SaveWBMPStream(TStream& Stream);
  void LoadJP2File(const std::string& FileName);
  void LoadJP2Stream(TStream& Stream);
  void SaveJP2File(const std::string& FileName);
  void SaveJP2Stream(TStream& Stream);
  void LoadJ2KFile(const std::string& FileName);
  void LoadJ2KStream(TStream& Stream);
  void SaveJ2KFile(const std::string& FileName);
  void SaveJ2KStream(TStream& Stream);

  // --- acquisition ------------------------------------------------------------
  // The scanner parameters, made with the component.
  TIETWainParams& TWainParams() { return *twainParams_; }
  // The image-acquisition holder, made on the first call; its progress relay
  // calls OnProgress and asks to stop once AbortFlag is set.
  virtual TIEWia* GetWiaObject();
  // An acquired image: unless OnAcquireBitmap handles it, it becomes the
  // component's image (square pixels with AutoAdjustDPI) and ParamsOfImage
  // the component's parameter block. Nothing without a bitmap.
  virtual void ReceiveBitmap(TIEBitmap* ABitmap, TIOParamsVals*& ParamsOfImage);
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled);
  virtual void ResetAcquireState() { AcquireState = 0; }
  uint32_t AcquireState = 0;
  std::function<void(void* Sender, TIEBitmap* ABitmap, bool& Handled)> OnAcquireBitmap;

  // --- other operations -----------------------------------------------------
  // OnProgress(100), then OnFinishWork. Every job ends with it.
  virtual void FinishJob();
  void UpdateAttached();
  // False when there is no bitmap; an empty set (0) allows every format,
  // otherwise bit n allows pixel format n.
  bool CheckBitmap(unsigned AllowedFormats = 0);
  // Resamples the image to square pixels when DPIX and DPIY differ.
  void AdjustToSquarePixels();
  // The capture object, made on the first call; an attached view that takes
  // capture messages gets new frames and device events from it.
  virtual TIEDirectShow* GetDirectShow();

  // --- asynchronous jobs ------------------------------------------------------
  // Loads and saves run on worker threads (queued, returning at once) when
  // set, unless the component works on its own bitmap.
  std::atomic<bool> AsyncMode{false};
  // True when the calling thread is one of this component's jobs.
  bool InJobThread();
  // Blocks until every job has ended. Abort sets the abort flag, which the
  // running job obeys at its next test, and ends the queued ones unstarted.
  void WaitJobs(bool Abort);
  // Jobs queued or running.
  size_t JobCount();

  // --- PostScript and PDF ---------------------------------------------------------
  void SavePSFile(const std::string& FileName);
  void SavePSStream(TStream& Stream);
  void SavePDFFile(const std::string& FileName);
  void SavePDFStream(TStream& Stream);
  // Close the multi-page document slots (trailer written, stream freed).
  void ClosePSDocument();
  void ClosePDFDocument();

  // --- AVI frames -------------------------------------------------------------------
  // Opens an AVI file (closing one that is open); the number of frames, 0
  // with the abort flag set when it cannot be read.
  int OpenAVIFile(const std::string& FileName);
  // Reads frame Index of the open file; an index outside the frames, no
  // open file or a frame that does not decode set the abort flag.
  void LoadAVIFrame(int Index);
  void CloseAVIFile();

  // --- metafiles ----------------------------------------------------------------------
  // Renders a WMF or EMF file at Width × Height pixels over Background (a
  // negative side follows the other, both negative: the picture's own size,
  // 0 imports nothing); WithAlpha marks where the picture drew.
  void ImportMetafile(const std::string& FileName, int Width, int Height, bool WithAlpha);

  // --- web addresses ------------------------------------------------------------------
  // Downloads an "http://" address and loads it with format detection.
  void LoadFromURL(const std::string& Address);
  std::string ProxyAddress;  // "host:port"; empty: direct
  std::string ProxyUser;
  std::string ProxyPassword;
  // A body larger than this ends the download with the abort flag.
  int64_t URLMaxBytes = int64_t(256) << 20;
  // A server silent for longer than this (milliseconds) ends the download.
  int URLStallTimeout = 30000;

  // TIEParamsOwner
  bool GetGraphicSize(int& Width, int& Height) override;
  bool GetAttachedViewDPI(int& DPIX, int& DPIY) override;

 private:
  class JobEnd;
  friend class TIEIOThread;
  // Queues Operation as a job and returns true when the call is to run on a
  // worker (AsyncMode, not the component's own bitmap, not from a job).
  bool QueueJob(TIEIOJobKind Kind, std::function<void()> Operation);
  void EndJob(TIEIOThread* Job);
  // The worker's loop: the jobs one after another, in queued order, until
  // the component stops it.
  void RunJobs();
  void StopWorker();
  void LoadAVIFile(const std::string& FileName);
  TFilterProgress MakeProgress();
  void LoadFormatStream(const endo::image::FormatRow& row, TStream& Stream, bool FromFile);
  void LoadFormatFile(const endo::image::FormatRow& row, const std::string& FileName);
  void SaveFormatStream(const endo::image::FormatRow& row, TStream& Stream);
  void SaveFormatFile(const endo::image::FormatRow& row, const std::string& FileName);
  void NotAvailable();
  void LoadRegistered(TIEFormatEntry* Entry, TStream* Stream, const std::string& FileName, bool CatchErrors);
  void SaveRegisteredStream(TIEFormatEntry* Entry, TStream& Stream);
  void SaveRegisteredFile(TIEFormatEntry* Entry, const std::string& FileName);
  void ReadParamsOfType(TStream& Stream, int TypeCode);
  void ApplyDefaultResolution();
  // The bitmap a save encodes: WorkBitmap itself, or a 24-bit copy of it.
  TIEBitmap& BitmapForSave(bool convert24, std::unique_ptr<TIEBitmap>& copy);

  TIEIOAttachedView* attachedView_ = nullptr;
  TIEIOAttachedView::TIEListenerHandle listenerHandle_ = nullptr;
  TIEBitmap* attachedBitmap_ = nullptr;
  std::unique_ptr<TIEBitmap> ownBitmap_;
  TIEBitmap* workBitmap_ = nullptr;
  bool ownsBitmap_ = true;
  std::unique_ptr<TIOParamsVals> params_;
  TColor background_ = 0;
  bool streamHeaders_ = false;
  bool autoAdjustDPI_ = false;
  bool filteredAdjustDPI_ = false;
  bool nativePixelFormat_ = false;
  uint8_t bwMethod_ = 1;
  std::unique_ptr<TIEDirectShow> directShow_;
  std::unique_ptr<TIETWainParams> twainParams_;
  std::unique_ptr<TIEWia> wia_;

  // JobLock guards JobList and the worker's stop request. The first job of
  // the list is the one that runs.
  std::mutex jobLock_;
  std::condition_variable jobsChanged_;
  std::list<std::unique_ptr<TIEIOThread>> jobList_;
  std::thread worker_;
  bool stopWorker_ = false;
  std::atomic<bool> cancellingJobs_{false};
  // Guards attachedView_ against a job posting to a view being detached.
  std::recursive_mutex viewLock_;

  std::unique_ptr<endo::video::AviReader> avi_;
  int aviRate_ = 0, aviScale_ = 1;

  // Multi-page document slots (nothing in the system opens one).
  std::unique_ptr<TIEPSDocument> openPSDocument_;
  std::unique_ptr<TStream> openPSStream_;
  std::unique_ptr<TIEPDFDocument> openPDFDocument_;
  std::unique_ptr<TStream> openPDFStream_;
};

// Milliseconds per frame of a stream of Rate / Scale frames a second,
// truncated; held at the largest int for very slow streams, 0 without a rate.
int AVIFrameDelayOf(int64_t Rate, int64_t Scale);
