#pragma once
// The program a test's child process runs on a disk of its own (a small
// full, read-only or damaged one): its program folder with the user's
// folders beside it, and one examination with two pictures.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "app/setup/program_folder_setup.h"
#include "app/shell/main_form.h"
#include "platform/core/ini_file.h"
#include "platform/core/program_folder.h"

namespace endo::test {

// Makes disk/program/ the program folder, the user's data and settings
// folders beside it on the same disk; the program folder.
inline QString UseProgramFolderOnDisk(const QString& disk) {
  const QString program = disk + QStringLiteral("/program/");
  qputenv("XDG_DATA_HOME", (disk + QStringLiteral("/xdg")).toLocal8Bit());
  endo::SetUserConfigFolder(disk + QStringLiteral("/config"));
  endo::setup::PrepareProgramFolder(program, endo::setup::DefaultResourcesFolder());
  endo::SetProgramFolder(program);
  return program;
}

// A new examination of patient "甲" saved in the main window, with two
// small JPEGs (made in scratch) taken in as its pictures; its ID.
inline QString AddExaminationWithTwoPictures(TForm1& form, const QString& scratch) {
  form.SpeedButton10Click();
  form.Edit4->setText(QStringLiteral("甲"));
  form.SpeedButton9Click();
  const QString id = form.Edit6->text();
  QStringList pictures;
  for (int i = 0; i < 2; ++i) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 90, 255, 255));
    pictures << scratch + QStringLiteral("/p%1.jpg").arg(i);
    image.save(pictures.last(), "JPG");
  }
  form.ImportPictureFiles(pictures);
  return id;
}

}  // namespace endo::test
