// The animal catalogue "json/hewan" and the small JSON node type that
// reads it leniently: a missing text is "", a missing or non-numeric number is 0,
// truth values as the catalogue's "suara_hewan".
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class JsonNode {
 public:
  JsonNode() = default;
  // Parses `text`; on failure writes one log line naming `what` and gives an empty node.
  static JsonNode parse(const std::string& text, const std::string& what = "json");

  bool exists() const { return node_ != nullptr; }
  bool isArray() const { return node_ && node_->is_array(); }
  std::size_t size() const;  // elements of an array or keys of an object; 0 otherwise
  JsonNode operator[](std::size_t index) const;
  JsonNode operator[](int index) const { return index < 0 ? JsonNode() : (*this)[std::size_t(index)]; }
  JsonNode operator[](const std::string& key) const;
  JsonNode operator[](const char* key) const { return (*this)[std::string(key)]; }

  // The node's text: a string as is, a number or truth value as written, "" otherwise.
  std::string asString() const;
  // An integer (a number's whole part), or a string holding exactly an integer; 0 otherwise,
  // and for numbers no int holds.
  int asInt() const;
  // Present when the text is not empty and not the word false in any letter case.
  bool asBool() const;

 private:
  JsonNode(std::shared_ptr<const nlohmann::json> root, const nlohmann::json* node)
      : root_(std::move(root)), node_(node) {}
  std::shared_ptr<const nlohmann::json> root_;
  const nlohmann::json* node_ = nullptr;
};

namespace catalogue {
inline constexpr const char* RESOURCE = "json/hewan";
inline constexpr const char* ICON_PREFIX = "gfx/Scene3D/";
inline constexpr const char* MODEL_PREFIX = "fbx/Hewan/";
inline constexpr const char* SOUND_PREFIX = "sfx/";
// Loads and parses "json/hewan"; a missing or unparsable text is logged and gives an empty
// catalogue.
JsonNode load();
}  // namespace catalogue
