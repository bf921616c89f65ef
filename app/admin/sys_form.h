#pragma once
// A hidden form made at start-up: its one button would test whether the
// external capture program (the settings row's `exepath`, else "VEZE.exe"
// in the program folder) can be opened exclusively for reading and writing.
// Nothing shows the form.
#include <QDialog>

class QPushButton;

class TSys : public QDialog {
  Q_OBJECT

 public:
  explicit TSys(QWidget* parent = nullptr);
  QPushButton* Button1 = nullptr;

  // The file the test looks at.
  static QString ProgramToTest();
  // Whether that file exists and no one else holds it; the file is never
  // created, truncated or changed.
  static bool Button1Click();
};
