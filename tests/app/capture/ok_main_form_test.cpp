// The OK-card window over the simulated card: no card, live and freeze,
// captures in every shape, the memory block, OkDemo.ini and the function
// keys.
#include "app/capture/ok_main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <cstring>

#include "app/capture/cap_form.h"
#include "app/capture/foot_switch.h"
#include "app/data/own_files.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/modal.h"
#include "platform/okcard/okcard_frames.h"
#include "platform/okcard/okcard_sim.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

// 100 frames of 40 ms, on a machine busy on every core.
constexpr int kSignalGoesWithinMs = 60000;
// Expected not only without a card but also when a card is there and its live start fails. The
// bytes are UTF-8, so comparisons go through QString::fromUtf8.
constexpr char kNoCard[] = "OK系列采集卡安装错误或系统颜色制式有误，请检查！";

// Starts each test with the simulated card configured and one saved examination. The card lives in
// endo::app::OkCard(), outside the window, and survives the window's deletion, so a test that
// wants another card must delete the window, call ReleaseOkCard() and set ENDO_OKCARD before the
// next Open().
class OkMainFormTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    qputenv("ENDO_OKCARD", "simulated");
    id_ = NewSavedExamination();
  }
  // The window goes first, while the card it shows still exists; then the card and the foot switch
  // reader, which are global and would leak into the next test. If the test has already deleted
  // the window, frm_ is null and the delete does nothing.
  void TearDown() override {
    delete frm_.data();
    endo::app::ReleaseOkCard();
    endo::app::SetFootSwitchStatusReader({});
    qunsetenv("ENDO_OKCARD");
    MainFormFixture::TearDown();
  }
  // The new window has no parent, and frm_ remembers just the latest one. A test that opens a
  // second window has to delete or close the first itself, or TearDown will not reach it.
  TmainFrm* Open() {
    frm_ = new TmainFrm;
    frm_->show();
    frm_->activateWindow();
    // The activation event runs FormActivate; without one, run it here.
    if (!endo::test::WaitFor([&] { return frm_->isActiveWindow(); }, 1000)) frm_->FormActivate();
    QCoreApplication::processEvents();
    return frm_;
  }
  // Call this before Open(): the window takes the shape over when it is activated, so a later
  // change to Sys.ini has no effect until the next activation. The bounds matter for shape "4",
  // the crop, and may be given in either order: x0=300 with x1=100 is a strip 200 pixels wide.
  void WriteShape(const QString& shape, int x0 = 0, int x1 = 768, int y0 = 0, int y1 = 576) {
    TIniFile ini(folder_ + QStringLiteral("Sys.ini"));
    ini.WriteString(QStringLiteral("picture"), QStringLiteral("size"), shape);
    ini.WriteInteger(QStringLiteral("picture"), QStringLiteral("x0"), x0);
    ini.WriteInteger(QStringLiteral("picture"), QStringLiteral("x1"), x1);
    ini.WriteInteger(QStringLiteral("picture"), QStringLiteral("y0"), y0);
    ini.WriteInteger(QStringLiteral("picture"), QStringLiteral("y1"), y1);
  }
  // Sorted by RESIM_NO, so that back() is the still stored last; the tests rely on this to find
  // the picture they have just taken.
  QStringList PicData() {
    return Column(QStringLiteral("select PicData from image1 where protokol=:name order by RESIM_NO"), id_);
  }
  // A missing or unreadable file gives a null image, whose size fails the tests' size checks.
  QImage Stored(const QString& name) { return QImage(folder_ + QStringLiteral("Picture/") + id_ + '/' + name); }
  // Directories are listed too, so a stray subfolder counts as something left behind, just like a
  // stray file.
  QStringList FilesOfExam() {
    return QDir(folder_ + QStringLiteral("Picture/") + id_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QString id_;
  QPointer<TmainFrm> frm_;
};

// Every way to ask the window for a still.
std::vector<std::pair<const char*, std::function<void()>>> StillTriggers(TmainFrm* frm) {
  // The lambdas hold the plain window pointer, so they may run only while that window exists. The
  // names serve as failure messages.
  return {
      {"Space", [frm] { Key(frm, Qt::Key_Space); }},
      {"menu", [frm] { frm->SingleCapTo->trigger(); }},
      {"foot switch", [frm] { PressFootSwitch(frm->Edit1); }},
  };
}

// Each channel is judged by itself and alpha is ignored: with the default tolerance a red value
// off by 24 passes and one off by 25 fails, even if green and blue match exactly. Used for stored
// pictures; frozen ones are compared exactly.
bool Near(QRgb a, QRgb b, int tolerance = 24) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace

TEST_F(OkMainFormTest, RefusesWithoutAnIdAndReusesTheWindowByName) {
  // Answers modal dialogs at once, so that the click returns instead of waiting for a user.
  endo::ScopedModalHandler modal(QDialog::Rejected);
  form_->Edit6->clear();
  form_->SpeedButton3Click();
  EXPECT_EQ(messages_.Texts().value(0), QStringLiteral("无采集患者信息，请先录入患者信息！"));
  EXPECT_EQ(endo::Application()->FindComponent(QStringLiteral("mainfrm")), nullptr);

  form_->Edit6->setText(id_);
  modal.OnShow = [](QDialog* dialog) {
    EXPECT_EQ(dialog->objectName(), QStringLiteral("mainFrm"));
    return static_cast<int>(QDialog::Rejected);
  };
  form_->SpeedButton3Click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  // The component is found although the window is named "mainFrm": the lookup ignores case. The
  // second click must show this same object, not another window of that name.
  QWidget* first = endo::Application()->FindComponent(QStringLiteral("mainfrm"));
  ASSERT_NE(first, nullptr);
  form_->SpeedButton3Click();
  EXPECT_EQ(modal.Shown().back(), first);
  // This window was made by the button and not by Open(), so TearDown does not know of it.
  delete first;
}

TEST_F(OkMainFormTest, SkinnedWindowGivesItsMenuBarStyleSheetUpUntilUnskinned) {
  TmainFrm* frm = Open();
  const QString sheet = frm->MainMenu1->styleSheet();
  // With an empty sheet at the start, both later checks, that it is given up and that it comes
  // back, would prove nothing.
  ASSERT_FALSE(sheet.isEmpty());
  // The other tests see the skin manager as they found it.
  const bool hadManager = SkinManager != nullptr;
  const bool wasActive = hadManager && SkinManager->Active;
  auto skin = std::make_unique<TSkinData>();
  skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  skin->Loaded();
  ASSERT_NE(SkinManager, nullptr);
  SkinManager->Active = true;
  SkinManager->SkinWindow(frm);
  ASSERT_NE(SkinManager->FindFormSkin(frm), nullptr);
  TWinSkinMenu* bar = endo::skin::FindSkinMenu(frm->MainMenu1);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(frm->MainMenu1->styleSheet().isEmpty());
  ASSERT_EQ(bar->Buttons().size(), 6u);
  EXPECT_EQ(bar->FindAccelButton(QLatin1Char('f'))->Command, frm->Freeze);
  skin.reset();  // the component goes, and its skins with it
  EXPECT_EQ(frm->MainMenu1->styleSheet(), sheet);
  // A manager that was there before gets its old Active value back; one that came into being with
  // this test's skin is freed.
  if (hadManager) {
    SkinManager->Active = wasActive;
  } else {
    FreeSkinManager();
  }
}

// The window is borderless, black and without text, also under a skin,
// which gives the forms it dresses its own face colour.
TEST_F(OkMainFormTest, IsABorderlessBlackWindowWithoutText) {
  qunsetenv("ENDO_OKCARD");  // no card: nothing drawn over the window
  const bool hadManager = SkinManager != nullptr;
  const bool wasActive = hadManager && SkinManager->Active;
  for (const bool skinned : {false, true}) {
    SCOPED_TRACE(skinned ? "skinned" : "plain");
    TmainFrm* frm = Open();
    std::unique_ptr<TSkinData> skin;
    if (skinned) {
      skin = std::make_unique<TSkinData>();
      skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
      skin->Loaded();
      ASSERT_NE(SkinManager, nullptr);
      SkinManager->Active = true;
      SkinManager->SkinWindow(frm);
      ASSERT_NE(SkinManager->FindFormSkin(frm), nullptr);
    }
    EXPECT_TRUE(frm->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frm->windowTitle().isEmpty()) << frm->windowTitle().toStdString();
    // The native window carries a title of its own, so it is checked apart from the widget's.
    ASSERT_NE(frm->windowHandle(), nullptr);
    EXPECT_TRUE(frm->windowHandle()->title().isEmpty()) << frm->windowHandle()->title().toStdString();
    const QImage shot = frm->grab().toImage();
    const int top = frm->MainMenu1->geometry().bottom() + 1;
    int black = 0;
    int samples = 0;
    // The grid begins 30 pixels below the menu bar and keeps 30 pixels off the other edges, away
    // from the border and the rounded corners. In a window 792 pixels wide x runs 30, 80 and so on
    // to 730, which makes 15 columns.
    for (int y = top + 30; y < shot.height() - 30; y += 50) {
      for (int x = 30; x < shot.width() - 30; x += 50) {
        ++samples;
        if (Near(shot.pixel(x, y), qRgb(0, 0, 0), 8)) ++black;
      }
    }
    // Guards the next check: with no samples at all, 0 black of 0 would pass.
    EXPECT_GT(samples, 50);
    EXPECT_EQ(black, samples) << "e.g. "
                              << QColor(shot.pixel(shot.width() / 2, shot.height() / 2)).name().toStdString();
    // Left to its scope, the skin would be destroyed after the window it dresses; here it goes
    // while the window still exists.
    skin.reset();
    delete frm;
  }
  if (hadManager) {
    SkinManager->Active = wasActive;
  } else {
    FreeSkinManager();
  }
}

TEST_F(OkMainFormTest, WithoutACardSaysSoAndCapturesNothing) {
  qunsetenv("ENDO_OKCARD");
  TmainFrm* frm = Open();
  EXPECT_EQ(messages_.Texts(), QStringList{QString::fromUtf8(kNoCard)});
  frm->SingleCapToClick();
  EXPECT_TRUE(PicData().isEmpty());
  EXPECT_TRUE(frm->FrozenPicture().isNull());
  // The handlers are called directly because "Freeze" is disabled without a card, and trigger() on
  // a disabled action does nothing.
  frm->FreezeClick();  // nothing to freeze, no failure
  frm->CapToBufferClick();
  frm->S1Click();
}

TEST_F(OkMainFormTest, LiveDrawsInTheWindowAndFreezeShowsTheFrame) {
  TmainFrm* frm = Open();
  EXPECT_TRUE(messages_.Texts().isEmpty());
  const OkHandle board = endo::app::OkCard().board;
  ASSERT_NE(board, 0);
  EXPECT_TRUE(endo::app::OkCard().live);
  // The two actions take turns: while the picture is live only "Freeze" can be chosen, and once it
  // is frozen only "Active", as the checks after FreezeClick show.
  EXPECT_FALSE(frm->Active->isEnabled());
  EXPECT_TRUE(frm->Freeze->isEnabled());
  QWidget* view = endo::okcard::SimulatedLiveView(board);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), frm);
  EXPECT_EQ(view->size(), QSize(768, 576));
  EXPECT_TRUE(frm->ClientArea().contains(view->geometry()));

  frm->FreezeClick();
  // Only a freeze puts text in the title: width, height and bits per pixel of the frozen frame.
  EXPECT_EQ(frm->windowTitle(), QStringLiteral("- 768 x 576 x 32"));
  EXPECT_FALSE(endo::app::OkCard().live);
  EXPECT_TRUE(frm->Active->isEnabled());
  EXPECT_FALSE(frm->Freeze->isEnabled());
  EXPECT_EQ(frm->FrozenPicture(), endo::okcard::SimulatedFrame(board));
  // The window is 24 pixels wider than the 768 pixel frame, and the client area 20 pixels higher
  // than its 576 lines.
  EXPECT_EQ(frm->size().width(), 792);
  EXPECT_EQ(frm->ClientArea().height(), 596);
  // An empty mask contains no point either, so without this check the corner test would also pass
  // for a window that was never shaped.
  EXPECT_FALSE(frm->mask().isEmpty());
  EXPECT_FALSE(frm->mask().contains(QPoint(0, 0)));  // rounded corner
}

// The frozen block in each capture format against the test frame.
TEST_F(OkMainFormTest, FreezeConvertsEveryCaptureFormat) {
  // The code and bits columns say how the expected colours are reduced. Format 3 is configured
  // with 15 bits but is titled and compared as 16.
  struct Case {
    const char* config;
    const char* caption;
    int code, bits;
  } cases[] = {
      {"simulated;format=2;bits=16", "- 768 x 576 x 16", 2, 16},
      {"simulated;format=3;bits=15", "- 768 x 576 x 16", 3, 16},
      {"simulated;format=5;bits=8", "- 768 x 576 x 8", 5, 8},
      {"simulated;format=1;bits=8", "- 768 x 576 x 8", 1, 8},
      {"simulated;format=4;bits=32", "- 768 x 576 x 32", 4, 32},
  };
  for (const Case& c : cases) {
    qputenv("ENDO_OKCARD", c.config);
    TmainFrm* frm = Open();
    frm->FreezeClick();
    EXPECT_EQ(frm->windowTitle(), QString::fromLatin1(c.caption)) << c.config;
    const QImage frame = endo::okcard::SimulatedFrame(endo::app::OkCard().board);
    const QImage frozen = frm->FrozenPicture();
    // Must stop the test on a mismatch, since the loop reads both images at the same coordinates.
    ASSERT_EQ(frozen.size(), frame.size()) << c.config;
    // Counts differing pixels in a sample of 83 rows by 154 columns. The comparison is exact, but
    // against the test frame reduced to the capture format, because a frame held in 8 or 16 bits
    // cannot give back the full colours.
    int wrong = 0;
    for (int y = 0; y < frame.height(); y += 7)
      for (int x = 0; x < frame.width(); x += 5)
        wrong += frozen.pixel(x, y) != endo::okcard::QuantizeColor(frame.pixel(x, y), c.code, c.bits);
    EXPECT_EQ(wrong, 0) << c.config;
    delete frm;
    endo::app::ReleaseOkCard();
  }
}

// This card type goes live through okCaptureTo and not okCaptureToScreen, as the failing cases
// further down show, so its live start and freeze are tested separately.
TEST_F(OkMainFormTest, ACard2070IsLiveOnceItsCaptureStarted) {
  qputenv("ENDO_OKCARD", "simulated;type=2070");
  TmainFrm* frm = Open();
  EXPECT_TRUE(endo::app::OkCard().live);
  EXPECT_EQ(okGetCaptureStatus(endo::app::OkCard().board, 0), 1);
  frm->FreezeClick();
  EXPECT_EQ(frm->windowTitle(), QStringLiteral("- 768 x 576 x 32"));
  EXPECT_EQ(frm->FrozenPicture(), endo::okcard::SimulatedFrame(endo::app::OkCard().board));
}

TEST_F(OkMainFormTest, ShapesGiveTheirPictureSizes) {
  // Shapes 1 to 3 give 768 x 576 from these frames, smaller or larger ones included. The crop
  // takes its size from its bounds: 300 and 100 give a width of 200, while 700 to 900 is cut at
  // the frame's right edge, 768 - 700 = 68, and 500 to 700 at its lower edge, 576 - 500 = 76.
  struct Case {
    const char* config;
    const char* shape;
    int x0, x1, y0, y1;
    QSize size;
  } cases[] = {
      {"simulated", "1", 0, 768, 0, 576, {768, 576}},
      {"simulated;width=640;height=480", "2", 0, 768, 0, 576, {768, 576}},
      {"simulated;width=1024;height=600", "3", 0, 768, 0, 576, {768, 576}},
      {"simulated", "4", 300, 100, 50, 250, {200, 200}},
      {"simulated", "4", 700, 900, 500, 700, {68, 76}},  // clipped to the frame
  };
  // All cases store into the same examination, so the expected number of rows grows by one with
  // each case.
  int rows = 0;
  for (const Case& c : cases) {
    qputenv("ENDO_OKCARD", c.config);
    WriteShape(QString::fromLatin1(c.shape), c.x0, c.x1, c.y0, c.y1);
    TmainFrm* frm = Open();
    frm->SingleCapToClick();
    ASSERT_EQ(PicData().size(), ++rows) << c.config << " " << c.shape;
    const QImage picture = Stored(PicData().back());
    EXPECT_EQ(picture.size(), c.size) << c.config << " " << c.shape;
    const QImage frame = endo::okcard::SimulatedFrame(endo::app::OkCard().board);
    if (QString::fromLatin1(c.shape) == QStringLiteral("2")) {
      EXPECT_TRUE(Near(picture.pixel(2, 2), qRgb(255, 255, 255)));  // outside the circle
      EXPECT_TRUE(Near(picture.pixel(384, 100), frame.pixel(384, 100)));
      EXPECT_TRUE(Near(picture.pixel(384, 560), qRgb(0, 0, 0)));  // the extended part
    } else if (QString::fromLatin1(c.shape) == QStringLiteral("4")) {
      // The smaller bound is the crop's origin, whichever way round the pair was written. For 300,
      // 100, 50, 250 the origin is (100, 50), so picture pixel (10, 10) is frame pixel (110, 60).
      const int left = std::min(c.x0, c.x1), top = std::min(c.y0, c.y1);
      EXPECT_TRUE(Near(picture.pixel(10, 10), frame.pixel(left + 10, top + 10)));
    } else {
      EXPECT_TRUE(Near(picture.pixel(20, 20), frame.pixel(20, 20)));
    }
    EXPECT_TRUE(endo::app::OkCard().live) << "each capture ends live";
    delete frm;
    endo::app::ReleaseOkCard();
  }
}

TEST_F(OkMainFormTest, AnEmptyCropCapturesNothingAndSaysSo) {
  // Equal x bounds make the width zero although the height is the full 576.
  WriteShape(QStringLiteral("4"), 100, 100, 0, 576);
  TmainFrm* frm = Open();
  frm->SingleCapToClick();
  EXPECT_TRUE(PicData().isEmpty());
  EXPECT_EQ(messages_.Texts(), QStringList{QStringLiteral("采集区域为空，未采集图像！")});
  // The refused capture also has to return to the live picture, just as a successful one does.
  EXPECT_TRUE(endo::app::OkCard().live);
}

// Shape() shows whether an activation ran: the window opened with "4", and Sys.ini says "1" from
// then on. The first activation after the box must leave "4" in place; the next one, with no box
// before it, must read "1".
TEST_F(OkMainFormTest, ReturningFromItsOwnBoxIsNoActivation) {
  WriteShape(QStringLiteral("4"), 100, 100, 0, 576);
  TmainFrm* frm = Open();
  // An activation reads the shape again.
  WriteShape(QStringLiteral("1"));
  // The empty-crop box takes the activation away and gives it back.
  messages_.OnMessage = [&](const endo::MessageRequest&) {
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(frm, &deactivate);
    return static_cast<int>(mrOk);
  };
  frm->SingleCapToClick();
  // The handler would otherwise deactivate the window again at any later message, and it refers to
  // a local variable.
  messages_.OnMessage = nullptr;
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("采集区域为空，未采集图像！")});
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(frm, &activate);
  EXPECT_EQ(frm->Shape(), QStringLiteral("4")) << "the activation ran again";
  // Coming from another window activates.
  QApplication::sendEvent(frm, &activate);
  EXPECT_EQ(frm->Shape(), QStringLiteral("1"));
}

TEST_F(OkMainFormTest, SpaceAndTheFootSwitchCaptureAndEndLive) {
  WriteShape(QStringLiteral("1"));
  TmainFrm* frm = Open();
  for (int i = 0; i < 2; ++i) {
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(frm, &space);
    EXPECT_TRUE(endo::app::OkCard().live);
  }
  endo::app::SetFootSwitchStatusReader([] { return 32u; });
  // Polls by hand, so that the test does not depend on a timer. With the two stills taken by the
  // space key this makes the three rows expected below.
  endo::app::PollFootSwitch(frm->Edit1);
  const QStringList names = PicData();
  ASSERT_EQ(names.size(), 3);
  for (const QString& name : names) EXPECT_EQ(Stored(name).size(), QSize(768, 576)) << name.toStdString();
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

TEST_F(OkMainFormTest, EveryWayStoresOneStillFromTheLivePicture) {
  WriteShape(QStringLiteral("1"));
  TmainFrm* frm = Open();
  int expected = 0;
  for (const auto& [name, trigger] : StillTriggers(frm)) {
    trigger();
    ASSERT_EQ(PicData().size(), ++expected) << name;
    const QImage picture = Stored(PicData().back());
    ASSERT_EQ(picture.size(), QSize(768, 576)) << name;
    EXPECT_TRUE(Near(picture.pixel(20, 20), endo::okcard::SimulatedFrame(endo::app::OkCard().board).pixel(20, 20)))
        << name;
    EXPECT_TRUE(endo::app::OkCard().live) << name;
  }
  // A frame frozen from the live picture is the one stored.
  frm->FreezeClick();
  const QImage frozen = frm->FrozenPicture();
  frm->SingleCapToClick();
  ASSERT_EQ(PicData().size(), ++expected);
  EXPECT_TRUE(Near(Stored(PicData().back()).pixel(20, 20), frozen.pixel(20, 20)));
  EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('|').toStdString();
}

// Without a live picture, or with a card that cannot freeze it, the memory
// block holds black or an older frame: every way to ask for a still is
// refused in words and stores nothing, and the live start is not tried again
// on each refusal. "冻结(&F)" freezes nothing then, says so, and the window
// shows no older frame as frozen.
TEST_F(OkMainFormTest, WithoutALivePictureEveryStillIsRefusedInWords) {
  const QString noPicture = QStringLiteral("没有视频画面，无法采集图像。");
  const QString noFreeze = QStringLiteral("图像未能保存！\n采集卡未能冻结图像。");
  const QString nothingToFreeze = QStringLiteral("没有视频画面，无法冻结图像。");
  const QString freezeFails = QStringLiteral("采集卡未能冻结图像。");
  // The cases differ in where the picture is lost. If live never started, the user was told on
  // opening and "冻结(&F)" is disabled. If it started and stopped, or the card cannot freeze, the
  // action stays enabled and must explain itself when it is chosen.
  struct Case {
    const char* what;
    const char* config;  // empty: no card
    bool toldOnOpening;
    bool stops;  // the picture starts and stops later
    QString refusal;
    QString freezeRefusal;    // empty: "冻结(&F)" is disabled
    bool stillFirst = false;  // a still is taken while the picture is live
  } cases[] = {
      {"no card", "", true, false, noPicture, QString()},
      {"live start fails", "simulated;fail=okCaptureToScreen", true, false, noPicture, QString()},
      {"2070 live start fails", "simulated;type=2070;fail=okCaptureTo", true, false, noPicture, QString()},
      {"signal goes", "simulated;lost=2", false, true, noPicture, nothingToFreeze},
      // The block holds the frame of the earlier still.
      {"signal goes after a still", "simulated;lost=100", false, true, noPicture, nothingToFreeze, true},
      {"freeze fails", "simulated;fail=okConvertRect", false, false, noFreeze, freezeFails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.config)
      qputenv("ENDO_OKCARD", c.config);
    else
      qunsetenv("ENDO_OKCARD");
    // Messages and stored rows pile up over the cases, so each case looks only at what came after
    // these marks.
    const qsizetype earlier = messages_.Texts().size();
    const auto told = [&] { return messages_.Texts().mid(earlier).join(u'|').toStdString(); };
    const qsizetype before = PicData().size();
    TmainFrm* frm = Open();
    // The signal lasts the first 100 frames of each live run: the still is
    // taken within them, and the signal goes in the run the still restarts.
    if (c.stillFirst) frm->SingleCapToClick();
    // Taken after the optional first still; from here to the end of the case neither the rows nor
    // the files may change.
    const QStringList stored = PicData();
    const QStringList files = FilesOfExam();
    ASSERT_EQ(stored.size(), before + (c.stillFirst ? 1 : 0));
    if (c.stops) {
      const OkHandle board = endo::app::OkCard().board;
      // Status 0 means that the capture has stopped. Asking for a still earlier would find a live
      // picture and store it.
      ASSERT_TRUE(endo::test::WaitFor([&] { return okGetCaptureStatus(board, 0) == 0; }, kSignalGoesWithinMs));
    }
    const QStringList opening = c.toldOnOpening ? QStringList{QString::fromUtf8(kNoCard)} : QStringList{};
    ASSERT_EQ(told(), opening.join(u'|').toStdString());
    QStringList expected = opening;
    // The whole list of texts is compared after each trigger, so a second attempt at the live
    // start would show up as a repeated opening message. Without a card the list grows from one
    // text to four over the three triggers.
    for (const auto& [name, trigger] : StillTriggers(frm)) {
      trigger();
      expected << c.refusal;
      EXPECT_EQ(told(), expected.join(u'|').toStdString()) << name;
      EXPECT_EQ(PicData(), stored) << name;
    }
    EXPECT_EQ(frm->Freeze->isEnabled(), !c.freezeRefusal.isEmpty());
    const QString title = frm->windowTitle();
    // Where the action is disabled this does nothing, so no text is expected. After "signal goes"
    // it adds one, making four texts with the three refusals.
    frm->Freeze->trigger();
    if (!c.freezeRefusal.isEmpty()) expected << c.freezeRefusal;
    EXPECT_EQ(told(), expected.join(u'|').toStdString());
    const QImage shown = frm->grab(frm->ClientArea()).toImage();
    // An older frame left in the block would show at the centre or near the corner, and a freeze
    // that went through would have changed the title.
    EXPECT_EQ(shown.pixelColor(shown.rect().center()), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(frm->windowTitle(), title);
    frm->close();
    EXPECT_EQ(PicData(), stored);
    EXPECT_EQ(FilesOfExam(), files);
    EXPECT_EQ(form_->Strip()->PictureCount(), stored.size());
    // Closing only queues the window's deletion. It is carried out here so that the window is gone
    // before its card is released and the next case opens another.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    endo::app::ReleaseOkCard();
  }
}

TEST_F(OkMainFormTest, ReadsOnlyThePicturesOfItsExamination) {
  for (int i = 0; i < 30; ++i)
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('other', 'o%1.jpg')").arg(i));
  TmainFrm* frm = Open();
  frm->SingleCapToClick();
  EXPECT_EQ(PicData().size(), 1);
  // The window's own query must hold the one new still and none of the 30 rows that belong to the
  // other examination.
  EXPECT_EQ(frm->ADOQuery1->RecordCount(), 1);
}

TEST_F(OkMainFormTest, AFailedSaveStoresNoOlderPictureAndTurnsTheRowsBack) {
  qputenv("ENDO_OKCARD", "simulated;fail=okSaveImageFile");
  TmainFrm* frm = Open();
  // A picture another program's capture left in the file it passed through.
  QImage old(768, 576, QImage::Format_RGB32);
  old.fill(Qt::red);
  // If the window read this file after its card failed to write, a red picture would be stored as
  // the patient's still.
  ASSERT_TRUE(old.save(folder_ + QStringLiteral("temp.bmp"), "BMP"));
  frm->SingleCapToClick();
  EXPECT_TRUE(PicData().isEmpty());
  // Nothing of the capture is left behind.
  EXPECT_EQ(QDir(endo::app::OwnFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_TRUE(messages_.Texts().front().startsWith(QStringLiteral("图像未能保存！")));
  // The frozen rows are in their own order again.
  frm->FreezeClick();
  const QImage frozen = frm->FrozenPicture();
  // This still fails to save as well, since the configured failure persists. If the failing path
  // left the rows reversed, the frozen picture would now differ from the copy taken just before.
  frm->SingleCapToClick();
  EXPECT_EQ(frm->FrozenPicture(), frozen);
}

// Another program on the same folder is between its card's write of a
// still and its read of it, in the file its still passes through: a still
// here takes its own picture through a file of its own, and neither writes
// over nor removes the other's.
TEST_F(OkMainFormTest, AStillPassesThroughAFileOfItsOwn) {
  TmainFrm* frm = Open();
  QImage other(768, 576, QImage::Format_RGB32);
  other.fill(Qt::red);
  ASSERT_TRUE(other.save(folder_ + QStringLiteral("temp.bmp"), "BMP"));
  const QByteArray othersFile = ReadAll(folder_ + QStringLiteral("temp.bmp"));
  frm->SingleCapToClick();
  ASSERT_EQ(PicData().size(), 1) << messages_.Texts().join('\n').toStdString();
  // Compares bytes, so that rewriting the file would be noticed even if it still held a red
  // picture.
  EXPECT_EQ(ReadAll(folder_ + QStringLiteral("temp.bmp")), othersFile);
  EXPECT_TRUE(Near(Stored(PicData().front()).pixel(20, 20),
                   endo::okcard::SimulatedFrame(endo::app::OkCard().board).pixel(20, 20)));
  EXPECT_EQ(QDir(endo::app::OwnFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(OkMainFormTest, TheBlockHoldsTheLargestFrameAndIsKeptOnReopening) {
  qputenv("ENDO_OKCARD", "simulated;width=720;height=480");
  TmainFrm* frm = Open();
  // Kept only to compare addresses: the reopened window must use the same block rather than
  // allocate a new one.
  const uint8_t* block = endo::app::OkCard().block.get();
  ASSERT_NE(block, nullptr);
  // The pixels need 720 * 480 * 4 = 1382400 bytes; with the 5120 in front the block has 1387520.
  EXPECT_EQ(endo::app::OkCard().blockSize, 5120u + 720u * 480u * 4u);
  frm->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(frm_.isNull());
  const OkHandle board = endo::app::OkCard().board;
  Open();
  EXPECT_EQ(endo::app::OkCard().block.get(), block);
  EXPECT_EQ(endo::app::OkCard().board, board);
  // The main window releases card and block at its close.
  form_->FormClose();
  EXPECT_EQ(endo::app::OkCard().board, 0);
  EXPECT_EQ(endo::app::OkCard().block, nullptr);
  EXPECT_EQ(okGetTypeCode(board, nullptr), 0);
}

TEST_F(OkMainFormTest, OkDemoIniKeepsMenuStatesAndSize) {
  TmainFrm* frm = Open();
  frm->CenterScreen->setChecked(false);
  // The menu bar's height is added because the file stores the client area without it: 500 is
  // expected back, not the window's full height.
  frm->resize(700, 500 + frm->MainMenu1->height());
  frm->close();
  TIniFile ini(QStringLiteral("OkDemo.ini"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Init"), QStringLiteral("Centerize"), QString()), QStringLiteral("0"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("Init"), QStringLiteral("MatchClient"), QString()), QStringLiteral("0"));
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Init"), QStringLiteral("ClientWidth"), 0), 700);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Init"), QStringLiteral("ClientHeight"), 0), 500);
  // Written between the close, which has saved the file, and the next opening, which reads it. The
  // key MakeMirror sets the MakeXMirror menu item.
  ini.WriteInteger(QStringLiteral("Init"), QStringLiteral("MakeMirror"), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  frm = Open();
  EXPECT_FALSE(frm->CenterScreen->isChecked());
  EXPECT_TRUE(frm->MakeXMirror->isChecked());
  EXPECT_EQ(frm->ClientArea().size(), QSize(700, 500));
  // kOkQuery asks for the current value without setting one, which shows that the saved mirror
  // state reached the card and not just the menu.
  EXPECT_EQ(okSetConvertParam(endo::app::OkCard().board, kOkConvertMirror, kOkQuery), 1);
  delete frm;
  // Sizes beyond the screen are ignored.
  ini.WriteInteger(QStringLiteral("Init"), QStringLiteral("ClientWidth"), 100000);
  frm = Open();
  // One side too large discards both: the stored height is still 500, yet the window opens at its
  // usual 792 x 596.
  EXPECT_EQ(frm->ClientArea().size(), QSize(792, 596));
}

TEST_F(OkMainFormTest, FunctionKeysAreWindowShortcutsAndF4ReportsTheSequence) {
  TmainFrm* frm = Open();
  int beeps = 0;
  frm->OnBeep = [&] { ++beeps; };
  const std::pair<QAction*, Qt::Key> keys[] = {{frm->H2, Qt::Key_F1},
                                               {frm->S4, Qt::Key_F2},
                                               {frm->SelectCard, Qt::Key_F3},
                                               {frm->CapToBuffer, Qt::Key_F4},
                                               {frm->AboutMenu, Qt::Key_F5}};
  for (auto [action, key] : keys) {
    EXPECT_TRUE(frm->actions().contains(action));
    EXPECT_EQ(action->shortcut(), QKeySequence(key));
  }
  frm->H2->trigger();  // no help file: nothing
  frm->S4->trigger();
  // S4 has stopped the live capture, so the sequence below starts from a card at rest.
  EXPECT_EQ(okGetCaptureStatus(endo::app::OkCard().board, 0), 0);
  frm->SelectCard->trigger();
  frm->AboutMenu->trigger();
  EXPECT_EQ(beeps, 3);

  frm->CapToBuffer->trigger();
  EXPECT_TRUE(frm->Freeze->isEnabled());
  // The sequence reports when it is done, after trigger() has returned, so the title has to be
  // waited for. The elapsed time varies from run to run; only the text around it is checked.
  ASSERT_TRUE(endo::test::WaitFor([&] { return frm->windowTitle().startsWith(QStringLiteral("Total frames")); }));
  EXPECT_TRUE(frm->windowTitle().startsWith(QStringLiteral("Total frames = 8;  elapsed time= ")))
      << frm->windowTitle().toStdString();
  EXPECT_TRUE(frm->windowTitle().endsWith(QStringLiteral(" ms")));
}

TEST(SequenceRate, CountsBlocksOfTwelveAndNeverDividesByZero) {
  endo::app::SequenceRate rate;
  rate.Start(1000);
  // Calls 1 to 11 belong to an unfinished block and there is no earlier rate to show, so they
  // return 0. The twelfth, at 1480, closes the block: 12 / 0.48 s = 25.
  for (int i = 1; i < 12; ++i) EXPECT_EQ(rate.Frame(1000 + 40 * i), 0.0);
  EXPECT_DOUBLE_EQ(rate.Frame(1480), 25.0);       // 12 calls in 480 ms
  for (int i = 0; i < 12; ++i) rate.Frame(1480);  // a block of 0 ms keeps the rate
  // The first call of a third block, which still returns the rate kept from before.
  EXPECT_DOUBLE_EQ(rate.Frame(1480), 25.0);
}

TEST_F(OkMainFormTest, MinimisingTheMainWindowStopsTheCardAndRestoringResumesIt) {
  Open();
  const OkHandle board = endo::app::OkCard().board;
  // The card must be running first, or the stop on minimising would prove nothing.
  ASSERT_EQ(okGetCaptureStatus(board, 0), 1);
  form_->setWindowState(Qt::WindowMinimized);
  EXPECT_EQ(okGetCaptureStatus(board, 0), 0);
  form_->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(okGetCaptureStatus(board, 0), 1);
  // The filter outlives the window: the card has no window to draw into.
  delete frm_.data();
  form_->setWindowState(Qt::WindowMinimized);
  form_->setWindowState(Qt::WindowNoState);
  EXPECT_EQ(okGetCaptureStatus(board, 0), 0);
}
