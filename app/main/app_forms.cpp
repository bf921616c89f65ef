/*
 * Brings the program up and takes it down again. Startup gives the shared Application object a
 * factory for each form name and TForm1 its named commands, then creates the data module, runs the
 * recovery pass and creates the startup forms by name. The name strings tie the registrations to
 * the creation list, so both must spell them alike. Shutdown goes the other way round: forms
 * first, then the data module.
 */
#include "app/main/app_forms.h"

#include <QApplication>
#include <QWidget>

#include "app/admin/exit_dialog.h"
#include "app/admin/sys_form.h"
#include "app/admin/system_form.h"
#include "app/capture/cap_form.h"
#include "app/capture/ok_main_form.h"
#include "app/capture/option2_form.h"
#include "app/capture/option_form.h"
#include "app/capture/videocs_form.h"
#include "app/capture/wcap_form.h"
#include "app/data/data_module.h"
#include "app/data/store_recovery.h"
#include "app/output/mail.h"
#include "app/output/print_form.h"
#include "app/records/big_form.h"
#include "app/records/edit_form.h"
#include "app/records/fn_form.h"
#include "app/records/info_form.h"
#include "app/records/mod_form.h"
#include "app/records/patient_search.h"
#include "app/records/records_browser.h"
#include "app/records/show_form.h"
#include "app/shell/login_form.h"
#include "app/shell/main_form.h"
#include "app/shell/skin_form.h"
#include "app/shell/splash_form.h"
#include "app/shell/wait_form.h"
#include "platform/core/application.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_views.h"

// Pairs each name with a lambda that builds a new object per call. It has to run before the first
// CreateForm, which is given nothing but the name.
void RegisterAppForms() {
  // The report objects the program's reports and grid reports are made of.
  RMRegisterStandardViews();
  RMRegisterRichView();
  TApplication* app = endo::Application();
  app->SetTitle(QString::fromUtf8(endo::app::kSystemTitle));
  app->RegisterFormClass(QStringLiteral("logo_form"), [] { return new Tlogo_form; });
  app->RegisterFormClass(QStringLiteral("Form1"), [] { return new TForm1; });
  app->RegisterFormClass(QStringLiteral("Sys"), [] { return new TSys; });
  app->RegisterFormClass(QStringLiteral("Form10"), [] { return new TForm10; });
  app->RegisterFormClass(QStringLiteral("Wait_form"), [] { return new TWait_form; });
  app->RegisterFormClass(QStringLiteral("info_form"), [] { return new Tinfo_form; });
  app->RegisterFormClass(QStringLiteral("system_form"), [] { return new Tsystem_form; });
  app->RegisterFormClass(QStringLiteral("edit_form"), [] { return new Tedit_form; });
  app->RegisterFormClass(QStringLiteral("big_form"), [] { return new Tbig_form; });
  app->RegisterFormClass(QStringLiteral("show_form"), [] { return new Tshow_form; });
  app->RegisterFormClass(QStringLiteral("option_form"), [] { return new Toption_form; });
  app->RegisterFormClass(QStringLiteral("videocs_form"), [] { return new Tvideocs_form; });
  app->RegisterFormClass(QStringLiteral("Cap"), [] { return new TCap; });
  app->RegisterFormClass(QStringLiteral("print_form"), [] { return new Tprint_form; });
  app->RegisterFormClass(QStringLiteral("fn_form"), [] { return new Tfn_form; });
  app->RegisterFormClass(QStringLiteral("mod_form"), [] { return new Tmod_form; });
  app->RegisterFormClass(QStringLiteral("data"), [] { return new Tdata; });
  app->RegisterFormClass(QStringLiteral("ask_form"), [] { return new Task_form; });
  app->RegisterFormClass(QStringLiteral("form13"), [] { return new TForm13; });
  app->RegisterFormClass(QStringLiteral("mainfrm"), [] { return new TmainFrm; });
  app->RegisterFormClass(QStringLiteral("Wcap"), [] { return new TWcap; });
  app->RegisterFormClass(QStringLiteral("option2_form"), [] { return new Toption2_form; });
  // The main window releases the OK card and its memory block at its close.
  TForm1::RegisterCommand(QStringLiteral("ReleaseCaptureCard"), [](TForm1&) { endo::app::ReleaseOkCard(); });
  // From here the functions themselves are passed instead of a lambda, so each must accept the
  // TForm1& that the lambda above takes.
  TForm1::RegisterCommand(QStringLiteral("SpeedButton27"), &endo::app::SpeedButton27Click);
  TForm1::RegisterCommand(QStringLiteral("SpeedButton4"), &SpeedButton4Click);
  TForm1::RegisterCommand(QStringLiteral("SpeedButton13"), &SpeedButton13Click);
  TForm1::RegisterCommand(QStringLiteral("SpeedButton16"), &SpeedButton16Click);
  RegisterPositionMarkCommand();
  endo::app::RegisterPrintCommands();
}

// Gives the forms built at startup, in creation order. Registering a form does not put it here:
// big_form and show_form, for example, are registered but not created by the startup loop.
QStringList StartupFormNames() {
  return {QStringLiteral("logo_form"),   QStringLiteral("Form1"),       QStringLiteral("Sys"),
          QStringLiteral("Wait_form"),   QStringLiteral("option_form"), QStringLiteral("videocs_form"),
          QStringLiteral("Cap"),         QStringLiteral("print_form"),  QStringLiteral("ask_form"),
          QStringLiteral("info_form"),   QStringLiteral("system_form"), QStringLiteral("edit_form"),
          QStringLiteral("option2_form")};
}

// The order matters: registration comes before any creation by name, and the splash covers the
// database work.
void RunStartup() {
  RegisterAppForms();
  // The splash is built directly, never through CreateForm, so it cannot
  // become the main form.
  auto* splash = new Tflash;
  splash->show();
  QCoreApplication::processEvents();  // let it paint before the database work

  // Must precede the recovery pass, which works on this module's connection. DataModule3 is tested
  // for null afterwards, so without a module the pass is skipped and the forms are still created.
  CreateDataModule();

  // Closed before the recovery pass, so the splash is gone when that pass has a message to show.
  splash->close();  // frees it
  delete splash;    // also when no event loop ran the deferred delete

  // Before any window shows a picture: finish or undo what a kill of the
  // last run interrupted, and tell the user once.
  if (DataModule3) endo::app::RunRecoveryPass(DataModule3->ADOConnection1);

  // The guard wraps one CreateForm call, not the loop, so an exception it absorbs costs that form
  // and the later names still get their turn.
  for (const QString& name : StartupFormNames())
    endo::NotifyGuarded([&] {
      endo::Application()->CreateForm(name);
      return true;
    });
}

// Forms go while the data module still exists, so one that uses it during its destruction does not
// reach a destroyed object.
void ShutdownApp() {
  endo::Application()->DestroyForms();
  DestroyDataModule();
}
