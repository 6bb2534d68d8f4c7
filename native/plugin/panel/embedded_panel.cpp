#include "panel/embedded_panel.h"

#include <obs.h>

#include <atomic>

namespace orvane {
namespace {
std::atomic<bool> stopping{false};
}

void prewarmEmbeddedPanel(const std::shared_ptr<Session>& session) noexcept {
    if (!session) {
        blog(LOG_INFO, "[Norlite window] prewarm skipped: no session");
        return;
    }
    if (stopping.load()) {
        blog(LOG_INFO, "[Norlite window] prewarm skipped: stopping");
        return;
    }
}

bool openEmbeddedPanel(const std::shared_ptr<Session>& session) {
    if (!session || stopping.load())
        return false;
    blog(LOG_INFO, "[Norlite window] open skipped: the web panel is not part of this build");
    return false;
}

void closeEmbeddedPanels() noexcept {}

void shutdownEmbeddedPanels() noexcept {
    stopping.store(true);
}

bool runEmbeddedFrontendTask(void (*)(void*), void*) {
    return false;
}

bool embeddedPanelsStopping() noexcept {
    return stopping.load();
}

} // namespace orvane
