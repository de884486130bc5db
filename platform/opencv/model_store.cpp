/*
 * Turns a picture file into a target model, using a key made from the file's bytes to find earlier
 * work. modelForPicture() reads the file, tries the cache, and only on a miss decodes to grey,
 * builds the model and saves it.
 */
#include "platform/opencv/model_store.h"

#include <fstream>

#include <opencv2/imgproc.hpp>

#include "engine/decode/image.h"
#include "engine/files.h"

namespace platform {

namespace fs = std::filesystem;

std::optional<std::vector<std::uint8_t>> readFileBytes(const fs::path& file) { return eng::readFile(file); }

std::optional<cv::Mat> decodeGrey(const std::vector<std::uint8_t>& bytes, std::string& why) {
  const auto image = eng::decode::loadImageMemory(bytes, &why);
  if (!image) return std::nullopt;
  // Borrows the decoded pixels without copying, so `image` must outlive `rgba`. The cast is there
  // because cv::Mat takes no const data; cvtColor only reads it.
  const cv::Mat rgba(image->height, image->width, CV_8UC4, const_cast<std::uint8_t*>(image->rgba.data()));
  cv::Mat grey;
  cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
  return grey;
}

std::optional<TargetModel> modelForPicture(const std::string& path, const fs::path& cache, std::string& error,
                                           const std::function<void(const std::string&)>& log) {
  const auto bytes = readFileBytes(path);
  if (!bytes) {
    error = "picture " + path + " cannot be read";
    return std::nullopt;
  }
  const std::string key = contentKey(*bytes);
  const fs::path cached = cache.empty() ? fs::path() : cache / (key + ".model");
  // A cached model that does not load is no error: it is built again below and saved under the
  // same name.
  if (!cached.empty())
    if (auto model = loadTargetModel(cached)) {
      model->key = key;
      return model;
    }
  std::string why;
  const auto grey = decodeGrey(*bytes, why);
  if (!grey) {
    error = path + " is not a picture (" + why + ")";
    return std::nullopt;
  }
  auto model = buildTargetModel(*grey);
  if (!model) {
    error = "picture " + path + " is too small or too narrow (" + std::to_string(grey->cols) + "x" +
            std::to_string(grey->rows) + ")";
    return std::nullopt;
  }
  model->key = key;
  // A failed save does not fail the call; the model is still returned.
  if (!cached.empty() && !saveTargetModel(cached, *model) && log) log("image tracker: cannot write " + cached.string());
  return model;
}

}  // namespace platform
