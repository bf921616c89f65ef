#pragma once
// The acquisition objects the I/O component carries: the scanner parameters
// with the shutdown of a scanner connection, and the image-acquisition
// holder. This platform offers neither a scanner source manager nor an
// image-acquisition service, so nothing loads a library or opens a device:
// the objects are created, reset and freed, and shutting down a connection
// that holds nothing does nothing.
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/core/ie_lists.h"

// The acquisition log: one line "date time : text" per call, appended to the
// file IEAcquireLogFile names; nothing is written while it is empty (the
// default; nothing in the system names one).
extern std::string IEAcquireLogFile;
void IEAcquireLog(const std::string& Text);

// What a scanner connection holds: the loaded source-manager library, its
// entry point and the proxy window. Always empty here.
struct TIETWainConnection {
  void* Library = nullptr;
  void* EntryPoint = nullptr;
  QObject* ProxyWindow = nullptr;
  int State = 1;  // 1 nothing loaded, 2 loaded and kept
};

// Scanner acquisition parameters. No operation of the system reads them;
// their shapes and the values Reset gives them are fixed.
class TIETWainParams {
 public:
  // One entry of the source list (a block on the heap).
  struct SourceEntry {
    std::array<uint8_t, 16> Identity{};
  };

  // MultiImageOwner: the owner is a multi-image I/O component.
  explicit TIETWainParams(QObject* Owner, bool MultiImageOwner = false);
  // Shuts the connection down, resets, frees the lists.
  ~TIETWainParams();
  TIETWainParams(const TIETWainParams&) = delete;
  TIETWainParams& operator=(const TIETWainParams&) = delete;

  // Frees the source entries, empties every value list, sets every value.
  void Reset();
  // Unloads the source manager and destroys the proxy window, logging each
  // step; with nothing loaded nothing happens.
  void ShutdownConnection();

  QObject* const Owner;
  const bool MultiImageOwner;
  uint8_t Byte1 = 1;
  std::vector<std::unique_ptr<SourceEntry>> Sources;
  int32_t Integer1 = 0;
  uint8_t Byte2 = 0, Byte3 = 0;
  TIEDoubleList RealList1, RealList2, RealList3, RealList4;
  TIEIntegerList IntegerList1;
  double Real1 = 2.2;
  double Real2 = 0, Real3 = 0;
  uint8_t MultiImageByte1 = 0;
  TIEIntegerList IntegerList2;
  uint8_t Byte4 = 1;
  std::array<uint8_t, 16> Value16{};
  uint8_t Byte5 = 1, Byte6 = 0;
  uint8_t MultiImageByte2 = 0;
  uint8_t Byte7 = 0;
  TIEDoubleList RealList5, RealList6;
  int32_t Integer2 = 128, Integer3 = 0;
  uint8_t Byte8 = 0;
  TIEIntegerList IntegerList3;
  uint8_t MultiImageByte3 = 0;
  std::string Text1, Text2, Text3, Text4;
  uint8_t Byte9 = 0;
  TIETWainConnection Connection;
  int32_t Integer4 = 0;
  std::string Text5;
};

// One item of an image-acquisition device.
class TIEWiaItem {
 public:
  virtual ~TIEWiaItem() = default;
};

// The image-acquisition holder: the device manager (none on this platform),
// its items, one further object, the owner, and the progress relay the I/O
// component sets (answers false to stop).
class TIEWia {
 public:
  explicit TIEWia(QObject* Owner);
  ~TIEWia();
  TIEWia(const TIEWia&) = delete;
  TIEWia& operator=(const TIEWia&) = delete;

  QObject* Owner() const { return owner_; }
  // The platform's device manager; nullptr: there is none.
  void* DeviceManager() const { return deviceManager_; }
  std::vector<std::unique_ptr<TIEWiaItem>>& Items() { return items_; }
  std::unique_ptr<TIEWiaItem> Further;
  std::function<bool(int Percent)> OnProgress;

 private:
  QObject* owner_;
  void* deviceManager_ = nullptr;
  std::vector<std::unique_ptr<TIEWiaItem>> items_;
};
