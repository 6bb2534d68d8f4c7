// The release identity the build made from its payload, the installer's payload check and the
// receipt built from the real payload.
#include "shared/release/payload_identity.h"
#include "shared/release/release_identity.h"

#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/ledger/sha256.h"

#include "built_payload.h"
#include "failure_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace orvane_install;
using orvane::test::builtFile;
using orvane::test::builtPayload;
using orvane::test::failureText;

TEST(ReleaseIdentity, DigestsAreThoseOfThePayloadThisBuildShips) {
    const ReleaseIdentity& current = currentReleaseIdentity();
    EXPECT_EQ(current.version, "4.9.10");
    ASSERT_EQ(current.fileCount, targets.size());
    ASSERT_EQ(current.digests.size(), targets.size());
    for (size_t row = 0; row < targets.size(); ++row) {
        // A row the build has no file for is shipped as no file: the digest of no bytes.
        const std::string found = fs::exists(builtFile(row)) ? sha256(readBytes(builtFile(row))) : std::string(noFileDigest);
        EXPECT_EQ(current.digests[row], found) << targets[row].path;
        EXPECT_EQ(shippedAsNoFile(row), found == noFileDigest) << targets[row].path;
        EXPECT_TRUE(isLowerHex(current.digests[row], 64));
    }
    // The release this build ships is the last known release; the Windows releases before it carry
    // no digests of this payload, so only this build's own receipts can match.
    ASSERT_FALSE(knownReleases().empty());
    EXPECT_EQ(knownReleases().back().digests, current.digests);
    for (size_t i = 0; i + 1 < knownReleases().size(); ++i)
        EXPECT_TRUE(knownReleases()[i].digests.empty()) << knownReleases()[i].version;
}

TEST(ReleaseIdentity, PayloadMustBeExactlyTheCurrentRelease) {
    std::vector<Bytes> payload = builtPayload();
    EXPECT_EQ(failureText([&] { validateCurrentPayloadIdentity(payload); }), "");

    EXPECT_EQ(failureText([&] { validateCurrentPayloadIdentity({}); }), "V4.4 安装资源数量与当前发布身份不符");
    payload.emplace_back();
    EXPECT_EQ(failureText([&] { validateCurrentPayloadIdentity(payload); }), "V4.4 安装资源数量与当前发布身份不符");
    payload.pop_back();

    for (size_t row = 0; row < targets.size(); ++row) {
        payload[row].push_back(0);
        EXPECT_EQ(failureText([&] { validateCurrentPayloadIdentity(payload); }),
                  "V4.4 安装资源身份不符（资源 " + std::to_string(targets[row].resourceId) + "）");
        payload[row].pop_back();
    }
    // The first difference is named.
    payload[1][0] = static_cast<uint8_t>(payload[1][0] ^ 1U);
    payload[3][0] = static_cast<uint8_t>(payload[3][0] ^ 1U);
    EXPECT_EQ(failureText([&] { validateCurrentPayloadIdentity(payload); }), "V4.4 安装资源身份不符（资源 102）");
}

TEST(ReleaseIdentity, ReceiptOfTheRealPayload) {
    const std::vector<Bytes> payload = builtPayload();
    const Bytes bytes = makeReceipt("/orvane-none/plugins/orvane-prismo",
                                    "/orvane-none/plugins/orvane-prismo/orvane-color-backup-2", payload, "4.9.10");
    const std::string text(textOf(bytes));
    ASSERT_EQ(text.back(), '\n');
    const nlohmann::json receipt = nlohmann::json::parse(text);
    EXPECT_EQ(receipt["schema"], 3);
    EXPECT_EQ(receipt["version"], "4.9.10");
    ASSERT_EQ(receipt["files"].size(), targets.size());
    for (size_t row = 0; row < targets.size(); ++row) {
        EXPECT_EQ(receipt["files"][row]["path"], targets[row].path);
        EXPECT_EQ(receipt["files"][row]["size"], payload[row].size());
        EXPECT_EQ(receipt["files"][row]["sha256"], currentReleaseIdentity().digests[row]);
    }

    std::vector<Bytes> changed(payload.size());
    EXPECT_EQ(failureText([&] { makeReceipt("/r", "/b", changed, "4.9.10"); }), "V4.4 安装资源身份不符（资源 101）");
}

} // namespace
