#pragma once
// How good a picture is as a card: 0 to 100, from how many strong corners it has, how
// evenly they cover it, how often the recogniser finds it in twelve synthetic camera
// views (small, tilted up to 60 degrees, dim, blurred, turned), and how much those views
// look like the other targets instead. The same recogniser and models as the tracker.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/opencv/target_model.h"

namespace platform {

struct CardScore {
  int score = 0;
  int features = 0;                  // strong corners of the picture seen facing the camera
  double spread = 0;                 // part of the picture's grid cells holding one
  int views = 0, found = 0;          // synthetic views, and those it was found in
  double repeatability = 0;          // found views, weighted by how firmly (inliers)
  double confusion = 0;              // 0: no other target gets votes; 1: another wins
  std::string confusedWith;          // the other picture it is most like
  std::vector<std::string> reasons;  // why it is low, for the card's designer
  std::string error;                 // the picture could not be scored at all
};

class CardScorer {
 public:
  struct Options {
    std::filesystem::path cache;  // target models, as the tracker keeps them
    std::function<void(const std::string&)> log;
  };
  explicit CardScorer(Options options);
  ~CardScorer();

  // The other targets a picture must not be confused with; false (and said) when one of
  // them cannot be read.
  bool setOthers(const std::vector<std::string>& pictures);
  CardScore score(const std::string& picture) const;

 private:
  Options options_;
  std::vector<std::string> otherPaths_;
  std::vector<std::shared_ptr<const TargetModel>> others_;
};

// {"image":..., "score":..., "features":..., "spread":..., "found":"k/n", "repeatability":...,
//  "confusion":..., "confusedWith":..., "reasons":[...]} (or "error" instead of the figures)
std::string toJsonLine(const std::string& image, const CardScore& s);

}  // namespace platform
