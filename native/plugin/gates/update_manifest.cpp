// The manifest's rules in their fixed order, the decision table and the build's trust.
#include "gates/update_manifest.h"

#include "gates/update_notice.h"

namespace ov::gate {
namespace {

using ov::account::boundedText;
using ov::account::integer;
using ov::account::Json;

// Decides whether a signed manifest can be believed and what it means for the running version.
// verifyManifest finds the key, checks the signature over the decoded payload, and then checks the
// fields, times, versions, hash text and address; one failure rejects the whole manifest. decide
// takes an accepted manifest plus facts gathered by the caller and returns an action with its
// reason. Neither keeps state between calls, and productTrust supplies the keys and download
// prefixes they are checked against.
constexpr int64_t kMaxInstaller = 1073741824;
// One day in seconds: a manifest may be dated this far ahead of the local clock, which tolerates a
// clock that runs slow.
constexpr int64_t kMaxIssuedAhead = 86400;
// 90 days in seconds (90 * 86400), measured from issuedAt to expiresAt.
constexpr int64_t kMaxLifetime = 7776000;
constexpr int32_t kEnforceWithinSeconds = 20;
constexpr const char* kPurpose = "norlite.startup-update";

// Compares numerically from the first part on, so 4.9.10 is below 4.10.0 because 9 < 10 in the
// second part.
int compare(const std::array<uint32_t, 3>& a, const std::array<uint32_t, 3>& b) {
    for (size_t i = 0; i < 3; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// An empty text passes, so the caller checks the length as well.
bool lowercaseHex(const std::string& text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool urlShapeAllowed(const std::string& url, const Trust& trust) {
    // Refuses characters that could move the host, add a query or fragment, or hide a path step
    // behind an escape, along with a literal parent step.
    if (url.find_first_of("@#?%\\\r\n\t ") != std::string::npos || url.find("/../") != std::string::npos)
        return false;
    // Five characters leave at least one before the suffix and keep size() - 4 from wrapping
    // around.
    if (url.size() < 5 || url.compare(url.size() - 4, 4, ".exe") != 0)
        return false;
    // A prefix has to end in a slash; without it, a prefix that stops at the host name would also
    // match a longer host starting with the same letters.
    for (const std::string& prefix : trust.downloadPrefixes)
        if (!prefix.empty() && prefix.back() == '/' && url.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

bool verify(const std::string& text, const Trust& trust, int64_t now, Manifest& out) {
    const ov::account::SignedEnvelope envelope = ov::account::parseEnvelope(text);
    const ov::account::PublicKey* key = nullptr;
    for (const ov::account::PublicKey& candidate : trust.keys)
        if (candidate.keyId == envelope.keyId) {
            key = &candidate;
            break;
        }
    // An unknown key id ends the check before anything in the payload is decoded.
    if (!key)
        return false;
    const ov::account::ByteVector payload = ov::account::decodeBase64Url(envelope.payload, kMaxManifestBytes);
    const ov::account::ByteVector signature = ov::account::decodeBase64Url(envelope.signature, 64);
    if (!ov::account::verifyP256(payload, signature, *key))
        return false;
    // The payload is parsed after its signature has been verified, from the very bytes that were
    // signed.
    const Json body = ov::account::parseStrictJson(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), kMaxManifestBytes);
    // Exactly twelve members, matching the twelve fields read below, so an extra or unknown member
    // rejects the manifest.
    if (!body.is_object() || body.size() != 12)
        return false;

    int64_t v = 0;
    std::string purpose, product;
    Manifest m;
    if (!integer(body, "v", v) || v != 1 || !boundedText(body, "purpose", purpose, 40) || purpose != kPurpose ||
        !boundedText(body, "product", product, 64) || product != trust.product || !integer(body, "serial", m.serial) ||
        m.serial <= 0 || !boundedText(body, "version", m.version, 32) ||
        !boundedText(body, "minimumVersion", m.minimumVersion, 32) || !boundedText(body, "url", m.url, 500) ||
        !integer(body, "size", m.size) || m.size < 1 || m.size > kMaxInstaller ||
        !boundedText(body, "sha256", m.sha256, 64) || !boundedText(body, "notes", m.notes, 2000) ||
        !integer(body, "issuedAt", m.issuedAt) || !integer(body, "expiresAt", m.expiresAt))
        return false;

    // The times are non-negative (integer refuses negatives) and so is now, so no difference
    // below can overflow.
    if (now < 0 || m.issuedAt - now > kMaxIssuedAhead || m.expiresAt <= m.issuedAt || m.expiresAt <= now ||
        m.expiresAt - m.issuedAt > kMaxLifetime)
        return false;
    std::array<uint32_t, 3> latest{}, minimum{};
    // A minimum above the latest version is refused, since installing the latest would still leave
    // the user below the minimum.
    if (!versionParts(m.version, latest) || !versionParts(m.minimumVersion, minimum) || compare(latest, minimum) < 0)
        return false;
    if (m.sha256.size() != 64 || !lowercaseHex(m.sha256))
        return false;
    if (!urlShapeAllowed(m.url, trust))
        return false;
    // The caller's object is written after the last check, so a rejected manifest leaves no
    // partial data in it.
    out = std::move(m);
    return true;
}

} // namespace

Trust productTrust() {
    Trust trust;
    trust.product = ORVANE_UPDATE_PRODUCT;
    // With no key id the key list stays empty, which switches the gate off and makes verify fail
    // for each manifest.
    if (const std::string keyId = ORVANE_UPDATE_KEY_ID; !keyId.empty())
        trust.keys.push_back({keyId, ORVANE_UPDATE_KEY_X, ORVANE_UPDATE_KEY_Y});
    for (const char* host : {ORVANE_UPDATE_DOWNLOAD_HOST, ORVANE_RELEASE_HOST})
        if (host[0] != '\0')
            trust.downloadPrefixes.push_back(std::string("https://") + host + "/releases/");
    return trust;
}

const char* reasonName(uint32_t reason) noexcept {
    // The order follows the values of Reason: 3 gives "output_active", and 10 falls outside and
    // gives "?".
    static constexpr const char* names[] = {"required",
                                            "up_to_date",
                                            "optional",
                                            "output_active",
                                            "other_obs",
                                            "live_software",
                                            "unknown_state",
                                            "previous_exit_unclean",
                                            "last_attempt_failed",
                                            "too_late"};
    return reason < std::size(names) ? names[reason] : "?";
}

bool versionParts(const std::string& text, std::array<uint32_t, 3>& parts) noexcept {
    return ov::account::versionParts(text, parts);
}

bool verifyManifest(const std::string& text, const Trust& trust, int64_t now, Manifest& manifest) noexcept {
    manifest = Manifest{};
    // Exceptions from decoding or parsing count as a rejection here; leaving a noexcept function,
    // they would end the process.
    try {
        return verify(text, trust, now, manifest);
    } catch (...) {
        manifest = Manifest{};
        return false;
    }
}

Decision decide(const Manifest& manifest, const std::string& running, const Facts& facts) noexcept {
    std::array<uint32_t, 3> current{}, latest{}, minimum{}, attempted{};
    if (!versionParts(running, current) || !versionParts(manifest.version, latest) ||
        !versionParts(manifest.minimumVersion, minimum) || compare(current, latest) >= 0)
        return {Nothing, UpToDate};
    if (compare(current, minimum) >= 0)
        return {Advisory, Optional};
    // Exactly 20 seconds still allows enforcement; 21 does not.
    if (facts.elapsedSeconds > kEnforceWithinSeconds)
        return {Advisory, TooLate};
    if (facts.outputActive)
        return {Advisory, OutputActive};
    if (facts.previousUnclean)
        return {Advisory, PreviousExitUnclean};
    if (facts.otherObs)
        return {Advisory, OtherObs};
    if (facts.liveSoftware)
        return {Advisory, LiveSoftware};
    if (facts.unknownState)
        return {Advisory, UnknownState};
    // An earlier attempt at a version above the running one means it did not take effect, so it is
    // not forced again. An attempted version that does not parse is ignored.
    if (versionParts(facts.attemptedVersion, attempted) && compare(current, attempted) < 0)
        return {Advisory, LastAttemptFailed};
    return {Enforce, Required};
}

} // namespace ov::gate
