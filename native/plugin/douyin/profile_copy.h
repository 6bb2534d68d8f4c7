#pragma once
// Copying a streamer profile under a new, free name.

#include "douyin/profile_store_ops.h"

#include <cstdint>
#include <string>

namespace ov::line_a::roster {

struct OpResult {
    bool ok = false;
    int32_t id = 0; // the new profile's id when ok
    std::string name;
    std::string message; // "复制失败：" and the reason, when not ok
};

// A new profile named after the source with " 副本" (and a "(n)" suffix when that is taken),
// holding the source's settings, refinement text and source app; face samples, consent, the
// default mark and times are not copied.
OpResult duplicate(ProfileStoreOps& store, int32_t id);

} // namespace ov::line_a::roster
