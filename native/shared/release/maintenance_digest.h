#pragma once
// The digest of the maintenance program built for this release: the plug-in starts only that
// exact program. Computed by the build from the built program.

#include <string_view>

namespace orvane_maintenance {

// 64 lowercase hexadecimal digits.
std::string_view expectedMaintenanceDigest();

} // namespace orvane_maintenance
