#pragma once
// 3D models with skeletons and animation clips (glTF/GLB, FBX and what else assimp reads).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/decode/image.h"

namespace eng::decode {

struct Key3 { float time; glm::vec3 value; };
struct KeyQ { float time; glm::quat value; };

// Keys of one node; times in seconds from the clip's start.
struct Channel {
  std::string node;  // a Node::name of the same model
  std::vector<Key3> position;
  std::vector<KeyQ> rotation;
  std::vector<Key3> scale;
};

struct Clip {
  std::string name;  // as authored ("01_Idle")
  float length = 0;  // seconds
  std::vector<Channel> channels;
};

struct Material {
  std::string name;
  glm::vec4 color{1};  // base colour factor (diffuse colour for formats without one)
  std::optional<Image> texture;  // base colour picture, decoded
  bool doubleSided = false;
};

struct Mesh {
  std::string name;
  int material = -1;  // index into Model::materials
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec2> uvs;      // (0,0) = first pixel of Image::rgba (top left); may be empty
  std::vector<glm::vec4> colors;   // may be empty
  std::vector<std::uint32_t> indices;  // triangles
  std::vector<std::string> bones;      // node names; empty = not skinned
  std::vector<glm::mat4> inverseBind;  // one per bone: mesh space to bone space
  std::vector<glm::ivec4> boneIds;     // per vertex, indices into bones
  std::vector<glm::vec4> weights;      // per vertex, sum 1 (all 0 if no bone holds it)
};

struct Node {
  std::string name;  // unique within the model
  int parent = -1;
  glm::vec3 position{0};
  glm::quat rotation{1, 0, 0, 0};
  glm::vec3 scale{1};
  std::vector<int> meshes;  // indices into Model::meshes
};

struct Model {
  std::vector<Node> nodes;  // parents before children, node 0 = root
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Clip> clips;
};

// External textures are looked up relative to the model file's folder.
std::optional<Model> loadModel(const std::string& file, std::string* error);

}  // namespace eng::decode
