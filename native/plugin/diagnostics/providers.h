#pragma once
// The machine facts of the diagnostics report and the two provider slots through which the
// report reads machine facts and per-filter render notices. The filter core fills the slots at
// module load and empties them at unload; an empty slot means the default record.

#include "diagnostics/render_notice.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orvane_diagnostic {

struct SystemFacts {
    uint8_t osKnown = 0; // the operating system version was read
    uint32_t osMajor = 0, osMinor = 0, osBuild = 0, osRevision = 0;
    uint32_t renderer = 0; // 0 not read, 1 OpenGL, 2 Direct3D 11
    uint8_t adapterKnown = 0;
    uint32_t vendorId = 0, deviceId = 0, subsystemId = 0, revision = 0;
    uint64_t dedicatedMemoryMiB = 0;
    uint8_t driverKnown = 0;
    uint32_t driverVersion[4] = {0, 0, 0, 0}; // most significant first
    uint8_t videoKnown = 0;                   // OBS's video settings were read
    uint32_t canvasWidth = 0, canvasHeight = 0, outputWidth = 0, outputHeight = 0;
    uint32_t fpsNumerator = 0, fpsDenominator = 0;
    int32_t outputFormat = -1, colorSpace = -1, colorRange = -1; // OBS's own enumerations
    uint32_t streaming = 2, recording = 2, virtualCamera = 2;    // activity codes; 2 unknown
    uint32_t prebuildState = 0; // 0 not run, 1 prebuilt, 2 failed, 3 deferred for want of graphics
    uint32_t prebuildPhase = 0; // 0 none, 1 module load, 2 finished loading
    uint32_t mainEffectMs = 0, captureEffectMs = 0;
    // What this platform tells in place of the Windows version and the DXGI adapter: the
    // distribution and kernel, and the OpenGL context's strings. Empty when not read.
    std::string osName, osId, osVersionId, kernelRelease, kernelVersion, machine;
    std::string glVendor, glRenderer, glVersion;
};

using SystemFactsProvider = SystemFacts (*)();
// Takes the address of a session, used only as a key.
using RenderNoticeProvider = RenderNotice (*)(const void* session);

// The process-wide slots; null when no provider is installed. Atomic, so a report built on a UI
// thread while the module loads or unloads reads either the old or the new provider.
std::atomic<SystemFactsProvider>& systemFactsProvider();
std::atomic<RenderNoticeProvider>& renderNoticeProvider();

// The installed provider's facts, or the default facts.
SystemFacts currentSystemFacts();
// The installed provider's notice for a session, or the cleared notice.
RenderNotice currentRenderNotice(const void* session);

} // namespace orvane_diagnostic
