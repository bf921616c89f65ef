#pragma once
// A main window with one saved examination of "李小明" and the report holder
// of the print command, whose preview is accepted at once and whose report
// prepares without its progress window.
#include <QDialog>

#include "app/output/print_form.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_preview_report.h"
#include "tests/app/support/main_form_fixture_test.h"

class PrintHolderFixture : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    previous_ = RMSetDialogRunner([](QDialog&) { return int(QDialog::Accepted); });
    id_ = NewSavedExamination(QStringLiteral("李小明"));
    holder_ = endo::Application()->FindOrCreate<Tprint_form>(QStringLiteral("print_form"));
    ASSERT_NE(holder_, nullptr);
    holder_->RMReport1->ShowProgress = false;
  }
  void TearDown() override {
    RMSetDialogRunner(previous_);
    MainFormFixture::TearDown();
  }

  TRMDialogRunner previous_;
  QString id_;  // of the examination
  Tprint_form* holder_ = nullptr;
};
