/*
 * Lets the V4L2 backend run without hardware by keeping the state of each device in a plain struct
 * that a test fills and inspects. Open hands out a descriptor that leads to a node, and Ioctl
 * reads or changes that node. Streaming follows the driver's order: set the format, request
 * buffers, query and map them, queue them, switch the stream on, then poll and dequeue. One mutex
 * covers the device calls, and queueing a buffer or starting the stream wakes a waiting Poll.
 * Frames are made at the moment they are dequeued.
 */
#pragma once
// A scripted stand-in for V4L2 device files: each node answers the ioctls
// the backend makes from a small description (capabilities, formats, sizes,
// intervals, inputs, standards, controls), streams synthetic frames through
// mmap buffers, and fails the calls a test names.
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/video/device_files.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

namespace endo::video::test {

// The first part is the description a test sets up; the part under "Device state" is changed by
// the calls, though the node builders below also give it starting values.
struct ScriptedNode {
  std::string path;
  std::string card = "USB Camera";
  std::string bus = "usb-0000:00:14.0-1";
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  int openError = 0;  // -errno returned by Open
  struct Format {
    uint32_t fourcc;
    std::vector<std::pair<int, int>> sizes;
    // Seconds per frame, not frames per second: {1, 30} is 30 fps. The list holds for all sizes of
    // the format.
    std::vector<std::pair<uint32_t, uint32_t>> intervals;  // numerator/denominator seconds
    bool stepwise = false;                                 // sizes[0] and sizes[1] are the ends of a range (step 2)
    bool stepwiseIntervals = false;                        // intervals[0] and intervals[1] are the ends of a range
  };
  std::vector<Format> formats;
  std::vector<v4l2_input> inputs;
  struct Control {
    v4l2_queryctrl query;
    int value;
  };
  std::map<uint32_t, Control> controls;
  // A request listed here fails on each call until the entry is removed, and the node's state
  // stays as it was.
  std::map<unsigned long, int> failures;  // request -> -errno
  bool timePerFrame = true;
  // With 3, three frames are delivered and the fourth DQBUF fails; 0 fails the first one, and a
  // negative value turns this off.
  int lostAfterFrames = -1;  // DQBUF answers ENODEV after this many frames
  // Distance between the sequence numbers of successive frames: 3 gives 0, 3, 6, which looks to
  // the reader like two frames lost before each new one.
  uint32_t sequenceStep = 1;

  // Device state.
  int input = 0;
  // Zero means the node has no standard, and VIDIOC_G_STD then answers ENODATA.
  v4l2_std_id std = 0;
  uint32_t fourcc = 0;
  int width = 0, height = 0;
  v4l2_fract timePerFrameNow{1, 30};
  std::vector<std::vector<uint8_t>> buffers;
  // True while the device holds the buffer and may fill it, false while the caller has it. Indexed
  // like `buffers`.
  std::vector<bool> queued;
  bool streaming = false;
  // Counts over the node's whole life: neither STREAMOFF nor REQBUFS resets it, so sequence
  // numbers and lostAfterFrames carry on across a restart.
  uint64_t delivered = 0;
  int mapped = 0;
  // Requests in the order received, including those that were made to fail.
  std::vector<unsigned long> calls;
};

// Fills in an input description; a long name is cut to the field's size and stays terminated. The
// index stays 0 here, as VIDIOC_ENUMINPUT supplies it.
inline v4l2_input Input(const char* name, uint32_t type, v4l2_std_id std) {
  v4l2_input in{};
  std::snprintf(reinterpret_cast<char*>(in.name), sizeof in.name, "%s", name);
  in.type = type;
  in.std = std;
  return in;
}

// The control starts out at its default value.
inline ScriptedNode::Control Control(uint32_t id, int min, int max, int step, int def,
                                     uint32_t type = V4L2_CTRL_TYPE_INTEGER) {
  v4l2_queryctrl q{};
  q.id = id;
  q.type = type;
  q.minimum = min;
  q.maximum = max;
  q.step = step;
  q.default_value = def;
  return {q, def};
}

class ScriptedDeviceFiles : public DeviceFiles {
 public:
  std::vector<ScriptedNode> nodes;

  // Takes no lock: CallCount and Mapped call it while holding m_, which the same thread cannot
  // lock twice.
  ScriptedNode& Node(const std::string& path) {
    for (auto& n : nodes)
      if (n.path == path) return n;
    throw std::runtime_error("no node " + path);
  }
  int CallCount(const std::string& path, unsigned long request) {
    std::lock_guard lock(m_);
    auto& c = Node(path).calls;
    return static_cast<int>(std::count(c.begin(), c.end(), request));
  }
  int Mapped(const std::string& path) {
    std::lock_guard lock(m_);
    return Node(path).mapped;
  }

  std::vector<std::string> List() override {
    std::vector<std::string> paths;
    for (auto& n : nodes) paths.push_back(n.path);
    return paths;
  }
  // Opening a path twice gives two descriptors that share one node and its state. A failure comes
  // back as a negative errno, not as an exception.
  int Open(const std::string& path) override {
    std::lock_guard lock(m_);
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].path == path) {
        if (nodes[i].openError) return nodes[i].openError;
        fds_[next_] = i;
        return next_++;
      }
    return -ENOENT;
  }
  void Close(int fd) override {
    std::lock_guard lock(m_);
    fds_.erase(fd);
  }
  void* Map(int fd, size_t length, int64_t offset) override {
    std::lock_guard lock(m_);
    ScriptedNode& n = nodes[fds_.at(fd)];
    // Undoes the offset made by VIDIOC_QUERYBUF: 0x200000 / 0x100000 is buffer 2. The length must
    // be exactly the buffer's size, or the mapping fails with a null pointer.
    size_t index = static_cast<size_t>(offset) / kOffsetStep;
    if (index >= n.buffers.size() || length != n.buffers[index].size()) return nullptr;
    ++n.mapped;
    // Unmap is given only an address, so the node whose count it must lower is remembered here.
    mappedAt_[n.buffers[index].data()] = fds_.at(fd);
    return n.buffers[index].data();
  }
  void Unmap(void* address, size_t) override {
    std::lock_guard lock(m_);
    if (auto it = mappedAt_.find(address); it != mappedAt_.end()) {
      --nodes[it->second].mapped;
      mappedAt_.erase(it);
    }
  }
  int Poll(int fd, int timeoutMs) override {
    std::unique_lock lock(m_);
    ScriptedNode& n = nodes[fds_.at(fd)];
    // The wait releases m_, which lets another thread queue a buffer or start the stream
    // meanwhile. The result is 1 when a frame can be dequeued and 0 on timeout.
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                 [&] { return n.streaming && std::find(n.queued.begin(), n.queued.end(), true) != n.queued.end(); });
    return n.streaming && std::find(n.queued.begin(), n.queued.end(), true) != n.queued.end() ? 1 : 0;
  }

  int Ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(m_);
    ScriptedNode& n = nodes[fds_.at(fd)];
    // Recorded before the failure check, so CallCount also sees calls that a test made fail.
    n.calls.push_back(request);
    if (auto f = n.failures.find(request); f != n.failures.end()) return f->second;
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(arg);
        std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "%s", n.card.c_str());
        std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "%s", n.bus.c_str());
        // The V4L2_CAP_DEVICE_CAPS flag tells the caller that device_caps is filled in.
        c->capabilities = n.caps | V4L2_CAP_DEVICE_CAPS;
        c->device_caps = n.caps;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL past the end is how V4L2 enumerations finish: with two formats, indexes 0 and 1
        // answer and 2 ends the loop.
        if (d->index >= n.formats.size()) return -EINVAL;
        d->pixelformat = n.formats[d->index].fourcc;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        const ScriptedNode::Format* f = Find(n, s->pixel_format);
        // A range is a single answer at index 0; index 1 falls through to EINVAL below.
        if (f && f->stepwise && s->index == 0 && f->sizes.size() == 2) {
          s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          s->stepwise = {static_cast<uint32_t>(f->sizes[0].first),  static_cast<uint32_t>(f->sizes[1].first),  2,
                         static_cast<uint32_t>(f->sizes[0].second), static_cast<uint32_t>(f->sizes[1].second), 2};
          return 0;
        }
        if (!f || f->stepwise || s->index >= f->sizes.size()) return -EINVAL;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {static_cast<uint32_t>(f->sizes[s->index].first),
                       static_cast<uint32_t>(f->sizes[s->index].second)};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(arg);
        const ScriptedNode::Format* f = Find(n, iv->pixel_format);
        if (f && f->stepwiseIntervals && iv->index == 0 && f->intervals.size() == 2) {
          iv->type = V4L2_FRMIVAL_TYPE_STEPWISE;
          iv->stepwise.min = {f->intervals[0].first, f->intervals[0].second};
          iv->stepwise.max = {f->intervals[1].first, f->intervals[1].second};
          iv->stepwise.step = {1, f->intervals[0].second};
          return 0;
        }
        // The width and height in the query are not looked at, since intervals belong to the
        // format.
        if (!f || f->stepwiseIntervals || iv->index >= f->intervals.size()) return -EINVAL;
        iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        iv->discrete = {f->intervals[iv->index].first, f->intervals[iv->index].second};
        return 0;
      }
      case VIDIOC_TRY_FMT: {
        // Like a driver: an unknown format becomes the first, a size it
        // does not offer becomes its first (or is clamped into its range).
        auto* f = static_cast<v4l2_format*>(arg);
        const ScriptedNode::Format* format = Find(n, f->fmt.pix.pixelformat);
        // Needs at least one format in the node. Nothing in the node changes during TRY_FMT; only
        // the caller's struct does.
        if (!format) format = &n.formats.front();
        f->fmt.pix.pixelformat = format->fourcc;
        const std::pair<int, int> want{static_cast<int>(f->fmt.pix.width), static_cast<int>(f->fmt.pix.height)};
        // A format without sizes answers with the node's current size.
        std::pair<int, int> take =
            format->sizes.empty() ? std::pair<int, int>{n.width, n.height} : format->sizes.front();
        if (format->stepwise) {
          // Clamped, then rounded down to even to match the step of 2: in a range of 320 to 1280,
          // 641 becomes 640 and 2000 becomes 1280.
          take = {std::clamp(want.first, format->sizes[0].first, format->sizes[1].first) & ~1,
                  std::clamp(want.second, format->sizes[0].second, format->sizes[1].second) & ~1};
        } else if (std::find(format->sizes.begin(), format->sizes.end(), want) != format->sizes.end()) {
          take = want;
        }
        f->fmt.pix.width = static_cast<uint32_t>(take.first);
        f->fmt.pix.height = static_cast<uint32_t>(take.second);
        return 0;
      }
      case VIDIOC_G_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        if (request == VIDIOC_S_FMT) {
          // As with a real driver, the format cannot change while streaming; buffers are sized
          // from it.
          if (n.streaming) return -EBUSY;
          // Like a driver: an unknown format becomes the first; sizes are taken as asked.
          n.fourcc = Find(n, f->fmt.pix.pixelformat) ? f->fmt.pix.pixelformat : n.formats.front().fourcc;
          n.width = static_cast<int>(f->fmt.pix.width);
          n.height = static_cast<int>(f->fmt.pix.height);
        }
        f->fmt.pix.pixelformat = n.fourcc;
        f->fmt.pix.width = static_cast<uint32_t>(n.width);
        f->fmt.pix.height = static_cast<uint32_t>(n.height);
        f->fmt.pix.bytesperline = static_cast<uint32_t>(PackedStride(n.fourcc, n.width));
        // Compressed frames vary in length, so MJPEG gets a bound of two bytes per pixel: 1843200
        // for 1280x720. Must agree with FrameSizeImage, which sizes the buffers themselves.
        f->fmt.pix.sizeimage = static_cast<uint32_t>(
            n.fourcc == V4L2_PIX_FMT_MJPEG ? n.width * n.height * 2
                                           : FrameBytes(n.fourcc, n.width, n.height, PackedStride(n.fourcc, n.width)));
        return 0;
      }
      case VIDIOC_G_PARM:
      case VIDIOC_S_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        // The interval is stored and reported back, but it does not pace the frames: DQBUF
        // delivers as soon as a buffer is queued.
        if (request == VIDIOC_S_PARM) n.timePerFrameNow = p->parm.capture.timeperframe;
        p->parm.capture.capability = n.timePerFrame ? V4L2_CAP_TIMEPERFRAME : 0;
        p->parm.capture.timeperframe = n.timePerFrameNow;
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(arg);
        if (in->index >= n.inputs.size()) return -EINVAL;
        // Copying the stored input overwrites the caller's index, so it is saved first and put
        // back afterwards.
        uint32_t index = in->index;
        *in = n.inputs[index];
        in->index = index;
        return 0;
      }
      case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = n.input;
        return 0;
      case VIDIOC_S_INPUT:
        n.input = *static_cast<int*>(arg);
        return 0;
      case VIDIOC_G_STD:
        if (!n.std) return -ENODATA;
        *static_cast<v4l2_std_id*>(arg) = n.std;
        return 0;
      case VIDIOC_S_STD:
        n.std = *static_cast<v4l2_std_id*>(arg);
        return 0;
      case VIDIOC_QUERYCTRL: {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        auto it = n.controls.find(q->id);
        if (it == n.controls.end()) return -EINVAL;
        *q = it->second.query;
        return 0;
      }
      case VIDIOC_G_CTRL:
      case VIDIOC_S_CTRL: {
        auto* c = static_cast<v4l2_control*>(arg);
        auto it = n.controls.find(c->id);
        if (it == n.controls.end()) return -EINVAL;
        if (request == VIDIOC_S_CTRL) {
          // Out of range leaves the old value: 65 for a brightness of -64 to 64 gives ERANGE. The
          // step is not checked.
          if (c->value < it->second.query.minimum || c->value > it->second.query.maximum) return -ERANGE;
          it->second.value = c->value;
        }
        c->value = it->second.value;
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        // Sized from the current format, so the format must be set first. A count of zero drops
        // the buffers, and addresses mapped from them must not be used afterwards.
        n.buffers.assign(r->count, std::vector<uint8_t>(FrameSizeImage(n)));
        n.queued.assign(r->count, false);
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= n.buffers.size()) return -EINVAL;
        b->length = static_cast<uint32_t>(n.buffers[b->index].size());
        b->m.offset = b->index * kOffsetStep;
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= n.buffers.size()) return -EINVAL;
        n.queued[b->index] = true;
        cv_.notify_all();
        return 0;
      }
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // Tested before the queue, so a lost device reports ENODEV even with no buffer waiting.
        if (n.lostAfterFrames >= 0 && n.delivered >= static_cast<uint64_t>(n.lostAfterFrames)) return -ENODEV;
        // Picks the queued buffer with the lowest index, not the one queued first: after queueing
        // 3 and then 1, buffer 1 is filled.
        auto it = std::find(n.queued.begin(), n.queued.end(), true);
        if (!n.streaming || it == n.queued.end()) return -EAGAIN;
        uint32_t index = static_cast<uint32_t>(it - n.queued.begin());
        n.queued[index] = false;
        // The count check comes first because operator[] on the map would add a brightness control
        // to a node that has none.
        int brightness = n.controls.count(V4L2_CID_BRIGHTNESS) ? n.controls[V4L2_CID_BRIGHTNESS].value : 0;
        std::vector<uint8_t> frame =
            EncodeSyntheticFrame({n.width, n.height, n.delivered, n.input, brightness}, n.fourcc);
        // A frame larger than its buffer is cut, and bytesused reports what was really copied.
        size_t size = std::min(frame.size(), n.buffers[index].size());
        std::memcpy(n.buffers[index].data(), frame.data(), size);
        b->index = index;
        b->bytesused = static_cast<uint32_t>(size);
        b->sequence = static_cast<uint32_t>(n.delivered * n.sequenceStep);
        b->flags = 0;
        ++n.delivered;
        return 0;
      }
      case VIDIOC_STREAMON:
        n.streaming = true;
        cv_.notify_all();
        return 0;
      case VIDIOC_STREAMOFF:
        n.streaming = false;
        return 0;
      default:
        return -ENOTTY;
    }
  }

 private:
  // Offsets are only tokens that tell buffers apart; each buffer has its own storage, so one
  // larger than this step does not overlap the next.
  static constexpr uint32_t kOffsetStep = 0x100000;
  // The pointer refers into the node's own format list and is null when the format is not offered.
  static const ScriptedNode::Format* Find(const ScriptedNode& n, uint32_t fourcc) {
    for (auto& f : n.formats)
      if (f.fourcc == fourcc) return &f;
    return nullptr;
  }
  static size_t FrameSizeImage(const ScriptedNode& n) {
    return n.fourcc == V4L2_PIX_FMT_MJPEG ? static_cast<size_t>(n.width) * n.height * 2
                                          : FrameBytes(n.fourcc, n.width, n.height, PackedStride(n.fourcc, n.width));
  }

  std::mutex m_;
  std::condition_variable cv_;
  // Descriptor to index in `nodes`. The node calls use at(), so a closed or unknown descriptor
  // throws std::out_of_range.
  std::map<int, size_t> fds_;
  std::map<void*, size_t> mappedAt_;
  int next_ = 3;
};

// A webcam: YUYV 640x480 (30 and 15 fps) and 1280x720 (10 fps), MJPEG
// 1280x720 and 1920x1080 (30 fps); brightness, contrast, white balance with
// its automatic switch, exposure with its menu, focus.
inline ScriptedNode Webcam(const std::string& path) {
  ScriptedNode n;
  n.path = path;
  // Both YUYV sizes share the intervals 1/30 and 1/15, as intervals are kept per format.
  n.formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, {{1, 30}, {1, 15}}},
               {V4L2_PIX_FMT_MJPEG, {{1280, 720}, {1920, 1080}}, {{1, 30}}}};
  // A current format is set from the start, so VIDIOC_G_FMT has an answer before any VIDIOC_S_FMT.
  n.fourcc = V4L2_PIX_FMT_YUYV;
  n.width = 640;
  n.height = 480;
  n.inputs = {Input("Camera 1", V4L2_INPUT_TYPE_CAMERA, 0)};
  n.controls[V4L2_CID_BRIGHTNESS] = Control(V4L2_CID_BRIGHTNESS, -64, 64, 1, 0);
  n.controls[V4L2_CID_CONTRAST] = Control(V4L2_CID_CONTRAST, 0, 95, 1, 32);
  n.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = Control(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 2800, 6500, 10, 4600);
  n.controls[V4L2_CID_AUTO_WHITE_BALANCE] = Control(V4L2_CID_AUTO_WHITE_BALANCE, 0, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN);
  n.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = Control(V4L2_CID_EXPOSURE_ABSOLUTE, 1, 5000, 1, 156);
  // Only the range of the menu is modelled: VIDIOC_QUERYMENU is not handled by Ioctl and answers
  // ENOTTY. The automatic switches are plain values and do not affect the controls they belong to.
  n.controls[V4L2_CID_EXPOSURE_AUTO] = Control(V4L2_CID_EXPOSURE_AUTO, 0, 3, 1, 3, V4L2_CTRL_TYPE_MENU);
  n.controls[V4L2_CID_FOCUS_ABSOLUTE] = Control(V4L2_CID_FOCUS_ABSOLUTE, 0, 255, 5, 0);
  return n;
}

// An analog capture card: Composite and S-Video taking PAL and NTSC, a tuner; UYVY 720x576.
inline ScriptedNode Card(const std::string& path) {
  ScriptedNode n;
  n.path = path;
  n.card = "Analog Card";
  n.bus = "PCI:0000:03:00.0";
  // With no sizes or intervals, both enumerations end at index 0, and TRY_FMT answers with the
  // current 720x576.
  n.formats = {{V4L2_PIX_FMT_UYVY, {}, {}}};
  n.fourcc = V4L2_PIX_FMT_UYVY;
  n.width = 720;
  n.height = 576;
  // VIDIOC_G_PARM still reports 1/25 second, but without the flag that says the interval can be
  // set.
  n.timePerFrame = false;
  n.timePerFrameNow = {1, 25};
  n.inputs = {Input("Composite1", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_PAL | V4L2_STD_NTSC),
              Input("S-Video", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_PAL | V4L2_STD_NTSC),
              Input("Television", V4L2_INPUT_TYPE_TUNER, V4L2_STD_PAL_BG)};
  // PAL_B is among the standards of all three inputs, so the starting standard stays valid
  // whichever input is selected.
  n.std = V4L2_STD_PAL_B;
  n.controls[V4L2_CID_BRIGHTNESS] = Control(V4L2_CID_BRIGHTNESS, 0, 255, 1, 128);
  n.controls[V4L2_CID_HUE] = Control(V4L2_CID_HUE, -128, 127, 1, 0);
  return n;
}

}  // namespace endo::video::test
