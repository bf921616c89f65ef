#pragma once
// The image library's one process-wide lock: a recursive mutex made on first
// use. The thumbnail view holds it around its caches and its image records,
// and handlers called under it may take it again. Background loaders never
// take it: a paint holding it would otherwise wait for a loader that was
// preempted while holding it.
#include <mutex>

std::recursive_mutex& IELibraryLock();

using IEScopedLibraryLock = std::lock_guard<std::recursive_mutex>;
