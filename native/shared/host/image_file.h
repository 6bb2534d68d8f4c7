#pragma once
// One OBS program file held open for the host check: its final entry opened without following a
// link, a regular file of 64 bytes to 256 MiB, read whole from the open descriptor.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orvane_host {

class ImageFile {
public:
    // Throws std::runtime_error with the reader's general refusal text when the entry is a link,
    // not a regular file, or out of bounds.
    explicit ImageFile(const std::filesystem::path& path);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // All bytes of the open file; refuses a short read.
    std::vector<uint8_t> read() const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// The entry of a library named by its soname: the entry itself, or the plain file name in the
// same folder that it links to (one level, no "/" in the target). Refuses anything else.
std::filesystem::path sonameTarget(const std::filesystem::path& entry);

} // namespace orvane_host
