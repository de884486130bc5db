#pragma once
// The target-list file: {"targets":[{"name":"Gajah","meta":"cards/gajah.jpg","size":1}]}.

#include <string>

#include "engine/services/image_tracker.h"

namespace eng {

// In file order. A file that cannot be read, does not parse, or names no targets gives no
// targets and the reason; an entry without a name is skipped, a missing size is 1.
TargetList readTargetList(const std::string& path);

}  // namespace eng
