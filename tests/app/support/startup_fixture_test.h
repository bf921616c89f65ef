#pragma once
// A temporary program folder prepared the way make_program_folder prepares
// one, with the program folder pointed at it for the test's duration.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "app/data/data_module.h"
#include "app/main/app_forms.h"
#include "app/setup/program_folder_setup.h"
#include "platform/core/application.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"
#include "tests/app/support/fake_systemctl_test.h"

class ProgramFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    endo::setup::PrepareProgramFolder(dir_.path(), endo::setup::DefaultResourcesFolder());
    endo::SetProgramFolder(dir_.path());
    systemctl_ = std::make_unique<FakeSystemctl>(dir_.path());
    endo::Application()->SetTerminateHandler([this] { ++terminateCalls_; });
  }
  void TearDown() override {
    ShutdownApp();
    endo::Application()->SetTerminateHandler({});
    endo::SetProgramFolder(QString());
    systemctl_.reset();
  }
  QString Path(const QString& relative) const { return dir_.path() + '/' + relative; }

  // Runs statements on the program folder's database (through the data-link
  // file, as the program connects).
  void Execute(const QStringList& statements) {
    TADOConnection c;
    c.SetBaseFolder(endo::ProgramFolder());
    c.SetConnectionString("FILE NAME=Varen.udl");
    c.Open();
    for (const QString& s : statements) c.Execute(s);
  }
  // Replaces the database by one built from these statements.
  void ReplaceDatabase(const QStringList& statements) {
    QFile::remove(Path("data/data.mdb"));
    endo::setup::CreateDatabase(Path("data/data.mdb"), statements, QString::fromLatin1(endo::setup::kDatabasePassword));
  }

  QTemporaryDir dir_;
  std::unique_ptr<FakeSystemctl> systemctl_;
  int terminateCalls_ = 0;
};
