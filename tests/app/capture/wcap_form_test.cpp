// The recording window and its adjustment window over the synthetic camera:
// opening, activation, the lists and color.ini, stills, the recording
// toggle with its questions, the position bar and the proc-amp bars.
#include "app/capture/wcap_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/capture/option2_form.h"
#include "capture/video/cap_devices.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "platform/video/audio_device.h"
#include "platform/video/avi_file.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/capture/video/device_list_test_support.h"

namespace {

// Drives the recording window mostly by calling its handlers and its component's callbacks
// directly. The pointer to the window is guarded because the window deletes itself on closing, so
// a test may end with it already gone.
class WcapTest : public CapFixture {
 protected:
  // The window goes before the base fixture takes down what it was opened on. Deleting is harmless
  // when a test has closed the window already, because the guarded pointer is null by then.
  void TearDown() override {
    delete wcap_.data();
    CapFixture::TearDown();
  }
  // Runs the activation by hand, so its settings are in place on return whether or not the window
  // system activates the window. Values in color.ini that the activation is to read must be
  // written before this call. `Open` also hides the base fixture's method of the same name, which
  // opens the other capture window.
  TWcap* Open() {
    wcap_ = new TWcap;
    wcap_->show();
    wcap_->FormActivate();
    return wcap_;
  }
  TIniFile ColorIni() { return TIniFile(folder_ + QStringLiteral("color.ini")); }
  // Width and Height repeat the bitmap's own size, so a test cannot hand over a frame whose fields
  // contradict its picture.
  static TFrameData Frame(QSize size, QColor colour) {
    TFrameData frame;
    frame.Bitmap = QImage(size, QImage::Format_RGB32);
    frame.Bitmap.fill(colour);
    frame.Width = size.width();
    frame.Height = size.height();
    return frame;
  }
  // Calls the component's completion callback as a finished grab would, so storing can be tested
  // without a running preview. It needs an open window in `wcap_`. With `success` false it plays a
  // failed grab, although the frame still holds a picture.
  void Deliver(const TFrameData& frame, bool success = true) {
    wcap_->VideoCap1->OnFrameCaptureCompleted(wcap_->VideoCap1, frame, fc_TBitmap, QString(), success);
  }

  QPointer<TWcap> wcap_;
};

}  // namespace

// Two rules of the opening command: without an examination id it creates no window, and with one a
// second click finds the existing window by its component name instead of making another. The
// pointer comparison at the end proves the reuse.
TEST_F(WcapTest, RefusesWithoutAnIdAndReusesTheWindowByName) {
  form_->Edit6->clear();
  form_->SpeedButton2Click();
  EXPECT_EQ(messages_.Texts().value(0), QStringLiteral("无采集患者信息，请先录入患者信息！"));
  EXPECT_EQ(endo::Application()->FindComponent(QStringLiteral("Wcap")), nullptr);

  form_->Edit6->setText(id_);
  form_->SpeedButton2Click();
  auto* first = qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
  ASSERT_NE(first, nullptr);
  // Handed to the fixture because the form's command made this window, not `Open`; TearDown
  // deletes it from here.
  wcap_ = first;
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(first->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
  form_->SpeedButton2Click();
  EXPECT_EQ(endo::Application()->FindComponent(QStringLiteral("Wcap")), first);
}

// The main window runs modal: the recording window opened over it still
// takes the mouse.
TEST_F(WcapTest, TakesClicksOverTheModalMainWindow) {
  // The modality is set before the form is shown, since Qt applies a change of modality only when
  // a window is shown again.
  form_->setWindowModality(Qt::ApplicationModal);
  form_->show();
  form_->Edit6->setText(id_);
  form_->SpeedButton2Click();
  auto* window = qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
  ASSERT_NE(window, nullptr);
  wcap_ = window;
  EXPECT_TRUE(window->isWindow());
  // A successful click closes the window, which then deletes itself while the loop below is
  // pumping events. The loop therefore asks this guard before it touches the window.
  QPointer<TWcap> guard(window);
  // Through the window system, where modality blocks windows.
  QToolButton* exit = window->SpeedButton4;  // "退出"
  // The click goes to the window's handle and not to the button, so the position has to be the
  // button's centre in window coordinates. The other form of mouseClick hands the event straight
  // to a widget and would succeed even if the modal form blocked this window.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, exit->mapTo(window, exit->rect().center()));
  QDeadlineTimer deadline(5000);
  while ((guard && guard->isVisible()) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(!guard || !guard->isVisible()) << "the click did not reach the window";
  form_->hide();
}

TEST_F(WcapTest, ActivationSetsStorageCompressorAndSize) {
  // Written ahead of `Open`, because the activation inside it reads these values.
  TIniFile ini = ColorIni();
  ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 1);
  ini.WriteInteger(QStringLiteral("Video"), QStringLiteral("Input"), 0);
  TWcap* wcap = Open();
  EXPECT_EQ(wcap->VideoCap1->StoragePath(), folder_ + QStringLiteral("Video/"));
  EXPECT_TRUE(QDir(folder_ + QStringLiteral("Video")).exists());
  EXPECT_EQ(wcap->VideoCap1->CaptureFileExt(), QStringLiteral("mpg"));
  EXPECT_EQ(wcap->VideoCap1->AutoFilePrefix(), QStringLiteral("vg"));
  EXPECT_EQ(wcap->OpenDialog1->directory().absolutePath() + '/',
            QDir(folder_ + QStringLiteral("Video/")).absolutePath() + '/');
  EXPECT_EQ(wcap->CompressorIndex, 1);
  // CompressorIndex keeps the stored 1 however many compressors there are, but the list can select
  // that entry only if it holds at least two. The check is skipped where the list is shorter.
  if (wcap->ComboBox6->count() > 1) {
    EXPECT_EQ(wcap->ComboBox6->currentIndex(), 1);
  }
  EXPECT_TRUE(wcap->Timer2->isActive());
  // The window is the picture with the panel at its right edge: 132 pixels are added to the width,
  // so a picture 320 wide gives a window 452 wide. The height is the larger of the picture's and
  // what the panel needs.
  EXPECT_EQ(wcap->width(), wcap->VideoCap1->width() + 132);
  EXPECT_EQ(wcap->height(), std::max(wcap->VideoCap1->height(), wcap->Panel2->sizeHint().height()));
  EXPECT_EQ(wcap->Panel2->geometry().left(), wcap->VideoCap1->width());
  // The device list holds the synthetic camera.
  EXPECT_TRUE(wcap->ComboBox2->itemText(0).startsWith(QStringLiteral("Scope")));
}

TEST_F(WcapTest, ASmallPictureLeavesThePanelRoomForItsControls) {
  TWcap* wcap = Open();
  wcap->VideoCap1->resize(360, 200);  // e.g. a DV camcorder at half size, cut
  // The layout step is called by hand, so the result does not depend on when the resize event
  // arrives.
  wcap->VideoCap1Resize();
  const int panel = wcap->Panel2->sizeHint().height();
  // A precondition of the test: if the panel needed no more than the picture's 200 pixels, the
  // height checks below could not tell the panel's need from the picture's height.
  ASSERT_GT(panel, 200);
  EXPECT_EQ(wcap->height(), panel);
  EXPECT_EQ(wcap->Panel2->height(), panel);
  // The search takes in nested children too. isVisibleTo asks whether a control would show along
  // with the panel, so controls hidden on purpose are left out, and the others must keep at least
  // their minimum height.
  for (QWidget* control : wcap->Panel2->findChildren<QWidget*>()) {
    if (control->isVisibleTo(wcap->Panel2)) {
      EXPECT_GE(control->height(), control->minimumSizeHint().height()) << control->objectName().toStdString();
    }
  }
}

// The three values are text that is no number, an index past the end of the list and a negative
// one. Each has to select entry 0, or nothing (-1) when the list is empty.
TEST_F(WcapTest, BadColorIniValuesGiveDefaults) {
  const struct {
    const char* bm;
    int index;
  } cases[] = {{"abc", 0}, {"99999", 0}, {"-3", 0}};
  for (const auto& c : cases) {
    ColorIni().WriteString(QStringLiteral("Video"), QStringLiteral("BM"), QString::fromLatin1(c.bm));
    TWcap* wcap = Open();
    EXPECT_EQ(wcap->ComboBox6->currentIndex(), wcap->ComboBox6->count() > 0 ? c.index : -1) << c.bm;
    // Each value needs a new window, opened after the value was written. Deleting this one also
    // keeps the fixture from losing track of it when the next pass overwrites `wcap_`.
    delete wcap;
  }
}

TEST_F(WcapTest, ListChangesReachColorIni) {
  TWcap* wcap = Open();
  // The list is filled by hand so that it has five entries whatever inputs the device offers; the
  // fifth is the one that must not be stored.
  wcap->ComboBox9->clear();
  wcap->ComboBox9->addItems({QStringLiteral("Composite 1"), QStringLiteral("S-Video 1"), QStringLiteral("Tuner 1"),
                             QStringLiteral("Composite 2"), QStringLiteral("S-Video 2")});
  // 7 is none of the indexes chosen below, so reading 0 after the first pass proves that a write
  // took place.
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("Input"), 7);
  for (int index = 0; index <= 4; ++index) {
    wcap->ComboBox9->setCurrentIndex(index);
    // setCurrentIndex does not send `activated`, which Qt keeps for a choice made by the user, so
    // the test sends it itself. Indexes 0 to 3 are written as they are. Index 4 writes nothing, so
    // the 3 of the pass before is still there, which is what min(4, 3) expects.
    emit wcap->ComboBox9->activated(index);
    // Only the first four inputs are stored.
    EXPECT_EQ(ColorIni().ReadInteger(QStringLiteral("Video"), QStringLiteral("Input"), -1), std::min(index, 3))
        << index;
  }
  wcap->ComboBox6->clear();
  wcap->ComboBox6->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  wcap->ComboBox6->setCurrentIndex(2);
  emit wcap->ComboBox6->activated(2);
  EXPECT_EQ(ColorIni().ReadInteger(QStringLiteral("Video"), QStringLiteral("BM"), -1), 2);
  // The device list has no handler: choosing another entry changes nothing.
  const int device = wcap->VideoCap1->VideoDevice();
  wcap->ComboBox2->addItem(QStringLiteral("Other"));
  wcap->ComboBox2->setCurrentIndex(wcap->ComboBox2->count() - 1);
  EXPECT_EQ(wcap->VideoCap1->VideoDevice(), device);
}

// The newline at the end of the text makes no fourth entry. With an empty text the asked index 0
// is not applied and the selection stays at -1. The method is static, so no window is opened here.
TEST_F(WcapTest, FillListSelectsOnlyWhenThereAreEntries) {
  QComboBox list;
  TWcap::FillList(&list, QStringLiteral("default\n720x576\n640x480\n"), 2);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.currentText(), QStringLiteral("640x480"));
  TWcap::FillList(&list, QString(), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
}

TEST_F(WcapTest, AStillIsStoredAsOneUnitWithTheDateOnly) {
  TWcap* wcap = Open();
  Deliver(Frame({320, 240}, Qt::red));
  Deliver(Frame({320, 240}, Qt::red), false);  // a failed grab stores nothing
  ASSERT_EQ(Rows(), 1);
  const QString name = PicData().front();
  // The file name is built from the examination id and the row's own number: row 12 of examination
  // X would be stored as X-12.jpg. The number is read back from the database, so the test does not
  // assume where numbering starts.
  EXPECT_EQ(name, id_ + QStringLiteral("-") +
                      Column(QStringLiteral("select RESIM_NO from image1 where protokol=:name"), id_).front() +
                      QStringLiteral(".jpg"));
  const QImage stored(PictureFile(name));
  EXPECT_EQ(stored.size(), QSize(320, 240));
  // JPEG is lossy, so the red of the middle pixel is compared with a margin instead of with 255.
  EXPECT_GT(qRed(stored.pixel(160, 120)), 200);
  const QString tarih = Column(QStringLiteral("select tarih from image1 where protokol=:name"), id_).front();
  EXPECT_TRUE(tarih.startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))) << tarih.toStdString();
  // The pattern finds a digit other than zero right before a colon or in the digits after one. A
  // time such as 09:30:00 matches at "9:", while 00:00:00 does not match. The date part holds no
  // colon and so cannot match.
  EXPECT_FALSE(tarih.contains(QRegularExpression(QStringLiteral("[1-9]:|:[0-9]*[1-9]")))) << tarih.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select CENE_NO from image1 where protokol=:name"), id_), 0);
  Q_UNUSED(wcap);
}

// The thirty rows belong to another examination and are there before the window opens. A count of
// 0 shows that the window's query is limited to its own id, and the 1 after the still shows that
// the query has taken in the new row.
TEST_F(WcapTest, ReadsOnlyThePicturesOfItsExamination) {
  for (int i = 0; i < 30; ++i)
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('other', 'o%1.jpg')").arg(i));
  TWcap* wcap = Open();
  EXPECT_EQ(wcap->ADOQuery1->RecordCount(), 0);
  Deliver(Frame({64, 48}, Qt::red));
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(wcap->ADOQuery1->RecordCount(), 1);
}

// On 400 x 300 the circle has the height as its diameter, so its left edge lies at (400 - 300) / 2
// = 50 and the pixel at x = 40 turns white. The ellipse spans the full width, so the same pixel
// stays blue. Shape "1" clips nothing, which leaves even the corner blue.
TEST_F(WcapTest, ShapesClipOnThePictureOfTheControlsSize) {
  const QImage frame = [] {
    QImage f(400, 300, QImage::Format_RGB32);
    f.fill(Qt::blue);
    return f;
  }();
  const QImage circle = TWcap::ShapedStill(frame, QSize(400, 300), QStringLiteral("2"));
  EXPECT_EQ(circle.pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(circle.pixel(200, 150), qRgb(0, 0, 255));
  EXPECT_EQ(circle.pixel(40, 150), qRgb(255, 255, 255));  // left of the circle (left 50)
  const QImage ellipse = TWcap::ShapedStill(frame, QSize(400, 300), QStringLiteral("3"));
  EXPECT_EQ(ellipse.pixel(40, 150), qRgb(0, 0, 255));
  // A control smaller than the frame: the rest of the frame stays.
  const QImage small = TWcap::ShapedStill(frame, QSize(200, 100), QStringLiteral("3"));
  // The shape covers only the control's 200 x 100 area at the top left. The pixel at 300, 250 lies
  // beyond that area and keeps its blue, while the one at 1, 1 lies inside it but outside the
  // ellipse and turns white.
  EXPECT_EQ(small.pixel(300, 250), qRgb(0, 0, 255));
  EXPECT_EQ(small.pixel(1, 1), qRgb(255, 255, 255));
  EXPECT_EQ(TWcap::ShapedStill(frame, QSize(400, 300), QStringLiteral("1")).pixel(0, 0), qRgb(0, 0, 255));
}

TEST_F(WcapTest, AStillThatCannotBeStoredSaysSoAndLeavesNothing) {
  TWcap* wcap = Open();
  // The id is changed after the window has opened, so the refusal comes from the storing itself.
  // Used in a path, this id would lead out of the folder meant for the pictures.
  form_->Edit6->setText(QStringLiteral("../escape"));
  Deliver(Frame({64, 48}, Qt::red));
  // Counts the whole table and not just this examination, so a row stored under any id would show.
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 0);
  ASSERT_EQ(messages_.Texts().size(), 1);
  EXPECT_TRUE(messages_.Texts().front().startsWith(QStringLiteral("图像未能保存！")));
  Q_UNUSED(wcap);
}

// Starts the recording with the button and stops it with the menu entry, because both work the
// same toggle and both captions must follow it. The text on the frames is on only between the two.
// The answer is set just before the stop, which is when the playback question comes.
TEST_F(WcapTest, RecordingToggleAsksAndWritesTheTimeText) {
  TWcap* wcap = Open();
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  wcap->SpeedButton8Click();
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("停止"));
  EXPECT_EQ(wcap->N12->text(), QStringLiteral("停止"));
  EXPECT_TRUE(wcap->VideoCap1->TextOnFrameEnabled());
  EXPECT_EQ(wcap->VideoCap1->TextOnFrameString(), QStringLiteral("%now_MMDDYY% %now_24H% %time_full%"));

  messages_.SetAnswer(mrNo);
  wcap->N12Click();
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  EXPECT_EQ(wcap->N12->text(), QStringLiteral("录像"));
  EXPECT_FALSE(wcap->VideoCap1->TextOnFrameEnabled());
  ASSERT_FALSE(messages_.Messages().empty());
  EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("是则回放录像内容，否则进入采集画面！"));
  EXPECT_EQ(messages_.Messages().back().type, mtWarning);
  EXPECT_EQ(messages_.Messages().back().buttons, mbYes | mbNo);
}

// Calls the component's callbacks directly, so the window's reactions are tested without a
// recording or a full disk.
TEST_F(WcapTest, ComponentQuestionsAndReports) {
  TWcap* wcap = Open();
  const struct {
    int answer;
    bool start;
  } answers[] = {{mrCancel, false}, {mrOk, true}};
  for (const auto& a : answers) {
    messages_.SetAnswer(a.answer);
    // Starts as the opposite of the expected result. With mrCancel it begins true and has to
    // become false, so a handler that left the flag alone would fail in both cases.
    bool ok = !a.start;
    wcap->VideoCap1->OnCaptureReadyToStart(wcap->VideoCap1, ok);
    EXPECT_EQ(ok, a.start);
    EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("准备开始录像。。。"));
    EXPECT_EQ(messages_.Messages().back().buttons, mbOKCancel);
  }
  // A recording that completed well must add no message, so the count is compared before the
  // failing one is reported.
  const size_t before = messages_.Messages().size();
  wcap->VideoCap1->OnCaptureCompleted(wcap->VideoCap1, QStringLiteral("vg000001.mpg"), true);
  EXPECT_EQ(messages_.Messages().size(), before);
  wcap->VideoCap1->OnCaptureCompleted(wcap->VideoCap1, QStringLiteral("vg000001.mpg"), false);
  EXPECT_EQ(messages_.Texts().back(), QStringLiteral("录像捕获失败，请检查相应的设置及压缩编码器！"));
  wcap->VideoCap1->OnDiskFull(wcap->VideoCap1);
  EXPECT_EQ(messages_.Texts().back(), QStringLiteral("注意，磁盘已满。"));
}

TEST_F(WcapTest, PlayerStartSetsUpThePositionBar) {
  TWcap* wcap = Open();
  // A range unlike the expected one, so the checks below can pass only if the player's start has
  // set the bar up.
  wcap->TrackBar1->setRange(0, 100);
  wcap->VideoCap1->OnPlayerStarted(wcap->VideoCap1);
  EXPECT_EQ(wcap->TrackBar1->minimum(), 1);
  EXPECT_EQ(wcap->TrackBar1->pageStep(), 1);
  // The maximum is held at 1 or more, so the range still holds one position when the player
  // reports no frames.
  EXPECT_EQ(wcap->TrackBar1->maximum(), std::max<int64_t>(1, wcap->VideoCap1->GetPlayerFrameCount()));
  // Progress outside playback leaves the bar.
  wcap->TrackBar1->setValue(1);
  wcap->VideoCap1->OnFrameProgress(wcap->VideoCap1, TFrameInfo{});
  EXPECT_EQ(wcap->TrackBar1->value(), 1);
}

// The open dialog starts in the Video folder and lists its clips: those the
// preset name matches, and with the window's own filter those it names.
TEST_F(WcapTest, OpenDialogListsTheClipsOfTheVideoFolder) {
  const QString video = folder_ + QStringLiteral("Video/");
  ASSERT_TRUE(QDir().mkpath(video));
  // One name for each case: the .mpg and .avi files pass both filters, the .wmv file passes only
  // the preset one, and the .txt file must not be listed at all.
  for (const char* name : {"vg000001.mpg", "vg000002.avi", "vg000003.wmv", "notiz.txt"}) {
    QFile file(video + QString::fromLatin1(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TWcap* wcap = Open();
  // Reads what the dialog really shows, through the list view inside Qt's own file dialog, found
  // by its object name. The rows are counted under the view's root index, which is the folder on
  // display. Sorting makes the comparison independent of the view's order.
  const auto listed = [wcap] {
    auto* view = wcap->OpenDialog1->findChild<QListView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
      names << view->model()->index(row, 0, view->rootIndex()).data().toString();
    names.sort();
    return names;
  };
  const QStringList preset = {"vg000001.mpg", "vg000002.avi", "vg000003.wmv"};
  const QStringList own = {"vg000001.mpg", "vg000002.avi"};
  QStringList shown, filtered;
  endo::ScopedModalHandler modal(QDialog::Rejected);
  // Stands in for the user while the dialog is open. The dialog's file model fills and filters in
  // the background, so each list is waited for before it is recorded. The dialog is then rejected,
  // which is why no player file name is set at the end.
  modal.OnShow = [&](QDialog*) {
    endo::test::WaitFor([&] { return listed() == preset; });
    shown = listed();
    wcap->OpenDialog1->selectNameFilter(wcap->OpenDialog1->nameFilters().value(1));
    endo::test::WaitFor([&] { return listed() == own; });
    filtered = listed();
    return int(QDialog::Rejected);
  };
  wcap->SpeedButton1Click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_EQ(modal.Shown().front(), wcap->OpenDialog1);
  EXPECT_EQ(QDir(wcap->OpenDialog1->directory()).absolutePath(), QDir(video).absolutePath());
  EXPECT_EQ(shown, preset);
  EXPECT_EQ(filtered, own);
  EXPECT_EQ(wcap->OpenDialog1->nameFilters().value(1), QStringLiteral("多煤体文件 (*.avi *.mpg *.mp3 *.dat)"));
  EXPECT_TRUE(wcap->VideoCap1->PlayerFileName().isEmpty());
}

TEST_F(WcapTest, KeysMenuAndClose) {
  TWcap* wcap = Open();
  // Separators are actions as well and carry no text of interest, so they are left out of the
  // comparison.
  const QStringList items = [&] {
    QStringList texts;
    for (QAction* action : wcap->PopupMenu1->actions())
      if (!action->isSeparator()) texts << action->text();
    return texts;
  }();
  EXPECT_EQ(items,
            (QStringList{QStringLiteral("恢复正常采集"), QStringLiteral("打开煤体文件"), QStringLiteral("采集图像"),
                         QStringLiteral("录像"), QStringLiteral("视频格式"), QStringLiteral("视频源"),
                         QStringLiteral("其它参数"), QStringLiteral("采集设置要点帮助"), QStringLiteral("退出视频")}));
  wcap->N16Click();
  EXPECT_EQ(messages_.Texts().back(), TCap::HelpText());
  wcap->CheckBox4->click();
  EXPECT_TRUE(wcap->VideoCap1->InvertedColors());

  // Closing while recording ends the recording and frees the window.
  wcap->SpeedButton8Click();
  // The key is sent to a list inside the panel and not to the window, so this also shows that
  // Escape closes the window while one of its controls has the focus.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(wcap->ComboBox1, &escape);
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  EXPECT_FALSE(wcap->VideoCap1->TextOnFrameEnabled());
  // The window is freed by a deferred deletion, which is delivered here by hand as no event loop
  // is running. The two checks above still read the window, so they must come before this call.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(wcap_.isNull());
}

// ---------------------------------------------------------------------------
// The adjustment window

namespace {

// Adds a synthetic device whose picture controls the adjustment window can read and change. The
// capture items hold only a plain pointer to that device, while the fixture owns it; the order in
// TearDown depends on this.
class Option2Test : public WcapTest {
 protected:
  // Gives the recording window's component the synthetic camera's controls.
  void ArrangeProcAmp() {
    // Needs the recording window in `wcap_`, since everything is set up in that window's engine.
    TVG& engine = wcap_->VideoCap1->Engine();
    device_ = backend_.Open("synthetic:0");
    engine.Items = std::make_unique<endo::capture::TCaptureItems>();
    engine.Items->Device = device_.get();
    engine.Items->ProcAmp = true;
    engine.Flag("_IsProcampAvail") = true;
    engine.Flag("ProcAmp_Auto") = false;
    // Every property gets the range 0 to 200 with 100 as its default. The mirrored bar values in
    // the tests follow from these numbers.
    for (int i = 0; i < 4; ++i) engine.Items->ProcAmpRanges[i] = {true, 0, 200, 1, 100};
    // Property 2 (hue) is missing.
    engine.Items->ProcAmpRanges[2].Available = false;
    device_->SetControl(endo::video::ControlFamily::ProcAmp, 0, endo::video::ControlValue{30, false});
  }
  void TearDown() override {
    // The items go first, because they point at the device released on the next line. The window
    // itself is deleted last, by the base fixture. The test that opens no window leaves `wcap_`
    // null, hence the condition.
    if (wcap_) wcap_->VideoCap1->Engine().Items.reset();
    device_.reset();
    WcapTest::TearDown();
  }
  // Asks the device and not the bars, so it shows what was really applied.
  int Value(int property) {
    endo::video::ControlValue value;
    device_->GetControl(endo::video::ControlFamily::ProcAmp, property, value);
    return value.value;
  }

  endo::video::SyntheticBackend backend_{std::vector<endo::video::SyntheticConfig>{endo::video::SyntheticConfig{}}};
  std::unique_ptr<endo::video::VideoDevice> device_;
};

}  // namespace

TEST_F(Option2Test, BarsAreInvertedAndApplyTheirValues) {
  form_->SpeedButton2Click();  // the adjustments find the window by its name
  wcap_ = qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
  ASSERT_TRUE(wcap_);
  ArrangeProcAmp();
  Toption2_form form;
  form.FormShow();
  EXPECT_EQ(Toption2_form::Tag(form.TrackBar1), -1);
  EXPECT_EQ(Toption2_form::Tag(form.TrackBar4), -4);
  EXPECT_TRUE(form.TrackBar1->isEnabled());
  // A bar stands at maximum + minimum - value, so the device's 30 appears as 170.
  EXPECT_EQ(form.TrackBar1->value(), 200 + 0 - 30);  // mirrored
  // This bar belongs to property 2, the missing one. It gets the range 0 to 1 and stands at 1,
  // which is the mirrored place of 0.
  EXPECT_FALSE(form.TrackBar3->isEnabled());
  EXPECT_EQ(form.TrackBar3->minimum(), 0);
  EXPECT_EQ(form.TrackBar3->maximum(), 1);
  EXPECT_EQ(form.TrackBar3->value(), 1);
  EXPECT_EQ(Value(0), 30) << "loading applies nothing";

  // Moving the bar applies the mirrored value to the device at once: 200 + 0 - 150 = 50.
  form.TrackBar1->setValue(150);
  EXPECT_EQ(Value(0), 50);
  form.Button1Click();  // defaults, applied
  // The default 100 lies in the middle of the range, so the device and the mirrored bar show the
  // same number here.
  EXPECT_EQ(Value(0), 100);
  EXPECT_EQ(form.TrackBar1->value(), 100);

  // Automatic control locks the bar and the defaults button. The second click must free both, so
  // the state is not a one-way switch.
  form.CheckBox1->click();  // automatic
  EXPECT_FALSE(form.Button1->isEnabled());
  EXPECT_FALSE(form.TrackBar1->isEnabled());
  form.CheckBox1->click();
  EXPECT_TRUE(form.Button1->isEnabled());
  EXPECT_TRUE(form.TrackBar1->isEnabled());

  form.CheckBox4->click();
  EXPECT_TRUE(wcap_->VideoCap1->InvertedColors());
}

// No recording window is open, so the search by name finds none. Every bar then takes the state of
// a missing property, disabled and at 1, and the check box must cope without a component to act
// on.
TEST_F(Option2Test, WithoutTheRecordingWindowEveryBarIsDisabled) {
  Toption2_form form;
  form.FormShow();
  for (QSlider* bar : {form.TrackBar1, form.TrackBar2, form.TrackBar3, form.TrackBar4}) {
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->value(), 1);
  }
  form.CheckBox4->click();  // nothing to invert, no failure
}

TEST_F(WcapTest, TheAdjustmentWindowIsAStandingFormFoundByName) {
  EXPECT_TRUE(StartupFormNames().endsWith(QStringLiteral("option2_form")));
  TWcap* wcap = Open();
  // Answers the modal dialog in place of a user and records which one was shown. Without it the
  // click would wait for someone to close the dialog.
  endo::ScopedModalHandler modal(QDialog::Rejected);
  wcap->N14Click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_EQ(modal.Shown().front()->objectName(), QStringLiteral("option2_form"));
  EXPECT_EQ(modal.Shown().front()->windowTitle(), QStringLiteral("参数调节"));
}

// The capture windows stay on top of other windows. Each settings window
// opened from one is, while open, a child window of it (its transient
// parent for the window manager) centred over it, so it opens in front of
// it; afterwards it is a standing form of its own again and outlives it.
TEST_F(WcapTest, SettingsWindowsOpenInFrontOfTheirCaptureWindow) {
  struct Case {
    const char* form;
    std::function<QWidget*()> open;
    std::function<void(QWidget*)> command;
  };
  // Names the base fixture explicitly, because the plain `Open` in this class opens the recording
  // window instead.
  const auto openCap = [this]() -> QWidget* {
    TCap* cap = CapFixture::Open();
    cap->show();
    return cap;
  };
  const Case cases[] = {
      {"option_form", openCap, [](QWidget* w) { static_cast<TCap*>(w)->N14Click(); }},
      {"videocs_form", openCap, [](QWidget* w) { static_cast<TCap*>(w)->N9Click(); }},
      {"option2_form", [this]() -> QWidget* { return Open(); }, [](QWidget* w) { static_cast<TWcap*>(w)->N14Click(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // Made at start-up, before any capture window, as the program does.
    QPointer<QWidget> form = endo::Application()->FindComponent(QString::fromLatin1(c.form));
    // Covers a run in which the form was not made beforehand. Either way it exists before the
    // capture window does, so it cannot have been created as that window's child.
    if (!form) form = endo::Application()->CreateForm(QString::fromLatin1(c.form));
    ASSERT_NE(form, nullptr);
    QPointer<QWidget> opener = c.open();
    ASSERT_TRUE(opener->windowFlags() & Qt::WindowStaysOnTopHint);
    QWidget* parent = nullptr;
    QWindow* transient = nullptr;
    QPoint centre;
    int frame = 0;
    endo::ScopedModalHandler modal(QDialog::Rejected);
    // The parent, the transient parent and the position hold only while the dialog is open, so
    // they are recorded here and checked afterwards. The dialog is shown for the measurement,
    // since it may have no window handle before, and hidden again before the answer.
    modal.OnShow = [&](QDialog* dialog) {
      dialog->show();
      parent = dialog->parentWidget();
      transient = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
      centre = dialog->geometry().center();
      // The distance between the corner of the frame and that of the content is the tolerance for
      // centring. A title bar 20 pixels high with a border 1 pixel wide would allow 21.
      frame = (dialog->frameGeometry().topLeft() - dialog->geometry().topLeft()).manhattanLength();
      dialog->hide();
      return int(QDialog::Rejected);
    };
    c.command(opener);
    ASSERT_EQ(modal.Shown().size(), 1u);
    EXPECT_EQ(modal.Shown().front(), form);
    EXPECT_EQ(parent, opener);
    EXPECT_EQ(transient, opener->windowHandle());
    EXPECT_TRUE(form->isWindow());
    // Centred, give or take the dialog's own frame.
    EXPECT_LE((centre - opener->geometry().center()).manhattanLength(), frame);
    // The form must have been released from the capture window by now. Were it still a child,
    // deleting the opener on the next line would delete the form too, and the guarded pointer
    // would turn null.
    EXPECT_EQ(form->parentWidget(), nullptr);
    delete opener.data();
    EXPECT_NE(form, nullptr);
    EXPECT_EQ(endo::Application()->FindComponent(QString::fromLatin1(c.form)), form);
  }
}

TEST_F(WcapTest, ReturningFromItsOwnQuestionIsNoActivation) {
  TWcap* wcap = Open();
  // A marker: the open window still has compressor index 0, and only another activation would read
  // this 2. CompressorIndex therefore tells later whether the activation has run again.
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 2);
  wcap->SpeedButton8Click();
  // The question box takes the activation away and gives it back.
  messages_.OnMessage = [&](const endo::MessageRequest&) {
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(wcap, &deactivate);
    return static_cast<int>(mrYes);
  };
  wcap->SpeedButton8Click();
  messages_.OnMessage = nullptr;
  QEvent activate(QEvent::WindowActivate);
  // The same event is sent twice in this test. This first one is the return from the question and
  // must change nothing; the second has no box before it and must run the activation, which then
  // reads the 2.
  QApplication::sendEvent(wcap, &activate);
  EXPECT_EQ(wcap->CompressorIndex, 0) << "the activation ran again";
  // Coming from another window activates.
  QApplication::sendEvent(wcap, &activate);
  EXPECT_EQ(wcap->CompressorIndex, 2);
}

// ---------------------------------------------------------------------------
// With the component's preview, recording and player on the synthetic camera

namespace {

// For tests that need real frames: the device list is built from the synthetic camera, and the
// component's preview, recording and player run on it. Results arrive through the event loop, so
// tests wait for a state with `Until` instead of reading it straight away.
class WcapLiveTest : public WcapTest {
 protected:
  // The device list is rebuilt after the base set-up, so that it reflects the video backends in
  // place by then.
  void SetUp() override {
    WcapTest::SetUp();
    InitializeGlobals();
    VideoDevices().Rebuild();
  }
  // Keeps the event loop running in slices of up to 20 ms until the condition holds or the time is
  // over. The condition is asked once more for the result, so one that came true in the last slice
  // still counts.
  static bool Until(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
  TWcap* OpenPreviewing() {
    TWcap* wcap = Open();
    EXPECT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
    return wcap;
  }
  // Answers the recording questions: `start` to "准备开始录像。。。",
  // `play` to the playback question.
  void Answer(int start, int play) {
    // The boxes are told apart by their text, so one handler serves a whole recording; every other
    // box gets 0. Both answers are captured by value because the handler outlives this call. It
    // replaces a handler set before.
    messages_.OnMessage = [start, play](const endo::MessageRequest& m) {
      if (m.text == QStringLiteral("准备开始录像。。。")) return start;
      if (m.text == QStringLiteral("是则回放录像内容，否则进入采集画面！")) return play;
      return 0;
    };
  }
  QStringList Recordings() { return QDir(folder_ + QStringLiteral("Video")).entryList(QDir::Files); }
  qint64 RecordingSize(const QString& name) { return QFileInfo(folder_ + QStringLiteral("Video/") + name).size(); }
};

}  // namespace

TEST_F(WcapLiveTest, EveryStillCommandStoresOnePicture) {
  TWcap* wcap = OpenPreviewing();
  // Four ways to ask for a still: the space key while the position bar has it, the menu entry, the
  // button and the foot switch.
  const std::function<void()> commands[] = {
      [&] {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(wcap->TrackBar1, &space);
      },
      [&] { wcap->N1->trigger(); },
      [&] { wcap->SpeedButton9->click(); },
      [&] { PressFootSwitch(wcap->Edit1); },
  };
  int expected = 0;
  for (const auto& command : commands) {
    command();
    ++expected;
    // The count is checked after each command, since a total at the end could hide one command
    // that stored two pictures and another that stored none. It is waited for because the picture
    // comes with a later frame.
    ASSERT_TRUE(Until([&] { return Rows() == expected; })) << expected;
  }
  for (const QString& name : PicData()) EXPECT_EQ(QImage(PictureFile(name)).size(), QSize(320, 240));
  for (const QString& tarih : Column(QStringLiteral("select tarih from image1 where protokol=:name"), id_))
    EXPECT_FALSE(tarih.contains(QRegularExpression(QStringLiteral("[1-9]:|:[0-9]*[1-9]")))) << tarih.toStdString();
}

// The video input lost during a recording: a still asked for while no
// picture comes is refused at once in words, and is not stored later from
// the device opened again by the next recording.
TEST_F(WcapLiveTest, AStillWhileTheVideoInputIsLostIsRefusedAndNeverStoredLater) {
  TWcap* wcap = OpenPreviewing();
  // From now on the camera goes away after a few frames of each run.
  UseCamera(Scope(40));
  const QString lostText = QStringLiteral("视频输入已断开，录像已停止，已录下的内容已保存。");
  const QString refusal = QStringLiteral("视频输入已断开，无法采集图像。");
  Answer(mrOk, mrNo);
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  // The loss arrives on its own once the camera's 40 frames are used up, so nothing is clicked
  // here.
  ASSERT_TRUE(Until([&] { return messages_.Texts().count(lostText) == 1; }));
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsIdle);

  const std::function<void()> commands[] = {
      [&] { wcap->SpeedButton9->click(); },
      [&] {
        QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(wcap->TrackBar1, &space);
      },
  };
  int refusals = 0;
  for (const auto& command : commands) {
    command();
    // Checked without waiting: the refusal has to be on screen when the command returns, once for
    // each command.
    EXPECT_EQ(messages_.Texts().count(refusal), ++refusals);
  }
  EXPECT_EQ(Rows(), 0);

  // The next recording opens the device again: frames come (a still left
  // waiting would be stored from the first of them) until it is lost again.
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  // Also ends when a row appears, so a still stored late is noticed at once instead of after the
  // full waiting time. The next line then insists on the loss itself.
  EXPECT_TRUE(Until([&] { return messages_.Texts().count(lostText) == 2 || Rows() > 0; }));
  EXPECT_TRUE(Until([&] { return messages_.Texts().count(lostText) == 2; }));
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(FilesOfExam().isEmpty()) << FilesOfExam().join(' ').toStdString();
}

// The camera's input lost while "准备开始录像。。。" waits for its answer:
// whatever the answer, no recording starts, no file is left and nothing is
// told as recorded; the loss is told once the question is answered.
TEST_F(WcapLiveTest, TheInputLostWhileTheRecordingQuestionIsOpenStartsNoRecording) {
  const QString question = QStringLiteral("准备开始录像。。。");
  struct Case {
    const char* name;
    int answer;
    QString told;
  } cases[] = {
      {"确定", mrOk, QStringLiteral("视频输入已断开，录像没有开始。")},
      {"取消", mrCancel, QStringLiteral("视频输入已断开，无法采集图像和录像。")},
  };
  for (const Case& c : cases) {
    // The camera is changed twice in each case. The preview runs on a steady one, and the
    // replacement set after it is met only when the recording opens the device again.
    UseCamera(Scope());
    TWcap* wcap = OpenPreviewing();
    // The recording's graph opens the camera anew, which goes away soon.
    UseCamera(Scope(40));
    bool lost = false;
    // The window's own handler is kept and called from the new one, so the window still reacts to
    // the loss while the test learns of it.
    const TVideoCap::TNotifyEvent deviceLost = wcap->VideoCap1->OnDeviceLost;
    wcap->VideoCap1->OnDeviceLost = [&lost, deviceLost](TVideoCap* sender) {
      lost = true;
      deviceLost(sender);
    };
    messages_.OnMessage = [&](const endo::MessageRequest& m) {
      // Boxes other than the question, such as the one telling of the loss, get a neutral answer
      // at once.
      if (m.text != question) return 0;
      // The question stays open until the window has heard of the loss.
      EXPECT_TRUE(Until([&] { return lost; })) << c.name;
      QCoreApplication::processEvents();
      // The camera is back for the preview the window goes back to.
      UseCamera(Scope());
      return c.answer;
    };
    const qsizetype before = messages_.Texts().size();
    wcap->SpeedButton8Click();
    EXPECT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; })) << c.name;
    QCoreApplication::processEvents();
    // Joined into one text, the messages are compared as a whole: the question, then one report,
    // in this order and with nothing else.
    EXPECT_EQ(messages_.Texts().mid(before).join('|').toStdString(), (question + '|' + c.told).toStdString()) << c.name;
    EXPECT_TRUE(Recordings().isEmpty()) << c.name << ": " << Recordings().join(' ').toStdString();
    EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像")) << c.name;
    EXPECT_FALSE(wcap->VideoCap1->TextOnFrameEnabled()) << c.name;
    // The handler refers to variables of this pass, so it is removed before they go out of scope.
    messages_.OnMessage = nullptr;
    delete wcap;
  }
}

// The camera gone just as "准备开始录像。。。" is answered, before the window
// has heard of it: the writing cannot start, which the user is told, and no
// file is left.
TEST_F(WcapLiveTest, ARecordingWhoseWritingCannotStartSaysSoAndLeavesNoFile) {
  TWcap* wcap = OpenPreviewing();
  // This camera delivers no frame at all. The preview already running is not affected, as the
  // change is met only when the recording opens the device.
  UseCamera(Scope(0));
  TVG& engine = wcap->VideoCap1->Engine();
  const QString question = QStringLiteral("准备开始录像。。。");
  messages_.OnMessage = [&](const endo::MessageRequest& m) {
    if (m.text != question) return 0;
    // The control hears of the loss; the window does not yet (that waits
    // for the control's timer, which runs only in an event loop).
    QDeadlineTimer deadline(10000);
    // Only events posted to the component are delivered here. The general event loop would also
    // run the component's timer, the window would hear of the loss, and the case under test would
    // be gone.
    while (!engine.DeviceLostPending.load() && !deadline.hasExpired()) {
      QCoreApplication::sendPostedEvents(wcap->VideoCap1, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(engine.DeviceLostPending.load());
    // The camera is put back before the answer, so the window has a device to return to once the
    // writing has failed.
    UseCamera(Scope());
    return static_cast<int>(mrOk);
  };
  wcap->SpeedButton8Click();
  const QStringList told = messages_.Texts();
  // Only the first two messages are fixed, the question and the failure; later ones are allowed.
  // The size is checked first so that a failure prints what was told.
  ASSERT_GE(told.size(), 2) << told.join('|').toStdString();
  EXPECT_EQ(told.mid(0, 2).join('|').toStdString(),
            (question + QStringLiteral("|录像捕获失败，请检查相应的设置及压缩编码器！")).toStdString());
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  EXPECT_TRUE(Recordings().isEmpty()) << Recordings().join(' ').toStdString();
  messages_.OnMessage = nullptr;
}

// The camera's input lost once the recording has started: a file that holds
// frames is kept and told as saved; a recording that got no frame leaves no
// file (no player opens it) and says that nothing was recorded.
TEST_F(WcapLiveTest, ARecordingWhoseInputIsLostKeepsItsFileOnlyWhenItPlays) {
  struct Case {
    const char* name;
    // With 0 frames the input is lost before anything is written, and with 400 there is time to
    // write frames first. The two cases lead to different texts and to a deleted or a kept file.
    int lostAfterFrames;
    // Time enough for the answer to start the writing before the loss.
    int firstFrameDelayMs;
    QString told;
    bool kept;
  } cases[] = {
      {"lost before its first frame", 0, 3000, QStringLiteral("视频输入已断开，录像已停止，没有录下任何内容。"), false},
      {"lost after frames", 400, 0, QStringLiteral("视频输入已断开，录像已停止，已录下的内容已保存。"), true},
  };
  for (const Case& c : cases) {
    UseCamera(Scope());
    TWcap* wcap = OpenPreviewing();
    UseCamera(Scope(c.lostAfterFrames, c.firstFrameDelayMs));
    Answer(mrOk, mrNo);
    const qsizetype before = messages_.Texts().size();
    wcap->SpeedButton8Click();
    // Two messages are due, the question and the report of the loss, so the wait ends when the
    // count is at least two above the start.
    EXPECT_TRUE(Until([&] { return messages_.Texts().size() > before + 1; })) << c.name;
    QCoreApplication::processEvents();
    EXPECT_EQ(messages_.Texts().mid(before).join('|').toStdString(),
              (QStringLiteral("准备开始录像。。。|") + c.told).toStdString())
        << c.name;
    EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像")) << c.name;
    ASSERT_EQ(Recordings().size(), c.kept ? 1 : 0) << c.name << ": " << Recordings().join(' ').toStdString();
    if (c.kept) {
      // Reading the file back proves that it was finished properly and holds frames. The reader
      // goes by the content and accepts it although the name ends in .mpg.
      endo::video::AviReader reader(
          QFile::encodeName(folder_ + QStringLiteral("Video/") + Recordings().front()).toStdString());
      EXPECT_GE(reader.FrameCount(), 1) << c.name;
    }
    delete wcap;
  }
}

// The camera's input lost while the preview runs, with no recording and no
// still asked for, is told when it happens; a still after it is refused.
TEST_F(WcapLiveTest, ALossDuringThePreviewIsToldWhenItHappens) {
  UseCamera(Scope(40));
  // Plain `Open`, because the test waits for the message and not for the preview: this camera
  // delivers only 40 frames before it goes.
  TWcap* wcap = Open();
  const QString lost = QStringLiteral("视频输入已断开，无法采集图像和录像。");
  ASSERT_TRUE(Until([&] { return messages_.Texts().contains(lost); })) << messages_.Texts().join('|').toStdString();
  // Compares the complete list of messages, so the loss must have been told exactly once and with
  // nothing beside it.
  EXPECT_EQ(messages_.Texts().join('|').toStdString(), lost.toStdString());
  wcap->SpeedButton9->click();
  EXPECT_EQ(messages_.Texts().join('|').toStdString(),
            (lost + QStringLiteral("|视频输入已断开，无法采集图像。")).toStdString());
  EXPECT_EQ(Rows(), 0);
}

// A recording cancelled at its question writes nothing and leaves the
// window as it was: the live picture, and "录像" to start one.
TEST_F(WcapLiveTest, CancelledRecordingWritesNothing) {
  TWcap* wcap = OpenPreviewing();
  Answer(mrCancel, mrNo);
  wcap->SpeedButton8Click();
  EXPECT_TRUE(messages_.Texts().contains(QStringLiteral("准备开始录像。。。")));
  EXPECT_TRUE(Recordings().isEmpty());
  // Read without waiting, so the preview must be running already when the cancelled click returns.
  EXPECT_EQ(wcap->VideoCap1->GetCurrentState(), vsPreview);
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("录像"));
  EXPECT_EQ(wcap->N12->text(), QStringLiteral("录像"));
  EXPECT_FALSE(wcap->VideoCap1->TextOnFrameEnabled());
  // And it starts the next time.
  Answer(mrOk, mrNo);
  // The cancelled attempt must leave nothing behind that blocks the next one. This start is
  // answered with OK, and the click after it stops the recording and returns to the preview.
  wcap->SpeedButton8Click();
  EXPECT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  EXPECT_EQ(wcap->SpeedButton8->text(), QStringLiteral("停止"));
  wcap->SpeedButton8Click();
  EXPECT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
}

TEST_F(WcapLiveTest, RecordingWithTimeTextPlaysBackOnTheBar) {
  TWcap* wcap = OpenPreviewing();
  Answer(mrOk, mrYes);
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  // Waits for real content before stopping. With more than 100000 bytes written, the clip has
  // frames for the bar to show.
  ASSERT_TRUE(Until([&] { return Recordings().size() == 1 && RecordingSize(Recordings().front()) > 100000; }));
  EXPECT_EQ(Recordings().front(), QStringLiteral("vg000001.mpg"));
  wcap->SpeedButton8Click();
  EXPECT_TRUE(wcap->VideoCap1->GetLastCaptureFileName().endsWith(QStringLiteral("Video/vg000001.mpg")));
  ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPlayer; }));
  // The bar's maximum is set only after the player has started, so it is waited for separately
  // from the state.
  ASSERT_TRUE(Until([&] { return wcap->TrackBar1->maximum() > 1; }));
  EXPECT_EQ(wcap->TrackBar1->minimum(), 1);
  EXPECT_EQ(wcap->TrackBar1->maximum(), wcap->VideoCap1->GetPlayerFrameCount());
  // "否" after the next recording goes back to the preview.
  wcap->N7Click();
  ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
  Answer(mrOk, mrNo);
  // Starts a second recording in the same folder, which must be numbered vg000002 and leave the
  // first file where it is.
  wcap->SpeedButton8Click();
  ASSERT_TRUE(
      Until([&] { return Recordings().size() == 2 && RecordingSize(QStringLiteral("vg000002.mpg")) > 100000; }));
  wcap->SpeedButton8Click();
  EXPECT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
}

// With the compressor index the program ships (0), a recording is MJPEG in
// an AVI file, which every player reads; the window names it ".mpg".
TEST_F(WcapLiveTest, TheShippedSettingsRecordMjpegIntoAnAviFile) {
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 0);
  TWcap* wcap = OpenPreviewing();
  EXPECT_EQ(wcap->ComboBox6->currentText(), QStringLiteral("mjpeg"));
  Answer(mrOk, mrNo);
  wcap->SpeedButton8Click();
  ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
  ASSERT_TRUE(Until([&] { return Recordings().size() == 1 && RecordingSize(Recordings().front()) > 100000; }));
  wcap->SpeedButton8Click();
  ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
  ASSERT_EQ(Recordings(), QStringList{QStringLiteral("vg000001.mpg")});
  const QString file = folder_ + QStringLiteral("Video/vg000001.mpg");
  QFile head(file);
  ASSERT_TRUE(head.open(QIODevice::ReadOnly));
  // A RIFF file opens with a tag of four bytes, a size of four bytes and a form type of four
  // bytes. The size in the middle depends on the recording, so only bytes 0 to 3 and 8 to 11 are
  // compared.
  const QByteArray riff = head.read(12);
  EXPECT_EQ(riff.left(4), QByteArray("RIFF"));
  EXPECT_EQ(riff.mid(8, 4), QByteArray("AVI "));
  EXPECT_EQ(endo::video::AviReader(QFile::encodeName(file).toStdString()).CompressorName(), "mjpeg");
}

TEST_F(WcapLiveTest, ClosingWhileRecordingFinishesTheFile) {
  TWcap* wcap = OpenPreviewing();
  Answer(mrOk, mrNo);
  wcap->SpeedButton8Click();
  ASSERT_TRUE(Until([&] { return Recordings().size() == 1 && RecordingSize(Recordings().front()) > 100000; }));
  wcap->close();
  // Delivers the window's deferred deletion. The file is read only after the window is gone, so
  // whatever completes it must have happened while closing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(wcap_.isNull());
  endo::video::AviReader reader(QFile::encodeName(folder_ + QStringLiteral("Video/vg000001.mpg")).toStdString());
  EXPECT_GE(reader.FrameCount(), 1);
}

TEST_F(WcapLiveTest, AClipThatCannotPlayLeavesTheWayBackToThePreview) {
  TWcap* wcap = OpenPreviewing();
  const QString bogus = folder_ + QStringLiteral("Video/broken.mpg");
  QFile file(bogus);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a clip");
  file.close();
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog*) {
    // Plays the user choosing this file and confirming, which sends the clip through the window's
    // own opening code.
    wcap->OpenDialog1->selectFile(bogus);
    return static_cast<int>(QDialog::Accepted);
  };
  wcap->N5Click();
  EXPECT_EQ(wcap->VideoCap1->PlayerFileName(), bogus);
  // The name of the clip is kept although no player started. The command that follows must still
  // bring the preview back from this state.
  EXPECT_NE(wcap->VideoCap1->GetCurrentState(), vsPlayer);
  wcap->N7Click();
  EXPECT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
}

// A file the player refuses is no silent failure: one message box names the
// file and the reader's reason, after both of the player's attempts.
TEST_F(WcapLiveTest, AFileThePlayerRefusesIsShownWithItsReason) {
  TWcap* wcap = OpenPreviewing();
  struct Case {
    const char* name;
    // Holds the bytes with an explicit length where needed: the third entry contains zero bytes,
    // at which a plain string would end. It is a RIFF header of 12 bytes with no content after it.
    QByteArray bytes;
    const char* reason;  // after the file name
  } const cases[] = {
      {"notes.mpg", "not a clip, only text", " cannot be read ("},
      {"empty.avi", "", " cannot be read ("},
      {"header.avi", QByteArray("RIFF\x04\0\0\0AVI ", 12), " cannot be read ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = folder_ + QStringLiteral("Video/") + QString::fromLatin1(c.name);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(c.bytes);
    out.close();
    const qsizetype before = messages_.Texts().size();
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog*) {
      wcap->OpenDialog1->selectFile(file);
      return static_cast<int>(QDialog::Accepted);
    };
    wcap->N5Click();
    EXPECT_NE(wcap->VideoCap1->GetCurrentState(), vsPlayer);
    const QStringList shown = messages_.Texts().mid(before);
    // The player makes two attempts, but the user must get a single box. The list is cut at
    // `before`, so the boxes of earlier cases do not count.
    ASSERT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
    const QString text = shown.front();
    // The first line of the box names the file and ends there. The reason on a later line starts
    // with the file name again, followed by the reader's own words.
    EXPECT_TRUE(text.startsWith(QStringLiteral("无法播放文件：") + file + '\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("原因：") + file + QString::fromLatin1(c.reason))) << text.toStdString();
  }
  // A clip that opens says nothing.
  const qsizetype before = messages_.Texts().size();
  const QString clip = folder_ + QStringLiteral("Video/clip.avi");
  {
    // The writer lives in a block of its own, so it is finished and destroyed before the player
    // opens the clip.
    endo::video::AviWriterOptions o;
    o.width = 64;
    o.height = 48;
    endo::video::AviWriter writer(QFile::encodeName(clip).toStdString(), o);
    // BgrRowBytes gives the length of one stored row, which may exceed 64 x 3 bytes where rows are
    // padded. Using it for both the buffer and the stride keeps WriteFrame within the buffer.
    std::vector<uint8_t> frame(size_t(endo::video::BgrRowBytes(64)) * 48, 128);
    for (int i = 0; i < 3; ++i) writer.WriteFrame(frame.data(), endo::video::BgrRowBytes(64));
    writer.Finish();
  }
  wcap->VideoCap1->SetPlayerFileName(clip);
  wcap->VideoCap1->OpenPlayer();
  EXPECT_EQ(wcap->VideoCap1->GetCurrentState(), vsPlayer);
  EXPECT_TRUE(wcap->VideoCap1->GetPlayerOpenError().isEmpty());
  EXPECT_EQ(messages_.Texts().size(), before) << messages_.Texts().join(" | ").toStdString();
}

// The open dialog takes the activation away and gives it back when it
// closes: that return is no activation, whose preview would close the clip
// just opened (the window stayed live and the bar at its start). Both a
// finished recording and one cut before its index, as a recording killed
// midway is left, keep playing.
TEST_F(WcapLiveTest, AClipChosenInTheOpenDialogKeepsPlaying) {
  TWcap* wcap = OpenPreviewing();
  // The window's first activation by the window system is behind us.
  ASSERT_TRUE(QTest::qWaitForWindowActive(wcap));
  // That activation may have restarted the preview, so its state is awaited again. A late
  // activation inside the loop below would be taken for the one under test.
  ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
  const QString finished = folder_ + QStringLiteral("Video/vg000001.mpg");
  const QString cut = folder_ + QStringLiteral("Video/vg000002.mpg");
  {
    endo::video::AviWriterOptions o;
    o.width = 64;
    o.height = 48;
    endo::video::AviWriter writer(QFile::encodeName(finished).toStdString(), o);
    std::vector<uint8_t> frame(size_t(endo::video::BgrRowBytes(64)) * 48, 128);
    for (int i = 0; i < 50; ++i) writer.WriteFrame(frame.data(), endo::video::BgrRowBytes(64));
    writer.Finish();
  }
  QFile whole(finished);
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  // "idx1" marks the index of an AVI file, which comes after the frames. Cutting just before its
  // last occurrence keeps all 50 frames and drops only the index.
  const qsizetype index = bytes.lastIndexOf("idx1");
  ASSERT_GT(index, 0);
  QFile cutFile(cut);
  ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
  cutFile.write(bytes.left(index));
  cutFile.close();
  for (const QString& clip : {finished, cut}) {
    SCOPED_TRACE(clip.toStdString());
    // The marker for a repeated activation: the file says 2 and the window says 0, so the index
    // changes only if the activation runs again. Both are set anew for each clip.
    ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("BM"), 2);
    wcap->CompressorIndex = 0;
    bool ended = false;
    // Takes the place of the component's end-of-stream callback and refers to a variable of this
    // pass. It is therefore cleared at the end of the pass.
    wcap->VideoCap1->OnPlayerEndOfStream = [&](TVideoCap*) { ended = true; };
    endo::ScopedModalHandler modal;
    modal.OnShow = [&](QDialog*) {
      // Sent while the dialog is open, as the window system would do it. Without it the later
      // activation would have no preceding loss of activation and would count as a real one.
      QEvent deactivate(QEvent::WindowDeactivate);
      QApplication::sendEvent(wcap, &deactivate);
      wcap->OpenDialog1->selectFile(clip);
      return static_cast<int>(QDialog::Accepted);
    };
    wcap->SpeedButton1Click();
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(wcap, &activate);
    EXPECT_EQ(wcap->CompressorIndex, 0) << "the activation ran again";
    ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPlayer; }));
    EXPECT_EQ(wcap->VideoCap1->PlayerFileName(), clip);
    EXPECT_EQ(wcap->TrackBar1->maximum(), 50);
    EXPECT_TRUE(Until([&] { return ended; })) << "the clip does not play to its end";
    // At the end of the clip the bar must have reached its last position and the player must still
    // be open, which shows that nothing went back to the preview meanwhile.
    EXPECT_EQ(wcap->TrackBar1->value(), 50);
    EXPECT_EQ(wcap->VideoCap1->GetCurrentState(), vsPlayer);
    wcap->VideoCap1->OnPlayerEndOfStream = nullptr;
  }
}

TEST_F(WcapLiveTest, ADeviceChangeFillsTheListsFromTheComponent) {
  TWcap* wcap = OpenPreviewing();
  ASSERT_GT(wcap->ComboBox1->count(), 0);
  EXPECT_EQ(wcap->ComboBox1->currentIndex(), wcap->VideoCap1->GetVideoSize());
  EXPECT_TRUE(wcap->ComboBox1->findText(QStringLiteral("320x240"), Qt::MatchContains) >= 0)
      << wcap->VideoCap1->GetVideoSizes().toStdString();
  EXPECT_GT(wcap->ComboBox7->count(), 0);
  // The component's "default" entry in Chinese, at its place.
  EXPECT_TRUE(wcap->VideoCap1->GetVideoSizes().startsWith(QStringLiteral("default\n")));
  EXPECT_EQ(wcap->ComboBox1->itemText(0), QStringLiteral("默认"));
  EXPECT_EQ(wcap->ComboBox7->itemText(0), QStringLiteral("默认"));
  // The activation shows "RGB24" in the subtype list when the device has it.
  const int rgb24 = wcap->ComboBox7->findText(QStringLiteral("RGB24"));
  // The expected entry depends on the device: the position of RGB24 if the list has it, otherwise
  // the component's own selection.
  EXPECT_EQ(wcap->ComboBox7->currentIndex(), rgb24 >= 0 ? rgb24 : wcap->VideoCap1->GetVideoSubtype());
  EXPECT_EQ(wcap->ComboBox9->count(),
            wcap->VideoCap1->GetVideoInputs().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
  // A lost device refills the device list only.
  wcap->ComboBox2->clear();
  wcap->VideoCap1->OnDeviceLost(wcap->VideoCap1);
  EXPECT_TRUE(wcap->ComboBox2->itemText(0).startsWith(QStringLiteral("Scope")));
}

TEST_F(WcapLiveTest, TheInputListHoldsTheCardsConnectors) {
  // The card's remembered settings (its input) start afresh.
  struct FreshKeyStore {
    // Declared inside the struct so that its lifetime encloses the setting: the folder exists
    // before the constructor uses it, and the destructor resets the key store before the folder is
    // deleted.
    QTemporaryDir dir;
    FreshKeyStore() { endo::SetKeyStoreFolder(dir.path()); }
    ~FreshKeyStore() { endo::SetKeyStoreFolder(QString()); }
  } keys;
  // A card with two analog connectors and no standards of its own.
  endo::video::SyntheticConfig card;
  card.name = "Input Card";
  card.sizes = {{320, 240}};
  card.rates = {{200, 1}};
  card.pixelFormats = {endo::video::pixfmt::BGR24};
  card.inputs = {{"Composite", endo::video::InputType::Composite, 0}, {"S-Video", endo::video::InputType::SVideo, 0}};
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{card})});
  VideoDevices().Rebuild();
  int index = -1;
  // The list can also hold devices from earlier in the run, so the card is looked up by the start
  // of its name and not taken from a fixed place.
  for (int i = 0; i < VideoDevices().GetCount(); ++i) {
    if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith(QStringLiteral("Input Card"))) index = i;
  }
  ASSERT_GE(index, 0);
  ColorIni().WriteInteger(QStringLiteral("Video"), QStringLiteral("Drive"), index);
  TWcap* wcap = Open();
  wcap->VideoCap1->SetVideoDevice(index);
  ASSERT_TRUE(Until([&] { return wcap->ComboBox9->count() == 2; })) << wcap->ComboBox9->count();
  EXPECT_EQ(wcap->ComboBox9->itemText(0), QStringLiteral("Composite"));
  // The card's configuration spells this connector "S-Video", but the list shows "SVideo", as the
  // input type is written.
  EXPECT_EQ(wcap->ComboBox9->itemText(1), QStringLiteral("SVideo"));
  EXPECT_EQ(wcap->ComboBox9->currentIndex(), wcap->VideoCap1->GetVideoInput());
}

TEST_F(WcapTest, WithoutAVideoDeviceThePanelIsBlackAndTheListsEmpty) {
  // A backend without any configuration offers no device. It is installed before the device list
  // is rebuilt, so the rebuild finds nothing present.
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{})});
  InitializeGlobals();
  VideoDevices().Rebuild();
  TWcap* wcap = Open();
  QCoreApplication::processEvents();
  for (QComboBox* list : {wcap->ComboBox1, wcap->ComboBox9, wcap->ComboBox8})
    EXPECT_EQ(list->count(), 0) << list->objectName().toStdString();
  // Devices seen earlier in the run stay listed, marked absent.
  EXPECT_EQ(wcap->ComboBox2->count(), GetVideoDeviceNames().count(QLatin1Char('\n')));
  // Draws the panel into an image and looks at its middle pixel, where a picture or a leftover
  // frame would show.
  const QImage panel = wcap->VideoCap1->grab().toImage();
  EXPECT_EQ(panel.pixelColor(panel.width() / 2, panel.height() / 2), QColor(Qt::black));
  wcap->N1Click();  // no grab, no failure
  // Starting a recording without a device must not fail either. No handler with prepared answers
  // is set for it here.
  wcap->SpeedButton8Click();
  EXPECT_EQ(Rows(), 0);
}

TEST_F(WcapLiveTest, ACameraGoneSinceItWasUsedStaysListedAbsentAndTheOtherListsAreEmpty) {
  TWcap* wcap = OpenPreviewing();
  ASSERT_GT(wcap->ComboBox1->count(), 0);
  // The window is deleted before the backend is replaced, so nothing still uses the camera when it
  // disappears from the list.
  delete wcap;
  endo::video::SetBackends(
      {std::make_shared<endo::video::SyntheticBackend>(std::vector<endo::video::SyntheticConfig>{})});
  VideoDevices().Rebuild();
  // Plain `Open`, since without a camera no preview would come and waiting for it would only run
  // into the time limit.
  wcap = Open();
  QCoreApplication::processEvents();
  for (QComboBox* list : {wcap->ComboBox1, wcap->ComboBox7, wcap->ComboBox8, wcap->ComboBox9})
    EXPECT_EQ(list->count(), 0) << list->objectName().toStdString();
  // Every device the run saw keeps its place, marked absent.
  ASSERT_GT(wcap->ComboBox2->count(), 0);
  // Each name in the text ends with a newline, so counting the newlines gives the number of
  // devices.
  EXPECT_EQ(wcap->ComboBox2->count(), GetVideoDeviceNames().count(QLatin1Char('\n')));
  for (int i = 0; i < wcap->ComboBox2->count(); ++i)
    EXPECT_TRUE(wcap->ComboBox2->itemText(i).endsWith(QStringLiteral(" ~")))
        << wcap->ComboBox2->itemText(i).toStdString();
  const QImage panel = wcap->VideoCap1->grab().toImage();
  EXPECT_EQ(panel.pixelColor(panel.width() / 2, panel.height() / 2), QColor(Qt::black));
}

namespace {

// The synthetic microphone, with a sound system that tells of sound lost.
class LossyMicrophone : public endo::video::AudioDevice {
 public:
  // Owns the wrapped device and passes sound, formats, inputs and levels through to it. Only the
  // two loss figures are its own, and they are fixed here for the life of the device.
  LossyMicrophone(std::unique_ptr<endo::video::AudioDevice> device, int64_t runs, int64_t lostUs)
      : device_(std::move(device)), runs_(runs), lostUs_(lostUs) {}
  void StartStreaming(endo::video::AudioBlockCallback onBlock, endo::video::AudioErrorCallback onError) override {
    device_->StartStreaming(std::move(onBlock), std::move(onError));
  }
  void StopStreaming() override { device_->StopStreaming(); }
  bool GetFormat(endo::video::WaveFormat& f) override { return device_->GetFormat(f); }
  bool SetFormat(const endo::video::WaveFormat& f) override { return device_->SetFormat(f); }
  std::vector<std::string> Inputs() override { return device_->Inputs(); }
  int EnabledInput() override { return device_->EnabledInput(); }
  bool EnableInput(int index) override { return device_->EnableInput(index); }
  double MixLevel(int index) override { return device_->MixLevel(index); }
  bool SetMixLevel(int index, double level) override { return device_->SetMixLevel(index, level); }
  int64_t Overruns() override { return runs_; }
  int64_t LostUs() override { return lostUs_; }

 private:
  std::unique_ptr<endo::video::AudioDevice> device_;
  int64_t runs_;
  int64_t lostUs_;
};

// Wraps the synthetic microphone so that a test can choose how much sound counts as lost. Nothing
// is really dropped; the figures are merely reported.
class LossyBackend : public endo::video::AudioBackend {
 public:
  LossyBackend() : synthetic_(std::vector{Microphone()}) {}
  std::vector<endo::video::AudioDeviceInfo> Devices() override { return synthetic_.Devices(); }
  std::unique_ptr<endo::video::AudioDevice> Open(const std::string& id) override {
    // The figures are copied into the device as it is opened. A later SetLoss does not change a
    // device already in use, so a test must set them before the recording opens its microphone.
    return std::make_unique<LossyMicrophone>(synthetic_.Open(id), runs_, lostUs_);
  }
  // What the devices opened from now on tell.
  void SetLoss(int64_t runs, int64_t lostUs) {
    runs_ = runs;
    lostUs_ = lostUs;
  }

 private:
  static endo::video::SyntheticAudioConfig Microphone() {
    endo::video::SyntheticAudioConfig c;
    c.name = "Lossy Microphone";
    return c;
  }
  endo::video::SyntheticAudioBackend synthetic_;
  int64_t runs_ = 0;
  int64_t lostUs_ = 0;
};

class WcapSoundLossTest : public WcapLiveTest {
 protected:
  void TearDown() override {
    // The window goes first, with everything of its own that may still use the microphone. Only
    // then are the audio backends emptied and the list rebuilt, so later tests do not find the
    // lossy device.
    WcapLiveTest::TearDown();
    endo::video::SetAudioBackends({});
    AudioDevices().Rebuild();
  }
};

}  // namespace

// Sound the sound system lost while recording is told once the recording
// has ended, in one box saying how much, before the playback question; a
// recording that lost none tells nothing.
TEST_F(WcapSoundLossTest, SoundLostWhileRecordingIsToldOnceAfterTheRecording) {
  // The test keeps its own reference to the backend so that it can change the figures between the
  // recordings.
  auto backend = std::make_shared<LossyBackend>();
  endo::video::SetAudioBackends({backend});
  AudioDevices().Rebuild();
  TWcap* wcap = OpenPreviewing();
  const int microphone = IndexOf(AudioDevices(), QStringLiteral("Lossy Microphone"));
  ASSERT_GE(microphone, 0);
  wcap->SelectSoundDevice(microphone);
  // A precondition: with sound capture off, no loss could be reported and the rest of the test
  // would fail for the wrong reason.
  ASSERT_TRUE(wcap->VideoCap1->AudioCapture());
  const QString told = QStringLiteral(
      "这次录像中有 1.2 秒的声音丢失（共 3 处），录像在这些地方没有声音，其余的声音与画面仍然同步。\n"
      "原因：声音没有及时从声音服务读出（电脑过于繁忙）。");
  const QString playback = QStringLiteral("是则回放录像内容，否则进入采集画面！");
  const struct {
    int64_t runs;
    // In microseconds: 1234000 is 1.234 seconds, told as 1.2, and the 3 runs are the 3 places the
    // text speaks of.
    int64_t lostUs;
    // The messages are not cleared between the recordings, so this is a running total. It stays at
    // 1 for the second recording, which must add no report.
    int toldAfter;  // times the loss has been told after this recording
  } cases[] = {{3, 1234000, 1}, {0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runs);
    backend->SetLoss(c.runs, c.lostUs);
    Answer(mrOk, mrNo);
    wcap->SpeedButton8Click();
    ASSERT_EQ(wcap->VideoCap1->GetCurrentState(), vsCapture);
    // Waits until at least 10 items have been written to the file, so the recording has truly run
    // before it is stopped.
    ASSERT_TRUE(
        Until([&] { return endo::video::graph::MuxCountersOf(wcap->VideoCap1->Engine().CaptureMux).written >= 10; }));
    // Taken after the start question has been answered, so the list cut from here holds only what
    // the stop brings.
    const int before = static_cast<int>(messages_.Texts().size());
    wcap->SpeedButton8Click();
    ASSERT_TRUE(Until([&] { return wcap->VideoCap1->GetCurrentState() == vsPreview; }));
    EXPECT_EQ(messages_.Texts().count(told), c.toldAfter) << messages_.Texts().join('|').toStdString();
    const QStringList after = messages_.Texts().mid(before);
    if (c.runs > 0) {
      // One box, then the question.
      EXPECT_EQ(after.indexOf(told), 0) << after.join('|').toStdString();
      EXPECT_EQ(after.indexOf(playback), 1) << after.join('|').toStdString();
    } else {
      // Without a loss the playback question must be the only box.
      EXPECT_EQ(after, QStringList{playback});
    }
  }
}
