#pragma once
// The normalised text of an install root: the key that tells whether two paths are the same
// installation, and the form in which records store the root and the backup folder.

#include <filesystem>
#include <string>

namespace orvane_install {

// The path made absolute, weakly canonical (links of its existing part resolved) and lexically
// normal, without trailing separators, as UTF-8 with "/" separators. Letter case is kept: the file systems an
// installation may live on tell names apart by case.
std::string normalRootText(const std::filesystem::path& path);

// The key of an install root; two roots are the same installation when their keys are equal.
std::string rootKey(const std::filesystem::path& root);

} // namespace orvane_install
