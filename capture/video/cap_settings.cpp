/*
 * Keeps the capture settings of each device in a hierarchical key store and translates the numbers
 * and texts those settings use. A settings table is first reset to its defaults, then overlaid
 * with the values stored under the bound device's key, completed by probing the device when
 * needed, and written back once the device counts as discovered. All keys grow from one
 * process-wide base key, which the version check wipes when the store has no entry for the given
 * version. Filter states take the same store with their own value names. The remaining functions
 * are independent helpers for TV standards, audio formats, video subtypes, control slots, crossbar
 * routing and the storage folder.
 */
#include "capture/video/cap_settings.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <QDir>
#include <QFileInfo>
#include <functional>

#include "capture/video/cap_devices.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/core/key_store.h"

using namespace endo::capture;

namespace {

constexpr char kDefaultBaseKey[] = "\\Software\\VideoCap\\";
// Doubles are stored as their raw eight bytes, so a stored value of any other length cannot be
// one.
constexpr int kEightBytes = 8;

// One row of a default table. The name doubles as the value name in the store, so renaming a row
// leaves values saved under the old name unread. For string rows intValue is ignored.
struct SettingDefault {
  const char* name;
  int kind;
  int intValue;  // integer value, or the Boolean's 0/1
};

constexpr int B0 = 0;
constexpr int B1 = 1;
// Marks an integer that has no value yet, as opposed to a real 0.
constexpr int N = kSettingNotSet;

// Row order matters: ProcAmpSlot and CameraControlSlot address rows by position.
// ProcAmp_Brightness is row 48 and CameraControl_Pan is row 59, counting DummyBEGIN as 0, so a row
// inserted above them shifts every control to the wrong setting unless those offsets move too.
constexpr SettingDefault kVideoDefaults[kVideoSettingCount] = {
    {"DummyBEGIN", skInteger, N},
    {"_DeviceDiscovered", skBoolean, B0},
    {"_IsVfw", skBoolean, B0},
    {"_IsAnalogVideoIn", skBoolean, B0},
    {"_IsDigitalVideoIn", skBoolean, B0},
    {"_IsDVPal", skBoolean, B0},
    {"_IsVideoPortAvailable", skBoolean, B0},
    {"_IsVideoInterlaced", skBoolean, B0},
    {"_IsTVTunerAvail", skBoolean, B0},
    {"_IsTVAudioAvail", skBoolean, B0},
    {"_IsAnalogVideoDecoderAvail", skBoolean, B0},
    {"_IsVCRHorizontalLockingAvail", skBoolean, B0},
    {"_IsAudioCrossbarAvail", skBoolean, B0},
    {"_IsVideoCrossbarAvail", skBoolean, B0},
    {"_IsProcampAvail", skBoolean, B0},
    {"_IsCameraControlAvail", skBoolean, B0},
    {"_IsVideoControlAvail", skBoolean, B0},
    {"_VideoControlCaps", skInteger, 0},
    {"_VfwCaptureDialogFormat", skBoolean, B0},
    {"_VfwCaptureDialogSource", skBoolean, B0},
    {"_VfwCaptureDialogDisplay", skBoolean, B0},
    {"VideoInputs", skString, 0},
    {"ExtTransportAvail", skBoolean, B0},
    {"TimeCodeReaderAvail", skBoolean, B0},
    {"TVINFOAVAIL", skBoolean, B0},
    {"ANTVFormats", skInteger, 0},
    {"ANALOGVIDEODECODERAVAIL", skBoolean, B0},
    {"VIDEOCROSSBARAVAIL", skBoolean, B0},
    {"AUDIOCROSSBARAVAIL", skBoolean, B0},
    {"DummyMAYNOTBESAVED", skInteger, N},
    {"VideoSize", skInteger, 0},
    {"VideoInput", skInteger, 0},
    {"VideoRenderer", skInteger, 0},
    {"VideoSubtype", skInteger, 0},
    {"FrameRate", skInteger, 2500},
    {"_VideoControlMode", skInteger, 0},
    {"TVChannel", skInteger, 0},
    {"TVInputType", skInteger, 0},
    {"TVConnectInput", skInteger, N},
    {"TVTuningSpace", skInteger, 0},
    {"TVCountryCode", skInteger, 0},
    {"TVMode", skInteger, 0},
    {"ANTVFormat", skInteger, 0},
    {"ANVVCRHorzLocking", skInteger, 0},
    {"ANVOutputEnable", skInteger, N},
    {"AMVideoCrossbar", skString, 0},
    {"AMAudioCrossbar", skString, 0},
    {"ProcAmp_Auto", skBoolean, B1},
    {"ProcAmp_Brightness", skInteger, N},
    {"ProcAmp_Contrast", skInteger, N},
    {"ProcAmp_Hue", skInteger, N},
    {"ProcAmp_Saturation", skInteger, N},
    {"ProcAmp_Sharpness", skInteger, N},
    {"ProcAmp_Gamma", skInteger, N},
    {"ProcAmp_WhiteBalance", skInteger, N},
    {"ProcAmp_Gain", skInteger, N},
    {"ProcAmp_ColorEnable", skInteger, N},
    {"ProcAmp_BacklightComp", skInteger, N},
    {"CameraControl_Auto", skBoolean, B1},
    {"CameraControl_Pan", skInteger, N},
    {"CameraControl_Tilt", skInteger, N},
    {"CameraControl_Roll", skInteger, N},
    {"CameraControl_Zoom", skInteger, N},
    {"CameraControl_Exposure", skInteger, N},
    {"CameraControl_Iris", skInteger, N},
    {"CameraControl_Focus", skInteger, N},
    {"DummyEND", skInteger, N},
};

// Must stay in step with kAudioSettingCount and with whatever addresses the audio settings by
// position, as for the video table.
constexpr SettingDefault kAudioDefaults[kAudioSettingCount] = {
    {"DummyBEGIN", skInteger, N},
    {"_DeviceDiscovered", skBoolean, B0},
    {"AudioInputs", skString, 0},
    {"DummyMAYNOTBESAVED", skInteger, N},
    {"AIsAudioCrossbarAvail", skBoolean, B0},
    {"AudioVolume", skInteger, 0},
    {"AudioInputLevel", skInteger, -5000},
    {"AudioBalance", skInteger, 0},
    {"AudioInput", skInteger, 0},
    {"DummyEND", skInteger, N},
};

// Pairs settings and defaults by position, so defaults must hold at least as many rows as
// settings. Each entry is replaced by a fresh TSaveInfo, which drops whatever a previous device
// left in it, including fields its kind does not use.
void Reset(std::span<TSaveInfo> settings, std::span<const SettingDefault> defaults) {
  for (size_t i = 0; i < settings.size(); ++i) {
    TSaveInfo info;
    info.Name = QString::fromLatin1(defaults[i].name);
    info.Kind = defaults[i].kind;
    if (info.Kind == skBoolean) {
      info.BoolValue = defaults[i].intValue != 0;
    } else if (info.Kind == skInteger) {
      info.IntValue = defaults[i].intValue;
    }
    settings[i] = info;
  }
}

// The single copy of the base key. It is created on first use and handed out by reference so that
// SetBaseRegistryKey can replace it; keys built earlier keep the old base.
QString& BaseKeyText() {
  static QString key = kDefaultBaseKey;
  return key;
}

// One bit per standard, with the values of DirectShow's AnalogVideoStandard. The bits are not
// contiguous, so a row's position says nothing about its bit.
constexpr TAnalogStandard kStandards[] = {
    {"NTSC M", 0x1},       {"NTSC M J", 0x2},    {"NTSC 433", 0x4},     {"PAL B", 0x10},           {"PAL D", 0x20},
    {"PAL H", 0x80},       {"PAL I", 0x100},     {"PAL M", 0x200},      {"PAL N", 0x400},          {"PAL 60", 0x800},
    {"SECAM B", 0x1000},   {"SECAM D", 0x2000},  {"SECAM G", 0x4000},   {"SECAM H", 0x8000},       {"SECAM K", 0x10000},
    {"SECAM K1", 0x20000}, {"SECAM L", 0x40000}, {"SECAM L1", 0x80000}, {"PAL N COMBO", 0x100000},
};

// An empty result means no device: a missing list or an index outside it, such as -1. LoadSettings
// and SaveSettings both do nothing for an empty key, so callers need no check of their own.
QString ListKey(const TDevices* list, int index) {
  if (list == nullptr || index < 0 || index >= list->GetCount()) return QString();
  return DeviceSettingsKey(list->Items[index].UniqueKey);
}

// The flag lives in the table as an ordinary setting, so it is saved and loaded with the rest. A
// table without such a row counts as undiscovered.
bool Discovered(std::span<const TSaveInfo> settings) {
  const TSaveInfo* s = FindSetting(settings, "_DeviceDiscovered");
  return s != nullptr && s->BoolValue;
}

void SetDiscovered(std::span<TSaveInfo> settings, bool value) {
  if (TSaveInfo* s = FindSetting(settings, "_DeviceDiscovered")) s->BoolValue = value;
}

// The nearest folder of the path that exists ("/" at worst).
QString NearestExistingFolder(const QString& path) {
  // Made absolute and cleaned first, so that each step of the loop climbs one real level and ends
  // at "/" at the latest. For "/media/rec/new/today" with only "/media/rec" present, the result is
  // "/media/rec".
  QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
  while (!info.exists() && info.absoluteFilePath() != "/") info = QFileInfo(info.absolutePath());
  return info.absoluteFilePath();
}

}  // namespace

void ResetVideoSettings(TVideoRegSave& settings) { Reset(settings, kVideoDefaults); }
void ResetAudioSettings(TAudioRegSave& settings) { Reset(settings, kAudioDefaults); }

QString BaseRegistryKey() { return BaseKeyText(); }

// The other key functions append their parts directly, so the stored key must begin and end with a
// backslash: "Software\App" becomes "\Software\App\". Fewer than three characters selects the
// default key.
void SetBaseRegistryKey(const QString& key) {
  QString k = key.size() < 3 ? QString(kDefaultBaseKey) : key;
  if (!k.startsWith('\\')) k.prepend('\\');
  if (!k.endsWith('\\')) k.append('\\');
  BaseKeyText() = k;
}

QString DeviceSettingsKey(const QString& uniqueKey) { return BaseRegistryKey() + "Devices\\" + uniqueKey; }
QString CompressorKey(const QString& uniqueKey) { return BaseRegistryKey() + "Codecs\\" + uniqueKey; }
QString ThirdPartyFilterKey(const QString& guidText) { return BaseRegistryKey() + "ThirdPartyFilters\\" + guidText; }

// Asks DeviceListsReady first because VideoDevices() would enumerate the devices on its first
// call; looking up a key should not set that off.
QString VideoDeviceKey(const TVG& engine) {
  return ListKey(DeviceListsReady() ? &VideoDevices() : nullptr, engine.BoundVideoDevice);
}

QString AudioDeviceKey(const TVG& engine) {
  return ListKey(DeviceListsReady() ? &AudioDevices() : nullptr, engine.BoundAudioDevice);
}

// Overlays stored values on the table and leaves an entry as it is when its value is absent or of
// another type, so the caller must reset the table first. Entries from index split on are read
// only with storeAll. The split filters reading alone: SaveSettings writes the whole table. If the
// store throws midway, the entries already read keep their new values.
void LoadSettings(std::span<TSaveInfo> settings, int split, const QString& key, bool storeAll) {
  if (key.isEmpty()) return;
  try {
    TRegistry reg;
    // Opened without creating: a device never saved has no key, and its defaults stand.
    if (!reg.OpenKey(key, false)) return;
    for (size_t i = 0; i < settings.size(); ++i) {
      if (static_cast<int>(i) >= split && !storeAll) continue;
      TSaveInfo& s = settings[i];
      const TRegDataType type = reg.GetDataType(s.Name);
      switch (s.Kind) {
        case skInteger:
          if (type == rdInteger) s.IntValue = reg.ReadInteger(s.Name);
          break;
        case skBoolean:
          if (type == rdInteger) s.BoolValue = reg.ReadInteger(s.Name) != 0;
          break;
        case skString:
          if (type == rdString) {
            const QString text = reg.ReadString(s.Name);
            // An empty stored text does not replace the current one, and a text with an embedded
            // NUL is cut there.
            if (!text.isEmpty()) s.StrValue = text.section(QChar(0), 0, 0);
          }
          break;
        case skDouble:
          if (type == rdBinary) {
            const QByteArray bytes = reg.ReadBinaryData(s.Name);
            // The length check keeps the copy from reading past a shorter value or taking part of
            // a longer one.
            if (bytes.size() == kEightBytes) memcpy(&s.FloatValue, bytes.constData(), kEightBytes);
          }
          break;
        default:
          break;
      }
    }
  } catch (const ERegistryException& e) {
    WriteProcessLog("settings not loaded from " + key + ": " + QString::fromStdString(e.what()));
  }
}

// Refuses an undiscovered table, so a failed probe does not store bare defaults as if they
// described the device. True means that everything was written and committed.
bool SaveSettings(std::span<const TSaveInfo> settings, const QString& key) {
  if (key.isEmpty() || !Discovered(settings)) return false;
  try {
    TRegistryBatch batch;
    TRegistry reg;
    if (!reg.OpenKey(key, true)) return false;
    for (const TSaveInfo& s : settings) {
      switch (s.Kind) {
        case skInteger:
          reg.WriteInteger(s.Name, s.IntValue);
          break;
        case skString:
          reg.WriteString(s.Name, s.StrValue);
          break;
        case skBoolean:
          reg.WriteBool(s.Name, s.BoolValue);
          break;
        case skDouble:
          reg.WriteBinaryData(s.Name, QByteArray(reinterpret_cast<const char*>(&s.FloatValue), kEightBytes));
          break;
        default:
          break;
      }
    }
    // Reached only after all values were written; an exception on the way skips it.
    batch.Commit();
    return true;
  } catch (const ERegistryException& e) {
    // The settings stay in memory; the next save tries again.
    WriteProcessLog("settings not saved to " + key + ": " + QString::fromStdString(e.what()));
    return false;
  }
}

void LoadVideoSettings(TVG& engine) {
  LoadSettings(engine.VideoSettings, kVideoSettingSplit, VideoDeviceKey(engine), engine.StoreDeviceSettingsInRegistry);
}

void LoadAudioSettings(TVG& engine) {
  LoadSettings(engine.AudioSettings, kAudioSettingSplit, AudioDeviceKey(engine), engine.StoreDeviceSettingsInRegistry);
}

bool SaveVideoSettings(TVG& engine) { return SaveSettings(engine.VideoSettings, VideoDeviceKey(engine)); }
bool SaveAudioSettings(TVG& engine) { return SaveSettings(engine.AudioSettings, AudioDeviceKey(engine)); }

// The order matters. The reset clears the previous device's values, since loading leaves missing
// ones alone. A stored discovered flag then counts only if the format cache loads as well;
// otherwise it is cleared and the device is probed. The save comes last, to store what the probe
// found, and does nothing if the device is still undiscovered.
void LoadVideoDeviceSettings(TVG& engine) {
  ScopedBusy busy(engine);
  ResetVideoSettings(engine.VideoSettings);
  LoadVideoSettings(engine);
  // An unset LoadFormatCache hook counts as a failed load, so the device is probed again.
  if (Discovered(engine.VideoSettings)) {
    SetDiscovered(engine.VideoSettings, engine.LoadFormatCache && engine.LoadFormatCache());
  }
  if (!Discovered(engine.VideoSettings) && engine.DiscoverVideoDevice && engine.DiscoverVideoDevice()) {
    SetDiscovered(engine.VideoSettings, true);
  }
  SaveVideoSettings(engine);
}

// Same sequence as for video but with no format cache to confirm: the stored flag alone decides
// whether the probe is skipped.
void LoadAudioDeviceSettings(TVG& engine) {
  ScopedBusy busy(engine);
  ResetAudioSettings(engine.AudioSettings);
  LoadAudioSettings(engine);
  if (!Discovered(engine.AudioSettings) && engine.DiscoverAudioDevice && engine.DiscoverAudioDevice()) {
    SetDiscovered(engine.AudioSettings, true);
  }
  SaveAudioSettings(engine);
}

namespace {

constexpr char kStateValue[] = "WDMState";
constexpr char kStateSizeValue[] = "WDMStateSize";
constexpr char kCompressorStateValue[] = "VfwState";

// A binary value of exactly size bytes; false for another type or size.
bool ReadExactBinary(const TRegistry& reg, const QString& name, qsizetype size, std::vector<uint8_t>& bytes) {
  // Checking the type first avoids reading a value of another kind as binary. A negative size,
  // possible when it comes from the store, matches no data and fails below. The output is changed
  // only on success.
  if (reg.GetDataType(name) != rdBinary) return false;
  const QByteArray data = reg.ReadBinaryData(name);
  if (data.size() != size) return false;
  bytes.assign(data.begin(), data.end());
  return true;
}

QByteArray Bytes(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Restores through whichever state interfaces the filter offers. A stream state must match the
// size stored beside it, a compressor state the size the compressor reports now, so a state of
// another length is not handed over. When a filter offers both, both are tried and the result is
// the compressor's.
bool LoadFilterState(endo::video::graph::Filter* filter, const QString& key) {
  auto* stream = endo::video::graph::PersistStreamOf(filter);
  auto* compressor = endo::video::graph::CompressorStateOf(filter);
  if ((!stream && !compressor) || key.isEmpty()) return false;
  try {
    TRegistry reg;
    if (!reg.OpenKey(key, false)) return false;
    bool result = false;
    std::vector<uint8_t> bytes;
    if (stream) {
      result = reg.GetDataType(kStateSizeValue) == rdInteger &&
               ReadExactBinary(reg, kStateValue, reg.ReadInteger(kStateSizeValue), bytes) && stream->LoadState(bytes);
    }
    if (compressor) {
      result = ReadExactBinary(reg, kCompressorStateValue, static_cast<qsizetype>(compressor->StateSize()), bytes) &&
               compressor->SetState(bytes);
    }
    return result;
  } catch (const ERegistryException& e) {
    WriteProcessLog("filter state not loaded from " + key + ": " + QString::fromStdString(e.what()));
    return false;
  }
}

// Writes the values that LoadFilterState reads, the stream state together with its size. Both
// kinds go into one batch, committed once at the end.
bool SaveFilterState(endo::video::graph::Filter* filter, const QString& key) {
  auto* stream = endo::video::graph::PersistStreamOf(filter);
  auto* compressor = endo::video::graph::CompressorStateOf(filter);
  if ((!stream && !compressor) || key.isEmpty()) return false;
  try {
    TRegistryBatch batch;
    TRegistry reg;
    if (!reg.OpenKey(key, true)) return false;
    if (stream) {
      const std::vector<uint8_t> state = stream->SaveState();
      reg.WriteBinaryData(kStateValue, Bytes(state));
      reg.WriteInteger(kStateSizeValue, static_cast<int>(state.size()));
    }
    if (compressor) reg.WriteBinaryData(kCompressorStateValue, Bytes(compressor->GetState()));
    batch.Commit();
    return true;
  } catch (const ERegistryException& e) {
    WriteProcessLog("filter state not saved to " + key + ": " + QString::fromStdString(e.what()));
    return false;
  }
}

// The version is a subkey of the base key. If it is missing, the whole base key goes, with all
// device, codec and third-party filter settings below it, and only the version subkey is created
// anew. Hence a new version string starts from defaults, and this must run before any settings are
// loaded or saved.
void CheckVersionKey(const QString& version) {
  try {
    TRegistryBatch batch;
    TRegistry reg;
    const QString versionKey = BaseRegistryKey() + version;
    if (reg.KeyExists(versionKey)) return;
    reg.DeleteKey(BaseRegistryKey());
    reg.CreateKey(versionKey);
    batch.Commit();
  } catch (const ERegistryException& e) {
    WriteProcessLog("version key not checked: " + QString::fromStdString(e.what()));
  }
}

std::span<const TAnalogStandard> AnalogStandards() { return kStandards; }

// Names come in table order, and mask bits without a row are skipped: 0x11 gives "NTSC M" and "PAL
// B".
QStringList AnalogStandardNames(uint32_t mask) {
  QStringList names;
  for (const TAnalogStandard& s : kStandards) {
    if (mask & s.bit) names << s.name;
  }
  return names;
}

// The match is exact, including case. An unknown name is logged and answered with the bit of NTSC
// M, so the caller always gets a usable single standard.
uint32_t AnalogStandardBit(const QString& name) {
  for (const TAnalogStandard& s : kStandards) {
    if (name == QLatin1String(s.name)) return s.bit;
  }
  WriteProcessLog("ERROR: invalid tv format");
  return 0x1;
}

// The enum order encodes the format: after subtracting 1, each group of four shares a rate, with
// 8-bit mono, 8-bit stereo, 16-bit mono and 16-bit stereo inside it. Value 7 gives v = 6: rate 6 /
// 4 = 1, so 11025 Hz, 6 % 4 = 2, so 16 bits, and 6 % 2 = 0, so one channel; 2 bytes per block and
// 22050 per second. The default and values out of range give 22050 Hz, 16-bit stereo.
TAudioFormatParams AudioFormatParams(TAudioFormat format) {
  static constexpr int kRates[] = {8000, 11025, 22050, 44100};
  TAudioFormatParams p{22050, 16, 2, 0, 0};
  if (format > af_default && format <= af_44100_16b_2ch) {
    const int v = format - 1;
    p.sampleRate = kRates[v / 4];
    p.bits = (v % 4) < 2 ? 8 : 16;
    p.channels = (v % 2) + 1;
  }
  p.blockAlign = p.channels * p.bits / 8;
  p.bytesPerSecond = p.blockAlign * p.sampleRate;
  return p;
}

// Built from AudioFormatParams, so the texts follow the same enum order and cannot drift from the
// parameters.
QStringList AudioFormatNames() {
  QStringList names{"default"};
  for (int v = af_8000_8b_1ch; v <= af_44100_16b_2ch; ++v) {
    const TAudioFormatParams p = AudioFormatParams(static_cast<TAudioFormat>(v));
    names << QString("%1 Hz, %2-bit %3").arg(p.sampleRate).arg(p.bits).arg(p.channels == 1 ? "Mono" : "Stereo");
  }
  return names;
}

// Names a media subtype from its GUID text, or returns an empty string when the text is not shaped
// like one. The length test comes first because the code below reads up to position 13.
QString SubtypeDisplayName(const QString& guidText) {
  if (guidText.size() <= 14 || !guidText.startsWith('{') || guidText[9] != '-') return QString();
  const QStringView guid(guidText);
  // The second group 524F is shared by the DirectShow RGB subtypes, which the first eight digits
  // tell apart; an unlisted one is shown as plain "RGB".
  if (guid.mid(10, 4).compare(QLatin1String("524F"), Qt::CaseInsensitive) == 0) {
    static const std::pair<const char*, const char*> kRgb[] = {
        {"E436EB78", "RGB1"},   {"E436EB79", "RGB4"},  {"E436EB7A", "RGB8"},  {"E436EB7B", "RGB565"},
        {"E436EB7C", "RGB555"}, {"E436EB7D", "RGB24"}, {"E436EB7E", "RGB32"},
    };
    const QStringView first = guid.mid(1, 8);
    for (const auto& [digits, name] : kRgb) {
      if (first.compare(QLatin1String(digits), Qt::CaseInsensitive) == 0) return name;
    }
    return "RGB";
  }
  // Both MPEG identifiers start with "E" (either case): other subtypes skip the comparisons.
  const bool maybeMpeg = guid[1] == u'E' || guid[1] == u'e';
  if (maybeMpeg && guid.compare(QLatin1String("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}"), Qt::CaseInsensitive) == 0)
    return "MPEG2 Video";
  if (maybeMpeg && guid.compare(QLatin1String("{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}"), Qt::CaseInsensitive) == 0)
    return "MPEG2 Program";
  QString code;
  code.reserve(4);
  // A FourCC subtype holds its four characters in the first group, lowest byte last in the text,
  // so the pairs are read from right to left. "{32595559-..." yields 59, 55, 59, 32, which is
  // "YUY2".
  for (int at : {7, 5, 3, 1}) {
    const QStringView pair = guid.mid(at, 2);
    auto hex = [](QChar c) {
      const char16_t u = c.unicode();
      return u >= '0' && u <= '9'   ? u - '0'
             : u >= 'A' && u <= 'F' ? u - 'A' + 10
             : u >= 'a' && u <= 'f' ? u - 'a' + 10
                                    : -1;
    };
    int value = pair.size() == 2 && hex(pair[0]) >= 0 && hex(pair[1]) >= 0 ? hex(pair[0]) * 16 + hex(pair[1]) : -1;
    if (value < 0) {  // not two plain digits: read as a number (blanks and signs taken)
      bool ok = false;
      value = pair.toInt(&ok, 16);
      if (!ok || value < 0 || value > 0xFF) return QString();  // "-1" is a number too
    }
    code += QChar(value);
  }
  return code;
}

// Turns a format name into the compression and bit count of a bitmap header. The outputs are
// written only when the result is true.
bool CompressionFromName(const QString& name, uint32_t& compression, int& bitCount) {
  auto numberAfter = [&](const char* prefix, uint32_t code) {
    if (!name.startsWith(QLatin1String(prefix))) return false;
    bool ok = false;
    // The rest of the name must be a whole number: "RGB24" gives 24 bits, while a bare "RGB"
    // fails.
    const int bits = name.mid(static_cast<qsizetype>(strlen(prefix))).toInt(&ok);
    if (!ok) return false;
    compression = code;
    bitCount = bits;
    return true;
  };
  if (name == "RLE8" || name == "RLE4") {
    compression = name == "RLE8" ? 1 : 2;
    bitCount = name == "RLE8" ? 8 : 4;
    return true;
  }
  static const std::pair<const char*, int> kCodes[] = {{"YUY2", 16}, {"UYVY", 16}, {"YV12", 12},
                                                       {"IYUV", 12}, {"I420", 12}, {"YUV9", 9}};
  for (const auto& [code, bits] : kCodes) {
    if (name == QLatin1String(code)) {
      // Packs the characters with the first in the lowest byte, as a FourCC is stored: "YUY2"
      // becomes 0x32595559.
      compression = static_cast<uint32_t>(code[0]) | (static_cast<uint32_t>(code[1]) << 8) |
                    (static_cast<uint32_t>(code[2]) << 16) | (static_cast<uint32_t>(code[3]) << 24);
      bitCount = bits;
      return true;
    }
  }
  return numberAfter("RGB", 0) || numberAfter("BITF", 3);
}

// Maps a control's position among the ProcAmp rows to its DirectShow property number and its
// settings row. The two orders part after Gamma: index 6, white balance, is property 7 in row 54,
// and index 8, colour enable, is property 6 in row 56. An index out of range falls back to
// brightness.
TControlSlot ProcAmpSlot(int index) {
  static constexpr int kProperty[] = {0, 1, 2, 3, 4, 5, 7, 9, 6, 8};
  if (index < 0 || index > 9) index = 0;
  return {kProperty[index], 48 + index};
}

// Here the rows follow the property numbers, so Focus, index 6, is row 65. Unlike ProcAmpSlot, a
// bad index is refused and slot stays untouched.
bool CameraControlSlot(int index, TControlSlot& slot) {
  if (index < 0 || index > 6) return false;
  slot = {index, 59 + index};
  return true;
}

// Writes the count, then one input per output, each ended by "!": inputs 2, 0, 1 become
// "3!2!0!1!".
QString RoutingText(const std::vector<int>& inputs) {
  QString text = QString::number(inputs.size()) + '!';
  for (int input : inputs) text += QString::number(input) + '!';
  return text;
}

// Reads what RoutingText writes and accepts it only if the count equals outputCount and exactly
// that many inputs follow, so a routing saved for different hardware is refused. On false, inputs
// is left empty. Text after the last "!" is ignored.
bool ParseRoutingText(const QString& text, int outputCount, std::vector<int>& inputs) {
  inputs.clear();
  std::vector<int> numbers;
  qsizetype at = 0;
  while (true) {
    const qsizetype bang = text.indexOf('!', at);
    if (bang <= 0 || bang == at) break;  // no "!", or one at the start: the text ends
    bool ok = false;
    const int value = text.mid(at, bang - at).toInt(&ok);
    // A field that is no number is kept as a marker rather than dropped, so the count stays right
    // and the loop below rejects the text.
    numbers.push_back(ok ? value : kSettingNotSet);
    at = bang + 1;
  }
  if (numbers.empty() || numbers[0] != outputCount || static_cast<int>(numbers.size()) != outputCount + 1) return false;
  for (size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] == kSettingNotSet || numbers[i] < 0) return false;
  }
  inputs.assign(numbers.begin() + 1, numbers.end());
  return true;
}

namespace {
std::function<int64_t(const QString&)>& FreeSpaceQuery() {
  static std::function<int64_t(const QString&)> query;
  return query;
}
}  // namespace

// The query replaces the system call in HasEnoughDiskSpace; passing an empty function brings the
// system call back.
void SetFreeSpaceQuery(std::function<int64_t(const QString& folder)> query) { FreeSpaceQuery() = std::move(query); }

// Measures the nearest existing folder, since the target may not have been created yet. Free space
// that cannot be determined, a negative answer or a failed call, counts as enough, so that
// recording is not blocked by it; only an empty path or a measured shortage gives false.
bool HasEnoughDiskSpace(const QString& path) {
  if (path.isEmpty()) return false;
  if (FreeSpaceQuery()) {
    const int64_t free = FreeSpaceQuery()(NearestExistingFolder(path));
    return free < 0 || free >= kMinimumFreeBytes;
  }
  struct statvfs st {};
  if (statvfs(QFile::encodeName(NearestExistingFolder(path)).constData(), &st) != 0) return true;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are widened
  // before multiplying so that large disks do not overflow.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize) >= kMinimumFreeBytes;
}

// Returns 1 for a network file system, 2 for a read-only one and 0 for everything else, including
// an empty path or failed calls. The network test comes first, so a read-only NFS mount gives 1.
int GetDriveKind(const QString& path) {
  if (path.isEmpty()) return 0;
  const QByteArray folder = QFile::encodeName(NearestExistingFolder(path));
  struct statfs fs {};
  if (statfs(folder.constData(), &fs) == 0) {
    static constexpr unsigned long kNetworkTypes[] = {
        0x6969,      // NFS
        0x517B,      // SMB
        0xFF534D42,  // CIFS
        0xFE534D42,  // SMB2
        0x01021997,  // 9P
        0x5346414F,  // AFS
        0x00C36400,  // Ceph
    };
    for (unsigned long type : kNetworkTypes) {
      if (static_cast<unsigned long>(fs.f_type) == type) return 1;
    }
  }
  struct statvfs st {};
  if (statvfs(folder.constData(), &st) == 0 && (st.f_flag & ST_RDONLY)) return 2;
  return 0;
}
