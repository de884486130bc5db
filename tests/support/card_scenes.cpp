/*
 * Draws synthetic camera frames of printed cards together with the exact truth about them, and
 * scores a tracker's reports against that truth. makeCase() builds a scene description,
 * SceneRenderer prepares the background, the lens maps and the shrunken card pictures once, and
 * render() then composes, blurs and degrades one frame and lists where each card really is.
 * QualityMeter takes such frames in order with the reports for them. Drawing and truth must follow
 * the same pose, shake, row delay and lens, or the measured error would be that of the scene.
 * Random choices come from seeds.
 */
#include "tests/support/card_scenes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace cards {

namespace {

constexpr double pi = 3.14159265358979323846;
double rad(double degrees) { return degrees * pi / 180.0; }

// Channels are in OpenCV's order of blue, green, red, here and in the other colours below.
const cv::Scalar bright[] = {
    {60, 60, 230},  {40, 160, 250}, {40, 220, 250},  {80, 200, 80},   {200, 160, 40}, {220, 90, 60},
    {200, 80, 160}, {150, 60, 200}, {120, 230, 170}, {250, 200, 120}, {90, 120, 250}, {60, 140, 40},
};
const cv::Scalar ink{40, 30, 30};

// Takes one number from the generator, so adding or removing a call changes everything drawn after
// it from the same seed.
cv::Scalar pick(cv::RNG& rng) { return bright[rng.uniform(0, int(std::size(bright)))]; }

// With inner below 1 the corners double and every second one is pulled in, which gives a star: n =
// 5 and inner = 0.45 make ten points 36 degrees apart, at r and 0.45 r in turn. Otherwise it is a
// plain polygon of n corners.
std::vector<cv::Point> regular(cv::Point2d c, double r, int n, double rot, double inner = 1.0) {
  std::vector<cv::Point> pts;
  for (int k = 0; k < n * (inner < 1.0 ? 2 : 1); ++k) {
    const double rr = (inner < 1.0 && k % 2) ? r * inner : r;
    const double a = rot + 2 * pi * k / (n * (inner < 1.0 ? 2 : 1));
    pts.emplace_back(cvRound(c.x + rr * std::cos(a)), cvRound(c.y + rr * std::sin(a)));
  }
  return pts;
}

// The outline goes on after the fill, which would otherwise cover its inner half.
void outlined(cv::Mat& img, const std::vector<cv::Point>& pts, const cv::Scalar& fill, int lw) {
  std::vector<std::vector<cv::Point>> polys{pts};
  cv::fillPoly(img, polys, fill, cv::LINE_AA);
  cv::polylines(img, polys, true, ink, lw, cv::LINE_AA);
}

// One seeded shape: disc, triangle, square, star, letter or squiggle.
void confettiShape(cv::Mat& img, cv::RNG& rng, cv::Point2d c, double s, double unit) {
  // Colour and angle are drawn before the shape is chosen, also for shapes that ignore the angle,
  // so these draws are the same for every kind.
  const cv::Scalar col = pick(rng);
  const int lw = std::max(1, cvRound(2 * unit));
  const double rot = rng.uniform(0.0, 2 * pi);
  switch (rng.uniform(0, 6)) {
    case 0:
      cv::circle(img, c, cvRound(s / 2), col, cv::FILLED, cv::LINE_AA);
      cv::circle(img, c, cvRound(s / 2), ink, lw, cv::LINE_AA);
      break;
    case 1: outlined(img, regular(c, s * 0.6, 3, rot), col, lw); break;
    case 2: outlined(img, regular(c, s * 0.55, 4, rot), col, lw); break;
    case 3: outlined(img, regular(c, s * 0.65, 5, rot, 0.45), col, lw); break;
    case 4: {
      const std::string ch(1, char('A' + rng.uniform(0, 26)));
      const double scale = s / 30.0;
      const int thick = std::max(1, cvRound(scale * 2.5));
      // The letter is written twice at the same place, first wider in ink and then in colour, so
      // the ink is left as a rim.
      cv::putText(img, ch, c + cv::Point2d(-s * 0.35, s * 0.35), cv::FONT_HERSHEY_DUPLEX, scale, ink, thick + lw,
                  cv::LINE_AA);
      cv::putText(img, ch, c + cv::Point2d(-s * 0.35, s * 0.35), cv::FONT_HERSHEY_DUPLEX, scale, col, thick,
                  cv::LINE_AA);
      break;
    }
    default: {
      std::vector<cv::Point> pts;
      // The four points lie at -1, -1/3, 1/3 and 1 along the line, moved up and down in turn by
      // 0.2 s, which makes the zigzag.
      for (int k = 0; k < 4; ++k)
        pts.emplace_back(cvRound(c.x + s * 0.6 * std::cos(rot) * (k - 1.5) / 1.5),
                         cvRound(c.y + s * 0.6 * std::sin(rot) * (k - 1.5) / 1.5 + (k % 2 ? s * 0.2 : -s * 0.2)));
      cv::polylines(img, std::vector<std::vector<cv::Point>>{pts}, false, ink, cvRound(s * 0.28), cv::LINE_AA);
      cv::polylines(img, std::vector<std::vector<cv::Point>>{pts}, false, col, cvRound(s * 0.16), cv::LINE_AA);
    }
  }
}

// A made-up animal: body, head, ears, legs, eyes.
void figure(cv::Mat& img, cv::RNG& rng, cv::Point2d c, double r, double unit) {
  // The parts are painted from back to front: legs, body, spot, ears, head, eyes. Each covers the
  // joints of those before it, so the order matters.
  const cv::Scalar skin = pick(rng), spot = pick(rng);
  const int lw = std::max(1, cvRound(4 * unit));
  auto blob = [&](cv::Point2d p, cv::Size2d axes, double angle, const cv::Scalar& col) {
    // A RotatedRect takes full widths, not half axes, so r * 0.22 is the whole thickness of a leg.
    cv::ellipse(img, cv::RotatedRect(p, axes, float(angle)), col, cv::FILLED, cv::LINE_AA);
    cv::ellipse(img, cv::RotatedRect(p, axes, float(angle)), ink, lw, cv::LINE_AA);
  };
  const double bw = r * rng.uniform(0.9, 1.3), bh = r * rng.uniform(0.7, 1.0);
  for (int leg = 0; leg < 4; ++leg)
    blob(c + cv::Point2d((leg - 1.5) * bw * 0.28, bh * 0.55), {r * 0.22, r * 0.6}, rng.uniform(-15, 15), skin);
  blob(c + cv::Point2d(0, r * 0.1), {bw, bh}, rng.uniform(-20, 20), skin);
  blob(c + cv::Point2d(rng.uniform(-0.2, 0.2) * r, r * 0.15), {bw * 0.4, bh * 0.35}, rng.uniform(0, 180), spot);
  const cv::Point2d head = c + cv::Point2d(rng.uniform(-0.35, 0.35) * r, -r * 0.55);
  for (int side : {-1, 1}) blob(head + cv::Point2d(side * r * 0.35, -r * 0.3), {r * 0.3, r * 0.45}, side * 30.0, spot);
  blob(head, {r * 0.8, r * 0.7}, rng.uniform(-10, 10), skin);
  for (int side : {-1, 1}) {
    const cv::Point2d eye = head + cv::Point2d(side * r * 0.16, -r * 0.05);
    cv::circle(img, eye, cvRound(r * 0.1), {255, 255, 255}, cv::FILLED, cv::LINE_AA);
    cv::circle(img, eye, cvRound(r * 0.1), ink, lw / 2 + 1, cv::LINE_AA);
    cv::circle(img, eye + cv::Point2d(side * r * 0.02, r * 0.02), cvRound(r * 0.05), ink, cv::FILLED, cv::LINE_AA);
  }
}

// Centres lie inside the box but shapes may reach over its edge. The sizes are given in units, so
// the clutter keeps its proportions at another picture size.
void scatter(cv::Mat& img, cv::RNG& rng, cv::Rect box, int n, double smin, double smax, double unit) {
  for (int i = 0; i < n; ++i) {
    const cv::Point2d c(rng.uniform(double(box.x), double(box.br().x)), rng.uniform(double(box.y), double(box.br().y)));
    confettiShape(img, rng, c, rng.uniform(smin, smax) * unit, unit);
  }
}

// Fewer than three points enclose nothing, as when a card and the frame do not meet; the sign that
// comes from the direction of the corners is dropped.
double polygonArea(const std::vector<cv::Point2f>& p) { return p.size() < 3 ? 0.0 : std::fabs(cv::contourArea(p)); }

}  // namespace

// Paints a card with plenty of corners and edges at many scales: rings, clutter, a white disc with
// a figure, and a banner with letters. Lengths follow the width through unit, which is 1 at 400
// pixels, so the same seed gives a similar layout at other sizes.
cv::Mat makeCardPicture(std::uint64_t seed, cv::Size size) {
  cv::RNG rng(seed * 7919 + 17);
  const int W = size.width, H = size.height;
  const double unit = W / 400.0;
  cv::Mat img(size, CV_8UC3, pick(rng));
  // Read before anything else is painted, so this is the plain base colour. The loop uses it to
  // turn each disc into a ring.
  const cv::Scalar bg = img.at<cv::Vec3b>(0, 0);
  for (int k = 0; k < 14; ++k) {
    const cv::Point c(rng.uniform(0, W), rng.uniform(0, H));
    const int r = cvRound(rng.uniform(30.0, 110.0) * unit);
    cv::circle(img, c, r, pick(rng), cv::FILLED, cv::LINE_AA);
    cv::circle(img, c, cvRound(r * 0.7), bg, cv::FILLED, cv::LINE_AA);
  }
  // The count follows the area: 330 shapes at 400 x 500, and 82 at 200 x 250. The product is an
  // int, so W * H has to stay below about 6.5 million.
  scatter(img, rng, {0, 0, W, H}, 330 * W * H / (400 * 500), 7, 24, unit);
  const cv::Point2d centre(W / 2.0, H * 0.47);
  // At 400 x 500 the disc has radius 150 around (200, 235) and ends at 385, above the banner that
  // starts at 405.
  const double r = W * 0.375;
  cv::circle(img, centre, cvRound(r), {255, 255, 255}, cv::FILLED, cv::LINE_AA);
  cv::circle(img, centre, cvRound(r), ink, cvRound(5 * unit), cv::LINE_AA);
  for (int k = 0; k < 60; ++k) {
    // Starting at 0.2 r and ending at 0.85 r keeps the centres of the clutter off the middle and
    // away from the ring.
    const double a = rng.uniform(0.0, 2 * pi), d = rng.uniform(0.2, 0.85) * r;
    confettiShape(img, rng, centre + cv::Point2d(d * std::cos(a), d * std::sin(a)), rng.uniform(6.0, 14.0) * unit,
                  unit * 0.5);
  }
  figure(img, rng, centre + cv::Point2d(0, r * 0.1), r * 0.55, unit);
  // name banner with letters of their own colours
  const cv::Rect banner(cvRound(W * 0.15), cvRound(H * 0.81), cvRound(W * 0.7), cvRound(H * 0.15));
  cv::rectangle(img, banner, {255, 255, 255}, cv::FILLED, cv::LINE_AA);
  cv::rectangle(img, banner, ink, cvRound(5 * unit), cv::LINE_AA);
  const int letters = rng.uniform(4, 8);
  for (int i = 0; i < letters; ++i) {
    const std::string ch(1, char('A' + rng.uniform(0, 26)));
    // Every letter has an equal share of the banner and starts a fifth into it. The y value is the
    // baseline, since putText places text by its lower left corner.
    const cv::Point at(banner.x + cvRound((i + 0.2) * banner.width / letters),
                       banner.y + cvRound(banner.height * 0.78));
    cv::putText(img, ch, at, cv::FONT_HERSHEY_DUPLEX, 1.6 * unit, ink, cvRound(7 * unit), cv::LINE_AA);
    cv::putText(img, ch, at, cv::FONT_HERSHEY_DUPLEX, 1.6 * unit, pick(rng), cvRound(4 * unit), cv::LINE_AA);
  }
  // The frame is painted last, over whatever reached the edge. About half its thickness falls
  // outside the picture.
  cv::rectangle(img, {0, 0, W, H}, ink, cvRound(12 * unit));
  return img;
}

// Builds a busy room for the cards to be found in: a wall, patches of texture, boxes, lines,
// writing and, if asked for, other card-like pictures that belong to no target. The last ones test
// that a similar picture is not taken for a known card.
cv::Mat makeBackground(std::uint64_t seed, cv::Size size, bool foreignPictures) {
  cv::RNG rng(seed * 104729 + 3);
  cv::Mat img(size, CV_8UC3);
  const cv::Scalar wall(rng.uniform(90, 200), rng.uniform(90, 200), rng.uniform(90, 200));
  // The wall goes from 0.75 of its colour at the top to nearly 1.1 at the bottom, at most about
  // 219, so it does not clip.
  for (int y = 0; y < size.height; ++y) img.row(y).setTo(wall * (0.75 + 0.35 * y / size.height));
  // cloth and wood: smooth noise in a muted colour
  for (int k = 0; k < 4; ++k) {
    cv::Rect box(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(60, size.width / 2 + 60),
                 rng.uniform(40, size.height / 2 + 40));
    // The box may start near the edge and reach past it; cutting it to the image keeps the direct
    // pixel access below in range.
    box &= cv::Rect({}, size);
    if (box.empty()) continue;
    cv::Mat noise(box.size(), CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(noise, noise, {}, rng.uniform(1.5, 5.0));
    // After the blur the noise has an unknown, small range. Stretched to -1 to 1 it scales the
    // colour by 0.75 to 1.25, and a base of at most 199 stays under 255.
    cv::normalize(noise, noise, -1, 1, cv::NORM_MINMAX);
    const cv::Vec3f base(rng.uniform(60, 200), rng.uniform(60, 200), rng.uniform(60, 200));
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x)
        img.at<cv::Vec3b>(box.y + y, box.x + x) = cv::Vec3b(base * (1 + 0.25f * noise.at<float>(y, x)));
  }
  for (int k = 0; k < 25; ++k) {  // boxes, shelves, frames
    const cv::Point a(rng.uniform(-50, size.width), rng.uniform(-50, size.height));
    const cv::Point b = a + cv::Point(rng.uniform(20, 220), rng.uniform(10, 160));
    const cv::Scalar col(rng.uniform(30, 230), rng.uniform(30, 230), rng.uniform(30, 230));
    // Two of three draws give a filled box, the third only an outline of 2 to 5 pixels.
    cv::rectangle(img, a, b, col, rng.uniform(0, 3) ? cv::FILLED : rng.uniform(2, 6), cv::LINE_AA);
  }
  for (int k = 0; k < 12; ++k)  // cables and edges
    cv::line(img, {rng.uniform(0, size.width), rng.uniform(0, size.height)},
             {rng.uniform(0, size.width), rng.uniform(0, size.height)},
             cv::Scalar(rng.uniform(0, 120), rng.uniform(0, 120), rng.uniform(0, 120)), rng.uniform(1, 5), cv::LINE_AA);
  for (int k = 0; k < 6; ++k) {  // writing on a poster or a book
    const cv::Point at(rng.uniform(0, size.width - 100), rng.uniform(20, size.height));
    std::string text;
    for (int i = 0; i < rng.uniform(5, 14); ++i) text += rng.uniform(0, 5) ? char('a' + rng.uniform(0, 26)) : ' ';
    cv::putText(img, text, at, rng.uniform(0, 2) ? cv::FONT_HERSHEY_SIMPLEX : cv::FONT_HERSHEY_COMPLEX,
                rng.uniform(0.4, 1.2), cv::Scalar::all(rng.uniform(0, 80)), rng.uniform(1, 3), cv::LINE_AA);
  }
  if (foreignPictures) {
    for (int k = 0, n = rng.uniform(1, 3); k < n; ++k) {
      // The offset keeps these seeds away from small ones: background seed 1 gives 1000034 and
      // 1000035, so cards made from small seeds are not repeated here.
      cv::Mat pic = makeCardPicture(seed * 31 + 1000003 + k, {200, 250});
      const double s = rng.uniform(0.5, 1.2);
      const cv::Point2f o(rng.uniform(0, size.width - 100), rng.uniform(0, size.height - 100));
      const std::vector<cv::Point2f> src{{0, 0}, {200, 0}, {200, 250}, {0, 250}};
      std::vector<cv::Point2f> dst;
      for (const auto& p : src)
        dst.push_back(o + cv::Point2f(float(p.x * s + rng.uniform(-20, 20)), float(p.y * s + rng.uniform(-20, 20))));
      // The transparent border leaves the room as it is wherever the picture does not reach.
      cv::warpPerspective(pic, img, cv::getPerspectiveTransform(src, dst), size, cv::INTER_LINEAR,
                          cv::BORDER_TRANSPARENT);
    }
  }
  // Softens the hard edges of the drawing, as a lens would, after everything is in place.
  cv::GaussianBlur(img, img, {}, 0.7);
  return img;
}

// Gives a card's rotation and position at a frame number, which may lie between two frames, as the
// exposure and row delay need. It depends on nothing but its arguments, so drawing and truth agree
// as long as both ask for the same time.
Pose poseAt(const CardMotion& m, double f) {
  const double phase = 2 * pi * f / m.wobblePeriod;
  // The three axes swing at rates of 1, 0.7 and 0.5, so the path does not close after one period.
  // Because of the phase offsets the sway at frame 0 is not zero on y and z.
  const cv::Vec3d sway(m.wobble[0] * std::sin(phase), m.wobble[1] * std::sin(phase * 0.7 + 1.0),
                       m.wobble[2] * std::sin(phase * 0.5 + 2.0));
  const cv::Vec3d t = m.centre + m.velocity * f + sway;
  const double tilt = rad(m.tilt + m.tiltWobble * std::sin(phase * 0.8 + 0.5));
  const double axis = rad(m.tiltAxis), roll = rad(m.roll + m.rollSpeed * f);
  cv::Matx33d tiltR, rollR;
  // The tilt axis lies in the plane of the image, at tiltAxis degrees from x. With a tilt of 57
  // and a wobble of 3 the angle stays between 54 and 60.
  cv::Rodrigues(cv::Vec3d(std::cos(axis), std::sin(axis), 0) * tilt, tiltR);
  cv::Rodrigues(cv::Vec3d(0, 0, roll), rollR);
  // Read from the right: the card is first rolled about its own normal and then tilted, so the
  // tilt axis does not turn with the roll.
  return {tiltR * rollR, t};
}

// Does the work that is the same for every frame. Afterwards render() is const and frames can be
// asked for in any order.
SceneRenderer::SceneRenderer(SceneSpec spec) : spec_(std::move(spec)) {
  // The focal length in pixels follows from the horizontal view: 640 pixels and 60 degrees give
  // 320 / tan(30), about 554. Both axes share it, so pixels are square.
  const double f = 0.5 * spec_.frameSize.width / std::tan(rad(spec_.fovDegrees) / 2);
  camera_ = {f, 0, spec_.frameSize.width / 2.0, 0, f, spec_.frameSize.height / 2.0, 0, 0, 1};
  drawing_ = camera_;
  if (distorted()) {
    // Behind a barrel lens the frame's corners see past an ideal frame's: the cards are
    // drawn with a shorter focal length, so the drawing holds all that the lens shows.
    const cv::Size size = spec_.frameSize;
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) pixels.emplace_back(x + 0.5f, y + 0.5f);
    std::vector<cv::Point2f> ideal;
    const std::vector<double> d(spec_.distortion.begin(), spec_.distortion.end());
    // Without a new camera matrix the result is in normalised coordinates, x / z and y / z, which
    // is why it is multiplied by f below. The lens formula has no closed inverse, hence the
    // iterations.
    cv::undistortPoints(pixels, ideal, camera_, d, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 1e-10));
    // Starting at 1 means the drawing is never done with a longer focal length than the camera's.
    double reach = 1;  // how far past the frame's half-width the ideal points go
    for (const auto& p : ideal)
      reach = std::max({reach, std::fabs(p.x) * f / (size.width / 2.0), std::fabs(p.y) * f / (size.height / 2.0)});
    // Two percent more than needed, so that reading between pixels at the rim still finds drawn
    // ones.
    const double g = f / (reach * 1.02);
    drawing_ = {g, 0, size.width / 2.0, 0, g, size.height / 2.0, 0, 0, 1};
    lensX_.create(size, CV_32F);
    lensY_.create(size, CV_32F);
    for (int y = 0, i = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x, ++i) {
        // For each pixel of the finished frame this is the place to read in the drawing. The
        // points were taken at pixel centres as x + 0.5, and remap() counts centres as whole
        // numbers, so the half is taken off again.
        lensX_.at<float>(y, x) = float(g * ideal[i].x + size.width / 2.0 - 0.5);
        lensY_.at<float>(y, x) = float(g * ideal[i].y + size.height / 2.0 - 0.5);
      }
  }
  // The background is larger than the frame by this border on every side, giving the shake room. A
  // shake of 1.5 gives 5 pixels, while shakeAt() stays within 1.5.
  const int margin = int(std::ceil(spec_.shake * 2)) + 2;
  background_ = makeBackground(spec_.seed, spec_.frameSize + cv::Size(2 * margin, 2 * margin), spec_.foreignPictures);
  for (const auto& c : spec_.cards) {
    std::vector<Level> chain{{c.picture, 1.0}};
    // A picture 400 wide gets levels of 400, 200, 100, 50 and 25 pixels; the last is the first one
    // not above 32. drawCard() picks among them.
    while (chain.back().picture.cols > 32) {
      cv::Mat down;  // an exact halving: pixel edges stay where they were
      cv::resize(chain.back().picture, down, {}, 0.5, 0.5, cv::INTER_AREA);
      chain.push_back({down, chain.back().scale * 0.5});
    }
    levels_.push_back(std::move(chain));
  }
}

// Maps a point of the card picture, in pixels from its top left corner, to the drawing. It uses
// the drawing's camera, which differs from the real one behind a lens; the remap in render() makes
// up for that.
cv::Matx33d SceneRenderer::homography(int card, double frame) const {
  const SceneCard& c = spec_.cards[card];
  const Pose p = poseAt(c.motion, frame);
  const double s = c.width / c.picture.cols;
  // The card is flat, so z is 0 on it and the third column of the rotation drops out; the
  // translation takes its place.
  const cv::Matx33d rt(p.rotation(0, 0), p.rotation(0, 1), p.translation[0], p.rotation(1, 0), p.rotation(1, 1),
                       p.translation[1], p.rotation(2, 0), p.rotation(2, 1), p.translation[2]);
  // Turns pixels into lengths with the origin at the card's centre. A card 0.10 wide in 400 pixels
  // has s = 0.00025, so x = 0 becomes -0.05 and x = 400 becomes 0.05.
  const cv::Matx33d fromPicture(s, 0, -0.5 * c.width, 0, s, -0.5 * s * c.picture.rows, 0, 0, 1);
  return drawing_ * rt * fromPicture;
}

bool SceneRenderer::distorted() const {
  return std::any_of(spec_.distortion.begin(), spec_.distortion.end(), [](double k) { return k != 0; });
}

// Moves a point from where an ideal camera sees it to where the lens puts it, which is the
// direction the truth needs. The coefficients are in OpenCV's order: k1, k2, p1, p2, k3.
cv::Point2f SceneRenderer::distort(cv::Point2f ideal) const {
  if (!distorted()) return ideal;
  const auto& [k1, k2, p1, p2, k3] = spec_.distortion;
  const double x = (ideal.x - camera_(0, 2)) / camera_(0, 0), y = (ideal.y - camera_(1, 2)) / camera_(1, 1);
  // With k1 = -0.35 and k2 = 0.12, a point at x = 0.5, y = 0 has r2 = 0.25 and radial = 0.92, so
  // it moves inwards to 0.46.
  const double r2 = x * x + y * y, radial = 1 + r2 * (k1 + r2 * (k2 + r2 * k3));
  const double xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x);
  const double yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y;
  return {float(xd * camera_(0, 0) + camera_(0, 2)), float(yd * camera_(1, 1) + camera_(1, 2))};
}

// Gives the corners in the order top left, top right, bottom right, bottom left of the picture
// itself, whichever way the card is turned. Neither shake nor lens is in the result;
// truthCorners() adds them.
std::array<cv::Point2f, 4> projectCorners(const SceneRenderer& r, int card, double frame) {
  const cv::Mat& pic = r.spec().cards[card].picture;
  const SceneCard& c = r.spec().cards[card];
  const Pose p = poseAt(c.motion, frame);
  const double s = c.width / pic.cols;
  const cv::Point2d local[4] = {
      {0, 0}, {double(pic.cols), 0}, {double(pic.cols), double(pic.rows)}, {0, double(pic.rows)}};
  const cv::Matx33d K = r.cameraMatrix();
  std::array<cv::Point2f, 4> out;
  for (int i = 0; i < 4; ++i) {
    const cv::Vec3d X =
        p.rotation * cv::Vec3d((local[i].x - pic.cols / 2.0) * s, (local[i].y - pic.rows / 2.0) * s, 0) + p.translation;
    const cv::Vec3d x = K * X;
    // The depth is divided by without a test. For the truth, render() leaves out cards whose
    // centre is nearer than 0.02 before it asks for corners.
    out[i] = cv::Point2f(float(x[0] / x[2]), float(x[1] / x[2]));
  }
  return out;
}

// The weights 0.6 and 0.4 add up to 1, so neither axis ever leaves the range of plus or minus
// spec_.shake, on which the background's border relies.
cv::Point2d SceneRenderer::shakeAt(double f) const {
  if (spec_.shake <= 0) return {};
  // a sum of incommensurate sines: a hand's tremor without a visible period
  return {spec_.shake * (0.6 * std::sin(f * 0.9) + 0.4 * std::sin(f * 2.3 + 1.0)),
          spec_.shake * (0.6 * std::sin(f * 1.1 + 2.0) + 0.4 * std::sin(f * 1.9))};
}

namespace {

// A card is put down or taken away half-way between two frames: every sub-frame sample of
// its first and last frames shows it, and none of the frames outside, as their truth says.
bool shownAt(const CardMotion& m, double frame) { return frame >= m.first - 0.5 && frame < m.last + 0.5; }

}  // namespace

// Paints one card into the canvas and its number plus one into the mask, where 0 means no card.
// Later cards overwrite earlier ones in both, so the order of the list decides which card lies on
// top.
void SceneRenderer::drawCard(cv::Mat& canvas, cv::Mat& mask, int card, double frame, cv::Point2d shift) const {
  const SceneCard& c = spec_.cards[card];
  if (!shownAt(c.motion, frame)) return;
  // Near or behind the camera the projection blows up or flips, so such a card is left out, with
  // the same limit as in the truth.
  if (poseAt(c.motion, frame).translation[2] < 0.02) return;
  cv::Matx33d H = cv::Matx33d(1, 0, shift.x, 0, 1, shift.y, 0, 0, 1) * homography(card, frame);
  std::vector<cv::Point2f> quad;
  const cv::Point2f pc[4] = {
      {0, 0}, {float(c.picture.cols), 0}, {float(c.picture.cols), float(c.picture.rows)}, {0, float(c.picture.rows)}};
  cv::perspectiveTransform(std::vector<cv::Point2f>(pc, pc + 4), quad, cv::Matx33f(H));
  // The work is limited to the part of the card inside the canvas; a card wholly outside ends
  // here.
  const cv::Rect box = cv::boundingRect(quad) & cv::Rect({}, canvas.size());
  if (box.empty()) return;
  // draw from the pyramid level nearest the seen size, so shrinking does not alias
  const double seen =
      std::max(cv::norm(quad[1] - quad[0]) / c.picture.cols, cv::norm(quad[3] - quad[0]) / c.picture.rows);
  // Goes down while the next smaller picture is still at least as large as the card is seen. For
  // seen = 0.3 the scales 1, 0.5, 0.25 lead to 0.5, so pixels are not stretched and are shrunk by
  // less than half.
  std::size_t level = 0;
  while (level + 1 < levels_[card].size() && levels_[card][level + 1].scale >= seen) ++level;
  const Level& L = levels_[card][level];
  // H maps pixel-edge coordinates; warpPerspective wants pixel centres at integers
  const cv::Matx33d toBox = cv::Matx33d(1, 0, -box.x - 0.5, 0, 1, -box.y - 0.5, 0, 0, 1) * H *
                            cv::Matx33d(1 / L.scale, 0, 0.5 / L.scale, 0, 1 / L.scale, 0.5 / L.scale, 0, 0, 1);
  // This is a view into the canvas. Its size and type match the warp's output, so the card is
  // written in place and the pixels around it stay.
  cv::Mat roi = canvas(box);
  cv::warpPerspective(L.picture, roi, toBox, box.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
  std::vector<cv::Point> ipoly;
  for (const auto& q : quad) ipoly.emplace_back(cvRound(q.x), cvRound(q.y));
  // Filled without smoothing on purpose: a blended edge would hold the number of some other card.
  cv::fillConvexPoly(mask, ipoly, cv::Scalar(card + 1));
  if (c.gloss > 0) {
    // an ellipse of the light's reflection, gliding across and back, soft at its rim
    const double W = c.picture.cols, Hh = c.picture.rows;
    // The ellipse's area, pi * a * b, comes to gloss * W * Hh, so a gloss of 0.25 covers a quarter
    // of the card. The axes stand at 1.3 to 1.
    const double a = std::sqrt(c.gloss * W * Hh / pi * 1.3), b = a / 1.3;
    const cv::Point2d at(W * (0.5 + 0.35 * std::sin(2 * pi * frame / 80.0)),
                         Hh * (0.45 + 0.2 * std::cos(2 * pi * frame / 110.0)));
    std::vector<cv::Point> shine;
    cv::ellipse2Poly(cv::Point(cvRound(at.x), cvRound(at.y)), cv::Size(cvRound(a), cvRound(b)), 30, 0, 360, 10, shine);
    std::vector<cv::Point2f> src(shine.begin(), shine.end()), dst;
    cv::perspectiveTransform(src, dst, cv::Matx33f(H));
    std::vector<cv::Point> poly;
    for (const auto& q : dst) poly.emplace_back(cvRound(q.x - box.x), cvRound(q.y - box.y));
    cv::Mat light(box.size(), CV_8UC3, cv::Scalar::all(0)), inCard(box.size(), CV_8U, cv::Scalar(0));
    cv::fillPoly(light, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar::all(200), cv::LINE_AA);
    // The blur grows with the size at which the card is seen, so the rim looks equally soft near
    // and far.
    cv::GaussianBlur(light, light, {}, std::max(1.0, 0.08 * b * seen));
    // Only now moved to the box's coordinates, since the mask above needed those of the canvas.
    for (auto& p : ipoly) p -= box.tl();
    cv::fillConvexPoly(inCard, ipoly, cv::Scalar(255));
    // The blur spreads light past the card's edge, and a reflection cannot lie on the background,
    // so it is cut off there.
    light.setTo(cv::Scalar::all(0), ~inCard);
    // cv::add stops at 255, so the spot washes out the picture as a real highlight does.
    cv::add(roi, light, roi);
  }
}

// Paints a hand over one card and marks it with 255 in a mask of its own. The label mask stays as
// it was, and render() takes the covered pixels off when it counts what is visible.
void SceneRenderer::drawHand(cv::Mat& canvas, cv::Mat& mask, int card, double frame, cv::Point2d shift) const {
  const SceneCard& c = spec_.cards[card];
  if (c.occlusion <= 0 || frame < c.occludedFrom || frame > c.occludedUntil) return;
  if (!shownAt(c.motion, frame)) return;
  const cv::Matx33d H = cv::Matx33d(1, 0, shift.x, 0, 1, shift.y, 0, 0, 1) * homography(card, frame);
  const double W = c.picture.cols, Hh = c.picture.rows;
  // a palm over the lower part, sliding sideways, and a thumb reaching up
  const double cx = W * (0.5 + 0.2 * std::sin(2 * pi * frame / 70.0));
  std::vector<cv::Point> palm, thumb;
  // The palm is centred on the card's lower edge and half of it hangs below. An occlusion of 0.33
  // makes it reach about 0.35 of the height upwards.
  cv::ellipse2Poly(cv::Point(cvRound(cx), cvRound(Hh)), cv::Size(cvRound(W * 0.62), cvRound(Hh * c.occlusion * 1.05)),
                   0, 0, 360, 10, palm);
  cv::ellipse2Poly(cv::Point(cvRound(cx + W * 0.25), cvRound(Hh * (1 - c.occlusion * 1.2))),
                   cv::Size(cvRound(W * 0.09), cvRound(Hh * 0.16)), -25, 0, 360, 15, thumb);
  const cv::Scalar skin(120, 150, 205);
  for (const auto* shape : {&palm, &thumb}) {
    std::vector<cv::Point2f> src(shape->begin(), shape->end()), dst;
    cv::perspectiveTransform(src, dst, cv::Matx33f(H));
    std::vector<cv::Point> poly;
    for (const auto& q : dst) poly.emplace_back(cvRound(q.x), cvRound(q.y));
    cv::fillPoly(canvas, std::vector<std::vector<cv::Point>>{poly}, skin, cv::LINE_AA);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255));
  }
}

// Applies what happens after the light has passed the lens, in the order of a camera: focus,
// light, exposure steps, noise, compression, grey. Changing the order changes the picture; noise
// added after the JPEG step, for example, would not be compressed.
void SceneRenderer::finish(cv::Mat& image, int frame) const {
  // Seeded by scene and frame, so a frame has the same noise however often and in whichever order
  // frames are rendered.
  cv::RNG rng(spec_.seed * 1000003 + frame * 7 + 1);
  if (spec_.defocus > 0) cv::GaussianBlur(image, image, {}, spec_.defocus);
  cv::Mat f;
  // The steps up to the noise work on floats, so values above 255 or below 0 survive until the
  // single conversion back.
  image.convertTo(f, CV_32F);
  // With a light of 0.3 and a wobble of 0.25 the gain swings between 0.225 and 0.375 once in 90
  // frames.
  const double gain = spec_.light * (1 + spec_.lightWobble * std::sin(2 * pi * frame / 90.0));
  if (spec_.lightGradient > 0) {
    cv::Mat ramp(1, image.cols, CV_32F);
    // A gradient of 0.6 gives 0.7 of the gain at the left edge and nearly 1.3 at the right, with
    // the middle unchanged.
    for (int x = 0; x < image.cols; ++x)
      ramp.at<float>(x) = float(gain * (1 + spec_.lightGradient * (x / double(image.cols) - 0.5)));
    cv::Mat rampImage;
    cv::repeat(ramp, image.rows, 1, rampImage);
    cv::Mat planes[3] = {rampImage, rampImage, rampImage}, ramp3;
    cv::merge(planes, 3, ramp3);
    f = f.mul(ramp3);
  } else {
    f *= gain;
  }
  if (spec_.gainStep > 0) {
    // the exposure walks up and down in steps; the white balance follows a step behind
    static const int walk[] = {0, 1, 2, 1, 0, -1, -2, -1};
    // For a gainStep of 0.2 in the third step, k is 2 and wb is -1: g = 1.44 and w = 0.909, so
    // blue, green and red are multiplied by about 1.31, 1.44 and 1.58. gainEvery must not be zero
    // here, nor the frame negative.
    const int k = walk[(frame / spec_.gainEvery) % 8], wb = walk[(frame / spec_.gainEvery + 3) % 8];
    const double g = std::pow(1 + spec_.gainStep, k), w = std::pow(1 + 0.5 * spec_.gainStep, wb);
    cv::multiply(f, cv::Scalar(g * w, g, g / w), f);
  }
  if (spec_.noise > 0) {
    cv::Mat n(f.size(), f.type());
    rng.fill(n, cv::RNG::NORMAL, 0, spec_.noise);
    f += n;
  }
  f.convertTo(image, CV_8U);
  if (spec_.jpegQuality > 0) {
    std::vector<std::uint8_t> bytes;
    // Encoding and decoding again leaves real JPEG blocks and colour loss in the frame; a quality
    // of 0 skips this.
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, spec_.jpegQuality});
    image = cv::imdecode(bytes, cv::IMREAD_COLOR);
  }
  // The image has one channel from here on, so users of a grey scene must not expect three.
  if (spec_.grey) cv::cvtColor(image, image, cv::COLOR_BGR2GRAY);
}

// Draws the whole scene at one instant. A shake moves the window over the larger background, and
// the cards are shifted the opposite way by the same whole pixels, so everything moves as one.
void SceneRenderer::compose(cv::Mat& canvas, cv::Mat& labels, cv::Mat& hand, double t, const cv::Point2d& shake) const {
  const cv::Size size = spec_.frameSize;
  const int margin = (background_.cols - size.width) / 2;
  // With a margin of 5 and a shake of 1.4 the window starts at 6 and the cards move by -1. The
  // clamp keeps the window inside the background.
  const cv::Point offset(std::clamp(margin + cvRound(shake.x), 0, 2 * margin),
                         std::clamp(margin + cvRound(shake.y), 0, 2 * margin));
  // Copied, because the cards are painted into it and the background is used again for every
  // sample.
  canvas = background_(cv::Rect(offset, size)).clone();
  labels = cv::Mat(size, CV_8U, cv::Scalar(0));
  hand = cv::Mat(size, CV_8U, cv::Scalar(0));
  const cv::Point2d cardShift(offset.x - margin, offset.y - margin);
  for (int c = 0; c < int(spec_.cards.size()); ++c) drawCard(canvas, labels, c, t, -cardShift);
  // A second pass, so that a hand lies over all cards and not only over those before its own.
  for (int c = 0; c < int(spec_.cards.size()); ++c) drawHand(canvas, hand, c, t, -cardShift);
}

// Finds where a card's corners appear in the finished frame: projected, shifted by the shake, then
// bent by the lens.
std::array<cv::Point2f, 4> SceneRenderer::truthCorners(int card, int frame, cv::Point2f shift) const {
  std::array<cv::Point2f, 4> out = projectCorners(*this, card, frame);
  if (spec_.rowDelay > 0)
    // each corner where it was when its row was exposed
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) {
        const double row = std::clamp(double(out[i].y) / spec_.frameSize.height, 0.0, 1.0);
        // The time of a corner depends on its row, and its row on the time, so the two are settled
        // in three rounds. A corner at half the height with a delay of 0.9 is taken 0.45 frames
        // later.
        out[i] = projectCorners(*this, card, frame + spec_.rowDelay * row)[i];
      }
  for (auto& p : out) p = distort(p + shift);
  return out;
}

// Averages several instants of the exposure into one image, bends it by the lens, passes it to
// finish(), and then lists the truth for the frame's nominal time.
SceneFrame SceneRenderer::render(int frame) const {
  const cv::Size size = spec_.frameSize;
  const int margin = (background_.cols - size.width) / 2;
  // sub-frame samples over the exposure, as many as the fastest corner needs
  int samples = 1;
  if (spec_.exposure > 0) {
    // The cards' own movement and the shake are compared separately; the larger one sets the
    // number of samples.
    double fastest = cv::norm(shakeAt(frame + spec_.exposure / 2) - shakeAt(frame - spec_.exposure / 2));
    for (int c = 0; c < int(spec_.cards.size()); ++c) {
      const auto a = projectCorners(*this, c, frame - spec_.exposure / 2),
                 b = projectCorners(*this, c, frame + spec_.exposure / 2);
      for (int i = 0; i < 4; ++i) fastest = std::max(fastest, double(cv::norm(a[i] - b[i])));
    }
    // One sample for every 1.5 pixels of movement, so the blur shows no separate copies: 6 pixels
    // take 4 samples, and 30 stop at the limit of 12.
    samples = std::clamp(int(std::ceil(fastest / 1.5)), 1, 12);
  }
  // a rolling shutter exposes bands of rows one after another
  const int bands = spec_.rowDelay > 0 ? std::max(8, size.height / 16) : 1;
  cv::Mat sum, labels, hand;
  for (int s = 0; s < samples; ++s) {
    // The samples run from the start to the end of the exposure, both included: 0.4 with three
    // samples gives -0.2, 0 and 0.2. A single sample is handled apart because samples - 1 would be
    // zero.
    const double t = samples == 1 ? frame : frame - spec_.exposure / 2 + spec_.exposure * s / (samples - 1);
    cv::Mat canvas, cardMask, handMask;
    for (int band = 0; band < bands; ++band) {
      // Both limits come from the same formula, so bands join without gap or overlap even if the
      // height does not divide evenly.
      const int y0 = band * size.height / bands, y1 = (band + 1) * size.height / bands;
      // The band is shown as of its middle row. The full scene is composed for each band, so the
      // cost grows with bands times samples.
      const double when = t + spec_.rowDelay * (0.5 * (y0 + y1)) / size.height;
      cv::Mat c, l, h;
      compose(c, l, h, when, shakeAt(when));
      if (bands == 1) {
        canvas = c, cardMask = l, handMask = h;
        break;
      }
      if (canvas.empty()) canvas = c, cardMask = l, handMask = h;
      const cv::Rect rows(0, y0, size.width, y1 - y0);
      // Only this band's rows are taken from the scene of its own time; the rest of the canvas
      // belongs to other bands.
      c(rows).copyTo(canvas(rows));
      l(rows).copyTo(cardMask(rows));
      h(rows).copyTo(handMask(rows));
    }
    if (samples == 1) {
      sum = canvas;
    } else {
      // Sums go into floats, since a few 8-bit frames would overflow a byte.
      if (sum.empty()) sum = cv::Mat(size, CV_32FC3, cv::Scalar::all(0));
      cv::accumulate(canvas, sum);
    }
    // Labels are numbers and cannot be averaged, so the sample at or just after the middle stands
    // for the frame. With one sample that is the first.
    if (s == samples / 2) {
      labels = cardMask;
      hand = handMask;
    }
  }
  SceneFrame out;
  if (samples == 1) out.image = sum;
  else sum.convertTo(out.image, CV_8U, 1.0 / samples);
  if (distorted()) {
    cv::remap(out.image, out.image, lensX_, lensY_, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    // Nearest neighbour keeps the labels whole; a blend of cards 1 and 3 would read as card 2.
    cv::remap(labels, labels, lensX_, lensY_, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    cv::remap(hand, hand, lensX_, lensY_, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
  }
  // After the lens, because noise and compression belong to the sensor and must not be bent with
  // the picture.
  finish(out.image, frame);
  // the truth at the frame's own time, with the shake of that moment
  const cv::Point2d shift = shakeAt(frame);
  // Rounded and clamped exactly as in compose(), so the truth carries the whole-pixel shift that
  // was drawn and not the finer value of shakeAt().
  const cv::Point2f shiftF(float(-(std::clamp(margin + cvRound(shift.x), 0, 2 * margin) - margin)),
                           float(-(std::clamp(margin + cvRound(shift.y), 0, 2 * margin) - margin)));
  const std::vector<cv::Point2f> frameRect{
      {0, 0}, {float(size.width), 0}, {float(size.width), float(size.height)}, {0, float(size.height)}};
  for (int c = 0; c < int(spec_.cards.size()); ++c) {
    const CardMotion& m = spec_.cards[c].motion;
    // For whole frames this agrees with shownAt(), whose half-frame limits matter only for samples
    // in between.
    if (frame < m.first || frame > m.last || poseAt(m, frame).translation[2] < 0.02) continue;
    CardTruth t;
    t.card = c;
    t.target = spec_.cards[c].target;
    t.corners = truthCorners(c, frame, shiftF);
    std::vector<cv::Point2f> quad(t.corners.begin(), t.corners.end()), clipped;
    const double area = polygonArea(quad);
    // A card seen edge-on has almost no area; leaving it out also protects the divisions below.
    if (area <= 1) continue;
    cv::intersectConvexConvex(quad, frameRect, clipped);
    t.inFrame = polygonArea(clipped) / area;
    if (t.inFrame <= 0) continue;
    t.area = area;
    cv::Mat mine = (labels == c + 1) & (hand == 0);
    // The share is of the full outline, so what lies outside the frame, under another card or
    // under a hand all lowers it. Counted pixels can slightly exceed the exact area, hence the
    // limit of 1.
    t.visible = std::min(1.0, cv::countNonZero(mine) / area);
    out.cards.push_back(t);
  }
  return out;
}

// The value of the enum is the index, so the names must stand in the enum's order and a new case
// needs its name at the same place.
const char* caseName(Case c) {
  static const char* names[] = {"still",    "handheld", "tilt60",  "small",   "dim",    "fast",
                                "occluded", "six",      "leaving", "joining", "table",  "lens",
                                "rolling",  "mjpeg",    "hunting", "noisy",   "glossy", "empty"};
  return names[int(c)];
}

namespace {

// A card facing the camera at distance z covers (f w / z) (f h / z) pixels; at these
// distances a 10 x 12.5 cm card covers 10 % of a 640 x 480 frame through a 60 degree lens,
// facing it or, at 0.25 m, tilted 60 degrees.
constexpr double tenPercent = 0.35, tenPercentAt60 = 0.25;

// at() throws when there are too few pictures: Leaving needs two, Joining five and Six six. The
// target is the picture's index, so two cards may share one.
SceneCard held(const std::vector<cv::Mat>& pictures, int target, cv::Vec3d centre) {
  SceneCard c;
  c.picture = pictures.at(target);
  c.target = target;
  c.motion.centre = centre;
  return c;
}

}  // namespace

// Sets the common noise, compression, shake and exposure first, and each case then changes what it
// is about. The frame numbers in a case are absolute.
SceneSpec makeCase(Case kind, const std::vector<cv::Mat>& pictures, std::uint64_t seed) {
  SceneSpec s;
  s.seed = seed;
  s.noise = 3;
  s.jpegQuality = 85;
  s.shake = 1.5;
  s.exposure = 0.4;
  switch (kind) {
    case Case::Still: {
      SceneCard c = held(pictures, 0, {0.02, -0.01, 0.30});
      c.motion.tilt = 15;
      c.motion.tiltAxis = 30;
      c.motion.roll = 5;
      s.cards.push_back(c);
      s.shake = 0;
      s.noise = 4;
      break;
    }
    case Case::Handheld:
    case Case::Occluded:
    case Case::Dim: {
      SceneCard c = held(pictures, 0, {0, 0, 0.30});
      // In dim light the card moves at 0.6 of the handheld sway, while the light, noise and
      // exposure below get worse.
      const double sway = kind == Case::Dim ? 0.6 : 1.0;
      c.motion.wobble = cv::Vec3d(0.025, 0.02, 0.03) * sway;
      c.motion.wobblePeriod = 60;
      c.motion.tilt = 20;
      c.motion.tiltWobble = 20;
      c.motion.tiltAxis = 30;
      c.motion.rollSpeed = 0.3;
      if (kind == Case::Occluded) c.occlusion = 0.33;
      s.cards.push_back(c);
      if (kind == Case::Dim) {
        s.light = 0.3;
        s.lightGradient = 0.6;
        s.lightWobble = 0.25;
        s.noise = 5;
        s.exposure = 0.6;
        s.jpegQuality = 80;
      }
      break;
    }
    case Case::Tilt60: {
      SceneCard c = held(pictures, 0, {0, 0, tenPercentAt60});
      c.motion.wobble = {0.01, 0.01, 0.005};
      c.motion.tilt = 57;
      c.motion.tiltWobble = 3;
      c.motion.tiltAxis = 70;
      c.motion.roll = 10;
      s.cards.push_back(c);
      break;
    }
    case Case::Small: {
      SceneCard c = held(pictures, 0, {0, 0, tenPercent});
      c.motion.wobble = {0.03, 0.02, 0};
      c.motion.tiltWobble = 8;
      c.motion.tiltAxis = 120;
      s.cards.push_back(c);
      break;
    }
    case Case::Fast: {
      SceneCard c = held(pictures, 0, {0, 0, 0.32});
      c.motion.wobble = {0.06, 0.04, 0.03};
      c.motion.wobblePeriod = 40;
      c.motion.tilt = 15;
      c.motion.tiltWobble = 15;
      s.cards.push_back(c);
      s.exposure = 0.8;
      break;
    }
    case Case::Six: {
      for (int i = 0; i < 6; ++i) {
        // Three columns 0.13 apart and two rows 0.15 apart: i = 4 lands at (0, 0.075). Periods,
        // tilts and rolls differ by card so that the six do not move in step.
        SceneCard c = held(pictures, i, {-0.13 + 0.13 * (i % 3), -0.075 + 0.15 * (i / 3), 0.40});
        c.motion.wobble = {0.008, 0.006, 0.01};
        c.motion.wobblePeriod = 50 + 7 * i;
        c.motion.tilt = 10 + 4 * i;
        c.motion.tiltAxis = 35 * i;
        c.motion.roll = -8 + 3 * i;
        s.cards.push_back(c);
      }
      break;
    }
    case Case::Leaving: {
      // Moves 0.004 a frame, so apart from sway it passes the middle between frames 87 and 88 and
      // is at 0.45, far outside the view, by frame 200.
      SceneCard a = held(pictures, 0, {-0.35, 0, 0.32});  // slides in from the left and out on the right
      a.motion.velocity = {0.004, 0, 0};
      a.motion.last = 200;
      SceneCard b = held(pictures, 1, {0.03, 0.02, 0.30});  // shown, then taken away at once
      b.motion.wobble = {0.01, 0.01, 0.01};
      b.motion.first = 60;
      b.motion.last = 150;
      // It has the target of the first card but an index of its own, so QualityMeter times its
      // being found afresh.
      SceneCard back = held(pictures, 0, {0, 0, 0.30});  // the first card again
      back.motion.first = 230;
      back.motion.wobble = {0.015, 0.01, 0.01};
      s.cards = {a, b, back};
      break;
    }
    case Case::Joining: {
      SceneCard a = held(pictures, 0, {-0.06, 0, 0.30});  // followed all along, on the left
      a.motion.wobble = {0.01, 0.01, 0.01};
      a.motion.tilt = 15;
      a.motion.tiltWobble = 10;
      a.motion.rollSpeed = 0.1;
      s.cards.push_back(a);
      // on the right, one after another: small, tilted 60 degrees, turned, sliding in;
      // they arrive at every phase of a look every few frames
      SceneCard small = held(pictures, 1, {0.08, 0.02, tenPercent});
      small.motion.wobble = {0.005, 0.005, 0};
      small.motion.first = 40;
      small.motion.last = 100;
      SceneCard tilted = held(pictures, 2, {0.06, 0, tenPercentAt60});
      tilted.motion.tilt = 57;
      tilted.motion.tiltAxis = 90;
      tilted.motion.first = 130;
      tilted.motion.last = 190;
      SceneCard turned = held(pictures, 3, {0.09, -0.02, tenPercent});
      turned.motion.roll = 30;
      turned.motion.first = 220;
      turned.motion.last = 260;
      SceneCard sliding = held(pictures, 4, {0.30, 0.01, tenPercent});
      sliding.motion.velocity = {-0.005, 0, 0};
      sliding.motion.first = 262;
      // poseAt() counts velocity from frame 0, not from first. Moving the centre to 1.61 makes it
      // arrive at 0.30 at frame 262, when the card appears.
      sliding.motion.centre -= 262.0 * sliding.motion.velocity;  // where it is at frame 0
      s.cards.insert(s.cards.end(), {small, tilted, turned, sliding});
      break;
    }
    case Case::Table: {
      // a child's layout: rows of cards two centimetres apart, the camera 33 cm above them (a card is a tenth of the
      // frame) sweeping along the rows and drifting across them; all move together
      constexpr int columns = 7;
      for (int i = 0; i < int(pictures.size()); ++i) {
        // Steps of 0.12 and 0.15 with the middle column at 0. Subtracting 1.5 centres four rows,
        // that is 28 pictures: the first lies at (-0.36, -0.225) and the last at (0.36, 0.225).
        SceneCard c = held(pictures, i, {0.12 * (i % columns - 3), 0.15 * (i / columns - 1.5), 0.33});
        c.motion.wobble = {0.25, 0.12, 0.02};
        c.motion.wobblePeriod = 300;
        c.motion.tilt = 8;
        c.motion.tiltAxis = 20;
        c.motion.roll = 4;
        s.cards.push_back(c);
      }
      s.foreignPictures = false;
      break;
    }
    case Case::Lens: {
      // a 78 degree webcam: the card swings out to where the lens bends most
      SceneCard c = held(pictures, 0, {0, 0, 0.25});
      c.motion.wobble = {0.08, 0.05, 0.02};
      c.motion.wobblePeriod = 90;
      c.motion.tilt = 15;
      c.motion.tiltWobble = 10;
      c.motion.rollSpeed = 0.2;
      s.cards.push_back(c);
      s.fovDegrees = 78;
      s.distortion = {-0.35, 0.12, 0, 0, 0};
      break;
    }
    case Case::Rolling: {
      // a pan back and forth of up to 15 pixels a frame: the card leans by some 6 pixels
      SceneCard c = held(pictures, 0, {0, 0, 0.30});
      // The greatest speed is 0.08 * 2 * pi / 60, about 0.0084 a frame, which at a distance of
      // 0.30 and a focal length of 554 is some 15 pixels.
      c.motion.wobble = {0.08, 0.01, 0.01};
      c.motion.wobblePeriod = 60;
      c.motion.tilt = 10;
      s.cards.push_back(c);
      s.rowDelay = 0.9;  // 30 ms at 30 frames a second
      s.shake = 0;
      s.exposure = 0.2;
      break;
    }
    case Case::Mjpeg:
    case Case::Hunting:
    case Case::Noisy:
    case Case::Glossy: {
      SceneCard c = held(pictures, 0, {0, 0, 0.30});
      c.motion.wobble = {0.02, 0.015, 0.02};
      c.motion.wobblePeriod = 70;
      c.motion.tilt = 20;
      c.motion.tiltWobble = 15;
      c.motion.tiltAxis = 60;
      c.motion.rollSpeed = 0.2;
      if (kind == Case::Glossy) c.gloss = 0.25;
      s.cards.push_back(c);
      if (kind == Case::Mjpeg) s.jpegQuality = 50;
      if (kind == Case::Hunting) s.gainStep = 0.2;
      if (kind == Case::Noisy) {
        s.noise = 6;
        s.light = 0.5;
      }
      break;
    }
    // No cards at all: whatever the tracker reports on these frames is counted as wrong.
    case Case::Empty: s.shake = 3; break;
  }
  return s;
}

// Shake and defocus are in pixels and grow with the width: from 640 to 1280 a shake of 1.5 becomes
// 3. The view angle is kept, so a card fills the same share of the width.
SceneSpec atSize(SceneSpec spec, cv::Size frame) {
  const double k = double(frame.width) / spec.frameSize.width;
  spec.frameSize = frame;
  spec.shake *= k;
  spec.defocus *= k;
  return spec;
}

// Must be called once per frame and in order, since waiting times and stillness are measured by
// the number of calls.
void QualityMeter::add(const SceneFrame& truth, const std::vector<Reported>& reported) {
  std::vector<bool> explained(reported.size(), false);
  // the cards with the most pixels in view, when only so many can be followed
  std::vector<double> shown;
  for (const CardTruth& t : truth.cards) shown.push_back(t.visible * t.area);
  std::vector<double> ranked = shown;
  std::sort(ranked.begin(), ranked.end(), std::greater<>());
  const double frameArea = truth.image.empty() ? 1.0 : double(truth.image.total());
  for (std::size_t k = 0; k < truth.cards.size(); ++k) {
    const CardTruth& t = truth.cards[k];
    if (int(cameIntoView_.size()) <= t.card) {
      cameIntoView_.resize(t.card + 1, -1);
      lastTruth_.resize(t.card + 1);
      still_.resize(t.card + 1);
    }
    // With a limit, a card must cover the least share and have more visible pixels than the first
    // one beyond the limit. Ties at that place all drop out: for a limit of 2 and 900, 500, 500
    // pixels only the 900 counts. Without a limit, three quarters in the frame and half visible
    // are enough.
    const bool inView = mostInView_ > 0 ? shown[k] >= minShare_ * frameArea &&
                                              (int(ranked.size()) <= mostInView_ || shown[k] > ranked[mostInView_])
                                        : t.inFrame >= 0.75 && t.visible >= 0.5;
    const Reported* mine = nullptr;
    for (std::size_t i = 0; i < reported.size(); ++i)
      if (reported[i].target == t.target) {
        // If a target is reported twice the last one is measured, yet both count as explained.
        mine = &reported[i];
        explained[i] = true;
      }
    const double error = mine ? cornerError(mine->corners, t.corners) : 0;
    // A report far from the card is wrong even while the card is not in view, where it could not
    // have added to framesTracked.
    if (mine && error > wrongAfter_) ++q_.wrongReports;
    if (!inView) {
      // The entry is -1 while out of view, the frame of arrival while waiting, and -2 once found.
      // Leaving the view resets it, so each return is timed again, but losing and regaining a card
      // in view is not.
      cameIntoView_[t.card] = -1;
    } else {
      if (cameIntoView_[t.card] == -1) cameIntoView_[t.card] = frame_;
      ++q_.framesInView;
      seen_.insert(t.card);
      if (mine && error <= wrongAfter_) {
        ++q_.framesTracked;
        followed_.insert(t.card);
        errorSum_ += error;
        if (cameIntoView_[t.card] >= 0) {
          const int after = frame_ - cameIntoView_[t.card];
          q_.worstFoundAfter = std::max(q_.worstFoundAfter, after);
          foundAfterSum_ += after;
          ++foundCount_;
          cameIntoView_[t.card] = -2;
        }
      }
    }
    const bool still = frame_ > 0 && cornerError(lastTruth_[t.card], t.corners) < 1e-3;
    // Reports count towards jitter only while the true card stands still, and not in the first ten
    // frames, which are left for settling.
    if (still && mine && frame_ >= 10) still_[t.card].push_back(mine->corners);
    lastTruth_[t.card] = t.corners;
  }
  for (std::size_t i = 0; i < reported.size(); ++i)
    if (!explained[i]) ++q_.wrongReports;
  ++frame_;
}

// Works on a copy of the running totals, so it can be asked for in between and more frames added
// later. Means over nothing are 0.
Quality QualityMeter::result() const {
  Quality q = q_;
  q.meanError = q.framesTracked ? errorSum_ / q.framesTracked : 0;
  q.meanFoundAfter = foundCount_ ? double(foundAfterSum_) / foundCount_ : 0;
  // A card is put into followed_ only after it was put into seen_, so the difference cannot be
  // negative.
  q.neverFound = int(seen_.size() - followed_.size());
  double sum = 0;
  int n = 0;
  for (const auto& reports : still_) {
    // A single report has no spread and would only pull the result towards zero.
    if (reports.size() < 2) continue;
    for (int c = 0; c < 4; ++c) {
      cv::Point2d mean(0, 0);
      for (const auto& r : reports) mean += cv::Point2d(r[c]);
      mean *= 1.0 / reports.size();
      for (const auto& r : reports) {
        // Measured from the corner's own mean, so a steady offset from the truth is not jitter:
        // reports at 10 and 12 have the mean 11 and an rms of 1.
        const cv::Point2d d = cv::Point2d(r[c]) - mean;
        sum += d.dot(d);
        ++n;
      }
    }
  }
  q.jitterRms = n ? std::sqrt(sum / n) : 0;
  return q;
}

// Writes the pictures and the list that names them, and returns the list's path. There must be at
// least as many names as pictures, and equal names would overwrite each other's file.
std::filesystem::path writeTargets(const std::filesystem::path& folder, const std::vector<cv::Mat>& pictures,
                                   const std::vector<std::string>& names, double size) {
  std::filesystem::create_directories(folder);
  nlohmann::json list = {{"targets", nlohmann::json::array()}};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string file = names[i] + ".jpg";
    cv::imwrite((folder / file).string(), pictures[i], {cv::IMWRITE_JPEG_QUALITY, 92});
    list["targets"].push_back({{"name", names[i]}, {"meta", file}, {"size", size}});
  }
  const auto path = folder / "targets.json";
  // The stream is a temporary and closes at the end of this statement, so the list is complete
  // when the path is returned.
  std::ofstream(path) << list.dump(2);
  return path;
}

void drawCorners(cv::Mat& image, const std::array<cv::Point2f, 4>& corners, const cv::Scalar& colour) {
  for (int i = 0; i < 4; ++i) cv::line(image, corners[i], corners[(i + 1) % 4], colour, 2, cv::LINE_AA);
  // The dot marks corner 0, so a card found upside down can be told from one found upright.
  cv::circle(image, corners[0], 5, colour, cv::FILLED, cv::LINE_AA);
}

// The mean distance between corners of the same index. The order counts: a right outline with its
// corners turned by one place gives a large error. Four corners each off by (3, 4) give 5.
double cornerError(const std::array<cv::Point2f, 4>& a, const std::array<cv::Point2f, 4>& b) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) sum += cv::norm(a[i] - b[i]);
  return sum / 4;
}

}  // namespace cards
