// Device settings in the key store and the value tables they use.
#include "capture/video/cap_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/core/key_store.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/synthetic_device.h"

namespace {

// LoadIsStrictAndFollowsTheSplit and VersionChangeClearsTheBaseKey share this key, so whatever one
// of them leaves in the store the other would find. The first deletes it at its end, the second
// loses it through the version change.
QString TestKey() { return DeviceSettingsKey("test device"); }

// The result of FindSetting is dereferenced unchecked, so name has to be one the table holds. The
// reference leads into s itself, which is why the tests both read and assign through it.
TSaveInfo& Setting(TVideoRegSave& s, const char* name) { return *FindSetting(s, name); }

}  // namespace

// Positions are checked along with names because settings are also reached by index:
// CameraControlSlot(6) gives setting 65 in the ValueTables test, and that is CameraControl_Focus
// here. Inserting an entry in the middle would shift the numbers behind it.
TEST(CapSettings, DefaultsAndSplit) {
  TVideoRegSave video;
  ResetVideoSettings(video);
  EXPECT_EQ(video[0].Name, "DummyBEGIN");
  EXPECT_EQ(video[29].Name, "DummyMAYNOTBESAVED");
  EXPECT_EQ(video[66].Name, "DummyEND");
  EXPECT_EQ(video[34].Name, "FrameRate");
  EXPECT_EQ(video[34].IntValue, 2500);
  EXPECT_TRUE(Setting(video, "ProcAmp_Auto").BoolValue);
  EXPECT_EQ(Setting(video, "ProcAmp_BacklightComp").IntValue, kSettingNotSet);
  EXPECT_EQ(video[65].Name, "CameraControl_Focus");
  TAudioRegSave audio;
  ResetAudioSettings(audio);
  EXPECT_EQ(audio[3].Name, "DummyMAYNOTBESAVED");
  EXPECT_EQ(FindSetting(audio, "AudioInputLevel")->IntValue, -5000);
}

// One stored key is loaded twice. With storeAll true VideoSize arrives as 3; with storeAll false
// it keeps its reset value 0, while _IsTVTunerAvail and VideoInputs are loaded both ways. Values
// of a wrong type are ignored in both runs.
TEST(CapSettings, LoadIsStrictAndFollowsTheSplit) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TestKey(), true));
    reg.WriteBool("_IsTVTunerAvail", true);
    reg.WriteString("VideoInputs", "Composite\nS-Video");
    reg.WriteInteger("VideoSize", 3);
    // The text would convert to a number, but the stored type decides: FrameRate must stay at the
    // default 2500.
    reg.WriteString("FrameRate", "3000");    // wrong type
    reg.WriteString("_IsVfw", "1");          // wrong type
    reg.WriteInteger("AMVideoCrossbar", 5);  // wrong type
    // ProcAmp_Auto is true by default, so a loader that took an empty text for false would be
    // caught by the check below.
    reg.WriteString("ProcAmp_Auto", "");     // wrong type
  }
  struct Case {
    bool storeAll;
    int videoSize;
  } cases[] = {{true, 3}, {false, 0}};
  for (const Case& c : cases) {
    // A fresh table for each run, so that nothing loaded with storeAll true is still there when
    // storeAll is false.
    TVideoRegSave s;
    ResetVideoSettings(s);
    LoadSettings(s, kVideoSettingSplit, TestKey(), c.storeAll);
    EXPECT_TRUE(Setting(s, "_IsTVTunerAvail").BoolValue) << c.storeAll;
    EXPECT_EQ(Setting(s, "VideoInputs").StrValue, "Composite\nS-Video") << c.storeAll;
    EXPECT_EQ(Setting(s, "VideoSize").IntValue, c.videoSize) << c.storeAll;
    EXPECT_EQ(Setting(s, "FrameRate").IntValue, 2500) << c.storeAll;
    EXPECT_FALSE(Setting(s, "_IsVfw").BoolValue) << c.storeAll;
    EXPECT_EQ(Setting(s, "AMVideoCrossbar").StrValue, "") << c.storeAll;
    EXPECT_TRUE(Setting(s, "ProcAmp_Auto").BoolValue) << c.storeAll;
  }
  TRegistry().DeleteKey(TestKey());
}

// Saving depends on _DeviceDiscovered: until it is true SaveSettings returns false and does not
// even create the key, although VideoSize was changed.
TEST(CapSettings, SaveOnlyDiscoveredDevicesAndRoundTrip) {
  const QString key = DeviceSettingsKey("round trip");
  TVideoRegSave s;
  ResetVideoSettings(s);
  Setting(s, "VideoSize").IntValue = 4;
  EXPECT_FALSE(SaveSettings(s, key));
  EXPECT_FALSE(TRegistry().KeyExists(key));

  Setting(s, "_DeviceDiscovered").BoolValue = true;
  Setting(s, "AMVideoCrossbar").StrValue = "3!2!2!0!";
  Setting(s, "ProcAmp_Auto").BoolValue = false;
  Setting(s, "ProcAmp_Gain").IntValue = -7;
  ASSERT_TRUE(SaveSettings(s, key));
  // The second table starts from the defaults, so a value that was not stored shows up as a
  // difference: ProcAmp_Auto would come back true instead of false, ProcAmp_Gain would not be -7.
  TVideoRegSave back;
  ResetVideoSettings(back);
  LoadSettings(back, kVideoSettingSplit, key, true);
  // The three value fields are compared for each entry whatever its kind, the Dummy entries
  // included. A load that put a value in the wrong field would fail here.
  for (int i = 0; i < kVideoSettingCount; ++i) {
    EXPECT_EQ(back[i].IntValue, s[i].IntValue) << s[i].Name.toStdString();
    EXPECT_EQ(back[i].BoolValue, s[i].BoolValue) << s[i].Name.toStdString();
    EXPECT_EQ(back[i].StrValue, s[i].StrValue) << s[i].Name.toStdString();
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, false));
  // The marker entry is written like the others, as an integer, and VideoInputs, which this test
  // never set, is stored with its type too.
  EXPECT_EQ(reg.GetDataType("DummyEND"), rdInteger);
  EXPECT_EQ(reg.GetDataType("VideoInputs"), rdString);
}

TEST(CapSettings, UnwritableStoreKeepsSettingsInMemory) {
  QTemporaryDir dir;
  const QString blocker = dir.filePath("file");
  QFile f(blocker);
  // Opening and closing the file is enough to make it exist; from then on its path can no longer
  // serve as a folder.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // The store folder is a setting of the whole process, so it is put back at the end for the tests
  // that follow.
  const QString saved = endo::KeyStoreFolder();
  endo::SetKeyStoreFolder(blocker + "/store");  // a folder under a file cannot be made
  TVideoRegSave s;
  ResetVideoSettings(s);
  // With the device marked as discovered, the false result below comes from the store and not from
  // the refusal to save an undiscovered device.
  Setting(s, "_DeviceDiscovered").BoolValue = true;
  Setting(s, "FrameRate").IntValue = 3000;
  EXPECT_FALSE(SaveSettings(s, DeviceSettingsKey("any")));
  EXPECT_EQ(Setting(s, "FrameRate").IntValue, 3000);
  endo::SetKeyStoreFolder(saved);
}

TEST(CapSettings, VersionChangeClearsTheBaseKey) {
  // The first call makes v1 the current version whatever the store held before, so the second call
  // with v1 is a true repetition and must leave the device key alone.
  CheckVersionKey("v1");
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(TestKey(), true));
    reg.WriteInteger("VideoSize", 2);
  }
  CheckVersionKey("v1");
  EXPECT_TRUE(TRegistry().KeyExists(TestKey()));
  // A new version name removes what lies under the base key: the device settings and the v1 entry
  // go, and a v2 entry takes their place.
  CheckVersionKey("v2");
  EXPECT_FALSE(TRegistry().KeyExists(TestKey()));
  EXPECT_TRUE(TRegistry().KeyExists(BaseRegistryKey() + "v2"));
  EXPECT_FALSE(TRegistry().KeyExists(BaseRegistryKey() + "v1"));
}

// The three steps run in order on one stored key. The first finds no key and discovers the device,
// which saves it; the second finds both the key and the formats and skips discovery; the third has
// the key but no format cache and discovers again.
TEST(CapSettings, SelectingADeviceLoadsDiscoversAndSaves) {
  auto backend = std::make_shared<endo::video::SyntheticBackend>(
      std::vector<endo::video::SyntheticConfig>{endo::video::SyntheticConfig{}});
  endo::video::SetBackends({backend});
  TVideoCap cap;
  TVG& e = cap.Engine();
  VideoDevices().Rebuild();
  int index = -1;
  for (int i = 0; i < VideoDevices().GetCount(); ++i) {
    if (VideoDevices().Items[i].Id == "synthetic:0") index = i;
  }
  ASSERT_GE(index, 0);
  const QString key = DeviceSettingsKey(VideoDevices().Items[index].UniqueKey);
  // The key may be left from an earlier run, and the first step would then not meet an
  // undiscovered device.
  TRegistry().DeleteKey(key);
  int discoveries = 0;
  bool cacheFound = false;
  // These two functions stand in for the engine's discovery and its format cache. They refer to
  // the locals, so a step changes the answer of the cache by setting cacheFound.
  e.DiscoverVideoDevice = [&] {
    ++discoveries;
    return true;
  };
  e.LoadFormatCache = [&] { return cacheFound; };
  struct Step {
    const char* name;
    bool cacheFound;
    int discoveries;
  } steps[] = {{"never discovered", false, 1}, {"known with its formats", true, 0}, {"known, cache lost", false, 1}};
  for (const Step& s : steps) {
    discoveries = 0;
    cacheFound = s.cacheFound;
    // Both indexes are cleared so that choosing the same index again counts as a new selection in
    // each step.
    e.BoundVideoDevice = -1;
    e.VideoDevice = -1;
    cap.SetVideoDevice(index);
    EXPECT_EQ(e.BoundVideoDevice, index) << s.name;
    EXPECT_EQ(discoveries, s.discoveries) << s.name;
    EXPECT_TRUE(FindSetting(e.VideoSettings, "_DeviceDiscovered")->BoolValue) << s.name;
    EXPECT_TRUE(TRegistry().KeyExists(key)) << s.name;
    EXPECT_FALSE(cap.IsBusy()) << s.name;
  }
  endo::video::SetBackends({});
}

TEST(CapSettings, AnalogStandards) {
  // 0x31 is 0x1 + 0x10 + 0x20, and the result has one name for each set bit. The bit 0x40 on the
  // next line has no name and adds nothing.
  EXPECT_EQ(AnalogStandardNames(0x31), (QStringList{"NTSC M", "PAL B", "PAL D"}));
  EXPECT_EQ(AnalogStandardNames(0x40), QStringList{});
  EXPECT_EQ(AnalogStandards().size(), 19u);
  EXPECT_EQ(AnalogStandardBit("PAL N COMBO"), 0x100000u);
  // The log is reset after the variable is set and again after it is removed, so the setting holds
  // for this test alone.
  qputenv("RUdoZaviZur", "LogToClipboard");
  endo::capture::ResetProcessLogForTest();
  // An unknown name does not fail: it gives 0x1, the bit of NTSC M, and leaves an error as the
  // last line of the log.
  EXPECT_EQ(AnalogStandardBit("PAL X"), 0x1u);
  EXPECT_TRUE(endo::capture::ProcessLogLines().last().endsWith(" ERROR: invalid tv format"));
  qunsetenv("RUdoZaviZur");
  endo::capture::ResetProcessLogForTest();
}

TEST(CapSettings, ValueTables) {
  const QStringList names = AudioFormatNames();
  ASSERT_EQ(names.size(), 17);
  EXPECT_EQ(names[0], "default");
  EXPECT_EQ(names[1], "8000 Hz, 8-bit Mono");
  EXPECT_EQ(names[16], "44100 Hz, 16-bit Stereo");
  // The fields depend on one another: a block of 4 bytes is two channels of 16 bits, and 22050 x 4
  // = 88200 bytes per second. One channel of 16 bits gives the block of 2 further down.
  const TAudioFormatParams def = AudioFormatParams(af_default);
  EXPECT_EQ(def.sampleRate, 22050);
  EXPECT_EQ(def.blockAlign, 4);
  EXPECT_EQ(def.bytesPerSecond, 88200);
  EXPECT_EQ(AudioFormatParams(af_11025_16b_1ch).blockAlign, 2);

  // Letter case does not matter, but the form does: without braces, with a hyphen missing or with
  // a sign among the digits the name is empty. The first number of YUY2 holds its letters from the
  // low byte up: 59 55 59 32 is Y U Y 2.
  struct Subtype {
    const char* guid;
    const char* name;
  } subtypes[] = {
      {"{32595559-0000-0010-8000-00AA00389B71}", "YUY2"},
      {"{e436eb7d-524f-11ce-9f53-0020af0ba770}", "RGB24"},
      {"{E436EB7E-524F-11CE-9F53-0020AF0BA770}", "RGB32"},
      {"{E436EB70-524F-11CE-9F53-0020AF0BA770}", "RGB"},
      {"{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}", "MPEG2 Video"},
      {"{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}", "MPEG2 Program"},
      {"{32595559}", ""},
      {"32595559-0000-0010-8000-00AA00389B71", ""},
      {"{325955590000-0010-8000-00AA00389B71}", ""},
      {"{-1595559-0000-0010-8000-00AA00389B71}", ""},  // "-1" reads as a number, not a byte
  };
  for (const Subtype& s : subtypes) EXPECT_EQ(SubtypeDisplayName(s.guid), s.name) << s.guid;

  struct Compression {
    const char* name;
    bool known;
    uint32_t compression;
    int bits;
  } compressions[] = {
      {"RGB24", true, 0, 24},        {"BITF16", true, 3, 16},        {"RLE8", true, 1, 8},
      {"RLE4", true, 2, 4},          {"YUY2", true, 0x32595559, 16}, {"I420", true, 0x30323449, 12},
      {"YUV9", true, 0x39565559, 9}, {"RGBx", false, 7, 7},          {"MJPG", false, 7, 7},
  };
  for (const Compression& c : compressions) {
    // Both outputs start at 7, a value no known name gives, so a refused name is seen to leave
    // them untouched.
    uint32_t compression = 7;
    int bits = 7;
    EXPECT_EQ(CompressionFromName(c.name, compression, bits), c.known) << c.name;
    EXPECT_EQ(compression, c.compression) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
  }

  // Slots do not follow the order of the properties: slot 6 has property 7 and slot 8 has property
  // 6, so a slot number cannot stand in for a property number.
  EXPECT_EQ(ProcAmpSlot(6).property, 7);
  EXPECT_EQ(ProcAmpSlot(6).setting, 54);
  EXPECT_EQ(ProcAmpSlot(8).property, 6);
  EXPECT_EQ(ProcAmpSlot(12).setting, 48);
  TControlSlot slot{};
  EXPECT_TRUE(CameraControlSlot(6, slot));
  EXPECT_EQ(slot.setting, 65);
  EXPECT_FALSE(CameraControlSlot(7, slot));
}

// The text starts with the number of outputs, followed by the input of each output, with "!" after
// every number: three outputs fed by 2, 2 and 0 give 3!2!2!0!.
TEST(CapSettings, RoutingText) {
  EXPECT_EQ(RoutingText({2, 2, 0}), "3!2!2!0!");
  struct Case {
    const char* text;
    int outputs;
    std::vector<int> inputs;  // empty: refused
  } cases[] = {
      {"3!2!2!0!", 3, {2, 2, 0}},
      {"3!2!2!0!", 2, {}},   // another crossbar
      {"3!2!x!0!", 3, {}},   // damaged entry
      {"3!2!2!", 3, {}},     // too short
      {"!3!2!2!0!", 3, {}},  // "!" first
      {"3", 3, {}},          // no "!"
      {"", 0, {}},
      {"1!0!", 1, {0}},
  };
  for (const Case& c : cases) {
    // The vector starts with a 9 so that a refusal is seen to empty it instead of leaving the old
    // routing in place.
    std::vector<int> inputs{9};
    EXPECT_EQ(ParseRoutingText(c.text, c.outputs, inputs), !c.inputs.empty()) << c.text;
    EXPECT_EQ(inputs, c.inputs) << c.text;
  }
}

TEST(CapSettings, StorageChecks) {
  QTemporaryDir dir;
  EXPECT_FALSE(HasEnoughDiskSpace(""));
  // The free space differs from machine to machine, so no fixed answer is expected, only the same
  // one: a path not made yet is judged like the existing folder above it.
  EXPECT_EQ(HasEnoughDiskSpace(dir.path()), HasEnoughDiskSpace(dir.filePath("not/yet/made")));
  EXPECT_EQ(GetDriveKind(dir.filePath("not/yet/made")), GetDriveKind(dir.path()));
  EXPECT_EQ(GetDriveKind(""), 0);
}

namespace {

namespace g = endo::video::graph;

// Stages with one kind of saved state each: a persistent stream of any
// length (a first byte of 0 is refused), and a compressor state block of
// two bytes (a first byte of 0 refused).
class StreamStage : public g::Filter, public g::PersistStream {
 public:
  StreamStage() : Filter(g::Guid{}) {}
  bool Accepts(const g::Pin&, const g::MediaType&) const override { return false; }
  std::vector<uint8_t> SaveState() const override { return state; }
  bool LoadState(const std::vector<uint8_t>& bytes) override {
    // The check comes before the assignment, so refused bytes leave the state as it was.
    if (bytes.empty() || bytes[0] == 0) return false;
    state = bytes;
    return true;
  }
  std::vector<uint8_t> state{1, 2, 3};
};

class BlockStage : public g::Filter, public g::CompressorState {
 public:
  BlockStage() : Filter(g::Guid{}) {}
  bool Accepts(const g::Pin&, const g::MediaType&) const override { return false; }
  size_t StateSize() const override { return 2; }
  std::vector<uint8_t> GetState() const override { return state; }
  bool SetState(const std::vector<uint8_t>& bytes) override {
    // As in StreamStage, refused bytes change nothing. The size must match the 2 that StateSize
    // reports.
    if (bytes.size() != 2 || bytes[0] == 0) return false;
    state = bytes;
    return true;
  }
  std::vector<uint8_t> state{4, 5};
};

QByteArray Bytes(std::initializer_list<uint8_t> bytes) {
  // QByteArray copies the bytes here, which it has to: the list's own storage ends with the
  // calling expression.
  return QByteArray(reinterpret_cast<const char*>(std::data(bytes)), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

// Each kind of state goes to its own values: a persistent stream to
// "WDMState" with its byte count in "WDMStateSize", a compressor's block to
// "VfwState"; the encoder stage has both, and a later stage of each kind
// takes back what was saved.
TEST(CapSettings, FilterStateSavedByInterfaceAndTakenBack) {
  const QString codecKey = CompressorKey("test codec");
  // The encoder offers both kinds of state, so one save must fill three values, all checked below.
  const std::unique_ptr<g::Filter> encoder = g::CreateFilter(g::clsid::Encoder);
  ASSERT_TRUE(g::SetEncoderQuality(encoder.get(), 7));
  ASSERT_TRUE(SaveFilterState(encoder.get(), codecKey));
  StreamStage stream;
  stream.state = {9, 8, 7, 6, 5};
  const QString streamKey = ThirdPartyFilterKey("{11111111-2222-3333-4444-555555555555}");
  ASSERT_TRUE(SaveFilterState(&stream, streamKey));
  BlockStage block;
  block.state = {3, 1};
  const QString blockKey = ThirdPartyFilterKey("{66666666-2222-3333-4444-555555555555}");
  ASSERT_TRUE(SaveFilterState(&block, blockKey));

  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(codecKey, false));
  // The quality 7 is stored as four bytes, the lowest first.
  EXPECT_EQ(reg.ReadBinaryData("WDMState"), Bytes({7, 0, 0, 0}));
  EXPECT_EQ(reg.GetDataType("WDMStateSize"), rdInteger);
  EXPECT_EQ(reg.ReadInteger("WDMStateSize"), 4);
  EXPECT_EQ(reg.ReadBinaryData("VfwState"), Bytes({7, 0, 0, 0}));
  ASSERT_TRUE(reg.OpenKey(streamKey, false));
  EXPECT_EQ(reg.ReadBinaryData("WDMState"), Bytes({9, 8, 7, 6, 5}));
  EXPECT_EQ(reg.ReadInteger("WDMStateSize"), 5);
  EXPECT_FALSE(reg.ValueExists("VfwState"));
  ASSERT_TRUE(reg.OpenKey(blockKey, false));
  EXPECT_EQ(reg.ReadBinaryData("VfwState"), Bytes({3, 1}));
  EXPECT_FALSE(reg.ValueExists("WDMState"));
  EXPECT_FALSE(reg.ValueExists("WDMStateSize"));

  // A newly made encoder, so the quality 7 read from it can only come from the store.
  const std::unique_ptr<g::Filter> laterEncoder = g::CreateFilter(g::clsid::Encoder);
  EXPECT_TRUE(LoadFilterState(laterEncoder.get(), codecKey));
  EXPECT_EQ(g::EncoderQuality(laterEncoder.get()), 7);
  StreamStage laterStream;
  EXPECT_TRUE(LoadFilterState(&laterStream, streamKey));
  EXPECT_EQ(laterStream.state, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
  BlockStage laterBlock;
  EXPECT_TRUE(LoadFilterState(&laterBlock, blockKey));
  EXPECT_EQ(laterBlock.state, (std::vector<uint8_t>{3, 1}));
}

// A stored state is taken only when it reads back exactly: otherwise the
// load fails and the stage keeps its own settings.
TEST(CapSettings, FilterStateIsReadStrictly) {
  const QString key = ThirdPartyFilterKey("{77777777-2222-3333-4444-555555555555}");
  // Each case spoils one thing and leaves the rest right, so a failed load points at one rule. A
  // case without a write function leaves the key out altogether.
  const struct Case {
    const char* name;
    bool block;  // the compressor-state stage, else the stream stage
    std::function<void(TRegistry&)> write;
  } cases[] = {
      {"no key", false, nullptr},
      {"no byte count", false,
       [](TRegistry& r) {
         r.WriteBinaryData("WDMState", Bytes({5, 5}));
       }},
      {"byte count of another type", false,
       [](TRegistry& r) {
         r.WriteString("WDMStateSize", "2");
         r.WriteBinaryData("WDMState", Bytes({5, 5}));
       }},
      {"byte count that does not match", false,
       [](TRegistry& r) {
         r.WriteInteger("WDMStateSize", 3);
         r.WriteBinaryData("WDMState", Bytes({5, 5}));
       }},
      {"state of another type", false,
       [](TRegistry& r) {
         // The size of 4 is that of a 32-bit integer, so the count does not give the wrong type
         // away.
         r.WriteInteger("WDMStateSize", 4);
         r.WriteInteger("WDMState", 5);
       }},
      {"state the stage refuses", false,
       [](TRegistry& r) {
         // Count and type are right here; it is the first byte 0 that makes StreamStage refuse.
         r.WriteInteger("WDMStateSize", 2);
         r.WriteBinaryData("WDMState", Bytes({0, 5}));
       }},
      {"block of another size", true,
       [](TRegistry& r) {
         r.WriteBinaryData("VfwState", Bytes({5, 5, 5}));
       }},
      {"block of another type", true, [](TRegistry& r) { r.WriteString("VfwState", "55"); }},
      {"block the stage refuses", true,
       [](TRegistry& r) {
         r.WriteBinaryData("VfwState", Bytes({0, 5}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRegistry reg;
    // The key of the case before goes first, otherwise its values would mix with the new ones.
    reg.DeleteKey(key);
    if (c.write) {
      ASSERT_TRUE(reg.OpenKey(key, true));
      c.write(reg);
    }
    StreamStage stream;
    BlockStage block;
    // One branch is cast because pointers to two unrelated stage classes have no common type of
    // their own.
    EXPECT_FALSE(LoadFilterState(c.block ? static_cast<g::Filter*>(&block) : &stream, key));
    EXPECT_EQ(stream.state, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(block.state, (std::vector<uint8_t>{4, 5}));
  }
  // A stage with neither kind of state loads nothing and saves nothing.
  TRegistry reg;
  reg.DeleteKey(key);
  const std::unique_ptr<g::Filter> renderer = g::CreateFilter(g::clsid::NullRenderer);
  // The refused save must not leave an empty key behind either.
  EXPECT_FALSE(SaveFilterState(renderer.get(), key));
  EXPECT_FALSE(reg.KeyExists(key));
  EXPECT_FALSE(LoadFilterState(renderer.get(), key));
}
