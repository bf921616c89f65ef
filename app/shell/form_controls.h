#pragma once
// Small builders for the controls of the program's fixed-layout windows.
#include <QRect>
#include <QString>

class QAbstractButton;
class QIcon;
class QPushButton;
class QToolButton;
class QWidget;
class TDBDateTimeEditEh;

namespace endo::app {

// A flat button with its object name, caption and place.
QToolButton* MakeToolButton(QWidget* owner, const char* name, const QString& caption, QRect at);
// A push button with its object name and caption that is never the
// dialog's default through Enter.
QPushButton* MakePushButton(QWidget* owner, const char* name, const QString& caption);
// Gives the button its picture at the button's icon size; disabled, the
// picture greys as light as the button's disabled caption (the style's own
// greying leaves a dark picture nearly black beside a grey caption).
void SetButtonPicture(QAbstractButton* button, const QIcon& picture);
// A date-only date editor with its object name.
TDBDateTimeEditEh* MakeDateEditor(QWidget* owner, const char* name);

}  // namespace endo::app
