#pragma once
// The main window's fixture with a synthetic 320 by 240 camera and one saved
// examination, for the live video window and its option windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

#include "app/capture/cap_form.h"
#include "app/capture/foot_switch.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

class CapFixture : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    UseCamera(Scope());
    id_ = NewSavedExamination();
    WriteVideo(320, 240, 0, 0, 0);
  }
  void TearDown() override {
    delete cap_.data();
    endo::app::SetFootSwitchStatusReader({});
    endo::video::SetBackends({});
    MainFormFixture::TearDown();
  }
  // The fixture's camera; with lostAfterFrames >= 0 its input goes away
  // after that many frames of every run, and with firstFrameDelayMs the
  // first frame of every run comes that late.
  static endo::video::SyntheticConfig Scope(int lostAfterFrames = -1, int firstFrameDelayMs = 0) {
    endo::video::SyntheticConfig camera;
    camera.name = "Scope";
    camera.sizes = {{320, 240}, {160, 120}};
    camera.rates = {{200, 1}};
    camera.pixelFormats = {endo::video::pixfmt::BGR24};
    if (lostAfterFrames >= 0) {
      camera.faults = endo::video::fault::LostWhileStreaming;
      camera.lostAfterFrames = lostAfterFrames;
    }
    if (firstFrameDelayMs > 0) {
      camera.faults |= endo::video::fault::LateFirstFrame;
      camera.firstFrameDelayMs = firstFrameDelayMs;
    }
    return camera;
  }
  // The camera every device opened from now on is.
  static void UseCamera(const endo::video::SyntheticConfig& camera) {
    endo::video::SetBackends(
        {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{camera})});
  }
  void WriteVideo(int w, int h, int r, int g, int b) {
    TIniFile ini(folder_ + QStringLiteral("color.ini"));
    ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("W"), w);
    ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("H"), h);
    ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("RED"), r);
    ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("GREEN"), g);
    ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("Blue"), b);
  }
  void WriteShape(const QString& shape) {
    TIniFile(folder_ + QStringLiteral("Sys.ini")).WriteString(QStringLiteral("picture"), QStringLiteral("size"), shape);
  }
  // Opens the window and waits for its first frame.
  TCap* Open() {
    cap_ = new TCap;
    cap_->FormActivate();
    EXPECT_TRUE(endo::test::WaitFor([&] { return cap_->FrameArrived(); }));
    return cap_;
  }
  int Rows() { return Count(QStringLiteral("select count(*) from image1 where protokol=:name"), id_); }
  QStringList PicData() {
    return Column(QStringLiteral("select PicData from image1 where protokol=:name order by RESIM_NO"), id_);
  }
  QString PictureFile(const QString& name) { return folder_ + QStringLiteral("Picture/") + id_ + '/' + name; }
  QStringList FilesOfExam() {
    return QDir(folder_ + QStringLiteral("Picture/") + id_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  }

  QString id_;
  QPointer<TCap> cap_;
};

// The bar colour (clamped with the offsets) at the middle of bar `bar` of
// row y matches in at least 7 of the 8 bars (the moving bar may cover one).
inline int BarsMatching(const QImage& picture, int y, int r, int g, int b) {
  int matching = 0;
  for (int bar = 0; bar < 8; ++bar) {
    const int x = picture.width() * bar / 8 + picture.width() / 16;
    const QColor c = picture.pixelColor(x, y);
    const uint8_t* bgr = endo::video::kSyntheticBarsBgr[bar];
    const int want[3] = {std::clamp(bgr[2] + r, 0, 255), std::clamp(bgr[1] + g, 0, 255),
                         std::clamp(bgr[0] + b, 0, 255)};
    if (std::abs(c.red() - want[0]) <= 12 && std::abs(c.green() - want[1]) <= 12 && std::abs(c.blue() - want[2]) <= 12)
      ++matching;
  }
  return matching;
}

// One press of the foot switch (DSR alone, then released) read by `reading`.
inline void PressFootSwitch(QLineEdit* reading) {
  endo::app::SetFootSwitchStatusReader([] { return 32u; });
  endo::app::PollFootSwitch(reading);
  endo::app::SetFootSwitchStatusReader([] { return 0u; });
  endo::app::PollFootSwitch(reading);
}

inline void Key(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
  QApplication::sendEvent(target, &press);
}
inline void Click(QWidget* target) {
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}
