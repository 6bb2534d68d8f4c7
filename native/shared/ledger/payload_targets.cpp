#include "shared/ledger/payload_targets.h"

namespace orvane_install {

std::filesystem::path targetPath(size_t row) {
    return std::filesystem::path(std::string(targets.at(row).path));
}

bool ownerOnlyTarget(const std::filesystem::path& relative) {
    return relative.lexically_normal() == targetPath(schemeKeyRow);
}

} // namespace orvane_install
