/*
 * Reduces a path to one canonical spelling, so that install roots can be compared as plain
 * strings.
 */
#include "shared/ledger/root_key.h"

namespace orvane_install {

std::string normalRootText(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    // The loop below stops at one character, so the root "/" stays "/".
    std::string text = std::filesystem::weakly_canonical(absolute).lexically_normal().generic_string();
    // "/a/b/" and "/a/b" are one folder.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string rootKey(const std::filesystem::path& root) {
    return normalRootText(root);
}

} // namespace orvane_install
