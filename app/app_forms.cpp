#include "app/app_forms.h"

#include <QApplication>
#include <QWidget>

#include "app/cap_form.h"
#include "app/data_module.h"
#include "app/fn_form.h"
#include "app/login_form.h"
#include "app/splash_form.h"
#include "platform/core/application.h"

#include "app/main_form.h"
#include "app/option_form.h"
#include "app/videocs_form.h"

void RegisterAppForms() {
  TApplication* app = endo::Application();
  app->RegisterFormClass(QStringLiteral("logo_form"), [] { return new Tlogo_form; });
  app->RegisterFormClass(QStringLiteral("Form1"), [] { return new TForm1; });
  app->RegisterFormClass(QStringLiteral("option_form"), [] { return new Toption_form; });
  app->RegisterFormClass(QStringLiteral("videocs_form"), [] { return new Tvideocs_form; });
  app->RegisterFormClass(QStringLiteral("Cap"), [] { return new TCap; });
  app->RegisterFormClass(QStringLiteral("fn_form"), [] { return new Tfn_form; });
  RegisterPositionMarkCommand();
}

QStringList StartupFormNames() {
  return {QStringLiteral("logo_form"), QStringLiteral("Form1"), QStringLiteral("option_form"),
          QStringLiteral("videocs_form"), QStringLiteral("Cap")};
}

void RunStartup() {
  RegisterAppForms();
  // The splash is built directly, never through CreateForm, so it cannot
  // become the main form.
  auto* splash = new Tflash;
  splash->show();
  QCoreApplication::processEvents();  // let it paint before the database work

  CreateDataModule();

  splash->close();  // frees it
  delete splash;    // also when no event loop ran the deferred delete

  for (const QString& name : StartupFormNames())
    endo::NotifyGuarded([&] {
      endo::Application()->CreateForm(name);
      return true;
    });
}

void ShutdownApp() {
  endo::Application()->DestroyForms();
  DestroyDataModule();
}
