// The thumbnail view on files that claim huge sizes or are cut short: each
// shows the placeholder or a thumbnail, within bounded memory, and the view
// goes on with the next image.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_mview.h"
#include "tests/support/test_support.h"

namespace {

void PutBE32(QByteArray& out, uint32_t v) {
  out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void PngChunk(QByteArray& out, const char* type, const QByteArray& data) {
  PutBE32(out, uint32_t(data.size()));
  QByteArray body = QByteArray(type, 4) + data;
  out += body;
  PutBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A well-formed PNG header announcing Width × Height 8-bit RGB pixels, with
// the first few rows of zeros as its data (the rest is missing).
QByteArray PngClaiming(uint32_t Width, uint32_t Height) {
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr;
  PutBE32(ihdr, Width);
  PutBE32(ihdr, Height);
  ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
  PngChunk(png, "IHDR", ihdr);
  QByteArray rows(4 * (1 + 3 * qsizetype(Width)), '\0');
  QByteArray packed(qsizetype(compressBound(uLong(rows.size()))), '\0');
  uLongf packedSize = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
           uLong(rows.size()));
  packed.resize(qsizetype(packedSize));
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", QByteArray());
  return png;
}

// The JPEG's start-of-frame sizes replaced by Width × Height.
QByteArray JpegClaiming(QByteArray Jpeg, uint16_t Width, uint16_t Height) {
  for (qsizetype i = 2; i + 9 < Jpeg.size(); ++i) {
    const auto m = uint8_t(Jpeg[i + 1]);
    if (uint8_t(Jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC2)) {
      Jpeg[i + 5] = char(Height >> 8);
      Jpeg[i + 6] = char(Height);
      Jpeg[i + 7] = char(Width >> 8);
      Jpeg[i + 8] = char(Width);
      return Jpeg;
    }
  }
  ADD_FAILURE() << "no start of frame";
  return Jpeg;
}

int64_t PeakResidentKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

class MViewBadInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string Path(const std::string& name) { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  // A file made by ImageMagick; false when convert is missing.
  bool Convert(const std::string& args, const std::string& name) {
    return std::system(("convert " + args + " " + Path(name) + " 2>/dev/null").c_str()) == 0;
  }
  QByteArray Read(const std::string& name) {
    QFile f(QString::fromStdString(Path(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void Write(const std::string& name, const QByteArray& bytes) {
    QFile f(QString::fromStdString(Path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir_;
};

TEST_F(MViewBadInput, HugeAndCutFilesShowThePlaceholderOrAThumbnailInBoundedMemory) {
  if (!Convert("-size 160x120 gradient:red-blue", "photo.jpg") || !Convert("-size 160x120 plasma:", "photo.png"))
    GTEST_SKIP() << "ImageMagick convert missing";
  const QByteArray jpeg = Read("photo.jpg"), png = Read("photo.png");
  Write("huge.png", PngClaiming(30000, 30000));
  Write("huge.jpg", JpegClaiming(jpeg, 65535, 65535));
  Write("cut.jpg", jpeg.left(jpeg.size() / 2));
  Write("cut.png", png.left(png.size() / 2));
  Write("header.png", png.left(33));  // signature and IHDR only
  Write("empty.jpg", QByteArray());
  struct Case {
    const char* file;
    bool thumbnail;  // a thumbnail of the picture (else the placeholder)
  };
  const Case cases[] = {
      {"huge.png", false},   {"huge.jpg", false},  {"cut.jpg", false},  {"cut.png", false},
      {"header.png", false}, {"empty.jpg", false}, {"photo.jpg", true}, {"photo.png", true},
  };
  auto v = std::make_unique<TDorozUvMView>();
  v->resize(500, 300);
  v->show();
  v->SetStoreType(ietThumb);
  v->SetThreadPoolSize(0);
  int index = 0;
  for (const Case& c : cases) {
    v->InsertEntry(index);
    v->SetEntryFileName(index, Path(c.file));
    ++index;
  }
  std::vector<int> wrong;
  v->OnWrongImage = [&](TDorozUvMView*, TIEBitmap*, int idx, bool&) { wrong.push_back(idx); };
  const int64_t before = PeakResidentKiB();
  for (int i = 0; i < index; ++i) {
    const Case& c = cases[i];
    const size_t failures = wrong.size();
    EXPECT_EQ(v->LoadEntry(i), c.thumbnail) << c.file;
    EXPECT_EQ(wrong.size(), failures + (c.thumbnail ? 0 : 1)) << c.file;
    TIEBitmap* b = v->GetEntryBitmap(i);
    ASSERT_NE(b, nullptr) << c.file;
    EXPECT_LE(b->Width(), 100) << c.file;
    EXPECT_LE(b->Height(), 100) << c.file;
    if (!c.thumbnail) {
      EXPECT_EQ(b->GetPixelRGB(0, 0), (TRGB{255, 255, 255})) << c.file << ": the placeholder is white";
    }
  }
  // 65,535 x 65,535 decoded at an eighth would be 8,192 x 8,192 (192 MiB of
  // 24-bit pixels), at full size 12 GiB; 30,000 x 30,000 is 2.5 GiB.
  EXPECT_LT(PeakResidentKiB() - before, 1024 * 1024) << "KiB";
  v->grab();  // every cell draws

  // The same files loaded in the background: each record gets its own
  // thumbnail or placeholder, and the failures reach the handler on the
  // GUI thread.
  auto b = std::make_unique<TDorozUvMView>();
  b->resize(500, 300);
  b->show();
  b->SetGridWidth(-1);  // every cell in sight
  b->SetStoreType(ietThumb);
  b->SetThreadPoolSize(2);
  for (int i = 0; i < index; ++i) {
    b->InsertEntry(i);
    b->SetEntryFileName(i, Path(cases[i].file));
  }
  std::vector<int> failed;
  b->OnWrongImage = [&](TDorozUvMView*, TIEBitmap*, int idx, bool&) { failed.push_back(idx); };
  // Each drawing requests the cells not yet loaded, as a repaint does.
  ASSERT_TRUE(endo::test::WaitFor(
      [&] {
        b->grab();
        for (int i = 0; i < index; ++i)
          if (!b->EntryCached(i)) return false;
        return true;
      },
      20000));
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, wrong);
}

TEST_F(MViewBadInput, TheMultiImageComponentKeepsEachImagesLoadParametersWithItsRecord) {
  if (!Convert("-size 64x48 xc:red", "small.jpg") || !Convert("-size 120x90 xc:blue", "large.jpg"))
    GTEST_SKIP() << "ImageMagick convert missing";
  auto v = std::make_unique<TDorozUvMView>();
  v->resize(500, 300);
  v->SetGridWidth(-1);
  v->show();
  for (int i = 0; i < 3; ++i) v->InsertEntry(i);
  v->SetEntryFileName(0, Path("small.jpg"));
  v->SetEntryFileName(1, Path("large.jpg"));
  v->SetEntryFileName(2, Path("large.jpg"));
  ASSERT_TRUE(v->LoadEntry(0));  // before the component: nothing kept
  TDorozUvMIO* mio = v->GetMultiIO();
  EXPECT_EQ(v->GetMultiIO(), mio);
  EXPECT_EQ(mio->Owner(), v.get());
  EXPECT_EQ(mio->Params(0), nullptr);
  ASSERT_TRUE(v->LoadEntry(1));
  ASSERT_NE(mio->Params(1), nullptr);
  EXPECT_EQ(mio->Params(1)->JPEGOriginalWidth, 120);
  // Loaded in the background: the record gets its own parameters.
  v->SetThreadPoolSize(2);
  ASSERT_TRUE(endo::test::WaitFor(
      [&] {
        v->grab();
        return v->EntryCached(2);
      },
      20000));
  ASSERT_NE(mio->Params(2), nullptr);
  EXPECT_EQ(mio->Params(2)->JPEGOriginalHeight, 90);
  // An insertion moves the parameters with their images.
  v->InsertEntry(0);
  EXPECT_EQ(mio->Params(0), nullptr);
  ASSERT_NE(mio->Params(2), nullptr);
  EXPECT_EQ(mio->Params(2)->JPEGOriginalWidth, 120);
  EXPECT_EQ(mio->Params(4), nullptr) << "outside the list";
  EXPECT_EQ(mio->Params(-1), nullptr);
}

}  // namespace
