#pragma once
// The per-frame work on a grey working image: follows the cards already found with
// pyramidal Lucas-Kanade (forward-backward checked, refined to a homography, verified
// against the picture's thumbnail), and runs the recogniser on a budget, only while
// fewer cards than the limit are followed, outside the areas of those it follows. A new
// card is reported found once it has been aligned to its picture, followed into the next
// frame and verified; lost at once when it cannot be followed, or after two frames that
// fail verification. Where cards overlap, neither is judged by the part the other may
// hide; one lost under another is looked for where its motion takes it, so it is found
// again as it comes out.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/opencv/geometry.h"
#include "platform/opencv/recogniser.h"
#include "platform/opencv/target_index.h"
#include "platform/opencv/target_model.h"

namespace platform {

class CardTracker {
 public:
  struct Card {
    int target = 0;
    cv::Matx33d homography;  // model pixels to working-frame pixels
    Quad corners;
    bool confirmed = false;
    int failedChecks = 0;
    std::int64_t seen = 0;  // frames followed
    Quad previous;          // corners one frame earlier, for the motion guess
    bool hasPrevious = false;
    Quad verified;  // corners when last verified
    std::int64_t verifiedAt = 0;
    cv::Point2f motion;    // of its centre between verifications, pixels a frame, smoothed
    int steps = 0;         // of that motion
    bool aligned = false;  // aligned to its picture at least once: needed before it is found
    int pending = 0;       // frames followed before being found
  };
  struct Event {
    int target;
    bool found;  // false: lost
  };

  // Slots stay where they are; a null slot is an empty one. Cards of slots that changed
  // are dropped (reported lost when they had been found). The recognition index is
  // rebuilt once the models have stopped changing for a frame (a scene adds its targets
  // one a frame), at least every 15 frames while they go on changing, and at once for the
  // first ones.
  void setModels(std::vector<std::shared_ptr<const TargetModel>> models);
  void setIndexCache(std::filesystem::path folder) { indexCache_ = std::move(folder); }
  // Builds the recognition index now, if the models changed since it was built.
  void prepare();
  const std::vector<std::shared_ptr<const TargetModel>>& models() const { return models_; }
  void setLimit(int limit);
  int limit() const { return limit_; }

  void process(const cv::Mat& grey);

  // Confirmed and pending cards; only confirmed ones are reported.
  const std::vector<Card>& cards() const { return cards_; }
  std::vector<Event> takeEvents() { return std::exchange(events_, {}); }

  // Where the last frame's time went, in milliseconds (for benchmarks).
  struct Timing {
    double index = 0, pyramid = 0, follow = 0, refine = 0, recognise = 0;
    bool recognised = false;
  };
  const Timing& timing() const { return timing_; }
  const Recogniser::Timing& recognition() const { return recogniser_.timing(); }
  // Drops every card (a new camera, a frame of another size).
  void reset();

 private:
  void follow(const std::vector<cv::Mat>& pyramid, bool calm);  // calm: allCalm() before it
  // Pyramidal Lucas-Kanade from the last frame to this one and back, on crops of the
  // pyramids around the points; for calm cards from level 1 up.
  void flowBothWays(const std::vector<cv::Mat>& pyramid, const std::vector<cv::Point2f>& from,
                    std::vector<cv::Point2f>& to, std::vector<cv::Point2f>& returned,
                    std::vector<unsigned char>& status, std::vector<unsigned char>& back, bool calm) const;
  bool allCalm() const;  // every card moved little in the last frame
  bool underAnother(cv::Point2f p, std::ptrdiff_t self) const;
  std::vector<const Card*> overlapping(const Card& card) const;  // other cards whose boxes meet its own
  bool fit(Card& card, const std::vector<cv::Point2f>& model, const std::vector<cv::Point2f>& seen) const;
  double verification(const Card& card, const std::vector<cv::Mat>& pyramid) const;
  // The picture drawn where a card is thought to be, on a coarse level, lit like the frame.
  struct Drawing {
    cv::Mat lit, seen, valid;  // the drawing (the frame outside the card), the frame, the card's pixels
    cv::Rect box;              // in the level's pixels
    cv::Matx33d toBox;         // frame pixel edges to the box's pixel centres
    double scale = 1;          // level pixels per frame pixel
  };
  std::optional<Drawing> draw(const Card& card, const std::vector<cv::Mat>& pyramid) const;
  double likeness(const Card& card, const std::vector<cv::Mat>& pyramid) const;
  bool alignedAndAlike(Card& card, const std::vector<cv::Mat>& pyramid) const;
  bool refine(Card& card, const std::vector<cv::Mat>& pyramid) const;
  bool alignOnce(Card& card, const std::vector<cv::Mat>& pyramid, double& shift) const;
  void refineSome(const std::vector<cv::Mat>& pyramid);
  // first: the cards a first frame's look found, reported at once when they verify
  void confirm(const std::vector<cv::Mat>& pyramid, bool first);
  bool partial(const Card& c) const;                                         // mostly outside the frame
  double shown(const Card& c) const;                                         // its pixels inside the frame
  bool recognise(const cv::Mat& grey, const std::vector<cv::Mat>& pyramid);  // true: found some
  void drop(std::size_t i);
  void lose(std::size_t i);  // drop() for a card that could not be followed
  // Cards lost under another, aligned where they would be now: pending again when they are.
  void seekBehind(const std::vector<cv::Mat>& pyramid);
  bool recognitionDue() const;

  std::vector<std::shared_ptr<const TargetModel>> models_;
  TargetIndex index_;
  bool indexStale_ = false;
  std::int64_t modelsChangedAt_ = 0, indexBuiltAt_ = -1000;
  std::filesystem::path indexCache_;
  Recogniser recogniser_;
  std::vector<Card> cards_;
  std::vector<Event> events_;
  struct Behind {
    int target;
    Quad corners;                // where it was last verified
    cv::Point2f motion;          // of its centre, pixels a frame
    std::int64_t seenAt, until;  // frames
    bool atEdge;                 // it left across the frame's edge: looked for where it went
  };
  std::vector<Behind> behind_;     // cards lost under another or out of the frame, not yet back
  std::vector<cv::Mat> previous_;  // pyramid of the last frame
  std::vector<cv::Mat> spare_;     // the one before: its buffers take the next frame's
  cv::Size size_;
  Timing timing_;
  int limit_ = 6;
  std::int64_t frame_ = 0, lastRecognition_ = -100;
  std::size_t refineTurn_ = 0;
};

}  // namespace platform
