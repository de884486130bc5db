// libzip leaks a little when it refuses to open an entry whose flags it cannot honour; that
// is theirs, not ours, and must not fail a sanitizer build of these tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\n"; }
