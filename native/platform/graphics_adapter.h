#pragma once
// Stand-in for the DXGI adapter description and the user-mode driver version: the OpenGL
// context's vendor, renderer and version strings. The renderer string names the adapter (for
// Mesa's software renderer "llvmpipe (...)"); the version string carries the driver's version
// (for Mesa "4.5 (Core Profile) Mesa 22.3.6").

#include <string>

namespace platform_graphics {

struct AdapterStrings {
    std::string vendor;   // GL_VENDOR; empty when the context gave none
    std::string renderer; // GL_RENDERER
    std::string version;  // GL_VERSION
};

// The strings of the OpenGL context current on the calling thread (inside OBS, between
// obs_enter_graphics and obs_leave_graphics of its OpenGL renderer), through the OpenGL entry point
// of the libraries the host already loaded. With no current context, or no such library, the
// strings are empty.
AdapterStrings currentOpenGlAdapter();

} // namespace platform_graphics
