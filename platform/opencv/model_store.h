#pragma once
// Target models of picture files, from the cache folder when it holds one for the file's
// exact bytes, else built (and put there).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/opencv/target_model.h"

namespace platform {

std::optional<std::vector<std::uint8_t>> readFileBytes(const std::filesystem::path& file);

// PNG or JPEG (the engine's own decoders, which refuse oversized pictures) as grey.
std::optional<cv::Mat> decodeGrey(const std::vector<std::uint8_t>& bytes, std::string& why);

// `error` names the picture and says what is wrong with it. An empty cache folder means
// no cache; a cache that cannot be written is said through `log` once per file.
std::optional<TargetModel> modelForPicture(const std::string& path, const std::filesystem::path& cache,
                                           std::string& error, const std::function<void(const std::string&)>& log);

}  // namespace platform
