#pragma once
// A program folder with a fresh database, the data module and one main
// window, for the main window's tests.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "app/data/data_module.h"
#include "app/main/app_forms.h"
#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "tests/app/support/fake_systemctl_test.h"

class MainFormFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.path() + QStringLiteral("/program/");
    QDir().mkpath(folder_);
    // Trash and configuration stay inside the test's folder.
    QDir().mkpath(dir_.path() + QStringLiteral("/xdg/Trash"));
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/xdg")).toLocal8Bit());
    endo::SetUserConfigFolder(dir_.path() + QStringLiteral("/config"));
    endo::setup::PrepareProgramFolder(folder_, endo::setup::DefaultResourcesFolder());
    endo::SetProgramFolder(folder_);
    systemctl_ = std::make_unique<FakeSystemctl>(dir_.path());
    CreateDataModule();
    RegisterAppForms();
    ASSERT_TRUE(DataModule3 && DataModule3->ADOConnection1->Connected());
    form_ = std::make_unique<TForm1>();
  }
  void TearDown() override {
    form_.reset();
    endo::Application()->DestroyForms();
    DestroyDataModule();
    endo::SetProgramFolder(QString());
    endo::SetUserConfigFolder(QString());
    systemctl_.reset();
  }

  TADOConnection* Connection() const { return DataModule3->ADOConnection1; }

  // Runs a query with an optional :name parameter and returns the first
  // column of every row as text.
  QStringList Column(const QString& sql, const QString& name = QString()) {
    TADOQuery query;
    query.SetConnection(Connection());
    query.SQL()->SetText(sql);
    if (query.Parameters()->FindParam(QStringLiteral("name")))
      query.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(name);
    query.Open();
    QStringList values;
    for (query.First(); !query.Eof(); query.Next()) values << query.Fields().front()->AsString();
    return values;
  }
  int Count(const QString& sql, const QString& name = QString()) { return Column(sql, name).value(0).toInt(); }

  // A solid-colour picture file in the given format.
  static void WritePicture(const QString& path, const QColor& colour, const char* format, QSize size = {64, 48}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, format, 95)) << path.toStdString();
  }
  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Marks every stored picture on a white diagram "Temp/d.bmp" of the size:
  // picture n at (n * dx, n * dy), 8 pixels large, in mark colour n; then
  // selects the first `selected` pictures of the strip and runs the print
  // command.
  void PrintMarkedPictures(int selected, QSize diagramSize, int dx, int dy) {
    QImage diagram(diagramSize, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    ASSERT_TRUE(diagram.save(folder_ + QStringLiteral("Temp/d.bmp"), "BMP"));
    Connection()->Execute(QStringLiteral("update image1 set CENE_NO=RESIM_NO*%1, DIS_NO=RESIM_NO*%2, "
                                         "IS_KALITE_SINIFI=8, IS_CINSI=RESIM_NO, IS_ACIKLAMA='d.bmp'")
                              .arg(dx)
                              .arg(dy));
    for (int n = 1; n <= selected; ++n) form_->Strip()->Toggle(n);
    form_->RunCommand(QStringLiteral("SpeedButton15"));
  }

  // Starts a new examination and saves it; returns its ID.
  QString NewSavedExamination(const QString& name = QStringLiteral("张三")) {
    form_->SpeedButton10Click();
    form_->Edit4->setText(name);
    form_->SpeedButton9Click();
    return form_->Edit6->text();
  }

  QTemporaryDir dir_;
  QString folder_;
  std::unique_ptr<FakeSystemctl> systemctl_;
  endo::ScopedMessageHandler messages_;
  std::unique_ptr<TForm1> form_;
};

// The main window whose ways out end the program: the end is counted in
// `terminated_` instead of quitting the test program.
class MainFormExitFixture : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    endo::Application()->SetTerminateHandler([this] { ++terminated_; });
  }
  void TearDown() override {
    endo::Application()->SetTerminateHandler({});
    MainFormFixture::TearDown();
  }

  int terminated_ = 0;
};
