// Load and save dispatch of the I/O component.
#include "image/io/dorozuv_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image/core/ie_bitmap.h"
#include "image/core/ie_resample.h"
#include "image/formats/jpeg_filter.h"
#include "platform/base/stream.h"
#include "tests/image/formats/exif_test_blocks.h"
#include "tests/image/formats/jpeg_test_support.h"

using namespace endo::test;

namespace {

// What a job reported: progress values, then finish events.
struct Events {
  std::vector<int> progress;
  int finished = 0;
  bool progressAfterFinish = false;
  void Attach(TDorozUvIO& io) {
    io.OnProgress = [this](void*, int per) {
      if (finished > 0) progressAfterFinish = true;
      progress.push_back(per);
    };
    io.OnFinishWork = [this](void*) { ++finished; };
  }
  bool EndedWith100() const { return finished == 1 && !progress.empty() && progress.back() == 100; }
};

class FakeView : public TIEIOAttachedView {
 public:
  TIEBitmap bitmap;
  int dpix = 72, dpiy = 72;
  int updates = 0, notifications = 0;
  TColor background = 0x123456;
  TIEBitmap* GetIEBitmap() override { return &bitmap; }
  void GetDPIXY(int& x, int& y) override {
    x = dpix;
    y = dpiy;
  }
  void SetDPIXY(int x, int y) override {
    dpix = x;
    dpiy = y;
  }
  TColor GetBackground() override { return background; }
  void SetBackground(TColor c) override { background = c; }
  void Update() override { ++updates; }
  void NotifyImageChanged() override { ++notifications; }
  // A view tells its listeners once when it goes away.
  std::vector<std::pair<int, TIEBitmapListener>> listeners;
  int nextHandle = 1;
  TIEListenerHandle AddBitmapListener(TIEBitmapListener cb) override {
    listeners.emplace_back(nextHandle, std::move(cb));
    return reinterpret_cast<TIEListenerHandle>(static_cast<intptr_t>(nextHandle++));
  }
  void RemoveBitmapListener(TIEListenerHandle h) override {
    std::erase_if(listeners,
                  [h](auto& l) { return reinterpret_cast<TIEListenerHandle>(static_cast<intptr_t>(l.first)) == h; });
  }
  ~FakeView() override {
    while (!listeners.empty()) {
      auto l = listeners.front();
      listeners.erase(listeners.begin());
      l.second(this, true);
    }
  }
};

class DorozUvIOTest : public ::testing::Test {
 protected:
  TempDir dir;
  TDorozUvIO io;
  Events events;

  void SetUp() override { events.Attach(io); }

  // A JPEG of the pattern made by our writer through the component.
  std::vector<uint8_t> PatternJpeg(int w, int h) {
    TDorozUvIO writer;
    FillPattern(*writer.IEBitmap(), w, h);
    TMemoryStream out;
    writer.SaveJPEGStream(out);
    EXPECT_FALSE(writer.AbortFlag);
    return out.Bytes();
  }
};

TEST_F(DorozUvIOTest, LoadFileByExtension) {
  const std::vector<uint8_t> jpeg = PatternJpeg(30, 20);
  for (const char* name : {"a.jpg", "b.JPG", "c.jpeg", "d.Jpe"}) {
    const std::string file = dir.File(name);
    WriteFileBytes(file, jpeg);
    io.IEBitmap()->FreeImage();
    io.LoadFile(file);
    EXPECT_FALSE(io.AbortFlag) << name;
    EXPECT_EQ(io.IEBitmap()->Width(), 30) << name;
    EXPECT_EQ(io.Params().FileType, ioJPEG);
    EXPECT_EQ(io.Params().FileName, file);
  }
}

TEST_F(DorozUvIOTest, SaveFileByExtensionMatchesTheCodec) {
  FillPattern(*io.IEBitmap(), 50, 40);
  const std::string file = dir.File("out.jpeg");
  io.SaveFile(file);
  ASSERT_FALSE(io.AbortFlag);
  EXPECT_TRUE(events.EndedWith100());
  const ReferenceImage ref = ReferenceDecode(ReadFileBytes(file));
  EXPECT_EQ(ref.width, 50);
  EXPECT_EQ(ref.height, 40);
  EXPECT_EQ(io.Params().FileName, "");  // saves leave the name alone
  // Loading it back gives exactly libjpeg's own decode.
  TDorozUvIO back;
  back.LoadFile(file);
  EXPECT_EQ(MaxDifference(*back.IEBitmap(), ref), 0);
  EXPECT_EQ(dir.Names().size(), 1u);  // no temporary file left behind
}

TEST_F(DorozUvIOTest, DispatchByTypeCode) {
  const std::vector<uint8_t> jpeg = PatternJpeg(12, 10);
  const std::string file = dir.File("picture.bin");
  WriteFileBytes(file, jpeg);
  io.LoadFileOfType(file, ioJPEG);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Width(), 12);
  EXPECT_EQ(io.Params().FileType, ioJPEG);

  TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  io.IEBitmap()->FreeImage();
  io.LoadStreamOfType(in, ioJPEG);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Height(), 10);
  EXPECT_EQ(io.Params().FileName, "");

  TMemoryStream out;
  io.SaveStreamOfType(out, ioJPEG);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(ReferenceDecode(out.Bytes()).width, 12);

  // 15 (AVI) has no registry entry: the load fails.
  io.LoadFileOfType(file, ioAVI);
  EXPECT_TRUE(io.AbortFlag);
  // 17 (PostScript) reaches its registry entry, which reads nothing.
  io.LoadFileOfType(file, ioPS);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.Params().FileType, ioPS);
  EXPECT_EQ(io.IEBitmap()->Width(), 12);
}

TEST_F(DorozUvIOTest, DispatchByContent) {
  const std::vector<uint8_t> jpeg = PatternJpeg(9, 7);
  std::vector<uint8_t> data(20 + jpeg.size(), 0x33);  // junk before the image
  std::copy(jpeg.begin(), jpeg.end(), data.begin() + 20);
  TFixedMemoryStream in(data.data(), static_cast<int64_t>(data.size()));
  io.LoadStream(in);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.IEBitmap()->Width(), 9);
  EXPECT_EQ(io.Params().FileType, ioJPEG);

  const std::vector<uint8_t> text(40, 'x');
  TFixedMemoryStream other(text.data(), 40);
  events = Events();
  events.Attach(io);
  io.LoadStream(other);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_TRUE(events.EndedWith100());

  // The registry path of an unknown extension: ".pix" is Targa's, whose
  // registered reader does nothing.
  const std::string pix = dir.File("x.pix");
  WriteFileBytes(pix, jpeg);
  io.LoadFile(pix);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.Params().FileType, ioTGA);
  EXPECT_EQ(io.Params().FileName, pix);
  // No entry at all.
  io.LoadFile(dir.File("x.qqq"));
  EXPECT_TRUE(io.AbortFlag);
}

TEST_F(DorozUvIOTest, ProgressReaches100ThenFinishes) {
  const std::vector<uint8_t> jpeg = PatternJpeg(16, 64);
  TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  io.LoadJPEGStream(in);
  EXPECT_TRUE(events.EndedWith100());
  EXPECT_FALSE(events.progressAfterFinish);
  EXPECT_GE(events.progress.size(), 64u);
  EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end()));

  // A failed load still ends with 100 and the finish event.
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  TFixedMemoryStream bad(cut.data(), static_cast<int64_t>(cut.size()));
  events = Events();
  events.Attach(io);
  io.LoadJPEGStream(bad);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_TRUE(events.EndedWith100());
}

TEST_F(DorozUvIOTest, AbortDuringALoad) {
  const std::vector<uint8_t> jpeg = PatternJpeg(8, 200);
  TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  int rowsSeen = 0;
  io.OnProgress = [&](void*, int per) {
    ++rowsSeen;
    if (per >= 10 && per < 100) io.AbortFlag = true;  // a caller cancels
  };
  io.LoadJPEGStream(in);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_LT(rowsSeen, 50);
}

TEST_F(DorozUvIOTest, CorruptFilesEndWithTheAbortFlag) {
  const std::vector<uint8_t> jpeg = PatternJpeg(40, 40);
  std::vector<std::vector<uint8_t>> damaged;
  damaged.push_back({});
  damaged.push_back(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30));
  damaged.push_back(std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 40));
  std::vector<uint8_t> flipped = jpeg;
  for (size_t i = 20; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  damaged.push_back(flipped);
  for (size_t k = 0; k < damaged.size(); ++k) {
    const std::string file = dir.File("bad" + std::to_string(k) + ".jpg");
    WriteFileBytes(file, damaged[k]);
    io.LoadFile(file);
    EXPECT_TRUE(io.AbortFlag) << "case " << k;
  }
  EXPECT_THROW(io.LoadFile(dir.File("missing.jpg")), EFOpenError);
  EXPECT_TRUE(io.AbortFlag);
}

TEST_F(DorozUvIOTest, MetadataRoundTrip) {
  FillPattern(*io.IEBitmap(), 20, 10);
  TIOParamsVals& p = io.Params();
  p.JPEGMarkers->AddMarker(254, "exam 17", 7);
  p.IPTCList->AddBufferItem(2, 120, 9, "endoscopy");
  p.IPTCList->AddBufferItem(2, 25, 4, "gast");
  p.HasEXIF = true;
  p.EXIFMake = "Workstation";
  p.EXIFDateTimeOriginal = "2024:05:06 07:08:09";
  p.EXIFISOSpeedRatings[0] = 200;
  p.SetDPIX(150);
  p.SetDPIY(150);
  const std::string file = dir.File("meta.jpg");
  io.SaveFile(file);
  ASSERT_FALSE(io.AbortFlag);

  TDorozUvIO back;
  back.LoadFile(file);
  ASSERT_FALSE(back.AbortFlag);
  const TIOParamsVals& q = back.Params();
  ASSERT_EQ(q.IPTCList->GetCount(), 2);
  EXPECT_EQ(q.IPTCList->GetDataSet(0), 120);
  EXPECT_EQ(0, std::memcmp(q.IPTCList->GetItemData(0), "endoscopy", 9));
  EXPECT_EQ(q.IPTCList->GetDataSet(1), 25);
  EXPECT_TRUE(q.HasEXIF);
  EXPECT_EQ(q.EXIFMake, "Workstation");
  EXPECT_EQ(q.EXIFDateTimeOriginal, "2024:05:06 07:08:09");
  EXPECT_EQ(q.EXIFISOSpeedRatings[0], 200);
  EXPECT_EQ(q.DPIX, 150);
  const int com = q.JPEGMarkers->IndexOf(254);
  ASSERT_GE(com, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.JPEGMarkers->GetMarkerData(com)), 7), "exam 17");

  // Parameters only: the same values without pixels.
  TDorozUvIO params;
  params.ReadFileParams(file);
  EXPECT_EQ(params.Params().FileType, ioJPEG);
  EXPECT_EQ(params.Params().Width, 20);
  EXPECT_EQ(params.Params().EXIFMake, "Workstation");
  EXPECT_EQ(params.Params().IPTCList->GetCount(), 2);
  EXPECT_TRUE(params.IEBitmap()->IsEmpty());
  params.ReadFileParams(dir.File("missing.jpg"));
  EXPECT_EQ(params.Params().FileType, 0);
}

// An EXIF block whose only content is IFD 1 with a JPEG thumbnail.
std::vector<uint8_t> ExifWithThumbnail(const std::vector<uint8_t>& thumbnail) {
  std::vector<uint8_t> b = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&b](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0);   // IFD 0 at 8: no entries
  u32(14);  // IFD 1 at 14
  u16(2);
  for (const uint32_t tag : {513u, 514u}) {
    u16(tag);
    u16(4);
    u32(1);
    u32(tag == 513 ? 44 : static_cast<uint32_t>(thumbnail.size()));
  }
  u32(0);
  b.insert(b.end(), thumbnail.begin(), thumbnail.end());
  return b;
}

// A parameters read takes what the header gives: a file cut in its image
// data still reports its format and size, and neither the scans nor the EXIF
// thumbnail are decoded.
TEST_F(DorozUvIOTest, ParametersOfCutFilesAndThumbnails) {
  // A thumbnail whose header announces 20000 x 20000 pixels.
  const std::vector<uint8_t> hostile = WithAnnouncedSize(PatternJpeg(8, 8), 20000, 20000);
  const std::vector<uint8_t> benign = PatternJpeg(8, 8);
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t>& thumbnail = progressive ? hostile : benign;
    TDorozUvIO writer;
    FillPattern(*writer.IEBitmap(), 48, 40);
    writer.Params().JPEGProgressive = progressive;
    const std::vector<uint8_t> exif = ExifWithThumbnail(thumbnail);
    writer.Params().JPEGMarkers->AddMarker(225, exif.data(), static_cast<int>(exif.size()));
    TMemoryStream out;
    writer.SaveJPEGStream(out);
    const std::vector<uint8_t> whole = out.Bytes();

    const struct {
      const char* name;
      size_t length;
      int fileType;
    } cases[] = {
        {"whole", whole.size(), ioJPEG},
        {"cut in the data", whole.size() - 200, ioJPEG},
        {"cut in the header", 100, 0},
    };
    for (const auto& c : cases) {
      TDorozUvIO reader;
      TFixedMemoryStream in(whole.data(), static_cast<int64_t>(c.length));
      reader.ReadStreamParams(in);
      EXPECT_EQ(reader.Params().FileType, c.fileType) << c.name << progressive;
      if (c.fileType == 0) continue;
      EXPECT_EQ(reader.Params().Width, 48) << c.name << progressive;
      EXPECT_EQ(reader.Params().JPEGProgressive, progressive) << c.name;
      EXPECT_TRUE(reader.Params().HasEXIF) << c.name;
      EXPECT_TRUE(reader.Params().EXIFThumbnail->IsEmpty()) << c.name;
      EXPECT_TRUE(reader.IEBitmap()->IsEmpty()) << c.name;
    }

    // A full load reads the picture and the thumbnail, unless the
    // thumbnail's header announces more than a reader may hold.
    TDorozUvIO loader;
    TFixedMemoryStream in(whole.data(), static_cast<int64_t>(whole.size()));
    loader.LoadStream(in);
    EXPECT_FALSE(loader.AbortFlag);
    EXPECT_EQ(loader.IEBitmap()->Width(), 48);
    EXPECT_EQ(loader.Params().EXIFThumbnail->Width(), &thumbnail == &hostile ? 0 : 8);
  }
}

// A picture larger than a reader may hold is refused at once: the job ends
// with the abort flag and the reason, the bitmap keeps what it held, and the
// next job starts without the old reason.
TEST_F(DorozUvIOTest, OversizedPictureIsRefusedWithItsReason) {
  FillPattern(*io.IEBitmap(), 7, 5);
  const std::vector<uint8_t> huge = WithAnnouncedSize(PatternJpeg(16, 16), 20000, 20000);
  TFixedMemoryStream in(huge.data(), static_cast<int64_t>(huge.size()));
  io.LoadStream(in);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_NE(io.AbortReason.find("20000 x 20000 pixels"), std::string::npos) << io.AbortReason;
  EXPECT_EQ(io.IEBitmap()->Width(), 7);
  EXPECT_TRUE(events.EndedWith100());

  const std::vector<uint8_t> good = PatternJpeg(16, 16);
  TFixedMemoryStream again(good.data(), static_cast<int64_t>(good.size()));
  io.LoadStream(again);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(io.AbortReason, "");
  EXPECT_EQ(io.IEBitmap()->Width(), 16);
}

TEST_F(DorozUvIOTest, ResolutionFromExifOrDefault) {
  auto exifBlock = [](uint32_t resolution, uint16_t unit) {
    using namespace endo::test;
    std::vector<ExifEntry> entries = {ExifText(271, "m")};
    if (resolution > 0) {
      entries.push_back(ExifRational(282, resolution, 1));
      entries.push_back(ExifRational(283, resolution, 1));
    }
    if (unit > 0) entries.push_back(ExifShort(296, unit));
    return ExifBlock(entries);
  };
  const std::vector<uint8_t> none;
  const struct {
    const char* name;
    int unit, density;
    std::vector<uint8_t> exif;
    int expected;
  } cases[] = {
      {"1x1 density, EXIF in cm", 0, 1, exifBlock(72, 3), 182},  // Trunc(72 × 2.54)
      {"1x1 density, EXIF in inches", 0, 1, exifBlock(240, 2), 240},
      {"EXIF replaces a header density", 1, 96, exifBlock(300, 2), 300},
      {"EXIF in cm replaces a header density", 1, 96, exifBlock(72, 3), 182},
      {"EXIF without a resolution keeps the header's", 1, 96, exifBlock(0, 0), 96},
      {"header density without EXIF", 1, 96, none, 96},
      {"no resolution anywhere", 0, 1, none, 300},
      // A resolution no int holds (a crafted picture) says nothing.
      {"EXIF resolution of 3.6e9 keeps the header's", 1, 96, exifBlock(3600000000u, 2), 96},
      {"EXIF resolution past int once in inches", 1, 96, exifBlock(1000000000u, 3), 96},
      {"EXIF resolution of 3.6e9 without a header density", 0, 1, exifBlock(3600000000u, 2), 300},
  };
  for (const auto& c : cases) {
    DirectJpegOptions o;
    o.densityUnit = c.unit;
    o.xDensity = o.yDensity = c.density;
    if (!c.exif.empty()) o.markers = {{JPEG_APP0 + 1, c.exif}};
    const std::vector<uint8_t> jpeg = DirectEncode(o);
    TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
    io.LoadJPEGStream(in);
    EXPECT_EQ(io.Params().HasEXIF, !c.exif.empty()) << c.name;
    EXPECT_EQ(io.Params().DPIX, c.expected) << c.name;
    EXPECT_EQ(io.Params().DPIY, c.expected) << c.name;
  }
}

TEST_F(DorozUvIOTest, ExifSaveLeavesOtherApp1MarkersAlone) {
  // An APP1 that is not EXIF (an XMP packet) stays as it is; the EXIF block
  // replaces an existing EXIF APP1, or is added.
  const std::string xmp = "http://ns.adobe.com/xap/1.0/";
  const std::vector<uint8_t> oldExif = endo::test::ExifBlock({endo::test::ExifText(271, "old")});
  for (bool withOldExif : {false, true}) {
    TDorozUvIO writer;
    FillPattern(*writer.IEBitmap(), 16, 8);
    TIOParamsVals& p = writer.Params();
    p.JPEGMarkers->AddMarker(JPEG_APP0 + 1, xmp.data(), static_cast<int>(xmp.size() + 1));
    if (withOldExif) p.JPEGMarkers->AddMarker(JPEG_APP0 + 1, oldExif.data(), static_cast<int>(oldExif.size()));
    p.HasEXIF = true;
    p.EXIFMake = "new";
    TMemoryStream out;
    writer.SaveJPEGStream(out);
    ASSERT_FALSE(writer.AbortFlag);
    out.SetPosition(0);
    TDorozUvIO reader;
    reader.LoadJPEGStream(out);
    ASSERT_FALSE(reader.AbortFlag);
    const TIEMarkerList& m = *reader.Params().JPEGMarkers;
    int app1 = 0;
    bool xmpKept = false;
    for (int i = 0; i < m.GetCount(); ++i) {
      if (m.GetMarkerType(i) != JPEG_APP0 + 1) continue;
      ++app1;
      if (std::strcmp(reinterpret_cast<const char*>(m.GetMarkerData(i)), xmp.c_str()) == 0) xmpKept = true;
    }
    EXPECT_EQ(app1, 2) << withOldExif;
    EXPECT_TRUE(xmpKept) << withOldExif;
    EXPECT_EQ(reader.Params().EXIFMake, "new") << withOldExif;
  }
}

TEST_F(DorozUvIOTest, SavingNeverConvertsTheCallersBitmap) {
  TIEBitmap palette;
  palette.Allocate(8, 8, ie8p);
  for (int i = 0; i < 256; ++i) palette.SetPaletteEntry(i, static_cast<uint32_t>(i * 0x010101));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) palette.GetScanline(y)[x] = static_cast<uint8_t>(x * 30 + y);
  io.AttachIEBitmap(&palette);
  TMemoryStream out;
  io.SaveJPEGStream(out);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(palette.PixelFormat(), ie8p);
  EXPECT_EQ(palette.GetScanline(3)[2], 63);
  io.SaveFile(dir.File("p.jpg"));
  EXPECT_EQ(palette.PixelFormat(), ie8p);
  EXPECT_EQ(ReferenceDecode(out.Bytes()).width, 8);
}

TEST_F(DorozUvIOTest, SaveWithoutAnythingToSaveCreatesNoFile) {
  const std::string jpg = dir.File("none.jpg");
  const std::string reg = dir.File("none.cur");  // a registry entry that writes nothing

  // No bitmap at all.
  io.AttachIEBitmap(nullptr);
  io.SaveFile(jpg);
  EXPECT_TRUE(io.AbortFlag);
  TMemoryStream out;
  io.SaveStreamOfType(out, ioJPEG);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_EQ(out.Size(), 0);

  // An empty bitmap, and registry entries whose writer does nothing.
  TIEBitmap empty;
  io.AttachIEBitmap(&empty);
  io.SaveFile(jpg);
  EXPECT_TRUE(io.AbortFlag);
  TIEBitmap small;
  FillPattern(small, 4, 4);
  io.AttachIEBitmap(&small);
  io.SaveFile(reg);
  EXPECT_TRUE(io.AbortFlag);
  for (int code : {ioCUR, ioWMF, ioEMF}) {
    io.SaveStreamOfType(out, code);
    EXPECT_TRUE(io.AbortFlag) << code;
  }
  EXPECT_EQ(out.Size(), 0);
  EXPECT_TRUE(dir.Names().empty());

  // An extension nobody knows: no job at all.
  events = Events();
  events.Attach(io);
  io.SaveFile(dir.File("x.qqq"));
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_EQ(events.finished, 0);
}

TEST_F(DorozUvIOTest, FailedSaveKeepsTheOldFile) {
  const std::string file = dir.File("keep.jpg");
  const std::vector<uint8_t> old = PatternJpeg(6, 6);
  WriteFileBytes(file, old);

  // A marker the file format cannot carry makes the writer fail.
  FillPattern(*io.IEBitmap(), 10, 10);
  std::vector<uint8_t> big(65535, 1);
  io.Params().JPEGMarkers->AddMarker(254, big.data(), static_cast<int>(big.size()));
  EXPECT_THROW(io.SaveFile(file), EIEJpegException);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_EQ(ReadFileBytes(file), old);

  // A cancelled save leaves it too.
  io.Params().JPEGMarkers->Clear();
  io.OnProgress = [&](void*, int per) {
    if (per > 0 && per < 100) io.AbortFlag = true;
  };
  io.SaveFile(file);
  EXPECT_TRUE(io.AbortFlag);
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.jpg"});

  // A good save replaces it.
  io.OnProgress = nullptr;
  io.SaveFile(file);
  EXPECT_FALSE(io.AbortFlag);
  EXPECT_EQ(ReferenceDecode(ReadFileBytes(file)).width, 10);
}

TEST_F(DorozUvIOTest, StreamHeadersLetImagesFollowEachOther) {
  TMemoryStream stream;
  io.SetStreamHeaders(true);
  FillPattern(*io.IEBitmap(), 11, 5);
  io.SaveJPEGStream(stream);
  FillPattern(*io.IEBitmap(), 7, 3);
  io.SaveJPEGStream(stream);
  ASSERT_FALSE(io.AbortFlag);
  const uint8_t* bytes = stream.Memory();
  EXPECT_EQ(0, std::memcmp(bytes, "JFIF", 5));

  for (bool headers : {true, false}) {
    TDorozUvIO reader;
    reader.SetStreamHeaders(headers);  // JPEG stream loads accept the header either way
    stream.SetPosition(0);
    reader.LoadStream(stream);
    EXPECT_EQ(reader.IEBitmap()->Width(), 11);
    reader.LoadStream(stream);
    EXPECT_EQ(reader.IEBitmap()->Width(), 7);
    EXPECT_EQ(stream.Position(), stream.Size());
  }
}

TEST_F(DorozUvIOTest, AutoAdjustToSquarePixels) {
  FillPattern(*io.IEBitmap(), 100, 50);
  io.Params().SetDPIX(300);
  io.Params().SetDPIY(150);
  TMemoryStream stream;
  io.SaveJPEGStream(stream);

  TDorozUvIO reader;
  reader.SetAutoAdjustDPI(true);
  stream.SetPosition(0);
  reader.LoadJPEGStream(stream);
  EXPECT_EQ(reader.IEBitmap()->Width(), 100);
  EXPECT_EQ(reader.IEBitmap()->Height(), 100);
  EXPECT_EQ(reader.Params().DPIY, 300);
  EXPECT_EQ(reader.Params().Height, 100);
}

// Without filtering the picture and its alpha channel are stretched by the
// image core's nearest-neighbour copy, row for row.
TEST_F(DorozUvIOTest, SquarePixelsComeFromTheCoresNearestNeighbourCopy) {
  const struct {
    const char* name;
    TIEPixelFormat format;
    int width, height, dpix, dpiy;
    int newWidth, newHeight;
  } cases[] = {
      {"24 bits, taller", ie24RGB, 7, 4, 300, 150, 7, 8},
      {"24 bits, wider", ie24RGB, 5, 9, 100, 300, 15, 9},
      {"palette", ie8p, 6, 3, 200, 300, 6, 2},
      {"grey", ie8g, 4, 6, 300, 200, 2, 6},
      {"1 bit", ie1g, 13, 5, 150, 300, 13, 2},
  };
  for (const auto& c : cases) {
    TIEBitmap source;
    FillPattern(source, c.width, c.height);
    source.SetPixelFormat(c.format);
    TIEBitmap* alpha = source.GetAlphaChannel();
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) alpha->GetScanline(y)[x] = uint8_t(x * 31 + y * 7);
    TIEBitmap& bmp = *io.IEBitmap();
    bmp.Assign(source);
    io.Params().SetDPIX(c.dpix);
    io.Params().SetDPIY(c.dpiy);
    io.AdjustToSquarePixels();
    ASSERT_EQ(bmp.Width(), c.newWidth) << c.name;
    ASSERT_EQ(bmp.Height(), c.newHeight) << c.name;
    TIEBitmap expected, expectedAlpha;
    expected.Allocate(c.newWidth, c.newHeight, c.format);
    IEResampleNearest(source, expected);
    expectedAlpha.Allocate(c.newWidth, c.newHeight, ie8g);
    IEResampleNearest(*alpha, expectedAlpha);
    // Pixel by pixel: the bits that pad a 1-bit row are no pixels.
    auto pixel = [&](TIEBitmap& b, int x, int y) {
      const uint8_t* row = b.GetScanline(y);
      if (c.format == ie1g) return std::string(1, char((row[x >> 3] >> (7 - (x & 7))) & 1));
      const int n = IEBitsPerPixel[c.format] / 8;
      return std::string(reinterpret_cast<const char*>(row) + x * n, size_t(n));
    };
    for (int y = 0; y < c.newHeight; ++y) {
      for (int x = 0; x < c.newWidth; ++x)
        EXPECT_EQ(pixel(bmp, x, y), pixel(expected, x, y)) << c.name << " at " << x << ", " << y;
      EXPECT_EQ(std::memcmp(bmp.GetAlphaChannel()->GetScanline(y), expectedAlpha.GetScanline(y), size_t(c.newWidth)), 0)
          << c.name << " alpha row " << y;
    }
  }
}

TEST_F(DorozUvIOTest, AttachedViewGetsTheImageAndResolution) {
  FakeView view;
  io.SetAttachedDorozUv(&view);
  EXPECT_EQ(io.IEBitmap(), &view.bitmap);
  EXPECT_EQ(io.Background(), 0x123456);
  io.SetBackground(1);  // not forwarded unless asked
  EXPECT_EQ(view.background, 0x123456);
  io.ForwardBackground = true;
  io.SetBackground(1);
  EXPECT_EQ(view.background, 1);

  io.Params().ResetToDefaults();
  EXPECT_EQ(io.Params().DPIX, 72);  // the view's resolution

  DirectJpegOptions o;
  o.xDensity = 200;
  o.yDensity = 100;
  const std::vector<uint8_t> jpeg = DirectEncode(o);
  TFixedMemoryStream in(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  io.LoadJPEGStream(in);
  EXPECT_EQ(view.bitmap.Width(), 16);
  EXPECT_EQ(view.dpix, 200);
  EXPECT_EQ(view.dpiy, 100);
  EXPECT_EQ(view.updates, 1);
  EXPECT_EQ(view.notifications, 1);

  io.SetAttachedDorozUv(nullptr);
  EXPECT_NE(io.IEBitmap(), &view.bitmap);
  EXPECT_TRUE(io.OwnsBitmap());
}

}  // namespace

namespace {

// Where LoadFile and SaveFile send every extension. A format without a
// filter in the library fails the load with its own type code; an extension
// only the registry lists takes the registry entry (whose reader reads
// nothing); an unknown one fails with code 0. Saves: a format's own save
// without a writer creates nothing and keeps FileType; the registry path sets
// FileType; an unknown extension does not even end a job.
TEST(FormatDispatch, EveryExtensionReachesItsFormat) {
  enum Save { kOwn, kRegistry, kNone };
  const struct {
    const char* ext;
    int loadCode;
    bool loadFails;
    Save save;
    int saveCode;
  } cases[] = {
      {"jpg", ioJPEG, false, kOwn, ioJPEG},
      {"JPEG", ioJPEG, false, kOwn, ioJPEG},
      {"jpe", ioJPEG, false, kOwn, ioJPEG},
      {"jp2", ioJP2, true, kOwn, ioJP2},
      {"j2k", ioJ2K, true, kOwn, ioJ2K},
      {"jpc", ioJ2K, true, kOwn, ioJ2K},
      {"j2c", ioJ2K, true, kOwn, ioJ2K},
      {"png", ioPNG, true, kOwn, ioPNG},
      {"tif", ioTIFF, true, kOwn, ioTIFF},
      {"tiff", ioTIFF, true, kOwn, ioTIFF},
      {"fax", ioTIFF, true, kOwn, ioTIFF},
      {"g3n", ioTIFF, true, kOwn, ioTIFF},
      {"g3f", ioTIFF, true, kOwn, ioTIFF},
      {"pcx", ioPCX, true, kOwn, ioPCX},
      {"gif", ioGIF, true, kOwn, ioGIF},
      {"bmp", ioBMP, true, kOwn, ioBMP},
      {"dib", ioBMP, true, kOwn, ioBMP},
      {"rle", ioBMP, true, kOwn, ioBMP},
      {"cur", ioCUR, true, kRegistry, ioCUR},
      {"ico", ioICO, true, kOwn, ioICO},
      {"tga", ioTGA, true, kOwn, ioTGA},
      {"targa", ioTGA, true, kOwn, ioTGA},
      {"vda", ioTGA, true, kOwn, ioTGA},
      {"icb", ioTGA, true, kOwn, ioTGA},
      {"vst", ioTGA, true, kOwn, ioTGA},
      {"win", ioTGA, true, kOwn, ioTGA},
      {"pix", ioTGA, false, kRegistry, ioTGA},
      {"pxm", ioPXM, true, kOwn, ioPXM},
      {"ppm", ioPXM, true, kOwn, ioPXM},
      {"pgm", ioPXM, true, kOwn, ioPXM},
      {"pbm", ioPXM, true, kOwn, ioPXM},
      {"wbmp", ioWBMP, true, kOwn, ioWBMP},
      {"ps", ioPS, false, kOwn, ioPS},
      {"eps", ioPS, false, kOwn, ioPS},
      {"pdf", ioPDF, false, kOwn, ioPDF},
      {"wmf", 0, true, kRegistry, ioWMF},
      {"emf", 0, true, kRegistry, ioEMF},
      {"avi", 0, true, kNone, 0},
      {"qqq", 0, true, kNone, 0},
  };
  TempDir dir;
  TDorozUvIO writer;
  FillPattern(*writer.IEBitmap(), 6, 4);
  TMemoryStream jpeg;
  writer.SaveJPEGStream(jpeg);
  for (const auto& c : cases) {
    const std::string file = dir.File(std::string("x.") + c.ext);
    WriteFileBytes(file, jpeg.Bytes());
    TDorozUvIO io;
    Events events;
    events.Attach(io);
    io.LoadFile(file);
    EXPECT_EQ(bool(io.AbortFlag), c.loadFails) << c.ext;
    EXPECT_EQ(io.Params().FileType, c.loadCode) << c.ext;
    EXPECT_TRUE(events.EndedWith100()) << c.ext;

    const std::string target = dir.File(std::string("saved.") + c.ext);
    TDorozUvIO saver;
    Events saved;
    saved.Attach(saver);
    FillPattern(*saver.IEBitmap(), 6, 4);
    saver.Params().FileType = 77;
    saver.SaveFile(target);
    const bool written = std::filesystem::exists(target);
    // A file appears for the formats whose writer is in the library.
    const bool writer = c.save == kOwn && endo::image::FindFormatRow(c.saveCode)->write != nullptr;
    EXPECT_EQ(saved.finished, c.save == kNone ? 0 : 1) << c.ext;
    EXPECT_EQ(saver.Params().FileType, c.save == kRegistry ? c.saveCode : 77) << c.ext;
    EXPECT_EQ(written, writer) << c.ext;
    EXPECT_EQ(bool(saver.AbortFlag), !written) << c.ext;
  }
}

// A type code that names no format is a failed job, never a crash.
TEST(FormatDispatch, UnknownTypeCodesFail) {
  TempDir dir;
  const std::string file = dir.File("x.jpg");
  WriteFileBytes(file, {0xFF, 0xD8, 0xFF});
  for (int code : {0, 19, 99, -1}) {
    TDorozUvIO io;
    Events events;
    events.Attach(io);
    FillPattern(*io.IEBitmap(), 6, 4);
    io.LoadFileOfType(file, code);
    EXPECT_TRUE(io.AbortFlag) << code;
    EXPECT_EQ(io.Params().FileType, 0) << code;
    std::vector<uint8_t> some(8, 1);
    TFixedMemoryStream in(some.data(), 8);
    io.LoadStreamOfType(in, code);
    EXPECT_TRUE(io.AbortFlag) << code;
    EXPECT_EQ(events.finished, 2) << code;
    TMemoryStream out;
    io.AbortFlag = false;
    io.SaveStreamOfType(out, code);
    EXPECT_TRUE(io.AbortFlag) << code;
    EXPECT_EQ(out.Size(), 0) << code;
    EXPECT_EQ(events.finished, 2) << code;  // an unknown save ends no job
    EXPECT_EQ(io.IEBitmap()->Width(), 6) << code;
  }
}

}  // namespace
