#pragma once
// The signed update manifest: the trust it is checked against (a product name, the release
// signing keys and the allowed download prefixes, all from the build's settings), every rule a
// manifest must meet, and the pure decision between doing nothing, an advisory note and an
// enforced update. No input or output here: callers supply the text, the clock and the facts.

#include "gates/signed_json.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ov::gate {

struct Trust {
    std::string product;
    std::vector<ov::account::PublicKey> keys;
    std::vector<std::string> downloadPrefixes; // "https://<host>/releases/"
};

// The trust of this build: its product name, signing key and release hosts are build settings.
// A build without a configured key trusts no manifest.
Trust productTrust();

struct Manifest {
    int64_t serial = 0;
    int64_t size = 0;
    int64_t issuedAt = 0;
    int64_t expiresAt = 0;
    std::string version;
    std::string minimumVersion;
    std::string url;
    std::string sha256;
    std::string notes;
};

struct Facts {
    bool outputActive = false;
    bool otherObs = false;
    bool liveSoftware = false;
    bool unknownState = false;
    bool previousUnclean = false;
    std::string attemptedVersion;
    int32_t elapsedSeconds = 0;
};

enum Action : uint32_t { Nothing = 0, Advisory = 1, Enforce = 2 };

enum Reason : uint32_t {
    Required = 0,
    UpToDate = 1,
    Optional = 2,
    OutputActive = 3,
    OtherObs = 4,
    LiveSoftware = 5,
    UnknownState = 6,
    PreviousExitUnclean = 7,
    LastAttemptFailed = 8,
    TooLate = 9,
};

struct Decision {
    uint32_t action = Nothing;
    uint32_t reason = UpToDate;
    friend bool operator==(const Decision&, const Decision&) = default;
};

// The log name of a reason; "?" outside the table.
const char* reasonName(uint32_t reason) noexcept;

// Three dot-separated decimal parts, each at most 99,999; parts is zeroed first.
bool versionParts(const std::string& text, std::array<uint32_t, 3>& parts) noexcept;

// The largest envelope and payload accepted.
inline constexpr size_t kMaxManifestBytes = 32768;

// True when the text is a manifest signed by a trusted key that meets every rule at the time
// now (Unix seconds); manifest is reset first and filled only on success. Never throws.
bool verifyManifest(const std::string& text, const Trust& trust, int64_t now, Manifest& manifest) noexcept;

// Nothing when running is current (or any version text is unusable), Advisory for a newer
// release the running one may skip, Enforce below the minimum unless a fact says otherwise.
Decision decide(const Manifest& manifest, const std::string& running, const Facts& facts) noexcept;

} // namespace ov::gate
