#pragma once
// The panel window's backdrop as the page is told about it. The glass the panel asks for is a
// blurred view of what lies behind the window; the panel's browser window (Qt 5 on X11) has no
// such system material, so this record always decides for the solid window and says why in the
// codes the page knows: "opaque-requested" when the glass level is 0, otherwise
// "unsupported-capability" (the platform refuses the host backdrop). Nothing is ever drawn
// translucent, so the page never shows text over a backdrop it cannot see.

#include <nlohmann/json.hpp>

#include <cstdint>

namespace orvane::material {

enum Decision : uint32_t {
    kHostBackdropRequested = 0,
    kEnvironmentUnknown = 1,
    kUnsupportedCapability = 2,
    kHighContrast = 3,
    kTransparencyDisabled = 4,
    kCompositionUnavailable = 5,
    kRemoteSession = 6,
    kOpaqueRequested = 7,
    kNativeApiFailed = 8,
};

enum Failure : uint32_t {
    kNone = 0,
    kUnsupportedCapabilityFailure = 12,
};

// The text codes of a decision ("environment-unknown" for any other value) and of a failure
// ("unknown" for any other value).
const char* decisionText(uint32_t decision);
const char* failureText(uint32_t failure);

struct HeaderMaterial {
    uint32_t decision = kEnvironmentUnknown;
    uint32_t failure = kNone;
    int32_t nativeResult = 0;
    bool active = false; // the glass is in place (never on this platform)

    // Decides the backdrop for a glass level of percent; true when the glass is in place.
    bool configure(int percent);

    // {"decision", "nativeResult"} for the "appearance" push.
    nlohmann::json appearance() const;
    // The snapshot's "material" object; materialActive is the panel's own flag.
    nlohmann::json state(bool materialActive) const;
};

} // namespace orvane::material
