/*
 * Judges an archive entry's name by its text alone, refusing empty names, embedded NULs, absolute
 * paths and parent components.
 */
#include "engine/services/zip_archive.h"

namespace eng {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAbsolute(std::string_view name) {
  if (isSeparator(name.front())) return true;
  bool driveLetter =
      name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return driveLetter;
}

bool hasParentComponent(std::string_view name) {
  std::size_t start = 0;
  // "a/../b" is refused at its second part, while "..a" passes because whole parts are compared.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool isSafeEntryName(std::string_view name) {
  // The empty test must run first, since isAbsolute reads front().
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  return !isAbsolute(name) && !hasParentComponent(name);
}

}  // namespace eng
