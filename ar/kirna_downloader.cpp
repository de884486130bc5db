/*
 * Fetches one JPEG from url, checks that it decodes and stores it in the gallery, while the caller
 * polls flags for the result. DownloadFile() is the routine that waits, checks and saves, and it
 * ends by setting settled_; update() shows the progress and raises finished once the request is
 * done and settled_ is set. The shared pointer www marks the current request: a cancel clears it,
 * a newer download replaces it, and a routine whose own request no longer matches stops without
 * saving.
 */
#include "ar/kirna_downloader.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/decode/image_job.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/services/gallery.h"
#include "sorvik/settings.h"

namespace {

// Whole percents, rounded as the "N0" format rounds.
std::string percentText(float progress) { return std::to_string(std::lround(double(progress) * 100)) + "%"; }

std::string fractionText(float progress) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(progress));
  return text;
}

bool looksLikeJpeg(const std::vector<std::uint8_t>& b) {
  // The size test comes first, so the indexing stays in range for an empty or short body. FF D8 FF
  // is how a JPEG stream begins; this is only a cheap filter before the real decode.
  return b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

}  // namespace

KirnaDownloader::KirnaDownloader() : url(sorvik::settings::testPictureUrl) {}

void KirnaDownloader::declare(eng::Fields& f) {
  f("TextPercentage", TextPercentage);
  f("ButtonDownload", ButtonDownload);
  f("ButtonCancel", ButtonCancel);
  f("ButtonFinished", ButtonFinished);
}

void KirnaDownloader::awake() {
  // Overrides the member's default of true, so progress lines appear only when the application
  // info says debug.
  enableLog = eng::Application::info().debug;
  if (ButtonDownload) ButtonDownload->onClick([this] { ButtonDownloadCb(); });
  if (ButtonCancel) ButtonCancel->onClick([this] { ButtonCancelCb(); });
  if (ButtonFinished) ButtonFinished->onClick([this] { ButtonFinishedCb(); });
}

void KirnaDownloader::ButtonDownloadCb() { startRoutine(DownloadFile()); }
void KirnaDownloader::ButtonCancelCb() { CancelDownload(); }

void KirnaDownloader::Log(const std::string& message) {
  if (enableLog) eng::log(message);
}

eng::Routine KirnaDownloader::DownloadFile() {
  finished = false;
  cancelled = false;
  settled_ = false;
  error_.clear();
  const std::shared_ptr<eng::UrlRequest> request = eng::UrlRequest::get(url, MAX_PICTURE_BYTES);
  www = request;
  downloading = true;
  Log("Downloading: " + url);
  // The lambda holds its own reference to the request, so the object outlives the wait and its
  // address cannot be reused by a newer one; comparing it with www is therefore unambiguous.
  std::function<bool()> over = [this, request] { return request->isDone() || www != request; };
  co_await eng::waitUntil(over);
  if (www != request) co_return;  // cancelled (or replaced by a newer download): nothing is saved
  // A 2xx body is only a picture when it decodes as a JPEG: a network's login page is not.
  // The decoding runs aside, as a picture from outside may take long.
  std::shared_ptr<eng::decode::ImageJob> decoded;
  if (request->error().empty() && looksLikeJpeg(request->bytes())) {
    decoded = eng::decode::ImageJob::start(eng::Engine::current()->background(), request->bytes(), "the picture");
    std::function<bool()> ready = [this, request, decoded] { return decoded->ready() || www != request; };
    co_await eng::waitUntil(ready);
    if (www != request) co_return;
  }
  // The first failure wins: a transfer error, then a body that is no JPEG, then the save's own
  // error. keepPicture() returns an empty string on success, which leaves error_ empty.
  if (!request->error().empty()) error_ = request->error();
  else if (!decoded || !decoded->image()) error_ = notAPicture(*request, decoded ? decoded->error() : "");
  else error_ = keepPicture(*request);
  settled_ = true;
}

std::string KirnaDownloader::album() {
  std::string name = eng::Application::info().productName;
  std::erase(name, ' ');
  return name;
}

// When the first bytes already ruled out a JPEG, no decoding ran and why is empty; the text then
// ends in "(512 bytes)", for example, with no reason added.
std::string KirnaDownloader::notAPicture(const eng::UrlRequest& request, const std::string& why) const {
  return "the answer from " + url + " is not a JPEG picture (" + std::to_string(request.bytes().size()) + " bytes" +
         (why.empty() ? "" : "; " + why) + ")";
}

std::string KirnaDownloader::keepPicture(const eng::UrlRequest& request) {
  eng::Gallery* gallery = eng::Engine::current()->services().gallery;
  if (!gallery) return "no gallery to save the picture in";
  // The bytes are stored as received; the decoded image served only as a check.
  const eng::GallerySave saved = gallery->saveBytes(request.bytes(), album(), FILE_PATTERN);
  return saved.ok ? "" : saved.error;
}

void KirnaDownloader::update() {
  if (!downloading || !www) return;
  if (TextPercentage) TextPercentage->setText(percentText(www->progress()));
  Log("Progress: " + fractionText(www->progress()));
  // The request can be done while its body is still being decoded, so both conditions must hold
  // before the result is announced.
  if (!www->isDone() || !settled_) return;
  downloading = false;
  cancelled = false;
  finished = true;
}

void KirnaDownloader::CancelDownload() {
  // Once the save was tried the outcome stands: the result must say what the album holds.
  if (!www || !downloading || settled_) return;
  www->dispose();
  // Clearing www is what ends the waiting routine: its copy of the request no longer matches.
  www.reset();
  downloading = false;
  cancelled = true;
  // A cancel also counts as finished, so that a caller polling isFinished() stops waiting.
  finished = true;
}

std::string KirnaDownloader::getErrorMessage() const { return www && finished ? error_ : ""; }

// The album's folder, in the system's file manager: where the picture just landed.
void KirnaDownloader::OpenDownloadFolder() {
  if (!finished || cancelled) return;
  Log("Open Downloaded File");
  eng::Gallery* gallery = eng::Engine::current()->services().gallery;
  const std::string address = gallery ? gallery->albumAddress(album()) : "";
  if (address.empty()) {
    eng::log("KirnaDownloader: no album folder to open");
    return;
  }
  eng::Application::openURL(address);
}

ENG_REGISTER(KirnaDownloader);
