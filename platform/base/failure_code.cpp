/*
 * Finds the code and subject an exception carries by casting from std::exception across to its
 * CodedFailure base.
 */
#include "platform/base/failure_code.h"

namespace endo {

CodedFailure::~CodedFailure() = default;

FailureCode CodeOf(const std::exception& e) {
  if (const auto* coded = dynamic_cast<const CodedFailure*>(&e)) return coded->Code();
  return {};
}

std::string SubjectOf(const std::exception& e) {
  if (const auto* coded = dynamic_cast<const CodedFailure*>(&e)) return coded->Subject();
  return {};
}

FailureCode CodeOfCurrent() {
  try {
    // A bare throw needs an exception being handled; without one it ends the process through
    // std::terminate.
    throw;
  } catch (const std::exception& e) {
    return CodeOf(e);
  } catch (...) {
    return {};
  }
}

}  // namespace endo
