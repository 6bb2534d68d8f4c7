#pragma once
// The Douyin roster's view of the streamer-profile store: its list, load, create and name rule
// over a Store, and the neutral profile's settings.

#include "douyin/profile_store_ops.h"
#include "profiles/profile_store.h"

namespace orvane {

// Operations on `store`, which must outlive them.
ov::line_a::roster::ProfileStoreOps rosterStoreOps(anchor::Store& store);

} // namespace orvane
