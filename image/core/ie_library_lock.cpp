/*
 * Returns one static mutex, constructed once even under concurrent first calls.
 */
#include "image/core/ie_library_lock.h"

std::recursive_mutex& IELibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}
