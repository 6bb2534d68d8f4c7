// The maintenance program's own path, image and identity check.
#include "maintenance/care/own_identity.h"

#include "shared/host/elf_image.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/release/release_identity.h"

#include "platform/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace orvane_care {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPathBuffer = 32768;
// The image is bounded like any program file the host check reads.
constexpr size_t kImageBound = 0x10000000;

[[noreturn]] void pathUnknown() {
    throw std::runtime_error("无法确认维护助手路径");
}

} // namespace

fs::path ownPath() {
    std::string buffer(kPathBuffer, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long target without an error. A completely filled
    // buffer therefore counts as too long, and the string is then cut to the length returned.
    if (length <= 0 || static_cast<size_t>(length) >= kPathBuffer)
        pathUnknown();
    buffer.resize(static_cast<size_t>(length));
    return fs::path(buffer).lexically_normal();
}

orvane_install::Bytes ownImage() {
    const platform_files::File image(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    orvane_install::Bytes bytes;
    int error = 0;
    // A failed open, a failed read and a breach of the size bound of 256 MiB all end in the same
    // refusal, so a caller never gets partial bytes to hash.
    if (!image.valid() || !platform_files::readWhole(image, kImageBound, bytes, error))
        pathUnknown();
    return bytes;
}

void requireOwnIdentity(const orvane_install::Ownership& ownership, const orvane_install::Bytes& own) {
    const size_t row = orvane_install::maintenanceRow;
    // The order of the tests matters: each index is checked against its vector before it is used,
    // so an inspection with fewer rows ends in the refusal instead of an out-of-range read.
    // Hashing the whole image comes only after the cheaper tests have passed. The bytes must be
    // those of the running program, as ownImage returns them, or the match proves nothing about
    // this process.
    const bool matches =
        ownership.version == orvane_install::currentReleaseIdentity().version && ownership.receiptPresent &&
        row < ownership.present.size() && ownership.present[row] && row < ownership.presentDigests.size() &&
        orvane_install::sha256(own) == ownership.presentDigests[row] && orvane_host::isProgramImage(own);
    if (!matches)
        throw std::runtime_error("维护助手与受保护的本版安装记录不匹配");
}

} // namespace orvane_care
