#pragma once
// Settings presets of the project's filter for the soak, and the settings update the soak applies
// between its two phases.

#include <map>
#include <optional>
#include <string>

namespace orvane::soak {

// A filter's settings: numeric settings by key, and the extra grade block as its JSON text
// (empty: the default block).
struct FilterSettings {
    std::map<std::string, double> values;
    std::string extra;
};

// The named preset, or nothing for an unknown name.
//   "bands" a few hue bands; "grade" every hue band, two picked colours, degray, the extra grade
//   block with curves and sharpening; "skin" skin smoothing (evenness) on the faces the face
//   worker finds, with a few hue bands; "neutral" nothing on.
std::optional<FilterSettings> presetSettings(const std::string& name);
std::string presetNames();

// The same settings with one slider moved, as a user's edit would.
FilterSettings afterEdit(const FilterSettings& settings);

} // namespace orvane::soak
