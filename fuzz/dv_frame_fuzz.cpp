// fuzz-deps: endo_platform_video
// Interleaved DV frames as a DV camcorder delivers them: the header read and
// the sound taken out of the audio blocks, then the frame through the
// graph's DV splitter and DV decoder (at the resolution bits 2-3 choose).
// Input: one byte choosing the system (bit 0: PAL), the mode (bit 1: the
// rest is the frame itself) and the resolution, then either the frame or
// patches laid over a real camcorder frame: two bytes of length to keep (in
// 1/65536 of the frame), then (three bytes of offset, one byte of value)
// each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/video/dv_format.h"
#include "platform/video/dv_stages.h"
#include "platform/video/media_graph.h"
#include "platform/video/synthetic_dv.h"

namespace {

using namespace endo::video;

const std::vector<uint8_t>& CamcorderFrame(bool pal) {
  static const std::vector<uint8_t> frames[2] = {
      SyntheticDVCamcorder(false).Frame(PatternState{720, 480, 3, 0, 0}),
      SyntheticDVCamcorder(true).Frame(PatternState{720, 576, 3, 0, 0}),
  };
  return frames[pal ? 1 : 0];
}

namespace g = endo::video::graph;

// Splitter, decoder and null renderer behind a (never started) DV device
// source, which gives the splitter its connection type.
struct DVChain {
  DVChain(bool pal, int resolution) : backend({SyntheticDVConfig(pal)}) {
    g::Filter* source = Add(g::CreateDeviceSource(backend.Open("synthetic:0")));
    splitter = Add(g::CreateFilter(g::clsid::DVSplitter));
    g::Filter* decoder = Add(g::CreateFilter(g::clsid::DVDecoder));
    g::Filter* sink = Add(g::CreateFilter(g::clsid::NullRenderer));
    g::SetDVDecoderResolution(decoder, resolution);
    if (!graph.ConnectDirect(*source->Pins()[0], *splitter->Pins()[0]) ||
        !graph.ConnectDirect(*splitter->Pins()[1], *decoder->Pins()[0]) ||
        !graph.ConnectDirect(*decoder->Pins()[1], *sink->Pins()[0])) {
      std::abort();
    }
    decoder->Run();
  }
  g::Filter* Add(std::unique_ptr<g::Filter> f) {
    g::Filter* raw = f.get();
    if (!graph.AddFilter(std::move(f), std::to_string(graph.Filters().size()))) std::abort();
    return raw;
  }
  SyntheticBackend backend;
  g::Graph graph;
  g::Filter* splitter = nullptr;
};

DVChain& Chain(bool pal, int resolution) {
  static DVChain* chains[2][4] = {};
  DVChain*& c = chains[pal ? 1 : 0][resolution - g::kDVResolutionFull];
  if (!c) c = new DVChain(pal, resolution);  // kept for the whole run
  return *c;
}

endo::fuzz::Seeds MakeSeeds() {
  endo::fuzz::Seeds seeds;
  // Whole frames kept, one patch of the audio source pack's sample count.
  seeds.push_back({"pal.patch", std::string{"\x01\xFF\xFF\x00\x0F\x03\x25", 7}});
  seeds.push_back({"ntsc.patch", std::string{"\x00\xFF\xFF\x00\x0F\x03\x10", 7}});
  seeds.push_back({"header.raw", std::string{"\x03\x1F\x07\x00\xBF", 5}});
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool pal = data[0] & 1;
  std::vector<uint8_t> frame;
  if (data[0] & 2) {
    frame.assign(data + 1, data + size);
  } else {
    frame = CamcorderFrame(pal);
    size_t at = 1;
    if (size >= 3) {
      const size_t keep = (data[1] << 8 | data[2]) + 1;
      frame.resize(frame.size() * keep / 65536);
      at = 3;
    }
    for (; at + 4 <= size && !frame.empty(); at += 4) {
      const size_t offset = (static_cast<size_t>(data[at]) << 16 | data[at + 1] << 8 | data[at + 2]) % frame.size();
      frame[offset] = data[at + 3];
    }
  }
  dv::FrameHeader header;
  const bool framed = dv::ReadFrameHeader(frame.data(), frame.size(), header);
  if (framed && header.bytes > frame.size()) std::abort();
  std::vector<int16_t> pcm;
  dv::AudioFormat format;
  if (dv::ExtractAudio(frame.data(), frame.size(), pcm, format)) {
    // Sound comes only from a whole frame, in stereo pairs that fit its audio blocks.
    if (!framed || pcm.empty() || pcm.size() % 2 != 0 || pcm.size() / 2 > (header.pal ? 1944u : 1620u)) std::abort();
    if (format.sampleRate != 48000 && format.sampleRate != 44100 && format.sampleRate != 32000) std::abort();
  } else if (!pcm.empty()) {
    std::abort();
  }
  DVChain& chain = Chain(pal, g::kDVResolutionFull + ((data[0] >> 2) & 3));
  g::Sample sample;
  sample.data = frame.data();
  sample.size = frame.size();
  sample.type = chain.splitter->Pins()[0]->ConnectionMediaType();
  chain.splitter->Receive(*chain.splitter->Pins()[0], sample);
  return 0;
}
