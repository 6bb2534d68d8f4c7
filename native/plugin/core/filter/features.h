#pragma once
// Feature switches and test faults. A switch is on when the environment variable OV_FEATURES
// names it (or says "all"), else when the filter settings key "ov_feature_<name>" overrides it,
// else when it is in the built-in default list. OV_FEATURES and OV_FAULT are read once, on the
// first query of each, and kept for the life of the process. Safe on any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct obs_data;
typedef struct obs_data obs_data_t;

namespace ov::base {

inline constexpr std::string_view kFeatureKeyPrefix = "ov_feature_";
inline constexpr std::string_view kDefaultOnFeatures =
    "line_a_anchor_beauty,line_a_douyin_import,line_b_pair,line_c_hip,line_d_bust,line_e_slim";

// The six known switch names, in their fixed order (built once).
const std::vector<std::string>& featureNames();

bool featureDefaultOn(std::string_view name);
bool featureEnabled(std::string_view name);

// Sets a process-wide override (the filter whose settings were applied last decides).
void setFeatureFromSettings(std::string_view name, bool on);
// Removes an override so the environment and the default decide again.
void clearFeatureOverride(std::string_view name);

// For each known switch: userValue("ov_feature_" + name) gives the filter's own value of the key
// or nothing; a value sets the override, nothing removes it.
void syncFeatures(const std::function<std::optional<bool>(const std::string& key)>& userValue);
// The same over OBS filter settings (null: nothing happens). Never throws.
void syncFeaturesFromObs(obs_data_t* settings) noexcept;

// The tokens of an OV_FEATURES text: split at spaces, commas and semicolons, empty ones dropped.
std::vector<std::string> splitFeatureList(std::string_view text);
// True when a token equals name or "all".
bool listEnables(const std::vector<std::string>& tokens, std::string_view name);

} // namespace ov::base

namespace ov::line_d {

// Test hook: true when OV_FAULT lists the fault name ("body_model_missing": body models missing).
bool faultInjected(std::string_view name);

// True when a comma-separated list holds name as a token (spaces trimmed from both ends).
bool faultListed(std::string_view list, std::string_view name);

} // namespace ov::line_d
