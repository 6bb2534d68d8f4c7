/*
 * Looks up panel state by session address; the returned shared pointer keeps the record alive even
 * if its map entry is removed.
 */
#include "core/filter/panel_state.h"

namespace orvane {

std::shared_ptr<PanelState> panelStateOf(const void* session) {
    std::lock_guard lock(panelStatesMutex);
    auto it = panelStates.find(session);
    return it == panelStates.end() ? nullptr : it->second;
}

} // namespace orvane
