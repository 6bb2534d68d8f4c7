/*
 * Holds two replaceable provider callbacks in atomic slots and calls whichever is set, returning a
 * default-constructed value while a slot is null.
 */
#include "diagnostics/providers.h"

namespace orvane_diagnostic {

std::atomic<SystemFactsProvider>& systemFactsProvider() {
    static std::atomic<SystemFactsProvider> slot{nullptr};
    return slot;
}

std::atomic<RenderNoticeProvider>& renderNoticeProvider() {
    static std::atomic<RenderNoticeProvider> slot{nullptr};
    return slot;
}

SystemFacts currentSystemFacts() {
    // Loaded once, so the null test and the call use the same pointer even if the slot changes.
    const SystemFactsProvider provider = systemFactsProvider().load();
    return provider ? provider() : SystemFacts{};
}

RenderNotice currentRenderNotice(const void* session) {
    const RenderNoticeProvider provider = renderNoticeProvider().load();
    return provider ? provider(session) : RenderNotice{};
}

} // namespace orvane_diagnostic
