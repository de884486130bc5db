// Models as resources: a decoded glTF, GLB or FBX file with its meshes, materials and
// clips, built into an object tree on each instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/animation_clip.h"
#include "engine/decode/model.h"
#include "engine/mesh.h"
#include "engine/object.h"
#include "engine/render.h"

namespace eng {

struct ModelAsset {
  using Node = decode::Node;
  std::string path;
  std::vector<Node> nodes;
  std::vector<std::shared_ptr<const MeshData>> meshes;
  std::vector<int> meshMaterial;
  std::vector<Material> materials;
  std::vector<std::shared_ptr<const AnimationClip>> clips;
  static std::shared_ptr<ModelAsset> load(const std::string& path);  // glTF, GLB, FBX
  // Builds the object tree: one object per node, renderers on mesh nodes, and a clip
  // player on the root when the model has clips.
  Object* build(World& w, Object* parent) const;
};

}  // namespace eng
