/*
 * Tests whether a program file is free by taking and at once releasing a non-blocking flock on it;
 * the button's click discards the answer, so only a direct caller sees it.
 */
#include "app/admin/sys_form.h"

#include <sys/file.h>

#include <QFile>
#include <QPushButton>

#include "app/data/data_module.h"
#include "platform/core/program_folder.h"
#include "platform/db/ado.h"

TSys::TSys(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Sys"));
  Button1 = new QPushButton(QStringLiteral("Button1"), this);
  connect(Button1, &QPushButton::clicked, this, [] { Button1Click(); });
}

QString TSys::ProgramToTest() {
  QString path;
  if (DataModule3 && DataModule3->ADOConnection1->Connected()) {
    TADOQuery query;
    query.SetConnection(DataModule3->ADOConnection1);
    query.SQL()->SetText(QStringLiteral("select exepath from system"));
    query.Open();
    // A blank `exepath` such as "  " trims to empty and, like no row or no connection, falls back
    // to VEZE.exe.
    if (!query.IsEmpty()) path = query.Fields().front()->AsString().trimmed();
  }
  return path.isEmpty() ? endo::ProgramPath(QStringLiteral("VEZE.exe")) : path;
}

bool TSys::Button1Click() {
  QFile file(ProgramToTest());
  // ExistingOnly: a missing file is not made; no Truncate: nothing is lost.
  if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the calling thread.
  const bool free = ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
  if (free) ::flock(file.handle(), LOCK_UN);
  return free;
}
