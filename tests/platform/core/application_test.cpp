/*
 * Covers the application object and its named forms, message boxes, guarded calls, modal dialogs,
 * the program folder and colour conversion. Forms are registered as factories under a name, then
 * created or looked up by it. The application object outlives a single test, so the fixture clears
 * its forms and handler afterwards. Where a scoped handler is in place, messages and dialogs are
 * recorded and answered at once instead of waiting for a user; one test clicks the real box.
 */
#include "platform/core/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "platform/base/exception.h"
#include "platform/core/color.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/core/program_folder.h"
#include "tests/support/test_support.h"

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    endo::Application()->DestroyForms();
    // The handler set by a test captures that test's local counter by reference, so it must not
    // stay installed once the test has returned.
    endo::Application()->SetTerminateHandler({});
  }
};

TEST_F(ApplicationTest, CreatesByNameAndFirstFormIsMain) {
  TApplication* app = endo::Application();
  int made = 0;
  app->RegisterFormClass("logo_form", [&] {
    ++made;
    return new QDialog;
  });
  app->RegisterFormClass("Form1", [&] {
    ++made;
    return new QDialog;
  });

  QWidget* login = app->CreateForm("logo_form");
  QWidget* main = app->CreateForm("Form1");
  // The main form is decided by order of creation, not by name: the first one created takes the
  // role.
  EXPECT_EQ(app->MainForm(), login);
  EXPECT_EQ(login->objectName(), "logo_form");
  EXPECT_EQ(app->FindComponent("LOGO_FORM"), login);
  EXPECT_EQ(app->FindComponent("form1"), main);
  EXPECT_EQ(app->FindComponent("Cap"), nullptr);
  // Lookup ignores case, so "FORM1" finds the existing form and its factory does not run a third
  // time.
  EXPECT_EQ(app->FindOrCreate<QDialog>("FORM1"), main);
  EXPECT_EQ(made, 2);
  try {
    app->CreateForm("unknown_form");
    ADD_FAILURE() << "an unknown form class was created";
  } catch (const Exception& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("Form class not registered: unknown_form"));
  }
}

TEST_F(ApplicationTest, SelfFreeingFormIsCreatedAgain) {
  TApplication* app = endo::Application();
  app->RegisterFormClass("big_form", [] {
    auto* d = new QDialog;
    d->setAttribute(Qt::WA_DeleteOnClose);
    return d;
  });
  QDialog* first = app->FindOrCreate<QDialog>("big_form");
  ASSERT_NE(first, nullptr);
  first->show();
  first->close();  // deferred delete
  // The closed dialog is deleted only when events are processed, so the test has to wait before
  // the name becomes free again.
  ASSERT_TRUE(endo::test::WaitFor([&] { return app->FindComponent("big_form") == nullptr; }));
  QDialog* second = app->FindOrCreate<QDialog>("Big_Form");
  ASSERT_NE(second, nullptr);
  // The freed form left the list: only the new one is in it.
  EXPECT_EQ(app->Forms(), std::vector<QWidget*>{second});
  // Deleting a form directly also takes it off the list, without going through DestroyForms.
  delete second;
  EXPECT_TRUE(app->Forms().empty());
}

TEST_F(ApplicationTest, TerminateIsObservableAndStopsRun) {
  TApplication* app = endo::Application();
  int calls = 0;
  app->SetTerminateHandler([&] { ++calls; });
  EXPECT_FALSE(app->Terminated());
  app->Terminate();
  EXPECT_TRUE(app->Terminated());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(app->Run(), 0);  // already terminated: returns without a loop
}

TEST(MessageBoxTest, HandlerSeesEveryMessage) {
  endo::ScopedMessageHandler messages;
  EXPECT_EQ(MessageDlg("升级完成", mtWarning, mbYes), mrYes);
  EXPECT_EQ(MessageDlg("连接错误", mtError, mbOK), mrOk);
  // Until now each box was answered by its own button, Yes or OK; from here on the set answer is
  // returned.
  messages.SetAnswer(mrNo);
  EXPECT_EQ(MessageDlg("删除？", mtConfirmation, mbYes | mbNo), mrNo);
  // The Windows-style call goes through the same handler: mrNo comes back as IDNO, and its flags
  // are recorded as a confirmation with Yes and No.
  EXPECT_EQ(endo::MessageBox(nullptr, "继续？", "提示", MB_YESNO | MB_ICONQUESTION), IDNO);

  ASSERT_EQ(messages.Messages().size(), 4u);
  struct Expect {
    const char* caption;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  } expected[] = {{"警告", mtWarning, mbYes},
                  {"错误", mtError, mbOK},
                  {"确认", mtConfirmation, mbYes | mbNo},
                  {"提示", mtConfirmation, mbYes | mbNo}};
  // The first three captions follow from the message type; the fourth is the one the caller
  // passed.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(messages.Messages()[i].caption, QString::fromUtf8(expected[i].caption)) << i;
    EXPECT_EQ(messages.Messages()[i].type, expected[i].type) << i;
    EXPECT_EQ(messages.Messages()[i].buttons, expected[i].buttons) << i;
  }
  EXPECT_TRUE(messages.Messages()[3].windowStyle);
  EXPECT_EQ(messages.Texts().front(), "升级完成");
}

TEST(MessageBoxTest, RealBoxAnswersWithItsButton) {
  // The real box, answered by clicking its "否" button once it is up.
  QTimer::singleShot(0, [] {
    ASSERT_TRUE(endo::test::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    for (QPushButton* b : QApplication::activeModalWidget()->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("否")) b->click();
  });
  // This call blocks in the box's own event loop, which is where the timer fires, so the timer has
  // to be queued beforehand.
  EXPECT_EQ(MessageDlg("保存？", mtConfirmation, mbYes | mbNo), mrNo);
}

TEST(ExceptionHandlerTest, ShowsTheMessageAndCarriesOn) {
  endo::ScopedMessageHandler messages;
  // The lambda needs its explicit return type, since a body that only throws would deduce void.
  // The exception becomes an error message and a false result.
  EXPECT_FALSE(endo::NotifyGuarded([]() -> bool { throw Exception("数据库未连接"); }));
  EXPECT_TRUE(endo::NotifyGuarded([] { return true; }));
  ASSERT_EQ(messages.Texts(), QStringList({"数据库未连接"}));
  EXPECT_EQ(messages.Messages()[0].type, mtError);
}

TEST(ModalTest, HandlerStandsInForExec) {
  endo::ScopedModalHandler modal(mrOk);
  QDialog dialog;
  // Returns the handler's mrOk without waiting for anyone to close the dialog.
  EXPECT_EQ(endo::ShowModal(&dialog), mrOk);
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_EQ(modal.Shown()[0], &dialog);
}

class ProgramFolderTest : public ::testing::Test {
 protected:
  // The folder is program-wide state; an empty string drops the one set by the test.
  void TearDown() override { endo::SetProgramFolder(QString()); }
};

TEST_F(ProgramFolderTest, JoinsWithSlashes) {
  EXPECT_EQ(endo::ProgramFolder(), QCoreApplication::applicationDirPath() + "/");
  endo::SetProgramFolder("/opt/endo");
  EXPECT_EQ(endo::ProgramFolder(), "/opt/endo/");
  // Backslashes in a relative path become slashes, and the folder's missing final slash is
  // supplied.
  EXPECT_EQ(endo::ProgramPath("Print\\TA4-0.rmf"), "/opt/endo/Print/TA4-0.rmf");
  EXPECT_EQ(endo::ProgramPath("data/data.mdb"), "/opt/endo/data/data.mdb");
}

// Red sits in the lowest byte, then green, then blue: 12615680 is 0xC08000, so red 0, green 128
// and blue 192.
TEST(ColorTest, RedInLowBitsAndSystemColours) {
  struct Case {
    TColor color;
    QColor q;
  } cases[] = {{clRed, QColor(255, 0, 0)},
               {clBlue, QColor(0, 0, 255)},
               {12615680, QColor(0, 128, 192)},
               {10398379, QColor(171, 170, 158)},
               {clSilver, QColor(192, 192, 192)}};
  for (const Case& c : cases) {
    EXPECT_EQ(endo::ColorToQColor(c.color), c.q) << c.color;
    EXPECT_EQ(endo::QColorToColor(c.q), c.color);
  }
  EXPECT_TRUE(endo::IsSystemColor(clBtnFace));
  // A system colour has no fixed value of its own; it is looked up in the current palette.
  EXPECT_EQ(endo::ColorToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(endo::ColorToQColor(clNone).alpha(), 0);
}

}  // namespace
