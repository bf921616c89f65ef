// A damaged skin file named in the settings row is reported, and the main
// window is built all the same.
#include <QFile>

#include "app/main/app_forms.h"
#include "app/shell/main_form.h"
#include "platform/core/application.h"
#include "platform/core/message_box.h"
#include "tests/app/support/startup_fixture_test.h"

namespace {

using MainFormSkinTest = ProgramFolderFixture;

TEST_F(MainFormSkinTest, DamagedSkinIsReportedAndTheMainWindowStillOpens) {
  Execute({"UPDATE [system] SET skin = 'broken.skn'"});
  QFile broken(Path("skins/broken.skn"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  // An unpacked size of 64 bytes followed by a stream that ends too soon.
  broken.write(QByteArray::fromHex("40000000") + QByteArray("garbage"));
  broken.close();

  endo::ScopedMessageHandler messages;
  RunStartup();
  EXPECT_NE(qobject_cast<TForm1*>(endo::Application()->FindComponent("Form1")), nullptr);
  EXPECT_EQ(messages.Texts().size(), 1) << messages.Texts().join('|').toStdString();
}

}  // namespace
