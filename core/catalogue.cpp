/*
 * Parses JSON text into one shared tree and hands out nodes, each holding the shared root plus a
 * raw pointer to its own value, so a node outlives the parent it came from. A failed lookup gives
 * an empty node that still accepts lookups and conversions, so chained access needs no checks in
 * between. The catalogue's text resource goes through the same parser.
 */
#include "core/catalogue.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "engine/log.h"
#include "engine/resources.h"

JsonNode JsonNode::parse(const std::string& text, const std::string& what) {
  // With exceptions turned off by the false, bad text comes back as a discarded value.
  auto root = std::make_shared<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
  if (root->is_discarded()) {
    eng::log("JSON PARSE ERROR: " + what);
    return {};
  }
  // Taken before the move below, which leaves root null.
  const nlohmann::json* n = root.get();
  return JsonNode(std::move(root), n);
}

std::size_t JsonNode::size() const {
  if (!node_ || !(node_->is_array() || node_->is_object())) return 0;
  return node_->size();
}

JsonNode JsonNode::operator[](std::size_t index) const {
  if (!node_ || !node_->is_array() || index >= node_->size()) return {};
  return JsonNode(root_, &(*node_)[index]);
}

JsonNode JsonNode::operator[](const std::string& key) const {
  if (!node_ || !node_->is_object()) return {};
  auto it = node_->find(key);
  if (it == node_->end()) return {};
  return JsonNode(root_, &*it);
}

std::string JsonNode::asString() const {
  if (!node_) return "";
  if (node_->is_string()) return node_->get<std::string>();
  if (node_->is_number() || node_->is_boolean()) return node_->dump();
  return "";
}

int JsonNode::asInt() const {
  if (!node_) return 0;
  constexpr double lowest = std::numeric_limits<int>::min(), highest = std::numeric_limits<int>::max();
  if (node_->is_number_unsigned()) return node_->get<std::uint64_t>() <= std::uint64_t(highest) ? node_->get<int>() : 0;
  if (node_->is_number_integer()) {
    const std::int64_t v = node_->get<std::int64_t>();
    return v >= lowest && v <= highest ? int(v) : 0;
  }
  if (node_->is_number_float()) {
    const double v = node_->get<double>();
    // Bounds one beyond the int range let fractions truncate inwards: 2147483647.5 gives
    // 2147483647, but 2147483648.0 gives 0.
    return v > lowest - 1 && v < highest + 1 ? int(v) : 0;  // NaN fails both
  }
  if (node_->is_string()) {
    const std::string& s = node_->get_ref<const std::string&>();
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole string must be consumed: "12" gives 12, while "12a" and " 12" give 0.
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
  }
  return 0;
}

// The number 0 reads as true, because its text "0" is neither empty nor the word false.
bool JsonNode::asBool() const {
  const std::string s = asString();
  if (s.empty()) return false;
  std::string lower;
  for (char c : s) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower != "false";
}

namespace catalogue {
JsonNode load() {
  auto text = eng::Resources::load<eng::TextAsset>(RESOURCE);
  if (!text) {
    eng::log(std::string("CATALOGUE MISSING: ") + RESOURCE);
    return {};
  }
  return JsonNode::parse(text->text, RESOURCE);
}
}  // namespace catalogue
