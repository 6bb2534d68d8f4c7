#pragma once
// The name of the single-instance lock that the installer and the maintenance program both take,
// so that neither runs while the other does.

namespace orvane_maintenance {

inline constexpr const char* kSingleInstanceName = "OrvaneColorV44OneClickInstaller";

} // namespace orvane_maintenance
