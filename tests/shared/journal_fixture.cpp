// The journal tests' scratch root and recording callbacks.
#include "journal_fixture.h"

#include "shared/ledger/payload_targets.h"

#include <algorithm>

namespace orvane::test {

namespace fs = std::filesystem;

// Only the root is created; a test that needs the backup folder makes it itself.
JournalFixture::JournalFixture() {
    fs::create_directories(root);
}

// The callbacks hold a pointer to the fixture, so it must outlive them. This guard records paths
// and refuses none.
orvane_install::PathGuard JournalFixture::guard() {
    return [this](const fs::path& path) { guarded.push_back(path); };
}

orvane_install::FlushStep JournalFixture::flush() {
    return [this](const fs::path& path) { flushed.push_back(path); };
}

orvane_install::MutationOps JournalFixture::ops() {
    // Paths are compared as spelled, and a miss is noted without stopping the operation.
    const auto seen = [this](const fs::path& path) {
        if (std::find(guarded.begin(), guarded.end(), path) == guarded.end())
            unguarded.push_back(path);
    };
    // The count rises before the hook runs, so the first mutation is number 1. If the hook throws,
    // that mutation is counted but never carried out.
    const auto step = [this] {
        ++mutations;
        if (beforeMutation)
            beforeMutation(mutations);
    };
    orvane_install::MutationOps ops;
    ops.prepareParents = [step](const fs::path& directory) {
        step();
        orvane_install::prepareParentsExact(directory);
    };
    ops.createBackupDirectory = [step, seen](const fs::path& path) {
        seen(path);
        step();
        orvane_install::createBackupDirectoryExact(path);
    };
    ops.write = [step, seen](const fs::path& path, const orvane_install::Bytes& bytes) {
        seen(path);
        step();
        orvane_install::writeExact(path, bytes);
    };
    // A rename affects both names, so the guard must have seen each of them.
    ops.replace = [step, seen](const fs::path& staged, const fs::path& target) {
        seen(staged);
        seen(target);
        step();
        fs::rename(staged, target);
    };
    ops.remove = [step, seen](const fs::path& path) {
        seen(path);
        step();
        orvane_install::removeExact(path);
    };
    return ops;
}

orvane_install::MutationOps JournalFixture::retainingOps() {
    orvane_install::MutationOps ops = this->ops();
    const auto step = [this] {
        ++mutations;
        if (beforeMutation)
            beforeMutation(mutations);
    };
    // Measuring room is no mutation and is not counted. The value is read at each call, so a test
    // can change it midway.
    ops.availableBytes = [this](const fs::path&) { return available; };
    ops.discardFolder = [step](const fs::path& folder, const fs::path& discarded) {
        step();
        orvane_install::discardFolderExact(folder, discarded);
    };
    ops.removeEmptyFolder = [step](const fs::path& folder) {
        step();
        return orvane_install::removeEmptyFolderExact(folder);
    };
    return ops;
}

// The row is an index into the table of payload targets.
fs::path JournalFixture::target(size_t row) const {
    return root / orvane_install::targetPath(row);
}

} // namespace orvane::test
