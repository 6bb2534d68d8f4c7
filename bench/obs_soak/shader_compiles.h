#pragma once
// Counts the software renderer's shader compiles: llvmpipe builds one LLVM execution engine for
// every shader variant it compiles (or loads from Mesa's shader cache), so the benchmark stands in
// front of LLVM's EngineBuilder::create, counts each call and forwards it to LLVM. Calls made while
// the soak's timed render callback runs on the calling thread are counted apart.

#include <cstddef>

namespace orvane::soak {

struct ShaderCompiles {
    size_t total = 0;      // every thread, everything the renderer compiled
    size_t inCallback = 0; // inside a timed render callback
};

// The counts since the last take; starts a new window.
ShaderCompiles takeShaderCompiles();

// Marks the calling thread as inside (or out of) a timed render callback.
void markInCallback(bool inside);

} // namespace orvane::soak
