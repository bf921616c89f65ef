// fuzz-deps: endo_image_io
// What a web load does with outside data: the address a user typed (the
// first line) split into host, port and path, and the body a server sent
// (the rest) loaded with format detection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/format_target.h"
#include "fuzz_support.h"
#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/url_load.h"
#include "platform/base/stream.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  TDorozUvIO writer;
  writer.IEBitmap()->Allocate(8, 6, ie24RGB);
  TMemoryStream jpeg;
  writer.SaveJPEGStream(jpeg);
  return {{"jpeg", "http://127.0.0.1:8080/a.jpg\n" + endo::fuzz::Bytes(jpeg.Bytes())},
          {"port", "HTTP://h:99999/x\nGIF89a"},
          {"nopath", "http://host:abc\n"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  endo::fuzz::LimitPictureSize();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  TIEHTTPAddress parts;
  std::string reason;
  if (IESplitHTTPAddress(input.substr(0, line), parts, reason)) {
    // What a successful split promises.
    if (parts.Host.empty() || parts.Path.empty() || parts.Path[0] != '/' || parts.Port < 1 || parts.Port > 65535)
      __builtin_trap();
  } else if (reason.empty()) {
    __builtin_trap();
  }
  if (line == std::string::npos) return 0;
  TDorozUvIO io;
  TFixedMemoryStream body(data + line + 1, static_cast<int64_t>(size - line - 1));
  try {
    io.LoadStream(body);
  } catch (const EStreamError&) {
    // a reader that met the end of the body
  }
  return 0;
}
