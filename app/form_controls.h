#pragma once
// Small builders for the controls of the program's fixed-layout windows.
#include <QRect>
#include <QString>

class QToolButton;
class QWidget;

namespace endo::app {

// A flat button with its object name, caption and place.
QToolButton* MakeToolButton(QWidget* owner, const char* name, const QString& caption, QRect at);

}  // namespace endo::app
