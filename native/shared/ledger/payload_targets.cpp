#include "shared/ledger/payload_targets.h"

namespace orvane_install {

std::filesystem::path targetPath(size_t row) {
    return std::filesystem::path(std::string(targets.at(row).path));
}

} // namespace orvane_install
