#pragma once
// Registration of the program's form classes with the application object and
// the start-up sequence of the executable.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Registers every form class the program contains by its form name.
void RegisterAppForms();

// Form names created at start-up after the data module, in order. Only forms
// the program contains are listed (the login window first: it becomes the
// main form).
QStringList StartupFormNames();

// Steps of start-up after the application object exists: show the splash,
// create the data module (connect, upgrade), close the splash, register and
// create the standing forms. The caller then runs the loop.
void RunStartup();

// Ends what RunStartup made: the forms, then the data module.
void ShutdownApp();
