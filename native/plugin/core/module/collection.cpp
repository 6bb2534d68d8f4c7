/*
 * Keeps the process-wide list of weak session references and the epoch that retires old sessions.
 * Walks over the list turn each entry into a strong reference and skip expired ones, holding the
 * mutex throughout.
 */
#include "core/module/collection.h"

#include "core/session/session.h"

namespace orvane {

void registerSession(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(sessionsMutex);
    sessions.push_back(session);
}

std::vector<std::shared_ptr<Session>> liveSessions() {
    std::vector<std::shared_ptr<Session>> live;
    std::lock_guard lock(sessionsMutex);
    live.reserve(sessions.size());
    for (const auto& weak : sessions)
        if (auto session = weak.lock())
            live.push_back(std::move(session));
    return live;
}

void invalidateAllSessions() {
    // The epoch goes up first, so older sessions stop matching it even before the walk reaches
    // them.
    collectionEpoch.fetch_add(1);
    std::lock_guard lock(sessionsMutex);
    for (const auto& weak : sessions)
        if (auto session = weak.lock())
            session->invalidate();
}

void clearSessions() {
    collectionEpoch.fetch_add(1);
    std::vector<std::shared_ptr<Session>> released;
    {
        std::lock_guard lock(sessionsMutex);
        for (const auto& weak : sessions)
            if (auto session = weak.lock()) {
                session->invalidate();
                released.push_back(std::move(session));
            }
        sessions.clear();
    }
    // The last references of sessions held only here go after the lock is released.
}

std::shared_ptr<Session> firstBoundSession() {
    // bindParent runs with this mutex held, and std::mutex is not recursive, so it must not call
    // back into the functions here.
    std::lock_guard lock(sessionsMutex);
    for (const auto& weak : sessions)
        if (auto session = weak.lock(); session && session->bindParent())
            return session;
    return nullptr;
}

} // namespace orvane
