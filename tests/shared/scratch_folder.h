#pragma once
// Scratch folders for the ledger tests: a fresh folder below the system's temporary folder,
// removed with everything in it (immutable attributes cleared first), plus small file helpers.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::test {

// An unprivileged user id for fixtures that need a foreign owner (nobody).
inline constexpr uid_t kForeignUid = 65534;

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Writes the text as the whole file, creating missing folders (mode 0755).
void writeText(const std::filesystem::path& path, std::string_view text);
std::string readText(const std::filesystem::path& path);

// Sets or clears the immutable attribute; false when the file system or this process cannot.
bool setImmutable(const std::filesystem::path& path, bool on);

bool runningAsRoot();

} // namespace orvane::test
