#pragma once
// Applying a streamer profile to a filter: the profile's values are merged into the filter's
// current settings and written through the session's ordinary revision-checked write. Automatic
// decisions travel from the render thread to OBS's UI thread as queued tasks.

#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class Session;

// True when the profile was written; otherwise `error` holds the reason.
bool applyAnchorProfile(const std::shared_ptr<Session>& session, int32_t id, const std::string& name, bool manual,
                        std::string& error);

// Queues the application of an automatic decision to OBS's UI thread without waiting.
void queueAnchorProfile(const std::shared_ptr<Session>& session, int32_t id, const std::string& name, uint32_t ticket);

} // namespace orvane
