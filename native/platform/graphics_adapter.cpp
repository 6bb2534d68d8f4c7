#include "platform/graphics_adapter.h"

#include <GL/gl.h>
#include <dlfcn.h>

namespace platform_graphics {

namespace {

using GetString = const GLubyte* (*)(GLenum);
using GetProcAddress = void (*(*)(const char*))();

// A library the process has already loaded (by its soname, never loading it), or null.
void* loaded(const char* soname) {
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

template <typename Fn>
Fn as(void* symbol) {
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof symbol);
    __builtin_memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

// OBS's OpenGL renderer makes its context current through EGL (X11 and Wayland alike), so the
// entry point comes from the EGL library OBS loaded; a host that drew through GLX has the
// OpenGL library loaded instead. Nothing is loaded here that the host has not loaded itself.
GetString findGetString() {
    GetString getString = nullptr;
    if (void* egl = loaded("libEGL.so.1")) {
        if (const auto proc = as<GetProcAddress>(::dlsym(egl, "eglGetProcAddress")))
            getString = reinterpret_cast<GetString>(proc("glGetString"));
        ::dlclose(egl);
    }
    if (!getString)
        if (void* gl = loaded("libGL.so.1")) {
            getString = as<GetString>(::dlsym(gl, "glGetString"));
            ::dlclose(gl);
        }
    return getString;
}

// A string of the current context; empty when there is none or the call failed.
std::string glText(GetString getString, GLenum name) {
    const GLubyte* text = getString ? getString(name) : nullptr;
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

} // namespace

AdapterStrings currentOpenGlAdapter() {
    const GetString getString = findGetString();
    AdapterStrings strings;
    strings.vendor = glText(getString, GL_VENDOR);
    strings.renderer = glText(getString, GL_RENDERER);
    strings.version = glText(getString, GL_VERSION);
    return strings;
}

} // namespace platform_graphics
