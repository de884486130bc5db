// libvorbis and assimp leak a little on some broken files; that is theirs, not ours, and
// must not fail a sanitizer build of these tests.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n"
         "leak:libassimp.so\n";
}
