// The I/O component's icon, cursor, Targa, PNM, WBMP and JPEG 2000 steps:
// files by extension and by type, detected streams, masks to and from the
// alpha channel, the icon size list; and the acquisition objects.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/io/ie_acquisition.h"
#include "platform/base/stream.h"
#include "tests/image/formats/jpeg_test_support.h"
#include "tests/support/image_pixels.h"

using namespace endo::test;

namespace {

// Few colours, so that every depth keeps them.
void FillBlocks(TIEBitmap& b, int width, int height) {
  // Three bytes per pixel are written straight into the scanlines, with k running 0, 1, 2 in
  // blocks 4 wide and 3 high. The pixel at 0, 0 has k = 0 and bytes 0, 200, 10; at 4, 0 k is 1 and
  // the bytes are 100, 140, 255; at 8, 0 k is 2 and they are 200, 80, 10. The callers rely on
  // there being no fourth colour.
  b.Allocate(width, height, ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b.GetScanline(y) + x * 3;
      const int k = (x / 4 + y / 3) % 3;
      p[0] = uint8_t(k * 100);
      p[1] = uint8_t(200 - k * 60);
      p[2] = uint8_t(k == 1 ? 255 : 10);
    }
}

// Lays a checkerboard of 0 and 255 into the alpha channel: 0 at 0, 0 and 255 at 1, 0. With no
// value in between, a mask of one bit per pixel can hold it without loss. AlphaChannelThroughMasks
// repeats the same formula in its check, so change both together.
void SetAlpha(TIEBitmap& b) {
  TIEBitmap* a = b.GetAlphaChannel();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) a->GetScanline(y)[x] = (x + y) % 2 ? 255 : 0;
  a->SetFull(false);
}

// Each case saves, loads and then reads the parameters with three separate components, so nothing
// kept in the saver can make the later checks pass.
TEST(SmallFormatSteps, FilesByExtensionRoundTrip) {
  // Three extensions share ioPXM, so the sample and bit counts tell the colour, grey and one-bit
  // variants apart, and the loaded type is compared with `type`, not with the extension.
  const struct {
    const char* ext;
    int type;
    int bits, samples;
    // False where the saved form is grey or one-bit and cannot hold the three colours of
    // FillBlocks; those cases check the type, name and size only.
    bool exact;
  } cases[] = {
      {"ico", ioICO, 8, 3, true},  {"tga", ioTGA, 8, 3, true},  {"ppm", ioPXM, 8, 3, true},
      {"pgm", ioPXM, 8, 1, false}, {"pbm", ioPXM, 1, 1, false}, {"wbmp", ioWBMP, 1, 1, false},
      {"jp2", ioJP2, 8, 3, true},  {"j2k", ioJ2K, 8, 3, true},  {"jpc", ioJ2K, 8, 3, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Names the case in every failure below. An ASSERT that fails leaves the whole test, so the
    // cases after it do not run.
    SCOPED_TRACE(c.ext);
    TDorozUvIO saver;
    FillBlocks(*saver.IEBitmap(), 40, 33);
    saver.Params().BitsPerSample = c.bits;
    saver.Params().SamplesPerPixel = c.samples;
    saver.Params().J2000ColorSpace = 1;
    // The icon is asked for at the picture's own size and at 24 bits, since the exact comparison
    // needs every pixel back unscaled and with its full colour.
    saver.Params().ICOSizes[0] = TIEIconSize{40, 33};
    saver.Params().ICOBitCounts[0] = 24;
    const std::string file = dir.File(std::string("x.") + c.ext);
    saver.SaveFile(file);
    ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
    TDorozUvIO loader;
    loader.LoadFile(file);
    ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
    EXPECT_EQ(loader.Params().FileType, c.type);
    EXPECT_EQ(loader.Params().FileName, file);
    EXPECT_EQ(loader.IEBitmap()->Width(), 40);
    if (c.exact) {
      EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
    }

    // Reading the parameters must report 40 x 33 and yet leave the bitmap empty: no pixels are
    // loaded on this path.
    TDorozUvIO params;
    params.ReadFileParamsOfType(file, c.type);  // WBMP has no content to detect it by
    EXPECT_FALSE(params.AbortFlag) << params.AbortReason;
    EXPECT_EQ(params.Params().Width, 40);
    EXPECT_EQ(params.Params().Height, 33);
    EXPECT_TRUE(params.IEBitmap()->IsEmpty());
  }
}

TEST(SmallFormatSteps, DetectedStreamsLoad) {
  const struct {
    int type;
    int detected;
  } cases[] = {{ioICO, ioICO}, {ioTGA, ioTGA}, {ioPXM, ioPXM}, {ioJP2, ioJP2}, {ioJ2K, ioJ2K}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TDorozUvIO saver;
    FillBlocks(*saver.IEBitmap(), 36, 36);
    saver.Params().BitsPerSample = 8;
    saver.Params().SamplesPerPixel = 3;
    saver.Params().J2000ColorSpace = 1;
    saver.Params().ICOSizes[0] = TIEIconSize{36, 36};
    saver.Params().ICOBitCounts[0] = 32;
    TMemoryStream stream;
    saver.SaveStreamOfType(stream, c.type);
    ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
    // The save leaves the position behind the data it wrote, so detection needs the stream set
    // back to its start.
    stream.SetPosition(0);
    // Detection has to put the position back where it found it: LoadStream reads the same stream
    // next with no rewind in between.
    EXPECT_EQ(IEFindStreamFormat(stream), c.detected);
    TDorozUvIO loader;
    loader.LoadStream(stream);
    ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
    EXPECT_EQ(loader.Params().FileType, c.detected);
    EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
  }
}

// Alpha channels become the icon's AND mask and alpha bytes and the Targa
// file's alpha; loads bring them back as the alpha channel.
TEST(SmallFormatSteps, AlphaChannelThroughMasks) {
  // The type is passed to the load as well, so this test depends on the masks alone and not on
  // detection.
  for (int type : {ioICO, ioTGA}) {
    SCOPED_TRACE(type);
    TDorozUvIO saver;
    FillBlocks(*saver.IEBitmap(), 16, 16);
    SetAlpha(*saver.IEBitmap());
    saver.Params().BitsPerSample = 8;
    saver.Params().SamplesPerPixel = 3;
    saver.Params().ICOSizes[0] = TIEIconSize{16, 16};
    // The icon is written with 32 bits per pixel, the depth that has room for alpha bytes beside
    // the three colours.
    saver.Params().ICOBitCounts[0] = 32;
    TMemoryStream stream;
    saver.SaveStreamOfType(stream, type);
    ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
    stream.SetPosition(0);
    TDorozUvIO loader;
    loader.LoadStreamOfType(stream, type);
    ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
    ASSERT_TRUE(loader.IEBitmap()->HasAlphaChannel());
    TIEBitmap* a = loader.IEBitmap()->GetAlphaChannel();
    // ASSERT stops at the first wrong pixel, where EXPECT could report up to 256 of them for one
    // fault.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(a->GetScanline(y)[x], (x + y) % 2 ? 255 : 0) << x << "," << y;
  }
}

// The sizes written are the leading ICOSizes whose width is above 0.
TEST(SmallFormatSteps, IconSizeList) {
  TDorozUvIO saver;
  FillBlocks(*saver.IEBitmap(), 64, 64);
  TIOParamsVals& p = saver.Params();
  // Empties all entries first, so that the list ends where this test leaves a gap and no default
  // size is written along.
  p.ICOSizes = {};
  p.ICOSizes[0] = {48, 48};
  p.ICOSizes[1] = {32, 32};
  p.ICOSizes[2] = {16, 16};
  p.ICOSizes[4] = {24, 24};  // after the first empty entry: not written
  // Paired with ICOSizes by index: 48 x 48 at 32 bits, 32 x 32 at 8 and 16 x 16 at 4. The 0
  // belongs to the gap and the 24 to the entry behind it, which is not written.
  p.ICOBitCounts = {32, 8, 4, 0, 24};
  TMemoryStream stream;
  saver.SaveStreamOfType(stream, ioICO);
  ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
  stream.SetPosition(0);
  TDorozUvIO loader;
  // The index counts from 0, so 1 selects the second picture of the file, the one 32 wide.
  loader.Params().ICOImageIndex = 1;
  loader.LoadStreamOfType(stream, ioICO);
  ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
  EXPECT_EQ(loader.IEBitmap()->Width(), 32);
  // The load fills the lists from the file, whichever picture was selected. Entry 2 is the last
  // one written, and the width of 0 in entry 3 marks the end of the list again.
  EXPECT_EQ(loader.Params().ICOSizes[2].Width, 16);
  EXPECT_EQ(loader.Params().ICOSizes[3].Width, 0);
  EXPECT_EQ(loader.Params().ICOBitCounts[0], 32);
  EXPECT_EQ(loader.Params().ICOBitCounts[1], 8);
  EXPECT_EQ(loader.Params().ICOBitCounts[2], 4);

  TDorozUvIO none;
  FillBlocks(*none.IEBitmap(), 8, 8);
  // With no width above 0 there is nothing to write, and the save must fail with its reason
  // instead of producing an icon file without pictures.
  none.Params().ICOSizes = {};
  TMemoryStream empty;
  none.SaveStreamOfType(empty, ioICO);
  EXPECT_TRUE(none.AbortFlag);
  EXPECT_EQ(none.AbortReason, "No icon size to write.");
}

TEST(SmallFormatSteps, CursorsLoadButDoNotSave) {
  TDorozUvIO saver;
  FillBlocks(*saver.IEBitmap(), 16, 16);
  saver.Params().ICOSizes[0] = {16, 16};
  saver.Params().ICOBitCounts[0] = 8;
  TMemoryStream icon;
  saver.SaveStreamOfType(icon, ioICO);
  // Icon and cursor files share their layout, so a saved icon is turned into a cursor by patching
  // a copy of its bytes. Byte 2 is the low byte of the type, and the first directory entry starts
  // at byte 6.
  std::vector<uint8_t> bytes = icon.Bytes();
  bytes[2] = 2;   // a cursor
  // Bytes 10 and 12 hold the planes and the bit count in an icon's entry but the hot spot in a
  // cursor's. The 5 replaces the depth of 8, so the loader must take the depth from the picture's
  // own header for the pixels to match below.
  bytes[10] = 3;  // hot spot 3, 5
  bytes[12] = 5;
  TFixedMemoryStream cursor(bytes.data(), int64_t(bytes.size()));
  EXPECT_EQ(IEFindStreamFormat(cursor), ioCUR);
  TDorozUvIO loader;
  loader.LoadStream(cursor);
  ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
  EXPECT_EQ(loader.Params().FileType, ioCUR);
  EXPECT_EQ(loader.Params().CURHotSpotX, 3);
  EXPECT_EQ(loader.Params().CURHotSpotY, 5);
  EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
  // The refusal has to come before any output: the flag is set and the stream stays at size 0.
  TMemoryStream out;
  loader.SaveStreamOfType(out, ioCUR);
  EXPECT_TRUE(loader.AbortFlag);
  EXPECT_EQ(out.Size(), 0);
}

TEST(SmallFormatSteps, SavesConvertACopyNotTheImage) {
  TempDir dir;
  TDorozUvIO saver;
  FillBlocks(*saver.IEBitmap(), 20, 10);
  // The image is grey while the save asks for three samples, which forces a conversion. The format
  // checked after the save shows that the conversion did not touch the caller's bitmap.
  saver.IEBitmap()->ConvertTo(ie8g);
  saver.Params().BitsPerSample = 8;
  saver.Params().SamplesPerPixel = 3;
  saver.SaveFile(dir.File("g.tga"));
  ASSERT_FALSE(saver.AbortFlag) << saver.AbortReason;
  EXPECT_EQ(saver.IEBitmap()->PixelFormat(), ie8g);
  TDorozUvIO loader;
  loader.LoadFile(dir.File("g.tga"));
  ASSERT_FALSE(loader.AbortFlag) << loader.AbortReason;
  EXPECT_EQ(BitmapRGB(*loader.IEBitmap()), BitmapRGB(*saver.IEBitmap()));
}

TEST(SmallFormatSteps, DamagedFilesSetTheAbortFlagWithAReason) {
  TempDir dir;
  // The byte strings with zeros in them are given an explicit length, as they would otherwise end
  // at the first zero. The Targa header takes 18 bytes and declares 16 x 16 at 24 bits, so row 0
  // needs 48 bytes and gets 2. The PPM needs 12 for its first row and gets 1. The icon announces
  // one picture, but its directory entry is absent.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"x.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\0\x01\x02", 20), "ends in row"},
      {"x.ppm", "P6 4 4 255\n\x01", "ends in row"},
      {"x.wbmp", std::string("\x01\0\x01\x01", 4), "type 1"},
      {"x.jp2", "not a picture", "Not a JPEG 2000"},
      {"x.ico", std::string("\0\0\x01\0\x01\0", 6), "runs past the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File(c.name), std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    TDorozUvIO loader;
    int finished = 0;
    // Counts the end notifications: a failed load must send exactly one, just as a caller waiting
    // for the end of the work expects.
    loader.OnFinishWork = [&finished](void*) { ++finished; };
    loader.LoadFile(dir.File(c.name));
    EXPECT_TRUE(loader.AbortFlag);
    EXPECT_NE(loader.AbortReason.find(c.reason), std::string::npos) << loader.AbortReason;
    EXPECT_EQ(finished, 1);
  }
}

// ---- acquisition objects

TEST(Acquisition, ScannerParametersAndNothingLoadedOrLogged) {
  TempDir dir;
  const std::string log = dir.File("acquire.log");
  {
    // The inner scope destroys the component before the log is checked, so that its destructor is
    // covered too.
    TDorozUvIO io;
    TIETWainParams& t = io.TWainParams();
    EXPECT_EQ(t.Owner, &io);
    EXPECT_EQ(t.Byte1, 1);
    EXPECT_EQ(t.Real1, 2.2);
    EXPECT_EQ(t.Integer2, 128);
    EXPECT_EQ(t.MultiImageByte1, 0);
    // Puts entries into the lists and changes plain values, so that Reset has both to undo: the
    // lists become empty and Integer2 goes from 7 back to 128.
    t.Sources.push_back(std::make_unique<TIETWainParams::SourceEntry>());
    t.RealList1.AddValue(3.5);
    t.Integer2 = 7;
    t.Text1 = "x";
    t.Reset();
    EXPECT_TRUE(t.Sources.empty());
    EXPECT_EQ(t.RealList1.Count(), 0);
    EXPECT_EQ(t.Integer2, 128);
    EXPECT_TRUE(t.Text1.empty());
    EXPECT_EQ(t.Connection.Library, nullptr);
  }
  EXPECT_TRUE(IEAcquireLogFile.empty());
  EXPECT_FALSE(std::filesystem::exists(log));

  // With a log file named, a connection kept loaded is let go with its lines.
  IEAcquireLogFile = log;
  {
    TIETWainParams t(nullptr);
    int marker = 0;
    // Only a non-null pointer is needed here, so the address of a local serves as the library. It
    // is valid only because the library is kept and not unloaded; the destructor at the end of
    // this scope writes the two lines searched for below.
    t.Connection.Library = &marker;
    t.Connection.State = 2;
  }
  IEAcquireLog("done");
  // The log name is global. Clearing it stops the logging for the tests that follow and for the
  // last call of this one.
  IEAcquireLogFile.clear();
  const std::vector<uint8_t> bytes = ReadFileBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(" : IETW_UnloadSourceManager\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" :   IETW_UnloadSourceManager not Unloaded, for future uses\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" : done\n"), std::string::npos) << text;
  IEAcquireLog("not written");
  EXPECT_EQ(ReadFileBytes(log).size(), bytes.size());
}

TEST(Acquisition, WiaObjectAndItsProgressRelay) {
  TDorozUvIO io;
  std::vector<int> reports;
  io.OnProgress = [&reports](void*, int per) { reports.push_back(per); };
  TIEWia* wia = io.GetWiaObject();
  // The object is created once per component and handed out again, so callers may keep the pointer
  // while the component lives.
  EXPECT_EQ(wia, io.GetWiaObject());
  EXPECT_EQ(wia->Owner(), &io);
  EXPECT_EQ(wia->DeviceManager(), nullptr);
  EXPECT_TRUE(wia->OnProgress(40));
  // The relay returns false once the flag is set, which tells the transfer to stop, but it still
  // passes the 60 on to the component's handler.
  io.AbortFlag = true;
  EXPECT_FALSE(wia->OnProgress(60));
  EXPECT_EQ(reports, (std::vector<int>{40, 60}));
}

TEST(Acquisition, ReceivedBitmaps) {
  TDorozUvIO io;
  TIEBitmap acquired;
  FillBlocks(acquired, 6, 4);
  int handledCalls = 0;
  // The handler captures this by reference, so changing it between the two calls switches from a
  // handled bitmap to an unhandled one.
  bool handle = true;
  io.OnAcquireBitmap = [&](void* sender, TIEBitmap* b, bool& handled) {
    EXPECT_EQ(sender, &io);
    EXPECT_EQ(b, &acquired);
    ++handledCalls;
    handled = handle;
  };
  TIOParamsVals* params = nullptr;
  io.ReceiveBitmap(&acquired, params);
  // A handled bitmap belongs to the handler's side: the component's image stays empty and the
  // params pointer is left as it was.
  EXPECT_EQ(handledCalls, 1);
  EXPECT_EQ(params, nullptr);
  EXPECT_TRUE(io.IEBitmap()->IsEmpty());

  handle = false;
  io.SetAutoAdjustDPI(true);
  // At 300 by 150 dots per inch a pixel is twice as high as it is wide. The adjustment brings both
  // to 300, so the 4 rows become 4 * 300 / 150 = 8 while the width stays 6.
  io.Params().SetDPIX(300);
  io.Params().SetDPIY(150);
  io.ReceiveBitmap(&acquired, params);
  // For a bitmap the component took over itself, the pointer is set to the component's own
  // parameters, not to a copy the caller would have to free.
  EXPECT_EQ(params, &io.Params());
  EXPECT_EQ(io.IEBitmap()->Width(), 6);
  EXPECT_EQ(io.IEBitmap()->Height(), 8);  // square pixels

  io.AcquireState = 9;
  io.ResetAcquireState();
  EXPECT_EQ(io.AcquireState, 0u);
}

}  // namespace
