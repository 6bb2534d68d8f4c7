#pragma once
// The transaction journal TRANSACTION.json kept in each backup folder, and the checked steps the
// transaction and its recovery share: the strict reader, the whitelist of target paths, the
// scope check, bounded reads, identity matches, the atomic journal write and the validated load.

#include "shared/journal/mutation_ops.h"
#include "shared/ledger/bytes.h"
#include "shared/ledger/payload_bound.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvane_install::journal {

inline constexpr std::string_view fileName = "TRANSACTION.json";
inline constexpr std::string_view product = "norlite.install";
inline constexpr std::string_view backupPrefix = "orvane-color-backup-";
inline constexpr std::string_view originalFolder = "original";

inline constexpr uint64_t fileBound = payloadFileBound; // target, backup, staged and restore files
inline constexpr uint64_t journalBound = 65'536;   // the journal itself
inline constexpr size_t maxEntries = 40;
inline constexpr int maxStagingNumber = 1023;

// The phases a transaction passes through, in order.
namespace phase {
inline constexpr std::string_view preparing = "preparing";
inline constexpr std::string_view prepared = "prepared";
inline constexpr std::string_view writing = "writing";
inline constexpr std::string_view committed = "committed";
inline constexpr std::string_view rollingBack = "rolling_back";
inline constexpr std::string_view rolledBack = "rolled_back";
} // namespace phase

bool isPhase(std::string_view name);

// The caller's re-checks during a transaction; each is skipped when empty.
struct TransactionChecks {
    // Given the complete entries array before the backup folder is created.
    std::function<void(const nlohmann::json& entries)> beforeBackup;
    // Once every target was written and verified, before "committed" is recorded.
    std::function<void()> beforeCommit;
};

// The result of a transaction, a recovery or a rollback.
struct Outcome {
    bool ok = false;
    bool consistent = false; // the root is wholly in one state, new or previous
    std::string message;     // empty on success
};

// A path as journal text: UTF-8 with every backslash turned into a forward slash.
std::string journalText(const std::filesystem::path& path);
// A journal path text read back as a path.
std::filesystem::path pathOf(const std::string& text);

// Strict JSON: duplicate keys and nesting deeper than 16 are refused; the value must be an object.
nlohmann::json parse(const Bytes& bytes);

// A relative target path of the payload table or one of the two record files, in normal form.
bool allowed(const std::filesystem::path& relative);

// The first step of every transaction, recovery and rollback; guards the root and the backup folder.
void scope(const std::filesystem::path& root, const std::filesystem::path& backup, const PathGuard& guard,
           const MutationOps& ops, const FlushStep& flush, const std::string& manifest);

// Whether anything is at the path (a link is not followed); raises when that cannot be told.
bool anyObjectAt(const std::filesystem::path& path);

// One kind of durable record file: its staging names and the failures of its write.
struct StagedRecord {
    std::string_view stagingStem; // staging names are this stem followed by 0 to 1023
    const char* namesExhausted;   // every staging name is taken
    const char* readBackDiffers;  // the record read back is not what was written
    uint64_t bound;
};

// Writes the text to the first free staging name in the folder, flushes it, moves it over
// folder/name, flushes the record and the folder, and reads the record back.
void persistRecord(const std::filesystem::path& folder, std::string_view name, const std::string& text,
                   const StagedRecord& kind, const PathGuard& guard, const MutationOps& ops, const FlushStep& flush);

// A regular file of at most `bound` bytes, read whole.
Bytes boundedRead(const std::filesystem::path& path, const PathGuard& guard, uint64_t bound);

// Whether the path is absent (shouldExist false) or holds content with this digest.
bool matches(const std::filesystem::path& path, bool shouldExist, const std::string& digest, const PathGuard& guard);

// The compact journal text: sorted keys, no white space, raw UTF-8, no trailing newline.
std::string serialise(const nlohmann::json& journal);

// Writes the journal to a fresh staging name, moves it over TRANSACTION.json and reads it back.
void persist(const std::filesystem::path& backup, const nlohmann::json& journal, const PathGuard& guard,
             const MutationOps& ops, const FlushStep& flush);

// Reads and validates the backup folder's journal against this root, folder and manifest.
nlohmann::json load(const std::filesystem::path& root, const std::filesystem::path& backup, const PathGuard& guard,
                    const std::string& manifest);

// Where entry k's files live inside the backup folder.
std::filesystem::path originalCopy(const std::filesystem::path& backup, const std::filesystem::path& relative);
std::filesystem::path stagedFile(const std::filesystem::path& backup, size_t index);

} // namespace orvane_install::journal
