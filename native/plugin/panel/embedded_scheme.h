#pragma once
// The scheme document the panel saves and exports: the native scheme and the extra grade block in
// one envelope (product "orvane_prismo_embedded", schema 1), and its reader, which also takes a
// plain native scheme. Pure functions; no shared state.

#include "studio/edits/studio_snapshot.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr const char* kEmbeddedProduct = "orvane_prismo_embedded";
inline constexpr size_t kEmbeddedSchemeMaxBytes = 1048576;

// The document of a valid snapshot, indented by 2 with keys sorted at every level. Throws the
// model and extra-block validation texts.
std::string serializeEmbeddedScheme(const StudioSnapshot& snapshot, const std::string& name,
                                    const Association& association, const std::string& savedAt);
// Reads a document, or a plain native scheme (given the neutral extra block). Throws
// std::invalid_argument with its sentence, or nlohmann's exception for a syntax error.
StudioSnapshot decodeEmbeddedScheme(std::string_view text);

} // namespace orvane
