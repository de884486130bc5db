/*
 * Parses a JSON target list into engine entries, in file order. Unreadable text, a wrong overall
 * shape, a repeated name or too many targets gives up the whole list and returns only an error,
 * while an entry without a usable name is passed over.
 */
#include "platform/opencv/target_list.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/opencv/small_file.h"

namespace platform {

namespace {

eng::TargetList failure(const std::string& path, const std::string& why) {
  eng::TargetList list;
  list.error = "target list " + path + ": " + why;
  return list;
}

}  // namespace

eng::TargetList readTargetList(const std::string& path) {
  std::string why;
  const auto text = readSmallFile(path, maxTargetListBytes, why);
  if (!text) return failure(path, why);
  // The false turns parse exceptions off; malformed text comes back as a discarded value instead.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return failure(path, "is not JSON");
  if (!doc.is_object() || !doc.contains("targets") || !doc["targets"].is_array())
    return failure(path, "has no \"targets\" list");
  eng::TargetList list;
  std::set<std::string> names;
  for (const auto& t : doc["targets"]) {
    if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
      continue;
    // Tested before adding, so exactly maxTargets entries pass and skipped ones do not count.
    if (list.targets.size() == maxTargets)
      return failure(path, "names more than " + std::to_string(maxTargets) + " targets, the most the tracker takes");
    eng::TargetListEntry e;
    e.name = t["name"].get<std::string>();
    // a second target of a name would take the first one's place in the tracker
    if (!names.insert(e.name).second) {
      // The cut at 64 bytes can split a UTF-8 character; the replace handler below keeps dump from
      // throwing on the broken half.
      const std::string shown = e.name.size() > 64 ? e.name.substr(0, 64) + "..." : e.name;
      return failure(path, "names the target " +
                               nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                               " twice");
    }
    if (t.contains("meta") && t["meta"].is_string()) e.meta = t["meta"].get<std::string>();
    // A size that is missing, not a number, zero or negative leaves the entry's default in place.
    if (t.contains("size") && t["size"].is_number() && t["size"].get<double>() > 0) e.size = t["size"].get<float>();
    list.targets.push_back(std::move(e));
  }
  if (list.targets.empty()) return failure(path, "names no targets");
  return list;
}

}  // namespace platform
