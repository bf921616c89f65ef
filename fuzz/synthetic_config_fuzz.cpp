// fuzz-deps: endo_platform_video
// The synthetic device's setting text (environment or key store), and a
// device built from what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/video/synthetic_device.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"default.txt", "1"},
          {"card.txt",
           "name=Card;formats=UYVY,MJPG;sizes=720x576,640x480;rates=25,30000/1001;"
           "inputs=Composite:composite:PAL|NTSC,S-Video:svideo:PAL"},
          {"faults.txt", "faults=busy,lost@10,late@500,short,corrupt"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    endo::video::SyntheticConfig config =
        endo::video::ParseSyntheticConfig(std::string(reinterpret_cast<const char*>(data), size));
    config.faults &= ~(endo::video::fault::Busy | endo::video::fault::OpenFails);
    endo::video::SyntheticBackend backend({config});
    auto device = backend.Open("synthetic:0");
    device->Formats();
    device->SetFormat({});
  } catch (const endo::video::VideoError&) {
    // A setting that cannot be read, or a format the device refuses, is reported.
  }
  return 0;
}
