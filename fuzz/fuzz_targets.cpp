// The target list "marker_hewan.json" / "targets_test4d.json":
// {"targets": [{"name": "Gajah", "meta": "cards/gajah.jpg", "size": 1}]}, read with the
// tracker's rules: in file order, an entry without a name skipped, a missing or bad size 1,
// a meta text kept only when it names a file inside the files folder.
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/services/zip_archive.h"
#include "fuzz/fuzz.h"

namespace {

struct Target {
  std::string name, meta;
  float size = 1;
};

std::vector<Target> readTargets(const std::string& text) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  std::vector<Target> out;
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("targets") || !doc["targets"].is_array()) return out;
  for (const auto& t : doc["targets"]) {
    if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
      continue;
    Target e;
    e.name = t["name"].get<std::string>();
    if (t.contains("meta") && t["meta"].is_string() && eng::isSafeEntryName(t["meta"].get<std::string>()))
      e.meta = t["meta"].get<std::string>();
    if (t.contains("size") && t["size"].is_number() && t["size"].get<double>() > 0) e.size = t["size"].get<float>();
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const Target& t : readTargets(fuzz::text(data, size)))
    if (t.name.empty() || !(t.size > 0)) std::abort();
  return 0;
}
