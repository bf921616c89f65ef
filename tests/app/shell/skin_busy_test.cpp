// The skin chooser, the busy window, the hidden TSys form and the order of
// the standing windows at start-up.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "app/admin/sys_form.h"
#include "app/shell/skin_form.h"
#include "app/shell/wait_form.h"
#include "platform/core/color.h"
#include "skin/aa_label.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/app/shell/skin_chooser_support_test.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/app/support/startup_fixture_test.h"
#include "tests/support/test_support.h"

using ::testing::HasSubstr;

namespace {

// Each test starts with bluegrey.skn in the skins folder and an empty skin name in the settings
// row. The tests read two things separately: form_->SkinData1 shows which skin is in force, and
// StoredSkin() shows what the database would hand to the next start.
class SkinChooser : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so without this
    // check the lines below would go on to use a folder and connection that may not be ready.
    if (HasFatalFailure()) return;
    // QFile::copy never overwrites and returns false if the target exists, so a copy already in
    // the folder is accepted too.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"),
                            folder_ + QStringLiteral("skins/bluegrey.skn")) ||
                QFileInfo::exists(folder_ + QStringLiteral("skins/bluegrey.skn")));
    Connection()->Execute(QStringLiteral("update system set skin=''"));
  }
  // QString treats null and empty as equal, so comparing the result with QString() means "no name
  // stored" in either form.
  QString StoredSkin() { return Column(QStringLiteral("select skin from system")).value(0); }
};

TEST_F(SkinChooser, ChoosingAppliesAtOnceAndConfirmStoresTheName) {
  TForm10 chooser;
  chooser.FormActivate();
  EXPECT_TRUE(chooser.ComboBox1->findText(QStringLiteral("bluegrey.skn")) >= 0);
  // The load ends within this call, so the state is checked straight after it without waiting.
  ChooseSkin(chooser, QStringLiteral("bluegrey.skn"));
  ASSERT_NE(form_->SkinData1, nullptr);
  EXPECT_TRUE(form_->SkinData1->Active());
  EXPECT_EQ(form_->SkinData1->SkinFile(), folder_ + QStringLiteral("skins/bluegrey.skn"));
  EXPECT_EQ(StoredSkin(), QString());  // nothing stored before "确认"
  chooser.BitBtn2Click();
  EXPECT_EQ(StoredSkin(), QStringLiteral("bluegrey.skn"));

  chooser.BitBtn1Click();  // "恢复原形"
  // Unlike choosing, the reset needs no confirming click: one call switches the skin off and
  // empties the stored name.
  EXPECT_FALSE(form_->SkinData1->Active());
  EXPECT_EQ(StoredSkin(), QString());
}

TEST_F(SkinChooser, TypedNamesStayInsideTheSkinsFolder) {
  TForm10 chooser;
  struct Case {
    const char* typed;
    const char* refusal;  // what the one warning says; nothing is stored
  };
  // The first two are refused for the name itself, since they lead out of the folder: from skins/,
  // the first would reach data/data.mdb beside it. The third is a proper name and fails only
  // because no such file exists.
  const Case cases[] = {
      {"../data/data.mdb", "皮肤文件名"}, {"/etc/passwd", "皮肤文件名"}, {"missing.skn", "文件不存在"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Taken before the name is entered, so the count below spans both Return and the confirming
    // click: one warning in all, and the click adds none.
    const size_t before = messages_.Messages().size();
    ChooseSkin(chooser, QString::fromUtf8(c.typed));
    ASSERT_NE(form_->SkinData1, nullptr);      // the main window always has its component
    EXPECT_FALSE(form_->SkinData1->Active());  // nothing applied
    EXPECT_TRUE(form_->SkinData1->SkinFile().isEmpty());
    chooser.BitBtn2Click();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr(c.refusal));
    EXPECT_EQ(StoredSkin(), QString());
  }
}

TEST_F(SkinChooser, BorderlessMainWindowTakesNoFrameFramedWindowsTakeFrameAndColours) {
  form_->show();
  // The chooser as the program creates it: one of the application's forms.
  auto* chooser = endo::Application()->FindOrCreate<TForm10>(QStringLiteral("Form10"));
  ASSERT_NE(chooser, nullptr);
  // Read before any skin is applied; the end of the test expects exactly this colour back.
  const QColor plain = chooser->palette().color(QPalette::Window);
  chooser->show();
  chooser->FormActivate();
  ChooseSkin(*chooser, QStringLiteral("bluegrey.skn"));
  ASSERT_NE(SkinManager, nullptr);
  // Windows may take the skin after ChooseSkin has returned. The main window only has to be
  // registered, while the chooser must have reached ssSkinned before its frame is examined.
  ASSERT_TRUE(endo::test::WaitFor([&] {
    const TWinSkinForm* f = SkinManager->FindFormSkin(chooser);
    return SkinManager->FindFormSkin(form_.get()) && f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
  }));
  // The main window has no frame of its own: the skin draws none.
  const TWinSkinForm* main = SkinManager->FindFormSkin(form_.get());
  EXPECT_EQ(main->FrameKind(), 2);
  EXPECT_TRUE(main->FrameStrips().empty());
  EXPECT_EQ(main->Borders(), QMargins());
  // The chooser has a title bar: it gets the skin's frame and face colour.
  const TWinSkinForm* framed = SkinManager->FindFormSkin(chooser);
  EXPECT_EQ(framed->FrameKind(), 0);
  EXPECT_EQ(framed->FrameStrips().size(), 4u);
  EXPECT_GT(framed->Borders().top(), 0);
  EXPECT_TRUE(chooser->windowFlags() & Qt::FramelessWindowHint);
  const QColor face = endo::ColorToQColor(ColorToRGB(form_->SkinData1->Colours().ButtonFace));
  EXPECT_EQ(chooser->palette().color(QPalette::Window), face);

  chooser->BitBtn1Click();  // "恢复原形"
  // An empty list means every window has given up its skin; only then are the native frame and
  // palette compared.
  ASSERT_TRUE(endo::test::WaitFor([&] { return SkinManager->Forms().empty(); }));
  EXPECT_FALSE(chooser->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(chooser->palette().color(QPalette::Window), plain);
}

TEST_F(SkinChooser, SysTestNeverCreatesOrTruncatesTheProgram) {
  const QString program = folder_ + QStringLiteral("VEZE.exe");
  EXPECT_FALSE(TSys::Button1Click());
  EXPECT_FALSE(QFileInfo::exists(program));
  QFile f(program);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("program");
  f.close();
  EXPECT_TRUE(TSys::Button1Click());
  // The unchanged content shows that the check did not open the file in a way that empties it.
  EXPECT_EQ(ReadAll(program), "program");
  // A path in exepath takes the place of the default VEZE.exe. Nothing exists there, so the check
  // must fail again and leave no file behind.
  Connection()->Execute(
      QStringLiteral("update system set exepath='%1'").arg(dir_.path() + QStringLiteral("/other.exe")));
  EXPECT_EQ(TSys::ProgramToTest(), dir_.path() + QStringLiteral("/other.exe"));
  EXPECT_FALSE(TSys::Button1Click());
  EXPECT_FALSE(QFileInfo::exists(dir_.path() + QStringLiteral("/other.exe")));
}

TEST(BusyWindow, AnimatesWhileWorkTicksAndClosesItsCursor) {
  TWait_form form;
  EXPECT_EQ(form.AALabel1->Caption(), QStringLiteral("正在进行数据处理，请稍等........"));
  EXPECT_TRUE(form.AALabel1->AAType.Effect.Shadow().Enabled());
  {
    // The caption is drawn blue over its grey shadow.
    const QImage shot = form.grab().toImage();
    shot.save(QDir::temp().filePath(QStringLiteral("busy_window.png")));
    // Pure blue (0,0,255) counts as blue only. A mid grey (128,128,128) counts as grey, because
    // its channels differ by less than 8 and red is below 200; a light (236,236,236) counts as
    // neither.
    int blue = 0, grey = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 70; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
        if (c.red() < 200 && qAbs(c.red() - c.blue()) < 8 && qAbs(c.red() - c.green()) < 8) ++grey;
      }
    }
    EXPECT_GT(blue, 100);
    EXPECT_GT(grey, 50);
  }
  EXPECT_EQ(form.size(), QSize(428, 64));
  EXPECT_EQ(form.FrameCount(), 25);
  form.ShowNow();
  EXPECT_TRUE(form.Animating());
  QElapsedTimer clock;
  clock.start();
  // Ticks of busy work: the frame moves on once the repaint interval passed.
  while (form.CurrentFrame() == 0 && clock.elapsed() < 2000) form.Tick();
  EXPECT_NE(form.CurrentFrame(), 0);
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Animating());
}

using StartupWindows = ProgramFolderFixture;

TEST_F(StartupWindows, StandingWindowsAreMadeInTheirOrder) {
  endo::ScopedMessageHandler messages;
  RunStartup();
  QStringList made;
  for (QWidget* form : endo::Application()->Forms()) made << form->objectName();
  // The whole list is compared, so a form added, dropped or moved at start-up must be changed here
  // too. The extra parentheses keep the macro from splitting its arguments at the commas inside
  // the braces.
  EXPECT_EQ(made, (QStringList{"logo_form", "Form1", "Sys", "Wait_form", "option_form", "videocs_form", "Cap",
                               "print_form", "ask_form", "info_form", "system_form", "edit_form", "option2_form"}));
  EXPECT_FALSE(endo::Application()->FindComponent(QStringLiteral("Sys"))->isVisible());
}

}  // namespace
