#pragma once
// Stand-in for LoadLibraryExW / GetProcAddress: opens a shared library by absolute path only
// (never through the search path or LD_LIBRARY_PATH), with every symbol bound at once and kept
// local to the library, and looks up its exports by name.

#include <filesystem>
#include <string>

namespace platform_library {

// An opened shared library. Move-only; closing is explicit because most callers keep their
// library for the life of the process.
class Library {
public:
    Library() = default;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() = default; // never unloads on its own

    // Opens `path` (made absolute first) with RTLD_NOW | RTLD_LOCAL. Returns an empty library and
    // fills `error` (the loader's text) when it cannot be opened.
    static Library open(const std::filesystem::path& path, std::string* error = nullptr);

    bool loaded() const noexcept { return handle_ != nullptr; }
    // Address of the export `name`, or null when the library has no such symbol.
    void* symbol(const char* name) const noexcept;
    // Unloads the library; the handle becomes empty.
    void close() noexcept;

private:
    explicit Library(void* handle) noexcept : handle_(handle) {}
    void* handle_ = nullptr;
};

} // namespace platform_library
