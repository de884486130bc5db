#include "platform/opencv/recogniser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/opencv/geometry.h"

namespace platform {

Recogniser::Recogniser() : Recogniser(Settings{}) {}

namespace {

constexpr double quickScale = 0.70710678;

// FAST's threshold follows the contrast, so a dim frame still has corners
int contrastThreshold(double deviation) { return std::clamp(int(deviation * 0.3), 5, 20); }

// Keypoints found on a shrunk copy back to the frame's pixel centres.
void toFrame(std::vector<cv::KeyPoint>& keys, cv::Size frame, cv::Size shrunk) {
  const float kx = float(frame.width) / float(shrunk.width), ky = float(frame.height) / float(shrunk.height);
  for (cv::KeyPoint& k : keys) k.pt = {(k.pt.x + 0.5f) * kx - 0.5f, (k.pt.y + 0.5f) * ky - 0.5f};
}

}  // namespace

// One level at a time: the two looks read their own shrunk copies.
Recogniser::Recogniser(Settings s) : s_(s) {
  orb_ = cv::ORB::create(s_.features, 2.0f, 1, 15, 0, 2, cv::ORB::FAST_SCORE, 31, 20);
}

void Recogniser::shrink(const cv::Mat& grey, const cv::Mat& mask, double scale, int interpolation) {
  cv::resize(grey, small_, {}, scale, scale, interpolation);
  if (!mask.empty()) cv::resize(mask, smallMask_, small_.size(), 0, 0, cv::INTER_NEAREST);
  else smallMask_.release();
}

void Recogniser::detectFull(const cv::Mat& grey, const cv::Mat& mask, int features) {
  const int all = features > 0 ? features : s_.features;
  const int coarse = int(std::lround(all * s_.coarseShare));
  shrink(grey, mask, 0.5, cv::INTER_AREA);
  cv::Scalar mean, dev;
  cv::meanStdDev(grey, mean, dev);
  orb_->setFastThreshold(contrastThreshold(dev[0]));
  orb_->setMaxFeatures(all - coarse);
  orb_->detectAndCompute(grey, mask, keys_, descriptors_);
  std::vector<cv::KeyPoint> keys;
  cv::Mat descriptors;
  orb_->setMaxFeatures(coarse);
  orb_->detectAndCompute(small_, smallMask_, keys, descriptors);
  toFrame(keys, grey.size(), small_.size());
  keys_.insert(keys_.end(), keys.begin(), keys.end());
  descriptors_.push_back(descriptors);
}

void Recogniser::detectQuick(const cv::Mat& grey, const cv::Mat& mask, int features) {
  shrink(grey, mask, quickScale, cv::INTER_LINEAR);
  cv::Scalar mean, dev;
  cv::meanStdDev(small_, mean, dev);
  // Only the strongest corners are kept, and FAST costs more the more weaker ones it
  // finds: a quick look starts a little below the weakest one the last quick look kept.
  orb_->setFastThreshold(std::max(contrastThreshold(dev[0]), quickFloor_));
  // ORB runs FAST over every pixel and drops masked corners only afterwards: a followed
  // card's detail would cost as much as the rest of the frame
  if (!smallMask_.empty()) small_.setTo(mean, smallMask_ == 0);
  orb_->setMaxFeatures(features > 0 ? features : s_.features);
  orb_->detectAndCompute(small_, smallMask_, keys_, descriptors_);
  // a look that found fewer than it may keep had nothing to spare: the next one starts low
  float weakest = 255;
  for (const cv::KeyPoint& k : keys_) weakest = std::min(weakest, k.response);
  quickFloor_ = keys_.size() * 10 >= std::size_t(orb_->getMaxFeatures()) * 9 ? int(0.8f * weakest) : 0;
  toFrame(keys_, grey.size(), small_.size());
}

std::vector<Candidate> Recogniser::recognise(const cv::Mat& grey, const cv::Mat& mask, const TargetIndex& index,
                                             const std::vector<std::shared_ptr<const TargetModel>>& models, int wanted,
                                             const std::vector<int>& skip, int features, bool quick) {
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double, std::milli>(clock::now() - t).count(); };
  timing_ = {};
  keys_.clear();
  ranked_.clear();
  std::vector<Candidate> found;
  if (index.empty() || wanted <= 0 || grey.cols < 48 || grey.rows < 48) return found;
  auto at = clock::now();
  if (quick) detectQuick(grey, mask, features);
  else detectFull(grey, mask, features);
  timing_.features = since(at);
  at = clock::now();
  const std::vector<TargetIndex::Match> matches = index.match(descriptors_, quick);
  timing_.matching = since(at);
  timing_.matches = int(matches.size());
  at = clock::now();
  std::map<int, std::vector<TargetIndex::Match>> byTarget;
  for (const auto& m : matches)
    if (std::find(skip.begin(), skip.end(), m.target) == skip.end()) byTarget[m.target].push_back(m);
  ranked_.clear();
  for (const auto& [t, ms] : byTarget) ranked_.emplace_back(int(ms.size()), t);
  std::sort(ranked_.begin(), ranked_.end(),
            [](auto a, auto b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  for (int i = 0; i < int(ranked_.size()) && i < s_.maxCandidates && int(found.size()) < wanted; ++i) {
    if (ranked_[i].first < s_.minVotes) break;
    const int t = ranked_[i].second;
    ++timing_.candidates;
    if (auto c = verify(t, byTarget[t], *models[t], grey.size())) found.push_back(*c);
  }
  timing_.geometry = since(at);
  return found;
}

std::optional<Candidate> Recogniser::verify(int target, const std::vector<TargetIndex::Match>& matches,
                                            const TargetModel& model, cv::Size frame) const {
  std::vector<cv::Point2f> from, to;
  for (const auto& m : matches) {
    from.push_back(model.points[m.point]);
    to.push_back(toEdges(keys_[m.query].pt));
  }
  std::vector<unsigned char> inlier;
  // USAC (with its own fixed seed) gives up on a wrong candidate far sooner than RANSAC
  const cv::Mat h = cv::findHomography(from, to, cv::USAC_ACCURATE, s_.ransacPixels, inlier, 2000, 0.999);
  if (h.empty()) return std::nullopt;
  const int count = int(std::count(inlier.begin(), inlier.end(), 1));
  if (count < s_.minInliers) return std::nullopt;
  // Inliers bunched in a corner of the picture leave its outline a guess; the tracker
  // aligns the picture before it reports the card, but a speck is no start for that.
  std::vector<cv::Point2f> used;
  for (std::size_t i = 0; i < inlier.size(); ++i)
    if (inlier[i]) used.push_back(from[i]);
  std::vector<cv::Point2f> hull;
  cv::convexHull(used, hull);
  if (cv::contourArea(hull) < 0.03 * model.modelSize.area()) return std::nullopt;
  const cv::Matx33d H(h);
  const Quad q = corners(H, model.modelSize);
  const double area = quadArea(q);
  if (!plausibleQuad(q, 12, 5.0) || area < 0.004 * frame.area() || area > 3.0 * frame.area()) return std::nullopt;
  return Candidate{target, H, count, int(matches.size())};
}

}  // namespace platform
