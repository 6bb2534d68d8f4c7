#pragma once
// The version facts of OBS's three program files: the packed four-part version, the facts of one
// image and of the whole host, the version text and the identity check of one image's strings.

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace orvane_host {

// Four 16-bit parts packed into one value: major in bits 0-15, minor 16-31, patch 32-47,
// build 48-63. Equal only when all four parts are equal.
struct Version4 {
    uint64_t packed = 0;

    static constexpr Version4 of(uint16_t major, uint16_t minor, uint16_t patch, uint16_t build = 0) {
        return Version4{uint64_t(major) | uint64_t(minor) << 16 | uint64_t(patch) << 32 | uint64_t(build) << 48};
    }
    constexpr uint16_t major() const { return uint16_t(packed); }
    constexpr uint16_t minor() const { return uint16_t(packed >> 16); }
    constexpr uint16_t patch() const { return uint16_t(packed >> 32); }
    constexpr uint16_t build() const { return uint16_t(packed >> 48); }
    friend constexpr bool operator==(Version4, Version4) = default;
};

// 0 = the program, 1 = the core library, 2 = the front-end library; any other value fails every
// identity check.
using Role = uint32_t;
inline constexpr Role kProgram = 0;
inline constexpr Role kCoreLibrary = 1;
inline constexpr Role kFrontendLibrary = 2;

struct ImageFacts {
    Role role = 0;
    Version4 fileVersion;
    Version4 productVersion;
    uint32_t fileFlagsMask = 0;
    uint32_t fileFlags = 0;
    // Exactly the seven kept keys (see keptKeys), printable ASCII only.
    std::map<std::string, std::string> keptStrings;
};

// The three images in role order: program, core library, front-end library.
struct HostFacts {
    std::array<ImageFacts, 3> images;
};

inline constexpr std::array<const char*, 7> keptKeys = {"CompanyName",     "ProductName",    "FileVersion",
                                                        "InternalName",    "ProductVersion", "FileDescription",
                                                        "OriginalFilename"};

// Major, minor and patch in plain decimal joined by "."; the build part is not shown.
std::string versionText(Version4 version);

// True when the kept strings identify the image of its role. Never throws.
bool identity(const ImageFacts& facts) noexcept;

// The kept strings an official image of the role carries for the version.
std::map<std::string, std::string> officialStrings(Role role, Version4 version);

} // namespace orvane_host
