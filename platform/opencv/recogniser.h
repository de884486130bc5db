#pragma once
// Finds new cards in a frame: ORB features, one query of the index of all targets, votes
// per target, then a RANSAC homography only for the best few.

#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "platform/opencv/target_index.h"
#include "platform/opencv/target_model.h"

namespace platform {

struct Candidate {
  int target = 0;
  cv::Matx33d homography;  // model pixels to frame pixels
  int inliers = 0;
  int votes = 0;
};

class Recogniser {
 public:
  struct Settings {
    // A full look's, over the frame and the frame halved (octaves are enough: the targets'
    // features cover sizes in steps of 1.3).
    int features = 700;
    // A full look reads the frame and the frame halved, the halved one with the larger
    // share of the features: blur (a fast swing, defocus) wipes out the fine corners first,
    // and halving halves it. (As ORB's own pyramid shares them, two to one for the finer
    // level, a card swung fast was found only once it slowed down, seven frames on.)
    double coarseShare = 4.0 / 7;
    int minVotes = 8;
    int maxCandidates = 4;
    int minInliers = 10;
    double ransacPixels = 3.0;
  };

  Recogniser();
  explicit Recogniser(Settings s);

  // Cards of `models` in `grey` outside the zeros of `mask` (may be empty), best first, at
  // most `wanted`, none of the targets in `skip`; `features` caps the frame's features
  // (0: the settings' number). A `quick` look reads one level, the frame shrunk by the
  // square root of two: about a third of the pixels of two octaves, and still every size
  // from a card covering a tenth of the frame to one filling it.
  std::vector<Candidate> recognise(const cv::Mat& grey, const cv::Mat& mask, const TargetIndex& index,
                                   const std::vector<std::shared_ptr<const TargetModel>>& models, int wanted,
                                   const std::vector<int>& skip, int features = 0, bool quick = false);

  // The features of the last call, for looking at them.
  const std::vector<cv::KeyPoint>& keypoints() const { return keys_; }
  // Milliseconds of the last call's steps.
  struct Timing {
    double features = 0, matching = 0, geometry = 0;
    int matches = 0, candidates = 0;
  };
  const Timing& timing() const { return timing_; }
  // The last call's votes: (votes, target), most first, targets with at least one vote.
  const std::vector<std::pair<int, int>>& votes() const { return ranked_; }

 private:
  std::optional<Candidate> verify(int target, const std::vector<TargetIndex::Match>& matches, const TargetModel& model,
                                  cv::Size frame) const;

  Settings s_;
  Timing timing_;
  void shrink(const cv::Mat& grey, const cv::Mat& mask, double scale, int interpolation);  // into small_
  void detectFull(const cv::Mat& grey, const cv::Mat& mask, int features);
  void detectQuick(const cv::Mat& grey, const cv::Mat& mask, int features);

  cv::Ptr<cv::ORB> orb_;
  cv::Mat small_, smallMask_;
  int quickFloor_ = 0;  // FAST threshold the next quick look starts from
  std::vector<cv::KeyPoint> keys_;
  cv::Mat descriptors_;
  std::vector<std::pair<int, int>> ranked_;
};

}  // namespace platform
