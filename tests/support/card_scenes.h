#pragma once
// Synthetic camera sequences of printed cards, with the true corners of every frame:
// card-like pictures rendered through a pinhole camera onto cluttered backgrounds, with
// motion (and its blur), tilt, defocus, noise, dim and changing light, a hand over a card,
// camera shake and JPEG compression. Everything is seeded, so a sequence is the same on
// every run. Pixel coordinates put (0, 0) at the top-left corner of the top-left pixel.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cards {

// A picture that looks like one of the product's cards (busy confetti, rings, a big
// figure on a round window, a name banner, a dark frame), different for every seed.
cv::Mat makeCardPicture(std::uint64_t seed, cv::Size size = {400, 500});
// Room-like clutter without any card: shelves, boxes, lines, cloth, writing, a foreign
// picture or two when `foreignPictures` (card-like pictures that are no target).
cv::Mat makeBackground(std::uint64_t seed, cv::Size size, bool foreignPictures = true);

// Where a card is, as a function of the frame number (fractional for motion blur).
// Metres and degrees in the camera frame (x right, y down, z forward); the card's own
// frame has its origin at the picture's centre, x right, y down, z into the picture.
struct CardMotion {
  cv::Vec3d centre{0, 0, 0.35};   // at frame 0
  cv::Vec3d velocity{0, 0, 0};    // per frame
  cv::Vec3d wobble{0, 0, 0};      // amplitude of a hand's sway
  double wobblePeriod = 45;       // frames
  double tilt = 0;                // about an in-plane axis
  double tiltAxis = 0;            // direction of that axis in the picture, from x toward y
  double tiltWobble = 0;          // amplitude of the tilt's sway
  double roll = 0;                // in-plane turn at frame 0
  double rollSpeed = 0;           // per frame
  int first = 0, last = 1 << 30;  // in the scene for frames [first, last]
};

struct Pose {
  cv::Matx33d rotation;  // camera from card
  cv::Vec3d translation;
};
Pose poseAt(const CardMotion& m, double frame);

struct SceneCard {
  cv::Mat picture;      // BGR
  int target = 0;       // which target it shows (two scene cards may show the same one)
  double width = 0.10;  // metres across the picture
  CardMotion motion;
  // A hand over this card from `occludedFrom`: covers about `occlusion` of its area.
  double occlusion = 0;
  int occludedFrom = 0, occludedUntil = 1 << 30;
  // A glossy print: a highlight over about this share of it, gliding across.
  double gloss = 0;
};

struct SceneSpec {
  cv::Size frameSize{640, 480};
  double fovDegrees = 60;  // across the frame
  std::uint64_t seed = 1;
  std::vector<SceneCard> cards;
  bool foreignPictures = true;  // card-like non-targets in the background
  double shake = 0;             // camera shake, pixels
  double exposure = 0;          // shutter open for this part of a frame (motion blur)
  double defocus = 0;           // Gaussian blur sigma, pixels
  double noise = 2;             // sensor noise sigma, grey levels
  double light = 1;             // overall gain (0.3: a dim room)
  double lightWobble = 0;       // gain changes by up to this over time
  double lightGradient = 0;     // brighter on one side by up to this
  int jpegQuality = 0;          // 0: no compression (libjpeg's default 4:2:0 colour, as MJPEG webcams)
  bool grey = false;
  // A wide webcam's lens: OpenCV's k1, k2, p1, p2, k3 over the camera's pixels; the truth
  // is the corners as the lens bends them.
  std::array<double, 5> distortion{};
  // Rolling shutter: the bottom row is exposed this many frames after the top one.
  double rowDelay = 0;
  // Exposure and white balance hunting: the gain steps by this share every `gainEvery`
  // frames, up and down, the blue and red channels out of step with it.
  double gainStep = 0;
  int gainEvery = 4;
};

struct CardTruth {
  int card = 0;                        // index into SceneSpec::cards
  int target = 0;                      // SceneCard::target of that card
  std::array<cv::Point2f, 4> corners;  // top-left, top-right, bottom-right, bottom-left
  double inFrame = 0;                  // part of the card's area inside the frame
  double visible = 0;                  // inside the frame and not under the hand
  double area = 0;                     // of the whole card as seen, pixels
};

struct SceneFrame {
  cv::Mat image;                 // BGR, or grey with SceneSpec::grey
  std::vector<CardTruth> cards;  // the cards at least partly in the frame
};

class SceneRenderer {
 public:
  explicit SceneRenderer(SceneSpec spec);
  SceneFrame render(int frame) const;
  const SceneSpec& spec() const { return spec_; }
  cv::Matx33d cameraMatrix() const { return camera_; }
  // Where the lens puts an ideal pixel (edge coordinates); the identity without distortion.
  cv::Point2f distort(cv::Point2f ideal) const;

 private:
  struct Level {
    cv::Mat picture;
    double scale;  // level pixels per original picture pixel
  };
  cv::Matx33d homography(int card, double frame) const;
  void drawCard(cv::Mat& canvas, cv::Mat& mask, int card, double frame, cv::Point2d shift) const;
  void drawHand(cv::Mat& canvas, cv::Mat& mask, int card, double frame, cv::Point2d shift) const;
  cv::Point2d shakeAt(double frame) const;
  void finish(cv::Mat& image, int frame) const;
  void compose(cv::Mat& canvas, cv::Mat& labels, cv::Mat& hand, double t, const cv::Point2d& shake) const;
  std::array<cv::Point2f, 4> truthCorners(int card, int frame, cv::Point2f shift) const;
  bool distorted() const;

  SceneSpec spec_;
  cv::Matx33d camera_;
  cv::Matx33d drawing_;                     // the camera cards are drawn with: wider than camera_ behind a lens
  cv::Mat lensX_, lensY_;                   // per frame pixel, the drawn pixel the lens shows there
  cv::Mat background_;                      // larger than the frame, for the shake
  std::vector<std::vector<Level>> levels_;  // per card, halving
};

// The true corners of a card seen at `frame`.
std::array<cv::Point2f, 4> projectCorners(const SceneRenderer& r, int card, double frame);

// The hard cases the tracker is measured on, each a hand-held card (or six) in a cluttered
// room: `pictures` are the targets, the first ones placed in the scene.
enum class Case {
  Still,     // a card lying still: jitter
  Handheld,  // swaying and turning in a hand, tilted 0 to 40 degrees, blur, shake, JPEG
  Tilt60,    // tilted 60 degrees, covering 10 % of the frame as seen
  Small,     // covering 10 % of the frame, facing the camera, swaying
  Dim,       // a dim room: a third of the light, uneven and changing, noisy
  Fast,      // swung quickly, with strong motion blur
  Occluded,  // a hand over a third of the card, sliding
  Six,       // six cards at once
  Leaving,   // slides out of the view, is taken away, comes back
  Joining,   // one card followed while others come into view beside it, one at a time
  Table,     // every picture laid out in a grid, the camera sweeping over it
  Lens,      // through a wide webcam's barrel distortion (k1 -0.35), near the edges too
  Rolling,   // a pan with a rolling shutter: rows exposed 30 ms apart top to bottom
  Mjpeg,     // MJPEG at quality 50 with 4:2:0 colour
  Hunting,   // exposure and white balance hunting: the gain stepping by 20 %
  Noisy,     // a dim room's sensor noise (sigma 6)
  Glossy,    // a glossy print with a highlight over a quarter of it, moving
  Empty,     // no card; other card-like pictures around
};
constexpr Case lastTrackedCase = Case::Glossy;
const char* caseName(Case c);
SceneSpec makeCase(Case c, const std::vector<cv::Mat>& pictures, std::uint64_t seed);
// The same scene seen by a camera of another resolution and the same field of view
// (shake and blur scaled with it).
SceneSpec atSize(SceneSpec spec, cv::Size frame);

// Scores a tracker's reports against the truth, frame by frame. A card counts as in view
// when at least 75 % of it is inside the frame and half of it is not under the hand (or,
// with `mostInView`, when it is among that many cards with the most pixels in view and
// those are at least `minShare` of the frame); a report more than `wrongAfter` pixels off
// (mean corner distance) counts as wrong.
struct Reported {
  int target;
  std::array<cv::Point2f, 4> corners;
};
struct Quality {
  int framesInView = 0, framesTracked = 0;
  double meanError = 0;     // pixels, over tracked frames
  int worstFoundAfter = 0;  // frames from a card's coming into view to its first report
  double meanFoundAfter = 0;
  int neverFound = 0;    // cards that were in view and never reported
  int wrongReports = 0;  // reports of cards not there, or far off
  double jitterRms = 0;  // pixels, about each corner's mean, for cards that do not move
  double trackedShare() const { return framesInView ? double(framesTracked) / framesInView : 1.0; }
};
class QualityMeter {
 public:
  explicit QualityMeter(double wrongAfter = 10, int mostInView = 0, double minShare = 0)
      : wrongAfter_(wrongAfter), mostInView_(mostInView), minShare_(minShare) {}
  void add(const SceneFrame& truth, const std::vector<Reported>& reported);
  Quality result() const;

 private:
  double wrongAfter_;
  int mostInView_;
  double minShare_;
  Quality q_;
  double errorSum_ = 0;
  int foundCount_ = 0, foundAfterSum_ = 0;
  std::set<int> seen_, followed_;  // scene cards that were in view, and that were followed
  std::vector<int> cameIntoView_;  // per scene card: frame, -1 out of view, -2 found since
  std::vector<std::array<cv::Point2f, 4>> lastTruth_;
  int frame_ = 0;
  std::vector<std::vector<std::array<cv::Point2f, 4>>> still_;  // per scene card, its reports
};

// Writes the pictures as JPEG files and a target list {"targets":[{name, meta, size}]}
// naming them; returns the list's path.
std::filesystem::path writeTargets(const std::filesystem::path& folder, const std::vector<cv::Mat>& pictures,
                                   const std::vector<std::string>& names, double size = 1.0);

// Corner outlines for looking at a frame: truth in green, tracked in red.
void drawCorners(cv::Mat& image, const std::array<cv::Point2f, 4>& corners, const cv::Scalar& colour);

// Mean distance between matching corners.
double cornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b);

}  // namespace cards
