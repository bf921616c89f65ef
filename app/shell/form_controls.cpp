#include "app/shell/form_controls.h"

#include <QPushButton>
#include <QToolButton>

#include "grid/editors/date_edit.h"

namespace endo::app {

QToolButton* MakeToolButton(QWidget* owner, const char* name, const QString& caption, QRect at) {
  auto* button = new QToolButton(owner);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setGeometry(at);
  return button;
}

QPushButton* MakePushButton(QWidget* owner, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, owner);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

TDBDateTimeEditEh* MakeDateEditor(QWidget* owner, const char* name) {
  auto* edit = new TDBDateTimeEditEh(owner);
  edit->setObjectName(QLatin1String(name));
  edit->SetKind(dtkDateEh);
  return edit;
}

}  // namespace endo::app
