/*
 * Describes the operating system and the machine from small system text files and uname. Each
 * value is read whole and trimmed, and an empty one makes way for the next best answer, so both
 * descriptions end in a fixed word rather than an empty string or an error.
 */
#include "platform/desktop/system_info.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace desktop {

namespace {

// A file that cannot be opened gives an empty string, which the callers take as unknown.
std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// os-release values are shell words: quoted in single or double quotes, or bare with
// backslash escapes.
std::string unquote(const std::string& v) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // Inside single quotes a backslash is an ordinary character, so this case comes before the
    // escapes.
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else out += c;
    } else if (c == '\\' && i + 1 < v.size()) {
      out += v[++i];
    } else if (c == quote) {
      quote = 0;
    } else if (!quote && (c == '"' || c == '\'')) {
      quote = c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string prettyName(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    // 12 is the length of PRETTY_NAME=, and the outer trim drops blanks that stood inside the
    // quotes.
    if (line.starts_with("PRETTY_NAME=")) return trim(unquote(line.substr(12)));
  }
  return {};
}

std::string osDescription(const std::string& osRelease) {
  std::string name = prettyName(readAll(osRelease));
  if (name.empty()) name = prettyName(readAll("/usr/lib/os-release"));
  utsname u{};
  std::string kernel;
  if (uname(&u) == 0) kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
  if (name.empty()) return kernel.empty() ? "Linux" : kernel;
  return kernel.empty() ? name : name + "; " + kernel;
}

std::string deviceModel(const std::string& dmiFolder) {
  const std::string vendor = trim(readAll(dmiFolder + "/sys_vendor"));
  const std::string product = trim(readAll(dmiFolder + "/product_name"));
  if (product.empty()) return vendor.empty() ? "Desktop" : vendor;
  // A product that already begins with the vendor does not get it twice: Acme and Acme 5 give Acme
  // 5.
  if (vendor.empty() || product.starts_with(vendor)) return product;
  return vendor + " " + product;
}

}  // namespace desktop
