#include "engine/decode/image_job.h"

#include "engine/decode/internal.h"

namespace eng::decode {

std::shared_ptr<ImageJob> ImageJob::start(Background& background, std::vector<std::uint8_t> bytes, std::string source) {
  auto result = std::make_shared<Result>();
  const bool started = background.run([result, bytes = std::move(bytes), source] {
    result->image = detail::decodeImage(bytes, source, &result->error);
    result->ready.store(true, std::memory_order_release);
  });
  if (!started) {
    result->error = source + ": no thread to decode it on";
    result->ready = true;
  }
  return std::shared_ptr<ImageJob>(new ImageJob(result));
}

bool ImageJob::ready() const { return result_->ready.load(std::memory_order_acquire); }

const std::optional<Image>& ImageJob::image() const {
  static const std::optional<Image> none;
  return ready() ? result_->image : none;
}

const std::string& ImageJob::error() const {
  static const std::string none;
  return ready() ? result_->error : none;
}

}  // namespace eng::decode
