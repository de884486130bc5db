#include "platform/opencv/card_score.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/opencv/model_store.h"
#include "platform/opencv/recogniser.h"
#include "platform/opencv/target_index.h"

namespace platform {

namespace {

constexpr double pi = 3.14159265358979323846;
const cv::Size frameSize(640, 480);
constexpr double focal = 554.26;        // a 60 degree lens across 640 pixels
constexpr int firmInliers = 30;         // a find this firm counts fully
constexpr double confusedShare = 0.25;  // another target with this share of the votes: fully confused

struct View {
  double coverage, tilt, axis, roll, blur, gain, noise;
};

// Small, tilted up to 60 degrees, turned, blurred, dim: what a child's camera sees.
const View views[] = {
    {0.30, 0, 0, 0, 0, 1, 3},       {0.30, 30, 20, 10, 0.8, 1, 3}, {0.30, 50, 110, -15, 0, 0.5, 5},
    {0.20, 0, 0, 90, 1.2, 1, 3},    {0.20, 45, 60, 30, 0, 1, 3},   {0.20, 60, 150, 0, 0.8, 1, 4},
    {0.15, 20, 80, -30, 1, 0.4, 6}, {0.15, 60, 30, 10, 0, 1, 3},   {0.10, 0, 0, 0, 0.8, 1, 4},
    {0.10, 40, 130, 45, 0, 0.6, 4}, {0.10, 60, 0, -10, 0, 1, 3},   {0.30, 0, 0, 180, 1.5, 1, 3},
};

cv::Mat background(std::uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat small(12, 16, CV_32F);
  rng.fill(small, cv::RNG::UNIFORM, 70, 160);
  cv::Mat bg;
  cv::resize(small, bg, frameSize, 0, 0, cv::INTER_CUBIC);
  bg.convertTo(bg, CV_8U);
  return bg;
}

// The picture (grey, any size) seen through the view's camera onto a plain background.
cv::Mat render(const cv::Mat& picture, const View& v, std::uint64_t seed) {
  const double aspect = double(picture.rows) / picture.cols;
  const double z = std::sqrt(focal * focal * aspect * std::cos(v.tilt * pi / 180) / (v.coverage * frameSize.area()));
  cv::Matx33d tilt, roll;
  const double axis = v.axis * pi / 180;
  cv::Rodrigues(cv::Vec3d(std::cos(axis), std::sin(axis), 0) * (v.tilt * pi / 180), tilt);
  cv::Rodrigues(cv::Vec3d(0, 0, v.roll * pi / 180), roll);
  const cv::Matx33d r = tilt * roll;
  // shrunk first to about its size in the frame, so the perspective warp does not alias
  cv::Mat source = picture;
  const double seen = focal / z / picture.cols;
  if (seen < 0.7) cv::resize(picture, source, {}, seen, seen, cv::INTER_AREA);
  const double s = 1.0 / source.cols;  // the picture is one unit wide
  const cv::Matx33d camera(focal, 0, frameSize.width / 2.0, 0, focal, frameSize.height / 2.0, 0, 0, 1);
  const cv::Matx33d plane(r(0, 0), r(0, 1), 0, r(1, 0), r(1, 1), 0, r(2, 0), r(2, 1), z);
  const cv::Matx33d fromPicture(s, 0, -0.5, 0, s, -0.5 * aspect, 0, 0, 1);
  // pixel-centre coordinates on both sides
  const cv::Matx33d h = cv::Matx33d(1, 0, -0.5, 0, 1, -0.5, 0, 0, 1) * camera * plane * fromPicture *
                        cv::Matx33d(1, 0, 0.5, 0, 1, 0.5, 0, 0, 1);
  cv::Mat frame = background(seed);
  cv::warpPerspective(source, frame, h, frameSize, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  if (v.blur > 0) cv::GaussianBlur(frame, frame, {}, v.blur);
  cv::Mat noisy;
  frame.convertTo(noisy, CV_32F, v.gain);
  cv::Mat n(frameSize, CV_32F);
  cv::RNG(seed * 31 + 7).fill(n, cv::RNG::NORMAL, 0, v.noise);
  noisy += n;
  noisy.convertTo(frame, CV_8U);
  return frame;
}

// Strong corners facing the camera, and the part of an 8 x 10 grid they reach.
void corners(const cv::Mat& modelGrey, CardScore& out) {
  auto orb = cv::ORB::create(500, 1.3f, 4, 15, 0, 2, cv::ORB::FAST_SCORE, 31, 20);
  std::vector<cv::KeyPoint> keys;
  orb->detect(modelGrey, keys);
  out.features = int(keys.size());
  constexpr int gx = 8, gy = 10;
  std::vector<bool> hit(gx * gy, false);
  for (const auto& k : keys)
    hit[std::min(gy - 1, int(k.pt.y * gy / modelGrey.rows)) * gx +
        std::min(gx - 1, int(k.pt.x * gx / modelGrey.cols))] = true;
  out.spread = double(std::count(hit.begin(), hit.end(), true)) / hit.size();
}

std::string percent(double v) { return std::to_string(int(std::lround(100 * v))) + " %"; }

void explain(CardScore& s) {
  if (s.features < 180)
    s.reasons.push_back("few corners to recognise (" + std::to_string(s.features) +
                        " strong features): add detail with sharp corners and strong contrast");
  if (s.spread < 0.7)
    s.reasons.push_back("detail bunched: " + percent(1 - s.spread) +
                        " of the picture is plain; spread pattern over all of it");
  if (s.repeatability < 0.75)
    s.reasons.push_back("hard to find when small, tilted, dim or blurred: found in " + std::to_string(s.found) +
                        " of " + std::to_string(s.views) + " views");
  if (s.confusion > 0.5 && !s.confusedWith.empty())
    s.reasons.push_back("looks like " + s.confusedWith + ": give it features of its own");
}

}  // namespace

CardScorer::CardScorer(Options options) : options_(std::move(options)) {}
CardScorer::~CardScorer() = default;

bool CardScorer::setOthers(const std::vector<std::string>& pictures) {
  others_.clear();
  otherPaths_.clear();
  for (const auto& p : pictures) {
    std::string error;
    auto m = modelForPicture(p, options_.cache, error, options_.log);
    if (!m) {
      if (options_.log) options_.log("score: " + error);
      return false;
    }
    others_.push_back(std::make_shared<const TargetModel>(std::move(*m)));
    otherPaths_.push_back(p);
  }
  return true;
}

CardScore CardScorer::score(const std::string& picture) const {
  CardScore s;
  const auto bytes = readFileBytes(picture);
  std::string why;
  const auto grey = bytes ? decodeGrey(*bytes, why) : std::nullopt;
  if (!grey) {
    s.error = bytes ? picture + " is not a picture (" + why + ")" : "picture " + picture + " cannot be read";
    return s;
  }
  auto built = modelForPicture(picture, options_.cache, s.error, options_.log);
  if (!built) return s;
  // slot 0 is the picture; the others follow, without the picture itself if listed
  std::vector<std::shared_ptr<const TargetModel>> models{std::make_shared<const TargetModel>(std::move(*built))};
  std::vector<std::string> names{picture};
  for (std::size_t i = 0; i < others_.size(); ++i)
    if (others_[i]->key != models[0]->key) {
      models.push_back(others_[i]);
      names.push_back(std::filesystem::path(otherPaths_[i]).filename().string());
    }
  const cv::Mat modelGrey = modelImage(*grey);
  corners(modelGrey, s);
  TargetIndex index;
  index.build(models);
  Recogniser recogniser;
  double firm = 0;
  int ownVotes = 0;
  std::vector<int> against(models.size(), 0);  // votes each other target took, over all views
  std::uint64_t seed = 1;
  int mistaken = 0;  // another target found instead, in some view
  for (const View& v : views) {
    const cv::Mat frame = render(modelGrey, v, seed++);
    const auto found = recogniser.recognise(frame, cv::Mat(), index, models, 1, {});
    ++s.views;
    for (const auto& [votes, target] : recogniser.votes()) (target == 0 ? ownVotes : against[target]) += votes;
    if (!found.empty() && found.front().target == 0) {
      ++s.found;
      firm += std::min(1.0, double(found.front().inliers) / firmInliers);
    } else if (!found.empty()) {
      mistaken = found.front().target;
    }
  }
  s.repeatability = firm / s.views;
  // Every frame sends a few stray votes to every target; a target the picture is confused
  // with takes a steady share of them, view after view.
  const auto worst = std::max_element(against.begin(), against.end());
  s.confusion = std::min(1.0, double(*worst) / std::max(ownVotes, 1) / confusedShare);
  if (mistaken > 0) s.confusion = 1;
  const int with = mistaken > 0 ? mistaken : int(worst - against.begin());
  if (s.confusion >= 0.3 && with > 0) s.confusedWith = names[with];
  const double f = std::min(1.0, s.features / 300.0);
  // a picture that cannot be found is not made better by being unlike the others
  const double value = 0.15 * f + 0.15 * s.spread + 0.5 * s.repeatability + 0.2 * (1 - s.confusion) * s.repeatability;
  s.score = int(std::lround(100 * std::clamp(value, 0.0, 1.0)));
  explain(s);
  return s;
}

std::string toJsonLine(const std::string& image, const CardScore& s) {
  nlohmann::ordered_json j;
  j["image"] = image;
  if (!s.error.empty()) {
    j["score"] = 0;
    j["error"] = s.error;
    return j.dump();
  }
  auto rounded = [](double v) { return std::round(v * 100) / 100; };
  j["score"] = s.score;
  j["features"] = s.features;
  j["spread"] = rounded(s.spread);
  j["found"] = std::to_string(s.found) + "/" + std::to_string(s.views);
  j["repeatability"] = rounded(s.repeatability);
  j["confusion"] = rounded(s.confusion);
  if (!s.confusedWith.empty()) j["confusedWith"] = s.confusedWith;
  j["reasons"] = s.reasons;
  return j.dump();
}

}  // namespace platform
