/*
 * Keeps one process-wide hook behind a mutex and lets callers swap it or ask it for an errno.
 */
#include "platform/file_faults.h"

#include <memory>
#include <mutex>

namespace platform_files {

namespace {

std::mutex hookMutex;
std::shared_ptr<const FaultHook> currentHook; // guarded by hookMutex

} // namespace

FaultHook setFaultHook(FaultHook hook) {
    auto next = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(hookMutex);
    FaultHook previous = currentHook ? *currentHook : FaultHook{};
    currentHook = std::move(next);
    return previous;
}

int injectedFault(FileCall call, std::string_view name) {
    std::shared_ptr<const FaultHook> hook;
    {
        std::lock_guard lock(hookMutex);
        // The copy keeps the hook alive and lets it run unlocked, so it may itself call
        // setFaultHook.
        hook = currentHook;
    }
    return hook ? (*hook)(call, name) : 0;
}

} // namespace platform_files
