// Reads OBS's three program files from an installation folder: all opened first and held open,
// then each read whole, checked and versioned from the very bytes that were read.
#include "shared/host/disk_facts.h"

#include "shared/host/elf_image.h"
#include "shared/host/image_file.h"

#include <memory>
#include <stdexcept>

namespace orvane_host {

std::filesystem::path roleEntry(const std::filesystem::path& folder, Role role) {
    if (role == kProgram)
        return folder / "bin" / roleFileName(role);
    return folder / "lib" / "x86_64-linux-gnu" / roleFileName(role);
}

HostFacts diskFacts(const std::filesystem::path& folder, const std::filesystem::path& packageDatabase) {
    if (!folder.is_absolute())
        throw std::runtime_error(kImageRefused);
    // The program entry must be the file itself; a library's soname entry may name its file in
    // the same folder.
    std::filesystem::path files[3];
    std::unique_ptr<ImageFile> open[3];
    for (Role role = 0; role < 3; ++role) {
        const std::filesystem::path entry = roleEntry(folder, role);
        files[role] = role == kProgram ? entry : sonameTarget(entry);
        open[role] = std::make_unique<ImageFile>(files[role]);
    }
    HostFacts facts;
    for (Role role = 0; role < 3; ++role) {
        const std::vector<uint8_t> bytes = open[role]->read();
        const Version4 version = packagedVersion(packageDatabase, rolePackage(role), files[role], bytes);
        facts.images[role] = elfImageFacts(bytes, role, version);
    }
    return facts;
}

} // namespace orvane_host
