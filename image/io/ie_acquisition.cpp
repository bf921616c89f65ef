/*
 * Sets the scanner parameters to fixed defaults, releases what a scanner connection holds and
 * appends timed lines to an optional log. Construction runs Reset; destruction runs
 * ShutdownConnection and then Reset, which leaves the connection fields alone.
 */
#include "image/io/ie_acquisition.h"

#include <dlfcn.h>

#include <cstdio>
#include <ctime>

std::string IEAcquireLogFile;

void IEAcquireLog(const std::string& Text) {
  // An empty file name switches logging off before any file or clock work is done.
  if (IEAcquireLogFile.empty()) return;
  // Reopened for each line, so that the lines so far are on disk whatever
  // happens next.
  FILE* f = std::fopen(IEAcquireLogFile.c_str(), "a");
  if (f == nullptr) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &t);
  std::fprintf(f, "%s : %s\n", stamp, Text.c_str());
  std::fflush(f);
  std::fclose(f);
}

TIETWainParams::TIETWainParams(QObject* Owner, bool MultiImageOwner) : Owner(Owner), MultiImageOwner(MultiImageOwner) {
  Reset();
}

TIETWainParams::~TIETWainParams() {
  ShutdownConnection();
  Reset();
}

// Brings back the same values whatever was set before, so it serves both construction and reuse.
// The three MultiImage bytes are the exception to fixed values: they follow the constructor's
// flag.
void TIETWainParams::Reset() {
  Byte1 = 1;
  Sources.clear();
  Integer1 = 0;
  Byte2 = Byte3 = 0;
  for (TIEDoubleList* l : {&RealList1, &RealList2, &RealList3, &RealList4, &RealList5, &RealList6}) l->Clear();
  for (TIEIntegerList* l : {&IntegerList1, &IntegerList2, &IntegerList3}) l->Clear();
  Real1 = 2.2;
  Real2 = Real3 = 0;
  MultiImageByte1 = MultiImageByte2 = MultiImageByte3 = MultiImageOwner ? 1 : 0;
  Byte4 = 1;
  Value16.fill(0);
  Byte5 = 1;
  Byte6 = 0;
  Byte7 = 0;
  Integer2 = 128;
  Integer3 = 0;
  Byte8 = 0;
  Text1.clear();
  Text2.clear();
  Text3.clear();
  Text4.clear();
  Byte9 = 0;
  Integer4 = 0;
  Text5.clear();
}

void TIETWainParams::ShutdownConnection() {
  TIETWainConnection& c = Connection;
  // The window goes before the library is unloaded; clearing the pointer makes a second call
  // harmless.
  if (c.ProxyWindow != nullptr) {
    IEAcquireLog("DestroyProxyWindow");
    delete c.ProxyWindow;
    c.ProxyWindow = nullptr;
    IEAcquireLog("  DestroyProxyWindow : destroyed");
  }
  if (c.Library != nullptr) {
    IEAcquireLog("IETW_UnloadSourceManager");
    if (c.EntryPoint != nullptr) {
      dlclose(c.Library);
      c.Library = nullptr;
      c.EntryPoint = nullptr;
      c.State = 1;
      IEAcquireLog("  IETW_UnloadSourceManager : Unload OK");
    } else if (c.State == 2) {
      c.Library = nullptr;
      c.EntryPoint = nullptr;
      c.State = 1;
      IEAcquireLog("  IETW_UnloadSourceManager not Unloaded, for future uses");
    }
  }
}

TIEWia::TIEWia(QObject* Owner) : owner_(Owner) {}

TIEWia::~TIEWia() {
  items_.clear();
  Further.reset();
}
