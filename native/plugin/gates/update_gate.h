#pragma once
// The start-up update gate as the filter core sees it: module load and unload, every frontend
// event, and the per-frame question whether a required update holds the effect back. A build
// without a configured release signing key has the gate switched off (it never blocks).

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
