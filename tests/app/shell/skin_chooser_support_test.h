#pragma once
// Picks a skin in the chooser as a user does who types its name: the name
// in the box, then Return.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "app/shell/skin_form.h"

inline void ChooseSkin(TForm10& chooser, const QString& name) {
  chooser.ComboBox1->setEditText(name);
  QTest::keyClick(chooser.ComboBox1->lineEdit(), Qt::Key_Return);
}
