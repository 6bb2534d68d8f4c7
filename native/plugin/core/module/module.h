#pragma once
// Start-up and shut-down of the OBS module, its frontend events, the one-time pre-compilation of
// the effects and the two diagnostics providers.

#include "diagnostics/providers.h"

#include <atomic>

struct obs_module;

namespace orvane {

inline constexpr const char* kModuleDescription = "Orvane-Merrow调试 · 原生Prismo · 候选，待实机验证";

// obs_module_load: registers the filter and starts the process-wide services. False when
// registration failed.
bool moduleLoad() noexcept;
// obs_module_unload: stops everything moduleLoad started, in order; every step runs even when an
// earlier one failed.
void moduleUnload() noexcept;

// The frontend event callback (registered with a null data pointer).
void frontendEvent(int event, void* data) noexcept;

// Compiles both effects once so the first filter finds them in OBS's cache. Phase 1 at module
// load, 2 when OBS has finished loading.
void prebuildEffects(int phase) noexcept;
inline std::atomic<bool> prebuildDeferred{false};

// Provider of the machine facts and of a session's render notice.
orvane_diagnostic::SystemFacts currentFacts();
orvane_diagnostic::RenderNotice noticeFor(const void* session);

} // namespace orvane
