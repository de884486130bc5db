// Scene files and prefabs: object trees described in JSON (or a prefab that is a model),
// created in a batch so that their behaviours wake together, with components' fields
// bound by name.
//
// A node:
//   {"name": "Panel", "active": true, "position": [x,y,z], "rotation": [ex,ey,ez], "scale": [...],
//    "rect": {"anchorMin": [0,0], "anchorMax": [1,1], "pivot": [.5,.5], "size": [w,h], "anchoredPosition": [x,y]},
//    "prefab": "gfx/Transition",     // optional: this node is an instance of that prefab or model
//    "components": [{"type": "Image", "sprite": "gfx/x", "color": [1,1,1,1]}, ...],
//    "children": [ ... ]}
// A scene file is {"objects": [node, ...]}; a prefab file (.prefab) is one node.
// Component fields are bound by name; a reference names an object by its path from the
// scene (or prefab) root, or by its name.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/model.h"
#include "engine/object.h"

namespace eng {

struct Prefab {
  std::string path;
  nlohmann::json node;                      // a JSON prefab
  std::shared_ptr<const ModelAsset> model;  // or a model
  static std::shared_ptr<Prefab> load(const std::string& path);
};

// Creates an instance of a resource under `parent` (null: at the scene root); the
// instance's behaviours wake before it returns. Null when the resource is missing or
// broken (logged). Without a world, in the world of the engine that runs.
Object* instantiate(World& w, const std::shared_ptr<Prefab>& prefab, Object* parent = nullptr);
Object* instantiate(const std::shared_ptr<Prefab>& prefab, Object* parent = nullptr);
Object* instantiate(const std::string& resourcePath, Object* parent = nullptr);
// Copies an object of the scene with its components' authored fields.
Object* instantiate(Object& original, Object* parent);

// Objects nest at most this deep in a file, prefabs included.
inline constexpr int maxNesting = 64;

// Builds nodes into the world as one batch; problems are collected as
// "file: object: field: what". A build with any is taken out again before anything wakes
// (no roots): a broken file makes nothing. A resource that is missing is only noted: the
// scene runs without it. `beforeWake` sees the new roots just before they wake.
struct BuildResult {
  std::vector<Object*> roots;
  std::vector<std::string> errors;
  std::vector<std::string> missing;
};
using BeforeWake = std::function<void(const std::vector<Object*>& roots)>;
// `nodes` (an array of nodes, or one) is shared, not copied: the objects keep it as their
// authored nodes, and a copy of a deep tree would recurse as deep.
BuildResult buildNodes(World& w, std::shared_ptr<const nlohmann::json> nodes, Object* parent, const std::string& file,
                       const BeforeWake& beforeWake = {});

// Reads a scene file; nullopt with an error when it is not a scene file.
std::optional<nlohmann::json> readSceneFile(const std::string& file, std::string* error);

}  // namespace eng
