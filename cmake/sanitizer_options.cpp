// Default options of the sanitizer runtime for every program of a
// sanitized build (ASAN_OPTIONS still overrides them).
//
// intercept_tls_get_addr=0: the runtime of GCC 12 (and of clang up to 16)
// takes a block of dynamic thread-local storage (what a library loaded
// with dlopen, such as liblr.so, gets for its thread_local variables)
// whose address lies 16 bytes past a page boundary for one that starts
// with the header of glibc before 2.25, and reads its start and size from
// the two words before it. Newer glibc has no such header, so whenever the
// heap happens to place such a block there, LeakSanitizer scans a range
// made of whatever those words hold and its tracer dies of a segmentation
// fault at exit ("Tracer caught signal 11"). Without the interception
// the blocks are still found as ordinary heap blocks reachable from the
// thread's static TLS.
// Weak: the copies that static archives linked whole bring along agree.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

// Leaks the runtime does not report, each inside a library that is not
// ours:
// - libdbus-1: on Qt's xcb platform the D-Bus connection that Qt opens on a
//   thread of its own (platform theme, accessibility) keeps a read buffer of
//   libdbus that neither Qt nor libdbus frees before the process ends. The
//   stack ends inside libdbus (built without frame pointers), so the module
//   is named; no code of this project calls libdbus.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
