#pragma once
// What one installation consists of: the payload target table (the files written below the
// install root, in a fixed order, each carried by the installer under a resource id), the paths
// of the two record files, and the release identity records naming a release's files by digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_install {

struct Target {
    std::string_view path; // relative to the install root, "/" separators
    uint32_t resourceId;   // the installer's resource carrying this row's bytes
};

// The rows in their fixed order; the row number is the index everywhere (receipt files, release
// digests, payload list). The module and ONNX Runtime sit in OBS's per-user module folder
// bin/64bit, where OBS loads the module and the module loads the runtime; the depth helper and
// the panel's browser program sit beside them; data/ is the module's data folder, with the panel
// page in data/app and the maintenance program, which runs outside OBS, in data itself.
inline constexpr std::array<Target, 9> targets{{
    {"bin/64bit/orvane-prismo.so", 101},
    {"data/orvane.effect", 102},
    {"data/capture.effect", 103},
    {"bin/64bit/libonnxruntime.so.1", 118},
    {"bin/64bit/orvane-gauge", 129},
    {"data/app/index.html", 104},
    {"data/app/app.js", 105},
    {"bin/64bit/orvane-panel-view", 106},
    {"data/orvane-care", 109},
}};

// The rows of the two programs that check their own file against the install receipt.
inline constexpr size_t moduleRow = 0;
inline constexpr size_t maintenanceRow = 8;

// Row `row`'s relative path as a filesystem path.
std::filesystem::path targetPath(size_t row);

// The install receipt (two names for one path) and the installation epoch.
inline constexpr std::string_view installationReceiptTarget = "data/install-receipt.json";
inline constexpr std::string_view receiptTarget = installationReceiptTarget;
inline constexpr std::string_view epochTarget = "data/installation-epoch.json";

// One published release named by the digests of its files: digest k is target row k as that
// release shipped it (rows 0 to fileCount - 1). A program cannot carry its own digest, nor the
// digest of a program that carries its digest, so in the release this build ships such a row's
// digest is empty: it is not carried here, and the install receipt's digest stands for it (the
// program checks its own file against that digest itself).
struct ReleaseIdentity {
    std::string version;
    uint32_t fileCount = 0;
    std::vector<std::string> digests;
};

// Whether a release's digest of a row admits the digest found for it: equal, or the row is one the
// release identity does not carry (empty), where the receipt's own digest stands.
inline bool carriedDigestMatches(const std::string& carried, const std::string& found) {
    return carried.empty() || carried == found;
}

// The published releases whose receipts ownership inspection matches, oldest first, ending with
// the release this build ships. Defined with the current release identity, by the programs that
// carry the payload.
const std::vector<ReleaseIdentity>& knownReleases();

} // namespace orvane_install
