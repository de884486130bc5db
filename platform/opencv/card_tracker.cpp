#include "platform/opencv/card_tracker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace platform {

namespace {

const cv::Size window(9, 9);
constexpr int pyramidLevels = 3;  // above level 0
// Points followed per card: 24 hold a card through fast swings and hands; with many cards
// in view each gets fewer, so six cost about what four do.
constexpr std::size_t pointsForAll = 96, pointsPerCard = 24, fewestPerCard = 16;
constexpr float forwardBackward = 1.0f;  // pixels
constexpr double minVerification = 0.45;
constexpr double minLikeness = 0.45;  // a card with a hand over a third of it scores about 0.6
// Frames between looks for new cards while some are followed: a card that comes into
// view is looked for within two frames and found in the next.
constexpr int recogniseEvery = 3;
constexpr int featuresWhileFollowing = 300;
// A card lost where another covers it is likely to come out again where its motion takes
// it: it is looked for there, each frame for a while, once enough of it would show.
constexpr int lookBehindFrames = 45;
constexpr double showingBehind = 0.3;  // share of its points outside other cards
// A card that left across the frame's edge mostly comes back the way it went (a pan to and
// fro): it is looked for where it was last seen, each frame for a while, so it is found
// again as soon as that much of it shows.
constexpr int lookAtEdgeFrames = 90;
constexpr double showingAtEdge = 0.2;  // share of its points inside the frame there
constexpr int maxPending = 3;          // frames a card may wait to be aligned before it is given up
// With the limit reached, up to this many more cards are followed unreported: one takes
// the place of a card that leaves at once, or of one that shows much less of itself.
constexpr int standbyCards = 2;
constexpr double takeOverShown = 1.25;  // times the pixels the weakest reported card shows
constexpr double refineWidth = 110;     // pixels: the card's width at the level it is aligned on
constexpr std::size_t refinePoints = 32;
constexpr double edgeRefine = 0.6;  // share of a card inside the frame below which it is aligned every frame
constexpr int refineLevels = 3;
// Cards that moved less than this in the last frame are followed on levels 1 and 2 (a
// step of up to about 12 pixels past the guess): there a point is placed to a few
// hundredths of a pixel, and the finest level's derivatives, most of a pyramid's cost,
// are not needed. One that jumped after all is followed again on every level.
constexpr double calmStep = 6;  // pixels

cv::Matx33d quadHomography(cv::Size model, const Quad& q) {
  const std::vector<cv::Point2f> from{
      {0, 0}, {float(model.width), 0}, {float(model.width), float(model.height)}, {0, float(model.height)}};
  return cv::Matx33d(cv::getPerspectiveTransform(from, std::vector<cv::Point2f>(q.begin(), q.end())));
}

double largestStep(const CardTracker::Card& c) {
  double step = 0;
  for (int i = 0; i < 4; ++i) step = std::max(step, double(cv::norm(c.corners[i] - c.previous[i])));
  return step;
}

// Where the card should be now: its last corners moved on by most of their last step.
cv::Matx33d predicted(const CardTracker::Card& c, cv::Size model) {
  if (!c.hasPrevious) return c.homography;
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = c.corners[i] + 0.7f * (c.corners[i] - c.previous[i]);
  return plausibleQuad(q, 4, 8.0) ? quadHomography(model, q) : c.homography;
}

// Frame pixel edges to pixel centres of a pyramid level `s` times the frame's size: pyrDown
// halves centre coordinates exactly, not edge ones.
cv::Matx33d levelCentres(double s) { return {s, 0, -0.5 * s, 0, s, -0.5 * s, 0, 0, 1}; }

// The part of every pyramid level that points are followed in: around where they were and
// where they are guessed to be, with room for a guess that is off. Its corner on level 0
// is a multiple of the top level's pixel, so that the crops of all levels start at the same
// place; the flow then computes image derivatives for the crops alone (those of a whole
// frame cost more than following a card does).
struct FlowArea {
  cv::Point2f origin;
  std::vector<cv::Rect> levels;
};
constexpr float flowRoom = 48;  // pixels around the points

// A pyramid holds its levels' images, each followed by its derivatives where it was built
// with them.
std::size_t levelStep(const std::vector<cv::Mat>& pyramid) {
  return pyramid.size() > std::size_t(pyramidLevels) + 1 ? 2 : 1;
}
const cv::Mat& levelImage(const std::vector<cv::Mat>& pyramid, int level) {
  return pyramid[std::size_t(level) * levelStep(pyramid)];
}

FlowArea flowArea(const std::vector<cv::Point2f>& points, const std::vector<cv::Mat>& pyramid) {
  cv::Point2f lo = points[0], hi = points[0];
  for (const auto& p : points) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  const int step = 1 << pyramidLevels, w = pyramid[0].cols, h = pyramid[0].rows;
  const std::size_t levels = pyramid.size() / levelStep(pyramid);
  const int x0 = std::clamp(int(std::floor((lo.x - flowRoom) / step)) * step, 0, (w - 1) / step * step);
  const int y0 = std::clamp(int(std::floor((lo.y - flowRoom) / step)) * step, 0, (h - 1) / step * step);
  const int x1 = std::clamp(int(std::ceil(hi.x + flowRoom)) + 1, x0 + 1, w);
  const int y1 = std::clamp(int(std::ceil(hi.y + flowRoom)) + 1, y0 + 1, h);
  FlowArea a{{float(x0), float(y0)}, {}};
  for (std::size_t l = 0; l < levels; ++l) {
    const int k = 1 << l;
    const cv::Rect r(x0 / k, y0 / k, std::max(1, (x1 + k - 1) / k - x0 / k), std::max(1, (y1 + k - 1) / k - y0 / k));
    a.levels.push_back(r & cv::Rect({}, levelImage(pyramid, int(l)).size()));
  }
  return a;
}

std::vector<cv::Mat> crop(const std::vector<cv::Mat>& pyramid, const FlowArea& a) {
  std::vector<cv::Mat> out;
  const std::size_t step = levelStep(pyramid);
  for (std::size_t i = 0; i < pyramid.size(); ++i) out.push_back(pyramid[i](a.levels[i / step]));
  return out;
}

// Derivatives of the whole frame when the cards cover much of it: the flow would compute
// them for about as much, and twice (this frame's for the way back, the next one's for the
// way there).
bool deriveWholeFrame(const std::vector<CardTracker::Card>& cards, cv::Size frame) {
  if (cards.empty()) return false;
  std::vector<cv::Point2f> all;
  for (const auto& c : cards) all.insert(all.end(), c.corners.begin(), c.corners.end());
  const cv::Rect box = cv::boundingRect(all);
  const double w = std::min<double>(box.width + 2 * flowRoom, frame.width);
  const double h = std::min<double>(box.height + 2 * flowRoom, frame.height);
  return w * h > 0.5 * frame.area();
}

// Model points' homography into the frame. Points in a strip of a card mostly outside the
// frame leave a homography free to tilt about the strip (its far corners drifted by 10
// pixels and more): there the last one is kept and only an affine change of it is fitted.
cv::Mat fitHomography(const std::vector<cv::Point2f>& model, const std::vector<cv::Point2f>& seen,
                      const cv::Matx33d& last, bool partial, double threshold, std::vector<unsigned char>& inlier) {
  if (!partial) return cv::findHomography(model, seen, cv::USAC_FAST, threshold, inlier, 100, 0.99);
  std::vector<cv::Point2f> was;
  apply(last, model, was);
  const cv::Mat a = cv::estimateAffine2D(was, seen, inlier, cv::RANSAC, threshold, 200, 0.99);
  if (a.empty()) return {};
  const cv::Matx33d move(a.at<double>(0, 0), a.at<double>(0, 1), a.at<double>(0, 2), a.at<double>(1, 0),
                         a.at<double>(1, 1), a.at<double>(1, 2), 0, 0, 1);
  return cv::Mat(move * last);
}

cv::Point2f centre(const Quad& q) { return (q[0] + q[1] + q[2] + q[3]) * 0.25f; }

bool inside(cv::Point2f p, cv::Size s, float margin) {
  return p.x >= margin && p.y >= margin && p.x < s.width - margin && p.y < s.height - margin;
}

// Zero-mean normalised correlation over the mask's pixels; 0 when they are under a third.
double correlation(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  if (std::size_t(cv::countNonZero(mask)) < mask.total() / 3) return 0;
  cv::Mat fa, fb, weight;
  a.convertTo(fa, CV_32F);
  b.convertTo(fb, CV_32F);
  mask.convertTo(weight, CV_32F, 1.0 / 255);
  cv::threshold(weight, weight, 0, 1, cv::THRESH_BINARY);
  fa = (fa - cv::mean(fa, mask)[0]).mul(weight);
  fb = (fb - cv::mean(fb, mask)[0]).mul(weight);
  const double ab = fa.dot(fb), aa = fa.dot(fa), bb = fb.dot(fb);
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

void CardTracker::setModels(std::vector<std::shared_ptr<const TargetModel>> models) {
  for (std::size_t i = cards_.size(); i-- > 0;) {
    const int t = cards_[i].target;
    if (t >= int(models.size()) || models[t] != models_[t]) drop(i);
  }
  std::erase_if(behind_, [&](const Behind& b) {
    return b.target >= int(models.size()) || models[b.target] != models_[b.target];
  });
  models_ = std::move(models);
  indexStale_ = true;
  modelsChangedAt_ = frame_;
}

void CardTracker::setLimit(int limit) {
  limit_ = std::max(0, limit);
  int confirmed = 0;
  for (std::size_t i = 0; i < cards_.size();) {
    const bool keep = cards_[i].confirmed ? ++confirmed <= limit_ : int(cards_.size()) <= limit_;
    if (keep) ++i;
    else drop(i);
  }
}

void CardTracker::reset() {
  while (!cards_.empty()) drop(cards_.size() - 1);
  previous_.clear();
  spare_.clear();
  behind_.clear();
}

void CardTracker::drop(std::size_t i) {
  if (cards_[i].confirmed) {
    events_.push_back({cards_[i].target, false});
    lastRecognition_ = -100;  // another card may be waiting to be followed
  }
  cards_.erase(cards_.begin() + std::ptrdiff_t(i));
}

void CardTracker::lose(std::size_t i) {
  const Card& c = cards_[i];
  // from where it was last verified: the fits after that may have been a guess
  if (c.confirmed && !overlapping(c).empty())
    behind_.push_back({c.target, c.verified, c.motion, c.verifiedAt, frame_ + lookBehindFrames, false});
  else if (c.confirmed && insideFraction(c.verified, size_) < 0.9)
    behind_.push_back({c.target, c.verified, {}, c.verifiedAt, frame_ + lookAtEdgeFrames, true});
  drop(i);
}

void CardTracker::process(const cv::Mat& grey) {
  if (grey.size() != size_) {
    reset();
    size_ = grey.size();
  }
  ++frame_;
  timing_ = {};
  if (grey.cols < 2 * window.width || grey.rows < 2 * window.height) return;  // too small to follow anything
  using clock = std::chrono::steady_clock;
  auto ms = [](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const auto t0 = clock::now();
  if (indexStale_ && (index_.empty() || frame_ > modelsChangedAt_ + 1 || frame_ - indexBuiltAt_ >= 15)) prepare();
  timing_.index = ms(t0, clock::now());
  const auto t1 = clock::now();
  std::vector<cv::Mat> pyramid = std::exchange(spare_, {});
  const bool calm = allCalm();
  cv::buildOpticalFlowPyramid(grey, pyramid, window, pyramidLevels, !calm && deriveWholeFrame(cards_, grey.size()));
  const auto t2 = clock::now();
  if (!previous_.empty()) follow(pyramid, calm);
  else
    while (!cards_.empty()) drop(cards_.size() - 1);
  const auto t3 = clock::now();
  refineSome(pyramid);
  confirm(pyramid, false);
  seekBehind(pyramid);
  const auto t4 = clock::now();
  if (recognitionDue()) {
    // a look that found cards may have left others for lack of checks: look again soon
    const bool found = recognise(grey, pyramid);
    lastRecognition_ = found ? frame_ - recogniseEvery + 1 : frame_;
    timing_.recognised = true;
    // a video's first frame has no next one to follow its cards into: aligned and
    // verified now, they are reported now
    if (found && previous_.empty()) confirm(pyramid, true);
  }
  timing_.pyramid = ms(t1, t2);
  timing_.follow = ms(t2, t3);
  timing_.refine = ms(t3, t4);
  timing_.recognise = ms(t4, clock::now());
  spare_ = std::exchange(previous_, std::move(pyramid));
}

void CardTracker::prepare() {
  if (!indexStale_) return;
  index_.build(models_, indexCache_);
  indexStale_ = false;
  indexBuiltAt_ = frame_;
}

bool CardTracker::recognitionDue() const {
  // also with the limit reached: a card more in view than one followed takes its place
  if (index_.empty() || limit_ == 0) return false;
  return cards_.empty() || frame_ - lastRecognition_ >= recogniseEvery;
}

bool CardTracker::partial(const Card& c) const { return insideFraction(c.corners, size_) < edgeRefine; }

double CardTracker::shown(const Card& c) const { return quadArea(c.corners) * insideFraction(c.corners, size_); }

void CardTracker::follow(const std::vector<cv::Mat>& pyramid, bool calm) {
  struct Span {
    std::size_t begin, end;
  };
  std::vector<cv::Point2f> model, from, to;
  std::vector<Span> spans;
  const std::size_t perCard =
      std::clamp(pointsForAll / std::max<std::size_t>(cards_.size(), 1), fewestPerCard, pointsPerCard);
  for (const Card& c : cards_) {
    const TargetModel& m = *models_[c.target];
    const cv::Matx33d guess = predicted(c, m.modelSize);
    const std::ptrdiff_t self = &c - cards_.data();
    const std::size_t begin = model.size(), n = m.trackPoints.size();
    // a different subset each frame, so every part of the card takes its turn
    const std::size_t start = n ? std::size_t(frame_ * 7919) % n : 0;
    for (std::size_t k = 0; k < n && model.size() - begin < perCard; ++k) {
      const cv::Point2f p = m.trackPoints[(start + k) % n];
      const cv::Point2f a = apply(c.homography, p);
      if (!inside(a, size_, 3) || underAnother(a, self)) continue;
      model.push_back(p);
      from.push_back(toCentres(a));
      to.push_back(toCentres(apply(guess, p)));
    }
    spans.push_back({begin, model.size()});
  }
  const std::vector<cv::Point2f> guessed = to;
  std::vector<unsigned char> status, back;
  std::vector<cv::Point2f> returned = from;
  // one area around all cards: apart, their areas would overlap and be derived twice
  if (!from.empty()) flowBothWays(pyramid, from, to, returned, status, back, calm);
  auto followed = [&](Card& c, const Span& span) {
    std::vector<cv::Point2f> mp, seen;
    for (std::size_t k = span.begin; k < span.end; ++k)
      if (status[k] && back[k] && cv::norm(returned[k] - from[k]) <= forwardBackward && inside(to[k], size_, 1)) {
        mp.push_back(model[k]);
        seen.push_back(toEdges(to[k]));
      }
    return fit(c, mp, seen);
  };
  std::vector<bool> held(cards_.size());
  bool jumped = false;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    held[i] = followed(cards_[i], spans[i]);
    jumped = jumped || !held[i];
  }
  if (calm && jumped && !from.empty()) {
    // a calm card that jumped: its points once more on every level (a rare frame)
    to = guessed;
    returned = from;
    flowBothWays(pyramid, from, to, returned, status, back, false);
    for (std::size_t i = 0; i < cards_.size(); ++i)
      if (!held[i]) held[i] = followed(cards_[i], spans[i]);
  }
  for (std::size_t i = cards_.size(); i-- > 0;) {
    Card& c = cards_[i];
    if (!held[i]) {
      lose(i);
      continue;
    }
    const bool verified = verification(c, pyramid) >= minVerification;
    c.failedChecks = verified ? 0 : c.failedChecks + 1;
    if (verified) {
      if (c.verifiedAt > 0) {
        // over about ten frames: a hand's shake moves it by a pixel or two a frame
        const cv::Point2f step = (centre(c.corners) - centre(c.verified)) / float(frame_ - c.verifiedAt);
        const float keep = std::min(0.8f, 1.0f - 1.0f / float(++c.steps));
        c.motion = keep * c.motion + (1 - keep) * step;
      }
      c.verified = c.corners;
      c.verifiedAt = frame_;
    }
    if (c.failedChecks >= (c.confirmed ? 2 : 1)) {
      lose(i);
      continue;
    }
    ++c.seen;
  }
}

bool CardTracker::allCalm() const {
  return std::all_of(cards_.begin(), cards_.end(),
                     [](const Card& c) { return c.hasPrevious && largestStep(c) < calmStep; });
}

void CardTracker::flowBothWays(const std::vector<cv::Mat>& pyramid, const std::vector<cv::Point2f>& from,
                               std::vector<cv::Point2f>& to, std::vector<cv::Point2f>& returned,
                               std::vector<unsigned char>& status, std::vector<unsigned char>& back, bool calm) const {
  std::vector<cv::Point2f> f = from, t = to, both = f;
  both.insert(both.end(), t.begin(), t.end());
  const FlowArea area = flowArea(both, pyramid);
  std::vector<cv::Mat> was = crop(previous_, area), now = crop(pyramid, area);
  // calm cards: from the half-size level up (pyrDown halves centre coordinates)
  const float k = calm ? 0.5f : 1.0f;
  if (calm) {
    was.erase(was.begin(), was.begin() + std::ptrdiff_t(levelStep(previous_)));
    now.erase(now.begin(), now.begin() + std::ptrdiff_t(levelStep(pyramid)));
  }
  for (auto& p : f) p = (p - area.origin) * k;
  for (auto& p : t) p = (p - area.origin) * k;
  std::vector<cv::Point2f> r = f;
  std::vector<unsigned char> st, bk;
  std::vector<float> err;
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
  cv::calcOpticalFlowPyrLK(was, now, f, t, st, err, window, calm ? 1 : pyramidLevels, stop,
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  // the way back starts where the point came from: a good point is nearly there, so the
  // finest levels are enough to tell it from a bad one
  cv::calcOpticalFlowPyrLK(now, was, t, r, bk, err, window, calm ? 0 : 1, stop, cv::OPTFLOW_USE_INITIAL_FLOW);
  for (std::size_t i = 0; i < f.size(); ++i) {
    to[i] = t[i] / k + area.origin;
    returned[i] = r[i] / k + area.origin;
  }
  status = std::move(st);
  back = std::move(bk);
}

void CardTracker::confirm(const std::vector<cv::Mat>& pyramid, bool first) {
  std::erase_if(behind_, [&](const Behind& b) {
    return frame_ > b.until || std::any_of(cards_.begin(), cards_.end(),
                                           [&](const Card& c) { return c.confirmed && c.target == b.target; });
  });
  // pending cards that held and were aligned become found, while the limit allows; past
  // it, one that shows much more of itself than the weakest found card takes its place
  int confirmed = int(std::count_if(cards_.begin(), cards_.end(), [](const Card& c) { return c.confirmed; }));
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    Card& c = cards_[i];
    if (c.confirmed || (c.seen == 0 && !first)) continue;
    if (!c.aligned && ++c.pending > maxPending) {
      drop(i--);
      continue;
    }
    if (!c.aligned) continue;
    if (confirmed >= limit_) {
      Card* weakest = nullptr;
      for (Card& o : cards_)
        if (o.confirmed && (!weakest || shown(o) < shown(*weakest))) weakest = &o;
      if (!weakest || shown(c) < takeOverShown * shown(*weakest)) continue;
      weakest->confirmed = false;  // followed on, unreported, in case it comes back into view
      events_.push_back({weakest->target, false});
      --confirmed;
    }
    if (first && verification(c, pyramid) < minVerification) continue;
    refine(c, pyramid);  // its first reported corners come from this frame's own alignment
    c.confirmed = true;
    ++confirmed;
    events_.push_back({c.target, true});
  }
  // unreported cards beyond the spare places: those showing least go
  while (int(cards_.size()) > limit_ + standbyCards) {
    std::size_t least = cards_.size();
    for (std::size_t i = 0; i < cards_.size(); ++i)
      if (!cards_[i].confirmed && (least == cards_.size() || shown(cards_[i]) < shown(cards_[least]))) least = i;
    if (least == cards_.size()) break;
    drop(least);
  }
}

// Where two cards overlap, one hides the other and neither knows which: points there
// would follow the wrong card.
bool CardTracker::underAnother(cv::Point2f p, std::ptrdiff_t self) const {
  for (std::size_t i = 0; i < cards_.size(); ++i)
    if (std::ptrdiff_t(i) != self && insideQuad(cards_[i].corners, p)) return true;
  return false;
}

std::vector<const CardTracker::Card*> CardTracker::overlapping(const Card& card) const {
  auto box = [](const Quad& q) { return cv::boundingRect(std::vector<cv::Point2f>(q.begin(), q.end())); };
  const cv::Rect mine = box(card.corners);
  std::vector<const Card*> out;
  for (const Card& other : cards_)
    if (&other != &card && (box(other.corners) & mine).area() > 0) out.push_back(&other);
  return out;
}

void CardTracker::seekBehind(const std::vector<cv::Mat>& pyramid) {
  for (const Behind& b : behind_) {
    if (int(cards_.size()) >= limit_ + standbyCards) return;
    if (std::any_of(cards_.begin(), cards_.end(), [&](const Card& c) { return c.target == b.target; })) continue;
    const TargetModel& m = *models_[b.target];
    Card card;
    card.target = b.target;
    const cv::Point2f moved = b.motion * float(frame_ - b.seenAt);
    for (int i = 0; i < 4; ++i) card.corners[i] = b.corners[i] + moved;
    if (insideFraction(card.corners, size_) < (b.atEdge ? showingAtEdge : 0.5)) continue;
    card.homography = quadHomography(m.modelSize, card.corners);
    std::size_t showing = 0;
    for (const cv::Point2f& p : m.trackPoints) {
      const cv::Point2f a = apply(card.homography, p);
      showing += inside(a, size_, 3) && !underAnother(a, -1);
    }
    if (showing < (b.atEdge ? showingAtEdge : showingBehind) * double(m.trackPoints.size())) continue;
    card.aligned = alignedAndAlike(card, pyramid);
    if (card.aligned) cards_.push_back(card);  // followed into the next frame, then found
  }
}

bool CardTracker::fit(Card& card, const std::vector<cv::Point2f>& model, const std::vector<cv::Point2f>& seen) const {
  if (model.size() < 8) return false;
  std::vector<unsigned char> inlier;
  // flow points are mostly right: USAC's fast variant stops after a few samples (and costs
  // a sixth of OpenCV's RANSAC with its refinement), then polishes on the inliers
  const cv::Mat h = fitHomography(model, seen, card.homography, partial(card), 2.0, inlier);
  if (h.empty()) return false;
  const int count = int(std::count(inlier.begin(), inlier.end(), 1));
  if (count < std::max(8, int(0.4 * model.size()))) return false;
  const cv::Matx33d H(h);
  const TargetModel& m = *models_[card.target];
  const Quad q = corners(H, m.modelSize);
  if (!plausibleQuad(q, 6, 6.0) || insideFraction(q, size_) < 0.25) return false;
  card.previous = card.corners;
  card.hasPrevious = true;
  card.corners = q;
  card.homography = H;
  return true;
}

double CardTracker::verification(const Card& card, const std::vector<cv::Mat>& pyramid) const {
  const TargetModel& m = *models_[card.target];
  const cv::Size thumb = m.thumb.size();
  const double width =
      std::max(cv::norm(card.corners[1] - card.corners[0]), cv::norm(card.corners[2] - card.corners[3]));
  // sampled straight from the level where the card is one to two thumbnails wide: the
  // pyramid has already smoothed it
  int level = 0;
  while (level < pyramidLevels && width / (2 << level) >= thumb.width) ++level;
  const cv::Mat& image = levelImage(pyramid, level);
  const double s = 1.0 / (1 << level);
  const cv::Matx33d toLevel = levelCentres(s);
  const double kx = double(m.modelSize.width) / thumb.width, ky = double(m.modelSize.height) / thumb.height;
  const cv::Matx33d toFrame = card.homography * cv::Matx33d(kx, 0, 0.5 * kx, 0, ky, 0.5 * ky, 0, 0, 1);
  const cv::Matx33d map = toLevel * toFrame;
  cv::Mat sample;
  cv::warpPerspective(image, sample, map, thumb, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  // what another card may hide is no evidence either way: a card sliding behind another
  // would otherwise fail for the other's picture
  const std::vector<const Card*> over = overlapping(card);
  // a convex quad with its corners in the image lies in it whole
  const float w = float(thumb.width - 1), h = float(thumb.height - 1);
  const bool whole = over.empty() && inside(apply(map, {0, 0}), image.size(), 0) &&
                     inside(apply(map, {w, 0}), image.size(), 0) && inside(apply(map, {w, h}), image.size(), 0) &&
                     inside(apply(map, {0, h}), image.size(), 0);
  cv::Mat valid(thumb, CV_8U, cv::Scalar(1));
  for (int y = 0; y < thumb.height && !whole; ++y)
    for (int x = 0; x < thumb.width; ++x) {
      bool seen = inside(apply(map, {float(x), float(y)}), image.size(), 0);
      if (seen && !over.empty()) {
        const cv::Point2f at = apply(toFrame, {float(x), float(y)});
        seen = std::none_of(over.begin(), over.end(), [&](const Card* o) { return insideQuad(o->corners, at); });
      }
      valid.at<uchar>(y, x) = seen ? 1 : 0;
    }
  return correlation(sample, m.thumb, valid);
}

void CardTracker::refineSome(const std::vector<cv::Mat>& pyramid) {
  // A card not yet found is aligned every frame until it has been. Found ones take turns,
  // one every other frame: flow drifts by far less than a pixel a frame.
  // One mostly outside the frame is aligned every frame: its few points leave the corners
  // outside free to drift.
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    if (cards_[i].confirmed && partial(cards_[i])) refine(cards_[i], pyramid);
    else if (cards_[i].confirmed) found.push_back(i);
    else if (!cards_[i].aligned) cards_[i].aligned = alignedAndAlike(cards_[i], pyramid);
  }
  const std::size_t n = found.size();
  if (n == 0 || frame_ % 2) return;
  refine(cards_[found[refineTurn_ % n]], pyramid);
  refineTurn_ = (refineTurn_ + 1) % n;
}

bool CardTracker::refine(Card& card, const std::vector<cv::Mat>& pyramid) const {
  // a large correction (a rough first fit) is followed by a second look from there
  double shift = 0;
  if (!alignOnce(card, pyramid, shift)) return false;
  const double width =
      std::max(cv::norm(card.corners[1] - card.corners[0]), cv::norm(card.corners[2] - card.corners[3]));
  if (shift > 0.05 * width + 1) alignOnce(card, pyramid, shift);
  return true;
}

std::optional<CardTracker::Drawing> CardTracker::draw(const Card& card, const std::vector<cv::Mat>& pyramid) const {
  const TargetModel& m = *models_[card.target];
  if (m.picture.empty()) return std::nullopt;
  Drawing d;
  const double width =
      std::max(cv::norm(card.corners[1] - card.corners[0]), cv::norm(card.corners[2] - card.corners[3]));
  // A coarse level is enough to take the drift out (frame-to-frame flow gives the detail)
  // and keeps the drawing small: drawing costs per pixel.
  int level = 0;
  while (level < pyramidLevels && width / (1 << level) > refineWidth) ++level;
  d.scale = 1.0 / (1 << level);
  const cv::Mat& picture = width * d.scale > 0.6 * m.picture.cols ? m.picture : m.halfPicture;
  const cv::Mat& image = levelImage(pyramid, level);
  Quad q;
  for (int i = 0; i < 4; ++i) q[i] = apply(levelCentres(d.scale), card.corners[i]);
  d.box = cv::boundingRect(std::vector<cv::Point2f>(q.begin(), q.end()));
  d.box = cv::Rect(d.box.x - 4, d.box.y - 4, d.box.width + 8, d.box.height + 8) & cv::Rect({}, image.size());
  if (d.box.width < 24 || d.box.height < 24) return std::nullopt;
  const double k = double(m.modelSize.width) / picture.cols;
  d.toBox = cv::Matx33d(1, 0, -d.box.x, 0, 1, -d.box.y, 0, 0, 1) * levelCentres(d.scale);
  const cv::Matx33d fromPicture = d.toBox * card.homography * cv::Matx33d(k, 0, 0.5 * k, 0, k, 0.5 * k, 0, 0, 1);
  // the picture drawn where the card is thought to be, the frame around it
  d.seen = image(d.box);
  d.valid = cv::Mat(d.box.size(), CV_8U, cv::Scalar(0));
  cv::Mat drawn;
  cv::warpPerspective(picture, drawn, fromPicture, d.box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  std::vector<cv::Point> inBox;
  for (const auto& c : q) inBox.emplace_back(cvRound(c.x - d.box.x), cvRound(c.y - d.box.y));
  cv::fillConvexPoly(d.valid, inBox, cv::Scalar(255));
  for (const Card& other : cards_) {
    if (&other == &card) continue;
    std::vector<cv::Point> hidden;
    for (const auto& c : other.corners) {
      const cv::Point2f at = apply(levelCentres(d.scale), c);
      hidden.emplace_back(cvRound(at.x - d.box.x), cvRound(at.y - d.box.y));
    }
    cv::fillConvexPoly(d.valid, hidden, cv::Scalar(0));
  }
  cv::erode(d.valid, d.valid, cv::Mat());  // the card's own edge pixels mix with what is behind it
  cv::Scalar mDrawn, sDrawn, mSeen, sSeen;
  cv::meanStdDev(drawn, mDrawn, sDrawn, d.valid);
  cv::meanStdDev(d.seen, mSeen, sSeen, d.valid);
  if (sDrawn[0] < 1 || sSeen[0] < 1) return std::nullopt;
  // the frame's exposure on the picture, so flow compares like with like
  drawn.convertTo(d.lit, CV_8U, sSeen[0] / sDrawn[0], mSeen[0] - mDrawn[0] * sSeen[0] / sDrawn[0]);
  d.seen.copyTo(d.lit, ~d.valid);
  return d;
}

bool CardTracker::alignedAndAlike(Card& card, const std::vector<cv::Mat>& pyramid) const {
  return refine(card, pyramid) && likeness(card, pyramid) >= minLikeness;
}

double CardTracker::likeness(const Card& card, const std::vector<cv::Mat>& pyramid) const {
  const auto d = draw(card, pyramid);
  // the picture's detail against the frame's: another card with the same layout (window,
  // frame, banner) scores low here, while it may pass the thumbnail
  return d ? correlation(d->lit, d->seen, d->valid) : 0;
}

bool CardTracker::alignOnce(Card& card, const std::vector<cv::Mat>& pyramid, double& shift) const {
  const TargetModel& m = *models_[card.target];
  const auto d = draw(card, pyramid);
  if (!d) return false;
  const double width =
      std::max(cv::norm(card.corners[1] - card.corners[0]), cv::norm(card.corners[2] - card.corners[3]));
  const double s = d->scale;
  const cv::Rect& box = d->box;
  const cv::Matx33d& toBox = d->toBox;
  const cv::Mat &seen = d->seen, &lit = d->lit, &valid = d->valid;
  std::vector<cv::Point2f> model, at;
  const std::size_t n = m.trackPoints.size(), step = std::max<std::size_t>(1, n / refinePoints);
  for (std::size_t i = (frame_ % step); i < n; i += step) {
    const cv::Point2f p = apply(toBox * card.homography, m.trackPoints[i]);
    if (!inside(p, box.size(), window.width) || !valid.at<uchar>(cvRound(p.y), cvRound(p.x))) continue;
    model.push_back(m.trackPoints[i]);
    at.push_back(p);
  }
  if (model.size() < 8) return false;
  std::vector<cv::Point2f> moved = at, back = at;
  std::vector<unsigned char> status, status2;
  std::vector<float> err;
  std::vector<cv::Mat> litPyramid, seenPyramid;
  // a found card has only drift to lose, well under a pixel of the coarse level: two
  // levels; a first fit may be far off
  const int levels = card.confirmed ? 1 : refineLevels;
  cv::buildOpticalFlowPyramid(lit, litPyramid, window, levels);
  cv::buildOpticalFlowPyramid(seen, seenPyramid, window, levels);
  const cv::TermCriteria stop(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.02);
  cv::calcOpticalFlowPyrLK(litPyramid, seenPyramid, at, moved, status, err, window, levels, stop,
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  // the way back starts where the point came from, as the frame-to-frame flow's does
  cv::calcOpticalFlowPyrLK(seenPyramid, litPyramid, moved, back, status2, err, window, std::min(levels, 1), stop,
                           cv::OPTFLOW_USE_INITIAL_FLOW);
  std::vector<cv::Point2f> from, to;
  for (std::size_t i = 0; i < model.size(); ++i)
    if (status[i] && status2[i] && cv::norm(back[i] - at[i]) <= forwardBackward) {
      from.push_back(model[i]);
      to.push_back({float((moved[i].x + box.x) / s + 0.5), float((moved[i].y + box.y) / s + 0.5)});
    }
  // a glossy print's highlight may hide half of them
  if (from.size() < 8 || from.size() * 5 < model.size() * 2) return false;
  std::vector<unsigned char> inlier;
  const cv::Mat h = fitHomography(from, to, card.homography, card.confirmed && partial(card), 1.5 / s, inlier);
  const std::ptrdiff_t inliers = std::count(inlier.begin(), inlier.end(), 1);
  if (h.empty() || inliers < std::max<std::ptrdiff_t>(8, from.size() / 2)) return false;
  const cv::Matx33d H(h);
  const Quad r = corners(H, m.modelSize);
  // Small corrections remove drift. A large one (a card first seen half outside the frame,
  // its hidden half guessed) is taken only when the flow agrees almost everywhere.
  shift = 0;
  for (int i = 0; i < 4; ++i) shift = std::max(shift, double(cv::norm(r[i] - card.corners[i])));
  const bool agreed = inliers * 10 >= std::ptrdiff_t(model.size()) * 6;
  if (!plausibleQuad(r, 6, 6.0) || shift > (agreed ? 0.35 : 0.1) * width + 2) return false;
  card.homography = H;
  card.corners = r;
  return true;
}

bool CardTracker::recognise(const cv::Mat& grey, const std::vector<cv::Mat>& pyramid) {
  cv::Mat mask;
  std::vector<int> skip;
  if (!cards_.empty()) {
    mask = cv::Mat(grey.size(), CV_8U, cv::Scalar(255));
    for (const Card& c : cards_) {
      skip.push_back(c.target);
      const cv::Point2f middle = centre(c.corners);
      std::vector<cv::Point> poly;
      for (const auto& p : c.corners) {
        const cv::Point2f grown = middle + (p - middle) * 1.1f;  // features on the card's edge too
        poly.emplace_back(cvRound(grown.x - 0.5f), cvRound(grown.y - 0.5f));
      }
      cv::fillConvexPoly(mask, poly, cv::Scalar(0));
    }
  }
  const int wanted = std::max(1, limit_ + standbyCards - int(cards_.size()));
  bool found = false;
  // With cards followed the rest of the frame is smaller, and a card missed now is looked
  // for again within three frames: a quick look with fewer features does.
  const bool quick = !cards_.empty();
  const int features = quick ? featuresWhileFollowing : 0;
  // with every place taken, only a card showing more than the least of the unreported ones
  double leastShown = 0;
  bool any = false;
  for (const Card& c : cards_)
    if (!c.confirmed && (!any || shown(c) < leastShown)) leastShown = shown(c), any = true;
  // an index not yet rebuilt knows the models by their slots as they were
  const auto& indexed = index_.models();
  for (const Candidate& c : recogniser_.recognise(grey, mask, index_, indexed, wanted, skip, features, quick)) {
    if (c.target >= int(models_.size()) || models_[c.target] != indexed[c.target]) continue;
    Card card;
    card.target = c.target;
    card.homography = c.homography;
    card.corners = corners(c.homography, models_[c.target]->modelSize);
    if (int(cards_.size()) >= limit_ + standbyCards && shown(card) <= leastShown) continue;  // would not be kept
    card.aligned = alignedAndAlike(card, pyramid);  // the features' fit is rough; start from the picture's
    cards_.push_back(card);
    found = true;
  }
  return found;
}

}  // namespace platform
