#pragma once
// The external editor's round trip up to its return, without an editor:
// the picture in strip slot `slot` is sent, and the "editor" has saved a
// white picture over the exchange file and closed. Timer2Timer then writes
// it back. False when the edited picture could not be saved.
#include <QImage>
#include <QString>
#include <QStringList>

#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"

inline bool SendPictureToEditorAndEditIt(TForm1& form, int slot) {
  qputenv("ENDO_IMAGE_EDITOR", "/usr/bin/true");
  form.StartDetached = [](const QString&, const QStringList&) { return true; };
  form.EditorFinished = [] { return true; };
  form.Strip()->Toggle(slot);
  form.SpeedButton14Click();
  QImage edited(64, 48, QImage::Format_RGB32);
  edited.fill(Qt::white);
  return !form.EditorExchangeFile().isEmpty() && edited.save(form.EditorExchangeFile(), "BMP");
}
