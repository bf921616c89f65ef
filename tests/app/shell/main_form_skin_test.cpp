// A damaged skin file named in the settings row is reported, and the main
// window is built all the same.
#include <gmock/gmock.h>

#include <QFile>

#include "app/main/app_forms.h"
#include "app/shell/main_form.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "tests/app/support/startup_fixture_test.h"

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

}  // namespace
