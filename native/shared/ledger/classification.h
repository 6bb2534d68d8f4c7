#pragma once
// Classification of an existing standard plug-in folder before the installer touches it: nothing
// of the product, exactly one frozen earlier release (receipt, manifest, every file and the epoch
// verified), or something else with the reason of the first failed check. The folder is read only
// through the caller's callbacks; nothing here opens a path.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvane_retire {

enum VerdictKind : uint32_t { nothing_installed = 0, frozen_release = 1, unrecognised = 2 };

struct Verdict {
    uint32_t kind = nothing_installed;
    int32_t releaseIndex = -1; // the matched catalog record; -1 unless found (and for kind 2)
    std::string version;       // the receipt's "version" once read
    std::string reason;        // kind 2: the first failed check's message
    std::string receiptDigest; // SHA-256 of the receipt bytes as read; empty without a receipt
    bool present = false;      // set by the retirement lease, never here
};

// A frozen earlier release: it installed exactly the first fileCount target rows, and its payload
// manifest has this digest.
struct FrozenRelease {
    std::string version;
    uint64_t fileCount = 0;
    std::string manifestDigest;
};

using Catalog = std::span<const FrozenRelease>;

// The releases the installer may move aside on its own. No release of this Linux build was frozen
// before the current one, so the catalog is empty and every recorded installation is unrecognised.
Catalog frozenReleases();

// How the classifier reads the folder; paths are relative to it, with "/" separators.
struct Access {
    std::function<bool(const std::string& path)> exists;                               // throws when undecidable
    std::function<std::vector<uint8_t>(const std::string& path, uint64_t limit)> read; // throws above limit
    struct Digest {
        uint64_t size = 0;
        std::string sha256;
    };
    std::function<Digest(const std::string& path)> digest;
};

// Never throws for anything met while classifying: every standard exception becomes kind 2 with
// its message as the reason.
Verdict classify(const std::string& root, const Access& access, Catalog catalog);

// The payload manifest digest of digest texts paired with the target rows in order.
std::string payloadManifest(const std::vector<std::string>& digests);

} // namespace orvane_retire
