// What the card scenes share about touching the models on their cards: the capsule a tap
// hits, the collider under a finger, and the pinch that scales every model together.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/object.h"

namespace ar_touch {

inline constexpr const char* CUTOUT_SHADER = "Unlit/Transparent Cutout";
// How a card's model stands on it: turned up off the card, facing the camera, at a third
// of its size.
inline const eng::Vec3 MODEL_TURN{90, 180, 0};
inline const eng::Vec3 MODEL_SCALE{0.35f};

// Radius 0.95, height 2.5, centre (0, 0.95, 0) in the model's units, along its up axis.
void addTouchCapsule(eng::Object& model);

// The name of the nearest collider under the screen point, seen from `camera` (the main
// camera when null); none when nothing is hit.
std::optional<std::string> colliderAt(eng::World& world, eng::Camera* camera, eng::Vec2 pos);

// Each pixel by which the first two pointers moved apart in this frame adds `speed` to
// every model's scale (together closer takes it away), kept within [min, max].
void pinch(const eng::Input& in, const std::vector<eng::Object*>& models, float speed, float min, float max);

}  // namespace ar_touch
