// Sanitizer settings built into every program of a sanitizer build (tests, tools, the
// game, fuzz targets), so that a run needs no variables from outside. Variables set
// by hand still override them.
extern "C" {

// The runtime guesses where a library's dynamic TLS block starts from a header it
// expects just before the block; a block the allocator happened to place 16 bytes past
// a page boundary made LeakSanitizer's exit-time scan read its own chunk header as that
// range and crash in its tracer (now and then, after drawing tests: the GL driver's
// block). Those blocks are never scanned anyway (their size is not known), so the
// runtime leaves __tls_get_addr alone.
const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0";
}

const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks inside system graphics and sound drivers are theirs, not ours.
const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa\n"
         "leak:libEGL_mesa\n"
         "leak:swrast_dri\n"
         "leak:libLLVM\n"
         "leak:libdbus\n"
         "leak:libX11\n";
}
}
