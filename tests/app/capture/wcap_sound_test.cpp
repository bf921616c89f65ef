// The recording window with the sound of a real PulseAudio server: a 1 kHz
// tone played into a null sink, listed as a source over the sink's monitor.
// "其它参数" chooses it, a recording carries it, and the source pulled while
// recording ends the recording with a playable file and a word to the user.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstring>

#include "app/capture/option2_form.h"
#include "app/capture/wcap_form.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/core/application.h"
#include "platform/video/audio_device.h"
#include "platform/video/audio_pulse.h"
#include "platform/video/file_stages.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/platform/video/sound_server.h"

namespace {

constexpr int kToneHz = 1000;

bool Until(const std::function<bool()>& done, int ms = 30000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// What ffprobe tells of the file's streams, one "type,codec,duration" line each.
QStringList Streams(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=codec_type,codec_name,duration"), QStringLiteral("-of"),
                                      QStringLiteral("csv=p=0"), file});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The file's sound decoded into 16-bit mono samples at 44.1 kHz.
std::vector<int16_t> DecodeSound(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"),
           QStringLiteral("0:a"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
           QStringLiteral("44100"), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
  std::vector<int16_t> out;
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return out;
  const QByteArray bytes = p.readAllStandardOutput();
  out.resize(static_cast<size_t>(bytes.size() / 2));
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

class WcapSoundTest : public CapFixture {
 protected:
  void SetUp() override {
    CapFixture::SetUp();
    InitializeGlobals();
    ENDO_START_SOUND_SERVER_OR_SKIP(server_);
    // A name of its own: the component's list keeps the sources of earlier tests, flagged absent.
    static int made = 0;
    micName_ = "Room Microphone " + std::to_string(++made);
    tone_ = server_->AddToneSource(micName_);
    ASSERT_GE(tone_.sourceModule, 0);
    ASSERT_GT(server_->PlayTone(tone_.sink, kToneHz, 0.5), 0);
    endo::video::SetAudioBackends({std::make_shared<endo::video::PulseAudioBackend>(server_->Server())});
    VideoDevices().Rebuild();
    AudioDevices().Rebuild();
  }
  void TearDown() override {
    delete wcap_.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    endo::video::SetAudioBackends({});
    AudioDevices().Rebuild();
    CapFixture::TearDown();
  }
  // Opened from the main window, as the program does ("其它参数" finds it by its name).
  TWcap* OpenPreviewing() {
    form_->SpeedButton2Click();
    wcap_ = qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
    if (!wcap_) return nullptr;
    wcap_->FormActivate();
    EXPECT_TRUE(Until([&] { return wcap_->VideoCap1->GetCurrentState() == vsPreview; }));
    return wcap_;
  }
  Toption2_form* OtherSettings() {
    auto* form = qobject_cast<Toption2_form*>(endo::Application()->FindComponent(QStringLiteral("option2_form")));
    if (!form) form = qobject_cast<Toption2_form*>(endo::Application()->CreateForm(QStringLiteral("option2_form")));
    return form;
  }
  // Answers "准备开始录像。。。" with OK and the playback question with No.
  void AnswerRecording() {
    messages_.OnMessage = [](const endo::MessageRequest& m) {
      return m.text == QStringLiteral("准备开始录像。。。") ? int(mrOk) : int(mrNo);
    };
  }
  // Chooses the test's source in "其它参数"; its place in the list (-1: not listed).
  int ChooseSound(Toption2_form* form) {
    form->FormShow();
    const int at =
        form->ComboBox1->findText(QString::fromStdString(micName_) + QStringLiteral(" ("), Qt::MatchStartsWith);
    if (at < 0) return at;
    form->ComboBox1->setCurrentIndex(at);
    form->ComboBox1Change();
    return at;
  }
  TIniFile ColorIni() { return TIniFile(folder_ + QStringLiteral("color.ini")); }
  QString Recording() {
    const QStringList files = QDir(folder_ + QStringLiteral("Video")).entryList(QDir::Files);
    return files.size() == 1 ? folder_ + QStringLiteral("Video/") + files.front() : QString();
  }

  std::unique_ptr<endo::test::TestSoundServer> server_;
  endo::test::TestSoundServer::ToneSource tone_;
  std::string micName_;
  QPointer<TWcap> wcap_;
};

}  // namespace

TEST_F(WcapSoundTest, TheOtherSettingsListTheSourcesAndTheChoiceIsKept) {
  TWcap* wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  Toption2_form* form = OtherSettings();
  ASSERT_TRUE(form);
  form->show();  // shown before a source is chosen, as the user opens it
  const QString name = QString::fromStdString(micName_);
  EXPECT_EQ(form->ComboBox1->itemText(0), QStringLiteral("不录声音"));
  EXPECT_EQ(form->ComboBox1->currentIndex(), 0) << "no sound unless chosen";
  EXPECT_FALSE(wcap->VideoCap1->AudioCapture());
  const int at = ChooseSound(form);
  ASSERT_GT(at, 0) << "the server's source is listed by its description";
  EXPECT_TRUE(wcap->VideoCap1->AudioCapture());
  EXPECT_EQ(ColorIni().ReadString(QStringLiteral("Video"), QStringLiteral("AudioDevice"), {}),
            form->ComboBox1->itemText(at));
  // A source without ports is its own single input.
  ASSERT_TRUE(Until([&] {
    form->FormShow();
    return form->ComboBox2->count() == 1;
  }));
  EXPECT_EQ(form->ComboBox2->itemText(0), name);
  // The chosen names show whole.
  for (QComboBox* list : {form->ComboBox1, form->ComboBox2}) {
    QStyleOptionComboBox option;
    option.initFrom(list);
    const int room =
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list).width();
    EXPECT_GE(room, list->fontMetrics().horizontalAdvance(list->currentText()))
        << list->currentText().toStdString() << " " << room << " " << list->width();
  }
  form->hide();
  EXPECT_EQ(form->ComboBox1->currentIndex(), at);
  // A window opened afresh records from the same source.
  wcap->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(wcap_.isNull());
  wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  EXPECT_TRUE(wcap->VideoCap1->AudioCapture());
  EXPECT_EQ(wcap->VideoCap1->AudioDevice(), at - 1);
  // "不录声音" stops the sound.
  form->FormShow();
  form->ComboBox1->setCurrentIndex(0);
  form->ComboBox1Change();
  EXPECT_FALSE(wcap->VideoCap1->AudioCapture());
  EXPECT_EQ(ColorIni().ReadString(QStringLiteral("Video"), QStringLiteral("AudioDevice"), QStringLiteral("x")),
            QString());
}

TEST_F(WcapSoundTest, ASourcePulledWhileRecordingEndsTheRecordingPlayableAndTellsTheUser) {
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 0);  // MJPEG in an AVI file
  TWcap* wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  ASSERT_GT(ChooseSound(OtherSettings()), 0);
  ASSERT_TRUE(wcap->VideoCap1->AudioCapture());
  AnswerRecording();
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  // Until the tone is in the file being written: the recording's sound
  // starts later than its picture.
  ASSERT_TRUE(
      Until([&] { return endo::video::graph::MuxCountersOf(wcap->VideoCap1->Engine().CaptureMux).written >= 300; }));
  // Until the file holds a third of a second of it: the tone is measured
  // from a tenth of a second after it comes, and on a busy machine it can
  // reach the file just before the source is pulled.
  ASSERT_TRUE(Until([&] {
    const std::vector<int16_t> sofar = DecodeSound(Recording());
    const auto loud = [](int16_t v) { return std::abs(v) >= 1000; };
    const auto first = std::find_if(sofar.begin(), sofar.end(), loud);
    const auto last = std::find_if(sofar.rbegin(), sofar.rend(), loud);
    return first != sofar.end() && (sofar.rend() - last) - (first - sofar.begin()) >= 44100 / 3;
  })) << "no third of a second of the tone in the recording";
  ASSERT_TRUE(server_->RemoveSource(tone_));
  const QString told = QStringLiteral("声音输入已断开，录像已停止，已录下的内容已保存。");
  ASSERT_TRUE(Until([&] { return messages_.Texts().contains(told); })) << messages_.Texts().join('|').toStdString();
  EXPECT_NE(wcap->VideoCap1->GetCurrentState(), vsCapture);
  // The window is ready for the next recording.
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  EXPECT_EQ(wcap->N12->text(), QStringLiteral("录像"));
  const QString file = Recording();
  const QStringList streams = Streams(file);
  ASSERT_EQ(streams.size(), 2) << streams.join('|').toStdString();
  // ffprobe's fields come in its own order: name, type, duration.
  EXPECT_TRUE(streams[0].startsWith(QStringLiteral("mjpeg,video,"))) << streams[0].toStdString();
  EXPECT_TRUE(streams[1].startsWith(QStringLiteral("pcm_s16le,audio,"))) << streams[1].toStdString();
  const double video = streams[0].section(QLatin1Char(','), 2).toDouble();
  EXPECT_GT(video, 0.5);
  const std::vector<int16_t> pcm = DecodeSound(file);
  // The sound ends where the source went, the picture where the recording stopped just after.
  EXPECT_NEAR(static_cast<double>(pcm.size()) / 44100, video, 0.5);
  EXPECT_NEAR(endo::test::MeasureTone(pcm, 1, 44100).hz, kToneHz, kToneHz * 0.01);
}

// Two sources of one description (two microphones of a kind) are listed
// apart, and the one chosen is the one recorded in a window opened afresh.
TEST_F(WcapSoundTest, TwoSourcesOfOneDescriptionAreListedAndRecordedApart) {
  constexpr int kOtherHz = 600;
  const auto twin = server_->AddToneSource(micName_);
  ASSERT_GE(twin.sourceModule, 0);
  ASSERT_GT(server_->PlayTone(twin.sink, kOtherHz, 0.5), 0);
  AudioDevices().Rebuild();
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 0);
  TWcap* wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  Toption2_form* form = OtherSettings();
  ASSERT_TRUE(form);
  form->FormShow();
  const QString name = QString::fromStdString(micName_);
  const int first = form->ComboBox1->findText(name + QStringLiteral(" (WDM)"));
  const int second = form->ComboBox1->findText(name + QStringLiteral(" (2) (WDM)"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  form->ComboBox1->setCurrentIndex(second);
  form->ComboBox1Change();
  wcap->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  EXPECT_EQ(wcap->VideoCap1->AudioDevice(), second - 1);
  AnswerRecording();
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  ASSERT_TRUE(Until([&] {
    const std::vector<int16_t> sofar = DecodeSound(Recording());
    return std::count_if(sofar.begin(), sofar.end(), [](int16_t v) { return std::abs(v) >= 1000; }) > 44100;
  })) << "a second of tone in the recording";
  wcap->SpeedButton8Click();
  const std::vector<int16_t> pcm = DecodeSound(Recording());
  EXPECT_NEAR(endo::test::MeasureTone(pcm, 1, 44100).hz, kOtherHz, kOtherHz * 0.01) << "the second source's tone";
}

// A chosen source that cannot be had when a recording starts: the recording
// goes on with its picture and the user is told once, in the window's words,
// that it has no sound and why; whether or not the list knows it is gone yet.
TEST_F(WcapSoundTest, AChosenSourceGoneAtTheStartIsToldOnce) {
  for (const bool listKnows : {false, true}) {
    SCOPED_TRACE(listKnows ? "the list knows" : "the list does not know yet");
    static int made = 0;
    const std::string name = "Gone Microphone " + std::to_string(++made);
    const auto gone = server_->AddToneSource(name);
    ASSERT_GE(gone.sourceModule, 0);
    AudioDevices().Rebuild();
    TWcap* wcap = OpenPreviewing();
    ASSERT_TRUE(wcap);
    Toption2_form* form = OtherSettings();
    form->FormShow();
    const int at = form->ComboBox1->findText(QString::fromStdString(name) + QStringLiteral(" (WDM)"));
    ASSERT_GT(at, 0);
    form->ComboBox1->setCurrentIndex(at);
    form->ComboBox1Change();
    ASSERT_TRUE(wcap->VideoCap1->AudioCapture());
    ASSERT_TRUE(server_->RemoveSource(gone));
    if (listKnows) AudioDevices().Rebuild();
    AnswerRecording();
    wcap->SpeedButton8Click();
    ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture) << "the picture is recorded";
    const QString told = QStringLiteral(
                             "所选的声音设备“%1 (WDM)”现在不能使用，这次录像没有声音。\n原因："
                             "找不到这个声音设备（它已拔出，或声音服务没有运行）")
                             .arg(QString::fromStdString(name));
    ASSERT_TRUE(Until([&] { return messages_.Texts().contains(told); })) << messages_.Texts().join('|').toStdString();
    EXPECT_EQ(messages_.Texts().count(told), 1);
    // The choice stays as the user made it, shown with its device away (and
    // flagged so once the list knows), not as "不录声音".
    form->FormShow();
    EXPECT_TRUE(form->ComboBox1->currentText().startsWith(QString::fromStdString(name) + QStringLiteral(" (WDM)")))
        << form->ComboBox1->currentText().toStdString();
    wcap->SpeedButton8Click();
    wcap->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// "声音输入：" follows "声音设备：" at once while the preview runs: each
// source lists its own input (a source without ports is its own single
// input) as soon as it is picked in the open window.
TEST_F(WcapSoundTest, TheInputListFollowsTheDeviceChosenWhileThePreviewRuns) {
  static int made = 0;
  const std::string otherName = "Cart Microphone " + std::to_string(++made);
  const auto other = server_->AddToneSource(otherName);
  ASSERT_GE(other.sourceModule, 0);
  AudioDevices().Rebuild();
  TWcap* wcap = OpenPreviewing();
  ASSERT_TRUE(wcap);
  Toption2_form* form = OtherSettings();
  ASSERT_TRUE(form);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  const QString names[] = {QString::fromStdString(micName_), QString::fromStdString(otherName)};
  for (const QString& name : {names[0], names[1], names[0]}) {
    SCOPED_TRACE(name.toStdString());
    const int at = form->ComboBox1->findText(name + QStringLiteral(" (WDM)"));
    ASSERT_GT(at, 0);
    // Picked from the open list with the mouse.
    form->ComboBox1->showPopup();
    QAbstractItemView* view = form->ComboBox1->view();
    ASSERT_TRUE(Until([&] { return view->isVisible(); }));
    const QModelIndex item = view->model()->index(at, 0);
    // The drop-down settles its size after it shows (a busy machine lets a
    // click in first): the line is clicked once its middle lies in sight.
    QPoint middle;
    ASSERT_TRUE(Until([&] {
      view->scrollTo(item);
      const QRect line = view->visualRect(item);
      middle = QPoint(view->viewport()->width() / 2, line.center().y());
      return line.top() >= 0 && line.bottom() < view->viewport()->height();
    }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
    ASSERT_TRUE(Until([&] { return !view->isVisible(); }));
    ASSERT_EQ(form->ComboBox1->currentIndex(), at);
    EXPECT_EQ(wcap->VideoCap1->GetCurrentState(), vsPreview);
    ASSERT_EQ(form->ComboBox2->count(), 1);
    EXPECT_EQ(form->ComboBox2->itemText(0).toStdString(), name.toStdString()) << "the chosen device's input";
    EXPECT_TRUE(form->ComboBox2->isEnabled());
    EXPECT_EQ(wcap->VideoCap1->AudioDevice(), at - 1);
  }
  form->hide();
}
