// fuzz-deps: endo_image_metafile
// WMF and EMF pictures through the metafile player: the header read and the
// records played onto a small image.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "image/metafile/metafile_player.h"

namespace {

// A picture 40 × 30 with a brush, a pen, a rectangle, a polygon and text.
endo::fuzz::Seeds MakeSeeds() {
  std::vector<uint8_t> wmf;
  // Values go out low byte first, whatever the host's byte order.
  const auto u16 = [&](std::vector<uint8_t>& b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  const auto u32 = [&](std::vector<uint8_t>& b, uint32_t v) {
    u16(b, uint16_t(v));
    u16(b, uint16_t(v >> 16));
  };
  // The size counts 16-bit words: two for the size itself, one for the function and one per
  // parameter, so a record with one parameter announces 4.
  const auto rec = [&](uint16_t fn, std::initializer_list<int> params) {
    u32(wmf, uint32_t(3 + params.size()));
    u16(wmf, fn);
    for (int p : params) u16(wmf, uint16_t(p));
  };
  u32(wmf, 0x9AC6CDD7);
  for (int v : {0, 0, 0, 40, 30, 96, 0, 0, 0}) u16(wmf, uint16_t(v));
  for (int v : {1, 9, 0x300, 0, 0, 4, 0, 0, 0}) u16(wmf, uint16_t(v));
  rec(0x02FC, {0, 0x00FF, 0, 0});
  rec(0x012D, {0});
  rec(0x02FA, {0, 2, 0, 0, 0});
  rec(0x012D, {1});
  rec(0x041B, {20, 30, 5, 5});
  rec(0x0324, {3, 1, 1, 20, 1, 10, 25});
  rec(0x02FB, {-12, 0, 0, 0, 400, 0, 0, 0, 0});
  rec(0x012D, {2});
  rec(0x0521, {2, 0x6261, 3, 3});
  rec(0x001E, {});
  rec(0x0127, {-1});
  rec(0, {});

  std::vector<uint8_t> emf;
  // Here the size is in bytes and includes the type and size fields: one value gives 8 + 4 = 12.
  const auto erec = [&](uint32_t type, std::initializer_list<int32_t> values) {
    u32(emf, type);
    u32(emf, uint32_t(8 + values.size() * 4));
    for (int32_t v : values) u32(emf, uint32_t(v));
  };
  erec(1, {0, 0, 39, 29, 0, 0, 1058, 793, 0x464D4520, 0x10000, 0, 0, 4, 0, 0, 0, 960, 960, 254, 254});
  erec(39, {1, 0, 0x0000FF, 0});
  erec(37, {1});
  erec(43, {5, 5, 30, 20});
  erec(59, {});
  erec(27, {1, 1});
  erec(54, {20, 5});
  erec(60, {});
  erec(64, {0, 0, 40, 30});
  erec(36, {0x3F800000, 0, 0, 0x3F800000, 0, 0, 2});
  // The last value repeats this record's own size, 8 + 3 * 4 = 20.
  erec(14, {0, 0, 20});

  // DIB records: an 8-bit 2 × 2 DIB stretched, blitted and used as a pattern
  // brush (WMF), and stretched with its rows apart from its header (EMF).
  std::vector<uint8_t> dib;
  // Ten values make the 40-byte header. The fourth packs two 16-bit fields, 1 plane and 8 bits per
  // pixel, and the ninth announces the 4 colours that follow.
  for (uint32_t v : {40u, 2u, 2u, 1u | 8u << 16, 0u, 0u, 0u, 0u, 4u, 0u}) u32(dib, v);
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u}) u32(dib, c);
  // Each row is two colour indices padded to 4 bytes. The whole DIB is 40 + 16 + 8 = 64 bytes, an
  // even number, which the word count in dibRec relies on.
  for (uint8_t i : {2, 3, 0, 0, 0, 1, 0, 0}) dib.push_back(i);
  std::vector<uint8_t> pictures;
  for (int v : {0, 0, 0, 40, 30, 96, 0, 0, 0}) u16(pictures, uint16_t(v));
  // The same four bytes that u32 writes for the key of the first WMF, put in front afterwards.
  pictures.insert(pictures.begin(), {0xD7, 0xCD, 0xC6, 0x9A});
  for (int v : {1, 9, 0x300, 0, 0, 4, 0, 0, 0}) u16(pictures, uint16_t(v));
  const auto dibRec = [&](uint16_t fn, std::initializer_list<int> params) {
    // With 11 parameters this is 3 + 11 + 64 / 2 = 46 words.
    u32(pictures, uint32_t(3 + params.size() + dib.size() / 2));
    u16(pictures, fn);
    for (int p : params) u16(pictures, uint16_t(p));
    pictures.insert(pictures.end(), dib.begin(), dib.end());
  };
  dibRec(0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 30, 40, 0, 0});
  dibRec(0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, 10, 10, 5, 5});
  dibRec(0x0142, {5, 0});
  // rec appends to wmf, so these records are spelled out by hand: size as low and high word,
  // function, then parameters.
  for (int v : {4, 0, 0x012D, 0}) u16(pictures, uint16_t(v));
  for (int v : {7, 0, 0x041B, 30, 40, 20, 20}) u16(pictures, uint16_t(v));
  for (int v : {3, 0, 0}) u16(pictures, uint16_t(v));

  std::vector<uint8_t> emfPictures;
  // erec is bound to emf, so the finished first picture moves out and emf starts empty for the
  // second. From here emfPictures holds box.emf and emf holds picture.emf.
  emf.swap(emfPictures);
  erec(1, {0, 0, 39, 29, 0, 0, 1058, 793, 0x464D4520, 0x10000, 0, 0, 4, 0, 0, 0, 960, 960, 254, 254});
  u32(emf, 81);
  u32(emf, uint32_t(80 + dib.size()));
  // The 18 values and the two fields before them fill 80 bytes, so the DIB starts at offset 80.
  // Its header and colours take 56 bytes, which puts the 8 bytes of rows at 136. A change to the
  // DIB's layout must be carried into these numbers.
  for (int32_t v : {0, 0, 39, 29, 0, 0, 0, 0, 2, 2, 80, 56, 136, 8, 0, 0x00CC0020, 40, 30}) u32(emf, uint32_t(v));
  emf.insert(emf.end(), dib.begin(), dib.end());
  erec(14, {0, 0, 20});
  return {{"box.wmf", endo::fuzz::Bytes(wmf)},
          {"box.emf", endo::fuzz::Bytes(emfPictures)},
          {"picture.wmf", endo::fuzz::Bytes(pictures)},
          {"picture.emf", endo::fuzz::Bytes(emf)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  // Text needs the font database of a GUI application.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only MetafileError is an accepted refusal, whether it comes from reading the header or from
  // playing.
  try {
    const endo::metafile::Metafile picture(std::vector<uint8_t>(data, data + size));
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Declared after the image, so the painter is destroyed first, also when Play throws.
    QPainter painter(&image);
    picture.Play(painter, QRect(0, 0, 48, 32));
  } catch (const endo::metafile::MetafileError&) {
  }
  return 0;
}
