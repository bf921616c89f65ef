#pragma once
// Format lists of a video device and the choice among them. The size list
// is sorted (widths padded with blanks so that text order is width order),
// its entry 0 the default ("   " and a size); the subtype list holds
// subtype identifiers (compression names for a legacy device), its entry 0
// a copy of the entry after it. Discovery fills both, the device's cache
// keeps a legacy device's lists, and every graph build turns the chosen
// entries, the frame rate and a requested size into the capture format.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>

#include "platform/video/audio_device.h"
#include "platform/video/video_device.h"

class TVG;

namespace endo::capture {

// Kind of a media type (its major type and format block).
enum TFormatKind {
  fkVideoInfo = 0,
  fkVideoInfo2 = 1,
  fkDvInfo = 2,
  fkMpegVideo = 3,
  fkMpeg2Video = 4,
  fkWaveFormatEx = 5,
  fkOther = 6,
};
// Kinds whose format block carries a bitmap header (a frame size).
bool KindCarriesSize(int kind);

// A video media type as the stream configuration describes it.
struct TVideoFormat {
  QString Subtype;  // registry text of the subtype identifier
  int Kind = fkOther;
  int Width = 0;
  int Height = 0;
  int64_t AvgTimePerFrame = 0;  // 100 ns per frame
  int64_t BitRate = 0;
  uint32_t Compression = 0;  // of the bitmap header
  int BitCount = 0;
  uint32_t ImageSize = 0;
};

struct TStreamCaps {
  int MinWidth = 0;
  int MinHeight = 0;
  int MaxWidth = 0;
  int MaxHeight = 0;
};

// Subtype identifier of a capture-layer pixel format ("{32595559-0000-0010-8000-00AA00389B71}"
// for YUYV); RGB24 and RGB32 layouts get their own identifiers.
QString SubtypeOfPixelFormat(uint32_t pixelFormat);
// The pixel format a subtype (or, without one, a compression and bit
// count) means to the capture layer; 0 when it means none.
uint32_t PixelFormatOfFormat(const TVideoFormat& format);
// Image bytes of a bitmap header: ((bits x width + 31) div 32) x 4 x |height|.
uint32_t BitmapImageSize(int bitCount, int width, int height);

// The stream configuration of a capture device: its capabilities, its
// current format, and the question whether it takes a format.
class TStreamConfig {
 public:
  explicit TStreamConfig(endo::video::VideoDevice* device) : device_(device) {}
  // False for a device without a capability list (a legacy device).
  bool GetNumberOfCapabilities(int& count);
  bool GetStreamCaps(int index, TVideoFormat& type, TStreamCaps& caps);
  // The same without copies: both stay valid while this object lives.
  bool StreamCapsAt(int index, const TVideoFormat*& type, const TStreamCaps*& caps);
  bool GetFormat(TVideoFormat& type);
  // True only when the device took exactly the format's subtype and size.
  bool SetFormat(const TVideoFormat& type);
  // Whether the device would take the format; nothing changes.
  bool QueryAccept(const TVideoFormat& type);
  // The same for a capture-layer pixel format (PixelFormatOfFormat of a type).
  bool QueryAccept(uint32_t pixelFormat, int width, int height);
  int QueryAcceptCalls() const { return queryAcceptCalls_; }

 private:
  void LoadCapabilities();
  endo::video::VideoDevice* device_;
  bool loaded_ = false;
  // The capabilities as media types and ranges, read once.
  std::vector<TVideoFormat> types_;
  std::vector<TStreamCaps> ranges_;
  int queryAcceptCalls_ = 0;
};

// "1280x1024", " 640x480", "  80x60": blanks pad widths below 1000 and 100.
QString SizeText(unsigned width, unsigned height);
// The default entry of a size list: three blanks and the size.
QString DefaultSizeText(const QString& sizeText);
// Inserts into a sorted list unless present; false when it was there.
bool AddSorted(QStringList& list, const QString& entry);
// The fixed size list of a DV device.
QStringList DVSizeList();

// Width and height of a size entry (split at its first "x", both halves
// trimmed); false unless both are above 0.
bool ParseSizeEntry(const QString& entry, int& width, int& height);
// The fixed sizes of a DV device by index (PAL or NTSC); false for other indexes.
bool DVSizeOfIndex(bool pal, int index, int& width, int& height);
// Display resolution of a DV size entry: "full" 1000, "half" 1001,
// "quarter" 1002, "dc" 1003, anything else 1001.
int DVResolutionOfEntry(const QString& entry);

// Index of the nearest entry (1 on) by squared distance; fallback with fewer
// than two entries or none readable. Ties go to the first entry.
int FindNearestSizeIn(const QStringList& sizes, int width, int height, int fallback);
// Entries whose width lies within 20 % of the requested one, best aspect
// ratio; the nearest entry when fewer than two remain.
int FindClosestSizeIn(const QStringList& sizes, int width, int height, int fallback);

// Frame time (100 ns) of a rate in hundredths of a frame per second; 0 for none.
int64_t FrameTimeOfRate(int hundredths);
// Rate in hundredths from a frame time; false (no rate) for a time of 0 or less.
bool RateOfFrameTime(int64_t frameTime, int& hundredths);

// Sizes already asked, width in the high and height in the low 32 bits.
using TSizeSet = std::unordered_set<uint64_t>;

// Generates the sizes a media type accepts from one base size, in four
// walks (halving down to the minimum, doubling up to the maximum) that end
// at size 0, when the size stops changing and before doubling overflows.
// accept is asked each size at most once per call of the sizes it keeps in tried.
void WalkSizes(unsigned width0, unsigned height0, const TStreamCaps& bounds, TSizeSet& tried,
               const std::function<void(unsigned, unsigned)>& trySize);
// The 23 fixed base sizes tried after a capability's own three.
const std::vector<std::pair<unsigned, unsigned>>& FixedBaseSizes();

// Moves RGB32, RGB24, YUY2, RGB555, UYVY and I420 (those present, in that
// order) to the front and puts a copy of the first entry before them.
void ReorderSubtypes(QStringList& subtypes);
// With more than one entry: the first entry from 1 holding "320x240", else
// "352x288", becomes the default when it is not entry 1.
void ReplaceDefaultSize(QStringList& sizes);

// Time code in BCD: hours, minutes, seconds, frames, each tens and units;
// all -1 when the low byte or the second byte is 0xFF.
void DecodeBcdTimeCode(uint32_t bcd, int& hours, int& minutes, int& seconds, int& frames);
// Input signal of a DV transport: 525/60 signals give 333667 and NTSC,
// 625/50 ones 400000 and PAL; any other value gives 333667 and false.
bool DVStandardOfSignal(int signal, int64_t& frameTime, bool& pal);

// Engine steps (the engine's current stream configuration, lists and settings).
void DiscoverWdmFormats(TVG& engine);
void DiscoverVfwFormats(TVG& engine);
bool LoadFormatCache(TVG& engine);
bool GetSizeOfEntry(TVG& engine, int index, int& width, int& height);
int FindNearestSize(TVG& engine, int width, int height);
int FindClosestSize(TVG& engine, int width, int height);
bool ApplyVideoFormat(TVG& engine);
bool ApplyFrameRate(TVG& engine);
void SyncSettingsFromFormat(TVG& engine);
// The DV format of a DV device whose current format is DV: the chosen
// subtype (entry 0 when the index is beyond the list); false with the report
// ("set video format", 47) when the device refuses it, and a size index
// beyond the list reported (35). True with nothing done for other devices.
bool ApplyDVFormat(TVG& engine);
// The sample format of the audio capture device from the component's audio
// format (the default one included) when the device delivers PCM; a compressed
// format stays, reported when another than the default was asked. False
// with the report when the format cannot be read or is refused.
bool ApplyAudioFormat(TVG& engine, endo::video::AudioDevice* device);

// Set-up of a DV decoding stage: its display resolution from the current
// size entry (index beyond a non-empty list reported (35), entry 0 used),
// whether that is the full one, and the RGB range the component asks for.
// Ok is false (logged "ERROR: NO FORMATS") without a size list.
struct TDVDecoderSetup {
  bool Ok = false;
  int Resolution = 0;
  bool FullResolution = false;
  bool Rgb219 = false;
};
TDVDecoderSetup DVDecoderSetup(TVG& engine, bool offersRgb219);
// Whether a DV splitting stage discards alternate frames.
bool DVSplitterDiscardsAlternateFrames(TVG& engine);
bool ReadFrameRateFromFormat(TVG& engine, int& rate);
// The rate (hundredths) of a starting graph: from the frame time the device
// reports (100 ns; 0 or less when it reports none), else from the current
// format. False when neither gives one.
bool ComputeEngineFrameRate(TVG& engine, int64_t deviceFrameTime, int& rate);

// The lists as the control publishes them: entries trimmed, the first
// replaced by "default"; subtypes by their display names unless legacy.
QString VideoSizesText(TVG& engine);
QString VideoSubtypesText(TVG& engine);

}  // namespace endo::capture
