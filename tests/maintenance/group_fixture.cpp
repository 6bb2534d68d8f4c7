// The group uninstall tests' side-by-side installations.
#include "group_fixture.h"

#include "maintenance/group/group_record.h"
#include "shared/ledger/payload_targets.h"

namespace orvane::test {

namespace fs = std::filesystem;
using namespace orvane_install;

// Each installation is set up before its hook is attached, so mutation 1 is the first change made
// after the set-up.
GroupFixture::GroupFixture(size_t count) {
    for (size_t k = 0; k < count; ++k) {
        auto install = std::make_unique<OwnershipFixture>();
        install->install();
        // The hook keeps a pointer to this fixture, so the fixture must stay where it was built.
        install->beforeMutation = [this](size_t) {
            // Counting comes before the callback, so a mutation the callback refuses by throwing
            // still has its number.
            ++mutations;
            if (beforeMutation)
                beforeMutation(mutations);
        };
        std::map<std::string, std::string> files;
        // The files the installation holds (a row shipped as no file has none).
        for (size_t row = 0; row < targets.size(); ++row)
            if (fs::exists(install->target(row)))
                files[std::string(targets[row].path)] = readText(install->target(row));
        // The two records are added by hand because they are read from their own paths.
        // original(), removed() and the gate count in the tests include them.
        files[std::string(receiptTarget)] = readText(install->receiptPath());
        files[std::string(epochTarget)] = readText(install->epochPath());
        originals.push_back(std::move(files));
        installs.push_back(std::move(install));
    }
}

fs::path GroupFixture::backup(size_t k) const {
    return root(k) / "orvane-color-backup-group";
}

// The proof is passed as a pointer into the fixture, so a returned list must not outlive it. Tests
// change the list freely, since each call builds a new one.
std::vector<MaintenanceRoot> GroupFixture::roots() {
    std::vector<MaintenanceRoot> list;
    for (size_t k = 0; k < installs.size(); ++k) {
        OwnershipFixture& f = *installs[k];
        list.push_back({f.root, backup(k), f.guard(), opsOf(f), &f.proof, f.flush()});
    }
    return list;
}

// Paths are compared as they stand, without normalising, and the proof is a copy that a test can
// reset.
GroupResolver GroupFixture::resolver() {
    return [this](const fs::path& path) {
        for (const auto& install : installs)
            if (install->root == path)
                return AccountRecoveryRoot{path,
                                           install->guard(),
                                           opsOf(*install),
                                           install->flush(),
                                           std::make_shared<TrustedReceiptProof>(install->proof),
                                           {}};
        throw std::runtime_error("no such root in the fixture");
    };
}

MaintenanceResult GroupFixture::uninstall(const StepGate& gate) {
    return uninstallMany(roots(), gate, {}, resolver());
}

// An exception from one root ends the loop, and the roots after it stay unrecovered.
void GroupFixture::recover() {
    // A root an uninstall left empty and deleted has nothing to recover, as the programs see it.
    for (const auto& install : installs)
        if (fs::exists(install->root))
            recoverAccountTransactions(install->root, install->guard(), opsOf(*install), install->flush(),
                                       install->proof, resolver());
}

bool GroupFixture::original(size_t k) const {
    for (const auto& [path, content] : originals[k])
        if (!fs::exists(root(k) / path) || readText(root(k) / path) != content)
            return false;
    return true;
}

// symlink_status does not follow links, so a dangling link left at a recorded path still counts as
// not removed.
bool GroupFixture::removed(size_t k) const {
    for (const auto& [path, content] : originals[k])
        if (fs::exists(fs::symlink_status(root(k) / path)))
            return false;
    return true;
}

MutationOps GroupFixture::opsOf(OwnershipFixture& install) {
    return retaining ? install.retainingOps() : install.ops();
}

// is_empty yields false on an error, so a folder that cannot be read counts as not empty.
bool GroupFixture::empty(size_t k) const {
    std::error_code error;
    return !fs::exists(root(k)) || fs::is_empty(root(k), error);
}

// Root 0's copy is the one whose decision moves on; the copies in the other roots stay "prepared".
nlohmann::json GroupFixture::coordinator() const {
    return nlohmann::json::parse(readText(backup(0) / std::string(uninstallGroupFile)));
}

} // namespace orvane::test
