#pragma once
// ScopedValue: sets a variable for the length of a scope and gives it back
// its old value on every way out of the scope, an exception included.
//
//   ScopedValue<quint8> mode(RMDocumentMode, 1);  // RMDocumentMode is 1 here
//   ...                                            // and as before after it
//
// The guard keeps a reference: the variable must outlive it. Assignments to
// the variable inside the scope are undone too.
#include <utility>

namespace endo {

template <class T>
class [[nodiscard]] ScopedValue {
 public:
  // Keeps the current value; the variable is not changed.
  explicit ScopedValue(T& variable) : variable_(variable), saved_(variable) {}
  // Keeps the current value and sets the new one.
  template <class U>
  ScopedValue(T& variable, U&& value) : variable_(variable), saved_(variable) {
    variable_ = std::forward<U>(value);
  }
  ~ScopedValue() { variable_ = std::move(saved_); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

  // The value the variable gets back.
  const T& Saved() const { return saved_; }

 private:
  T& variable_;
  T saved_;
};

template <class T>
ScopedValue(T&) -> ScopedValue<T>;
template <class T, class U>
ScopedValue(T&, U&&) -> ScopedValue<T>;

}  // namespace endo
