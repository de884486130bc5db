/*
 * Converts between Euler angles in degrees and quaternions in one fixed rotation order.
 */
#include "engine/math.h"

#include <cmath>

namespace eng {

Quat eulerToQuat(const Vec3& d) {
  const Vec3 r = glm::radians(d);
  const Quat qx = glm::angleAxis(r.x, Vec3(1, 0, 0));
  const Quat qy = glm::angleAxis(r.y, Vec3(0, 1, 0));
  const Quat qz = glm::angleAxis(r.z, Vec3(0, 0, 1));
  return qy * qx * qz;
}

Vec3 quatToEuler(const Quat& qIn) {
  // Inverse of eulerToQuat: R = Ry * Rx * Rz.
  const glm::mat3 m = glm::mat3_cast(glm::normalize(qIn));
  // m[col][row]
  const float sx = -m[2][1];
  float x, y, z;
  // Beyond about 89.2 degrees of pitch, the atan2 arguments for y and z come close to zero and no
  // longer separate the two turns.
  if (std::abs(sx) < 0.9999f) {
    x = std::asin(sx);
    y = std::atan2(m[2][0], m[2][2]);
    z = std::atan2(m[0][1], m[1][1]);
  } else {  // gimbal lock: put everything in y
    x = sx > 0 ? glm::half_pi<float>() : -glm::half_pi<float>();
    y = std::atan2(-m[0][2], m[0][0]);
    z = 0;
  }
  Vec3 deg = glm::degrees(Vec3(x, y, z));
  // Brings angles into 0 to 360: -90 becomes 270, and a rounding error such as -0.0001 becomes 0
  // instead of 359.9999.
  for (int i = 0; i < 3; ++i) {
    if (deg[i] < 0) deg[i] += 360.f;
    if (deg[i] >= 359.9995f) deg[i] = 0;
  }
  return deg;
}

}  // namespace eng
