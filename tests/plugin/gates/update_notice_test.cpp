// Decoding of the notice service's reply, the allowed download addresses and the panel's JSON.
#include "gates/update_notice.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace ov::account;

// The release host comes first, then the product name. Addresses are checked against the one, and
// both product members of a reply against the other.
const NoticeSettings settings{"rel.example.test", "prismo"};

TEST(UpdateNotice, VersionPartsAreThreeBoundedDecimalGroups) {
    struct Case {
        std::string text;
        bool ok;
        std::array<uint32_t, 3> parts;
    };
    // The bound is on the value: 99999 passes and 100000 does not, while the leading zeros of
    // "007" are accepted and dropped.
    const Case cases[] = {
        {"4.9.10", true, {4, 9, 10}},
        {"0.0.0", true, {0, 0, 0}},
        {"007.1.99999", true, {7, 1, 99999}},
        {"1.2.100000", false, {}},
        {"1.2", false, {}},
        {"1.2.3.4", false, {}},
        {".1.2", false, {}},
        {"1.2.", false, {}},
        {"1..2", false, {}},
        {"", false, {}},
        {"1.2.3a", false, {}},
        {"1.-2.3", false, {}},
    };
    for (const Case& c : cases) {
        // Starts at values that no row expects, so a call that returns true without writing the
        // parts is caught. After a refusal their content is left unchecked.
        std::array<uint32_t, 3> parts{9, 9, 9};
        EXPECT_EQ(versionParts(c.text, parts), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parts, c.parts) << c.text;
        }
    }
}

TEST(UpdateNotice, OnlyPlainInstallerNamesOnTheReleaseHostMayBeOpened) {
    // The match is exact and case-sensitive: scheme, host, "/releases/", then one file name that
    // doesn't start with a dot. Sub-folders are refused here, although the signed manifest's
    // address may have them. The slash right after the host is what keeps "rel.example.test.evil"
    // out. The last address is well formed but 508 characters long (34 before the name, 470
    // letters, 4 for ".exe") and is refused for its length.
    const std::pair<std::string, bool> cases[] = {
        {"https://rel.example.test/releases/Orvane-4.9.11_setup.exe", true},
        {"https://rel.example.test/releases/a.exe", true},
        {"https://rel.example.test/releases/.exe", false},
        {"https://rel.example.test/releases/.a.exe", false},
        {"http://rel.example.test/releases/a1.exe", false},
        {"HTTPS://rel.example.test/releases/a1.exe", false},
        {"https://rel.example.test/downloads/a1.exe", false},
        {"https://rel.example.test/releases/sub/a1.exe", false},
        {"https://rel.example.test/releases/a1.exe?x=1", false},
        {"https://rel.example.test/releases/a1.exe#f", false},
        {"https://rel.example.test/releases/a1.msi", false},
        {"https://rel.example.test.evil/releases/a1.exe", false},
        {"https://rel.example.test/releases/" + std::string(470, 'a') + ".exe", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(noticeUrlAllowed(url, settings), allowed) << url;
}

// A valid reply, one step newer than the 4.9.10 used as the running version. It has exactly two
// members at the top and six in the notice. The notes carry multi-byte text, a tab and a newline,
// all of which must be accepted; a carriage return or delete byte is not.
Json reply() {
    return Json{{"product", "prismo"},
                {"notice",
                 {{"id", "0123abcd-4567-89ef-0123-456789abcdef"},
                  {"product", "prismo"},
                  {"version", "4.9.11"},
                  {"notes", "修复\tand\nnotes"},
                  {"download_url", "https://rel.example.test/releases/Orvane-4.9.11.exe"},
                  {"published_at", "2026-12-01T00:00:00Z"}}}};
}

TEST(UpdateNotice, AWellFormedNewerNoticeIsKept) {
    std::optional<UpdateNotice> notice;
    ASSERT_TRUE(decodeUpdateNotice(reply(), "4.9.10", notice, settings));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->id, "0123abcd-4567-89ef-0123-456789abcdef");
    EXPECT_EQ(notice->version, "4.9.11");
    EXPECT_EQ(notice->downloadUrl, "https://rel.example.test/releases/Orvane-4.9.11.exe");

    // A null notice is a valid answer meaning there is nothing to show, so the call returns true.
    // The variable still holds the notice decoded above, which shows that it gets cleared.
    Json none = reply();
    none["notice"] = nullptr;
    EXPECT_TRUE(decodeUpdateNotice(none, "4.9.10", notice, settings));
    EXPECT_FALSE(notice.has_value());
}

TEST(UpdateNotice, EveryMalformedOrOldReplyGivesNoNotice) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        // Rows that leave this out run as 4.9.10; only the unreadable running version sets its
        // own.
        std::string running = "4.9.10";
    };
    // Each row breaks one rule of the valid reply. The moved hyphen keeps the id at its full
    // length, so only the hyphen positions can give it away. "4.8.99" is older despite its large
    // last part, because the parts are compared from the left.
    const Case cases[] = {
        {"third top-level member", [](Json& r) { r["extra"] = 1; }},
        {"other product", [](Json& r) { r["product"] = "other"; }},
        {"missing notice",
         [](Json& r) {
             r.erase("notice");
             r["x"] = 1;
         }},
        {"notice not an object", [](Json& r) { r["notice"] = "text"; }},
        {"seventh member", [](Json& r) { r["notice"]["extra"] = "x"; }},
        {"missing member", [](Json& r) { r["notice"].erase("published_at"); }},
        {"member of another type", [](Json& r) { r["notice"]["version"] = 5; }},
        {"notice for another product", [](Json& r) { r["notice"]["product"] = "other"; }},
        {"uppercase id", [](Json& r) { r["notice"]["id"] = "0123ABCD-4567-89ef-0123-456789abcdef"; }},
        {"hyphens moved", [](Json& r) { r["notice"]["id"] = "0123abcd4-567-89ef-0123-456789abcdef"; }},
        {"short id", [](Json& r) { r["notice"]["id"] = "0123abcd-4567-89ef-0123-456789abcde"; }},
        {"same version", [](Json& r) { r["notice"]["version"] = "4.9.10"; }},
        {"older version", [](Json& r) { r["notice"]["version"] = "4.8.99"; }},
        {"bad version", [](Json& r) { r["notice"]["version"] = "5.0"; }},
        {"bad running version", [](Json&) {}, "4.9"},
        {"carriage return in notes", [](Json& r) { r["notice"]["notes"] = "a\r\nb"; }},
        {"delete byte in notes", [](Json& r) { r["notice"]["notes"] = "a\x7f"; }},
        {"unencrypted download",
         [](Json& r) { r["notice"]["download_url"] = "http://rel.example.test/releases/a.exe"; }},
        {"empty published_at", [](Json& r) { r["notice"]["published_at"] = ""; }},
        {"long published_at", [](Json& r) { r["notice"]["published_at"] = std::string(41, '1'); }},
    };
    for (const Case& c : cases) {
        Json r = reply();
        c.change(r);
        // Filled beforehand, so that a refused reply has to clear the old notice as well as return
        // false.
        std::optional<UpdateNotice> notice = UpdateNotice{"held", "1.0.0", "", ""};
        EXPECT_FALSE(decodeUpdateNotice(r, c.running, notice, settings)) << c.name;
        EXPECT_FALSE(notice.has_value()) << c.name;
    }
    std::optional<UpdateNotice> notice;
    // A reply that is not an object must be refused without an exception.
    EXPECT_FALSE(decodeUpdateNotice(Json::array(), "4.9.10", notice, settings));
}

TEST(UpdateNotice, ThePageJsonNeverCarriesTheDownloadAddress) {
    std::optional<UpdateNotice> notice;
    ASSERT_TRUE(decodeUpdateNotice(reply(), "4.9.10", notice, settings));
    const Json page = updateNoticeJSON(notice, "available");
    // Comparing the whole object also catches an added member, which checks on single members
    // would miss.
    EXPECT_EQ(
        page,
        (Json{
            {"state", "available"},
            {"notice",
             {{"id", "0123abcd-4567-89ef-0123-456789abcdef"}, {"version", "4.9.11"}, {"notes", "修复\tand\nnotes"}}}}));
    // Finds the address in whatever member it might turn up; this works because the sample notes
    // contain no "https" themselves.
    EXPECT_EQ(page.dump().find("https"), std::string::npos);
    // Without a notice the member stays in the JSON as null.
    EXPECT_EQ(updateNoticeJSON(std::nullopt, "idle"), (Json{{"state", "idle"}, {"notice", nullptr}}));
}

} // namespace
