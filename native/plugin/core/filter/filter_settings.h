#pragma once
// The filter's settings callbacks: defaults and update, and the reading of a filter's OBS
// settings into drawable values.

#include "studio/edits/edit_reconciler.h"
#include "studio/settings/model.h"
#include "studio/settings/schema.h"

#include <obs.h>

#include <string>
#include <vector>

namespace orvane {

inline constexpr const char* kExtraKey = kStudioExtraSettingKey;
inline constexpr const char* kFaceRefineKey = "face_refine";
inline constexpr const char* kLiveModeKey = "ov_live_mode";

// "native_custom" + N + "_occupied", N = 1..4.
std::string occupancyKey(int slot);

// Every schema setting read by kind, non-finite values replaced by the default, clamped to range.
Values readSettingValues(obs_data_t* settings);
SlotFlags readOccupancy(obs_data_t* settings);
// Writes one schema setting by kind.
void writeSetting(obs_data_t* data, const SettingSpec& setting, double value);

// One complete colour state from a filter's settings. Bad extra or face-refinement payloads never
// block reading: defaults or an empty text are used and a warning is logged.
HostState readHostData(obs_data_t* settings);

void defaultsCallback(obs_data_t* settings) noexcept;
// The update callback; `data` may be null. Never throws.
void updateFilter(void* data, obs_data_t* settings) noexcept;

} // namespace orvane
