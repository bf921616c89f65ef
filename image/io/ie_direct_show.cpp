/*
 * Runs one video capture device and hands its pictures to the GUI. Connect opens the selected
 * device and lists its formats, and Run starts the stream. The streaming thread then converts each
 * frame into a back buffer, swaps it with the ready buffer under a lock and posts a message
 * through the relay object. On the GUI thread Deliver passes that message to the target, which can
 * call GrabFrame for the newest picture or GetEvent for a queued event. Disconnect undoes all
 * this, and a token per connection keeps late messages from reaching the next one. Lookup tables
 * translate between subtype names, GUIDs, pixel formats and video standards.
 */
#include "image/io/ie_direct_show.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QObject>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>
#include <cstring>

#include "image/core/ie_bitmap.h"
#include "platform/video/device_registry.h"

using namespace endo::video;

namespace {

// ------------------------------------------------------------ subtype table

constexpr uint8_t kFourCCTail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint8_t kRGBTail[8] = {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70};

struct SubtypeRow {
  const char* name;
  TIEGUID guid;
};

// The four characters become the first GUID field and the rest is common to the whole family. The
// name must have at least four characters.
TIEGUID FourCCGuid(const char* n) {
  TIEGUID g{FourCC(n[0], n[1], n[2], n[3]), 0x0000, 0x0010, {}};
  std::memcpy(g.Data4, kFourCCTail, 8);
  return g;
}
TIEGUID Guid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&tail)[8]) {
  TIEGUID g{d1, d2, d3, {}};
  std::memcpy(g.Data4, tail, 8);
  return g;
}

// Built on first use and kept, so references and name pointers into it stay valid. The row order
// is the index that the count, name and GUID functions expose, so inserting a row shifts the later
// ones.
const std::vector<SubtypeRow>& Subtypes() {
  static const std::vector<SubtypeRow> rows = [] {
    std::vector<SubtypeRow> r;
    for (const char* n :
         {"CLPL", "YUYV", "IYUV", "YVU9", "Y411", "Y41P", "YUY2", "YVYU", "UYVY", "Y211", "YV12", "CLJR",
          "IF09", "CPLA", "MJPG", "TVMJ", "WAKE", "CFCC", "IJPG", "Plum", "DVCS", "DVSD", "MDVF"})
      r.push_back({n, FourCCGuid(n)});
    const char* rgb[] = {"RGB1", "RGB4", "RGB8", "RGB565", "RGB555", "RGB24", "RGB32"};
    // The seven RGB GUIDs differ in their first field by the position in this array: RGB24, at i =
    // 5, gets 0xE436EB7D. Reordering the names would give them wrong GUIDs.
    for (uint32_t i = 0; i < 7; ++i) r.push_back({rgb[i], Guid(0xE436EB78 + i, 0x524F, 0x11CE, kRGBTail)});
    r.push_back({"ARGB1555", Guid(0x297C55AF, 0xE209, 0x4CB3, {0xB5, 0xE8, 0x45, 0xC1, 0xF7, 0xD1, 0xA9, 0xD0})});
    r.push_back({"ARGB4444", Guid(0x6E6415E6, 0x5C24, 0x425F, {0x93, 0xCD, 0x80, 0x10, 0x2B, 0x3D, 0x1C, 0xCA})});
    r.push_back({"ARGB32", Guid(0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01})});
    for (const char* n : {"AYUV", "AI44", "IA44"}) r.push_back({n, FourCCGuid(n)});
    return r;
  }();
  return rows;
}

// Capture-layer pixel formats and the table names that stand for them.
struct PixelFormatName {
  uint32_t pixelFormat;
  const char* name;
};
// Searched in both directions, first match first. A pixel format absent from this table has no
// subtype name and shows as an empty string.
constexpr PixelFormatName kPixelFormatNames[] = {{pixfmt::YUYV, "YUY2"},
                                                 {pixfmt::UYVY, "UYVY"},
                                                 {pixfmt::YUV420, "IYUV"},
                                                 {FourCC('Y', 'V', '1', '2'), "YV12"},
                                                 {pixfmt::MJPEG, "MJPG"},
                                                 {pixfmt::BGR24, "RGB24"},
                                                 {pixfmt::BGRX32, "RGB32"},
                                                 {FourCC('R', 'G', 'B', 'P'), "RGB565"},
                                                 {FourCC('R', 'G', 'B', 'O'), "RGB555"},
                                                 {FourCC('Y', 'V', 'Y', 'U'), "YVYU"},
                                                 {FourCC('Y', '4', '1', 'P'), "Y41P"}};

// Bits a pixel takes on the wire, for the capability's bit rate (JPEG
// frames counted as their decoded 24 bits).
int BitsPerPixel(uint32_t f) {
  // The 12-bit cases are planar formats with chroma at quarter resolution: 8 bits of luma plus 4
  // bits of shared chroma per pixel. Formats not named in this function count as 16.
  if (f == pixfmt::NV12 || f == pixfmt::YUV420 || f == FourCC('Y', 'V', '1', '2')) return 12;
  if (f == pixfmt::BGRX32) return 32;
  if (f == pixfmt::RGB24 || f == pixfmt::BGR24 || f == pixfmt::MJPEG) return 24;
  return 16;
}

struct StandardRow {
  const char* name;
  uint64_t flag;
};
constexpr StandardRow kStandards[] = {{"None", standard::None},         {"NTSC_M", standard::NTSC_M},
                                      {"NTSC_M_J", standard::NTSC_M_J}, {"NTSC_433", standard::NTSC_433},
                                      {"PAL_B", standard::PAL_B},       {"PAL_D", standard::PAL_D},
                                      {"PAL_H", standard::PAL_H},       {"PAL_I", standard::PAL_I},
                                      {"PAL_M", standard::PAL_M},       {"PAL_N", standard::PAL_N},
                                      {"PAL_60", standard::PAL_60},     {"SECAM_B", standard::SECAM_B},
                                      {"SECAM_D", standard::SECAM_D},   {"SECAM_G", standard::SECAM_G},
                                      {"SECAM_H", standard::SECAM_H},   {"SECAM_K", standard::SECAM_K},
                                      {"SECAM_K1", standard::SECAM_K1}, {"SECAM_L", standard::SECAM_L},
                                      {"SECAM_L1", standard::SECAM_L1}, {"PAL_N_COMBO", standard::PAL_N_COMBO}};

// Qt hands out a type number at run time, so this value cannot be a compile-time constant or a
// case label.
const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
 public:
  // The token records which connection posted the message, so that Deliver can tell a stale one
  // from a current one.
  MessageEvent(uint64_t token, int message) : QEvent(kMessageEvent), token(token), message(message) {}
  uint64_t token;
  int message;
};

uint64_t NextToken() {
  static std::atomic<uint64_t> last{0};
  // The first token is 1, which leaves 0 free to mean "not connected".
  return ++last;
}

// A block about to be written whole: its pages are made present in one
// call rather than by a fault per page during the writing, which halves what
// the first writing of fresh memory costs (it stays many times the cost of
// writing it again). Where the call is refused the writing faults them in.
void MakePagesPresent(uint8_t* Block, size_t Bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so only pages wholly inside the block are touched.
  // With 4096-byte pages, a block at 5000 of 10000 bytes gives the range 8192 to 12288, one page.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(Block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Block) + Bytes) & ~(page - 1);
  // A block without a whole page in it is skipped. The result is ignored because the call only
  // saves time.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

int IESubtypeCount() { return static_cast<int>(Subtypes().size()); }
const char* IESubtypeName(int i) {
  // An index outside the table gives an empty name here and a zeroed GUID in IESubtypeGUID, so
  // callers need no range check.
  return i >= 0 && i < IESubtypeCount() ? Subtypes()[static_cast<size_t>(i)].name : "";
}
TIEGUID IESubtypeGUID(int i) {
  return i >= 0 && i < IESubtypeCount() ? Subtypes()[static_cast<size_t>(i)].guid : TIEGUID{};
}

std::string IESubtypeNameOf(const TIEGUID& guid) {
  for (const SubtypeRow& r : Subtypes())
    if (r.guid == guid) return r.name;
  return {};
}

// An unknown name yields the GUID of the first row, "CLPL", not an empty one; a caller cannot tell
// the two cases apart from the result.
TIEGUID IESubtypeGUIDOf(const std::string& name) {
  for (const SubtypeRow& r : Subtypes())
    if (name == r.name) return r.guid;
  return Subtypes().front().guid;
}

std::string IESubtypeNameOfPixelFormat(uint32_t f) {
  for (const PixelFormatName& p : kPixelFormatNames)
    if (p.pixelFormat == f) return p.name;
  return {};
}

uint32_t IEPixelFormatOfSubtype(const std::string& name) {
  if (name == "YUYV") return pixfmt::YUYV;  // the same layout as YUY2
  for (const PixelFormatName& p : kPixelFormatNames)
    if (name == p.name) return p.pixelFormat;
  // Any other table name asks for its own four characters (the first entry
  // for an unknown name), which the device answers with its nearest format.
  std::string known = IESubtypeNameOf(IESubtypeGUIDOf(name));
  // "RGB8" becomes the code of its four characters, an unknown name becomes that of "CLPL", and a
  // longer name without a pixel format, such as "ARGB32", gives 0.
  return known.size() == 4 ? FourCC(known[0], known[1], known[2], known[3]) : 0;
}

int IEVideoStandardCount() { return static_cast<int>(std::size(kStandards)); }
const char* IEVideoStandardName(int i) { return i >= 0 && i < IEVideoStandardCount() ? kStandards[i].name : ""; }
uint64_t IEVideoStandardFlag(int i) { return i >= 0 && i < IEVideoStandardCount() ? kStandards[i].flag : 0; }

// Joins the names of all standards whose bits are in the mask, in table order and separated by one
// space, for example "PAL_B PAL_D". No match gives an empty string.
std::string IEVideoStandardsText(uint64_t mask) {
  std::string text;
  for (const StandardRow& s : kStandards)
    if (s.flag && (mask & s.flag)) text += std::string(s.name) + " ";
  if (!text.empty()) text.pop_back();
  return text;
}

// Lives on the GUI thread; receives the posted messages. Its destruction
// (with the capture object) discards whatever is still queued for it.
class TIEDirectShow::Relay : public QObject {
  Q_OBJECT

 public:
  explicit Relay(TIEDirectShow* owner) : owner_(owner) {}
  bool event(QEvent* e) override {
    // Everything but the capture messages goes on to QObject, which needs its own events.
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    owner_->Deliver(m->token, m->message);
    return true;
  }

 private:
  TIEDirectShow* owner_;
};

// The relay belongs to the thread that constructs it, and posted messages are delivered there, so
// this object has to be created on the GUI thread.
TIEDirectShow::TIEDirectShow() : relay_(std::make_unique<Relay>(this)) {}

// Stops the stream before the members go, since its callbacks use the buffers, the converter and
// the relay.
TIEDirectShow::~TIEDirectShow() { Disconnect(); }

void TIEDirectShow::SetNotifyTarget(TIEDirectShowTarget* Target, int NewFrameMessage, int EventMessage) {
  target_ = Target;
  newFrameMessage_ = NewFrameMessage;
  eventMessage_ = EventMessage;
}

const std::vector<std::string>& TIEDirectShow::GetVideoDevices() {
  // A list that was filled once is reused, while an empty one is asked for again on the next call.
  // Names and identities are added in pairs, so one index serves both vectors.
  if (deviceNames_.empty()) {
    for (const DeviceInfo& d : ListDevices()) {
      deviceNames_.push_back(d.name);
      deviceIds_.push_back(d.id);
    }
  }
  return deviceNames_;
}

void TIEDirectShow::SelectVideoDevice(int Index) {
  const std::vector<std::string>& names = GetVideoDevices();
  // An index out of range leaves the earlier selection as it was. A valid one takes effect at the
  // next Connect, not on an open device.
  if (Index < 0 || Index >= static_cast<int>(names.size())) return;
  // The device at that index by its identity: two cameras of one name stay apart.
  selectedId_ = deviceIds_[static_cast<size_t>(Index)];
  selected_ = true;
}

void TIEDirectShow::Connect() {
  // A new connection starts from nothing: the old stream, its format list and its queued messages
  // go first, even if opening the device then fails.
  Disconnect();
  connectError_.clear();
  connectCode_ = 0;
  if (!selected_) {
    connectError_ = "No video device selected";
    connectCode_ = static_cast<int>(VideoErrorCode::NotFound);
    return;
  }
  try {
    // A failure to open does not leave this method as an exception; it is kept as text and code,
    // and device_ stays empty.
    device_ = OpenDevice(selectedId_);
  } catch (const VideoError& e) {
    connectError_ = e.what();
    connectCode_ = static_cast<int>(e.Code());
    return;
  }
  FillFormatList();
  crossbarInputs_.clear();
  std::vector<VideoInput> inputs = device_->Inputs();
  // A crossbar is what analog cards have: inputs with a connector.
  bool crossbar =
      std::any_of(inputs.begin(), inputs.end(), [](const VideoInput& in) { return in.type != InputType::Camera; });
  if (crossbar)
    for (const VideoInput& in : inputs) crossbarInputs_.push_back(in.name);
  // Set last, when the connection is complete; messages posted from now on carry this token and
  // pass the check in Deliver.
  token_ = NextToken();
}

void TIEDirectShow::FillFormatList() {
  formats_.clear();
  uint64_t standards = device_->Standards();
  for (const FormatMode& m : device_->Formats()) {
    TIEVideoFormat f;
    f.Subtype = IESubtypeNameOfPixelFormat(m.pixelFormat);
    double fps = 0;
    // The highest offered rate counts; a mode without rates keeps 0 and so gets a bit rate of 0.
    for (const Fraction& r : m.rates) fps = std::max(fps, r.Value());
    // Computed in double and capped at the largest int. 640 x 480 at 16 bits and 30 frames gives
    // 147456000, while 3840 x 2160 at 32 bits and 60 frames would be about 15.9 billion and is cut
    // to 2147483647.
    f.BitRate = static_cast<int>(
        std::min(2147483647.0, static_cast<double>(m.width) * m.height * BitsPerPixel(m.pixelFormat) * fps));
    f.VideoStandards = IEVideoStandardsText(standards);
    f.MinOutputWidth = f.MaxOutputWidth = m.width;
    f.MinOutputHeight = f.MaxOutputHeight = m.height;
    f.OutputGranularityX = f.OutputGranularityY = 1;
    formats_.push_back(f);
  }
}

void TIEDirectShow::Disconnect() {
  // The stream stops (its thread joined) before anything it uses goes.
  if (device_) device_->StopStreaming();
  grabbing_ = false;
  // Token 0 makes Deliver drop any message, and the pending mark is cleared so that the next
  // connection's first frame posts again.
  token_ = 0;
  framePending_ = false;
  // With the streaming thread stopped nothing new can be posted, so the queue stays free of old
  // messages after this.
  QCoreApplication::removePostedEvents(relay_.get(), kMessageEvent);
  device_.reset();
  formats_.clear();
  crossbarInputs_.clear();
  sparePicture_.reset();
  {
    // Forgets the last picture so that a grab after the next Connect does not show the previous
    // device. The buffers keep their memory for reuse.
    std::lock_guard lock(frameMutex_);
    haveFrame_ = false;
  }
  std::lock_guard lock(eventMutex_);
  events_.clear();
}

bool TIEDirectShow::IsConnected() const { return device_ != nullptr; }

void TIEDirectShow::Run() {
  if (!device_ || device_->IsStreaming()) return;
  // Takes the setting once for the whole run, before the stream starts, because frames may arrive
  // as soon as it does. Changing UseSampleGrabber later does not change what OnFrame does until
  // the next Run.
  grabbing_ = UseSampleGrabber;
  if (grabbing_) PrepareFrameBuffers();
  try {
    device_->StartStreaming([this](const Frame& f) { OnFrame(f); }, [this](const VideoError& e) { OnStreamError(e); });
  } catch (const VideoError& e) {
    // The device stays connected after a failed start; the caller sees the failure through
    // IsRunning and the stored error.
    connectError_ = e.what();
    connectCode_ = static_cast<int>(e.Code());
  }
}

bool TIEDirectShow::IsRunning() const { return device_ && device_->IsStreaming(); }

int TIEDirectShow::GetCaptureFormatCount() const { return static_cast<int>(formats_.size()); }

// The reference points into the list that Connect and Disconnect clear, so it must not be kept
// across either of them.
TIEVideoFormat& TIEDirectShow::GetCaptureFormat(int Index) {
  if (Index < 0 || Index >= GetCaptureFormatCount())
    throw ERangeError("List index out of bounds (" + std::to_string(Index) + ")");
  return formats_[static_cast<size_t>(Index)];
}

void TIEDirectShow::RouteVideoInput(int Input) {
  if (!device_ || Input < 0 || Input >= static_cast<int>(crossbarInputs_.size())) return;
  try {
    device_->SetInput(Input);
  } catch (const VideoError&) {
    // The device keeps its input; routing reports nothing, as before.
  }
}

void TIEDirectShow::SetOutputFormat(int Width, int Height, const std::string& Subtype) {
  if (!device_) return;
  StreamFormat request;
  request.width = Width;
  request.height = Height;
  // With an empty subtype the request keeps its default pixel format and asks for a size alone.
  if (!Subtype.empty()) request.pixelFormat = IEPixelFormatOfSubtype(Subtype);
  try {
    device_->SetFormat(request);
  } catch (const VideoError&) {
    // The device keeps its format; GetOutputFormat reads what it has.
  }
}

void TIEDirectShow::GetOutputFormat(int& Width, int& Height, std::string& Subtype) {
  // Without a device the three arguments keep the values the caller passed in.
  if (!device_) return;
  StreamFormat f = device_->GetFormat();
  Width = f.width;
  Height = f.height;
  Subtype = IESubtypeNameOfPixelFormat(f.pixelFormat);
}

// Before the stream starts: both frame buffers get the size of the device's
// format and their pages are touched now, so that neither the first frames
// nor their delivery pay for fresh memory. The buffer holding the frame
// still to be grabbed keeps it.
void TIEDirectShow::PrepareFrameBuffers() {
  StreamFormat f;
  try {
    f = device_->GetFormat();
  } catch (const VideoError&) {
    return;  // the first frame sizes its buffer
  }
  if (f.width <= 0 || f.height <= 0) return;
  const size_t bytes = static_cast<size_t>(BgrRowBytes(f.width)) * static_cast<size_t>(f.height);
  {
    std::lock_guard lock(frameMutex_);
    for (int i = 0; i < 2; ++i) {
      // The picture in the ready buffer may not have been grabbed yet, so that buffer is left
      // alone even if its size differs. OnFrame resizes it once it becomes the back buffer.
      if (i == readyIndex_ && haveFrame_) continue;
      std::vector<uint8_t>& b = buffers_[i].bytes;
      // Assigning zeros writes the whole block, which brings its pages in before streaming. A
      // buffer of the right size was written earlier and is kept.
      if (b.size() != bytes) b.assign(bytes, 0);
    }
  }
  // The spare is a ready-made bitmap that the first matching grab takes over instead of
  // allocating. One left from an earlier run is reused when its size still fits.
  if (!sparePicture_ || sparePicture_->Width() != f.width || sparePicture_->Height() != f.height) {
    auto spare = std::make_unique<TIEBitmap>();
    spare->MemoryThreshold = INT64_MAX;  // it stays in memory, as a grab's copy needs
    spare->Allocate(f.width, f.height, ie24RGB);
    // The block fill below and the single copy in GrabFrame assume rows in memory of exactly this
    // length. Otherwise no spare is kept and the grab allocates as usual.
    if (spare->Location() != ieMemory || spare->RowLen() != BgrRowBytes(f.width)) return;
    // Written now: a page is only cheap to write once it has been written
    // (making it present first halves what the first write costs).
    uint8_t* block = spare->GetScanline(f.height - 1);
    MakePagesPresent(block, bytes);
    std::memset(block, 0, bytes);
    sparePicture_ = std::move(spare);
  }
}

// Moves the prepared bitmap's memory into the caller's bitmap. False means that nothing was
// changed and the caller has to allocate.
bool TIEDirectShow::TakeSparePicture(TIEBitmap& Bitmap, int Width, int Height) {
  if (!sparePicture_ || sparePicture_->Width() != Width || sparePicture_->Height() != Height) return false;
  // Only where Allocate would have given the picture memory rows like these.
  const int64_t bytes = static_cast<int64_t>(sparePicture_->RowLen()) * Height;
  // A bitmap held elsewhere than in memory, one with another row alignment, or one whose threshold
  // is below this size has to go through its own Allocate.
  if (Bitmap.Location() != ieMemory || Bitmap.RowAlignment != sparePicture_->RowAlignment ||
      bytes > Bitmap.MemoryThreshold)
    return false;
  sparePicture_->BWMethod = Bitmap.BWMethod;  // the picture's own setting
  sparePicture_->TransferTo(Bitmap);
  // The memory now belongs to the caller's bitmap, so the spare serves a single grab;
  // PrepareFrameBuffers makes another at the next Run.
  sparePicture_.reset();
  return true;
}

// Streaming thread.
void TIEDirectShow::OnFrame(const Frame& f) {
  if (!grabbing_) return;
  // The back buffer is filled without the lock because GrabFrame reads the ready one. The lock is
  // needed just for the swap, so a long conversion does not hold up the GUI thread.
  FrameBuffer& back = buffers_[writeIndex_];
  // A negative height counts as 0; converted to size_t directly it would ask for an enormous
  // buffer.
  const size_t bytes = static_cast<size_t>(BgrRowBytes(f.width)) * static_cast<size_t>(std::max(f.height, 0));
  if (back.bytes.size() != bytes) back.bytes.resize(bytes);
  back.width = f.width;
  back.height = f.height;
  try {
    converter_.Convert(f, back.bytes.data(), BgrRowBytes(f.width));
  } catch (const VideoError&) {
    ++badFrames_;  // a short or damaged frame: the last good one stays
    return;
  }
  {
    std::lock_guard lock(frameMutex_);
    // Exchanging the indices publishes the frame without copying it. The former ready buffer is
    // overwritten by the next frame.
    std::swap(writeIndex_, readyIndex_);
    haveFrame_ = true;
  }
  // At most one new-frame message is outstanding. Frames that come before it is delivered are
  // counted as skipped, yet they still replace the ready picture, so a slow receiver gets the
  // newest one rather than a growing queue.
  if (!framePending_.exchange(true))
    Post(newFrameMessage_);
  else
    ++skippedFrames_;
}

// Streaming thread, once, when the device is lost.
void TIEDirectShow::OnStreamError(const VideoError& Error) {
  {
    std::lock_guard lock(eventMutex_);
    // The code is queued before the message is posted, so the target finds it when it calls
    // GetEvent in response.
    events_.push_back(kDirectShowDeviceLost);
  }
  Post(eventMessage_);
}

void TIEDirectShow::Post(int Message) {
  if (!target_ || !Message) {
    // Nothing will be delivered that could clear the mark, and while it is set OnFrame posts no
    // further messages.
    framePending_ = false;
    return;
  }
  // Qt owns the event from here on and deletes it after delivery or removal.
  QCoreApplication::postEvent(relay_.get(), new MessageEvent(token_, Message));
}

// GUI thread.
void TIEDirectShow::Deliver(uint64_t Token, int Message) {
  if (Token == 0 || Token != token_ || !IsConnected() || !target_) return;  // from an earlier connection
  // Cleared before the target is called, so a frame arriving while the target is still working
  // posts a new message.
  if (Message == newFrameMessage_) framePending_ = false;
  if (Message == eventMessage_) device_->StopStreaming();  // a lost stream's thread has ended: join it
  // The last statement on purpose: the target may call Disconnect from its handler, and nothing of
  // the connection is used afterwards.
  target_->DirectShowMessage(Message, this);
}

// Hands out events oldest first, one per call. On false EventCode is left unchanged, so a caller
// can loop until then to empty the queue.
bool TIEDirectShow::GetEvent(int& EventCode) {
  std::lock_guard lock(eventMutex_);
  if (events_.empty()) return false;
  EventCode = events_.front();
  events_.pop_front();
  return true;
}

void TIEDirectShow::GrabFrame(TIEBitmap& Bitmap) {
  if (!device_ || !UseSampleGrabber) return;
  // Held until the copy is done, because a swap in OnFrame would turn the ready buffer into the
  // one being overwritten.
  std::lock_guard lock(frameMutex_);
  int width, height;
  if (haveFrame_) {
    // The size comes from the frame itself, which may differ from the format the device reports
    // now.
    width = buffers_[readyIndex_].width;
    height = buffers_[readyIndex_].height;
  } else {
    StreamFormat f = device_->GetFormat();
    width = f.width;
    height = f.height;
  }
  if (width <= 0 || height <= 0) return;
  if (Bitmap.Location() == ieFile) Bitmap.SetLocation(ieMemory);
  const bool reshape = Bitmap.PixelFormat() != ie24RGB || Bitmap.Width() != width || Bitmap.Height() != height;
  // A picture taken over from the spare has every row written below.
  if (reshape && !(haveFrame_ && TakeSparePicture(Bitmap, width, height))) {
    Bitmap.Allocate(width, height, ie24RGB);
    if (Bitmap.Location() == ieMemory && Bitmap.RowLen() > 0)
      MakePagesPresent(Bitmap.GetScanline(height - 1), static_cast<size_t>(Bitmap.RowLen()) * height);
    if (!haveFrame_) Bitmap.Fill(0);  // black until a frame comes; a frame covers every pixel
  }
  // A bitmap that already had the right shape keeps its old content when no frame has arrived yet.
  if (!haveFrame_) return;
  const FrameBuffer& ready = buffers_[readyIndex_];
  const int stride = BgrRowBytes(width);
  if (Bitmap.Location() == ieMemory && Bitmap.RowLen() == stride) {
    // Both bottom-up with equal rows: one block copy from the last row's start.
    std::memcpy(Bitmap.GetScanline(height - 1), ready.bytes.data(), static_cast<size_t>(stride) * height);
    return;
  }
  // Scanline 0 is the top row, but the buffer starts with the bottom one: at height 480, y = 0
  // reads stored row 479. Copying width * 3 bytes leaves out the row padding, which may differ
  // between the two.
  for (int y = 0; y < height; ++y)
    std::memcpy(Bitmap.GetScanline(y), ready.bytes.data() + static_cast<size_t>(height - 1 - y) * stride,
                static_cast<size_t>(width) * 3);
}

// ------------------------------------------------------------ property pages

namespace {

// The device's controls: one slider per available control, with an
// automatic switch where the device has one. Changes apply at once;
// cancelling puts back the values found on opening.
std::unique_ptr<QDialog> ControlsPage(VideoDevice& device, QWidget* owner) {
  auto dialog = std::make_unique<QDialog>(owner);
  dialog->setWindowTitle(QString::fromStdString(device.Info().name));
  auto* form = new QFormLayout;
  struct Saved {
    ControlFamily family;
    int index;
    ControlValue value;
  };
  // Shared because the cancel handler needs the values after this function has returned.
  auto saved = std::make_shared<std::vector<Saved>>();
  for (ControlFamily family : {ControlFamily::ProcAmp, ControlFamily::Camera})
    for (int i = 0; i < ControlCount(family); ++i) {
      ControlRange range = device.QueryControl(family, i);
      ControlValue value;
      // Controls that are unavailable or whose value cannot be read get no row, and therefore
      // nothing to restore on cancel.
      if (!range.available || !device.GetControl(family, i, value)) continue;
      saved->push_back({family, i, value});
      auto* row = new QHBoxLayout;
      auto* slider = new QSlider(Qt::Horizontal);
      auto* spin = new QSpinBox;
      slider->setObjectName(ControlName(family, i));
      for (QAbstractSlider* s : {static_cast<QAbstractSlider*>(slider)}) {
        s->setRange(range.minimum, range.maximum);
        s->setSingleStep(range.step);
      }
      spin->setRange(range.minimum, range.maximum);
      spin->setSingleStep(range.step);
      // The starting values are set before any signal is connected, so opening the page does not
      // write to the device.
      slider->setValue(value.value);
      spin->setValue(value.value);
      row->addWidget(slider, 1);
      row->addWidget(spin);
      QCheckBox* automatic = nullptr;
      if (range.canAuto) {
        automatic = new QCheckBox(QStringLiteral("自动"));
        automatic->setChecked(value.automatic);
        slider->setEnabled(!value.automatic);
        spin->setEnabled(!value.automatic);
        row->addWidget(automatic);
      }
      auto apply = [&device, family, i, slider, automatic] {
        // Sends value and automatic mode together, since the device takes them as one setting. A
        // control without the switch is sent as manual.
        device.SetControl(family, i, {slider->value(), automatic && automatic->isChecked()});
      };
      // Slider and spin box drive each other. This does not loop, because setting an unchanged
      // value emits no signal.
      QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
      QObject::connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
      // Only the slider is connected to the device; a change in the spin box arrives through it
      // and is applied once.
      QObject::connect(slider, &QSlider::valueChanged, dialog.get(), apply);
      if (automatic)
        QObject::connect(automatic, &QCheckBox::toggled, dialog.get(), [apply, slider, spin](bool on) {
          slider->setEnabled(!on);
          spin->setEnabled(!on);
          apply();
        });
      form->addRow(QString::fromLatin1(ControlName(family, i)), row);
    }
  if (saved->empty()) return nullptr;
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  // Qt also emits rejected when the window is closed or Escape is pressed, so these restore the
  // values as well.
  QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), [&device, saved] {
    for (const Saved& s : *saved) device.SetControl(s.family, s.index, s.value);
  });
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addLayout(form);
  layout->addWidget(buttons);
  return dialog;
}

// A list of choices applied on OK.
std::unique_ptr<QDialog> ChoicePage(const QString& title, const QStringList& items, int current,
                                    std::function<void(int)> apply, QWidget* owner) {
  auto dialog = std::make_unique<QDialog>(owner);
  dialog->setWindowTitle(title);
  auto* combo = new QComboBox;
  combo->setObjectName(QStringLiteral("choices"));
  combo->addItems(items);
  combo->setCurrentIndex(current);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
  // Changing the selection has no effect by itself; the index is passed on when the dialog is
  // accepted.
  QObject::connect(dialog.get(), &QDialog::accepted, dialog.get(), [combo, apply] { apply(combo->currentIndex()); });
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addWidget(combo);
  layout->addWidget(buttons);
  return dialog;
}

}  // namespace

// Kind and Mode pick the page: 0 and 0 the controls, 0 and 2 the formats, 4 and 0 the inputs. It
// connects first if necessary and returns nullptr where there is no device or no such page. The
// caller owns the dialog.
std::unique_ptr<QDialog> TIEDirectShow::CreatePropertyPages(int Kind, int Mode, QWidget* Owner) {
  if (!IsConnected()) Connect();
  if (!device_) return nullptr;
  if (Kind == 0 && Mode == 0) return ControlsPage(*device_, Owner);
  if (Kind == 0 && Mode == 2) {
    // The capture output: its formats. They cannot change while running.
    std::vector<FormatMode> modes = device_->Formats();
    if (modes.empty() || device_->IsStreaming()) return nullptr;
    StreamFormat now = device_->GetFormat();
    QStringList items;
    // If the current format matches none of the modes, the first entry is preselected, and
    // pressing OK then applies it.
    int current = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
      const FormatMode& m = modes[i];
      std::string name = IESubtypeNameOfPixelFormat(m.pixelFormat);
      items << QStringLiteral("%1 %2 x %3")
                   .arg(QString::fromStdString(name.empty() ? FourCCText(m.pixelFormat) : name))
                   .arg(m.width)
                   .arg(m.height);
      if (m.pixelFormat == now.pixelFormat && m.width == now.width && m.height == now.height)
        current = static_cast<int>(i);
    }
    return ChoicePage(
        QString::fromStdString(device_->Info().name), items, current,
        [this, modes](int i) {
          // The dialog can outlast the connection, so the device is checked again. The modes were
          // captured by copy for the same reason.
          if (i < 0 || !device_) return;
          const FormatMode& m = modes[static_cast<size_t>(i)];
          try {
            device_->SetFormat({m.pixelFormat, m.width, m.height, {}});
          } catch (const VideoError&) {
            // Refused: the device keeps its format.
          }
        },
        Owner);
  }
  if (Kind == 4 && Mode == 0 && !crossbarInputs_.empty()) {
    QStringList items;
    for (const std::string& in : crossbarInputs_) items << QString::fromStdString(in);
    // The list position is the input number, so the choice goes to RouteVideoInput unchanged.
    return ChoicePage(
        QString::fromStdString(device_->Info().name), items, device_->CurrentInput(),
        [this](int i) { RouteVideoInput(i); }, Owner);
  }
  return nullptr;  // audio, compressors and tuners do not exist here
}

void TIEDirectShow::ShowPropertyPages(int Kind, int Mode) {
  // The target becomes the parent window if it is also a widget; otherwise the dialog has no
  // parent.
  QWidget* owner = target_ ? dynamic_cast<QWidget*>(target_) : nullptr;
  // Blocks until the dialog is closed and then deletes it; without a page nothing is shown.
  if (std::unique_ptr<QDialog> page = CreatePropertyPages(Kind, Mode, owner)) page->exec();
}

#include "ie_direct_show.moc"
