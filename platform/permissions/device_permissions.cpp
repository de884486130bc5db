/*
 * Walks queued requests through answerNow() and ask(), whose callback may run inside the call or
 * frames later. Two flags keep one walk going at a time: `waiting_` stops it at an open question,
 * and `walking_` makes a callback or a new request that arrives during the walk leave the work to
 * the running loop.
 */
#include "platform/permissions/device_permissions.h"

#include <utility>

#include "engine/log.h"

namespace platform {

namespace {
const std::string Camera = "android.permission.CAMERA";
const std::string Storage = "android.permission.WRITE_EXTERNAL_STORAGE";
}  // namespace

// The size of `results` is also the position in `names`: with one result in, names[1] is next.
struct DevicePermissions::Request {
  std::vector<std::string> names;
  std::vector<State> results;
  PermissionStore::Changes changes;
  Done done;
};

DevicePermissions::DevicePermissions(eng::Dialogs& dialogs, std::filesystem::path file, std::string productName,
                                     std::vector<std::string> declared)
    : dialogs_(dialogs), productName_(std::move(productName)), declared_(std::move(declared)), store_(std::move(file)) {
}

void DevicePermissions::request(const std::vector<std::string>& names, const Done& done) {
  requests_.push_back(std::make_shared<Request>(Request{names, {}, {}, done}));
  if (!walking_ && !waiting_) next();
}

void DevicePermissions::next() {
  walking_ = true;
  while (!requests_.empty() && !waiting_) {
    // A shared copy, because the request is still used after it leaves the queue, and an open
    // question holds it too.
    const std::shared_ptr<Request> r = requests_.front();
    while (r->results.size() < r->names.size() && !waiting_) {
      const std::string name = r->names[r->results.size()];
      if (const auto now = answerNow(name)) {
        r->results.push_back(*now);
        continue;
      }
      // Set before asking, since the callback may clear it before ask() returns.
      waiting_ = true;
      ask(name, [this, r, name](State answer) {
        waiting_ = false;
        // Unknown is reported to the caller but not stored, so the name can be asked again.
        if (answer != State::Unknown) r->changes[name] = answer;
        r->results.push_back(answer);
        if (!walking_) next();  // answered on a later frame
      });
    }
    if (waiting_) break;
    // Removed before `done` runs, so the finished request is no longer at the front when the loop
    // goes on.
    requests_.pop_front();
    if (!r->changes.empty()) keep(r->changes);
    if (r->done) r->done(r->results);  // may start another request: it waits in the queue
  }
  walking_ = false;
}

void DevicePermissions::keep(const PermissionStore::Changes& changes) {
  std::string err;
  if (!store_.change(changes, &err)) eng::log("permissions: the answer is not kept: " + err);
}

std::string DevicePermissions::question(const std::string& name) const {
  if (name == Camera) return "Izinkan " + productName_ + " mengambil gambar dan merekam video?";
  if (name == Storage) return "Izinkan " + productName_ + " mengakses foto, media, dan file di perangkat Anda?";
  return "Izinkan " + productName_ + " memakai izin " + name + "?";
}

std::string DevicePermissions::label(const std::string& name) {
  if (name == Camera) return "Kamera";
  if (name == Storage) return "Penyimpanan (foto, media, dan file)";
  return name;
}

std::string DevicePermissions::stateText(std::optional<State> s) {
  if (!s) return "belum pernah ditanyakan";
  switch (*s) {
    case State::Granted: return "diizinkan";
    case State::ShouldAsk: return "ditolak, akan ditanyakan lagi";
    default: return "ditolak";
  }
}

}  // namespace platform
