#pragma once
// The pinned, ownership-checked folder tree through which every read-back check and every change
// of an installation goes. Construction opens every folder from the file-system root down to the
// install root without following links, checks each one's owner and permissions for its role and
// refuses volumes that keep no owners. Afterwards it accepts only paths inside the root, pins
// every further folder it touches, creates folders and files with the protected owner and mode,
// and before each change verifies that every pinned folder is still the entry its parent names
// (same volume and file number), so a renamed or exchanged folder stops the operation.
//
// The open handles do not keep a folder from being renamed here, as they would on Windows; the
// verification before every change takes their place. All changes are made through the pinned
// handles (*at calls), never through path texts.

#include "shared/install_tree/pinned_directory.h"
#include "shared/install_tree/replace_retry.h"
#include "shared/ledger/file_mode.h"
#include "shared/ledger/receipt_proof.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace orvane_win_security {

class TrustedInstallTree {
public:
    enum class Access : uint32_t { write = 0, readOnly = 1 };

    // Set by the owner to re-validate before each retry of replace, remove or flush; throws to
    // stop. Retries happen only when it is set.
    std::function<void(const std::filesystem::path& target)> recheck;

    // Validates, normalises and pins the root (or, with allowMissingRoot, its existing ancestors).
    TrustedInstallTree(std::filesystem::path root, bool allowMissingRoot, Access access);
    TrustedInstallTree(const TrustedInstallTree&) = delete;
    TrustedInstallTree& operator=(const TrustedInstallTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    bool rootExists() const;

    // Creates the missing folders down to the root (write mode with allowMissingRoot) and returns
    // the root's pin; otherwise only requires the root pinned.
    const PinnedDirectory& prepareRoot();
    // Creates and pins every missing folder from the nearest pinned one down to `directory`.
    void prepareParents(const std::filesystem::path& directory);
    // Creates a new folder (a backup folder), refusing one that exists, and pins it.
    void createPrivateDirectory(const std::filesystem::path& directory);
    // Read-only check of an existing file or folder inside the root; allowed in both modes.
    void inspectExisting(const std::filesystem::path& path);
    // A proof record whose inspect runs inspectExisting on this tree (the tree must outlive it).
    orvane_install::TrustedReceiptProof receiptProof();

    void requireInside(const std::filesystem::path& path) const;
    const PinnedDirectory& requirePinned(const std::filesystem::path& directory) const;
    void verifyPinnedChain() const;

    // Verified file operations.
    // Creates the file new with the bytes and the mode, flushed and read back.
    void writeNew(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                  orvane_install::FileMode mode = orvane_install::FileMode::data);
    static void writeAndReadback(const platform_files::File& file, std::span<const uint8_t> bytes);
    void replace(const std::filesystem::path& source, const std::filesystem::path& target);
    void remove(const std::filesystem::path& target);
    void flushDurable(const std::filesystem::path& path);
    // The bytes this user may still write on the root's volume.
    uint64_t availableBytes() const;
    // Renames a folder directly inside the root to `discarded` (a new name there, or the folder
    // itself) and deletes it with everything in it, never following a link; nothing when absent.
    void discardFolder(const std::filesystem::path& folder, const std::filesystem::path& discarded);
    // Deletes the folder (the root included) when it is empty; false when it holds anything or is
    // not there.
    bool removeEmptyFolder(const std::filesystem::path& folder);

    // One attempt of each retried operation, and the identity pin of a target.
    orvane_replace_retry::AttemptResult replaceOnce(const std::filesystem::path& source,
                                                    const std::filesystem::path& target,
                                                    orvane_replace_retry::Pins& pins);
    orvane_replace_retry::AttemptResult removeOnce(const std::filesystem::path& target,
                                                   orvane_replace_retry::Pins& pins);
    orvane_replace_retry::AttemptResult pinTarget(const std::filesystem::path& target,
                                                  orvane_replace_retry::Pins& pins);

    // The number reports use for a target: its payload row's resource id - 101, 31 for the
    // epoch, 32 for the receipt, 253 for a TRANSACTION.json, else 254.
    uint32_t diagnosticTargetId(const std::filesystem::path& target) const;

private:
    template <class Attempt>
    orvane_replace_retry::Report runCommit(orvane_replace_retry::Op op, const std::filesystem::path& first,
                                           const std::filesystem::path& target, Attempt attempt);

    void flushFile(const std::filesystem::path& path);
    void requireWritable() const;
    void pinExistingAncestors(const std::filesystem::path& path, bool create);
    void pinReadOnlyExistingChain();
    void ensureDirectory(const std::filesystem::path& directory);
    // Every pinned folder from the root down to `directory` is still the entry its parent names.
    void verifyPinnedPath(const std::filesystem::path& directory) const;
    // The open folder holding `path`, whose parent must be pinned.
    int parentHandle(const std::filesystem::path& path) const;
    void pin(const std::filesystem::path& path, PinnedDirectory directory);
    // Drops the pins of a deleted folder and of everything below it.
    void forgetPins(const std::filesystem::path& folder);

    std::filesystem::path root_;
    bool allowMissingRoot_;
    Access access_;
    std::map<std::string, PinnedDirectory> pinned_;
};

} // namespace orvane_win_security
