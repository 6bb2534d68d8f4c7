#pragma once
// The one source this module registers: the filter "orvane_prismo_native_filter".

#include <obs.h>

namespace orvane {

inline constexpr const char* kFilterId = "orvane_prismo_native_filter";
inline constexpr const char* kFilterName = "Orvane-Merrow调试 · Prismo";

// The registration record: a video filter with sRGB support and exactly nine callbacks.
obs_source_info filterSourceInfo();

// Registers the filter with OBS; false when a source of that id was already registered (another
// copy of the plug-in) or OBS did not take the registration.
bool registerFilterSource();

} // namespace orvane
