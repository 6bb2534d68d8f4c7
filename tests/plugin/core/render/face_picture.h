#pragma once
// What the face road tests show the filter: a face-coloured box with a grain that skin smoothing
// evens out, and the settings that switch skin smoothing on.

#include "obs_host.h"
#include "render_fixture.h"
#include "scripted_face.h"

namespace orvane::test {

// Skin smoothing: the evenness slider, which works on the faces only.
inline const SettingValues kSmoothing = {{"uniform_enabled", 1}, {"uniform_strength", 90}};

// The scripted face's box in its skin colour, with a grain, over a plain background.
Picture facePicture(uint32_t width, uint32_t height, const ScriptedFace& face);

} // namespace orvane::test
