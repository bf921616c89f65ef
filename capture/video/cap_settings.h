#pragma once
// Per-device settings of the video capture component: two fixed arrays of
// named, typed values (video and audio), stored per device in the key store
// under the device's unique key. The first part of each array holds what a
// discovery found out and is always loaded; the rest holds the user's
// choices and is loaded only while StoreDeviceSettingsInRegistry is set.
// Also the value tables the settings use and the storage checks.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>
#include <vector>

#include "capture/video/video_cap_types.h"
#include "platform/video/media_graph.h"

class TVG;

enum TSaveKind { skInteger = 0, skString = 1, skBoolean = 2, skDouble = 3 };

struct TSaveInfo {
  QString Name;
  int Kind = skInteger;
  int IntValue = 0;
  QString StrValue;
  bool BoolValue = false;
  double FloatValue = 0;
};

// An integer setting holding this is "not set": the device keeps its own value.
inline constexpr int kSettingNotSet = 2147483647;
inline constexpr int kVideoSettingCount = 67;
inline constexpr int kAudioSettingCount = 10;
// Entries from these indexes on are the user's choices.
inline constexpr int kVideoSettingSplit = 29;
inline constexpr int kAudioSettingSplit = 3;

using TVideoRegSave = std::array<TSaveInfo, kVideoSettingCount>;
using TAudioRegSave = std::array<TSaveInfo, kAudioSettingCount>;

void ResetVideoSettings(TVideoRegSave& settings);
void ResetAudioSettings(TAudioRegSave& settings);
// The setting of that name; null when there is none.
template <class Settings>
auto* FindSetting(Settings& settings, const QString& name) {
  decltype(&*std::begin(settings)) found = nullptr;
  for (auto& s : settings) {
    if (s.Name == name) {
      found = &s;
      break;
    }
  }
  return found;
}

// The same for a name given as Latin-1 text (no string is made to compare).
template <class Settings>
auto* FindSetting(Settings& settings, QLatin1String name) {
  decltype(&*std::begin(settings)) found = nullptr;
  for (auto& s : settings) {
    if (s.Name.size() == name.size() && s.Name == name) {
      found = &s;
      break;
    }
  }
  return found;
}

// "\Software\VideoCap\" unless replaced (shorter than 3 characters gives the default).
QString BaseRegistryKey();
void SetBaseRegistryKey(const QString& key);
QString DeviceSettingsKey(const QString& uniqueKey);   // base + "Devices\" + key
QString CompressorKey(const QString& uniqueKey);       // base + "Codecs\" + key
QString ThirdPartyFilterKey(const QString& guidText);  // base + "ThirdPartyFilters\" + guid
// The key of the engine's current video / audio device; empty when its
// index is outside the list.
QString VideoDeviceKey(const TVG& engine);
QString AudioDeviceKey(const TVG& engine);

// Reads the stored values of a key into the settings: strict reads by type
// (a value of another type or size is ignored); entries from split on only
// when storeAll. A missing key loads nothing.
void LoadSettings(std::span<TSaveInfo> settings, int split, const QString& key, bool storeAll);
// Writes every entry in one store write, only when "_DeviceDiscovered" is
// set. False when nothing was written (not discovered, no key, or the store
// cannot be written: the values stay in memory).
bool SaveSettings(std::span<const TSaveInfo> settings, const QString& key);

void LoadVideoSettings(TVG& engine);
void LoadAudioSettings(TVG& engine);
bool SaveVideoSettings(TVG& engine);
bool SaveAudioSettings(TVG& engine);
// Run when a device becomes current: defaults, stored values, discovery
// when the device was never discovered, save.
void LoadVideoDeviceSettings(TVG& engine);
void LoadAudioDeviceSettings(TVG& engine);

// The saved state of a compressor or another stage, under its key
// (CompressorKey, ThirdPartyFilterKey): a stage with a persistent stream
// keeps it as "WDMState" with its byte count "WDMStateSize", a compressor's
// own state block is "VfwState". Load opens the key without making it and
// gives each interface the stage has its value, read strictly (a value of
// another type or size is not taken); false when the stage has neither
// interface, the key is missing, or a read or the stage refuses. Save makes
// the key and writes what the stage has; false when the store cannot be
// written or the stage has nothing to save.
bool LoadFilterState(endo::video::graph::Filter* filter, const QString& key);
bool SaveFilterState(endo::video::graph::Filter* filter, const QString& key);

// A new component version starts from defaults: without the version key
// the base key is deleted and the version key created.
void CheckVersionKey(const QString& version = QString::fromLatin1(kVideoCapVersion));

// Analog video standards, in table order.
struct TAnalogStandard {
  const char* name;
  uint32_t bit;
};
std::span<const TAnalogStandard> AnalogStandards();
// Names of the set bits, one per element, in table order.
QStringList AnalogStandardNames(uint32_t mask);
// The bit of a name; an unknown name logs "ERROR: invalid tv format" and gives 0x1.
uint32_t AnalogStandardBit(const QString& name);

struct TAudioFormatParams {
  int sampleRate;
  int bits;
  int channels;
  int blockAlign;
  int bytesPerSecond;
};
TAudioFormatParams AudioFormatParams(TAudioFormat format);
// "default", then "%u Hz, %u-bit Mono" / "Stereo" for the other values.
QStringList AudioFormatNames();

// Short name of a subtype identifier in registry text form ("YUY2", "RGB24",
// "MPEG2 Video"); empty for a text that is not one.
QString SubtypeDisplayName(const QString& guidText);
// The compression code and bit count a format name means; false for a
// name that means nothing (the format stays as it is).
bool CompressionFromName(const QString& name, uint32_t& compression, int& bitCount);

// Proc amp index (0..9; others mean brightness) to the device property and
// the setting that stores it.
struct TControlSlot {
  int property;
  int setting;
};
TControlSlot ProcAmpSlot(int index);
// Camera control index 0..6 to its property and setting; false outside.
bool CameraControlSlot(int index, TControlSlot& slot);

// Crossbar routing: "N!" then the input of each output and "!".
QString RoutingText(const std::vector<int>& inputs);
// False when the text does not fit a crossbar with outputCount outputs or
// is damaged; inputs is then left empty.
bool ParseRoutingText(const QString& text, int outputCount, std::vector<int>& inputs);

// Enough free space (at least 25,000,000 bytes) at the nearest existing
// folder of the path; false for an empty path, true when it cannot be told.
bool HasEnoughDiskSpace(const QString& path);
inline constexpr int64_t kMinimumFreeBytes = 25000000;
// Replaces the free-space query (bytes free in a folder, -1: unknown) for
// tests; an empty function restores the file system's answer.
void SetFreeSpaceQuery(std::function<int64_t(const QString& folder)> query);
// 1 network file system, 2 read-only mount, 0 anything else.
int GetDriveKind(const QString& path);
