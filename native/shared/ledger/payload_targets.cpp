/*
 * Answers path and permission questions about target rows, leaving the mode rule to installedMode.
 */
#include "shared/ledger/payload_targets.h"

#include "shared/ledger/file_mode.h"

namespace orvane_install {

std::filesystem::path targetPath(size_t row) {
    // at() throws std::out_of_range from row 38 on.
    return std::filesystem::path(std::string(targets.at(row).path));
}

bool ownerOnlyTarget(const std::filesystem::path& relative) {
    return installedMode(relative) == FileMode::ownerOnly;
}

} // namespace orvane_install
