#pragma once
// A saved examination with pictures, made as a user makes one in the main
// window: "增加患者", a name, "保存", then small JPEG files imported.
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include "app/shell/main_form.h"

namespace endo::test {

// The examination's ID. The `pictures` files are written into `folder`,
// each of its own colour; what the import refused goes to `refused`.
inline QString ExaminationWithPictures(TForm1& form, const QString& folder, const QString& name, int pictures,
                                       QStringList* refused = nullptr) {
  form.SpeedButton10Click();
  form.Edit4->setText(name);
  form.SpeedButton9Click();
  QStringList files;
  for (int i = 0; i < pictures; ++i) {
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(i * 53 % 360, 255, 255));
    files << folder + QStringLiteral("/%1-%2.jpg").arg(name).arg(i);
    image.save(files.last(), "JPG");
  }
  const QStringList notImported = form.ImportPictureFiles(files);
  if (refused) *refused = notImported;
  return form.Edit6->text();
}

}  // namespace endo::test
