// libFuzzer target: what the release host sends. The input is read three ways: as a signed
// envelope and strict JSON as they arrive; as the payload of an update manifest signed here with
// a test key, so that every rule after the signature is reached; and as an update notice reply.
// None may crash; every accepted manifest holds what the rules promise.
#include "gates/signed_json.h"
#include "gates/update_manifest.h"
#include "gates/update_notice.h"
#include "test_signing_key.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

namespace {

struct Signer {
    orvane::test::TestKey key;
    ov::gate::Trust trust;
    Signer() {
        key.keyId = "norlite-color-update-fuzz";
        trust = ov::gate::Trust{"norlite-color", {key.publicKey()}, {"https://downloads.orvane.invalid/releases/"}};
    }
};

const Signer& signer() {
    static const Signer made;
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)ov::account::parseEnvelope(text);
    } catch (const std::exception&) {
    }

    ov::gate::Manifest manifest;
    const int64_t now = 1797000000;
    if (ov::gate::verifyManifest(signer().key.envelope(text), signer().trust, now, manifest)) {
        if (manifest.size <= 0 || manifest.sha256.size() != 64 || manifest.version.empty() ||
            manifest.url.rfind("https://downloads.orvane.invalid/releases/", 0) != 0)
            std::abort();
    }

    ov::account::Json reply;
    try {
        reply = ov::account::parseStrictJson(text, 65536);
    } catch (const std::exception&) {
        return 0;
    }
    std::optional<ov::account::UpdateNotice> notice;
    (void)ov::account::decodeUpdateNotice(reply, "4.9.10", notice);
    return 0;
}
