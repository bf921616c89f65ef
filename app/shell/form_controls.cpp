/*
 * Makes buttons and date editors for a window and gives buttons a picture with its own disabled
 * version. Each control is created with the owner as its Qt parent, which deletes it, so callers
 * must not delete the returned pointer after the owner is gone.
 */
#include "app/shell/form_controls.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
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
  // Inside a dialog Qt makes push buttons auto-default, and Enter would then press the focused
  // one.
  button->setAutoDefault(false);
  return button;
}

// Icon size and palette are read once, at the call: set both beforehand, and call again if either
// changes.
void SetButtonPicture(QAbstractButton* button, const QIcon& picture) {
  const QPixmap normal = picture.pixmap(button->iconSize());
  const QColor caption = button->palette().color(QPalette::Disabled, QPalette::ButtonText);
  // Black takes the caption's grey, white stays white, the rest in between.
  QImage grey = normal.toImage().convertToFormat(QImage::Format_ARGB32);
  // Maps grey 0..255 linearly onto captionChannel..255 in integers: with a caption channel of 120,
  // grey 0 gives 120, 128 gives 187 and 255 gives 255.
  auto shade = [](int captionChannel, int gray) { return captionChannel + (255 - captionChannel) * gray / 255; };
  for (int y = 0; y < grey.height(); ++y) {
    // The cast relies on the conversion to ARGB32 above, which stores each pixel as one QRgb with
    // colour not multiplied by alpha; alpha is carried over unchanged, so transparent edges
    // survive.
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const int gray = qGray(line[x]);
      line[x] =
          qRgba(shade(caption.red(), gray), shade(caption.green(), gray), shade(caption.blue(), gray), qAlpha(line[x]));
    }
  }
  QIcon icon;
  icon.addPixmap(normal, QIcon::Normal);
  icon.addPixmap(QPixmap::fromImage(grey), QIcon::Disabled);
  button->setIcon(icon);
}

TDBDateTimeEditEh* MakeDateEditor(QWidget* owner, const char* name) {
  auto* edit = new TDBDateTimeEditEh(owner);
  edit->setObjectName(QLatin1String(name));
  edit->SetKind(dtkDateEh);
  return edit;
}

}  // namespace endo::app
