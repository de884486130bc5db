/*
 * Maps model points through homographies and judges the quads that come out. corners() yields an
 * outline, and the other functions test it against size limits, a point or the frame. They rest on
 * the signs of cross products with y pointing down.
 */
#include "platform/opencv/geometry.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace platform {

// The divide by w is the perspective step. Where w is 0 the result is infinite or NaN, which
// plausibleQuad() later turns away.
cv::Point2f apply(const cv::Matx33d& h, cv::Point2f p) {
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  return {float((h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w), float((h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w)};
}

void apply(const cv::Matx33d& h, const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out) {
  out.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = apply(h, in[i]);
}

Quad corners(const cv::Matx33d& h, cv::Size model) {
  const float w = float(model.width), ht = float(model.height);
  return {apply(h, {0, 0}), apply(h, {w, 0}), apply(h, {w, ht}), apply(h, {0, ht})};
}

// Shoelace sum: for corners (0,0), (2,0), (2,1), (0,1) the terms are 0, 2, 2, 0, so the area is 2.
// The reverse order gives -2.
double quadArea(const Quad& q) {
  double a = 0;
  for (int i = 0; i < 4; ++i) a += double(q[i].x) * q[(i + 1) % 4].y - double(q[(i + 1) % 4].x) * q[i].y;
  return 0.5 * a;  // positive for the clockwise-on-screen order of a picture seen from the front
}

bool plausibleQuad(const Quad& q, double minSide, double maxSideRatio) {
  double side[4];
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4], c = q[(i + 2) % 4];
    // Only `a` is checked, but each corner takes that place in turn.
    if (!std::isfinite(a.x) || !std::isfinite(a.y)) return false;
    const double cross = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
    if (cross <= 0) return false;
    side[i] = cv::norm(b - a);
    if (side[i] < minSide) return false;
  }
  return std::max(side[0], side[2]) <= maxSideRatio * std::min(side[0], side[2]) &&
         std::max(side[1], side[3]) <= maxSideRatio * std::min(side[1], side[3]);
}

bool insideQuad(const Quad& q, cv::Point2f p) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = q[i], b = q[(i + 1) % 4];
    const double cross = double(b.x - a.x) * (p.y - a.y) - double(b.y - a.y) * (p.x - a.x);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    // A zero means p lies on the edge's line and has no say, so points on the border count as
    // inside.
    if (s && sign && s != sign) return false;
    if (s) sign = s;
  }
  return true;
}

double insideFraction(const Quad& q, cv::Size frame) {
  const double area = quadArea(q);
  // Also keeps flat quads out of the division below.
  if (area <= 0) return 0;
  const std::vector<cv::Point2f> poly(q.begin(), q.end());
  const std::vector<cv::Point2f> rect{
      {0, 0}, {float(frame.width), 0}, {float(frame.width), float(frame.height)}, {0, float(frame.height)}};
  std::vector<cv::Point2f> clipped;
  const float inside = cv::intersectConvexConvex(poly, rect, clipped, true);
  return std::max(0.0, double(inside)) / area;
}

}  // namespace platform
