/*
 * Drives Linux capture devices through V4L2 ioctls, which all pass through a DeviceFiles object.
 * The backend probes the nodes, gives capture nodes an id built from bus position and card name,
 * and opens one by looking that id up in a new listing. An open device owns its descriptor and
 * translates formats, inputs, standards and controls between V4L2 and the program's own types,
 * asking the driver anew for each query. Streaming maps the driver's buffers and starts a thread
 * that lends each good one to the frame callback before queueing it again. The format has to be
 * set before streaming starts, and the thread has to end before the buffers are unmapped.
 */
#include "platform/video/v4l2_backend.h"

#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

namespace endo::video {
namespace {

// Also bounds how long StopStreaming waits for an idle thread, since a poll under way is not
// interrupted.
constexpr int kPollTimeoutMs = 100;  // how often the streaming thread looks for a stop

struct StandardPair {
  uint64_t ours;
  v4l2_std_id v4l2;
};
// Read in both directions. A row may join several V4L2 bits under one of ours, so a round trip can
// widen a set: V4L2's PAL_K alone becomes PAL_D, which goes back as PAL_D, PAL_D1 and PAL_K.
constexpr StandardPair kStandards[] = {
    {standard::NTSC_M, V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_KR},
    {standard::NTSC_M_J, V4L2_STD_NTSC_M_JP},
    {standard::NTSC_433, V4L2_STD_NTSC_443},
    {standard::PAL_B, V4L2_STD_PAL_B | V4L2_STD_PAL_B1},
    {standard::PAL_D, V4L2_STD_PAL_D | V4L2_STD_PAL_D1 | V4L2_STD_PAL_K},
    {standard::PAL_G, V4L2_STD_PAL_G},
    {standard::PAL_H, V4L2_STD_PAL_H},
    {standard::PAL_I, V4L2_STD_PAL_I},
    {standard::PAL_M, V4L2_STD_PAL_M},
    {standard::PAL_N, V4L2_STD_PAL_N},
    {standard::PAL_60, V4L2_STD_PAL_60},
    {standard::SECAM_B, V4L2_STD_SECAM_B},
    {standard::SECAM_D, V4L2_STD_SECAM_D},
    {standard::SECAM_G, V4L2_STD_SECAM_G},
    {standard::SECAM_H, V4L2_STD_SECAM_H},
    {standard::SECAM_K, V4L2_STD_SECAM_K},
    {standard::SECAM_K1, V4L2_STD_SECAM_K1},
    {standard::SECAM_L, V4L2_STD_SECAM_L},
    {standard::SECAM_L1, V4L2_STD_SECAM_LC},
    {standard::PAL_N_COMBO, V4L2_STD_PAL_Nc},
};

// Control ids of each family member (0: V4L2 has none) and of its automatic switch.
struct ControlIds {
  uint32_t value;
  uint32_t automatic;
};
// Indexed by the control's number in its family, so the order of the rows must follow that
// numbering; a control V4L2 lacks keeps a {0, 0} row to hold its place.
constexpr ControlIds kProcAmpIds[ProcAmpCount] = {{V4L2_CID_BRIGHTNESS, 0},
                                                  {V4L2_CID_CONTRAST, 0},
                                                  {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
                                                  {V4L2_CID_SATURATION, 0},
                                                  {V4L2_CID_SHARPNESS, 0},
                                                  {V4L2_CID_GAMMA, 0},
                                                  {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE},
                                                  {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN},
                                                  {0, 0},
                                                  {V4L2_CID_BACKLIGHT_COMPENSATION, 0}};
constexpr ControlIds kCameraIds[CameraCount] = {{V4L2_CID_PAN_ABSOLUTE, 0},
                                                {V4L2_CID_TILT_ABSOLUTE, 0},
                                                {0, 0},
                                                {V4L2_CID_ZOOM_ABSOLUTE, 0},
                                                {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO},
                                                {V4L2_CID_IRIS_ABSOLUTE, 0},
                                                {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO}};

// Pairs each V4L2 flip control with its bit in the flip masks; the three flip methods all walk
// this table.
constexpr std::pair<uint32_t, int> kFlipControls[] = {{V4L2_CID_HFLIP, kFlipHorizontal},
                                                      {V4L2_CID_VFLIP, kFlipVertical}};

ControlIds IdsOf(ControlFamily family, int index) {
  // An index outside the family gives the same answer as a control V4L2 lacks, so QueryControl
  // reports both as unavailable.
  if (index < 0 || index >= ControlCount(family)) return {0, 0};
  return family == ControlFamily::ProcAmp ? kProcAmpIds[index] : kCameraIds[index];
}

// DeviceFiles returns failures as negative errno values, so -EBUSY has to be negated before
// strerror can name it.
std::string ErrnoText(int negErrno) { return std::strerror(-negErrno); }

VideoErrorCode OpenErrorCode(int negErrno) {
  // A busy or vanished node gets its own code so that callers can tell it from other failures;
  // -EACCES, for one, ends as OpenFailed.
  if (negErrno == -EBUSY) return VideoErrorCode::Busy;
  if (negErrno == -ENOENT || negErrno == -ENODEV || negErrno == -ENXIO) return VideoErrorCode::NotFound;
  return VideoErrorCode::OpenFailed;
}

InputType InputTypeOf(const v4l2_input& in) {
  // V4L2 marks only tuners clearly; a composite and an S-Video socket share one type, so the rest
  // is judged by name and standards.
  if (in.type == V4L2_INPUT_TYPE_TUNER) return InputType::Tuner;
  return InputTypeFromName(reinterpret_cast<const char*>(in.name), in.std);
}

// Capabilities of the node (device caps when the driver has them).
bool QueryCapture(DeviceFiles& files, int fd, v4l2_capability& cap) {
  std::memset(&cap, 0, sizeof cap);
  if (files.Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  // The capabilities field covers the whole physical device, device_caps just this node. A
  // webcam's metadata node can show video capture in the first and not in the second, and would be
  // listed wrongly by the first alone.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // Streaming is required as well, because frames are taken through mapped buffers and not by
  // read().
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

std::string Text(const uint8_t* bytes, size_t max) {
  // The driver's text fields have a fixed size; strnlen keeps the read inside the field even when
  // no terminator is found.
  return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), max));
}

// One open capture node. Apart from the descriptor and the streaming state it caches nothing from
// the driver, so its answers follow changes made by other programs. The control methods take no
// lock; the streaming thread shares the descriptor and the buffer list with them.
class V4L2Device : public VideoDevice {
 public:
  V4L2Device(std::shared_ptr<DeviceFiles> files, int fd, DeviceInfo info)
      : files_(std::move(files)), fd_(fd), info_(std::move(info)) {}
  ~V4L2Device() override {
    // The streaming thread uses the descriptor and the mapped buffers, so it has to be gone before
    // the descriptor closes.
    StopStreaming();
    files_->Close(fd_);
  }

  DeviceInfo Info() const override { return info_; }

  // Nests three enumerations, pixel formats, then sizes, then rates, and ends each at the driver's
  // first error, which is how V4L2 marks the end of a list. The result has one mode per format and
  // size.
  std::vector<FormatMode> Formats() override {
    std::vector<FormatMode> modes;
    for (uint32_t i = 0;; ++i) {
      v4l2_fmtdesc d{};
      d.index = i;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Call(VIDIOC_ENUM_FMT, &d) < 0) break;
      std::vector<std::pair<int, int>> sizes;
      for (uint32_t j = 0;; ++j) {
        v4l2_frmsizeenum s{};
        s.index = j;
        s.pixel_format = d.pixelformat;
        if (Call(VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
        if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          sizes.push_back({static_cast<int>(s.discrete.width), static_cast<int>(s.discrete.height)});
        } else {  // a range: offer its two ends
          // A range of 160x120 to 1920x1080 therefore gives two modes. Sizes between them are
          // still reachable, because SetFormat tries the exact size with the driver.
          sizes.push_back({static_cast<int>(s.stepwise.min_width), static_cast<int>(s.stepwise.min_height)});
          sizes.push_back({static_cast<int>(s.stepwise.max_width), static_cast<int>(s.stepwise.max_height)});
          break;
        }
      }
      if (sizes.empty()) {  // drivers of analog cards: the current size only
        StreamFormat f = GetFormat();
        sizes.push_back({f.width, f.height});
      }
      // The rates are asked per format and size, since a driver may offer fewer of them for large
      // pictures.
      for (auto [w, h] : sizes) modes.push_back({d.pixelformat, w, h, Rates(d.pixelformat, w, h)});
    }
    return modes;
  }

  // Walks formats and sizes like Formats(), but keeps a stepwise range as one entry with its
  // limits and asks for one rate per entry, which takes far fewer ioctls on a camera with many
  // sizes.
  std::vector<SizeCapability> Capabilities() override {
    std::vector<SizeCapability> caps;
    caps.reserve(16);  // webcams list a dozen sizes or more per format
    for (uint32_t i = 0;; ++i) {
      v4l2_fmtdesc d{};
      d.index = i;
      d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Call(VIDIOC_ENUM_FMT, &d) < 0) break;
      // Remembers where this format's entries begin, so that a format without any listed size can
      // be told from one that follows others.
      const size_t before = caps.size();
      for (uint32_t j = 0;; ++j) {
        v4l2_frmsizeenum s{};
        s.index = j;
        s.pixel_format = d.pixelformat;
        if (Call(VIDIOC_ENUM_FRAMESIZES, &s) < 0) break;
        SizeCapability c;
        c.pixelFormat = d.pixelformat;
        if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          c.width = c.minWidth = c.maxWidth = static_cast<int>(s.discrete.width);
          c.height = c.minHeight = c.maxHeight = static_cast<int>(s.discrete.height);
        } else {  // one capability for the whole range
          c.minWidth = static_cast<int>(s.stepwise.min_width);
          c.minHeight = static_cast<int>(s.stepwise.min_height);
          // The range is represented by its largest size, and the rate below is the one offered at
          // that size.
          c.width = c.maxWidth = static_cast<int>(s.stepwise.max_width);
          c.height = c.maxHeight = static_cast<int>(s.stepwise.max_height);
        }
        c.rate = FirstRate(d.pixelformat, c.width, c.height);
        caps.push_back(c);
        // A range comes as a single entry at index 0; asking for the next index would have no
        // meaning.
        if (s.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      }
      if (caps.size() == before) {  // drivers of analog cards: the current size only
        StreamFormat f = GetFormat();
        caps.push_back({d.pixelformat, f.width, f.height, f.width, f.height, f.width, f.height, f.rate});
      }
    }
    return caps;
  }

  bool TryFormat(uint32_t pixelFormat, int width, int height) override {
    // The casts below are to unsigned, where a negative size would turn into a huge one.
    if (width <= 0 || height <= 0) return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = pixelFormat;
    fmt.fmt.pix.width = static_cast<uint32_t>(width);
    fmt.fmt.pix.height = static_cast<uint32_t>(height);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver moves the request to what it would take: only an unchanged
    // answer is an acceptance.
    return Call(VIDIOC_TRY_FMT, &fmt) == 0 && fmt.fmt.pix.pixelformat == pixelFormat &&
           fmt.fmt.pix.width == static_cast<uint32_t>(width) && fmt.fmt.pix.height == static_cast<uint32_t>(height);
  }

  // Asks the driver for what is in force now. If a query fails, the fields it would have filled
  // keep their defaults, and no error is raised.
  StreamFormat GetFormat() override {
    StreamFormat f;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Call(VIDIOC_G_FMT, &fmt) == 0) {
      f.pixelFormat = fmt.fmt.pix.pixelformat;
      f.width = static_cast<int>(fmt.fmt.pix.width);
      f.height = static_cast<int>(fmt.fmt.pix.height);
      f.stride = static_cast<int>(fmt.fmt.pix.bytesperline);
      f.imageSize = fmt.fmt.pix.sizeimage;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // V4L2 gives the time per frame, the inverse of a rate: 1/30 s becomes 30/1. A zero numerator
    // means no known interval and would end up as the rate's denominator.
    if (Call(VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator)
      f.rate = {static_cast<int>(parm.parm.capture.timeperframe.denominator),
                static_cast<int>(parm.parm.capture.timeperframe.numerator)};
    return f;
  }

  StreamFormat SetFormat(const StreamFormat& request) override {
    if (streaming_) throw VideoError(VideoErrorCode::BadArgument, "The format cannot change while streaming");
    // Zero fields in the request mean "leave as it is" and are filled from the current format, so
    // a caller can change the size alone.
    StreamFormat current = GetFormat(), want = request;
    if (!want.pixelFormat) want.pixelFormat = current.pixelFormat;
    if (!want.width) want.width = current.width;
    if (!want.height) want.height = current.height;
    // With no listed modes the request itself goes to the driver, which then adjusts or refuses
    // it.
    FormatMode mode{want.pixelFormat, want.width, want.height, {}};
    Fraction rate;
    if (std::vector<FormatMode> modes = Formats(); !modes.empty()) NearestMode(modes, want, mode, rate);
    if (TryFormat(want.pixelFormat, want.width, want.height)) {
      // A size the driver takes as it is (inside a stepwise range) is not
      // moved to the nearest listed one.
      mode = {want.pixelFormat, want.width, want.height, Rates(want.pixelFormat, want.width, want.height)};
      // Given a list of just this mode, NearestMode can only settle the rate. For example, 800x600
      // inside a range of 160x120 to 1920x1080 keeps its size here, where the first pass could
      // choose only between the two ends.
      FormatMode exact = mode;
      if (!exact.rates.empty()) NearestMode({exact}, want, mode, rate);
    }
    if (!request.rate.numerator) rate = {};  // no rate asked: the device keeps its own
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.pixelformat = mode.pixelFormat;
    fmt.fmt.pix.width = static_cast<uint32_t>(mode.width);
    fmt.fmt.pix.height = static_cast<uint32_t>(mode.height);
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may still adjust the values and report success, which is why the method returns a
    // fresh GetFormat() and not the request.
    if (int r = Call(VIDIOC_S_FMT, &fmt); r < 0) {
      if (r == -EBUSY) throw VideoError(VideoErrorCode::Busy, "Device or resource busy: " + info_.name);
      throw VideoError(VideoErrorCode::FormatRefused, "The device refused the format: " + ErrnoText(r));
    }
    // The rate comes after the format because the intervals on offer depend on format and size.
    if (rate.numerator > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Reading the parameters first shows whether the interval can be set at all, and keeps the
      // driver's values in the other fields of the structure.
      if (Call(VIDIOC_G_PARM, &parm) == 0 && (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) {
        // Swapped into an interval again: 30000/1001 frames a second becomes 1001/30000 s per
        // frame.
        parm.parm.capture.timeperframe = {static_cast<uint32_t>(rate.denominator),
                                          static_cast<uint32_t>(rate.numerator)};
        Call(VIDIOC_S_PARM, &parm);  // a refused rate leaves the device's own; GetFormat tells
      }
    }
    return GetFormat();
  }

  // The position in this list is the V4L2 input index, which is what CurrentInput and SetInput
  // work with.
  std::vector<VideoInput> Inputs() override {
    std::vector<VideoInput> inputs;
    for (uint32_t i = 0;; ++i) {
      v4l2_input in{};
      in.index = i;
      if (Call(VIDIOC_ENUMINPUT, &in) < 0) break;
      inputs.push_back({Text(in.name, sizeof in.name), InputTypeOf(in), StandardsFromV4L2(in.std)});
    }
    return inputs;
  }
  int CurrentInput() override {
    int index = 0;
    // A driver that cannot name its input is taken to be on the first one.
    return Call(VIDIOC_G_INPUT, &index) == 0 ? index : 0;
  }
  void SetInput(int index) override {
    // The range is checked against a fresh enumeration, so a wrong index is reported as the
    // caller's mistake and not as a device failure.
    if (index < 0 || index >= static_cast<int>(Inputs().size()))
      throw VideoError(VideoErrorCode::BadArgument, "Input " + std::to_string(index) + " does not exist");
    if (int r = Call(VIDIOC_S_INPUT, &index); r < 0)
      throw VideoError(VideoErrorCode::Io, "The device refused input " + std::to_string(index) + ": " + ErrnoText(r));
  }

  uint64_t Standards() override {
    std::vector<VideoInput> inputs = Inputs();
    int current = CurrentInput();
    // Standards belong to the input, so the answer can change after SetInput. An index outside the
    // list gives 0, and SetStandard then refuses everything.
    return current >= 0 && current < static_cast<int>(inputs.size()) ? inputs[static_cast<size_t>(current)].standards
                                                                     : 0;
  }
  uint64_t CurrentStandard() override {
    v4l2_std_id id = 0;
    return Call(VIDIOC_G_STD, &id) == 0 ? StandardsFromV4L2(id) : 0;
  }
  void SetStandard(uint64_t standards) override {
    // Standards the input lacks are dropped silently: PAL_B with NTSC_M on an input that takes
    // PAL_B alone sets PAL_B. Several may remain, and the driver then chooses among them.
    uint64_t take = standards & Standards();
    if (!take) throw VideoError(VideoErrorCode::BadArgument, "The input does not take this standard");
    v4l2_std_id id = StandardsToV4L2(take);
    if (int r = Call(VIDIOC_S_STD, &id); r < 0)
      throw VideoError(VideoErrorCode::Io, "The device refused the standard: " + ErrnoText(r));
  }

  ControlRange QueryControl(ControlFamily family, int index) override {
    ControlIds ids = IdsOf(family, index);
    if (!ids.value) return {};
    v4l2_queryctrl q{};
    q.id = ids.value;
    // A control can exist and still be disabled; both cases give the empty range, which GetControl
    // reads as not available.
    if (Call(VIDIOC_QUERYCTRL, &q) < 0 || (q.flags & V4L2_CTRL_FLAG_DISABLED)) return {};
    // A step of zero or less is replaced by 1, so callers can count on a positive step.
    ControlRange r{true, q.minimum, q.maximum, q.step > 0 ? q.step : 1, q.default_value, false};
    if (ids.automatic) {
      v4l2_queryctrl a{};
      a.id = ids.automatic;
      // The switch is a control of its own, and a driver may have the value without it; automatic
      // mode is offered only when both are there.
      r.canAuto = Call(VIDIOC_QUERYCTRL, &a) == 0 && !(a.flags & V4L2_CTRL_FLAG_DISABLED);
    }
    return r;
  }
  // Fills value only once the reading has succeeded, so after false the caller's value is
  // unchanged. A switch that cannot be read counts as manual.
  bool GetControl(ControlFamily family, int index, ControlValue& value) override {
    ControlIds ids = IdsOf(family, index);
    if (!QueryControl(family, index).available) return false;
    v4l2_control c{ids.value, 0};
    if (Call(VIDIOC_G_CTRL, &c) < 0) return false;
    value.value = c.value;
    value.automatic = false;
    if (ids.automatic) {
      v4l2_control a{ids.automatic, 0};
      // Exposure's switch is a menu: 1 is the manual mode, the others automatic.
      if (Call(VIDIOC_G_CTRL, &a) == 0)
        value.automatic = ids.automatic == V4L2_CID_EXPOSURE_AUTO ? a.value != V4L2_EXPOSURE_MANUAL : a.value != 0;
    }
    return true;
  }
  bool SetControl(ControlFamily family, int index, const ControlValue& value) override {
    ControlIds ids = IdsOf(family, index);
    ControlRange range = QueryControl(family, index);
    // The value has to lie in the range even when automatic mode is asked for and the number will
    // not be written.
    if (!ControlValueInRange(range, value.value) || (value.automatic && !range.canAuto)) return false;
    if (ids.automatic && range.canAuto) {
      int on = ids.automatic == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_APERTURE_PRIORITY : 1;
      int off = ids.automatic == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
      v4l2_control a{ids.automatic, value.automatic ? on : off};
      // The switch goes first, because drivers commonly refuse or ignore a manual value while
      // automatic mode is on.
      if (Call(VIDIOC_S_CTRL, &a) < 0) return false;
      // In automatic mode the device picks the value itself, so value.value is left unused.
      if (value.automatic) return true;
    }
    v4l2_control c{ids.value, value.value};
    return Call(VIDIOC_S_CTRL, &c) == 0;
  }

  int FlipCapabilities() override {
    int caps = 0;
    for (auto [id, bit] : kFlipControls) {
      v4l2_queryctrl q{};
      q.id = id;
      if (Call(VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED)) caps |= bit;
    }
    return caps;
  }
  int GetFlip() override {
    int flips = 0;
    for (auto [id, bit] : kFlipControls) {
      v4l2_control c{id, 0};
      if (Call(VIDIOC_G_CTRL, &c) == 0 && c.value) flips |= bit;
    }
    return flips;
  }
  bool SetFlip(int flips) override {
    const int caps = FlipCapabilities();
    // Checked before anything is written, so a request for a flip the device lacks changes
    // nothing.
    if (flips & ~caps) return false;
    for (auto [id, bit] : kFlipControls) {
      if (!(caps & bit)) continue;
      // Both supported flips are written, so a bit left out switches that flip off: asking for
      // kFlipHorizontal alone clears a vertical flip set earlier.
      v4l2_control c{id, (flips & bit) ? 1 : 0};
      if (Call(VIDIOC_S_CTRL, &c) < 0) return false;
    }
    return true;
  }

  // Asks for buffers, maps and queues them, switches the stream on and only then starts the
  // thread. A second call while streaming does nothing, and its callbacks are dropped. Both
  // callbacks run on the streaming thread.
  void StartStreaming(FrameCallback onFrame, StreamErrorCallback onError) override {
    if (streaming_) return;
    // Read once and copied into the thread; this holds because SetFormat refuses to work while
    // streaming_ is set.
    const StreamFormat format = GetFormat();
    v4l2_requestbuffers req{};
    req.count = kCaptureBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number than asked for and writes it back into req.count, which
    // the loop below follows.
    if (int r = Call(VIDIOC_REQBUFS, &req); r < 0 || req.count == 0) {
      if (r == -EBUSY) throw VideoError(VideoErrorCode::Busy, "Device or resource busy: " + info_.name);
      throw VideoError(VideoErrorCode::Io,
                       "The device gave no buffers" + (r < 0 ? ": " + ErrnoText(r) : std::string()));
    }
    try {
      for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (int r = Call(VIDIOC_QUERYBUF, &b); r < 0)
          throw VideoError(VideoErrorCode::Io, "Buffer query failed: " + ErrnoText(r));
        void* p = files_->Map(fd_, b.length, b.m.offset);
        if (!p) throw VideoError(VideoErrorCode::Io, "Buffer mapping failed");
        // Recorded before queueing, so that ReleaseBuffers also unmaps this one if queueing fails.
        // Pushing in index order makes the position equal to the V4L2 buffer index, on which Run
        // relies.
        buffers_.push_back({static_cast<uint8_t*>(p), b.length});
        if (int r = Call(VIDIOC_QBUF, &b); r < 0)
          throw VideoError(VideoErrorCode::Io, "Buffer queueing failed: " + ErrnoText(r));
      }
      int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (int r = Call(VIDIOC_STREAMON, &type); r < 0)
        throw VideoError(VideoErrorCode::Io, "Streaming did not start: " + ErrnoText(r));
    } catch (const VideoError&) {
      ReleaseBuffers();
      throw;
    }
    // Cleared before the thread starts, since an earlier stop leaves it set and the new thread
    // would end at once.
    stop_ = false;
    streaming_ = true;
    thread_ = std::thread(
        [this, format, onFrame = std::move(onFrame), onError = std::move(onError)] { Run(format, onFrame, onError); });
  }

  // Must not be called from a callback: they run on the thread that is joined here. Calling it
  // without a running stream does nothing.
  void StopStreaming() override {
    if (!thread_.joinable() && !streaming_) return;
    stop_ = true;
    // A thread that ended after losing the device is still joinable, and streaming_ still set, so
    // this call is needed then too. Joining before the unmap keeps the memory valid for a callback
    // still at work.
    if (thread_.joinable()) thread_.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Call(VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
    streaming_ = false;
  }
  bool IsStreaming() const override { return streaming_; }

 private:
  struct Buffer {
    uint8_t* data;
    size_t length;
  };

  // Returns what DeviceFiles gives: 0 or more on success, a negative errno on failure.
  int Call(unsigned long request, void* arg) { return files_->Ioctl(fd_, request, arg); }

  static Fraction RateOf(const v4l2_fract& interval) {
    return {static_cast<int>(interval.denominator), static_cast<int>(interval.numerator)};
  }

  // Walks the frame rates the driver offers for a size: each discrete
  // interval in turn, or a range's fastest and slowest rate (the walk ends
  // there). Intervals of no time are skipped; Take returns false to stop.
  template <class Take>
  void WalkRates(uint32_t pixelFormat, int w, int h, Take take) {
    for (uint32_t k = 0;; ++k) {
      v4l2_frmivalenum iv{};
      iv.index = k;
      iv.pixel_format = pixelFormat;
      iv.width = static_cast<uint32_t>(w);
      iv.height = static_cast<uint32_t>(h);
      if (Call(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) return;
      if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        // Take is asked even for the last interval; its false ends the walk at once, which saves
        // FirstRate the remaining ioctls.
        if (iv.discrete.numerator && !take(RateOf(iv.discrete))) return;
        continue;
      }
      // The shortest interval is the fastest rate: a range from 1/30 s to 1/5 s gives 30/1 and
      // then 5/1.
      if (iv.stepwise.min.numerator && !take(RateOf(iv.stepwise.min))) return;
      if (iv.stepwise.max.numerator) take(RateOf(iv.stepwise.max));
      return;
    }
  }

  std::vector<Fraction> Rates(uint32_t pixelFormat, int w, int h) {
    std::vector<Fraction> rates;
    WalkRates(pixelFormat, w, h, [&](Fraction rate) {
      rates.push_back(rate);
      return true;
    });
    return rates;
  }

  // The first rate Rates() gives, asking no further interval than it needs.
  Fraction FirstRate(uint32_t pixelFormat, int w, int h) {
    // Stays at its default when the driver lists no interval.
    Fraction first{};
    WalkRates(pixelFormat, w, h, [&](Fraction rate) {
      first = rate;
      return false;
    });
    return first;
  }

  void ReleaseBuffers() {
    // Unmapping comes before the request below, as drivers may refuse to free buffers that are
    // still mapped.
    for (Buffer& b : buffers_) files_->Unmap(b.data, b.length);
    buffers_.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // A count of zero asks the driver to free its buffers, which also makes room for a later
    // format change. The result is ignored because the device may already be gone.
    Call(VIDIOC_REQBUFS, &req);
  }

  // The streaming thread's loop: wait, take a filled buffer, deliver it, give it back. It ends on
  // stop_ without a word, or on a failure after one call of onError; the stream itself is left for
  // StopStreaming to take down.
  void Run(const StreamFormat format, const FrameCallback& onFrame, const StreamErrorCallback& onError) {
    bool first = true;
    uint32_t lastSequence = 0;
    auto lost = [&](const std::string& why) {
      if (onError) onError(VideoError(VideoErrorCode::DeviceLost, "The device was lost while streaming: " + why));
    };
    while (!stop_) {
      int ready = files_->Poll(fd_, kPollTimeoutMs);
      if (ready < 0) return lost(ErrnoText(ready));
      // Nothing arrived within the timeout; going round again looks at stop_.
      if (ready == 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      int r = Call(VIDIOC_DQBUF, &b);
      // The poll woke up but no buffer was ready, which is no reason to give the device up.
      if (r == -EAGAIN) continue;
      if (r < 0) return lost(ErrnoText(r));
      // The index comes from the driver and selects mapped memory, so it is checked before use.
      if (b.index >= buffers_.size()) return lost("buffer index out of range");
      const Buffer& buf = buffers_[b.index];
      // The gap in the driver's numbering: sequence 10 after 7 means 2 frames lost. Unsigned
      // arithmetic keeps this right when the counter wraps from its maximum to 0. The first frame
      // has nothing to compare with and counts 0.
      uint32_t dropped = first ? 0 : b.sequence - lastSequence - 1;
      first = false;
      lastSequence = b.sequence;
      // A buffer flagged as damaged is not delivered but has already moved lastSequence on, so the
      // next frame does not count it as dropped.
      if (!(b.flags & V4L2_BUF_FLAG_ERROR) && onFrame) {
        // The frame points into the mapped buffer without a copy. The byte count is held to the
        // mapped length, and seconds and microseconds are joined into one count of microseconds.
        Frame frame{buf.data,      std::min<size_t>(b.bytesused, buf.length),
                    format.stride, format.pixelFormat,
                    format.width,  format.height,
                    b.sequence,    static_cast<int64_t>(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec,
                    dropped};
        onFrame(frame);
      }
      // From here the driver may overwrite the buffer, so a callback that needs the pixels later
      // has to copy them before it returns.
      if (int q = Call(VIDIOC_QBUF, &b); q < 0) return lost(ErrnoText(q));
    }
  }

  std::shared_ptr<DeviceFiles> files_;
  int fd_;
  DeviceInfo info_;
  std::vector<Buffer> buffers_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> streaming_{false};
};

}  // namespace

uint64_t StandardsFromV4L2(uint64_t v4l2) {
  uint64_t ours = 0;
  // One shared bit is enough for a match, and V4L2 bits found in no row are dropped.
  for (const StandardPair& p : kStandards)
    if (v4l2 & p.v4l2) ours |= p.ours;
  return ours;
}

uint64_t StandardsToV4L2(uint64_t standards) {
  uint64_t v4l2 = 0;
  for (const StandardPair& p : kStandards)
    if (standards & p.ours) v4l2 |= p.v4l2;
  return v4l2;
}

V4L2Backend::V4L2Backend(std::shared_ptr<DeviceFiles> files) : files_(std::move(files)) {}

// Opens each node for a moment to ask what it is, so a listing touches the devices themselves and
// leaves none of them open.
std::vector<DeviceInfo> V4L2Backend::Devices() {
  std::vector<DeviceInfo> list;
  std::map<std::string, int> seen;
  for (const std::string& path : files_->List()) {
    int fd = files_->Open(path);
    if (fd < 0) continue;  // missing or busy at the moment: not listed
    v4l2_capability cap;
    bool capture = QueryCapture(*files_, fd, cap);
    files_->Close(fd);
    if (!capture) continue;
    // The bus position stays the same across reboots and re-plugging into
    // the same port; a second node of one device gets a counter.
    std::string card = Text(cap.card, sizeof cap.card);
    std::string id = "v4l2:";
    id.append(reinterpret_cast<const char*>(cap.bus_info),
              strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info));
    id += '/';
    id += card;
    // The first device with an id keeps it plain, the second gets "#1", the third "#2". Nodes that
    // cannot capture were skipped above and use up no number, but the numbers do follow the order
    // of the list.
    if (int n = seen[id]++; n > 0) {
      id += '#';
      id += std::to_string(n);
    }
    list.push_back({std::move(id), std::move(card), path});
  }
  return list;
}

std::unique_ptr<VideoDevice> V4L2Backend::Open(const std::string& id) {
  // Listing again finds the path the device has now, which may differ from the one it had when the
  // caller got the id.
  for (const DeviceInfo& info : Devices()) {
    if (info.id == id) return OpenListed(info);
  }
  throw VideoError(VideoErrorCode::NotFound, "No video device " + id);
}

std::unique_ptr<VideoDevice> V4L2Backend::OpenListed(const DeviceInfo& info) {
  int fd = files_->Open(info.path);
  if (fd < 0) throw VideoError(OpenErrorCode(fd), "Cannot open " + info.path + ": " + ErrnoText(fd));
  v4l2_capability cap;
  // Asked again on the new descriptor, because the node may have changed hands since it was
  // listed.
  if (!QueryCapture(*files_, fd, cap)) {
    // No V4L2Device owns the descriptor yet, so it has to be closed by hand before the throw.
    files_->Close(fd);
    throw VideoError(VideoErrorCode::NotCapture, info.path + " is not a capture device");
  }
  // From here the device closes the descriptor. It shares files_, so it can outlive the backend.
  return std::make_unique<V4L2Device>(files_, fd, info);
}

}  // namespace endo::video
