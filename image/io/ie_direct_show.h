#pragma once
// TIEDirectShow: the image library's capture object. It lists the video
// devices of the capture layer, connects to the selected one, exposes its
// formats, inputs (the crossbar of analog cards) and current output format,
// runs it, announces every new frame and every device event to the view it
// belongs to, and copies the most recent frame into a TIEBitmap on request.
// It draws nothing itself.
//
// Threads: every operation runs on the GUI thread. The device's streaming
// thread converts each frame into the back half of a double buffer and
// swaps the halves under a lock; it posts at most one new-frame message at
// a time to the GUI thread, where the message is checked against the
// connection that sent it before the view hears of it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/video/frame_convert.h"
#include "platform/video/video_device.h"

class QDialog;
class QWidget;
class QObject;
class TIEBitmap;
class TIEDirectShow;

// Message numbers an attached view receives (new frame, device event).
inline constexpr int kDirectShowNewFrameMessage = 8025;
inline constexpr int kDirectShowEventMessage = 8026;
// Event codes read with GetEvent.
inline constexpr int kDirectShowDeviceLost = 0x1F;

// What a view implements to hear from its capture object. Calls come on
// the GUI thread, only while Sender is connected.
class TIEDirectShowTarget {
 public:
  virtual ~TIEDirectShowTarget() = default;
  virtual void DirectShowMessage(int Message, TIEDirectShow* Sender) = 0;
};

// A 16-byte media subtype identifier.
struct TIEGUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};
  bool operator==(const TIEGUID&) const = default;
};

// The subtype table (36 entries, looked up in this order).
int IESubtypeCount();
const char* IESubtypeName(int Index);
TIEGUID IESubtypeGUID(int Index);
// Name of an identifier; empty when it is not in the table.
std::string IESubtypeNameOf(const TIEGUID& Guid);
// Identifier of a name (exact case); the first entry ("CLPL") when unknown.
TIEGUID IESubtypeGUIDOf(const std::string& Name);
// Table name of a capture-layer pixel format; empty when none.
std::string IESubtypeNameOfPixelFormat(uint32_t PixelFormat);
// Capture-layer pixel format asked for by a table name.
uint32_t IEPixelFormatOfSubtype(const std::string& Name);

// The analog standard table (20 entries, flag and name).
int IEVideoStandardCount();
const char* IEVideoStandardName(int Index);
uint64_t IEVideoStandardFlag(int Index);
// Every name whose flag is in the mask, in table order, blank-separated.
std::string IEVideoStandardsText(uint64_t Mask);

// One capture capability.
class TIEVideoFormat {
 public:
  std::string Subtype;
  int BitRate = 0;
  std::string VideoStandards;
  int MinOutputWidth = 0;
  int MinOutputHeight = 0;
  int MaxOutputWidth = 0;
  int MaxOutputHeight = 0;
  int OutputGranularityX = 0;
  int OutputGranularityY = 0;
};

class TIEDirectShow {
 public:
  TIEDirectShow();
  ~TIEDirectShow();
  TIEDirectShow(const TIEDirectShow&) = delete;
  TIEDirectShow& operator=(const TIEDirectShow&) = delete;

  void SetNotifyTarget(TIEDirectShowTarget* Target, int NewFrameMessage, int EventMessage);

  // Device names, listed on the first call and kept while the list holds any.
  const std::vector<std::string>& GetVideoDevices();
  // Binds the device at that index; out of range changes nothing.
  void SelectVideoDevice(int Index);

  // Opens the selected device and fills the format list and the inputs. A
  // device that cannot be opened leaves the object not connected, with the
  // reason in ConnectError(); nothing is raised.
  void Connect();
  // Stops the stream (joining its thread) and releases the device; pending
  // messages of this connection are dropped.
  void Disconnect();
  bool IsConnected() const;
  void Run();
  bool IsRunning() const;
  // Why the last Connect or Run failed; empty when it did not.
  const std::string& ConnectError() const { return connectError_; }
  // Its kind, for the user's words: a VideoErrorCode (NotFound when no
  // device is selected); 0 when it did not fail.
  int ConnectErrorCode() const { return connectCode_; }

  int GetCaptureFormatCount() const;
  // ERangeError outside the format list.
  TIEVideoFormat& GetCaptureFormat(int Index);
  const std::vector<std::string>& CrossbarInputs() const { return crossbarInputs_; }
  // Routes a crossbar input; an index outside the inputs does nothing.
  void RouteVideoInput(int Input);
  // Asks for a size and (unless empty) a subtype; the device takes its nearest.
  void SetOutputFormat(int Width, int Height, const std::string& Subtype);
  void GetOutputFormat(int& Width, int& Height, std::string& Subtype);

  // Copies the most recent frame (ie24RGB of the frame's size; black
  // before the first frame).
  void GrabFrame(TIEBitmap& Bitmap);

  // Builds the modal page for a filter kind (0 video device, 4 crossbar) and
  // page mode (0 the filter's own: controls or inputs; 2 its output: formats);
  // nullptr when that filter or page does not exist. Connects first.
  std::unique_ptr<QDialog> CreatePropertyPages(int Kind, int Mode, QWidget* Owner = nullptr);
  void ShowPropertyPages(int Kind, int Mode);

  // Takes the oldest device event (kDirectShowDeviceLost); false when none.
  bool GetEvent(int& EventCode);

  // Frames that came while a new-frame message was still pending (the view
  // was busy), and frames that could not be converted.
  uint64_t SkippedFrames() const { return skippedFrames_; }
  uint64_t BadFrames() const { return badFrames_; }

  bool UseSampleGrabber = false;

  // The open device (nullptr when not connected); for the property pages.
  endo::video::VideoDevice* Device() { return device_.get(); }

 private:
  class Relay;
  struct FrameBuffer {
    std::vector<uint8_t> bytes;
    int width = 0;
    int height = 0;
  };

  void OnFrame(const endo::video::Frame& Frame);
  void OnStreamError(const endo::video::VideoError& Error);
  void Post(int Message);
  void Deliver(uint64_t Token, int Message);
  void FillFormatList();
  void PrepareFrameBuffers();
  // Hands the spare picture to Bitmap when it fits: true when it did.
  bool TakeSparePicture(TIEBitmap& Bitmap, int Width, int Height);

  // Device list, kept for the object's life.
  std::vector<std::string> deviceNames_;
  std::vector<std::string> deviceIds_;
  std::string selectedId_;
  bool selected_ = false;

  std::unique_ptr<endo::video::VideoDevice> device_;
  std::vector<TIEVideoFormat> formats_;
  std::vector<std::string> crossbarInputs_;
  std::string connectError_;
  int connectCode_ = 0;

  TIEDirectShowTarget* target_ = nullptr;
  int newFrameMessage_ = 0;
  int eventMessage_ = 0;
  std::unique_ptr<Relay> relay_;
  // Identity of the current connection; 0 while not connected. Messages
  // carry the token they were posted under.
  std::atomic<uint64_t> token_{0};
  std::atomic<bool> framePending_{false};
  std::atomic<uint64_t> skippedFrames_{0};
  std::atomic<uint64_t> badFrames_{0};
  std::atomic<bool> grabbing_{false};
  std::mutex eventMutex_;
  std::deque<int> events_;

  // Double buffer: the streaming thread writes buffers_[writeIndex_] and
  // swaps under frameMutex_; GrabFrame copies buffers_[readyIndex_] under it.
  endo::video::FrameConverter converter_;
  std::mutex frameMutex_;
  FrameBuffer buffers_[2];
  int writeIndex_ = 0;
  int readyIndex_ = 1;
  bool haveFrame_ = false;
  // A picture of the stream's size with its pages present, made before the
  // stream starts: the first grab into a picture that must be allocated
  // takes it over instead of fresh memory (GUI thread only).
  std::unique_ptr<TIEBitmap> sparePicture_;
};
