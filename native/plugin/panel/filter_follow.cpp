// Outside changes of the filter reach the page without a request.
#include "panel/filter_follow.h"

#include "panel/panel_host_fields.h"

namespace orvane {
namespace {

// The snapshot with the host fields, or bare when they cannot be made (the source is gone).
void postUnsolicited(Panel& panel, nlohmann::json snapshot) {
    try {
        snapshot = enrichSnapshot(panel, snapshot);
    } catch (...) {
    }
    panel.post(snapshot);
}

} // namespace

bool followFilter(Panel& panel) {
    EmbeddedBridge& bridge = *panel.bridge;
    if (bridge.awaitingReady() || bridge.lastRequestId() == 0 || bridge.blocked())
        return false;
    try {
        if (!bridge.followFilter())
            return false;
    } catch (...) {
        postUnsolicited(panel, bridge.snapshot(0, "blocked", EmbeddedBridge::kBlockedMessage));
        return true;
    }
    postUnsolicited(panel, bridge.snapshot(0, "ok", kFilterFollowedText));
    return true;
}

} // namespace orvane
