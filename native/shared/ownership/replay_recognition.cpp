// Recognition of published releases from an ownership record: the release table with its
// published payload manifests, the repair route on recorded digests, and the file-by-file
// comparison with the release this build ships.
#include "shared/ownership/recognition.h"

#include "shared/ledger/payload_manifest.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/sha256.h"
#include "shared/release/release_identity.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

namespace orvane_install {

namespace {

// A published release recognised by the payload manifest of its files. The digests are data of
// the release history; the releases of this table shipped the Windows payload only, whose
// manifests no Linux installation can produce, so this build carries none of them and these
// versions are never recognised here.
struct PublishedRelease {
    std::string_view version;
    bool repairRoute; // also accepted on the recorded manifest
    std::span<const std::string_view> manifests;
};

constexpr PublishedRelease kPublished[] = {
    {"4.8.0", false, {}}, {"4.8.1", false, {}}, {"4.8.2", false, {}}, {"4.8.4", false, {}}, {"4.8.5", false, {}},
    {"4.8.6", false, {}}, {"4.8.7", false, {}}, {"4.8.9", false, {}}, {"4.9.0", false, {}}, {"4.9.1", false, {}},
    {"4.9.2", false, {}}, {"4.9.3", false, {}}, {"4.9.4", true, {}},  {"4.9.5", true, {}},  {"4.9.6", true, {}},
    {"4.9.7", true, {}},  {"4.9.8", true, {}},  {"4.9.9", true, {}},
};

const PublishedRelease* published(const std::string& version) {
    for (const PublishedRelease& release : kPublished)
        if (release.version == version)
            return &release;
    return nullptr;
}

bool listed(const PublishedRelease& release, const std::string& manifest) {
    return manifest.size() == 64 &&
           std::find(release.manifests.begin(), release.manifests.end(), manifest) != release.manifests.end();
}

// Receipt and epoch present and the receipt lists the whole payload table.
bool wholeRecord(const Ownership& o) {
    return o.receiptPresent && o.epochPresent && o.recordedCount == targets.size() &&
           o.present.size() == targets.size() && o.presentDigests.size() == targets.size() &&
           o.recordedDigests.size() == targets.size();
}

bool equalsCurrent(const Ownership& o, const std::vector<std::string>& digests) {
    const ReleaseIdentity& current = currentReleaseIdentity();
    return o.version == current.version && o.recordedCount == current.fileCount &&
           digests.size() >= current.fileCount &&
           std::equal(current.digests.begin(), current.digests.end(), digests.begin(), carriedDigestMatches);
}

std::string manifestOf(const Ownership& o, const std::vector<std::string>& digests) {
    return sha256(payloadManifestText(
        std::vector<std::string>(digests.begin(), digests.begin() + static_cast<std::ptrdiff_t>(o.recordedCount))));
}

} // namespace

std::string recordedManifest(const Ownership& o) {
    return manifestOf(o, o.recordedDigests);
}

bool currentReleaseRecorded(const Ownership& o) {
    return o.recordedDigests.size() == targets.size() && o.recordedCount <= targets.size() &&
           equalsCurrent(o, o.recordedDigests);
}

bool recordedKnownRepair(const Ownership& o) {
    if (!wholeRecord(o))
        return false;
    for (uint64_t row = 0; row < o.recordedCount; ++row)
        if (o.recordedDigests[row].size() != 64)
            return false;
    if (o.version == currentReleaseIdentity().version)
        return equalsCurrent(o, o.recordedDigests);
    const PublishedRelease* release = published(o.version);
    return release && release->repairRoute && listed(*release, recordedManifest(o));
}

bool replayOwnershipMatches(const Ownership& o) {
    if (recordedKnownRepair(o))
        return true;
    if (!wholeRecord(o))
        return false;
    for (uint64_t row = 0; row < o.recordedCount; ++row)
        if (!o.present[row])
            return false;
    if (o.version == currentReleaseIdentity().version)
        return equalsCurrent(o, o.presentDigests);
    const PublishedRelease* release = published(o.version);
    return release && listed(*release, manifestOf(o, o.presentDigests));
}

} // namespace orvane_install
