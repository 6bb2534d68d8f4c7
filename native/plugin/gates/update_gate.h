#pragma once
// The start-up update gate as the filter core sees it. Until the gate's own worker (signed
// manifest, minimum version, installer download) is built, the gate only keeps its output mask
// and never blocks the effect.

#include <cstdint>

namespace ov::gate {

// Module load: marks this OBS process. May throw; load then fails.
void moduleLoad();
// Module unload: stops and joins the update worker. Never throws.
void moduleUnload() noexcept;
// Every OBS frontend event code. Catches its own exceptions.
void frontendEvent(int event) noexcept;
// True while a required update holds the effect.
bool blocks() noexcept;
// The gate's own output mask: 1 streaming, 2 recording, 4 virtual camera.
uint32_t outputMask() noexcept;

} // namespace ov::gate
