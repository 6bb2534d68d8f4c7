/*
 * Picks a file's mode by comparing its path with a few rows of the target table, with data as the
 * fallback.
 */
#include "shared/ledger/file_mode.h"

#include "shared/ledger/payload_targets.h"

#include <algorithm>
#include <array>

namespace orvane_install {

namespace {

// The rows that are run or loaded as code.
constexpr std::array<size_t, 6> kProgramRows{moduleRow, 5, maintenanceRow, 9, 13, depthHelperRow};

// Rows 5, 9 and 13 are bare numbers, so a row inserted ahead of them would shift their meaning;
// these asserts then stop the build.
static_assert(targets[moduleRow].path == "bin/64bit/orvane-prismo.so");
static_assert(targets[5].path == "bin/64bit/orvane-panel-view");
static_assert(targets[maintenanceRow].path == "data/orvane-care");
static_assert(targets[9].path == "data/orvane-renew");
static_assert(targets[13].path == "data/face/libonnxruntime.so.1");
static_assert(targets[depthHelperRow].path == "data/face/orvane-gauge");

} // namespace

FileMode installedMode(const std::filesystem::path& relative) {
    // Purely lexical: "data/./scheme.key" matches the key row, while an absolute path matches no
    // row.
    const std::filesystem::path normal = relative.lexically_normal();
    if (normal == targetPath(schemeKeyRow))
        return FileMode::ownerOnly;
    const bool program =
        std::any_of(kProgramRows.begin(), kProgramRows.end(), [&](size_t row) { return normal == targetPath(row); });
    return program ? FileMode::program : FileMode::data;
}

} // namespace orvane_install
