// Sanitizer settings of every test program, compiled in rather than passed
// through the environment, so a test run by hand behaves as under CTest.
//
// use_tls=0: the leak checker of this toolchain misreads the dynamic TLS of
// plugins Qt loads at run time (image formats) and dies at exit; no object of
// ours lives only in thread-local storage.

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:strict_init_order=1"; }

const char* __lsan_default_options() {
  return "suppressions=" ENDO_LSAN_SUPPRESSIONS ":print_suppressions=0:use_tls=0";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

}  // extern "C"
