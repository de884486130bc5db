// The animal catalogue "json/hewan" as the learning and AR modes read it.
#include "core/catalogue.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quieted = (fuzz::quiet(), true);
  (void)quieted;
  const JsonNode root = JsonNode::parse(fuzz::text(data, size), "fuzz");
  // Two shapes are accepted: a bare array is itself the record list, and any other root is asked
  // for its "hewan" member. A list of size 0 skips the loop, so the input simply ends there.
  const JsonNode records = root.isArray() ? root : root["hewan"];
  for (std::size_t i = 0; i < records.size(); ++i) {
    const JsonNode r = records[i];
    (void)r["id"].asInt();
    (void)r["name"].asString();
    for (const char* key : {"gfx", "fbx", "sfx"}) (void)r[key].asString();
    (void)r["suara_hewan"].asBool();
    (void)r["suara_hewan"].asString();
    (void)r[int(i) - 1].asInt();
  }
  return 0;
}
