// The update manifest's rules with manifests signed at test time, and the decision table.
#include "gates/update_manifest.h"

#include "test_signing_key.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ov::gate;
using orvane::test::TestKey;
using ov::account::Json;

// A fixed clock, passed to verifyManifest in place of the system time, so that cases one second
// either side of a limit give the same result on every run.
constexpr int64_t kNow = 1'800'000'000;
// Both prefixes go into the fixture's trust, and a download address may start with either. The
// sample payload uses this one; the table's "url on the second host" case covers the other.
const std::string kPrefixA = "https://dl.example.test/releases/";
const std::string kPrefixB = "https://www.example.test/releases/";

// The accepted payload from which the cases start. Its twelve members are the whole allowed set:
// one more or one fewer is refused. Every value sits inside its limits, so a case that changes one
// member is refused for that member alone. A new rule in verifyManifest has to be met here first,
// or the accepting cases fail too.
Json goodPayload() {
    return Json{{"v", 1},
                {"purpose", "norlite.startup-update"},
                {"product", "norlite-color"},
                {"serial", 7},
                {"version", "4.10.0"},
                {"minimumVersion", "4.9.0"},
                {"url", kPrefixA + "Norlite-4.10.0.exe"},
                {"size", 123456},
                {"sha256", std::string(64, 'a')},
                {"notes", "Fixes."},
                {"issuedAt", kNow - 60},
                {"expiresAt", kNow + 86400}};
}

class ManifestCheck : public ::testing::Test {
protected:
    TestKey key;
    Trust trust;

    // The id is set before publicKey() is called, since a manifest verifies only when both the id
    // and the key pair match an entry in the trust.
    void SetUp() override {
        key.keyId = "norlite-color-update-20261201";
        trust = Trust{"norlite-color", {key.publicKey()}, {kPrefixA, kPrefixB}};
    }
    // Signs the payload afresh on each call, after the case has edited it. The signature therefore
    // fits the edited text, and a refusal comes from the payload's rules and not from a broken
    // signature.
    bool verifies(const Json& payload, Manifest& manifest) const {
        return verifyManifest(key.envelope(payload.dump()), trust, kNow, manifest);
    }
    bool verifies(const Json& payload) const {
        Manifest manifest;
        return verifies(payload, manifest);
    }
};

TEST_F(ManifestCheck, AcceptsAManifestThatMeetsEveryRule) {
    Manifest manifest;
    // Stops here on a refusal, because the fields below would then hold only their defaults.
    ASSERT_TRUE(verifies(goodPayload(), manifest));
    EXPECT_EQ(manifest.serial, 7);
    EXPECT_EQ(manifest.size, 123456);
    EXPECT_EQ(manifest.version, "4.10.0");
    EXPECT_EQ(manifest.minimumVersion, "4.9.0");
    EXPECT_EQ(manifest.url, kPrefixA + "Norlite-4.10.0.exe");
    EXPECT_EQ(manifest.sha256, std::string(64, 'a'));
    EXPECT_EQ(manifest.notes, "Fixes.");
    EXPECT_EQ(manifest.issuedAt, kNow - 60);
    EXPECT_EQ(manifest.expiresAt, kNow + 86400);
}

TEST_F(ManifestCheck, EachRuleOnTheEdge) {
    using Edit = std::function<void(Json&)>;
    // Builds an edit that overwrites or adds one member. The value is copied into the edit, but
    // the name is kept as a pointer, so it has to outlive the table; string literals do.
    const auto set = [](const char* member, Json value) { return Edit([=](Json& p) { p[member] = value; }); };
    struct Case {
        const char* name;
        Edit edit;
        bool accepted;
    };
    // Limits come in pairs, the last accepted value beside the first refused one. Life is counted
    // from issuedAt: kNow - 10 to kNow - 10 + 7776000 is exactly 90 * 86400 seconds and passes,
    // while ending at kNow - 9 + 7776000 makes 7776001 and fails. An issue time may lie 86400
    // seconds ahead but not 86401; those two cases also move expiresAt to kNow + 90000, because
    // the sample's own expiry, kNow + 86400, would otherwise cause the refusal.
    const Case cases[] = {
        {"an extra member", set("extra", 1), false},
        {"a missing member", [](Json& p) { p.erase("notes"); }, false},
        {"v is 2", set("v", 2), false},
        {"another purpose", set("purpose", "norlite.notice"), false},
        {"another product", set("product", "other"), false},
        {"serial 0", set("serial", 0), false},
        {"serial as text", set("serial", "7"), false},
        {"size 0", set("size", 0), false},
        {"size at the cap", set("size", 1073741824), true},
        {"size above the cap", set("size", 1073741825), false},
        {"size as a fraction", set("size", 12.5), false},
        {"uppercase digest", set("sha256", std::string(64, 'A')), false},
        {"short digest", set("sha256", std::string(63, 'a')), false},
        {"long digest", set("sha256", std::string(65, 'a')), false},
        {"empty notes", set("notes", ""), false},
        {"notes at the cap", set("notes", std::string(2000, 'n')), true},
        {"notes above the cap", set("notes", std::string(2001, 'n')), false},
        {"issued a day ahead", set("issuedAt", kNow + 86400), false}, // then expiresAt is not later
        {"issued a day ahead, valid after",
         [](Json& p) { p["issuedAt"] = kNow + 86400, p["expiresAt"] = kNow + 90000; }, true},
        {"issued a day and a second ahead",
         [](Json& p) { p["issuedAt"] = kNow + 86401, p["expiresAt"] = kNow + 90000; }, false},
        {"expired now", set("expiresAt", kNow), false},
        {"negative time", set("issuedAt", -1), false},
        {"ninety days of life", [](Json& p) { p["issuedAt"] = kNow - 10, p["expiresAt"] = kNow - 10 + 7776000; }, true},
        {"ninety days and a second", [](Json& p) { p["issuedAt"] = kNow - 10, p["expiresAt"] = kNow - 9 + 7776000; },
         false},
        {"minimum above latest", [](Json& p) { p["version"] = "4.9.10", p["minimumVersion"] = "4.9.11"; }, false},
        {"minimum equal to latest", set("minimumVersion", "4.10.0"), true},
        {"four-part version", set("version", "4.10.0.1"), false},
        {"url with a query", set("url", kPrefixA + "a.exe?x=1"), false},
        {"url with a fragment", set("url", kPrefixA + "a.exe#x"), false},
        {"url with a percent escape", set("url", kPrefixA + "a%20b.exe"), false},
        {"url with a space", set("url", kPrefixA + "a b.exe"), false},
        {"url with a user", set("url", "https://x@dl.example.test/releases/a.exe"), false},
        {"url climbing up", set("url", kPrefixA + "x/../a.exe"), false},
        {"url ending in EXE", set("url", kPrefixA + "a.EXE"), false},
        {"url on another host", set("url", "https://evil.example.test/releases/a.exe"), false},
        {"url over plain http", set("url", "http://dl.example.test/releases/a.exe"), false},
        {"url on the second host", set("url", kPrefixB + "a.exe"), true},
        {"url in a sub-folder of the prefix", set("url", kPrefixA + "4.10/a.exe"), true},
    };
    for (const Case& c : cases) {
        // A fresh payload for each case, so edits don't add up from one row to the next.
        Json payload = goodPayload();
        c.edit(payload);
        Manifest manifest;
        EXPECT_EQ(verifies(payload, manifest), c.accepted) << c.name;
        if (!c.accepted) {
            // A refused manifest must not leave its values with the caller. The manifest is new in
            // each round, so a version or serial found here was written by the refused call
            // itself.
            EXPECT_TRUE(manifest.version.empty() && manifest.serial == 0) << c.name;
        }
    }
}

TEST_F(ManifestCheck, OnlyATrustedKeyNamedByItsIdVerifies) {
    const std::string payload = goodPayload().dump();
    Manifest manifest;
    TestKey stranger;
    // The stranger takes over the trusted id, so the lookup by id succeeds and only the signature
    // check can refuse the envelope.
    stranger.keyId = key.keyId;
    EXPECT_FALSE(verifyManifest(stranger.envelope(payload), trust, kNow, manifest)) << "another key, same id";

    TestKey renamed;
    // The opposite case: the trusted pair now signs under an id that the trust does not list. The
    // trust was filled in SetUp and still holds this pair under the first id, so a valid signature
    // alone must not be enough.
    renamed.pair = std::move(key.pair);
    key.pair.reset(EVP_EC_gen("P-256"));
    renamed.keyId = "norlite-color-update-20270101";
    EXPECT_FALSE(verifyManifest(renamed.envelope(payload), trust, kNow, manifest)) << "the trusted key, another id";

    EXPECT_FALSE(verifyManifest(renamed.envelope(payload), Trust{"norlite-color", {}, {kPrefixA}}, kNow, manifest))
        << "no keys";
    // Neither this nor the next input is an envelope: the first is JSON without any members, the
    // second 40000 spaces with no JSON value at all. Both have to return false; an exception would
    // fail the test.
    EXPECT_FALSE(verifyManifest("{}", trust, kNow, manifest));
    EXPECT_FALSE(verifyManifest(std::string(40000, ' '), trust, kNow, manifest));

    // A changed payload under the old signature.
    Json envelope = Json::parse(key.envelope(payload));
    const std::string changed = goodPayload().dump() + " ";
    envelope["payload"] = orvane::test::encode(ov::account::ByteVector(changed.begin(), changed.end()));
    EXPECT_FALSE(verifyManifest(envelope.dump(), trust, kNow, manifest)) << "payload changed after signing";
}

TEST(ManifestTrust, TheBuildTrustsNoManifestWithoutAConfiguredKey) {
    const Trust trust = productTrust();
    EXPECT_EQ(trust.product, "norlite-color");
    for (const std::string& prefix : trust.downloadPrefixes)
        EXPECT_TRUE(prefix.rfind("https://", 0) == 0 && prefix.size() > 18 && prefix.back() == '/') << prefix;
}

TEST(UpdateDecision, FollowsTheTableInItsOrder) {
    // Sets just the two versions; the other fields keep their defaults, so these cases cannot
    // depend on them.
    const auto manifest = [](const char* latest, const char* minimum) {
        Manifest m;
        m.version = latest;
        m.minimumVersion = minimum;
        return m;
    };
    // Starts from default facts, under which a required update is enforced, and changes only what
    // the case names.
    const auto with = [](std::function<void(Facts&)> edit) {
        Facts facts;
        edit(facts);
        return facts;
    };
    struct Case {
        const char* name;
        Manifest manifest;
        // Kept as text, because a running version that cannot be read is a case of its own.
        const char* running;
        Facts facts;
        Decision expected;
    };
    // Required for 4.9.10, as the minimum is above it. Versions compare part by part as numbers:
    // 10 beats 9 in the second part, whereas comparing text would put "4.10.0" below "4.9.10".
    const Manifest required = manifest("4.10.0", "4.10.0");
    // The "before" cases set two facts at once and expect the reason that ranks higher, which
    // fixes the order: too late, output active, unclean exit, other OBS, live software, unknown
    // state. Reordering the checks in decide breaks them. An earlier attempt counts as failed only
    // if its version is above the running one: 4.10.0 against 4.9.10 advises, while 4.9.10, 4.9.9
    // or unreadable text still enforces. If the running, latest or minimum version cannot be read,
    // nothing is done.
    const Case cases[] = {
        {"current", manifest("4.9.10", "4.9.0"), "4.9.10", {}, {Nothing, UpToDate}},
        {"newer than latest", manifest("4.9.10", "4.9.0"), "5.0.0", {}, {Nothing, UpToDate}},
        {"optional", manifest("4.10.0", "4.9.0"), "4.9.10", {}, {Advisory, Optional}},
        {"required", required, "4.9.10", {}, {Enforce, Required}},
        {"20 s still enforces", required, "4.9.10", with([](Facts& f) { f.elapsedSeconds = 20; }), {Enforce, Required}},
        {"too late", required, "4.9.10", with([](Facts& f) { f.elapsedSeconds = 21; }), {Advisory, TooLate}},
        {"too late before output",
         required,
         "4.9.10",
         with([](Facts& f) { f.elapsedSeconds = 21, f.outputActive = true; }),
         {Advisory, TooLate}},
        {"output before unclean",
         required,
         "4.9.10",
         with([](Facts& f) { f.outputActive = f.previousUnclean = true; }),
         {Advisory, OutputActive}},
        {"unclean before other OBS",
         required,
         "4.9.10",
         with([](Facts& f) { f.previousUnclean = f.otherObs = true; }),
         {Advisory, PreviousExitUnclean}},
        {"other OBS before live software",
         required,
         "4.9.10",
         with([](Facts& f) { f.otherObs = f.liveSoftware = true; }),
         {Advisory, OtherObs}},
        {"live software before unknown",
         required,
         "4.9.10",
         with([](Facts& f) { f.liveSoftware = f.unknownState = true; }),
         {Advisory, LiveSoftware}},
        {"unknown state", required, "4.9.10", with([](Facts& f) { f.unknownState = true; }), {Advisory, UnknownState}},
        {"last attempt for a newer release",
         required,
         "4.9.10",
         with([](Facts& f) { f.attemptedVersion = "4.10.0"; }),
         {Advisory, LastAttemptFailed}},
        {"last attempt for this release",
         required,
         "4.9.10",
         with([](Facts& f) { f.attemptedVersion = "4.9.10"; }),
         {Enforce, Required}},
        {"last attempt older",
         required,
         "4.9.10",
         with([](Facts& f) { f.attemptedVersion = "4.9.9"; }),
         {Enforce, Required}},
        {"last attempt unreadable",
         required,
         "4.9.10",
         with([](Facts& f) { f.attemptedVersion = "new"; }),
         {Enforce, Required}},
        {"broken running version", required, "4.9", {}, {Nothing, UpToDate}},
        {"broken latest", manifest("x", "4.10.0"), "4.9.10", {}, {Nothing, UpToDate}},
        {"broken minimum", manifest("4.10.0", ""), "4.9.10", {}, {Nothing, UpToDate}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.manifest, c.running, c.facts), c.expected) << c.name;
}

TEST(UpdateDecision, ReasonNames) {
    // The gate's lifecycle test expects the same word in its log line, "decision=required", so a
    // changed name has to be changed there too.
    EXPECT_STREQ(reasonName(Required), "required");
    EXPECT_STREQ(reasonName(PreviousExitUnclean), "previous_exit_unclean");
    EXPECT_STREQ(reasonName(TooLate), "too_late");
    // A number without a reason still gives printable text.
    EXPECT_STREQ(reasonName(10), "?");
}

TEST(UpdateVersion, PartsAreBoundedAndShaped) {
    std::array<uint32_t, 3> parts{};
    // Leading zeros are dropped and the digits read as decimal, so "010" is 10 and not octal 8.
    EXPECT_TRUE(versionParts("0004.09.010", parts));
    EXPECT_EQ(parts, (std::array<uint32_t, 3>{4, 9, 10}));
    EXPECT_TRUE(versionParts("99999.0.0", parts));
    // The limit is 99999 for a part. The other texts have too few or too many parts, an empty
    // part, or a character that is neither digit nor dot; a trailing space is not trimmed.
    for (const char* refused : {"100000.0.0", "4.9", "4..9", "4.9.10.1", "v4.9.10", "4.9.10 ", "", ".4.9", "4.9."})
        EXPECT_FALSE(versionParts(refused, parts)) << refused;
}

} // namespace
