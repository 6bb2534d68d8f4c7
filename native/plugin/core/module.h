#pragma once
// Start-up and shut-down of the OBS module.

namespace orvane {

inline constexpr const char* kModuleDescription = "Orvane-Merrow调试 · 原生Prismo · 候选，待实机验证";

// obs_module_load: registers the filter and starts the process-wide services. False when
// registration failed.
bool moduleLoad() noexcept;
// obs_module_unload: stops everything moduleLoad started, in reverse order.
void moduleUnload() noexcept;

} // namespace orvane
