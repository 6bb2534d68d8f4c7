#pragma once
// The page's view of streamer profiles as the panel keeps it: a cached summary of the profile
// store, the "anchor.state" push built from it and from the filter's recognition runtime (with
// the several-people plan render publishes there), the saving of finished live enrolments and
// angle grabs, and the announcement of every profile switch. Panel thread only.

#include "panel/panel_record.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

// Steady-clock seconds, the time base of the recognition runtime.
double anchorSeconds();

// The filter's recognition runtime; null when it has none.
std::shared_ptr<anchor::Runtime> profileRuntimeOf(const Panel& panel);

// Posts a push {"protocol": 1, "type", "value"} to the page.
void postPush(Panel& panel, const char* type, nlohmann::json value);

// "正脸", "左侧", "右侧", "抬头", "低头" for the angle buckets 0..4; empty otherwise.
std::string angleLabel(int32_t angle);

// The display name of a profile from the cached list ("通用" for the neutral profile); empty when
// it is not listed. Reads no file.
std::string anchorName(const Panel& panel, int32_t id);

// Rebuilds the cached list, options and angle counts from the store; never throws.
void anchorReload(Panel& panel);
// The 33-key state value; reloads first when the cache is dirty.
nlohmann::json anchorState(Panel& panel);
// Collects a finished enrolment, announces a switch and pushes the state when due (at most one
// build per 0.4 s, a push when it changed or 5 s passed); force pushes at once.
void pollAnchor(Panel& panel, bool force);

} // namespace orvane
