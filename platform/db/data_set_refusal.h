#pragma once
// What a data set refused to do by its own rules (not a failure of the
// database file): a window tells the user by this, in the user's words,
// while the message stays the framework's.
#include <QString>

#include "platform/db/db_types.h"

enum TDataSetRefusal {
  drClosed,      // the data set is not open
  drEmpty,       // there is no record to act on
  drReadOnly,    // the data set cannot be modified
  drNotEditing,  // no record is being edited or inserted
  drRequired,    // a required field has no value (Field() names it)
  drRowGone      // the record is no longer in its table
};

class EDataSetRefused : public EDatabaseError {
 public:
  EDataSetRefused(TDataSetRefusal refusal, const QString& message, const QString& field = QString())
      : EDatabaseError(message), refusal_(refusal), field_(field) {}
  TDataSetRefusal Refusal() const { return refusal_; }
  QString Field() const { return field_; }

 private:
  TDataSetRefusal refusal_;
  QString field_;
};
