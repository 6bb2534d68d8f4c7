#include "shared/ledger/root_key.h"

namespace orvane_install {

std::string normalRootText(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    return std::filesystem::weakly_canonical(absolute).lexically_normal().generic_string();
}

std::string rootKey(const std::filesystem::path& root) { return normalRootText(root); }

} // namespace orvane_install
