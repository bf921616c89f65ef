// "其它参数" left open while the sound sources of a real PulseAudio server
// come and go: its two sound lists follow them after the device lists'
// wait, as a new opening would show them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QTest>

#include "app/capture/option2_form.h"
#include "app/capture/wcap_form.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "platform/core/application.h"
#include "platform/video/audio_device.h"
#include "platform/video/audio_pulse.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/platform/video/sound_server.h"

namespace {

// Long enough for a change to reach the lists on a machine busy on every
// core: the lists wait two seconds, a server that went away is looked for
// again every two.
constexpr int kChangeBound = 20000;

bool Until(const std::function<bool()>& done, int ms = kChangeBound) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QStringList Lines(const QComboBox* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->itemText(i);
  return lines;
}

class Option2SoundTest : public CapFixture {
 protected:
  void SetUp() override {
    CapFixture::SetUp();
    InitializeGlobals();
    ENDO_START_SOUND_SERVER_OR_SKIP(server_);
    // Names of their own: the lists keep the sources of earlier tests,
    // flagged absent, and a new source is not listed under one of their names.
    static int made = 0;
    mic_ = server_->AddToneSource("Desk Microphone " + std::to_string(++made));
    ASSERT_GE(mic_.sourceModule, 0);
    endo::video::SetAudioBackends({std::make_shared<endo::video::PulseAudioBackend>(server_->Server())});
    VideoDevices().Rebuild();
    AudioDevices().Rebuild();
    form_->SpeedButton2Click();
    wcap_ = qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
    ASSERT_TRUE(wcap_);
    wcap_->FormActivate();
    ASSERT_TRUE(Until([&] { return wcap_->VideoCap1->GetCurrentState() == vsPreview; }));
    settings_ = qobject_cast<Toption2_form*>(endo::Application()->FindComponent(QStringLiteral("option2_form")));
    if (!settings_)
      settings_ = qobject_cast<Toption2_form*>(endo::Application()->CreateForm(QStringLiteral("option2_form")));
    ASSERT_TRUE(settings_);
    settings_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings_));
  }
  void TearDown() override {
    if (settings_) settings_->hide();
    delete wcap_.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    endo::video::SetAudioBackends({});
    AudioDevices().Rebuild();
    CapFixture::TearDown();
  }
  static QString Listed(const endo::test::TestSoundServer::ToneSource& source) {
    return QString::fromStdString(source.description) + QStringLiteral(" (WDM)");
  }
  // Picks the source in the open window as the user does.
  void Choose(const QString& line) {
    const int at = settings_->ComboBox1->findText(line);
    ASSERT_GT(at, 0) << Lines(settings_->ComboBox1).join('|').toStdString();
    settings_->ComboBox1->setCurrentIndex(at);
    settings_->ComboBox1Change();
  }
  bool ListShows(const QString& line) { return settings_->ComboBox1->findText(line) > 0; }

  std::unique_ptr<endo::test::TestSoundServer> server_;
  endo::test::TestSoundServer::ToneSource mic_;
  QPointer<TWcap> wcap_;
  QPointer<Toption2_form> settings_;
};

}  // namespace

// Listed after the lists' wait, which a busy card lengthens by a tick: the
// case waits for the line itself, however long a loaded machine takes.
TEST_F(Option2SoundTest, ASourceAddedWhileTheWindowIsOpenIsListedWithoutReopeningIt) {
  ASSERT_TRUE(ListShows(Listed(mic_)));
  static int made = 0;
  const auto cart = server_->AddToneSource("Trolley Microphone " + std::to_string(++made));
  ASSERT_GE(cart.sourceModule, 0);
  ASSERT_TRUE(Until([&] { return ListShows(Listed(cart)); })) << Lines(settings_->ComboBox1).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->currentIndex(), 0) << "the choice stays \"不录声音\"";
}

// A dead server's sources are flagged absent in the open window, and come
// back in their places, as they were listed, once it runs again.
TEST_F(Option2SoundTest, TheOpenWindowFollowsTheServerKilledAndRestarted) {
  const QString mic = Listed(mic_);
  const int at = settings_->ComboBox1->findText(mic);
  ASSERT_GT(at, 0);
  const int count = settings_->ComboBox1->count();
  server_->Kill();
  ASSERT_TRUE(Until([&] { return settings_->ComboBox1->itemText(at) == mic + QStringLiteral(" ~"); }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  ASSERT_TRUE(server_->Restart()) << server_->Why();
  ASSERT_TRUE(server_->AddToneSourceAgain(mic_, true));
  ASSERT_TRUE(Until([&] { return settings_->ComboBox1->itemText(at) == mic; }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->count(), count) << "the source takes its old place again";
}

// The chosen source pulled while the window is open: "声音设备：" shows it
// chosen and absent, "声音输入：" its input absent and not to be picked; both
// come back with the source.
TEST_F(Option2SoundTest, TheChosenSourceRemovedIsFlaggedAbsentInBothLists) {
  const QString mic = Listed(mic_);
  const QString input = QString::fromStdString(mic_.description);
  Choose(mic);
  ASSERT_TRUE(wcap_->VideoCap1->AudioCapture());
  ASSERT_EQ(Lines(settings_->ComboBox2), QStringList{input});
  ASSERT_TRUE(settings_->ComboBox2->isEnabled());
  ASSERT_TRUE(server_->RemoveSource(mic_));
  ASSERT_TRUE(Until([&] { return settings_->ComboBox2->currentText() == input + QStringLiteral(" ~"); }))
      << Lines(settings_->ComboBox2).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->currentText(), mic + QStringLiteral(" ~"));
  EXPECT_FALSE(settings_->ComboBox2->isEnabled());
  ASSERT_TRUE(server_->AddToneSourceAgain(mic_, false));
  ASSERT_TRUE(Until([&] { return settings_->ComboBox2->currentText() == input; }))
      << Lines(settings_->ComboBox2).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->currentText(), mic);
  EXPECT_TRUE(settings_->ComboBox2->isEnabled());
}

// The chosen source picked again while it is away (or taken so by a
// recording) records nothing and has no inputs to show; once it is back it
// is taken at once, with its input, without waiting for the next recording.
TEST_F(Option2SoundTest, TheChosenSourceComingBackIsTakenWithItsInput) {
  const QString mic = Listed(mic_);
  const QString input = QString::fromStdString(mic_.description);
  Choose(mic);
  ASSERT_TRUE(server_->RemoveSource(mic_));
  ASSERT_TRUE(Until([&] { return ListShows(mic + QStringLiteral(" ~")); }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  Choose(mic + QStringLiteral(" ~"));
  ASSERT_FALSE(wcap_->VideoCap1->AudioCapture());
  ASSERT_EQ(settings_->ComboBox2->count(), 0);
  ASSERT_TRUE(server_->AddToneSourceAgain(mic_, false));
  ASSERT_TRUE(Until([&] { return settings_->ComboBox2->currentText() == input; }))
      << Lines(settings_->ComboBox2).join('|').toStdString();
  EXPECT_TRUE(settings_->ComboBox2->isEnabled());
  EXPECT_TRUE(wcap_->VideoCap1->AudioCapture());
  EXPECT_EQ(settings_->ComboBox1->currentText(), mic);
}

// Of two sources of one description, the second keeps the name it is
// listed by when the first is pulled, and the first comes back under its
// own; nothing is listed twice.
TEST_F(Option2SoundTest, ASecondSourceOfOneDescriptionKeepsItsNameWhenTheFirstGoes) {
  static int made = 0;
  const std::string description = "Twin Microphone " + std::to_string(++made);
  auto first = server_->AddToneSource(description);
  const auto second = server_->AddToneSource(description);
  ASSERT_GE(second.sourceModule, 0);
  const QString name = QString::fromStdString(description);
  const QStringList both = {name + QStringLiteral(" (WDM)"), name + QStringLiteral(" (2) (WDM)")};
  ASSERT_TRUE(Until([&] { return Lines(settings_->ComboBox1).mid(settings_->ComboBox1->count() - 2) == both; }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  const int count = settings_->ComboBox1->count();
  ASSERT_TRUE(server_->RemoveSource(first));
  const QStringList firstAway = {both[0] + QStringLiteral(" ~"), both[1]};
  ASSERT_TRUE(Until([&] { return Lines(settings_->ComboBox1).mid(count - 2) == firstAway; }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->count(), count) << Lines(settings_->ComboBox1).join('|').toStdString();
  ASSERT_TRUE(server_->AddToneSourceAgain(first, false));
  ASSERT_TRUE(Until([&] { return Lines(settings_->ComboBox1).mid(count - 2) == both; }))
      << Lines(settings_->ComboBox1).join('|').toStdString();
  EXPECT_EQ(settings_->ComboBox1->count(), count) << Lines(settings_->ComboBox1).join('|').toStdString();
}
