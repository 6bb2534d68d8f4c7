/*
 * Turns two numeric kernel settings under /proc/sys/fs into one policy word. Each is read as text
 * and reduced to on or off, and the word is put together only after both reads succeed, so it is
 * never half filled.
 */
#include "platform/process_mitigation.h"

#include "platform/file_io.h"

#include <cerrno>
#include <string>

namespace platform_mitigation {
namespace {

// Reads one of the kernel's numeric settings: 0 with the value, or errno.
int readSetting(const char* path, bool& on) {
    int error = 0;
    const platform_files::File file = platform_files::openRegularForRead(path, error);
    if (!file.valid())
        return error;
    std::string text(32, '\0');
    text.resize(platform_files::readUpTo(file, text.data(), text.size(), error));
    if (error != 0)
        return error;
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return EINVAL;
    // The first digit alone decides: "1" and "2" both count as on. With both settings on, the word
    // is 2 | 4 | 1 = 7.
    on = text[0] != '0';
    return 0;
}

} // namespace

int readLinkProtections(uint32_t& policyWord) {
    policyWord = 0;
    bool symlinks = false;
    bool hardlinks = false;
    if (const int error = readSetting("/proc/sys/fs/protected_symlinks", symlinks); error != 0)
        return error;
    if (const int error = readSetting("/proc/sys/fs/protected_hardlinks", hardlinks); error != 0)
        return error;
    policyWord = (symlinks ? kProtectedSymlinks : 0) | (hardlinks ? kProtectedHardlinks : 0) |
                 (symlinks && hardlinks ? kEnforced : 0);
    return 0;
}

} // namespace platform_mitigation
