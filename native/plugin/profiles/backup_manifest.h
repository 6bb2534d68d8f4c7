#pragma once
// The manifest of a profile backup: a compact JSON object {"createdAt", "faces", "format",
// "profiles": [{"faceBytes"?, "profile": {...}}], "version"} checked in full before anything is
// stored, with each profile's face blob taken in order from the face area that follows it.

#include "profiles/profile.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane::anchor::backup {

inline constexpr const char* kManifestFormat = "norlite-anchor-backup";

struct ManifestEntry {
    Profile profile;               // as decoded under its own id
    bool hasFaces = false;         // its face blob was not empty
    std::vector<FaceSample> faces; // the decoded blob
};

// Throws std::invalid_argument with the reason the manifest cannot be imported.
std::vector<ManifestEntry> parseManifest(std::string_view text, bool facesExpected, std::string_view faceArea);

} // namespace orvane::anchor::backup
