/*
 * Decodes JPEG 2000 data from a TStream into a bitmap and encodes a bitmap back, with OpenJPEG
 * doing the coding. In both directions a StreamBinding links the library's callbacks to the
 * stream, and the first library error is kept for the refusal text. The reader checks the header,
 * limits and colour model, fills the parameter block, decodes, then merges 8-bit component rows
 * from Plane into scanlines. The writer fills all component samples before the encoder starts.
 * Whatever a callback points to is declared before the handle that uses it, so it is destroyed
 * later. A self-deleting temporary file stream stands apart from both.
 */
#include "image/formats/j2000_filter.h"

#include <openjpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_utils.h"
#include "image/formats/format_detectors.h"
#include "platform/base/exception.h"

namespace endo::image {

const J2000YCbCrTables& J2000Tables() {
  // Built on the first call and shared from then on; the language makes this initialisation of a
  // local static safe across threads.
  static const J2000YCbCrTables tables = [] {
    // The coefficients in single precision, as the tables were always built.
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    // These give 1.402 for red and 1.772 for blue; the green factors below follow from the same
    // weights, about 0.714 for Cr and 0.344 for Cb.
    const float crRed = 2 - 2 * kr, cbBlue = 2 - 2 * kb;
    const float crGreen = kr * crRed / kg, cbGreen = kb * cbBlue / kg;
    J2000YCbCrTables t{};
    for (int i = 0; i < 256; ++i) {
      // Chroma is stored with 128 as its zero, so entry 128 is 0 in all four tables. For i = 228,
      // v is 100 and the entries are 140 (CrToRed), 177 (CbToBlue), -71 (CrToGreen) and -34
      // (CbToGreen).
      const int v = i - 128;
      t.CrToRed[i] = int(std::nearbyint(crRed * v));
      t.CbToBlue[i] = int(std::nearbyint(cbBlue * v));
      // The green entries are stored negated, so the reader adds all of them and never subtracts.
      t.CrToGreen[i] = -int(std::nearbyint(crGreen * v));
      t.CbToGreen[i] = -int(std::nearbyint(cbGreen * v));
    }
    return t;
  }();
  return tables;
}

}  // namespace endo::image

namespace {

// Any other Format value makes the writer produce a raw code stream.
constexpr int kJP2Format = 0;
constexpr int kMaxPrecision = 16;
constexpr OPJ_SIZE_T kStreamChunk = 1 << 16;
// Decoded samples of all components together, in pixels of the limit: room
// for colour and alpha, not for thousands of planes announced by a file.
constexpr int64_t kMaxSamplesPerPixel = 4;

// The library's handles, each freed with its own function.
using Codec = std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)>;
using StreamHandle = std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)>;
using Image = std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)>;

// Our stream as the library sees it: positions from where the job started.
struct StreamBinding {
  TStream* stream;
  int64_t start;
  // Set by WriteFn and read after encoding, to tell a stream that took too little from a failure
  // of the encoder itself.
  bool writeFailed = false;
};

OPJ_SIZE_T ReadFn(void* buffer, OPJ_SIZE_T count, void* data) {
  auto* b = static_cast<StreamBinding*>(data);
  const int64_t n = b->stream->Read(buffer, int64_t(count));
  // OpenJPEG takes (OPJ_SIZE_T)-1 as the end of the data; returning 0 would not say that. A short
  // read is passed on with its real length.
  return n <= 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(n);
}

OPJ_SIZE_T WriteFn(void* buffer, OPJ_SIZE_T count, void* data) {
  auto* b = static_cast<StreamBinding*>(data);
  const int64_t n = b->stream->Write(buffer, int64_t(count));
  // A partial write counts as a failure, because the library would otherwise carry on with bytes
  // missing from the output.
  if (n != int64_t(count)) {
    b->writeFailed = true;
    return OPJ_SIZE_T(-1);
  }
  return count;
}

OPJ_OFF_T SkipFn(OPJ_OFF_T count, void* data) {
  auto* b = static_cast<StreamBinding*>(data);
  const int64_t from = b->stream->Position();
  b->stream->SetPosition(from + count);
  // Reports the distance really moved, measured from the stream's own position, not the distance
  // asked for.
  return b->stream->Position() - from;
}

OPJ_BOOL SeekFn(OPJ_OFF_T position, void* data) {
  auto* b = static_cast<StreamBinding*>(data);
  // The library's positions count from the start of the job: with start 100, a seek to 20 goes to
  // stream position 120. JPEG 2000 data embedded in a larger stream depends on this.
  b->stream->SetPosition(b->start + position);
  return b->stream->Position() == b->start + position ? OPJ_TRUE : OPJ_FALSE;
}

StreamHandle BindStream(StreamBinding& binding, bool input) {
  StreamHandle s(opj_stream_create(kStreamChunk, input ? OPJ_TRUE : OPJ_FALSE), &opj_stream_destroy);
  if (!s) throw EOutOfMemory("The JPEG 2000 stream could not be created.");
  // The library keeps only the address of binding, and with no free function given it does not
  // delete it. The binding must therefore outlive the returned handle.
  opj_stream_set_user_data(s.get(), &binding, nullptr);
  if (input) {
    opj_stream_set_read_function(s.get(), &ReadFn);
    // The length counts from start, like the positions in SeekFn. The lower bound of 0 keeps a
    // start beyond the end from turning into a huge unsigned length.
    opj_stream_set_user_data_length(s.get(), OPJ_UINT64(std::max<int64_t>(0, binding.stream->Size() - binding.start)));
  } else {
    opj_stream_set_write_function(s.get(), &WriteFn);
  }
  opj_stream_set_skip_function(s.get(), &SkipFn);
  opj_stream_set_seek_function(s.get(), &SeekFn);
  return s;
}

// The library's first error message of a job (it may report several).
void KeepError(const char* message, void* data) {
  auto* text = static_cast<std::string*>(data);
  // Later messages are dropped, so the text names the first thing that went wrong.
  if (!text->empty()) return;
  *text = message;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
}
void Ignore(const char*, void*) {}

// The codec holds the address of error until it is destroyed, so the string has to be declared
// before the codec.
void HandleMessages(opj_codec_t* codec, std::string& error) {
  opj_set_error_handler(codec, &KeepError, &error);
  opj_set_warning_handler(codec, &Ignore, nullptr);
  opj_set_info_handler(codec, &Ignore, nullptr);
}

// Completes a refusal sentence: an empty error gives just a full stop, the error "bad marker"
// gives ": bad marker.".
std::string Because(const std::string& error) { return error.empty() ? "." : ": " + error + "."; }

enum class Model { Grey, RGB, YCbCr };

// Per output column, the component's sample column (-1 outside it); the
// same for rows.
std::vector<int> SampleIndex(int count, uint32_t imageOrigin, uint32_t step, uint32_t componentOrigin,
                             uint32_t componentSize) {
  std::vector<int> index(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Maps an output pixel through the reference grid to a stored sample. With both origins 0 and
    // step 2, columns 0 to 5 give samples 0, 0, 1, 1, 2, 2, so each sample is repeated. A step of
    // 0 would divide by zero; the reader refuses such components beforehand.
    const int64_t at = int64_t(imageOrigin + uint32_t(i)) / step - componentOrigin;
    index[size_t(i)] = (at >= 0 && at < int64_t(componentSize)) ? int(at) : -1;
  }
  return index;
}

// A component's samples brought to 8 bits: signed ones offset by half their
// range, then the top 8 bits of the precision.
struct Plane {
  // Points into the decoded image, which must stay alive while rows are taken.
  const opj_image_comp_t* comp;
  std::vector<int> cols, rows;
  // For a signed 12-bit component offset is 2048 and shift is 4: -2048 becomes 0, 0 becomes 128
  // and 2047 becomes 255. Below 8 bits shift is negative and the value moves left, so a 4-bit 15
  // becomes 240.
  int offset, shift;

  // Row Y of the image in 8-bit samples.
  void Row(int y, std::vector<uint8_t>& out) const {
    const int cy = rows[size_t(y)];
    // Rows that the component does not cover read as 0, as do such columns below.
    if (cy < 0) {
      std::fill(out.begin(), out.end(), 0);
      return;
    }
    const OPJ_INT32* data = comp->data + size_t(cy) * comp->w;
    auto top8 = [this](int v) {
      v += offset;
      return uint8_t(IEClampByte(shift >= 0 ? v >> shift : v << -shift));
    };
    const int n = int(out.size());
    // Checking both ends is enough: the index never falls and grows by at most 1 per column, so 0
    // at the first and n - 1 at the last leave only x for column x. The reader has made sure that
    // n is at least 1.
    if (cols[0] == 0 && cols[size_t(n - 1)] == n - 1) {
      // Not subsampled: sample x is column x.
      for (int x = 0; x < n; ++x) out[size_t(x)] = top8(data[x]);
    } else {
      for (int x = 0; x < n; ++x) out[size_t(x)] = cols[size_t(x)] < 0 ? 0 : top8(data[cols[size_t(x)]]);
    }
  }
};

// The colour model of the image and whether its components serve it: grey
// needs one, RGB and YCbCr three, each of 1 to 16 bits. A JP2 file's colour
// box is applied to the image only as it is decoded, so this runs again then.
bool ChooseModel(const opj_image_t& image, Model& model, const TFilterProgress& progress) {
  const int components = int(image.numcomps);
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
      model = Model::Grey;
      break;
    case OPJ_CLRSPC_SRGB:
      model = Model::RGB;
      break;
    case OPJ_CLRSPC_SYCC:
      model = Model::YCbCr;
      break;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      // A raw code stream carries no colour space, so the component count decides: three or more
      // are taken as RGB, one or two as grey from the first component.
      model = components >= 3 ? Model::RGB : Model::Grey;
      break;
    default:
      progress.Refuse("The JPEG 2000 colour space " + std::to_string(int(image.color_space)) + " is not supported.");
      return false;
  }
  // Components after the used ones, such as alpha, are neither checked here nor read later.
  const int used = model == Model::Grey ? 1 : 3;
  if (components < used) {
    progress.Refuse("The JPEG 2000 image has " + std::to_string(components) + " components, " + std::to_string(used) +
                    " needed.");
    return false;
  }
  for (int i = 0; i < used; ++i) {
    const uint32_t prec = image.comps[i].prec;
    if (prec < 1 || prec > uint32_t(kMaxPrecision)) {
      progress.Refuse("The JPEG 2000 component " + std::to_string(i) + " has a precision of " + std::to_string(prec) +
                      " bits.");
      return false;
    }
  }
  return true;
}

}  // namespace

void IEReadJ2000Stream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, bool ParamsOnly,
                       TFilterProgress& Progress) {
  const int64_t start = Stream.Position();
  const bool jp2 = IEIsJP2Stream(Stream);
  if (!jp2 && !IEIsJ2KStream(Stream)) {
    Progress.Refuse("Not a JPEG 2000 file or code stream.");
    return;
  }
  std::string error;
  Codec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &opj_destroy_codec);
  if (!codec) throw EOutOfMemory("The JPEG 2000 decoder could not be created.");
  HandleMessages(codec.get(), error);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // Strict: a code stream cut short is an error, not a picture with holes.
  if (!opj_setup_decoder(codec.get(), &parameters) || !opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE)) {
    Progress.Refuse("The JPEG 2000 decoder could not be set up" + Because(error));
    return;
  }
  StreamBinding binding{&Stream, start};
  auto input = BindStream(binding, true);
  opj_image_t* raw = nullptr;
  const bool header = opj_read_header(input.get(), codec.get(), &raw);
  // Takes ownership before the result is tested, so an image handed out by a failing header read
  // is freed on the early return too.
  Image image(raw, &opj_image_destroy);
  if (!header || !image) {
    Progress.Refuse("The JPEG 2000 header cannot be read" + Because(error));
    return;
  }
  // The corners are unsigned 32-bit values; the subtraction is done in 64 bits so that x1 below x0
  // gives a negative width, refused below, and not a wrapped one.
  const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
  const int components = int(image->numcomps);
  if (width < 1 || height < 1 || components < 1) {
    Progress.Refuse("The JPEG 2000 image has no pixels.");
    return;
  }
  if (!IEPixelsWithinLimit(width, height, Progress)) return;
  int64_t samples = 0;
  // Counts stored samples, so subsampling lowers the sum: a luma plane with two chroma planes
  // halved both ways makes 1.5 samples per pixel. The pixel check above does not look at the
  // number of components.
  for (int i = 0; i < components; ++i) samples += int64_t(image->comps[i].w) * image->comps[i].h;
  if (samples > kMaxSamplesPerPixel * IEMaxPixels.load(std::memory_order_relaxed)) {
    Progress.Refuse("The JPEG 2000 image has too many samples: " + std::to_string(components) + " components.");
    return;
  }

  Model model;
  if (!ChooseModel(*image, model, Progress)) return;
  // The parameter block is filled before the decoding, so these values stay in it even when the
  // image data is refused afterwards.
  Params.BitsPerSample = int(image->comps[0].prec);
  Params.SamplesPerPixel = model == Model::Grey ? 1 : 3;
  Params.SetDPIX(IEDefaultDPIX);
  Params.SetDPIY(IEDefaultDPIY);
  Params.FreePalette();
  Params.Width = int(width);
  Params.Height = int(height);
  if (ParamsOnly) return;

  // opj_end_decompress reads what follows the image data, and its failure refuses the image as
  // well.
  if (!opj_decode(codec.get(), input.get(), image.get()) || !opj_end_decompress(codec.get(), input.get())) {
    Progress.Refuse("The JPEG 2000 data cannot be decoded" + Because(error));
    return;
  }
  if (!ChooseModel(*image, model, Progress)) return;
  const int used = model == Model::Grey ? 1 : 3;
  std::vector<Plane> planes;
  for (int i = 0; i < used; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    // Guards what Plane relies on: sample data to read, non-zero steps for SampleIndex, and a
    // precision that gives valid shifts.
    if (c.data == nullptr || c.dx == 0 || c.dy == 0 || c.prec < 1 || c.prec > uint32_t(kMaxPrecision)) {
      Progress.Refuse("The JPEG 2000 component " + std::to_string(i) + " was not decoded.");
      return;
    }
    planes.push_back(Plane{&c, SampleIndex(int(width), image->x0, c.dx, c.x0, c.w),
                           SampleIndex(int(height), image->y0, c.dy, c.y0, c.h), c.sgnd ? 1 << (c.prec - 1) : 0,
                           int(c.prec) - 8});
  }

  // Only one-bit grey keeps a 1-bit bitmap; all other images become 24-bit.
  const bool bilevel = model == Model::Grey && planes[0].comp->prec == 1;
  Bitmap.Allocate(int(width), int(height), bilevel ? ie1g : ie24RGB);
  const endo::image::J2000YCbCrTables& t = endo::image::J2000Tables();
  std::vector<std::vector<uint8_t>> rowSamples(planes.size(), std::vector<uint8_t>(size_t(width)));
  ScopedAccess writing(Bitmap, kAccessWrite);
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < planes.size(); ++i) planes[i].Row(y, rowSamples[i]);
    uint8_t* row = Bitmap.GetScanline(y);
    const uint8_t* a = rowSamples[0].data();
    // With a single plane b and c fall back to a, so the pointers stay valid; the grey branches
    // read only a.
    const uint8_t* b = planes.size() > 1 ? rowSamples[1].data() : a;
    const uint8_t* c = planes.size() > 2 ? rowSamples[2].data() : a;
    for (int x = 0; x < width; ++x) {
      uint8_t* px = row + x * 3;
      if (bilevel) {
        // A set one-bit sample arrives as 128, because Row shifts it left by 7, hence the test for
        // non-zero.
        IESetBit(row, x, a[x] != 0);
      } else if (model == Model::Grey) {
        px[0] = px[1] = px[2] = a[x];
      } else if (model == Model::RGB) {
        // Scanlines hold blue, green, red, the reverse of the component order.
        px[0] = c[x];
        px[1] = b[x];
        px[2] = a[x];
      } else {
        const int lum = a[x], cb = b[x], cr = c[x];
        // The sums can leave the byte range: luma 200 with Cb 128 and Cr 228 gives red 340, green
        // 129 and blue 200.
        px[2] = uint8_t(IEClampByte(lum + t.CrToRed[cr]));
        px[1] = uint8_t(IEClampByte(lum + t.CbToGreen[cb] + t.CrToGreen[cr]));
        px[0] = uint8_t(IEClampByte(lum + t.CbToBlue[cb]));
      }
    }
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, int(int64_t(y) * 100 / height));
    // A cancelled read leaves the bitmap allocated, with the rows done so far.
    if (Progress.Aborted()) return;
  }
}

void IEWriteJ2000Stream(TStream& Stream, TIEBitmap& Bitmap, TIOParamsVals& Params, int Format,
                        TFilterProgress& Progress) {
  if (Bitmap.IsEmpty()) {
    Progress.Refuse("There is no image to write as JPEG 2000.");
    return;
  }
  std::unique_ptr<TIEBitmap> copy;
  // Other pixel formats are converted in a copy, so the caller's bitmap keeps its own format.
  if (Bitmap.PixelFormat() != ie24RGB && Bitmap.PixelFormat() != ie1g) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    copy->ConvertTo(ie24RGB);
  }
  TIEBitmap& source = copy ? *copy : Bitmap;
  const bool bilevel = source.PixelFormat() == ie1g;
  // A bilevel source overrides the caller's settings in the parameter block itself, and the change
  // remains there after the write.
  if (bilevel) {
    Params.BitsPerSample = 1;
    Params.J2000ColorSpace = 0;
  }
  const int precision = Params.BitsPerSample;
  if (precision < 1 || precision > kMaxPrecision) {
    Progress.Refuse("JPEG 2000 samples of " + std::to_string(precision) + " bits cannot be written.");
    return;
  }
  const int w = source.Width(), h = source.Height();
  // Colour spaces other than grey are written as RGB.
  const bool grey = Params.J2000ColorSpace == 0;
  const int components = grey ? 1 : 3;
  opj_image_cmptparm_t parts[3];
  // Zeroing also leaves the signed flag at 0, so samples are written as unsigned.
  std::memset(parts, 0, sizeof(parts));
  for (opj_image_cmptparm_t& c : parts) {
    c.dx = c.dy = 1;
    c.w = uint32_t(w);
    c.h = uint32_t(h);
    c.prec = uint32_t(precision);
  }
  Image image(opj_image_create(uint32_t(components), parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB),
              &opj_image_destroy);
  if (!image) throw EOutOfMemory("The JPEG 2000 image could not be created.");
  image->x0 = image->y0 = 0;
  // The component sizes given at creation do not set the extent of the image on the reference
  // grid; the encoder takes it from these corners.
  image->x1 = uint32_t(w);
  image->y1 = uint32_t(h);

  // The highest sample value, 15 for 4 bits and 65535 for 16. Scaling cuts off the fraction: at 4
  // bits a byte of 128 gives 7.53 and is stored as 7, while 255 reaches the maximum.
  const double maximum = double((1 << precision) - 1);
  Progress.PercentPerRow = 100.0 / h;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.GetScanline(y);
    const size_t at = size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      if (bilevel) {
        image->comps[0].data[at + size_t(x)] = IEGetBit(s, x) ? 1 : 0;
      } else if (grey) {
        // The weights for red, green and blue add up to 100, so white stays exactly 255.
        const int g = (s[x * 3 + 2] * 21 + s[x * 3 + 1] * 71 + s[x * 3] * 8) / 100;
        image->comps[0].data[at + size_t(x)] = int(g / 255.0 * maximum);
      } else {
        // Component 0 is red, which lies at offset 2 of the pixel.
        for (int c = 0; c < 3; ++c) image->comps[c].data[at + size_t(x)] = int(s[x * 3 + 2 - c] / 255.0 * maximum);
      }
    }
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, int(int64_t(y) * 100 / h));
    if (Progress.Aborted()) return;
  }

  opj_cparameters_t parameters;
  // The defaults must come first, as the call overwrites the whole structure. Its 6 resolutions
  // are the starting point for the reduction below: an image whose shorter side is 10 ends with 4,
  // since 1 << 3 is 8 and fits.
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  const double rate = Params.J2000Rate;
  // The library wants a compression ratio, so a J2000Rate of 0.1 becomes 10.
  parameters.tcp_rates[0] = (rate > 0 && rate < 1) ? float(1 / rate) : 0;  // 0: lossless
  parameters.irreversible = 0;
  // The multi-component transform works on three components together, so it stays off for grey.
  parameters.tcp_mct = components == 3 ? 1 : 0;
  if (Params.J2000Progression == 1)
    parameters.prog_order = OPJ_RLCP;
  else
    parameters.prog_order = OPJ_LRCP;
  // Each resolution level halves the image: no more levels than it has halvings.
  while (parameters.numresolution > 1 && (1 << (parameters.numresolution - 1)) > std::min(w, h))
    --parameters.numresolution;

  std::string error;
  Codec codec(opj_create_compress(Format == kJP2Format ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &opj_destroy_codec);
  if (!codec) throw EOutOfMemory("The JPEG 2000 encoder could not be created.");
  HandleMessages(codec.get(), error);
  // The start is the stream's current position, so when the library seeks back to fill in a
  // length, it lands inside its own output and not in data written earlier.
  StreamBinding binding{&Stream, Stream.Position()};
  auto output = BindStream(binding, false);
  // Each step needs the one before it, and the && chain stops at the first failure.
  const bool ok = opj_setup_encoder(codec.get(), &parameters, image.get()) &&
                  opj_start_compress(codec.get(), image.get(), output.get()) && opj_encode(codec.get(), output.get()) &&
                  opj_end_compress(codec.get(), output.get());
  // Tested before ok, because a failed write usually makes the encoder fail too, and the stream is
  // then the more exact reason.
  if (binding.writeFailed)
    Progress.Refuse("The JPEG 2000 file could not be written: the stream took fewer bytes than given.");
  else if (!ok)
    Progress.Refuse("The JPEG 2000 encoder failed" + Because(error));
}

// ---- temporary stream

namespace {

std::string NewTempFile() {
  std::filesystem::path dir =
      IETempDirectory.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(IETempDirectory);
  if (!IETempDirectory.empty()) IEForceDirectories(IETempDirectory);
  std::string pattern = (dir / "dorozuvXXXXXX").string();
  // mkstemp replaces the X characters in place and creates the file at once, so no other process
  // can take the same name in between. Afterwards pattern holds the real path.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw EFCreateError("Cannot create a temporary file in " + dir.string());
  // Only the name is needed from here on; the stream opens the file again by its path.
  close(fd);
  return pattern;
}

}  // namespace

// The file already exists when the base class opens it, as the argument is evaluated first;
// fmOpenReadWrite can therefore open it as an existing file.
TIETmpStream::TIETmpStream() : TFileStream(NewTempFile(), fmOpenReadWrite) {}

// Runs before the base destructor, so FileName() is still available and the file may still be
// open. POSIX allows removing an open file; its data goes when the last descriptor is closed.
TIETmpStream::~TIETmpStream() { std::remove(FileName().c_str()); }
