/*
 * Holds a dlopen handle in a move-only object: open fills it, symbol reads from it, and only close
 * gives it back to the loader.
 */
#include "platform/load_library.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

namespace platform_library {

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

// A library already held here is dropped without dlclose and stays loaded, as with the destructor;
// call close first to unload it.
Library& Library::operator=(Library&& other) noexcept {
    if (this != &other)
        handle_ = std::exchange(other.handle_, nullptr);
    return *this;
}

Library Library::open(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    // dlopen searches for a name without a slash, so a bare "x.so" is turned into a full path
    // first.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec || absolute.empty()) {
        if (error)
            *error = "cannot make the library path absolute";
        return Library{};
    }
    // Clears any earlier loader error, so the text read after a failure belongs to this dlopen.
    dlerror();
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* text = dlerror();
            *error = text ? text : "dlopen failed";
        }
        return Library{};
    }
    return Library{handle};
}

void* Library::symbol(const char* name) const noexcept {
    if (!handle_ || !name)
        return nullptr;
    return dlsym(handle_, name);
}

void Library::close() noexcept {
    if (handle_)
        dlclose(std::exchange(handle_, nullptr));
}

} // namespace platform_library
