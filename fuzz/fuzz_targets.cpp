// The target list "marker_hewan.json" / "targets_test4d.json", read by the tracker's own
// reader: every target it gives has a name and a size above 0, and a list with none says why.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "engine/services/target_list.h"
#include "fuzz/fuzz.h"

namespace {

// The reader takes a path: one file of this process, rewritten for each input.
const std::string& listFile() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvik-fuzz-targets-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(listFile().c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  const eng::TargetList list = eng::readTargetList(listFile());
  if (list.targets.empty() == list.error.empty()) std::abort();
  for (const eng::TargetListEntry& t : list.targets)
    if (t.name.empty() || !(t.size > 0)) std::abort();
  return 0;
}
