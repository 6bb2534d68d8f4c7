// The backdrop decision of the panel window and its text codes.
#include "panel/header_material.h"

namespace orvane::material {

// Turns a glass level into a fixed backdrop decision and reports it to the page as text codes.
// configure() writes the record, and appearance() and state() only read it, so before the first
// configure() they show the defaults from the header. The code tables are indexed by the numeric
// value, so their order must follow the enums: decision 7 gives "opaque-requested", and 9 lies
// past the end and gives the fallback.
const char* decisionText(uint32_t decision) {
    static constexpr const char* kTexts[] = {
        "host-backdrop-requested", "environment-unknown",   "unsupported-capability",
        "high-contrast",           "transparency-disabled", "composition-unavailable",
        "remote-session",          "opaque-requested",      "native-api-failed"};
    return decision < std::size(kTexts) ? kTexts[decision] : "environment-unknown";
}

// Position is the code here too: "unsupported-capability" must stay at index 12 to match
// kUnsupportedCapabilityFailure, though the enum names no value between 0 and 12.
const char* failureText(uint32_t failure) {
    static constexpr const char* kTexts[] = {"none",
                                             "invalid-window-or-thread",
                                             "host-backdrop-attribute",
                                             "frame-extension",
                                             "dib",
                                             "text-theme",
                                             "text",
                                             "submit",
                                             "dispatcher-queue",
                                             "compositor",
                                             "desktop-target",
                                             "host-brush",
                                             "unsupported-capability"};
    return failure < std::size(kTexts) ? kTexts[failure] : "unknown";
}

bool HeaderMaterial::configure(int percent) {
    active = false;
    nativeResult = 0;
    // A level of 0 is a wish for a solid window and no failure; 38 gives decision 2 with failure
    // 12.
    if (percent <= 0) {
        decision = kOpaqueRequested;
        failure = kNone;
    } else {
        decision = kUnsupportedCapability;
        failure = kUnsupportedCapabilityFailure;
    }
    return active;
}

nlohmann::json HeaderMaterial::appearance() const {
    return {{"decision", decisionText(decision)}, {"nativeResult", nativeResult}};
}

// materialActive is passed through without being compared with active, so the two fields can
// differ.
nlohmann::json HeaderMaterial::state(bool materialActive) const {
    return {{"state", active ? "requested" : "solid"},
            {"transparentController", materialActive},
            {"decision", decisionText(decision)},
            {"failure", failureText(failure)},
            {"nativeResult", nativeResult},
            {"visualEvidence", "WINDOWS_NOT_RUN"}};
}

} // namespace orvane::material
