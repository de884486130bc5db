// A small browser program for the page's sound and storage, checked by
// tests/web/storage_check.py and bench/web_sound.py in headless chromium:
// - a steady 1 kHz tone loops from the start, on the device's clock (it sounds once the
//   page is touched);
// - the device root keeps a count of the page's starts, and an "unpacking" writes Files
//   files of its own, one a frame, each whole or not at all, then a flag; a start checks
//   what was kept and goes on where the last one stopped, as the first-run unpacking does.
//   The flag is in a file there from the start, as the preference store's is: a write-back
//   that took the new flag without the last files would skip them for good.
// The page's address takes processor=1 (the processor instead of the worklet) and
// stall=MS (every tenth frame busies the page for MS ms, as a slow frame does).
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/files.h"
#include "platform/web/web_audio.h"
#include "platform/web/web_storage.h"

namespace {

constexpr const char* Root = "/device";  // as the browser program's
constexpr int Files = 120;
constexpr std::size_t FileBytes = 48 * 1024;

EM_JS(int, page_number, (const char* name), {
  var v = new URLSearchParams(location.search).get(UTF8ToString(name));
  return v ? parseInt(v, 10) || 0 : 0;
});

// What file `i` holds: its number throughout, so a file of another one or cut short shows.
std::vector<std::uint8_t> content(int i) {
  std::vector<std::uint8_t> b(FileBytes);
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = std::uint8_t((i * 31 + int(k)) & 0xff);
  return b;
}

std::string fileName(int i) { return std::string(Root) + "/unpacked/entry" + std::to_string(i) + ".bin"; }

struct Page {
  std::unique_ptr<eng::Engine> engine;
  std::unique_ptr<web::WebAudio> audio;
  int next = 0;  // the next file to unpack; Files once the flag is there
  double last = 0;
  int frames = 0, stall = 0;
};

std::shared_ptr<eng::AudioClip> tone(int rate) {
  auto c = std::make_shared<eng::AudioClip>();
  c->path = "tone";
  c->sampleRate = rate;
  c->channels = 1;
  for (int i = 0; i < rate; ++i) c->samples.push_back(float(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / rate)));
  c->length = 1;
  return c;
}

void countStart() {
  int starts = 0;
  if (auto b = eng::readFile(std::string(Root) + "/starts.txt"))
    starts = std::atoi(std::string(b->begin(), b->end()).c_str());
  ++starts;
  std::string why;
  if (!eng::replaceFile(std::string(Root) + "/starts.txt", std::to_string(starts), &why))
    std::printf("page: %s\n", why.c_str());
  std::printf("page: start %d\n", starts);
}

// The files kept whole from an unpacking before, as the unpacker checks them.
void checkKept(Page& p) {
  const auto state = eng::readFile(std::string(Root) + "/state.txt");
  const bool flag = state && std::string(state->begin(), state->end()) == "done";
  int whole = 0, damaged = 0, missing = 0, parts = 0;
  for (int i = 0; i < Files; ++i) {
    auto b = eng::readFile(fileName(i));
    if (!b) ++missing;
    else if (*b == content(i)) ++whole;
    else ++damaged;
    if (eng::readFile(fileName(i) + ".part")) ++parts;
  }
  std::printf("page: kept flag=%d whole=%d damaged=%d missing=%d parts=%d\n", flag, whole, damaged, missing, parts);
  if (flag) p.next = Files;
  else if (std::string why; !eng::replaceFile(std::string(Root) + "/state.txt", std::string("unpacking"), &why))
    std::printf("page: %s\n", why.c_str());
}

void unpackOne(Page& p) {
  if (p.next >= Files) return;
  const int i = p.next++;
  if (auto b = eng::readFile(fileName(i)); b && *b == content(i)) return;
  std::string why;
  if (!eng::replaceFile(fileName(i), content(i), &why)) std::printf("page: %s\n", why.c_str());
  if (p.next == Files) {
    if (!eng::replaceFile(std::string(Root) + "/state.txt", std::string("done"), &why))
      std::printf("page: %s\n", why.c_str());
    std::printf("page: unpacked\n");
  }
}

EM_BOOL frame(double now, void* data) {
  Page& p = *static_cast<Page*>(data);
  const double dt = p.last > 0 ? std::min(0.25, (now - p.last) / 1000) : 1.0 / 60;
  p.last = now;
  if (p.stall > 0 && ++p.frames % 10 == 0) {
    const double until = emscripten_get_now() + p.stall;
    while (emscripten_get_now() < until) {
    }
  }
  p.engine->frame(p.audio->frameTime(dt));
  p.audio->follow(p.engine->audio());
  unpackOne(p);
  web::storageAfterFrame();
  return EM_TRUE;
}

}  // namespace

int main() {
  static Page p;
  eng::Engine::Config c;
  c.deviceRoot = Root;
  p.engine = std::make_unique<eng::Engine>(c);
  p.stall = page_number("stall");
  p.audio = std::make_unique<web::WebAudio>(page_number("processor") ? web::WebAudio::Output::Processor
                                                                     : web::WebAudio::Output::Worklet);
  if (!p.audio->problem().empty()) std::printf("page: %s\n", p.audio->problem().c_str());
  if (const std::string s = web::storageProblem(); !s.empty()) std::printf("page: %s\n", s.c_str());
  countStart();
  checkKept(p);
  if (p.audio->sampleRate() > 0) {
    auto* speaker = p.engine->world().create("Speaker")->addComponent<eng::AudioSource>();
    speaker->clip = tone(p.audio->sampleRate());
    speaker->loop = true;
    speaker->play();
  }
  emscripten_request_animation_frame_loop(frame, &p);
  return 0;
}
