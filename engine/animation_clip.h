// Keyframed animation of a model's nodes, as the model decoder makes it and the clip
// player plays it.
#pragma once

#include <string>
#include <vector>

#include "engine/math.h"

namespace eng {

template <class T>
struct Keyframe {
  float time;  // seconds from the start
  T value;
};

struct AnimationClip {
  struct Channel {
    std::string node;  // a node name of the same model
    std::vector<Keyframe<Vec3>> position, scale;
    std::vector<Keyframe<Quat>> rotation;
  };
  std::string name;  // as authored ("01_Idle")
  float length = 0;  // seconds
  std::vector<Channel> channels;
};

}  // namespace eng
