#pragma once
// Stand-in for a pagefile-backed named file mapping: POSIX shared memory, created exclusively
// with mode 0600 by its owner, opened by name by the other side, mapped whole, and unlinked by
// the owner when it is released.

#include <cstddef>
#include <string>

namespace platform_mapping {

// The POSIX object name for a Windows object name: a "Local\" or "Global\" prefix is dropped
// and a leading "/" added. Empty when the rest is empty, too long or holds a "/".
std::string posixObjectName(const std::string& windowsName);

// A mapped named block. Move-only; releasing it unmaps the view and closes the descriptor, and
// the creator also unlinks the name.
class NamedMapping {
public:
    NamedMapping() = default;
    NamedMapping(NamedMapping&& other) noexcept;
    NamedMapping& operator=(NamedMapping&& other) noexcept;
    NamedMapping(const NamedMapping&) = delete;
    NamedMapping& operator=(const NamedMapping&) = delete;
    ~NamedMapping();

    // Creates the block `name` of `size` zeroed bytes (fails when the name exists) and maps it.
    // On failure returns an empty mapping and sets `err` to the errno.
    static NamedMapping create(const std::string& name, std::size_t size, int* err = nullptr);
    // Opens the existing block `name` with read and write access and maps exactly `size` bytes;
    // fails with EACCES when another user owns the object and EINVAL when it is smaller than `size`.
    static NamedMapping open(const std::string& name, std::size_t size, int* err = nullptr);

    bool valid() const noexcept { return view_ != nullptr; }
    std::byte* view() const noexcept { return view_; }
    std::size_t size() const noexcept { return size_; }

    void release() noexcept;

private:
    std::byte* view_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;
    std::string unlinkName_; // set on the creator's side only
};

} // namespace platform_mapping
