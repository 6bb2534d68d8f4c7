#pragma once
// Proof that an install root is being read through a pinned, checked tree: record readers call
// `inspect` on a receipt or epoch file before they read it, and it throws to refuse.

#include <filesystem>
#include <functional>

namespace orvane_install {

struct TrustedReceiptProof {
    std::function<void(const std::filesystem::path& path)> inspect;
};

} // namespace orvane_install
