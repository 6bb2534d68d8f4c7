#pragma once
// The largest single payload file the installer takes from its resources, the install journal
// writes, backs up and restores, and the ownership check reads: 256 MiB.
//
// A build with AddressSanitizer (and UndefinedBehaviorSanitizer) carries the sanitizers' checks and
// their data for every line of the module, which outgrows that bound (about 290 MB); such a build,
// never one that is shipped, raises it for its own tests.

#include <cstdint>

namespace orvane_install {

#ifdef __SANITIZE_ADDRESS__
inline constexpr uint64_t payloadFileBound = 536'870'912;
#else
inline constexpr uint64_t payloadFileBound = 268'435'456;
#endif

} // namespace orvane_install
