#include "engine/decode/image_job.h"

#include "engine/decode/internal.h"

namespace eng::decode {

std::shared_ptr<ImageJob> ImageJob::start(Background& background, std::vector<std::uint8_t> bytes, std::string source) {
  auto result = std::make_shared<Result>();
  auto decode = [result, bytes = std::move(bytes), source] {
    result->image = detail::decodeImage(bytes, source, &result->error);
    result->ready.store(true, std::memory_order_release);
  };
  // Where no thread can start (the browser's page runs without them) the picture is
  // decoded now: a frame waits for it once rather than the picture being refused.
  if (!background.run(decode)) decode();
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
