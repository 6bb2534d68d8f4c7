#pragma once
// A small tmpfs mounted on a fresh temporary folder for one test, so that writes can meet a full
// disk for real: fill() takes every free byte with a ballast file, makeRoom() deletes it again.
// Mounting needs root; mounted() is false (and the test should skip) where the system refuses it.
// The volume is unmounted, lazily if something still holds it, when the object goes.

#include "temp_folder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {

class SmallVolume {
public:
    explicit SmallVolume(uint64_t kibibytes) {
        const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0755";
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallVolume() {
        if (mounted_ && ::umount2(folder_.path().c_str(), 0) != 0)
            ::umount2(folder_.path().c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }

    // Writes the ballast until the volume refuses another byte; returns the bytes still free.
    uint64_t fill() {
        const int fd = ::open(ballast().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const std::vector<char> block(65536, 'x');
        for (size_t size = block.size(); fd >= 0 && size > 0;)
            if (::write(fd, block.data(), size) <= 0)
                size /= 2;
        if (fd >= 0)
            ::close(fd);
        return freeBytes();
    }
    void makeRoom() { std::filesystem::remove(ballast()); }

    uint64_t freeBytes() const {
        struct statvfs facts{};
        return ::statvfs(folder_.path().c_str(), &facts) == 0 ? uint64_t(facts.f_bavail) * facts.f_frsize : 0;
    }

private:
    std::filesystem::path ballast() const { return folder_.path() / ".ballast"; }

    TempFolder folder_{"orvane-small-volume"};
    bool mounted_ = false;
};

} // namespace orvane::test
