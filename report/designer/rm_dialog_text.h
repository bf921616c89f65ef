#pragma once
// The texts of the designer's dialogs: the library's string-table text, or
// the dialog's own English text where the table has none.
#include <QBoxLayout>
#include <QPushButton>
#include <QString>

#include "report/expr/rm_library.h"

inline QString RMTextOr(int Id, const char* Fallback) {
  const QString text = RMLocalizedString(Id);
  return text.isEmpty() ? QString::fromUtf8(Fallback) : text;
}

// The row of OK (the default button) and Cancel at the right of a dialog.
inline QHBoxLayout* RMOkCancelRow(QWidget* Dialog, QPushButton*& OK, QPushButton*& Cancel) {
  OK = new QPushButton(RMLocalizedString(47000), Dialog);
  OK->setDefault(true);
  Cancel = new QPushButton(RMLocalizedString(47001), Dialog);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(OK);
  row->addWidget(Cancel);
  return row;
}
