#pragma once
// Small geometry shared by the recogniser and the tracker. Frame and model coordinates
// put (0, 0) at the top-left corner of the top-left pixel; OpenCV's image functions put
// it at that pixel's centre, hence the half-pixel shifts where the two meet.

#include <array>
#include <vector>

#include <opencv2/core.hpp>

namespace platform {

using Quad = std::array<cv::Point2f, 4>;  // top-left, top-right, bottom-right, bottom-left

inline cv::Point2f toCentres(cv::Point2f p) { return {p.x - 0.5f, p.y - 0.5f}; }
inline cv::Point2f toEdges(cv::Point2f p) { return {p.x + 0.5f, p.y + 0.5f}; }

cv::Point2f apply(const cv::Matx33d& h, cv::Point2f p);
void apply(const cv::Matx33d& h, const std::vector<cv::Point2f>& in, std::vector<cv::Point2f>& out);
Quad corners(const cv::Matx33d& h, cv::Size model);

double quadArea(const Quad& q);
// Convex, not mirrored, in front of the camera, sides of at least `minSide`, opposite
// sides within a factor `maxSideRatio`: a picture seen by a camera, not a degenerate fit.
bool plausibleQuad(const Quad& q, double minSide, double maxSideRatio);
// True inside a convex quad of either winding.
bool insideQuad(const Quad& q, cv::Point2f p);
// The part of the quad's area inside a w x h frame.
double insideFraction(const Quad& q, cv::Size frame);

}  // namespace platform
