/*
 * Reads a whole regular file into a string under a size limit, checking the opened descriptor
 * first and then counting the bytes as they arrive.
 */
#include "platform/opencv/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> readSmallFile(const std::string& file, std::size_t maxBytes, std::string& why) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = "cannot be read";
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  // Asking the descriptor, not the path, ties the answer to the file that is then read.
  if (::fstat(fd, &st) != 0) why = "cannot be read";
  else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
  else if (std::size_t(st.st_size) > maxBytes)
    why = "is " + std::to_string(st.st_size) + " bytes, more than the " + std::to_string(maxBytes) + " taken";
  else {
    text.emplace();
    char buf[65536];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) != 0;) {
      // The size from fstat can be out of date, so the limit is tested again before each append;
      // exactly maxBytes still passes.
      if (got < 0 || text->size() + std::size_t(got) > maxBytes) {
        why = got < 0 ? "cannot be read" : "grew past " + std::to_string(maxBytes) + " bytes while read";
        text.reset();
        break;
      }
      text->append(buf, std::size_t(got));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace platform
