#pragma once
// Root of the system's exception hierarchy. Every failure raised by our code
// derives from Exception; the message is UTF-8 and is what the user sees.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Stream failures (the host framework's names).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// A value that cannot be converted (bad number or date text, ...).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
// A size or allocation that cannot be satisfied.
class EOutOfMemory : public Exception {
 public:
  using Exception::Exception;
};
// An index or argument outside its range.
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};
// A list or collection asked for an index outside 0..Count-1.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// The silent abort: an operation the user stopped. Handlers that show
// errors pass it over without a message.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};
