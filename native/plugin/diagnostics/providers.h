#pragma once
// The two provider slots through which diagnostics read machine facts and per-filter render
// notices. The filter core installs them at module load and clears them at unload.

#include <atomic>
#include <cstdint>

namespace orvane_diagnostic {

// Output codes: 0 inactive, 1 active, 2 unknown, 3 transitional.
struct SystemFacts {
    uint8_t osKnown = 0;
    uint32_t osMajor = 0, osMinor = 0, osBuild = 0, osRevision = 0;
    uint32_t renderer = 0; // 0 not read, 1 OpenGL, 2 Direct3D 11
    uint8_t adapterKnown = 0;
    uint32_t vendorId = 0, deviceId = 0, subsystemId = 0, revision = 0;
    uint64_t dedicatedMemoryMiB = 0;
    uint8_t driverKnown = 0;
    uint32_t driverVersion[4] = {0, 0, 0, 0};
    uint8_t videoKnown = 0;
    uint32_t canvasWidth = 0, canvasHeight = 0, outputWidth = 0, outputHeight = 0;
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
    uint32_t outputFormat = 0, colorSpace = 0, colorRange = 0;
    uint32_t streaming = 2, recording = 2, virtualCamera = 2;
    uint32_t prebuildState = 0; // 0 not run, 1 prebuilt, 2 failed, 3 deferred for want of graphics
    uint32_t prebuildPhase = 0; // 1 module load, 2 finished loading
    uint32_t mainEffectMs = 0, captureEffectMs = 0;
};

struct RenderNotice {
    uint8_t known = 0;
    int32_t effectState = 0;
    uint32_t layersOnSource = 0;
    int32_t faceState = 0;
    int32_t faceFallbackReason = 0;
    int32_t bodyState = 0;
    int32_t bodyFallbackReason = 0;
    uint32_t streaming = 2, recording = 2, virtualCamera = 2;
    int32_t renderCallsPerSecond = 0;
};

using SystemFactsProvider = SystemFacts (*)();
using RenderNoticeProvider = RenderNotice (*)(const void* session);

// Null when no provider is installed.
inline std::atomic<SystemFactsProvider> systemFactsProvider{nullptr};
inline std::atomic<RenderNoticeProvider> renderNoticeProvider{nullptr};

} // namespace orvane_diagnostic
