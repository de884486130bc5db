#pragma once
// 3D models with skeletons and animation clips (glTF/GLB, FBX and what else assimp reads).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/animation_clip.h"
#include "engine/decode/image.h"
#include "engine/mesh.h"

namespace eng::decode {

struct Material {
  std::string name;
  glm::vec4 color{1};            // base colour factor (diffuse colour for formats without one)
  std::optional<Image> texture;  // base colour picture, decoded
  bool doubleSided = false;
};

struct Node {
  std::string name;  // unique within the model
  int parent = -1;
  glm::vec3 position{0};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3 scale{1};
  std::vector<int> meshes;  // indices into Model::meshes
};

// Meshes and clips come in the engine's own types, ready to use.
struct Model {
  std::vector<Node> nodes;  // parents before children, node 0 = root
  std::vector<MeshData> meshes;
  std::vector<int> meshMaterial;  // per mesh: index into materials, or -1
  std::vector<Material> materials;
  std::vector<AnimationClip> clips;
};

// External textures are looked up relative to the model file's folder.
std::optional<Model> loadModel(const std::string& file, std::string* error);

}  // namespace eng::decode
