// Whole-file reads through an open descriptor.
#include "platform/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform_files {

bool readWhole(const File& file, size_t bound, std::vector<uint8_t>& bytes, int& error) {
    bytes.clear();
    uint8_t block[65536];
    for (;;) {
        // Reading at offset bytes.size() leaves the descriptor's own position alone, and a short
        // read simply continues from where the last one stopped.
        const ssize_t got = ::pread(file.fd(), block, sizeof block, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0)
            break;
        // Tested before the append, so bytes never grows past bound; a file of exactly bound bytes
        // still passes.
        if (bytes.size() + static_cast<size_t>(got) > bound) {
            error = EFBIG;
            return false;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    error = 0;
    return true;
}

} // namespace platform_files
