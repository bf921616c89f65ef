// A damaged or missing skin file named in the settings row is reported, and
// the main window is built all the same; a skin that fails to be read only
// this time stays the stored choice.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "app/main/app_forms.h"
#include "app/shell/main_form.h"
#include "app/shell/skin_form.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/app/shell/skin_chooser_support_test.h"
#include "tests/app/support/startup_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

using ::testing::HasSubstr;

class MainFormSkinTest : public ProgramFolderFixture {
 protected:
  QString StoredSkin() {
    TADOConnection c;
    c.SetBaseFolder(endo::ProgramFolder());
    c.SetConnectionString("FILE NAME=Varen.udl");
    c.Open();
    TADOQuery query;
    query.SetConnection(&c);
    query.SQL()->SetText(QStringLiteral("select skin from system"));
    query.Open();
    return query.Fields().front()->AsString();
  }
};

TEST_F(MainFormSkinTest, DamagedSkinIsReportedAndTheMainWindowStillOpens) {
  Execute({"UPDATE [system] SET skin = 'broken.skn'"});
  QFile broken(Path("skins/broken.skn"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // An unpacked size of 64 bytes followed by a stream that ends too soon.
  broken.write(QByteArray::fromHex("40000000") + QByteArray("garbage"));
  broken.close();

  {
    endo::ScopedMessageHandler messages;
    RunStartup();
    EXPECT_NE(qobject_cast<TForm1*>(endo::Application()->FindComponent("Form1")), nullptr);
    ASSERT_EQ(messages.Texts().size(), 1) << messages.Texts().join('|').toStdString();
    // The box names the file and says what happens now.
    EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("“broken.skn”"));
    EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("程序将不使用皮肤继续运行"));
    EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("原因：皮肤文件的压缩数据不完整或已损坏"));
    EXPECT_EQ(messages.Messages().front().type, mtWarning);
  }
  ShutdownApp();
  EXPECT_EQ(StoredSkin(), QString());
  // The next start is unskinned and asks nothing.
  endo::ScopedMessageHandler again;
  RunStartup();
  EXPECT_EQ(again.Texts(), QStringList());
}

TEST_F(MainFormSkinTest, MissingStoredSkinIsNamedAndDroppedAndASkinChosenLaterSkinsEveryWindow) {
  Execute({"UPDATE [system] SET skin = 'nothere.skn'"});
  ASSERT_FALSE(QFile::exists(Path("skins/nothere.skn")));
  ASSERT_TRUE(QFile::exists(Path("skins/bluegrey.skn")));

  endo::ScopedMessageHandler messages;
  RunStartup();
  auto* main = qobject_cast<TForm1*>(endo::Application()->FindComponent("Form1"));
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(messages.Texts().size(), 1) << messages.Texts().join('|').toStdString();
  EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("“nothere.skn”"));
  EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("以后启动也不再使用它"));
  EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("原因：文件不存在"));
  EXPECT_EQ(StoredSkin(), QString());

  // A window shown before the skin is chosen and the main window take it.
  main->show();
  auto* search = endo::Application()->CreateForm(QStringLiteral("ask_form"));
  ASSERT_NE(search, nullptr);
  search->show();
  auto* chooser = endo::Application()->FindOrCreate<TForm10>(QStringLiteral("Form10"));
  ASSERT_NE(chooser, nullptr);
  chooser->FormActivate();
  ChooseSkin(*chooser, QStringLiteral("bluegrey.skn"));
  EXPECT_EQ(messages.Texts().size(), 1) << messages.Texts().join('|').toStdString();
  for (QWidget* window : {static_cast<QWidget*>(main), search}) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_TRUE(endo::test::WaitFor(
        [&] {
          const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(window) : nullptr;
          return f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
        },
        30000));
  }
}

// A stored skin that could not be read this time (the disk, too many open
// files) is told, and stays the choice for the next start.
TEST_F(MainFormSkinTest, PassingReadFailureOfTheStoredSkinIsToldAndTheChoiceKept) {
  Execute({"UPDATE [system] SET skin = 'bluegrey.skn'"});
  const struct {
    int error;
    const char* reason;
  } cases[] = {{EIO, "原因：磁盘读写出错"}, {EMFILE, "原因：打开的文件过多"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    endo::app::SetSkinReadFaultForTests(c.error);
    {
      endo::ScopedMessageHandler messages;
      RunStartup();
      endo::app::SetSkinReadFaultForTests(0);
      ASSERT_EQ(messages.Texts().size(), 1) << messages.Texts().join('|').toStdString();
      EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("“bluegrey.skn”"));
      EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr(c.reason));
      EXPECT_THAT(messages.Texts()[0].toStdString(), HasSubstr("下次启动时会再次使用它"));
    }
    ShutdownApp();
    EXPECT_EQ(StoredSkin(), QStringLiteral("bluegrey.skn"));
  }
  // Read as usual, the kept skin is in force at the next start.
  endo::ScopedMessageHandler messages;
  RunStartup();
  EXPECT_EQ(messages.Texts(), QStringList());
  auto* main = qobject_cast<TForm1*>(endo::Application()->FindComponent("Form1"));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(main->SkinData1, nullptr);
  EXPECT_TRUE(main->SkinData1->Active());
  EXPECT_FALSE(main->SkinData1->SkinPending());
}

}  // namespace
