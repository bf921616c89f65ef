#pragma once
// A line edit cuts a text longer than its limit (a paste, a text set by the
// program) after as many UTF-16 units as the limit allows: a character beyond
// the basic plane (every four-byte GB18030 character) takes two units and can
// be cut in half, and its lone half is stored as "?". The guard, an
// application-wide event filter, gives every line edit without a validator of
// its own one that drops such a half, so that a cut text ends on a whole
// character.
#include <QObject>
#include <QValidator>

class QEvent;

namespace endo {

// Drops every half of a surrogate pair that stands alone; accepts the rest.
class WholeCharacterValidator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override;
};

// Installs itself as an event filter of the running application for its
// lifetime (the application's own one is made by GuiApplication); a line
// edit gets the validator when it is polished, before it is first shown.
class LineEditCharacterGuard : public QObject {
  Q_OBJECT

 public:
  LineEditCharacterGuard();
  ~LineEditCharacterGuard() override;
  LineEditCharacterGuard(const LineEditCharacterGuard&) = delete;
  LineEditCharacterGuard& operator=(const LineEditCharacterGuard&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  WholeCharacterValidator* validator_;
};

}  // namespace endo
