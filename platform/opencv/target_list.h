#pragma once
// The target-list file: {"targets":[{"name":"Gajah","meta":"cards/gajah.jpg","size":1}]}.

#include <cstddef>
#include <string>

#include "engine/services/image_tracker.h"

namespace platform {

// The tracker follows a thousand targets; each costs its model and a share of the index.
inline constexpr std::size_t maxTargets = 1000;
// A thousand entries with long names and paths.
inline constexpr std::size_t maxTargetListBytes = std::size_t(4) << 20;

// In file order. A file that cannot be read (also one that is no regular file or is larger
// than maxTargetListBytes), does not parse, names no targets, more than maxTargets, or one
// name twice gives no targets and the reason; an entry without a name is skipped, a
// missing size is 1.
eng::TargetList readTargetList(const std::string& path);

}  // namespace platform
