#pragma once
// The image library's one process-wide lock: a recursive mutex made on first
// use. The thumbnail view holds it around its queue, its jobs, its caches and
// its image records, and handlers called under it may take it again.
#include <mutex>

std::recursive_mutex& IELibraryLock();

using IEScopedLibraryLock = std::lock_guard<std::recursive_mutex>;
