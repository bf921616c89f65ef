// The workstation's main routine: application object, splash, data module,
// standing forms, message loop.
//
// Option: --program-folder DIR  uses DIR instead of the executable's folder
// (the database, picture store and ini files live there).
#include <QStringList>

#include "app/main/app_forms.h"
#include "platform/core/application.h"
#include "platform/core/program_folder.h"
#include "platform/core/startup_setup.h"
#include "report/designer/rm_designer_state.h"

int main(int argc, char** argv) {
  endo::GuiApplication qapp(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("workstation"));
  // Chinese locale and Qt texts whatever LANG says, CJK fonts.
  endo::SetUpApplication();

  const QStringList args = QCoreApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--program-folder") && i + 1 < args.size())
      endo::SetProgramFolder(args[++i]);
    else if (args[i].startsWith(QLatin1String("--program-folder=")))
      endo::SetProgramFolder(args[i].section('=', 1));
  }

  // The report designer: "打印模板" and the preview's design commands open it.
  RMRegisterDesigner();
  RunStartup();
  const int rc = endo::Application()->Run();
  ShutdownApp();
  RMUnregisterDesigner();
  return rc;
}
