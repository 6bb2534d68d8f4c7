#pragma once
// A saved colour scheme, where it came from, and its native JSON text. serialize always writes
// the current format; decode reads every native version and the two legacy products.

#include "studio/settings/schema.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class Model;

struct SourceIdentity {
    std::string name;
    std::string uuid;
    std::string typeId;
};

struct Association {
    std::string sceneCollection;
    SourceIdentity filteredSource;
    SourceIdentity filter;
    std::vector<std::string> sceneMemberships;
    // True when the record cannot identify its source and filter.
    bool incomplete = true;
};

struct Scheme {
    Values values;
    std::array<bool, 4> occupied{};
    std::string name;
    std::string savedAt;
    Association association;
    // Read from a legacy product or an older native version.
    bool migrated = false;
    std::string faceRefine;
};

inline constexpr int kSchemeVersion = 10;
inline constexpr const char* kNativeProduct = "orvane_prismo_native";

// The native document of the model's values, slots and face refinement under the given name,
// association and saved time. Byte-stable: equal inputs give identical text. Throws on bad input.
std::string serialize(const Model& model, const std::string& name, const Association& association,
                      const std::string& savedAt);

// Reads a native (versions 1..10) or legacy document. Throws std::invalid_argument.
Scheme decode(std::string_view text);

// The checks a scheme's own texts go through (shared with Model::restore).
// The trimmed name after checking it is 1..256 bytes of clean UTF-8.
std::string validName(std::string_view text);
// A saved time: clean UTF-8, not blank, at most 128 bytes.
void validTime(std::string_view text);
// A checked copy with `incomplete` forced on when a source or filter cannot be identified.
Association normalizedAssociation(const Association& association);

// UTC now as "%Y-%m-%dT%H:%M:%SZ", the form every saved time takes.
std::string utcNowText();

} // namespace orvane
