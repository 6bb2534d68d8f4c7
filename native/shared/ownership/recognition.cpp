// Checks on ownership records that decide what the installer may change.
#include "shared/ownership/recognition.h"

#include "shared/ledger/payload_targets.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>

namespace orvane_install {

namespace {

// Answers yes or no from ownership records, and stops a transaction whose journal differs from the
// confirmed state. The version and snapshot checks read only the records they are given, while
// checkReplayBackupInputs also walks the root and throws instead of returning false. Versions here
// are matched as whole strings, so a release missing from this list cannot be removed.
constexpr std::array<std::string_view, 17> kUninstallable{"4.8.2", "4.8.4", "4.8.5", "4.8.6", "4.8.7", "4.8.9",
                                                          "4.9.0", "4.9.1", "4.9.2", "4.9.3", "4.9.4", "4.9.5",
                                                          "4.9.6", "4.9.7", "4.9.8", "4.9.9", "4.9.10"};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads up to `most` digits from `at`; false when there is none.
bool readNumber(std::string_view text, size_t& at, size_t most, unsigned& value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && at - start < most && isDigit(text[at]))
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    return at > start;
}

} // namespace

bool receiptBeforeDirectML(std::string_view version) {
    if (!version.starts_with("4."))
        return false;
    size_t at = 2;
    unsigned minor = 0;
    unsigned patch = 0;
    // The minor stops after three digits, so "4.1234.0" reads 123, finds "4" where the dot belongs
    // and fails.
    if (!readNumber(version, at, 3, minor) || minor < 5 || at >= version.size() || version[at] != '.')
        return false;
    ++at;
    if (!readNumber(version, at, 4, patch))
        return false;
    // "4.7.2" passes and "4.7.3" does not; "4.10.0" parses with minor 10 and is rejected here.
    return minor == 5 || minor == 6 || (minor == 7 && patch <= 2);
}

bool canRemoveReplayAccount(const Ownership& ownership) {
    return ownership.verified && ownership.receiptPresent && ownership.epochPresent &&
           std::find(kUninstallable.begin(), kUninstallable.end(), ownership.version) != kUninstallable.end();
}

// Two failed inspections never count as equal. The epoch id and recorded digests are not compared
// directly, because the digests of the epoch and receipt bytes already cover them.
bool sameReplaySnapshot(const Ownership& a, const Ownership& b) {
    return a.verified && b.verified && a.receiptPresent == b.receiptPresent && a.epochPresent == b.epochPresent &&
           a.version == b.version && a.recordedCount == b.recordedCount && a.present == b.present &&
           a.presentDigests == b.presentDigests && a.receiptDigest == b.receiptDigest && a.epochDigest == b.epochDigest;
}

void checkReplayBackupInputs(const std::filesystem::path& root, const TrustedReceiptProof& proof,
                             const Ownership& confirmed, const nlohmann::json& entries) {
    checkReplayBackupInputs(root, proof, confirmed, entries, targets.size() + 2);
}

void checkReplayBackupInputs(const std::filesystem::path& root, const TrustedReceiptProof& proof,
                             const Ownership& confirmed, const nlohmann::json& entries, size_t entryCount) {
    verifyReplayContents(root, proof);
    if (!entries.is_array() || entries.size() != entryCount)
        throw std::runtime_error("安装事务的目标数量发生变化。");
    const char* const differs = "安装事务读到的原文件与本次确认不符，请重新检测。";
    // The loop below indexes presentDigests by target row, so the sizes must agree first.
    if (confirmed.presentDigests.size() != targets.size())
        throw std::runtime_error(differs);

    std::map<std::string, std::string> expected; // path -> old digest, empty when absent
    for (size_t row = 0; row < targets.size(); ++row)
        expected[std::string(targets[row].path)] = confirmed.presentDigests[row];
    expected[std::string(epochTarget)] = confirmed.epochDigest;
    expected[std::string(receiptTarget)] = confirmed.receiptDigest;

    for (const nlohmann::json& entry : entries) {
        const auto path = entry.at("path").get<std::string>();
        const bool existed = entry.at("existed").get<bool>();
        const auto oldDigest = entry.at("old_sha256").get<std::string>();
        const auto found = expected.find(path);
        // An absent file must be journaled with existed false and an empty old_sha256; a present
        // one needs existed true and the confirmed digest.
        if (found == expected.end() || existed != !found->second.empty() || oldDigest != found->second)
            throw std::runtime_error(differs);
        // A repeated path is no longer found and is refused. With the full count of entries, this
        // also proves that no path is missing.
        expected.erase(found); // each path once
    }
}

} // namespace orvane_install
