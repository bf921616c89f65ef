// The simulated card library: configuration, no card, conversion into every
// block format, BMP files, live drawing, masks and sequences.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/core/ini_file.h"
#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "platform/okcard/okapi.h"
#include "platform/okcard/okcard_config.h"
#include "platform/okcard/okcard_frames.h"
#include "platform/okcard/okcard_sim.h"
#include "tests/support/key_store_fixture.h"
#include "tests/support/replace_watch.h"
#include "tests/support/test_support.h"

using namespace endo::okcard;

namespace {

// Fixture for the tests that open a board. ENDO_OKCARD is cleared before and after each test, so a
// card named in the shell or by an earlier test cannot decide what okOpenBoard finds. Tests do not
// close their boards themselves; TearDown does it for them, also after a failed ASSERT has left
// the test body early.
class OkCardTest : public endo::test::KeyStoreFolderTest {
 protected:
  void SetUp() override {
    KeyStoreFolderTest::SetUp();
    qunsetenv("ENDO_OKCARD");
  }
  // Boards are closed first, while the environment variable and whatever the base fixture set up
  // are still in place; the base class is torn down last, the reverse of SetUp.
  void TearDown() override {
    CloseAllBoards();
    qunsetenv("ENDO_OKCARD");
    KeyStoreFolderTest::TearDown();
  }
  // Puts the card's description into the environment and opens the board it names, returning 0
  // when none opens. The variable stays set until TearDown or the next Open, so a test that wants
  // a second card calls CloseAllBoards and then Open again. The index that okOpenBoard may write
  // is dropped here.
  OkHandle Open(const char* config) {
    qputenv("ENDO_OKCARD", config);
    int32_t index = -1;
    return okOpenBoard(&index);
  }
};

// A block over a vector of its own size.
struct Block {
  // The sign of the height carries the row order, so it goes unchanged into iHeight, while the
  // vector's size uses its absolute value: 64 by -48 in 8 bits gives 48 rows of RowBytes(64,
  // StoredBits(code, 8)) bytes. The vector is the first member and therefore exists before info
  // takes its address. A copied Block would still point into the vector of the original, so blocks
  // are built in place and not copied.
  Block(int width, int height, int code, int bits)
      : bytes(static_cast<size_t>(RowBytes(width, StoredBits(code, bits)) * std::abs(height))) {
    info.iWidth = width;
    info.iHeight = height;
    info.iFormType = static_cast<int16_t>(code);
    info.iBitCount = static_cast<int16_t>(bits);
    info.lpBits = bytes.data();
    // The stated size is the exact need with no spare bytes, which lets a test make the block too
    // small by taking away a single one.
    info.dwBufferSize = static_cast<uint32_t>(bytes.size());
  }
  std::vector<uint8_t> bytes;
  OkBlockInfo info;
};

}  // namespace

// Checks the settings parser alone, without a board. The bare word gives the defaults that other
// tests rely on: a 768 by 576 frame in format 4 with 32 bits.
TEST(OkCardConfig, ReadsSettingsAndRefusesBadOnes) {
  CardConfig config;
  ASSERT_TRUE(ParseCardConfig(QStringLiteral("simulated"), &config));
  EXPECT_EQ(config.width, 768);
  EXPECT_EQ(config.height, 576);
  EXPECT_EQ(config.formatCode, 4);
  EXPECT_EQ(config.bits, 32);
  // The same config object is parsed into again, so each setting named here has to replace the
  // earlier value. The text also shows what spelling is accepted: a capital in the first word,
  // spaces after the semicolons and a comma-separated list for fail.
  ASSERT_TRUE(ParseCardConfig(
      QStringLiteral("Simulated; type=2070; format=2; bits=16; width=320; height=240; masks=0; buffer=0; "
                     "lost=25; fail=okCaptureToScreen,okSaveImageFile"),
      &config));
  EXPECT_EQ(config.typeCode, 2070);
  EXPECT_EQ(config.formatCode, 2);
  EXPECT_EQ(config.width, 320);
  EXPECT_FALSE(config.masks);
  EXPECT_EQ(config.bufferFrames, 0);
  EXPECT_EQ(config.lostAfterFrames, 25);
  EXPECT_EQ(config.failing, QStringList({QStringLiteral("okCaptureToScreen"), QStringLiteral("okSaveImageFile")}));

  // Each text breaks one rule: no card or an unknown one, a size out of range or not a number, a
  // format and bit count that do not belong together, an unknown setting, a setting without a
  // value, or a negative count.
  const char* refused[] = {"",
                           "real",
                           "simulated;width=8",
                           "simulated;width=99999",
                           "simulated;height=abc",
                           "simulated;format=2;bits=32",
                           "simulated;format=9;bits=8",
                           "simulated;colour=1",
                           "simulated;width",
                           "simulated;buffer=-1",
                           "simulated;lost=-1"};
  for (const char* text : refused) {
    CardConfig unchanged;
    // 100 is neither the default width of 768 nor a width in the texts. If a refused text reset
    // the config or wrote its width before failing, the check below would see a value other than
    // 100.
    unchanged.width = 100;
    EXPECT_FALSE(ParseCardConfig(QString::fromLatin1(text), &unchanged)) << text;
    EXPECT_EQ(unchanged.width, 100) << text;
  }
}

TEST_F(OkCardTest, TheKeyStoreChoosesTheCardWhenTheEnvironmentDoesNot) {
  int32_t index = -1;
  // With neither the environment nor the key store naming a card, opening gives 0. Without this
  // step the later success would not prove that the key store made the difference.
  EXPECT_EQ(okOpenBoard(&index), 0);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(QStringLiteral("Software\\Endo\\OkCard"), true));
  registry.WriteString(QStringLiteral("Card"), QStringLiteral("simulated;type=3030"));
  // The board is opened while the registry object still holds its key open, so the written value
  // must be visible to other readers at once. Type 3030 differs from the default 1030, which shows
  // that the settings text was read and not just the card's name.
  const OkHandle board = okOpenBoard(&index);
  ASSERT_NE(board, 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(okGetTypeCode(board, nullptr), 3030);
}

TEST_F(OkCardTest, WithoutACardEveryCallFails) {
  // A non-null address and a size of 99 go in, so the size of 0 afterwards must have been written
  // by the failing call and cannot be left over from the caller.
  void* address = reinterpret_cast<void*>(1);
  uint32_t size = 99;
  EXPECT_FALSE(okGetAvailBuffer(&address, &size));
  EXPECT_EQ(size, 0u);
  int32_t index = -1;
  EXPECT_EQ(okOpenBoard(&index), 0);
  // The reason is read straight after the failed open. The calls below fail for another reason, a
  // handle of 0, and leave kOkErrorBadHandle as the last error.
  EXPECT_EQ(okGetLastError(), kOkErrorNoCard);
  const OkHandle none = 0;
  OkRect rect{0, 0, -1, 0};
  Block block(8, 8, kFormatRgb, 32);
  EXPECT_EQ(okGetTypeCode(none, nullptr), 0);
  EXPECT_EQ(okSetTargetRect(none, kOkTargetScreen, &rect), 0);
  EXPECT_EQ(okCaptureToScreen(none), 0);
  EXPECT_EQ(okConvertRect(none, &block.info, 0, -1, 0, 1), 0);
  EXPECT_EQ(okSaveImageFile(none, "x.bmp", 0, &block.info, 0, 1), 0);
  EXPECT_FALSE(okStopCapture(none));
  EXPECT_EQ(okGetLastError(), kOkErrorBadHandle);
}

TEST_F(OkCardTest, NamedCallsFailAndTheRestWork) {
  // The fail setting breaks calls by name, which lets a caller's error paths be tested on a board
  // that otherwise works.
  const OkHandle board = Open("simulated;fail=okCaptureToScreen,okConvertRect");
  ASSERT_NE(board, 0);
  QWidget window;
  window.resize(800, 600);
  EXPECT_TRUE(okSetToWndRect(board, &window));
  EXPECT_EQ(okCaptureToScreen(board), 0);
  EXPECT_EQ(okGetLastError(), kOkErrorFailed);
  // The block has the size of the default frame and a format that converts in other tests, so the
  // refusal comes from the fail list and not from a bad argument.
  Block block(768, -576, kFormatRgb, 32);
  EXPECT_EQ(okConvertRect(board, &block.info, 0, -1, 0, 1), 0);
  EXPECT_EQ(okGetTypeCode(board, nullptr), 1030);
}

// Every block format against the test frame, both row orders.
TEST_F(OkCardTest, ConvertsTheFrameIntoEveryFormat) {
  // A small frame keeps the pixel by pixel comparison cheap over six formats and two row orders.
  const OkHandle board = Open("simulated;width=64;height=48");
  ASSERT_NE(board, 0);
  const QImage frame = SimulatedFrame(board);
  ASSERT_EQ(frame.size(), QSize(64, 48));
  const std::pair<int, int> formats[] = {{kFormatGrey, 8},   {kFormatRgb565, 16}, {kFormatRgb555, 16},
                                         {kFormatRgb332, 8}, {kFormatRgb, 24},    {kFormatRgb, 32}};
  for (auto [code, bits] : formats) {
    // BlockToImage takes the row order from the sign of the height, so the image is upright for
    // both signs and can be compared with the same frame.
    for (int sign : {1, -1}) {
      Block block(64, sign * 48, code, bits);
      ASSERT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 1) << code << " " << bits;
      const QImage image = BlockToImage(block.info);
      ASSERT_EQ(image.size(), QSize(64, 48));
      // Differing pixels are counted and checked once. An expectation for each pixel would print
      // up to 64 * 48 = 3072 failures for a single broken format.
      int wrong = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) wrong += image.pixel(x, y) != QuantizeColor(frame.pixel(x, y), code, bits);
      EXPECT_EQ(wrong, 0) << code << " " << bits << " sign " << sign;
    }
  }
  // Row order: with a negative height the first stored row is the bottom one
  // (grey ramp), with a positive height the top one (white bar).
  Block up(64, -48, kFormatGrey, 8), down(64, 48, kFormatGrey, 8);
  okConvertRect(board, &up.info, 0, kOkTargetScreen, 0, 1);
  okConvertRect(board, &down.info, 0, kOkTargetScreen, 0, 1);
  EXPECT_EQ(up.bytes[0], 0);
  EXPECT_EQ(down.bytes[0], 255);
}

TEST_F(OkCardTest, ConvertRefusesABlockThatDoesNotHoldItsSize) {
  const OkHandle board = Open("simulated");
  Block block(768, -576, kFormatRgb, 32);
  // One byte short is enough for a refusal. The size is restored before the next change, and so is
  // the bit count, so each refusal has a single cause.
  block.info.dwBufferSize -= 1;
  EXPECT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 0);
  EXPECT_EQ(okGetLastError(), kOkErrorBadArgument);
  block.info.dwBufferSize += 1;
  block.info.iBitCount = 16;  // format 4 has no 16 bits
  EXPECT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 0);
  block.info.iBitCount = 32;
  block.info.lpBits = nullptr;
  EXPECT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 0);
}

TEST_F(OkCardTest, MirrorFlipsTheConvertedFrame) {
  const OkHandle board = Open("simulated;width=64;height=48");
  const QImage frame = SimulatedFrame(board);
  // The value 3 asks for both directions at once, hence the comparison with an image mirrored
  // horizontally and vertically. The frame is taken before the setting is made and serves as the
  // unmirrored original.
  okSetConvertParam(board, kOkConvertMirror, 3);
  Block block(64, 48, kFormatRgb, 32);
  ASSERT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 1);
  EXPECT_EQ(BlockToImage(block.info), frame.mirrored(true, true));
}

TEST_F(OkCardTest, SavedFilesReadBackAsTheBlock) {
  const OkHandle board = Open("simulated;width=40;height=30");
  const std::pair<int, int> formats[] = {{kFormatGrey, 8},   {kFormatRgb565, 16}, {kFormatRgb555, 16},
                                         {kFormatRgb332, 8}, {kFormatRgb, 24},    {kFormatRgb, 32}};
  // The six formats are saved under the same name, so from the second one on each save also
  // replaces a file of another format.
  const QString path = dir_.path() + QStringLiteral("/temp.bmp");
  for (auto [code, bits] : formats) {
    Block block(40, 30, code, bits);
    ASSERT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 1);
    ASSERT_EQ(okSaveImageFile(board, path.toUtf8().constData(), 0, &block.info, 0, 1), 1);
    QImage read(path, "BMP");
    ASSERT_FALSE(read.isNull()) << code << " " << bits;
    // Readers widen 5 and 6 bit channels by their own rounding.
    const QImage want = BlockToImage(block.info);
    int worst = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const QRgb a = read.pixel(x, y), b = want.pixel(x, y);
        // Keeps the largest difference found in a single channel of a single pixel. An average
        // could hide a few badly wrong pixels.
        worst = std::max(
            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    // A 5 bit channel has 32 levels, so neighbouring levels lie about 256 / 32 = 8 apart, and a
    // reader that rounds differently stays within one step. The formats stored in 8, 24 or 32 bits
    // must read back exactly.
    EXPECT_LE(worst, bits == 16 ? 8 : 0) << code << " " << bits;
  }
  // A folder that does not exist: failure, no file.
  Block block(40, 30, kFormatRgb, 32);
  EXPECT_EQ(
      okSaveImageFile(board, (dir_.path() + QStringLiteral("/no/temp.bmp")).toUtf8().constData(), 0, &block.info, 0, 1),
      0);
}

// Saving over an earlier picture replaces it in one step: the folder never
// lacks the file, and afterwards it holds the new picture.
TEST_F(OkCardTest, SavingOverAnEarlierPictureNeverLeavesTheNameEmpty) {
  const OkHandle board = Open("simulated;width=40;height=30");
  const QString path = dir_.path() + QStringLiteral("/temp.bmp");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The old content is no BMP, so an image of 40 by 30 read from this name afterwards can only
  // come from the new save.
  old.write("an earlier picture");
  old.close();
  // The watch must start after the old file is in place and before the save, because it reports
  // whether the name disappeared in between. Ready is asserted first, since a watch that never
  // started would report nothing and let the test pass.
  endo::test::ReplaceWatch watch(QFile::encodeName(dir_.path()).toStdString(), "temp.bmp");
  ASSERT_TRUE(watch.Ready());
  Block block(40, 30, kFormatRgb, 24);
  ASSERT_EQ(okConvertRect(board, &block.info, 0, kOkTargetScreen, 0, 1), 1);
  ASSERT_EQ(okSaveImageFile(board, path.toUtf8().constData(), 0, &block.info, 0, 1), 1);
  EXPECT_EQ(QImage(path, "BMP").size(), QSize(40, 30));
  EXPECT_FALSE(watch.NameWasGone()) << "the earlier picture was removed before the new one took its name";
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList({"temp.bmp"})) << "no temporary left";
}

TEST_F(OkCardTest, DrawsLiveAtTheTargetAndStops) {
  const OkHandle board = Open("simulated;width=64;height=48");
  QWidget window;
  window.resize(200, 150);
  window.show();
  ASSERT_TRUE(okSetToWndRect(board, &window));
  // A right edge of -1 turns the call into a query: the rectangle is not set but filled in. For
  // the source it returns the frame's size, 64 by 48.
  OkRect query{0, 0, -1, 0};
  ASSERT_EQ(okSetTargetRect(board, kOkTargetSource, &query), 1);
  EXPECT_EQ(query.right, 64);
  EXPECT_EQ(query.bottom, 48);
  // The target rectangle is given in screen coordinates, so the point is mapped from the window
  // first. The view then sits at (10, 20) in the window, wherever the window was placed on the
  // screen.
  const QPoint origin = window.mapToGlobal(QPoint(10, 20));
  OkRect target{origin.x(), origin.y(), origin.x() + 64, origin.y() + 48};
  ASSERT_EQ(okSetTargetRect(board, kOkTargetScreen, &target), 1);
  ASSERT_EQ(okCaptureToScreen(board), 1);
  EXPECT_EQ(okGetCaptureStatus(board, 0), 1);
  QWidget* view = SimulatedLiveView(board);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->geometry(), QRect(10, 20, 64, 48));
  EXPECT_TRUE(view->isVisible());
  const QImage first = SimulatedFrame(board);
  // A frame that differs from the first shows that the picture is running; a still picture would
  // let the wait end without success.
  EXPECT_TRUE(endo::test::WaitFor([&] { return SimulatedFrame(board) != first; }));
  ASSERT_TRUE(okStopCapture(board));
  EXPECT_EQ(okGetCaptureStatus(board, 0), 0);
  // The view pointer taken during the live run is used again here, so stopping has to hide the
  // view and not delete it.
  EXPECT_FALSE(view->isVisible());
}

TEST_F(OkCardTest, TheSignalGoesAfterTheFramesOfEveryLiveRun) {
  // With lost=3 a live run ends by itself after its third frame, with no call to okStopCapture.
  const OkHandle board = Open("simulated;width=64;height=48;lost=3");
  QWidget window;
  window.show();
  ASSERT_TRUE(okSetToWndRect(board, &window));
  // The second run shows that the frame count starts again at zero. A count kept from the first
  // run would end the second one at once, and the status check after okCaptureToScreen would fail.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(okCaptureToScreen(board), 1) << run;
    EXPECT_EQ(okGetCaptureStatus(board, 0), 1) << run;
    QWidget* view = SimulatedLiveView(board);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible()) << run;
    EXPECT_TRUE(endo::test::WaitFor([&] { return okGetCaptureStatus(board, 0) == 0; })) << run;
    EXPECT_FALSE(view->isVisible()) << run;
  }
}

TEST_F(OkCardTest, MasksBlackenTheLivePicture) {
  const OkHandle board = Open("simulated;width=64;height=48");
  QWidget window;
  window.resize(64, 48);
  window.show();
  okSetToWndRect(board, &window);
  // A query returns 0 while masks are off, and -1 on a card that has none, as the end of the test
  // shows. Callers must keep the two answers apart.
  EXPECT_EQ(okEnableMask(board, kOkQuery), 0);
  const OkRect hidden{0, 0, 10, 10};
  ASSERT_EQ(okSetMaskRect(board, &hidden, kOkMaskHide), 1);
  // The pattern holds one byte for each pixel of a 10 by 10 rectangle, row after row, and a
  // nonzero byte is ink. Starting from zeros means that any ink found later was put there by
  // okSetTextTo.
  std::vector<uint8_t> pattern(100, 0);
  ASSERT_EQ(okSetTextTo(board, pattern.data(), 10, 10, "Arial", "OK", 2), 1);
  const OkRect patterned{20, 0, 30, 10};
  ASSERT_EQ(okSetMaskRect(board, &patterned, 0, pattern.data()), 1);
  okEnableMask(board, 1);
  ASSERT_EQ(okCaptureToScreen(board), 1);
  const QImage shot = SimulatedLiveView(board)->grab().toImage();
  EXPECT_EQ(shot.pixel(5, 5), qRgb(0, 0, 0));                        // on the white bar
  EXPECT_EQ(shot.pixel(15, 5), SimulatedFrame(board).pixel(15, 5));  // not masked
  // The text's ink is masked, the rest of its rectangle shows (bars 2 and 3).
  int inked = 0;
  for (int i = 0; i < 100; ++i) {
    // Index i turns into a column and a row of the rectangle that starts at x = 20: for i = 37 the
    // pixel is x = 27, y = 3.
    const QRgb pixel = shot.pixel(20 + i % 10, i / 10);
    inked += pattern[i] != 0;
    EXPECT_EQ(pixel, pattern[i] ? qRgb(0, 0, 0) : SimulatedFrame(board).pixel(20 + i % 10, i / 10)) << i;
  }
  // The loop above would also pass with a pattern that is all ink or has none, proving nothing
  // about the text. These limits demand a real mixture.
  EXPECT_GT(inked, 5);
  EXPECT_LT(inked, 95);
  const OkHandle plain = board;
  // Masks are switched off while the live picture runs, and the pixel that was black shows the
  // white bar again, so a mask covers the picture without changing the frame.
  okEnableMask(plain, 0);
  EXPECT_EQ(SimulatedLiveView(board)->grab().toImage().pixel(5, 5), qRgb(255, 255, 255));
  // A card without masks says so.
  CloseAllBoards();
  EXPECT_EQ(okEnableMask(Open("simulated;masks=0"), kOkQuery), -1);
}

TEST_F(OkCardTest, SequenceCallsTheProceduresPerFrameThenEnds) {
  const OkHandle board = Open("simulated;width=32;height=32;buffer=4");
  EXPECT_EQ(okCaptureSequence(board, 0, 0), 1);
  uint32_t frameBytes = 0;
  const int32_t frames = okGetBufferSize(board, nullptr, &frameBytes);
  EXPECT_EQ(frames, 4);
  // One frame takes 32 * 32 pixels of 4 bytes, 4096 in all, because the card captures in 32 bits
  // by default.
  EXPECT_EQ(frameBytes, 32u * 32u * 4u);
  std::vector<int32_t> seen;
  int starts = 0, ends = 0;
  // The three procedures are called at the start, for each frame with its number, and at the end.
  // They hold references to local variables, so the wait below also keeps those alive until the
  // end procedure has run.
  ASSERT_TRUE(okSetSeqCallback(
      board, [&](OkHandle) { return ++starts, true; },
      [&](OkHandle, int32_t n) {
        seen.push_back(n);
        return 1;
      },
      [&](OkHandle b) {
        ++ends;
        // The end procedure removes the procedures while it is itself running, so the library must
        // not touch its stored copy in a way that breaks once they are replaced.
        return okSetSeqCallback(b, {}, {}, {});
      }));
  ASSERT_EQ(okCaptureTo(board, kOkTargetBuffer, 0, frames), 1);
  EXPECT_TRUE(endo::test::WaitFor([&] { return ends == 1; }));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(okGetCaptureStatus(board, 0), 0);
  // Without a frame store there is no sequence.
  CloseAllBoards();
  const OkHandle bare = Open("simulated;buffer=0");
  EXPECT_EQ(okCaptureSequence(bare, 0, 0), -1);
  EXPECT_EQ(okCaptureTo(bare, kOkTargetBuffer, 0, 1), 0);
}

TEST_F(OkCardTest, TheSettingsDialogChangesTheCaptureFormat) {
  const OkHandle board = Open("simulated");
  endo::ScopedModalHandler modal;
  // The handler stands in for the user: it picks a format and accepts. It must be in place before
  // the dialog opens, because okOpenSetParamDlg returns only when the dialog is closed.
  modal.OnShow = [](QDialog* dialog) {
    auto* format = dialog->findChild<QComboBox*>(QStringLiteral("Format"));
    format->setCurrentIndex(format->findText(QStringLiteral("RGB 565")));
    return static_cast<int>(QDialog::Accepted);
  };
  QWidget window;
  ASSERT_EQ(okOpenSetParamDlg(board, &window), 1);
  // The format query packs two values into one number, the bit count in the upper 16 bits and the
  // format code in the lower ones.
  EXPECT_EQ(okSetCaptureParam(board, kOkCaptureFormat, kOkQuery), (16 << 16) | kFormatRgb565);
}
