// The ownership tests' install root with this build's payload.
#include "ownership_fixture.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recorded_account.h"

#include "built_payload.h"
#include "child_work.h"

#include <unistd.h>

namespace orvane::test {

namespace fs = std::filesystem;
using namespace orvane_install;

const std::vector<Bytes>& OwnershipFixture::payload() {
    static const std::vector<Bytes> built = builtPayload();
    return built;
}

Ownership OwnershipFixture::inspect() {
    return inspectOwnership(root, guard(), &proof);
}

fs::path OwnershipFixture::nextBackup() {
    // Counts up before use, so the first name ends in 1. Only the name is made here, not the
    // folder.
    return root / ("orvane-color-backup-" + std::to_string(++backups));
}

journal::Outcome OwnershipFixture::install(int64_t updateSequence, const std::string& updateManifest) {
    const Ownership confirmed = inspect();
    return installAccountRecorded(
        root, nextBackup(), payload(), guard(), ops(), flush(), proof, [] { return kEpochId; }, updateSequence,
        updateManifest, &confirmed);
}

// The exit code tells the outcomes apart: the work itself ends the child with 0 or 1, so 3 can
// only come from the hook. Work that finishes without a file step after the commit therefore gives
// false.
bool OwnershipFixture::endAfterCommit(const fs::path& folder, const std::function<bool(const MutationOps&)>& work) {
    constexpr int kEnded = 3;
    const fs::path record = folder / std::string(journal::fileName);
    const ChildEnd end = runInChildProcess([&] {
        // Set inside the child, so the parent's fixture keeps its own hook.
        beforeMutation = [&record](size_t) {
            std::error_code error;
            // The journal doesn't exist during the first steps, so its presence is tested before
            // it is parsed. _exit skips destructors and exit handlers, which leaves the files on
            // disk just as the interrupted transaction had them.
            if (fs::exists(record, error) && nlohmann::json::parse(readText(record))["phase"] == "committed")
                _exit(kEnded);
        };
        return work(retainingOps()) ? 0 : 1;
    });
    return end.exited && end.code == kEnded;
}

bool OwnershipFixture::uninstallEndedAfterCommit(const fs::path& folder) {
    return endAfterCommit(folder, [&](const MutationOps& steps) {
        // Inspected inside the child, right before the uninstall, because the confirmation has to
        // describe what the root holds at that moment.
        const Ownership confirmed = inspect();
        return uninstallAccountRecorded(root, folder, guard(), steps, flush(), proof, &confirmed).ok;
    });
}

fs::path OwnershipFixture::receiptPath() const {
    return root / std::string(receiptTarget);
}

fs::path OwnershipFixture::epochPath() const {
    return root / std::string(epochTarget);
}

nlohmann::json OwnershipFixture::receipt() const {
    return nlohmann::json::parse(readText(receiptPath()));
}

void OwnershipFixture::writeReceipt(const nlohmann::json& receipt) const {
    writeText(receiptPath(), receipt.dump(2) + "\n");
}

} // namespace orvane::test
