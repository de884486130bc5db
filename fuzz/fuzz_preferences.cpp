// The preference store's content once decrypted: what decodes must encode and decode to
// the same values.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/fuzz.h"
#include "platform/sodium/sodium_preference_store.h"

namespace {

bool same(const eng::PreferenceValue& a, const eng::PreferenceValue& b) {
  if (a.index() != b.index()) return false;
  // A NaN never equals itself, so a plain == would report a faithful round trip as a difference.
  // Equal bits pass first, then any pair of NaNs; 0.0 and -0.0 differ in bits and count as a
  // change.
  if (const float* f = std::get_if<float>(&a)) {
    const float g = std::get<float>(b);
    return std::memcmp(f, &g, sizeof g) == 0 || (std::isnan(*f) && std::isnan(g));
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Store = platform::SodiumPreferenceStore;
  const auto values = Store::decodeValues(std::vector<unsigned char>(data, data + size));
  if (!values) return 0;
  const auto again = Store::decodeValues(Store::encodeValues(*values));
  // Equal sizes plus every old key found again mean that no key was lost or added.
  if (!again || again->size() != values->size()) std::abort();
  for (const auto& [key, value] : *values)
    if (!again->contains(key) || !same(value, again->at(key))) std::abort();
  return 0;
}
