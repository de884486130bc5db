// Triangle meshes as the model decoder makes them and a renderer draws them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"

namespace eng {

struct MeshData {
  std::string name;
  std::vector<Vec3> positions, normals;
  std::vector<Vec2> uvs;               // (0,0) = first pixel of the texture (top left); may be empty
  std::vector<Vec4> colors;            // may be empty
  std::vector<std::uint32_t> indices;  // triangles
  std::vector<std::string> bones;      // node names; empty = not skinned
  std::vector<Mat4> inverseBind;       // one per bone: mesh space to bone space
  std::vector<glm::ivec4> boneIds;     // per vertex, indices into bones
  std::vector<Vec4> weights;           // per vertex, sum 1 (all 0 if no bone holds it)
  Vec3 boundsMin{0}, boundsMax{0};     // of the positions
  mutable std::shared_ptr<void> backend;
};

}  // namespace eng
