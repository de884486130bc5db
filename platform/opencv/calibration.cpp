#include "platform/opencv/calibration.h"

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/opencv/small_file.h"

namespace platform {

namespace {

// Every level of nesting takes an opening bracket or tag, or a block indicator ("- ",
// "? ", ": "), so their count bounds the depth whatever the reader makes of the rest.
int structureCount(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool spaceAfter =
        i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n' || text[i + 1] == '\r';
    if (c == '[' || c == '{' || c == '<' || ((c == '-' || c == '?' || c == ':') && spaceAfter)) ++n;
  }
  return n;
}

bool inRange(double v) { return std::isfinite(v) && v > 0 && v <= maxLensPixels; }

// The YAML document as libyaml loads it; OpenCV's own reader loops for ever or overflows
// its stack on some broken files.
class Document {
 public:
  // `text` without OpenCV's first line ("%YAML:1.0" is no YAML directive).
  explicit Document(std::string_view text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    loaded_ = yaml_parser_load(&parser, &doc_) != 0;
    yaml_parser_delete(&parser);
  }
  ~Document() {
    if (loaded_) yaml_document_delete(&doc_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  yaml_node_t* root() { return loaded_ ? yaml_document_get_root_node(&doc_) : nullptr; }
  // The value of `key` in a mapping node, null when there is none.
  yaml_node_t* at(yaml_node_t* map, std::string_view key) {
    if (!map || map->type != YAML_MAPPING_NODE) return nullptr;
    for (auto* p = map->data.mapping.pairs.start; p < map->data.mapping.pairs.top; ++p) {
      yaml_node_t* k = yaml_document_get_node(&doc_, p->key);
      if (k && k->type == YAML_SCALAR_NODE &&
          std::string_view(reinterpret_cast<const char*>(k->data.scalar.value), k->data.scalar.length) == key)
        return yaml_document_get_node(&doc_, p->value);
    }
    return nullptr;
  }
  std::vector<yaml_node_t*> items(yaml_node_t* seq) {
    std::vector<yaml_node_t*> out;
    if (!seq || seq->type != YAML_SEQUENCE_NODE) return out;
    for (auto* i = seq->data.sequence.items.start; i < seq->data.sequence.items.top; ++i)
      out.push_back(yaml_document_get_node(&doc_, *i));
    return out;
  }

 private:
  yaml_document_t doc_{};
  bool loaded_ = false;
};

template <typename T>
std::optional<T> number(const yaml_node_t* n) {
  if (!n || n->type != YAML_SCALAR_NODE) return std::nullopt;
  const char* s = reinterpret_cast<const char*>(n->data.scalar.value);
  const char* end = s + n->data.scalar.length;
  T v{};
  const auto [stop, ec] = std::from_chars(s, end, v);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return v;
}

}  // namespace

std::optional<eng::CameraIntrinsics> parseCalibration(std::string_view text, const std::string& name,
                                                      std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<eng::CameraIntrinsics> {
    if (error) *error = "camera intrinsics " + name + ": " + why;
    return std::nullopt;
  };
  if (text.size() > maxCalibrationBytes) return fail("is larger than a calibration file");
  if (!text.starts_with("%YAML")) return fail("is not calibration YAML (it begins with \"%YAML\")");
  if (text.find('\0') != std::string_view::npos) return fail("is not text");
  if (const int n = structureCount(text); n > maxCalibrationStructure)
    return fail("has " + std::to_string(n) + " keys, brackets and tags; a calibration file has at most " +
                std::to_string(maxCalibrationStructure));
  const std::size_t firstLine = text.find('\n');
  if (firstLine == std::string_view::npos) return fail("is not calibration YAML");
  Document doc(text.substr(firstLine + 1));
  yaml_node_t* root = doc.root();
  if (!root || root->type != YAML_MAPPING_NODE) return fail("is not calibration YAML");
  // OpenCV's matrix: {rows: 3, cols: 3, dt: d, data: [...]}
  yaml_node_t* matrix = doc.at(root, "camera_matrix");
  const auto data = doc.items(doc.at(matrix, "data"));
  if (number<int>(doc.at(matrix, "rows")) != 3 || number<int>(doc.at(matrix, "cols")) != 3 || data.size() != 9)
    return fail("has no 3x3 camera_matrix");
  double k[9];
  for (int i = 0; i < 9; ++i) {
    const auto v = number<double>(data[i]);
    if (!v) return fail("camera_matrix holds something that is not a number");
    k[i] = *v;
  }
  const auto w = number<int>(doc.at(root, "image_width")), h = number<int>(doc.at(root, "image_height"));
  if (!w || !h || *w <= 0 || *h <= 0 || *w > maxLensPixels || *h > maxLensPixels)
    return fail("has no image_width and image_height from 1 to " + std::to_string(int(maxLensPixels)));
  // OpenCV counts from the first pixel's centre, we from its corner
  eng::CameraIntrinsics lens{k[0], k[4], k[2] + 0.5, k[5] + 0.5, *w, *h};
  if (!inRange(lens.fx) || !inRange(lens.fy))
    return fail("camera_matrix has no focal lengths above 0 and up to " + std::to_string(int(maxLensPixels)));
  if (!inRange(lens.cx) || !inRange(lens.cy))
    return fail("camera_matrix has no centre above 0 and up to " + std::to_string(int(maxLensPixels)));
  if (yaml_node_t* d = doc.at(root, "distortion_coefficients")) {
    // k1, k2, p1, p2 and k3 are the usual lens; the fuller models (k4 to k6, thin prism,
    // tilt) would be followed wrongly, so they are taken only when all zero
    const auto values = doc.items(doc.at(d, "data"));
    const auto rows = number<int>(doc.at(d, "rows")), cols = number<int>(doc.at(d, "cols"));
    if (!rows || !cols || std::size_t(*rows) * std::size_t(*cols) != values.size() || values.size() < 4 ||
        values.size() > 14)
      return fail("distortion_coefficients must be k1, k2, p1, p2 and optionally k3");
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto v = number<double>(values[i]);
      if (!v || !std::isfinite(*v) || std::fabs(*v) > maxDistortion)
        return fail("distortion_coefficients hold a value that is no lens's");
      if (i < lens.distortion.size()) lens.distortion[i] = *v;
      else if (*v != 0) return fail("distortion_coefficients must be k1, k2, p1, p2 and optionally k3");
    }
  }
  return lens;
}

std::optional<eng::CameraIntrinsics> readCalibration(const std::string& file, std::string* error) {
  std::string why;
  const auto text = readSmallFile(file, maxCalibrationBytes, why);
  if (!text) {
    if (error) *error = "camera intrinsics " + file + ": " + why;
    return std::nullopt;
  }
  return parseCalibration(*text, file, error);
}

}  // namespace platform
