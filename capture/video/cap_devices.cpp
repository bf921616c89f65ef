/*
 * Keeps the process-wide lists of video and audio devices and compressors, tells components when a
 * device comes or goes, and hands out sequence numbers for file names. InitializeGlobals creates
 * the manager, fills the lists and starts the watchers; StartupIdlePass then applies the initial
 * devices once. A change notice arms a timer, whose tick rebuilds the two device lists and
 * compares old names with new ones to fire arrival or removal events. List entries are marked
 * absent rather than erased, so an index keeps its meaning between rebuilds. FinalizeGlobals takes
 * it all down in reverse, the manager and its watchers before the lists.
 */
#include "capture/video/cap_devices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "capture/video/cap_settings.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/base/exception.h"
#include "platform/video/audio_device.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"

using namespace endo::capture;

namespace {

// EndsWithAbsentMark tests only the '~' and WithoutAbsentMark cuts two characters, so both must
// follow a change of this mark.
constexpr char kAbsentMark[] = " ~";
constexpr char kWdmTag[] = " (WDM)";
constexpr char kVfwTag[] = " (vfw)";
constexpr int kSequenceDigits = 6;

// listsReady tells that the four lists exist, ready that the manager and its watchers are up as
// well. The lists can be ready without the manager. startupPassDone is not reset by
// FinalizeGlobals, so the startup pass runs once per process.
struct Globals {
  std::unique_ptr<TDevices> audioDevices, videoDevices, videoCompressors, audioCompressors;
  std::unique_ptr<TSyncManager> manager;
  bool listsReady = false;
  bool ready = false;
  bool startupPassDone = false;
};

Globals& G() {
  static Globals globals;
  return globals;
}

std::vector<TEnumeratedDevice> EnumerateVideoDevices() {
  std::vector<TEnumeratedDevice> out;
  for (const endo::video::DeviceInfo& d : endo::video::ListDevices()) out.push_back({d.id, d.name, d.legacy});
  return out;
}

// The compressor a recording uses unless the settings name another: index 0
// (the recording window's stored index defaults to 0). Every player reads
// MJPEG, and the clip reader decodes it fastest.
constexpr char kDefaultVideoCompressor[] = "mjpeg";

std::vector<TEnumeratedDevice> EnumerateVideoCompressors() {
  std::vector<TEnumeratedDevice> out;
  for (const std::string& name : endo::video::AviCompressorNames()) out.push_back({name, name});
  const auto preferred =
      std::find_if(out.begin(), out.end(), [](const TEnumeratedDevice& d) { return d.id == kDefaultVideoCompressor; });
  // Moves the preferred entry to the front and keeps the order of the rest: a, b, mjpeg, c becomes
  // mjpeg, a, b, c. Without mjpeg the order stays as listed.
  if (preferred != out.end()) std::rotate(out.begin(), preferred, preferred + 1);
  return out;
}

std::vector<TEnumeratedDevice> EnumerateAudioDevices() {
  std::vector<TEnumeratedDevice> out;
  for (const endo::video::AudioDeviceInfo& d : endo::video::ListAudioDevices()) out.push_back({d.id, d.name});
  return out;
}

std::vector<TEnumeratedDevice> EnumerateAudioCompressors() {
  std::vector<TEnumeratedDevice> out;
  for (const std::string& name : endo::video::AviAudioCompressorNames()) out.push_back({name, name});
  return out;
}

// A name as the platform tells devices of one name apart, "Mic (2)", less
// its number; other names as they are.
QString NameWithoutNumber(const QString& name) {
  // Numbers start at 2, so "Mic (1)" and "Mic (02)" count as plain names and keep their ending.
  static const QRegularExpression numbered(QStringLiteral("^(.+) \\(([2-9]|[1-9][0-9]+)\\)$"));
  const QRegularExpressionMatch match = numbered.match(name);
  return match.hasMatch() ? match.captured(1) : name;
}

bool EndsWithAbsentMark(const QString& line) { return line.endsWith('~'); }

QString WithoutAbsentMark(const QString& line) {
  return line.endsWith(kAbsentMark) ? line.left(line.size() - 2) : line;
}

}  // namespace

// Only ASCII letters, digits, spaces, hyphens and braces survive: id "hw:1,0" with name "Mic (2)"
// gives "hw10Mic 2". Names that differ only in dropped characters, accented letters among them,
// share a key when their ids match.
QString MakeDeviceKey(const std::string& id, const std::string& name) {
  QString key;
  for (const char ch : id + name) {
    const bool keep = ch == ' ' || ch == '-' || ch == '{' || ch == '}' || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
    if (keep) key += QLatin1Char(ch);
  }
  return key;
}

TDevices::TDevices(const QString& listName, bool tagNames, TDeviceEnumerator enumerate)
    : ListName(listName), TagNames(tagNames), enumerate_(std::move(enumerate)) {
  Rebuild();
}

// Marks each entry absent, then sets those present that the enumerator reports and appends the
// unknown ones. Nothing is erased or reordered, and FireChanges relies on this when it compares
// old and new names position by position.
void TDevices::Rebuild() {
  WriteProcessLog("v", "rebuilding " + ListName);
  for (TCapDeviceInfo& item : Items) {
    item.WasPresent = item.Present;
    item.Present = false;
  }
  std::vector<TEnumeratedDevice> found;
  try {
    found = enumerate_();
  } catch (const Exception& e) {
    // The enumeration failed: every entry stays absent.
    WriteProcessLog("enumerating " + ListName + " failed: " + QString::fromStdString(e.what()));
  }
  for (const TEnumeratedDevice& device : found) {
    if (device.name.empty()) continue;
    const QString key = MakeDeviceKey(device.id, device.name);
    // The exact key is tried first. The second test catches a device whose number changed, say
    // "Mic (2)" now reported as "Mic"; its entry keeps the old key and display name. Two reports
    // with the same key count as one entry.
    if (SetPresentByKey(key) || SetPresentBySameDevice(device)) continue;
    TCapDeviceInfo info;
    info.UniqueKey = key;
    info.IsWdm = !device.legacy;
    info.DisplayName = UnusedName(QString::fromStdString(device.name), TagOf(device));
    info.Present = true;
    info.WasPresent = true;
    info.Id = device.id;
    Items.push_back(info);
    WriteProcessLog("l= " + QString::number(Items.size()) + "," + " adding " + info.DisplayName);
  }
  RebuildNames();
}

QString TDevices::TagOf(const TEnumeratedDevice& device) const {
  if (!TagNames) return {};
  return QString::fromLatin1(device.legacy ? kVfwTag : kWdmTag);
}

// Matches an absent entry with the same id whose name is equal once the tag and the number are
// taken off: "Mic (2) (WDM)" and a reported "Mic" both come down to "Mic". Entries already present
// are passed over, so one entry is not claimed twice here.
bool TDevices::SetPresentBySameDevice(const TEnumeratedDevice& device) {
  const QString base = NameWithoutNumber(QString::fromStdString(device.name));
  for (TCapDeviceInfo& item : Items) {
    if (item.Present || item.Id != device.id) continue;
    const QString tag = TagNames ? QString::fromLatin1(item.IsWdm ? kWdmTag : kVfwTag) : QString();
    if (NameWithoutNumber(item.DisplayName.chopped(tag.size())) != base) continue;
    item.Present = true;
    return true;
  }
  return false;
}

// Returns the name with its tag, numbered when another entry, present or absent, already shows it.
// With "Mic (WDM)" in the list a second "Mic" becomes "Mic (2) (WDM)", the number standing before
// the tag so that SetPresentBySameDevice can strip both.
QString TDevices::UnusedName(const QString& name, const QString& tag) const {
  auto used = [&](const QString& candidate) {
    return std::any_of(Items.begin(), Items.end(),
                       [&](const TCapDeviceInfo& item) { return item.DisplayName == candidate + tag; });
  };
  if (!used(name)) return name + tag;
  const QString base = NameWithoutNumber(name);
  for (int number = 2;; ++number) {
    const QString candidate = base + QStringLiteral(" (%1)").arg(number);
    if (!used(candidate)) return candidate + tag;
  }
}

// Names runs parallel to Items, one line per entry, so an index is good for both. Must follow each
// change of Present or DisplayName.
void TDevices::RebuildNames() {
  Names.clear();
  for (const TCapDeviceInfo& item : Items) Names << (item.Present ? item.DisplayName : item.DisplayName + kAbsentMark);
}

QString TDevices::GetNamesText() const {
  QString text;
  for (const QString& name : Names) text += name + '\n';
  return text;
}

QString TDevices::GetName(int index) const { return index >= 0 && index < Names.size() ? Names[index] : QString(); }

bool TDevices::SetPresentByKey(const QString& key) {
  for (TCapDeviceInfo& item : Items) {
    if (item.UniqueKey == key) {
      item.Present = true;
      return true;
    }
  }
  return false;
}

// Enumerates anew instead of reading Items, so a device unplugged since the last rebuild is not
// found. Leaves id untouched when it returns false.
bool TDevices::FindDevice(const QString& key, std::string& id) const {
  for (const TEnumeratedDevice& device : enumerate_()) {
    if (MakeDeviceKey(device.id, device.name) == key) {
      id = device.id;
      return true;
    }
  }
  return false;
}

bool FindDeviceMoniker(const TDevices& list, const QString& key, std::string& id) { return list.FindDevice(key, id); }

namespace {

// The four lists, enumerated on their first use: a caller may ask for them
// before the first component exists (or after the clean-up at the end of
// the process), and then finds the devices present at that moment.
Globals& WithDeviceLists() {
  Globals& g = G();
  if (g.videoDevices) return g;
  WriteProcessLog("init dev begin");
  g.audioDevices = std::make_unique<TDevices>("Audio Device", true, EnumerateAudioDevices);
  WriteProcessLog("audio dev done");
  g.videoDevices = std::make_unique<TDevices>("Video Device", true, EnumerateVideoDevices);
  WriteProcessLog("video dev done");
  g.videoCompressors = std::make_unique<TDevices>("Video Compressor", false, EnumerateVideoCompressors);
  WriteProcessLog("video comp done");
  g.audioCompressors = std::make_unique<TDevices>("Audio Compressor", false, EnumerateAudioCompressors);
  WriteProcessLog("audio comp done");
  WriteProcessLog("init dev end");
  g.listsReady = true;
  return g;
}

}  // namespace

TDevices& AudioDevices() { return *WithDeviceLists().audioDevices; }
TDevices& VideoDevices() { return *WithDeviceLists().videoDevices; }
TDevices& VideoCompressors() { return *WithDeviceLists().videoCompressors; }
TDevices& AudioCompressors() { return *WithDeviceLists().audioCompressors; }
bool DeviceListsReady() { return G().listsReady; }
bool GlobalsReady() { return G().ready; }
// Asks DeviceListsReady first, because VideoDevices would otherwise start the enumeration; before
// that the text is empty.
QString GetVideoDeviceNames() { return DeviceListsReady() ? VideoDevices().GetNamesText() : QString(); }
QString GetVideoCompressorNames() { return DeviceListsReady() ? VideoCompressors().GetNamesText() : QString(); }

TSyncManager::TSyncManager() {
  timer_ = new QTimer(this);
  // The timer repeats until TimerTick stops it, which gives a rescan put off by a busy component
  // its next try.
  timer_->setInterval(kRescanDelayMs);
  connect(timer_, &QTimer::timeout, this, &TSyncManager::TimerTick);
}

TSyncManager::~TSyncManager() {
  // The watching threads are joined before the manager goes.
  soundWatch_.reset();
  watcher_.reset();
}

void TSyncManager::WatchDevices() {
  if (watcher_) return;
  // The queued call moves the notice from a watching thread to the manager's own, so the lists,
  // flags and timer need no lock.
  auto notice = [this] { QMetaObject::invokeMethod(this, &TSyncManager::DeviceChangeNotice, Qt::QueuedConnection); };
  watcher_ = std::make_unique<endo::video::DeviceWatcher>(notice);
  if (!watcher_->Active()) WriteProcessLog("device changes are not watched");
  soundWatch_ = endo::video::WatchAudioDevices(notice);
}

void TSyncManager::RegisterGrabber(TVideoCap* component) { grabbers_.push_back(component); }

void TSyncManager::UnregisterGrabber(TVideoCap* component) { std::erase(grabbers_, component); }

// A burst of notices leads to one rescan: the first arms the timer, and later ones neither restart
// nor prolong the wait until TimerTick clears armed_.
void TSyncManager::DeviceChangeNotice() {
  if (!GlobalsReady() || armed_) return;
  armed_ = true;
  timer_->start();
}

// One busy component puts the rescan off for all, with the timer still running and armed_ still
// set. busy_ keeps a tick that comes while an event handler runs from starting a second rescan.
void TSyncManager::TimerTick() {
  if (!GlobalsReady() || busy_) return;
  for (TVideoCap* cap : grabbers_) {
    if (cap->IsBusy()) return;  // tried again at the next tick
  }
  busy_ = true;
  timer_->stop();
  // Copied before Rebuild overwrites Names. Both lists are rebuilt before the first event, so a
  // handler for a video change already sees the new audio list.
  const QStringList oldVideo = VideoDevices().Names;
  const QStringList oldAudio = AudioDevices().Names;
  VideoDevices().Rebuild();
  AudioDevices().Rebuild();
  FireChanges(oldVideo, VideoDevices(), true);
  FireChanges(oldAudio, AudioDevices(), false);
  armed_ = false;
  busy_ = false;
  emit ListsRebuilt();
}

// An entry going from "Cam (WDM) ~" to "Cam (WDM)" at index 2 fires an arrival with that index;
// the opposite change fires a removal with the old, unmarked name. Entries past the end of the old
// list are new devices and fire arrivals.
void TSyncManager::FireChanges(const QStringList& oldNames, const TDevices& list, bool isVideo) {
  auto fire = [&](bool arrival, const QString& name, int index) {
    const std::vector<TVideoCap*> targets = grabbers_;
    for (TVideoCap* cap : targets) {
      if (cap->OnDeviceArrivalOrRemoval) cap->OnDeviceArrivalOrRemoval(cap, arrival, isVideo, name, index);
    }
  };
  const QStringList& names = list.Names;
  for (int i = 0; i < oldNames.size() && i < names.size(); ++i) {
    if (oldNames[i] == names[i]) continue;
    if (EndsWithAbsentMark(oldNames[i]) && !EndsWithAbsentMark(names[i])) {
      fire(true, names[i], i);
    } else if (!EndsWithAbsentMark(oldNames[i]) && EndsWithAbsentMark(names[i])) {
      fire(false, oldNames[i], i);
    }
  }
  for (int i = static_cast<int>(oldNames.size()); i < names.size(); ++i) fire(true, WithoutAbsentMark(names[i]), i);
}

// Entries are only appended, so the index that NextSequenceNumber gives its caller stays valid. A
// new pattern starts at 0, which makes 1 its first number.
int TSyncManager::FindOrAppendPattern(const QString& folder, const QString& prefix, const QString& ext) {
  for (size_t i = 0; i < sequences_.size(); ++i) {
    const SequenceEntry& e = sequences_[i];
    if (e.folder == folder && e.prefix == prefix && e.ext == ext) return static_cast<int>(i);
  }
  sequences_.push_back({folder, prefix, ext, 0});
  return static_cast<int>(sequences_.size() - 1);
}

int TSyncManager::NextSequenceNumber(const QString& folder, const QString& prefix, const QString& ext, int& index) {
  index = FindOrAppendPattern(folder, prefix, ext);
  SequenceEntry& e = sequences_[index];
  // A number never names a file that exists (one written by another program
  // since the last scan).
  do {
    // From 41, prefix "img" and extension "bmp" the first try is img000042.bmp, then 43 if that
    // file exists. Numbers above six digits are written in full.
    ++e.value;
  } while (e.value < INT_MAX &&
           QFileInfo::exists(QDir(folder).filePath(
               prefix + QString::number(e.value).rightJustified(kSequenceDigits, '0') + "." + ext)));
  return e.value;
}

int TSyncManager::GetSequenceValue(int index) const {
  if (index < 0 || index >= static_cast<int>(sequences_.size())) return -1;
  return sequences_[index].value;
}

// Steps the counter back by one, so the number handed out last is tried again next. The counter
// does not go below 0.
void TSyncManager::ReleaseSequenceNumber(int index) {
  if (index < 0 || index >= static_cast<int>(sequences_.size())) return;
  if (sequences_[index].value > 0) --sequences_[index].value;
}

// Sets the counter to the highest number found on disk, even if it stood higher before;
// img000120.bmp makes the next number 121. An empty or missing folder gives 0.
void TSyncManager::RescanSequence(const QString& folder, const QString& prefix, const QString& ext) {
  const int index = FindOrAppendPattern(folder, prefix, ext);
  int highest = 0;
  const QStringList names =
      QDir(folder).entryList({prefix + "*." + ext}, QDir::Files | QDir::CaseSensitive | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const qsizetype dot = name.indexOf('.');
    if (dot <= prefix.size()) continue;
    // The whole run of digits between the prefix and the first dot, so
    // numbers beyond six digits count.
    const QString digits = name.mid(prefix.size(), dot - prefix.size());
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    // toLongLong also accepts a sign, so the digit test is what keeps a name like img+12.bmp out.
    if (!ok || value < 0 || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); })) continue;
    // The cap at INT_MAX - 1 leaves room for the increment in NextSequenceNumber.
    highest = std::max<qlonglong>(highest, std::min<qlonglong>(value, INT_MAX - 1));
  }
  sequences_[index].value = highest;
}

TSyncManager* SyncManager() { return G().manager.get(); }

void InitializeGlobals() {
  Globals& g = G();
  if (g.ready) return;
  g.manager = std::make_unique<TSyncManager>();
  WithDeviceLists();
  CheckVersionKey();
  g.manager->WatchDevices();
  qAddPostRoutine(FinalizeGlobals);
  // Set last: until then DeviceChangeNotice and TimerTick return at once. The post routine runs
  // FinalizeGlobals while the Qt application object is being destroyed.
  g.ready = true;
}

void StartupIdlePass() {
  Globals& g = G();
  if (g.startupPassDone || !g.manager || !g.ready) return;
  // Set before the work starts, so a nested call during the pass returns at once.
  g.startupPassDone = true;
  TSyncManager& m = *g.manager;
  m.InStartupPass = true;
  const std::vector<TVideoCap*> components = m.Grabbers();
  for (TVideoCap* cap : components) {
    // Applying devices or starting a preview can run code that unregisters a component. The loop
    // walks a copy and looks each pointer up in the live list before using it, and again after
    // ApplyInitialDevices.
    if (std::find(m.Grabbers().begin(), m.Grabbers().end(), cap) == m.Grabbers().end()) continue;
    cap->Engine().ApplyInitialDevices();
    if (std::find(m.Grabbers().begin(), m.Grabbers().end(), cap) == m.Grabbers().end()) continue;
    if (cap->AutoStartPreview() && cap->Engine().State == vsIdle)
      cap->Engine().RunCommand(TVGQueueItem(vcStartPreview));
  }
  m.InStartupPass = false;
}

bool StartupPassDone() { return G().startupPassDone; }

void FinalizeGlobals() {
  Globals& g = G();
  if (!g.manager || !g.ready) return;
  // Cleared first, so that a late notice or tick does nothing. The manager goes before the lists
  // its tick rebuilds, and the log closes last because the steps above may still write to it.
  g.ready = false;
  WriteProcessLog("freeing global resources");
  g.manager.reset();
  g.audioDevices.reset();
  g.videoDevices.reset();
  g.videoCompressors.reset();
  g.audioCompressors.reset();
  g.listsReady = false;
  FinalizeProcessLog();
}

bool DirectoryExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

void ForceDirectories(const QString& path) {
  if (path.isEmpty()) throw Exception("cannot create directory");
  // Creates missing parent directories too, and accepts a directory that already exists.
  QDir().mkpath(path);
}
