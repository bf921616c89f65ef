#pragma once
// The code with which the system (errno) or the database (an SQLite result
// code) reported a failure, carried by the exception beside its message, so
// that the user's words are chosen by the code and never by the message's
// text.
//
// A failure of a system call or of SQLite is raised as Coded<E>: an E (so
// every handler of E still takes it) that also is a CodedFailure.
#include <exception>
#include <string>
#include <utility>

namespace endo {

// Which side of a transfer failed: the file or database written (the
// default), or the one read. The same errno reads differently: a write
// lacks a folder or the right to write, a read the file or the right to
// read.
enum class FailureSide { Write, Read };

struct FailureCode {
  int error = 0;   // errno of the call that failed; 0 when the system gave none
  int sqlite = 0;  // SQLite's extended result code; 0 (SQLITE_OK) when none
  FailureSide side = FailureSide::Write;
  bool Empty() const { return error == 0 && sqlite == 0; }
};

class CodedFailure {
 public:
  CodedFailure(FailureCode code, std::string subject) : code_(code), subject_(std::move(subject)) {}
  virtual ~CodedFailure();
  FailureCode Code() const { return code_; }
  // What the failure concerns in the user's words ("表 data"), when the
  // layer that failed knows it; else empty.
  const std::string& Subject() const { return subject_; }

 private:
  FailureCode code_;
  std::string subject_;
};

template <class E>
class Coded : public E, public CodedFailure {
 public:
  Coded(const std::string& message, FailureCode code, std::string subject = {})
      : E(message), CodedFailure(code, std::move(subject)) {}
};

// The code a failure carries; empty for a failure raised without one.
FailureCode CodeOf(const std::exception& e);
// What a failure concerns, when it says; else empty.
std::string SubjectOf(const std::exception& e);

// The code of the failure being handled (inside a catch block); empty when
// it is none of ours or carries no code.
FailureCode CodeOfCurrent();

}  // namespace endo
