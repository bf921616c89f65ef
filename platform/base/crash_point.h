#pragma once
// Named steps of the operations that write the picture store, the database
// and the settings files, where a test can make the process die on the spot
// (SIGKILL, as a power cut or `kill -9` would) to check what the next start
// makes of the leftovers.
//
// The environment variable ENDO_CRASH_AT names the step: "step" dies the
// first time the step is reached, "step#n" the n-th time. Without the
// variable a step costs one comparison of a cached flag.
namespace endo {

void CrashPoint(const char* step);

}  // namespace endo
