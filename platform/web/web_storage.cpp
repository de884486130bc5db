/*
 * Calls from C++ into the page's Module['sorvikStorage'] object and turns a problem it reports
 * into a single dialog; without that object the write-back calls do nothing, while the problem
 * text says storage is unavailable.
 */
#include "platform/web/web_storage.h"

#include <emscripten.h>

#include "engine/log.h"

EM_JS(void, sorvik_storage_after_frame, (), {
  if (Module['sorvikStorage']) Module['sorvikStorage'].afterFrame();
});

EM_JS(void, sorvik_storage_write_back, (), {
  if (Module['sorvikStorage']) Module['sorvikStorage'].writeBack();
});

// The text into `out` (`size` bytes, cut short if longer); nothing without a problem.
EM_JS(void, sorvik_storage_problem, (char* out, int size), {
  var s = Module['sorvikStorage'];
  stringToUTF8(
      s ? s.problem : 'Penyimpanan browser tidak tersedia; yang disimpan sekarang hilang saat halaman ditutup.', out,
      size);
});

namespace web {

void storageAfterFrame() { sorvik_storage_after_frame(); }

void storageWriteBack() { sorvik_storage_write_back(); }

std::string storageProblem() {
  // stringToUTF8 counts the terminating zero in the size, so at most 511 bytes of text arrive and
  // the array always reads as a C string.
  char text[512] = {};
  sorvik_storage_problem(text, sizeof text);
  return text;
}

bool StorageNotice::check(eng::Dialogs& dialogs) {
  if (told_) return false;
  const std::string problem = storageProblem();
  if (problem.empty()) return false;
  // Set only once a problem exists: until then each call asks the page again, so one that starts
  // later is still told.
  told_ = true;
  eng::log("storage: " + problem);
  eng::Dialog d;
  d.title = "Penyimpanan";
  d.message = problem + "\n\nAplikasi tetap dapat dipakai.";
  d.positive = "OK";
  d.back = eng::Dialog::Answer::Positive;
  if (!dialogs.show(d)) eng::log("storage: the notice could not be shown");
  return true;
}

}  // namespace web
