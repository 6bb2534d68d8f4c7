#pragma once
// Stand-in for the redirection-trust process mitigation (Get/SetProcessMitigationPolicy): on
// Linux the kernel's link protections (fs.protected_symlinks and fs.protected_hardlinks) keep a
// process from being redirected through links that other users plant in shared folders. They are
// a setting of the whole system that a program reads but does not change.

#include <cstdint>

namespace platform_mitigation {

// Bits of the policy word.
inline constexpr uint32_t kEnforced = 1; // both protections are on
inline constexpr uint32_t kProtectedSymlinks = 2;
inline constexpr uint32_t kProtectedHardlinks = 4;

// Reads both settings into policyWord. Returns 0, ENOENT when the kernel offers no such settings,
// or the errno of the failed read (policyWord is then 0).
int readLinkProtections(uint32_t& policyWord);

} // namespace platform_mitigation
