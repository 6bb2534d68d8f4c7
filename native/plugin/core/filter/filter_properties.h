#pragma once
// The filter's properties pane: status notes and the three buttons (open the panel, export the
// runtime diagnostics, start the replay self-test), and the count of filters stacked on one source.

#include <obs.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace orvane {

class Session;

obs_properties_t* filterProperties(void* data) noexcept;

bool openButton(obs_properties_t* props, obs_property_t* property, void* holder);
bool exportRuntimeDiagnostics(obs_properties_t* props, obs_property_t* property, void* holder);
bool startReplaySelfTest(obs_properties_t* props, obs_property_t* property, void* holder);

// Enabled, working filters of this kind on the same source as the given session's filter
// (itself included); 0 when that session is not a live, bound one.
uint32_t layersOnSameSource(const void* session) noexcept;

// The replay self-test button's answer for a session, without side effects on failure; on
// success it has set the request. Exposed for tests.
enum class ReplayStart { Gone, HostRejected, Busy, NotShowing, Requested, BeautyOff };
ReplayStart requestReplay(Session* session);

// Called by the draw path when it took a replay request: tells the user whether the recorder
// really started. Posts its box through the relay (any thread).
void reportReplayStart(bool started);

// The draw path's side of the request: takes a pending request (none: false, nothing happens),
// runs `start` with its length in seconds and reports the outcome to the user. Returns whether a
// run started.
bool serveReplayRequest(Session& session, const std::function<bool(int32_t seconds)>& start);

} // namespace orvane
