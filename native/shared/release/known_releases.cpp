// The published releases whose receipts ownership inspection matches file by file: the releases
// of the old Windows layout by version and file count, and the release this build ships.
#include "shared/ledger/payload_targets.h"
#include "shared/release/release_identity.h"

namespace orvane_install {

namespace {

// The Windows releases shipped files this Linux payload does not have, so their digests are not
// carried here and their rows never match a receipt (a row matches only with one digest per file).
ReleaseIdentity windowsRelease(const char* version, uint32_t fileCount) {
    return ReleaseIdentity{version, fileCount, {}};
}

} // namespace

const std::vector<ReleaseIdentity>& knownReleases() {
    static const std::vector<ReleaseIdentity> releases{
        windowsRelease("4.0.0-native-preview", 3),
        windowsRelease("4.1.0-native-preview", 3),
        windowsRelease("4.2.0-obs29-candidate", 3),
        windowsRelease("4.3.0-windows-candidate", 3),
        windowsRelease("4.3.1-windows-candidate", 3),
        windowsRelease("4.3.2-windows-candidate", 3),
        windowsRelease("4.4.0-one-click-test1", 8),
        windowsRelease("4.4.0-one-click-test2", 8),
        windowsRelease("4.4.1", 9),
        currentReleaseIdentity(),
    };
    return releases;
}

} // namespace orvane_install
