/*
 * Decides whether the packed assets must be unpacked, shows how that goes, and then loads the
 * opening scene. CheckZip() is the hub: with a permission answer missing it shows a notice, whose
 * answers lead to RequestPermission() and back to CheckZip(); with nothing to unpack it goes
 * straight to closing; otherwise it reads the archive and starts the unpacking routine. From then
 * on update() polls the progress values that routine publishes in KirnaRes. Success, failure and
 * skipping leave through playClosing(), which sets freeze so that polling ends.
 */
#include "startup/zip_loader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/custom_var.h"
#include "core/kirna_user_data.h"
#include "engine/component_registry.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/services/dialogs.h"
#include "engine/services/permissions.h"
#include "sorvik/settings.h"
#include "startup/kirna_res.h"

namespace {
namespace fs = std::filesystem;

// The archive's bytes, or none (logged): only a readable regular file is an archive.
std::optional<std::vector<std::byte>> readArchive(const std::string& path) {
  auto fail = [&path](const std::string& why) -> std::optional<std::vector<std::byte>> {
    eng::log("ZIP ERROR: cannot read " + path + ": " + why);
    return std::nullopt;
  };
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return fail(ec ? ec.message() : "no such file");
  if (!fs::is_regular_file(status)) return fail("not a file");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::vector<std::byte> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return fail("too large to hold in memory");
  }
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
  // A file that shrank since its size was taken ends here; one that grew is caught by the peek
  // below. An empty file passes both and gives an empty vector.
  if (!in || std::uintmax_t(in.gcount()) != size) return fail("read error");
  if (in.peek() != std::char_traits<char>::eof()) return fail("changed while it was read");
  return bytes;
}

}  // namespace

void ZipLoader::declare(eng::Fields& f) { f("LblProcess", LblProcess); }

void ZipLoader::awake() {
  if (LblProcess) LblProcess->setColor({1, 1, 1, 1});
}

// With res_version 2 the key is __unzip_asset_2. Raising the version changes the key, so the flag
// stored for older assets no longer counts and the archive is unpacked anew.
std::string ZipLoader::unzipFlagKey() { return "__unzip_asset_" + std::to_string(KirnaRes::res_version); }

std::string ZipLoader::noticeMessage() {
  return eng::Application::info().productName +
         " memerlukan akses ke izin agar berfungsi dengan baik. Kami menangani privasi dengan sangat serius. "
         "Untuk mempelajari lebih lanjut tentang cara kami menangani hal ini, baca kebijakan privasi kami : " +
         sorvik::settings::privacyUrl;
}

std::string ZipLoader::progressLine(std::int64_t processed, std::int64_t total) {
  return "Mempersiapkan game untuk pertama kali... (" + std::to_string(processed) + "/" + std::to_string(total) + ")";
}

void ZipLoader::setLabel(const std::string& text) {
  if (LblProcess) LblProcess->setText(text);
}

eng::Routine ZipLoader::CheckZip(float dt) {
  co_await eng::waitSeconds(dt);
  stateCamera = CustomVar::getDBPermission(CustomVar::PERMISSION_CAMERA);
  stateWrite = CustomVar::getDBPermission(CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE);
  if (stateCamera == CustomVar::DB_PERMISSION_UNSET || stateWrite == CustomVar::DB_PERMISSION_UNSET) {
    showNotice();
    co_return;
  }
  // Only the write permission decides about unpacking; for the camera any stored answer will do.
  // Without the write grant, or with this version's flag set, the scene closes without touching
  // the archive.
  if (stateWrite != CustomVar::DB_PERMISSION_GRANTED || KirnaUserData::LoadBoolData(unzipFlagKey(), false)) {
    freeze = true;
    playClosing();
    co_return;
  }
  if (LblProcess) LblProcess->setColor({0, 0, 0, 1});
  const eng::AppInfo& app = eng::Application::info();
  // The archive lies in a folder of the build here, never behind an address.
  auto bytes = readArchive(app.streamingAssetsPath + "/" + app.identifier + ".streamingassets");
  if (!bytes) {
    failPreparation();
    co_return;
  }
  // Opens update() to the progress polling, and makes playClosing() show a result and wait.
  unzipAsset = true;
  startRoutine(KirnaRes::unzipStreamingAssets(engine(), std::move(*bytes), sorvik::settings::archivePassword));
}

void ZipLoader::showNotice() {
  eng::Dialogs* dialogs = engine().services().dialogs;
  if (!dialogs) {
    eng::log("no dialog service: the permission notice cannot be shown");
    return;
  }
  // The callbacks run later, when this object may be gone, so each tests the reference before
  // using it.
  eng::Ref<ZipLoader> self(this);
  eng::Dialog notice;
  notice.title = NOTICE_TITLE;
  notice.message = noticeMessage();
  notice.positive = NOTICE_POSITIVE;
  notice.negative = NOTICE_NEGATIVE;
  // Both answers act, and the policy page leaves the app: the back key does nothing.
  notice.back = eng::Dialog::Answer::None;
  notice.onPositive = [self] {
    if (self) self->RequestPermission();
  };
  notice.onNegative = [self] {
    eng::Application::openURL(sorvik::settings::privacyUrl);
    // The request waits until the player comes back from the page; returnedToForeground() picks it
    // up.
    if (self) self->needRequestPermission = true;
  };
  dialogs->show(notice);
}

void ZipLoader::RequestPermission() {
  // Cleared first, because one return can report both focus and resume, and the second must not
  // ask again.
  needRequestPermission = false;
  eng::Permissions* permissions = engine().services().permissions;
  const std::vector<std::string> names = {CustomVar::PERMISSION_CAMERA, CustomVar::PERMISSION_WRITE_EXTERNAL_STORAGE};
  eng::Ref<ZipLoader> self(this);
  auto answered = [self, names](const std::vector<eng::PermissionState>& results) {
    // A result list shorter than the names counts the rest as Unknown, so the empty list passed
    // when there is no service still stores a value for both.
    for (std::size_t i = 0; i < names.size(); ++i)
      CustomVar::setDBPermission(
          names[i], CustomVar::dbPermissionOf(i < results.size() ? results[i] : eng::PermissionState::Unknown));
    if (self) self->startRoutine(self->CheckZip(0.5f));
  };
  if (permissions) {
    permissions->request(names, answered);
  } else {
    eng::log("no permission service: both permissions stay unknown");
    answered({});
  }
}

void ZipLoader::update() {
  if (freeze || !unzipAsset) return;
  setLabel(progressLine(KirnaRes::asset_process, KirnaRes::asset_total));
  if (!KirnaRes::unzip_complete) return;
  if (!KirnaRes::unzip_error.empty()) return failPreparation();
  // A run disposed midway is complete without an error at, say, 3 of 10, so the counts must agree
  // too before success is stored.
  if (KirnaRes::asset_process >= KirnaRes::asset_total) {
    freeze = true;
    // A flag that is not on disk would unpack again at every start: not a success.
    if (!KirnaUserData::SaveBoolData(unzipFlagKey(), true)) return failPreparation();
    playClosing();
  }
}

// Nothing is stored, so the next start prepares again.
void ZipLoader::failPreparation() {
  // Set before playClosing(), which tests it ahead of unzipAsset: after a failed unpacking both
  // are true, and failure must win.
  unzipFailed_ = true;
  playClosing();
}

void ZipLoader::playClosing() {
  freeze = true;
  if (unzipFailed_) setLabel(FAILED);
  else if (unzipAsset) setLabel(COMPLETED);
  startRoutine(playToAfterClosing());
}

eng::Routine ZipLoader::playToAfterClosing() {
  if (unzipFailed_) co_await eng::waitSeconds(FAILED_SECONDS);
  else if (unzipAsset) co_await eng::waitSeconds(1.f);
  afterClosing();
}

void ZipLoader::afterClosing() { eng::SceneManager::loadScene(CustomVar::SCENE_OPENING); }

void ZipLoader::returnedToForeground() {
  if (needRequestPermission) RequestPermission();
}

void ZipLoader::onApplicationFocus(bool hasFocus) {
  if (hasFocus) returnedToForeground();
}

void ZipLoader::onApplicationPause(bool paused) {
  if (!paused) returnedToForeground();
}

ENG_REGISTER(ZipLoader);
