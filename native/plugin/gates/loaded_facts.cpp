// Reads the loaded OBS images: locates each file, opens it without following a link at its
// final path, reads it whole within bounds and checks it as an ELF image of its role.
#include "gates/loaded_facts.h"

#include "shared/host/elf_image.h"
#include "shared/host/image_file.h"

#include <obs-frontend-api.h>
#include <obs.h>

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

namespace orvane_host {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refuse() {
    throw std::runtime_error(kImageRefused);
}

// The whole regular file at the path's final location (links resolved first, the final entry
// itself opened without following one).
std::vector<uint8_t> readImage(const fs::path& path) {
    std::error_code error;
    const fs::path final = fs::canonical(path, error);
    if (error)
        refuse();
    return ImageFile(final).read();
}

// The path the dynamic loader loaded the object holding the address from.
fs::path loadedPath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/')
        refuse();
    return info.dli_fname;
}

Version4 runningVersion() {
    const uint32_t packed = obs_get_version();
    return Version4::of(static_cast<uint16_t>(packed >> 24), static_cast<uint16_t>((packed >> 16) & 0xFF),
                        static_cast<uint16_t>(packed & 0xFFFF));
}

} // namespace

HostFacts loadedFactsWithProgram(const fs::path& program) {
    const fs::path paths[3] = {program, loadedPath(reinterpret_cast<const void*>(&obs_source_get_name)),
                               loadedPath(reinterpret_cast<const void*>(&obs_frontend_get_scenes))};
    // Each file carries its role's name as loaded; the two libraries sit in one folder, and each
    // soname link resolves to a file of that folder.
    for (Role role = 0; role < 3; ++role)
        if (paths[role].filename() != roleFileName(role))
            refuse();
    if (paths[1].parent_path() != paths[2].parent_path())
        refuse();
    for (Role role = 1; role < 3; ++role) {
        std::error_code error;
        if (fs::canonical(paths[role], error).parent_path() != fs::canonical(paths[role].parent_path(), error) || error)
            refuse();
    }
    const Version4 version = runningVersion();
    HostFacts facts;
    for (Role role = 0; role < 3; ++role)
        facts.images[role] = elfImageFacts(readImage(paths[role]), role, version);
    return facts;
}

HostFacts loadedFacts() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error)
        refuse();
    return loadedFactsWithProgram(program);
}

} // namespace orvane_host
