#pragma once
// OBS entry points that older hosts may lack are looked up by name in the already loaded
// libraries; a missing one degrades to "unknown".

#include <dlfcn.h>

namespace orvane {

template <typename Fn>
Fn hostEntryPoint(const char* name) noexcept {
    void* symbol = dlsym(RTLD_DEFAULT, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    __builtin_memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// Quarter turns (0..3) of a scene item rotated by `degrees`; -1 unless the rotation is within a
// hundredth of a degree of a multiple of 90 (a non-finite rotation gives -1).
int quarterTurns(double degrees) noexcept;

} // namespace orvane
