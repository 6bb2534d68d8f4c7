#pragma once
// The process-wide list of live sessions and the collection epoch. A session records the epoch
// of its creation and counts as alive only while the two match, so a session of an old scene
// collection never writes again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

class Session;

// Starts at 1; bumped when OBS is about to change the scene collection, when OBS exits and at
// module unload.
inline std::atomic<uint64_t> collectionEpoch{1};

// One entry per filter ever created in this process; never removed one by one (unload clears
// the list). Readers skip expired entries.
inline std::mutex sessionsMutex;
inline std::vector<std::weak_ptr<Session>> sessions;

// Appends a session to the list.
void registerSession(const std::shared_ptr<Session>& session);
// Strong references to every session that still exists, in creation order.
std::vector<std::shared_ptr<Session>> liveSessions();
// Increments the epoch and invalidates every existing session (the list is kept).
void invalidateAllSessions();
// Module unload: increments the epoch, invalidates every existing session and clears the list.
void clearSessions();
// The first existing session whose bindParent() holds, or null.
std::shared_ptr<Session> firstBoundSession();

} // namespace orvane
