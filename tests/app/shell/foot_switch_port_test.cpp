// The login opens the foot switch's port on the main window's serial
// component; the main window closes it when it goes.
#include "app/shell/foot_switch_port.h"

#include <pty.h>
#include <unistd.h>

#include "capture/serial/comm.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class FootSwitchPortTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slaveName_ = QString::fromLocal8Bit(name);
  }
  void TearDown() override {
    MainFormFixture::TearDown();
    ::close(master_);
    ::close(slave_);
  }
  int master_ = -1;
  int slave_ = -1;
  QString slaveName_;
};

TEST_F(FootSwitchPortTest, OpensTheNamedPortOnTheMainWindowAndClosesItWithTheWindow) {
  ASSERT_NE(form_->Comm1, nullptr);
  OpenFootSwitchPort(slaveName_);
  EXPECT_TRUE(form_->Comm1->PortOpen());
  EXPECT_EQ(QString::fromStdString(form_->Comm1->CommName()), slaveName_);
  // Opening again (the login shown a second time) reuses the component.
  OpenFootSwitchPort(slaveName_);
  EXPECT_TRUE(form_->Comm1->PortOpen());
  form_->FormDestroy();
  EXPECT_FALSE(form_->Comm1->PortOpen());
}

TEST_F(FootSwitchPortTest, MissingPortRaisesForTheLoginToSwallow) {
  EXPECT_THROW(OpenFootSwitchPort(QStringLiteral("/dev/endo-no-such-port")), ECommsError);
  EXPECT_FALSE(form_->Comm1->PortOpen());
}

}  // namespace
