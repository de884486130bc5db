/*
 * Turns a JSON target list into entries in file order; a problem with the document comes back as
 * an error text, while a faulty entry is skipped or keeps defaults.
 */
#include "engine/services/target_list.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace eng {

namespace {

TargetList failure(const std::string& path, const std::string& why) {
  TargetList list;
  list.error = "target list " + path + ": " + why;
  return list;
}

}  // namespace

TargetList readTargetList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure(path, "cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  // Exceptions are off here, so a syntax error gives a discarded value to test instead of a throw.
  const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) return failure(path, "is not JSON");
  // contains() has to come before [], which is undefined for a missing key on a const document.
  if (!doc.is_object() || !doc.contains("targets") || !doc["targets"].is_array())
    return failure(path, "has no \"targets\" list");
  TargetList list;
  for (const auto& t : doc["targets"]) {
    if (!t.is_object() || !t.contains("name") || !t["name"].is_string() || t["name"].get<std::string>().empty())
      continue;
    TargetListEntry e;
    e.name = t["name"].get<std::string>();
    if (t.contains("meta") && t["meta"].is_string()) e.meta = t["meta"].get<std::string>();
    // A size of 0, -2 or "3" (text) leaves the default 1.
    if (t.contains("size") && t["size"].is_number() && t["size"].get<double>() > 0) e.size = t["size"].get<float>();
    list.targets.push_back(std::move(e));
  }
  if (list.targets.empty()) return failure(path, "names no targets");
  return list;
}

}  // namespace eng
