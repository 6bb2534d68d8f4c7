#include "platform/graphics_adapter.h"

#include <GL/gl.h>

namespace platform_graphics {

namespace {

// A string of the current context; empty when there is none or the call failed.
std::string glText(GLenum name) {
    const GLubyte* text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

} // namespace

AdapterStrings currentOpenGlAdapter() {
    AdapterStrings strings;
    strings.vendor = glText(GL_VENDOR);
    strings.renderer = glText(GL_RENDERER);
    strings.version = glText(GL_VERSION);
    return strings;
}

} // namespace platform_graphics
