// The generic runtime provisioning procedure and its version comparison.
#include "installer/runtime_provisioning.h"

#include "shared/ledger/sha256.h"

#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>

namespace orvane_webview2 {

namespace {

// Strict by design of the checks: an empty part, a sign, a space, or more or fewer than four parts
// gives no value, so "5.15.0" and "5..0.0" are both malformed. Leading zeros are accepted and
// ignored.
std::optional<std::array<uint32_t, 4>> parseVersion(const std::string& text) {
    std::array<uint32_t, 4> parts{};
    size_t part = 0, digits = 0;
    uint64_t value = 0;
    // Runs one step past the end so that the last part is closed by the same branch as a dot.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            // The part limit also guards the array: a fifth part is refused before it is stored.
            if (digits == 0 || part == 4)
                return std::nullopt;
            parts[part++] = static_cast<uint32_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit value never exceeds 42949672959 before it is
        // rejected and cannot wrap.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
        ++digits;
    }
    if (part != 4)
        return std::nullopt;
    return parts;
}

std::string upperHex(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", code);
    return text;
}

} // namespace

int compareVersions(const std::string& a, const std::string& b) {
    const auto left = parseVersion(a);
    if (!left)
        return -1;
    const auto right = parseVersion(b);
    if (!right)
        return 1;
    for (size_t i = 0; i < 4; ++i)
        if ((*left)[i] != (*right)[i])
            return (*left)[i] < (*right)[i] ? -1 : 1;
    return 0;
}

void appendMessage(std::string& text, const std::string& note) {
    if (note.empty())
        return;
    if (!text.empty())
        text += "; ";
    text += note;
}

EnsureResult ensureRuntime(const std::vector<uint8_t>& bootstrapper, const std::string& expectedSha256,
                           const std::string& stagingPath, const RuntimeOps& ops) {
    EnsureResult result;
    // Checked before the first call, so an unset callback cannot interrupt the procedure after
    // something has been staged.
    if (!ops.probe || !ops.stage || !ops.readBack || !ops.verifySignature || !ops.run || !ops.cleanup) {
        result.error = "WebView2 Runtime operation set is incomplete";
        return result;
    }
    RuntimeProbe first;
    try {
        first = ops.probe();
    } catch (const std::exception& failure) {
        result.error = std::string("WebView2 Runtime detection failed: ") + failure.what();
        return result;
    }
    if (first.state == 0) {
        result.ok = true;
        result.version = first.version;
        return result;
    }
    // Only a definite state 1 leads to an installation; an unclear state stops here with nothing
    // staged.
    if (first.state != 1) {
        result.error = first.detail.empty() ? "WebView2 Runtime detection was indeterminate" : first.detail;
        return result;
    }
    // The digests are compared as strings, so expectedSha256 must be spelled the way sha256
    // returns it. Returning here skips cleanup, as nothing has been staged yet.
    if (bootstrapper.empty() || orvane_install::sha256(bootstrapper) != expectedSha256) {
        result.error = "embedded Microsoft WebView2 bootstrapper hash mismatch";
        return result;
    }

    // From staging on, failures are caught instead of returned, so control always reaches the
    // cleanup below. The read back and the signature check must both stay ahead of run().
    try {
        ops.stage(stagingPath, bootstrapper);
        if (orvane_install::sha256(ops.readBack()) != expectedSha256)
            throw std::runtime_error("temporary bootstrapper readback mismatch");
        if (!ops.verifySignature())
            throw std::runtime_error("Microsoft Authenticode verification failed");
        result.exitCode = ops.run();
        // The second probe decides success, not the exit code: 3010 with the runtime then found
        // gives ok plus a note naming 0xBC2, while 0 with the runtime still absent is a failure.
        const RuntimeProbe after = ops.probe();
        if (after.state != 0)
            throw std::runtime_error("WebView2 Runtime is still unavailable after installer exit code 0x" +
                                     upperHex(result.exitCode) + (after.detail.empty() ? "" : ": " + after.detail));
        result.ok = result.installed = true;
        result.version = after.version;
        if (result.exitCode != 0)
            appendMessage(result.notes,
                          "bootstrapper returned 0x" + upperHex(result.exitCode) + " but the Runtime post-check passed");
    } catch (const std::exception& failure) {
        result.ok = result.installed = false;
        result.error = failure.what();
    } catch (...) {
        result.ok = result.installed = false;
        result.error = "unknown WebView2 Runtime installation failure";
    }

    // Also runs when stage() itself threw, so the callback must cope with nothing or only part of
    // the file being there. Its failure adds a note and leaves ok as it was.
    try {
        ops.cleanup();
    } catch (const std::exception& failure) {
        appendMessage(result.notes, std::string("temporary bootstrapper cleanup failed: ") + failure.what());
    } catch (...) {
        appendMessage(result.notes, "temporary bootstrapper cleanup failed");
    }
    return result;
}

} // namespace orvane_webview2
