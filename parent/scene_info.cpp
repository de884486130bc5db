/*
 * Drives the information screen, whose buttons open web links, a prefilled feedback mail and the
 * printable card sheet. Each click is ignored while input is frozen, and otherwise plays the touch
 * sound before it opens anything. The opening and closing come from ParentPanel, which calls
 * afterClosing() at the end to return to the settings. Text for the mail goes through urlEscape()
 * and then escape(), while file paths have their own rules in fileAddress().
 */
#include "parent/scene_info.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/custom_var.h"
#include "engine/engine.h"
#include "engine/fields.h"
#include "engine/log.h"
#include "engine/services/dialogs.h"
#include "sorvik/settings.h"

namespace {
// Bytes that URL escaping writes as "%" and two hexadecimal digits, besides those below 32
// and above 126.
constexpr std::string_view ESCAPED = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";

// The printable sheet of the AR cards, in the program's documents.
constexpr const char* CARDS_FILE = "cards.pdf";
constexpr const char* TEXT_NO_CARDS =
    "Berkas kartu AR tidak ditemukan di komputer ini. Pasang ulang aplikasi ini untuk mencetak kartunya.";

std::string urlEscape(const std::string& str) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Three characters per byte is the longest case, so the string does not grow in the loop.
  out.reserve(str.size() * 3);
  for (const char ch : str) {
    // char may be signed, and a byte above 127 would then be negative and index before the start
    // of hex. In UTF-8, é is the bytes C3 A9 and becomes %c3%a9.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == ' ') {
      // No confusion with a real plus sign, which is in ESCAPED and becomes %2b. escape() relies
      // on this.
      out += '+';
    } else if (byte < 32 || byte > 126 || ESCAPED.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    } else {
      out += ch;
    }
  }
  return out;
}
}  // namespace

void SceneInfo::declare(eng::Fields& f) {
  // Binds the close button, animator and sound of the base; without this call they would stay
  // unbound.
  ParentPanel::declare(f);
  f("ButtonVesk", ButtonVesk);
  f("ButtonFacebook", ButtonFacebook);
  f("ButtonTwitter", ButtonTwitter);
  f("ButtonInstagram", ButtonInstagram);
  f("ButtonMail", ButtonMail);
  f("ButtonKirna", ButtonKirna);
  f("ButtonKartu", ButtonKartu);
}

void SceneInfo::start() {
  if (ButtonClose) ButtonClose->onClick([this] { ButtonCloseCb(); });
  if (ButtonVesk) ButtonVesk->onClick([this] { ButtonVeskCb(); });
  if (ButtonFacebook) ButtonFacebook->onClick([this] { ButtonFacebookCb(); });
  if (ButtonTwitter) ButtonTwitter->onClick([this] { ButtonTwitterCb(); });
  if (ButtonInstagram) ButtonInstagram->onClick([this] { ButtonInstagramCb(); });
  if (ButtonMail) ButtonMail->onClick([this] { ButtonMailCb(); });
  if (ButtonKirna) ButtonKirna->onClick([this] { ButtonKirnaCb(); });
  if (ButtonKartu) ButtonKartu->onClick([this] { ButtonKartuCb(); });
  // Last, so that the buttons already have their callbacks when the panel slides in.
  playOpening();
}

void SceneInfo::openLink(const char* address) {
  if (freeze) return;
  sTouch();
  eng::Application::openURL(address);
}

void SceneInfo::ButtonKirnaCb() { openLink(sorvik::settings::linkKirna); }
void SceneInfo::ButtonVeskCb() { openLink(sorvik::settings::linkVesk); }
void SceneInfo::ButtonFacebookCb() { openLink(sorvik::settings::linkFacebook); }
void SceneInfo::ButtonTwitterCb() { openLink(sorvik::settings::linkTwitter); }
void SceneInfo::ButtonInstagramCb() { openLink(sorvik::settings::linkInstagram); }

void SceneInfo::ButtonMailCb() {
  if (freeze) return;
  sTouch();
  eng::Application::openURL(feedbackAddress());
}

void SceneInfo::ButtonKartuCb() {
  if (freeze) return;
  sTouch();
  // No documents folder (a platform that ships none) is a sheet that is not there; a web
  // address is a site that serves them (the browser's), where the sheet opens in a tab.
  const std::string& documents = eng::Application::info().documentsPath;
  // rfind() with position 0 looks only at the start of the string, so this is a prefix test.
  if (documents.rfind("https://", 0) == 0 || documents.rfind("http://", 0) == 0) {
    // back() needs a non-empty string, which the matched prefix ensures. A folder ending in "docs"
    // and one ending in "docs/" both give "docs/cards.pdf".
    eng::Application::openURL(documents + (documents.back() == '/' ? "" : "/") + CARDS_FILE);
    return;
  }
  std::error_code ec;
  const std::filesystem::path pdf =
      documents.empty() ? std::filesystem::path(CARDS_FILE) : std::filesystem::absolute(documents, ec) / CARDS_FILE;
  // The error-code forms do not throw on file system errors; a failure in either call leads to the
  // dialog instead.
  if (!documents.empty() && !ec && std::filesystem::is_regular_file(pdf, ec)) {
    eng::Application::openURL(fileAddress(pdf.string()));
    return;
  }
  eng::log("KARTU: not found " + pdf.string());
  eng::Dialog d;
  d.title = "Cetak Kartu AR";
  d.message = TEXT_NO_CARDS;
  d.positive = "OK";
  d.onPositive = [] {};
  d.back = eng::Dialog::Answer::Positive;
  if (eng::Dialogs* dialogs = engine().services().dialogs) dialogs->show(d);
}

std::string SceneInfo::fileAddress(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char ch : path) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       std::string_view("/-._~").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::string SceneInfo::feedbackAddress() {
  const eng::AppInfo& app = eng::Application::info();
  const std::string subject = "My Feedback to " + app.productName;
  const std::string body = "Version: " + app.version + "\nOperating System: " + app.osDescription +
                           "\nDevice Model: " + app.deviceModel + "\nTell us what do you want to say: ";
  // Only the two values are escaped. An "&" in the product name would otherwise end the subject
  // early; line breaks in the body travel as %0a.
  return std::string("mailto:") + sorvik::settings::supportEmail + "?subject=" + escape(subject) +
         "&body=" + escape(body);
}

std::string SceneInfo::escape(const std::string& str) {
  std::string escaped = urlEscape(str);
  std::string out;
  out.reserve(escaped.size());
  for (const char ch : escaped) {
    // In a mailto address a plus is an ordinary character, not a space. "a b+c" first becomes
    // "a+b%2bc" and here "a%20b%2bc", so the real plus survives.
    if (ch == '+') out += "%20";
    else out += ch;
  }
  return out;
}

// Runs after the slide-out, and ignores indexClose because this screen has one destination.
void SceneInfo::afterClosing() { eng::SceneManager::loadSceneAsync(CustomVar::SCENE_SETTING); }

ENG_REGISTER(SceneInfo);
