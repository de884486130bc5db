/*
 * Builds a TargetModel from one picture and keeps it as a cache file. buildTargetModel scales the
 * picture to model pixels, then warps it into each view of views(), finds ORB features there and
 * appends them, mapped back to model pixels, to one shared list; track points, thumbnail and
 * smaller pictures follow. contentKey derives a name from the picture's bytes and the build
 * settings. saveTargetModel and loadTargetModel must agree on one field order. Row i of the
 * descriptors belongs to points[i], and the file depends on that, since it stores a single count
 * for both.
 */
#include "platform/opencv/target_model.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/files.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Bumping this invalidates every cached model: it is part of the key.
constexpr const char* buildVersion = "sorvik-target-model-8";

struct View {
  double tilt;   // 1 / cos of the tilt angle
  double angle;  // degrees, the direction of the tilt
  // How many ORB is asked for in this view; a picture with few corners gives fewer.
  int features;
  double scale = 1;  // the picture shrunk first: a card seen small has its own corners
};

// The view sphere up to 60 degrees as ASIFT samples it, but denser in longitude (ORB
// tolerates a wrong squeeze direction less than SIFT): tilts of 45 and 60 degrees in
// steps of 36 and 18 degrees.
std::vector<View> views() {
  std::vector<View> v{{1.0, 0, 500}, {1.0, 0, 250, 0.5}};
  // Five directions at 45 degrees and ten at 60. They stop short of 180 because a squeeze along
  // 180 degrees is the one along 0 again; the 1e-6 keeps a rounding error in `a` from adding it.
  for (auto [t, step] : {std::pair{std::sqrt(2.0), 36.0}, std::pair{2.0, 18.0}})
    for (double a = 0; a < 180 - 1e-6; a += step) v.push_back({t, a, 120});
  // Four more at half size make 2 + 5 + 10 + 4 = 21 views, asking for 500 + 250 + 1800 + 320 =
  // 2870 features in total, well under the 65536 points that loadTargetModel accepts.
  for (double a = 0; a < 180 - 1e-6; a += 45) v.push_back({2.0, a, 80, 0.5});
  return v;
}

// The view `v` of `grey`, and the affine map from model pixels (centres) to view pixels.
cv::Mat synthesise(const cv::Mat& grey, const View& v, cv::Matx23d& toView, cv::Mat& mask) {
  // Without a tilt the view is the input itself: the returned Mat shares its pixels, the map is
  // the identity and the whole picture may hold features.
  if (v.tilt == 1.0) {
    toView = {1, 0, 0, 0, 1, 0};
    mask = cv::Mat(grey.size(), CV_8U, cv::Scalar(255));
    return grey;
  }
  const cv::Point2f centre(grey.cols / 2.0f, grey.rows / 2.0f);
  cv::Matx23d rot = cv::getRotationMatrix2D(centre, v.angle, 1.0);
  const cv::Rect2f box = cv::RotatedRect(centre, cv::Size2f(grey.size()), float(v.angle)).boundingRect2f();
  // Moves the turned picture's centre to the centre of its bounding box, or its corners would be
  // cut off. A 400x300 picture turned by 90 degrees needs 300x400: its centre (200, 150) is
  // shifted by (-50, 50) to (150, 200).
  rot(0, 2) += box.width / 2 - centre.x;
  rot(1, 2) += box.height / 2 - centre.y;
  const cv::Size rotated(int(std::ceil(box.width)), int(std::ceil(box.height)));
  cv::Mat turned, view;
  cv::warpAffine(grey, turned, rot, rotated, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  // anti-aliasing along the squeezed direction, as ASIFT does
  const double sigma = 0.8 * std::sqrt(v.tilt * v.tilt - 1);
  // The kernel is one pixel high, so only x, the direction about to be squeezed, is blurred. Its
  // width covers three sigma on both sides and is odd, as OpenCV requires: tilt 2 gives sigma 1.39
  // and 2 * 5 + 1 = 11 pixels.
  cv::GaussianBlur(turned, turned, cv::Size(2 * int(std::ceil(3 * sigma)) + 1, 1), sigma, 0.01);
  cv::resize(turned, view, cv::Size(int(std::round(rotated.width / v.tilt)), rotated.height), 0, 0, cv::INTER_LINEAR);
  // Taken from the rounded width, not from 1 / tilt, so that the map matches the pixels resize
  // really made.
  const double sx = double(view.cols) / rotated.width;
  // cv::resize lines up pixel edges, while this map works on pixel centres: x goes to (x + 0.5) *
  // sx - 0.5. With sx = 0.5, centre 1 lands on 0.25, not on 0.5.
  const cv::Matx33d squeeze(sx, 0, 0.5 * sx - 0.5, 0, 1, 0, 0, 0, 1);
  const cv::Matx33d r3(rot(0, 0), rot(0, 1), rot(0, 2), rot(1, 0), rot(1, 1), rot(1, 2), 0, 0, 1);
  const cv::Matx33d all = squeeze * r3;
  toView = {all(0, 0), all(0, 1), all(0, 2), all(1, 0), all(1, 1), all(1, 2)};
  // features only inside the picture, away from its edge, where the view is undefined
  const cv::Point2f centreView(float(all(0, 0) * centre.x + all(0, 1) * centre.y + all(0, 2)),
                               float(all(1, 0) * centre.x + all(1, 1) * centre.y + all(1, 2)));
  std::vector<cv::Point> outline;
  for (const cv::Point2f c :
       {cv::Point2f(0, 0), cv::Point2f(float(grey.cols - 1), 0),
        cv::Point2f(float(grey.cols - 1), float(grey.rows - 1)), cv::Point2f(0, float(grey.rows - 1))}) {
    cv::Point2f p(float(all(0, 0) * c.x + all(0, 1) * c.y + all(0, 2)),
                  float(all(1, 0) * c.x + all(1, 1) * c.y + all(1, 2)));
    const cv::Point2f in = p - centreView;
    // Pulls the corner 4 view pixels towards the centre, so that the edge between picture and
    // black border is not taken for a feature. The lower bound of 1 avoids a division by zero.
    p -= in * float(4.0 / std::max(1.0, cv::norm(in)));
    outline.emplace_back(cvRound(p.x), cvRound(p.y));
  }
  mask = cv::Mat(view.size(), CV_8U, cv::Scalar(0));
  cv::fillConvexPoly(mask, outline, cv::Scalar(255));
  return view;
}

// Appends the features of one view to `m`. Points and descriptors grow together here and must stay
// in step; a view without features adds to neither.
void addViewFeatures(const cv::Mat& grey, const View& v, TargetModel& m) {
  cv::Matx23d toView;
  cv::Mat mask, source = grey;
  if (v.scale != 1) cv::resize(grey, source, {}, v.scale, v.scale, cv::INTER_AREA);
  const cv::Mat view = synthesise(source, v, toView, mask);
  if (v.scale != 1) {  // model pixel centres to the shrunk picture's, then on to the view
    const double s = double(source.cols) / grey.cols;
    // The same centre-to-centre form as the squeeze in synthesise(). It is applied first, so
    // `toView` again starts from full-size model pixels and its inverse below leads straight back
    // to them.
    const cv::Matx33d shrink(s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1);
    const cv::Matx33d all =
        cv::Matx33d(toView(0, 0), toView(0, 1), toView(0, 2), toView(1, 0), toView(1, 1), toView(1, 2), 0, 0, 1) *
        shrink;
    toView = {all(0, 0), all(0, 1), all(0, 2), all(1, 0), all(1, 1), all(1, 2)};
  }
  // The plain full-size view gets 7 pyramid levels, reaching a shrink of 1.3^6 = 4.8; the others
  // get 4, reaching 1.3^3 = 2.2. Comparing pairs (the 2) yields the 32-byte rows that
  // loadTargetModel assumes.
  auto orb =
      cv::ORB::create(v.features, 1.3f, v.tilt == 1.0 && v.scale == 1 ? 7 : 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
  std::vector<cv::KeyPoint> keys;
  cv::Mat desc;
  orb->detectAndCompute(view, mask, keys, desc);
  // Leaves before the join below, which needs a descriptor matrix with the same columns as the
  // rows already there.
  if (keys.empty()) return;
  cv::Matx23d back;
  cv::invertAffineTransform(toView, back);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const cv::Point2f& p = keys[i].pt;
    const cv::Point2f q(float(back(0, 0) * p.x + back(0, 1) * p.y + back(0, 2)),
                        float(back(1, 0) * p.x + back(1, 1) * p.y + back(1, 2)));
    m.points.emplace_back(q.x + 0.5f, q.y + 0.5f);  // centres to edges
  }
  if (m.descriptors.empty()) m.descriptors = desc;
  else cv::vconcat(m.descriptors, desc, m.descriptors);
}

// Looks for corners in the half-size picture, at most 160 and at least 7 pixels apart there, which
// is 14 model pixels.
void addTrackPoints(const cv::Mat& grey, TargetModel& m) {
  cv::Mat half;
  cv::resize(grey, half, {}, 0.5, 0.5, cv::INTER_AREA);
  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(half, corners, 160, 0.02, 7, cv::noArray(), 5);
  const float marginX = 0.03f * grey.cols, marginY = 0.03f * grey.rows;
  for (const auto& c : corners) {
    // From a half-size pixel centre to model pixel edges: corner 10 becomes (10 + 0.5) * 2 = 21.
    // Points within 3% of a border are dropped, 12 pixels on a side of 400.
    const cv::Point2f p((c.x + 0.5f) * 2, (c.y + 0.5f) * 2);
    if (p.x > marginX && p.y > marginY && p.x < grey.cols - marginX && p.y < grey.rows - marginY)
      m.trackPoints.push_back(p);
  }
}

// Copies the bytes of `v` as they lie in memory, so T must be a plain value, and the file has this
// machine's byte order. get() is the inverse and is false on a short read.
template <typename T>
void put(std::ostream& out, const T& v) {
  out.write(reinterpret_cast<const char*>(&v), sizeof v);
}
template <typename T>
bool get(std::istream& in, T& v) {
  return bool(in.read(reinterpret_cast<char*>(&v), sizeof v));
}

// For one-byte grey images only: the byte count is the pixel count. A Mat with gaps between its
// rows is cloned first, since the pixels are written as one block.
void putImage(std::ostream& out, const cv::Mat& image) {
  put(out, std::int32_t(image.cols));
  put(out, std::int32_t(image.rows));
  const cv::Mat c = image.isContinuous() ? image : image.clone();
  out.write(reinterpret_cast<const char*>(c.data), std::streamsize(c.total()));
}
bool getImage(std::istream& in, cv::Mat& image, int limit) {
  std::int32_t w = 0, h = 0;
  // The size is checked before memory is taken for it, so a damaged header cannot cause a huge
  // allocation.
  if (!get(in, w) || !get(in, h) || w <= 0 || h <= 0 || w > limit || h > limit) return false;
  image.create(h, w, CV_8U);
  return bool(in.read(reinterpret_cast<char*>(image.data), std::streamsize(image.total())));
}

void putPoints(std::ostream& out, const std::vector<cv::Point2f>& pts) {
  put(out, std::uint32_t(pts.size()));
  out.write(reinterpret_cast<const char*>(pts.data()), std::streamsize(pts.size() * sizeof(cv::Point2f)));
}
bool getPoints(std::istream& in, std::vector<cv::Point2f>& pts, std::uint32_t limit) {
  std::uint32_t n = 0;
  // `limit` bounds the allocation: 65536 points of 8 bytes are 512 KiB.
  if (!get(in, n) || n > limit) return false;
  pts.resize(n);
  return bool(in.read(reinterpret_cast<char*>(pts.data()), std::streamsize(n * sizeof(cv::Point2f))));
}

constexpr std::array<char, 4> magic = {'S', 'V', 'T', 'M'};
// Raise this when the order or type of a stored field changes; loadTargetModel refuses any other
// number.
constexpr std::uint32_t format = 2;

}  // namespace

cv::Mat modelImage(const cv::Mat& picture) {
  cv::Mat grey;
  if (picture.channels() == 1) grey = picture;
  else if (picture.channels() == 4) cv::cvtColor(picture, grey, cv::COLOR_BGRA2GRAY);
  else cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  // A 1600x1200 picture gets scale 0.25 and becomes 400x300; a smaller one is enlarged. The
  // picture must not be empty, as its longer side is the divisor.
  const double scale = double(TargetModel::side) / std::max(grey.cols, grey.rows);
  const cv::Size size(std::max(1, int(std::lround(grey.cols * scale))),
                      std::max(1, int(std::lround(grey.rows * scale))));
  cv::Mat out;
  cv::resize(grey, out, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
  return out;
}

cv::Mat makeThumb(const cv::Mat& modelGrey) {
  const double scale = double(TargetModel::thumbSide) / std::max(modelGrey.cols, modelGrey.rows);
  cv::Mat thumb;
  // 400x300 becomes 32x24. The lower bound of 4 is just met by the narrowest shape
  // buildTargetModel admits, 400x50, which gives 32x4.
  cv::resize(modelGrey, thumb,
             cv::Size(std::max(4, int(std::lround(modelGrey.cols * scale))),
                      std::max(4, int(std::lround(modelGrey.rows * scale)))),
             0, 0, cv::INTER_AREA);
  return thumb;
}

std::optional<TargetModel> buildTargetModel(const cv::Mat& picture) {
  if (picture.empty() || picture.cols < 32 || picture.rows < 32) return std::nullopt;
  // At most 8 to 1: 800x100 is accepted, 801x100 is not.
  if (picture.cols > 8 * picture.rows || picture.rows > 8 * picture.cols) return std::nullopt;
  // `key` stays empty here, as it does in loadTargetModel; the caller has the encoded bytes it is
  // made from.
  TargetModel m;
  m.pictureSize = picture.size();
  const cv::Mat grey = modelImage(picture);
  m.modelSize = grey.size();
  for (const View& v : views()) addViewFeatures(grey, v, m);
  addTrackPoints(grey, m);
  m.thumb = makeThumb(grey);
  cv::resize(grey, m.picture, {}, 0.5, 0.5, cv::INTER_AREA);
  cv::resize(m.picture, m.halfPicture, {}, 0.5, 0.5, cv::INTER_AREA);
  return m;
}

namespace {

std::string hashParts(std::string_view settings, std::span<const std::uint8_t> bytes) {
  // libsodium must be initialised before use; a function-local static does this once, even with
  // several threads arriving together.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, 16> hash{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, hash.size());
  // The settings go in ahead of the bytes, so one picture has a different key under different
  // settings. The 16 hash bytes become 32 hexadecimal digits.
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(settings.data()), settings.size());
  crypto_generichash_update(&state, bytes.data(), bytes.size());
  crypto_generichash_final(&state, hash.data(), hash.size());
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned char b : hash) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace

std::string contentKey(std::span<const std::uint8_t> bytes) {
  // Only buildVersion and the two sizes stand for the build. After a change to views(), the ORB
  // parameters or the track points, buildVersion must be raised, or old cached models keep being
  // used.
  const std::string settings = std::string(buildVersion) + "/" + std::to_string(TargetModel::side) + "/" +
                               std::to_string(TargetModel::thumbSide) + "/";
  return hashParts(settings, bytes);
}

std::string hashKey(std::string_view text) {
  return hashParts("", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The suffix is added to the full path, so the temporary file lies in the same folder and the
// rename stays within one file system.
fs::path partName(const fs::path& file) {
  return file.string() + ".part-" + std::to_string(::getpid()) + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

bool saveTargetModel(const fs::path& file, const TargetModel& m) {
  // Everything is assembled in memory first, so a failure while assembling leaves the existing
  // file alone.
  std::ostringstream out(std::ios::binary);
  {
    out.write(magic.data(), magic.size());
    put(out, format);
    for (int v : {m.pictureSize.width, m.pictureSize.height, m.modelSize.width, m.modelSize.height})
      put(out, std::int32_t(v));
    putPoints(out, m.points);
    // No count of its own: the reader takes the number of rows from the points written just
    // before.
    const cv::Mat d = m.descriptors.isContinuous() ? m.descriptors : m.descriptors.clone();
    out.write(reinterpret_cast<const char*>(d.data), std::streamsize(d.total() * d.elemSize()));
    putPoints(out, m.trackPoints);
    putImage(out, m.thumb);
    putImage(out, m.picture);
  }
  if (!out) return false;
  const std::string bytes = std::move(out).str();
  // Named for this thread: two loaders may cache the same picture at once.
  return eng::replaceFile(file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, nullptr,
                          partName(file));
}

std::optional<TargetModel> loadTargetModel(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<char, 4> m{};
  std::uint32_t f = 0;
  if (!in.read(m.data(), m.size()) || m != magic || !get(in, f) || f != format) return std::nullopt;
  std::int32_t v[4];
  // Zero is refused too, because modelScale() divides by the picture's width.
  for (auto& x : v)
    if (!get(in, x) || x <= 0 || x > (1 << 16)) return std::nullopt;
  TargetModel model;
  model.pictureSize = {v[0], v[1]};
  model.modelSize = {v[2], v[3]};
  if (!getPoints(in, model.points, 1u << 16)) return std::nullopt;
  model.descriptors.create(int(model.points.size()), 32, CV_8U);
  if (!in.read(reinterpret_cast<char*>(model.descriptors.data), std::streamsize(model.descriptors.total())))
    return std::nullopt;
  if (!getPoints(in, model.trackPoints, 1u << 16)) return std::nullopt;
  if (!getImage(in, model.thumb, TargetModel::side) || !getImage(in, model.picture, TargetModel::side))
    return std::nullopt;
  // Bytes left over mean that the file does not have this layout, even if every field could be
  // read.
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // Made by the same call as in buildTargetModel, so a loaded model has the same half picture as a
  // fresh one.
  cv::resize(model.picture, model.halfPicture, {}, 0.5, 0.5, cv::INTER_AREA);
  return model;
}

}  // namespace platform
