#pragma once
// The filters the soak compares, each registered under a soak-only id with its video render
// callback timed: a minimal pass-through filter (one draw of its input through OBS's default
// effect) and the project's filter itself (its own callbacks, with the render callback wrapped).

#include "callback_timer.h"
#include "soak_options.h"

namespace orvane::soak {

// Registers both timed filters (once per process); the project's module must be loaded first.
void registerTimedFilters();
// The id of the registered filter of a kind; null for FilterKind::None.
const char* timedFilterId(FilterKind kind);
// The timer every timed filter records into.
CallbackTimer& renderCallbackTimer();

} // namespace orvane::soak
