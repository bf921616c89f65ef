/*
 * Logs in through the real login window and checks what that does to the main window behind it.
 * LoginTest puts plain buttons in the main window's place and looks at the login itself: its
 * lists, password comparison, failure count, port and rights. RealStartupTest runs the whole
 * start-up and follows the rights on into the records browser. Message boxes and modal openings
 * are caught by scoped handlers, which must exist before the click that causes them. Users and
 * rights have to be in the database before the login is shown, because showing it reads the
 * tables. A test that logs in several users shuts the application down after each one.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/records/records_browser.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/foot_switch_port.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "grid/core/db_grid.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/db/ado.h"
#include "platform/db/fields.h"
#include "tests/app/support/nav_buttons_test.h"
#include "tests/app/support/startup_fixture_test.h"

namespace {

// Told when no user is chosen, even if the typed password belongs to somebody; the other text is
// told for a chosen user with a wrong password. Only the second kind counts as a failure.
const QString kEmptyName = QStringLiteral("用户名及密码错误，请重新输入！");
const QString kWrong = QStringLiteral("用户名及密码错误！");

// Stands in for the main window: the twenty command buttons plus the two
// record-area icons, found by object name like the real window's.
QDialog* MakeFakeMainWindow() {
  auto* w = new QDialog;
  // RightsEnableTheirButtons looks these buttons up by name and uses the result at once, so each
  // name in kRightButtons, and icons 27 and 28, must exist here.
  for (int n = 1; n <= 28; ++n) {
    auto* b = new QToolButton(w);
    b->setObjectName(QString("SpeedButton%1").arg(n));
  }
  return w;
}

class LoginTest : public ProgramFolderFixture {
 protected:
  void SetUp() override {
    ProgramFolderFixture::SetUp();
    // An empty password and a NULL one are both stored, as either must accept an empty entry.
    // 'AbC' has mixed case to catch a comparison that ignores case, and the port name has blanks
    // around it that the login must strip.
    Execute({"INSERT INTO username ([user], pass) VALUES ('空口令', '')",
             "INSERT INTO username ([user], pass) VALUES ('无口令', NULL)",
             "INSERT INTO username ([user], pass) VALUES ('Doctor', 'AbC')",
             "UPDATE [system] SET com = '  com2 ', ime = '拼音', skin = 'blue.skn'"});
  }
  // Start-up as the program does it, with the fake main window.
  Tlogo_form* Start() {
    CreateDataModule();
    RegisterAppForms();
    endo::Application()->RegisterFormClass("Form1", [] { return MakeFakeMainWindow(); });
    auto* login = qobject_cast<Tlogo_form*>(endo::Application()->CreateForm("logo_form"));
    endo::Application()->CreateForm("Form1");
    login->show();  // prepares the window
    return login;
  }
  // Looked up afresh on each call, since every Start() creates another window.
  QWidget* Main() const { return endo::Application()->FindComponent("Form1"); }
  void Choose(Tlogo_form* login, const QString& user, const QString& password) {
    // An unknown user gives index -1 and an empty text, which the check below catches. A failed
    // ASSERT leaves only this helper, not the test that called it.
    login->ComboBox1->setCurrentIndex(login->ComboBox1->findText(user));
    ASSERT_EQ(login->ComboBox1->currentText(), user);
    login->Edit1->setText(password);
  }
};

TEST_F(LoginTest, PreparesTheWindowFromTheTables) {
  Tlogo_form* login = Start();
  EXPECT_EQ(login->objectName(), "logo_form");
  EXPECT_EQ(login->windowTitle(), "用户登录");
  EXPECT_FALSE(login->ComboBox1->isEditable());
  EXPECT_EQ(login->Edit1->echoMode(), QLineEdit::Password);
  login->Edit1->setText("aB3");
  EXPECT_EQ(login->Edit1->displayText(), "***");
  login->Edit1->clear();
  // Three users from SetUp and the admin who is already in the table.
  EXPECT_EQ(login->ComboBox1->count(), 4);
  EXPECT_EQ(login->ComboBox1->itemText(0), "admin");
  EXPECT_EQ(login->SkinName(), "blue.skn");
  EXPECT_EQ(login->InputMethod(), "拼音");
  // Stored as '  com2 ': the blanks are gone, the case is kept.
  EXPECT_EQ(login->PortName(), "com2");
  EXPECT_EQ(FootSwitchPortName(), "com2");
  EXPECT_EQ(endo::Application()->MainForm(), login);
}

TEST_F(LoginTest, PasswordsCompareExactly) {
  struct Case {
    const char* user;
    const char* typed;
    bool ok;
  } cases[] = {
      {"admin", "123", true},   {"admin", "124", false},  {"admin", "", false},      {"Doctor", "AbC", true},
      {"Doctor", "abc", false}, {"Doctor", "ABC", false}, {"Doctor", "AbC ", false}, {"空口令", "", true},
      {"空口令", " ", false},   {"无口令", "", true},     {"无口令", "x", false},
  };
  // Seven of the eleven cases are refused, and a fourth refusal in one window would end the
  // program. A fresh start for each case keeps the failure count at one at most.
  for (const Case& c : cases) {
    Tlogo_form* login = Start();
    endo::ScopedMessageHandler messages;
    // Records the main window's modal opening instead of waiting in it, so Button1Click returns
    // and the result can be checked.
    endo::ScopedModalHandler modal;
    Choose(login, QString::fromUtf8(c.user), QString::fromUtf8(c.typed));
    login->Button1Click();
    if (c.ok) {
      EXPECT_TRUE(messages.Texts().isEmpty()) << c.user << "/" << c.typed;
      ASSERT_EQ(modal.Shown().size(), 1u) << c.user;
      EXPECT_EQ(modal.Shown()[0], Main());
      EXPECT_TRUE(login->isHidden());
      EXPECT_EQ(login->UserName(), QString::fromUtf8(c.user));
    } else {
      EXPECT_EQ(messages.Texts(), QStringList({kWrong})) << c.user << "/" << c.typed;
      EXPECT_EQ(messages.Messages()[0].buttons, TMsgDlgButtons(mbYes));
      EXPECT_TRUE(modal.Shown().empty());
      EXPECT_TRUE(login->isVisible());
      EXPECT_EQ(login->Edit1->text(), QString::fromUtf8(c.typed));  // kept
    }
    ShutdownApp();
  }
}

TEST_F(LoginTest, EmptyNameIsRefusedWithoutCounting) {
  Tlogo_form* login = Start();
  // Index -1 leaves the box without a text, the same state as a newly shown login.
  login->ComboBox1->setCurrentIndex(-1);
  endo::ScopedMessageHandler messages;
  login->Button1Click();
  EXPECT_EQ(messages.Texts(), QStringList({kEmptyName}));
  EXPECT_EQ(login->FailureCount(), 0);
}

TEST_F(LoginTest, FourthFailureEndsTheProgramAfterItsMessage) {
  Tlogo_form* login = Start();
  Choose(login, "admin", "wrong");
  endo::ScopedMessageHandler messages;
  std::vector<int> terminatedWhenShown;
  // Runs while each message is being shown and notes how often the program had been told to end by
  // then. Four zeros mean that even the fourth message came before the end; a 1 in last place
  // would mean the user never got to read it.
  messages.OnMessage = [&](const endo::MessageRequest&) {
    terminatedWhenShown.push_back(terminateCalls_);
    return 0;
  };
  for (int i = 0; i < 3; ++i) login->Button1Click();
  EXPECT_EQ(terminateCalls_, 0);
  EXPECT_TRUE(login->isVisible());
  login->Button1Click();
  // The fixture counts the request to end and the process runs on, which is why the window can
  // still be shown again below.
  EXPECT_EQ(terminateCalls_, 1);
  EXPECT_EQ(terminatedWhenShown, std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(messages.Texts().size(), 4);

  // Showing the window again starts the count afresh.
  login->hide();
  login->show();
  EXPECT_EQ(login->FailureCount(), 0);
}

TEST_F(LoginTest, NoUserIsChosenUntilOneIsPicked) {
  Tlogo_form* login = Start();
  ASSERT_EQ(login->ComboBox1->count(), 4);
  EXPECT_EQ(login->ComboBox1->currentIndex(), -1);
  endo::ScopedMessageHandler messages;
  endo::ScopedModalHandler modal;
  // This is admin's password, so the refusal can only come from the missing user.
  login->Edit1->setText("123");
  login->Button1Click();
  EXPECT_EQ(messages.Texts(), QStringList({kEmptyName}));
  EXPECT_TRUE(modal.Shown().empty());
}

TEST_F(LoginTest, RestoringAMinimisedWindowIsNotANewShowing) {
  int opened = 0;
  // Set before Start() because showing the login opens the port. The port is opened once per
  // showing, so the counter tells whether the window was prepared again.
  SetFootSwitchPortOpener([&](const QString&) { ++opened; });
  Tlogo_form* login = Start();
  ASSERT_EQ(opened, 1);
  Choose(login, "admin", "wrong");
  endo::ScopedMessageHandler messages;
  login->Button1Click();
  login->Button1Click();
  login->showMinimized();
  login->showNormal();
  // A new showing would have reset the two failures to 0 and cleared the chosen user.
  EXPECT_EQ(login->FailureCount(), 2);
  EXPECT_EQ(login->ComboBox1->currentText(), "admin");
  EXPECT_EQ(opened, 1);
  // The opener outlives the test and refers to its local counter, so it must be taken out before
  // that goes.
  SetFootSwitchPortOpener({});
}

TEST_F(LoginTest, CancelEndsTheProgram) {
  Tlogo_form* login = Start();
  login->Button2->click();
  EXPECT_EQ(terminateCalls_, 1);
}

TEST_F(LoginTest, RightsEnableTheirButtons) {
  // Odd columns on, even columns off; then everything off.
  QStringList pattern, allOff;
  // Column 0 gets "=1", column 1 "=0", column 2 "=1" and so on. With neighbours always different,
  // a button tied to the column next to its own shows up.
  for (int i = 0; i < 20; ++i) {
    const QString column = QString("[%1]").arg(Tlogo_form::kRightColumns[i]);
    pattern << column + (i % 2 ? "=0" : "=1");
    allOff << column + "=0";
  }
  Execute({"INSERT INTO username ([user], pass) VALUES ('半', '1')",
           "INSERT INTO username ([user], pass) VALUES ('无权', '1')",
           "UPDATE username SET " + pattern.join(',') + " WHERE [user]='半'",
           "UPDATE username SET " + allOff.join(',') + " WHERE [user]='无权'"});
  // The expected state is asked by index, because kRightColumns[i] and kRightButtons[i] belong
  // together.
  struct Case {
    const char* user;
    std::function<bool(int)> expected;
  } cases[] = {{"admin", [](int) { return true; }}, {"半", [](int i) { return i % 2 == 0; }}, {"无权", [](int) {
                                                                                                 return false;
                                                                                               }}};
  for (const Case& c : cases) {
    Tlogo_form* login = Start();
    endo::ScopedModalHandler modal;
    QWidget* main = Main();
    // Every button starts in the state opposite to the one the first right should give: all off
    // for admin, all on for 无权. The login must therefore really switch them, and the two icons
    // show that it left them alone by keeping this state.
    for (QAbstractButton* b : main->findChildren<QAbstractButton*>()) b->setEnabled(!c.expected(0));
    Choose(login, QString::fromUtf8(c.user), "admin" == QString(c.user) ? "123" : "1");
    login->Button1Click();
    ASSERT_EQ(modal.Shown().size(), 1u) << c.user;
    for (int i = 0; i < 20; ++i) {
      auto* b = main->findChild<QAbstractButton*>(Tlogo_form::kRightButtons[i]);
      EXPECT_EQ(b->isEnabled(), c.expected(i)) << c.user << " " << Tlogo_form::kRightButtons[i];
    }
    // The record-area icons are nobody's right.
    for (const char* icon : {"SpeedButton27", "SpeedButton28"})
      EXPECT_EQ(main->findChild<QAbstractButton*>(icon)->isEnabled(), !c.expected(0)) << icon;
    ShutdownApp();
  }
}

TEST_F(LoginTest, PortFailureDoesNotDisturbTheLogin) {
  // The exception is thrown inside Start(), when the login is shown. The message handler already
  // exists by then, so a box about the port would be noticed.
  SetFootSwitchPortOpener([](const QString& name) { throw Exception("port busy: " + name.toStdString()); });
  endo::ScopedMessageHandler messages;
  Tlogo_form* login = Start();
  EXPECT_EQ(FootSwitchPortName(), "com2");
  endo::ScopedModalHandler modal;
  Choose(login, "admin", "123");
  login->Button1Click();
  EXPECT_EQ(modal.Shown().size(), 1u);
  EXPECT_TRUE(messages.Texts().isEmpty());
  SetFootSwitchPortOpener({});
}

TEST_F(LoginTest, EnterInThePasswordEditLogsIn) {
  Tlogo_form* login = Start();
  endo::ScopedModalHandler modal;
  Choose(login, "admin", "123");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Delivered straight to the edit and handled before the call returns, so neither focus nor an
  // event loop is needed.
  QCoreApplication::sendEvent(login->Edit1, &enter);
  EXPECT_EQ(modal.Shown().size(), 1u);
}

}  // namespace

namespace {

using RealStartupTest = ProgramFolderFixture;

// The whole start-up with the real main window: the login is the main form
// and a good login enables the real window's twenty buttons by their names.
TEST_F(RealStartupTest, LoginEnablesTheMainWindowsButtons) {
  // One right is taken from admin, so exactly the button paired with other3 must be off. With all
  // rights on, a login that never touched the buttons could pass.
  Execute({"UPDATE username SET other3=0 WHERE [user]='admin'"});
  // Created before the start-up so that the final check also covers messages told during it.
  endo::ScopedMessageHandler messages;
  RunStartup();
  auto* login = qobject_cast<Tlogo_form*>(endo::Application()->MainForm());
  ASSERT_NE(login, nullptr);
  QWidget* main = endo::Application()->FindComponent("Form1");
  ASSERT_NE(main, nullptr);
  // Showing fills the user list, so it has to come before the search for admin.
  login->show();
  endo::ScopedModalHandler modal;
  login->ComboBox1->setCurrentIndex(login->ComboBox1->findText("admin"));
  login->Edit1->setText("123");
  login->Button1Click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_EQ(modal.Shown()[0], main);
  for (int i = 0; i < 20; ++i) {
    auto* b = main->findChild<QAbstractButton*>(Tlogo_form::kRightButtons[i]);
    ASSERT_NE(b, nullptr) << Tlogo_form::kRightButtons[i];
    EXPECT_EQ(b->isEnabled(), QString(Tlogo_form::kRightColumns[i]) != "other3") << Tlogo_form::kRightButtons[i];
  }
  EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('|').toStdString();
}

// The records browser, opened by the main window's "查询统计" after a login,
// holds to the user's rights: it deletes an examination only for a user who
// may "删除患者" and changes one only for a user who may "保存资料". For the
// others the navigator's buttons for it are off and the grid is read-only;
// the navigator's delete clicked all the same, Ctrl+Delete and a key typed
// into a cell are told why, in the user's words, and change nothing.
TEST_F(RealStartupTest, TheRecordsBrowserHoldsToTheUsersRights) {
  // The navigator's form of a refusal: the step, the record's words, then the reason the button
  // was withheld.
  const QString noDelete = QStringLiteral("删除检查记录失败：当前用户没有“删除患者”的权限");
  const QString noEdit = QStringLiteral("编辑检查记录失败：当前用户没有“保存资料”的权限");
  const QString question = QStringLiteral("确定删除当前记录吗？");
  struct Case {
    const char* user;
    bool mayDelete, maySave;
    // The navigator's enabled buttons on the newest of three records (see
    // EnabledNavButtons).
    const char* buttons;
  } const cases[] = {
      {"全权", true, true, "NLIDER"},
      {"可删", true, false, "NLDR"},
      {"可存", false, true, "NLIER"},
      {"只查", false, false, "NLR"},
  };
  // Each user may open the browser ("查询统计", column `system`) and has no
  // other right but those of the case.
  QStringList statements;
  for (const Case& c : cases) {
    QStringList rights;
    for (const char* column : Tlogo_form::kRightColumns) {
      const QString name = QString::fromLatin1(column);
      // Every right column is written, as 1 or 0, so no default in the table can lend a user a
      // right. For 可删, system and other7 are 1 and the rest, other6 included, are 0.
      const bool on = name == "system" || (name == "other7" && c.mayDelete) || (name == "other6" && c.maySave);
      rights << QStringLiteral("[%1]=%2").arg(name).arg(on ? 1 : 0);
    }
    statements << QStringLiteral("INSERT INTO username ([user], pass) VALUES ('%1', '1')").arg(c.user)
               << QStringLiteral("UPDATE username SET %1 WHERE [user]='%2'").arg(rights.join(','), c.user);
  }
  Execute(statements);
  // Counts with a query of its own, so the answer comes from the table and not from the rows the
  // browser holds. It needs the data module, so call it only between RunStartup and ShutdownApp.
  auto count = [] {
    TADOQuery q;
    q.SetConnection(DataModule3->ADOConnection1);
    q.SQL()->SetText(QStringLiteral("select count(*) from data"));
    q.Open();
    return q.Fields().front()->AsInteger();
  };
  auto stored = [](const QString& id) {
    TADOQuery q;
    q.SetConnection(DataModule3->ADOConnection1);
    q.SQL()->SetText(QStringLiteral("select xm from data where ID=:name"));
    q.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
    q.Open();
    return q.Fields().front()->AsString();
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // The case before may have deleted or renamed records, so each user starts with the same
    // three.
    Execute({"DELETE FROM data", "INSERT INTO data (ID, xm, xb) VALUES ('T-1', '甲', '男')",
             "INSERT INTO data (ID, xm, xb) VALUES ('T-2', '乙', '女')",
             "INSERT INTO data (ID, xm, xb) VALUES ('T-3', '丙', '男')"});
    endo::ScopedMessageHandler messages;  // every question answered 是
    RunStartup();
    auto* login = qobject_cast<Tlogo_form*>(endo::Application()->MainForm());
    ASSERT_NE(login, nullptr);
    login->show();
    endo::ScopedModalHandler modal;
    // The browser shows (and so reads the rights) as its modal opening would.
    modal.OnShow = [](QDialog* dialog) {
      // The main window is only recorded, while the browser is really shown and stays visible
      // after its modal call has returned. That lets the test work in it without a modal loop.
      if (dialog->objectName() == "data") dialog->show();
      return 0;
    };
    login->ComboBox1->setCurrentIndex(login->ComboBox1->findText(QString::fromUtf8(c.user)));
    login->Edit1->setText("1");
    login->Button1Click();
    auto* main = qobject_cast<TForm1*>(endo::Application()->FindComponent("Form1"));
    ASSERT_NE(main, nullptr);
    main->SpeedButton(6)->click();
    auto* browser = qobject_cast<Tdata*>(endo::Application()->FindComponent("data"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->isVisible());
    ASSERT_EQ(browser->ADOQuery1->FieldByName("ID")->AsString(), "T-3");

    EXPECT_EQ(endo::test::EnabledNavButtons(*browser->DBNavPlus1), std::string(c.buttons));
    // The grid follows the right to save alone: 可删 may delete records but finds it read-only.
    EXPECT_EQ(browser->DBGridEh1->ReadOnly(), !c.maySave);

    // The navigator's delete, clicked all the same.
    qsizetype told = messages.Texts().size();
    // Qt ignores a click on a disabled button, so the navigator is called directly to reach its
    // refusal. Only messages after the mark in told are compared.
    browser->DBNavPlus1->BtnClick(TDBNavPlus::nbDelete);
    EXPECT_EQ(count(), c.mayDelete ? 2 : 3);
    EXPECT_EQ(messages.Texts().mid(told), QStringList({c.mayDelete ? question : noDelete}));

    // Ctrl+Delete in the grid.
    told = messages.Texts().size();
    browser->DBGridEh1->setFocus();
    QTest::keyClick(browser->DBGridEh1, Qt::Key_Delete, Qt::ControlModifier);
    // With the right, the two deletions take the records from 3 to 2 to 1; without it all three
    // remain.
    EXPECT_EQ(count(), c.mayDelete ? 1 : 3);
    EXPECT_EQ(messages.Texts().mid(told), QStringList({c.mayDelete ? question : noDelete}));

    // A name typed into the current record's name cell and stored.
    told = messages.Texts().size();
    // Read again because the deletions may have moved the browser to another record; T-3 is gone
    // if the user may delete.
    const QString id = browser->ADOQuery1->FieldByName("ID")->AsString();
    const QString before = stored(id);
    browser->DBGridEh1->SetSelectedIndex(1);
    // The key both opens the cell's editor and becomes its first letter, so "hou" typed after it
    // makes "zhou".
    QTest::keyClick(browser->DBGridEh1, 'z');
    if (c.maySave) {
      ASSERT_TRUE(browser->DBGridEh1->InplaceEditorVisible());
      QTest::keyClicks(browser->DBGridEh1->InplaceEditor(), QStringLiteral("hou"));
      QTest::keyClick(browser->DBGridEh1->InplaceEditor(), Qt::Key_Return);
      browser->DBNavPlus1->BtnClick(TDBNavPlus::nbPost);
      EXPECT_EQ(stored(id), "zhou");
      EXPECT_TRUE(messages.Texts().mid(told).isEmpty()) << messages.Texts().join('|').toStdString();
    } else {
      EXPECT_FALSE(browser->DBGridEh1->InplaceEditorVisible());
      // Refusing the key must not leave the query in edit state either.
      EXPECT_EQ(browser->ADOQuery1->State(), dsBrowse);
      EXPECT_EQ(stored(id), before);
      EXPECT_EQ(messages.Texts().mid(told), QStringList({noEdit}));
      // Whatever else asks the records for a change is refused as well.
      try {
        // Goes past the grid and the navigator, so the refusal has to come from the query itself,
        // as an exception with the same words. The line after it is reached only if nothing was
        // thrown.
        browser->ADOQuery1->Edit();
        ADD_FAILURE() << "the record was put into edit state";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), noEdit);
      }
    }
    modal.OnShow = nullptr;
    // The next user needs new forms, as the browser and the buttons still carry this user's
    // rights.
    ShutdownApp();
  }
}

}  // namespace

// Qt adds its default title bar buttons unless CustomizeWindowHint is set, so that hint has to be
// present for the missing minimise and maximise hints to have an effect.
TEST_F(LoginTest, TitleBarOffersTheCloseButtonOnly) {
  Tlogo_form* login = Start();
  const Qt::WindowFlags flags = login->windowFlags();
  struct Hint {
    Qt::WindowType hint;
    bool present;
    const char* name;
  } hints[] = {{Qt::CustomizeWindowHint, true, "customize"},
               {Qt::WindowTitleHint, true, "title"},
               {Qt::WindowCloseButtonHint, true, "close"},
               {Qt::WindowMinimizeButtonHint, false, "minimise"},
               {Qt::WindowMaximizeButtonHint, false, "maximise"}};
  for (const Hint& h : hints) EXPECT_EQ(flags.testFlag(h.hint), h.present) << h.name;
}
