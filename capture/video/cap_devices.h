#pragma once
// The device lists shared by every video capture component of the process
// (video and audio capture devices, video and audio compressors), the
// device-change synchroniser that rebuilds them and tells the components
// which devices came and went, the table of next file sequence numbers and
// the one-time start-up pass.
//
// A list keeps every device it ever saw, in order of first sight: an index
// names the same device for the life of the process, and a device that
// leaves stays in its place, its name marked with " ~". A device keeps the
// name it was shown with while it stays, and no two entries show one name.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TVideoCap;

namespace endo::video {
class AudioDeviceWatch;
class DeviceWatcher;
}  // namespace endo::video

struct TCapDeviceInfo {
  QString UniqueKey;    // stable identity and name, filtered; the settings key of the device
  QString DisplayName;  // name, tagged " (WDM)" in the capture-device lists
  bool IsWdm = false;
  bool WasPresent = false;
  bool Present = false;
  int VfwIndex = -1;
  bool InUse = false;
  std::string Id;  // what the capture layer opens
};

// One device as an enumeration sees it.
struct TEnumeratedDevice {
  std::string id;
  std::string name;
  bool legacy = false;  // reports only its current format: tagged " (vfw)", not WDM
};
using TDeviceEnumerator = std::function<std::vector<TEnumeratedDevice>()>;

class TDevices {
 public:
  TDevices(const QString& listName, bool tagNames, TDeviceEnumerator enumerate);

  QString ListName;
  bool TagNames = false;
  std::vector<TCapDeviceInfo> Items;
  QStringList Names;

  // Enumerates again: known devices flip their presence, new ones are
  // appended. A failing enumeration leaves every entry absent.
  void Rebuild();
  QString GetNamesText() const;
  QString GetName(int index) const;
  int GetCount() const { return static_cast<int>(Items.size()); }
  bool SetPresentByKey(const QString& key);
  // Enumerates afresh and finds the device whose key is key.
  bool FindDevice(const QString& key, std::string& id) const;

 private:
  void RebuildNames();
  QString TagOf(const TEnumeratedDevice& device) const;
  // A device the platform now numbers otherwise among devices of its name
  // (another of them came or went) keeps its entry and the name it has.
  bool SetPresentBySameDevice(const TEnumeratedDevice& device);
  // name + tag, or, when an entry shows that already, the name numbered
  // past every entry of its kind ("Mic (3)").
  QString UnusedName(const QString& name, const QString& tag) const;
  TDeviceEnumerator enumerate_;
};

// The key of a device: identity followed by name, keeping blanks, '-', '{',
// '}', ASCII letters and digits.
QString MakeDeviceKey(const std::string& id, const std::string& name);
bool FindDeviceMoniker(const TDevices& list, const QString& key, std::string& id);

// The process-wide lists, enumerated on the first call when no component
// has made them yet.
TDevices& AudioDevices();
TDevices& VideoDevices();
TDevices& VideoCompressors();
TDevices& AudioCompressors();
bool DeviceListsReady();
bool GlobalsReady();
// Names of all video devices / compressors, one per line (empty before the lists exist).
QString GetVideoDeviceNames();
QString GetVideoCompressorNames();

class TSyncManager : public QObject {
  Q_OBJECT

 public:
  // The re-enumeration waits this long after the first change of a burst.
  static constexpr int kRescanDelayMs = 2000;

  TSyncManager();
  ~TSyncManager() override;

  void RegisterGrabber(TVideoCap* component);
  void UnregisterGrabber(TVideoCap* component);
  const std::vector<TVideoCap*>& Grabbers() const { return grabbers_; }

  // A device came or went: arms one re-enumeration per burst.
  void DeviceChangeNotice();
  bool Armed() const { return armed_; }
  QTimer* Timer() const { return timer_; }
  // The re-enumeration (the timer's tick); does nothing while a component is busy.
  void TimerTick();

  // Sequence numbers per folder, prefix and extension.
  int NextSequenceNumber(const QString& folder, const QString& prefix, const QString& ext, int& index);
  int GetSequenceValue(int index) const;
  void ReleaseSequenceNumber(int index);
  void RescanSequence(const QString& folder, const QString& prefix, const QString& ext);

  // Watches the device folder and the sound inputs (the sound server's
  // sources); their changes arrive as DeviceChangeNotice.
  void WatchDevices();

  bool InStartupPass = false;

 signals:
  // After each re-enumeration, once the components were told what changed.
  void ListsRebuilt();

 private:
  int FindOrAppendPattern(const QString& folder, const QString& prefix, const QString& ext);
  void FireChanges(const QStringList& oldNames, const TDevices& list, bool isVideo);

  QTimer* timer_ = nullptr;
  bool armed_ = false;
  bool busy_ = false;
  std::vector<TVideoCap*> grabbers_;
  struct SequenceEntry {
    QString folder, prefix, ext;
    int value = 0;
  };
  std::vector<SequenceEntry> sequences_;
  std::unique_ptr<endo::video::DeviceWatcher> watcher_;
  std::unique_ptr<endo::video::AudioDeviceWatch> soundWatch_;
};

// Null before InitializeGlobals.
TSyncManager* SyncManager();
// First component at run time: the manager, the device lists, the settings
// version check.
void InitializeGlobals();
// The one-time pass at the first idle moment: every registered component
// starts its preview when AutoStartPreview is set and it is idle.
void StartupIdlePass();
bool StartupPassDone();
// Process end: frees the manager and the lists, closes the log.
void FinalizeGlobals();

// Folder helpers of the storage path.
bool DirectoryExists(const QString& path);
// Creates the folder with its parents; raises "cannot create directory"
// for an empty path.
void ForceDirectories(const QString& path);
