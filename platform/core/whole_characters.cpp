/*
 * Takes lone halves of surrogate pairs out of the text of line edits: an application-wide filter
 * hands each polished line edit that lacks a validator the one shared validator, which edits the
 * text in place.
 */
#include "platform/core/whole_characters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>

namespace endo {

QValidator::State WholeCharacterValidator::validate(QString& text, int& pos) const {
  for (qsizetype i = 0; i < text.size();) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      i += 2;
    } else if (c.isSurrogate()) {
      // The index stays, as the next unit moves into this place; a cursor beyond the removed unit
      // steps back with the text.
      text.remove(i, 1);
      if (pos > i) --pos;
    } else {
      ++i;
    }
  }
  return Acceptable;
}

LineEditCharacterGuard::LineEditCharacterGuard() : validator_(new WholeCharacterValidator(this)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

LineEditCharacterGuard::~LineEditCharacterGuard() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool LineEditCharacterGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Polish) return false;
  // A line edit with a validator of its own (a spin box's, a number's) takes
  // no surrogates anyway.
  if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && !edit->validator()) edit->setValidator(validator_);
  return false;
}

}  // namespace endo
