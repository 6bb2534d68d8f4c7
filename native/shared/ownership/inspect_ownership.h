#pragma once
// The inspection that proves what an install root holds before anything is installed over,
// upgraded or removed: only known entries, every present target hashed, the receipt and the epoch
// read strictly, and the recorded installation recognised as one of this system's own.

#include "shared/journal/mutation_ops.h"
#include "shared/ownership/ownership.h"

#include <filesystem>

namespace orvane_install {

// Never throws: a refusal leaves `verified` false with its reason as a complete sentence, and the
// members filled before it keep their values. Nothing is written.
Ownership inspectOwnership(const std::filesystem::path& root, const PathGuard& guard, const TrustedReceiptProof* proof);

} // namespace orvane_install
