#pragma once
// The mode of each installed file, and of every copy the installer and the maintenance programs
// make of it (staged, backed up, put back): the scheme key is read by its owner alone; programs
// (the module, the executables, the runtime library the face folder loads) are read and run by
// everybody; every other file (texts, licences, models, the page, the receipt and the epoch, the
// transaction records) is data, read by everybody and run by nobody.

#include <cstdint>
#include <filesystem>

namespace orvane_install {

enum class FileMode : uint32_t { ownerOnly = 0600, data = 0644, program = 0755 };

// The mode of the installed file at `relative` (from the install root): the key and the program
// rows by name, data for any other path.
FileMode installedMode(const std::filesystem::path& relative);

// The permission bits of a mode.
inline uint32_t modeBits(FileMode mode) {
    return static_cast<uint32_t>(mode);
}

} // namespace orvane_install
