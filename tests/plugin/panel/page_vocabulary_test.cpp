// The page key table, the edit target names, the strict reader and the scheme document.
#include "panel/embedded_scheme.h"
#include "panel/page_files.h"
#include "panel/page_keys.h"
#include "panel/panel_json.h"

#include "studio/settings/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace orvane;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using Json = nlohmann::json;

namespace {

// The outer object is a level of its own, so nested(31) is 32 levels deep and nested(32) is 33.
std::string nested(int arrays) {
    return "{\"a\":" + std::string(size_t(arrays), '[') + "1" + std::string(size_t(arrays), ']') + "}";
}

// Sets values away from the neutral ones in both the scheme and the extra part, so that a field
// lost on the way through a document shows up as a difference.
StudioSnapshot sampleSnapshot() {
    Model model;
    model.set("red_hue", 12);
    model.addPicked(0xFF3366CCu);
    StudioSnapshot snapshot;
    snapshot.scheme.values = model.values;
    snapshot.scheme.occupied = model.occupied;
    snapshot.scheme.name = "暖调";
    snapshot.scheme.savedAt = "2026-12-16T10:00:00Z";
    snapshot.scheme.faceRefine = "";
    snapshot.extra = studioDefaults();
    snapshot.extra.gamma = 0.25;
    snapshot.extra.multiplyColor = 0xFF0080FFu;
    snapshot.extra.curves[1] = {{0, 0}, {0.5, 0.6}, {1, 1}};
    return snapshot;
}

} // namespace

// The first 96 rows have fixed places: 16 bands of 4 rows, then 4 custom slots of 8. Row 5 is band
// 1, second row (1 * 4 + 1); row 69 is custom slot 0, sixth row (64 + 5); row 95 is slot 3, last
// row (64 + 3 * 8 + 7). The page counts custom slots from 0 and the settings from 1, so custom0 on
// the page is custom1 in the settings.
TEST(PageKeys, TableRowsInOrderAndNamedAsThePageNamesThem) {
    const auto& rows = mapping();
    ASSERT_GE(rows.size(), 96u);
    EXPECT_EQ(rows[0], (PageKeyRow{"band0_hue", "red_hue"}));
    EXPECT_EQ(rows[5], (PageKeyRow{"band1_sat", "vermilion_saturation"}));
    EXPECT_EQ(rows[63], (PageKeyRow{"band15_enabled", "rose_enabled"}));
    EXPECT_EQ(rows[64], (PageKeyRow{"custom0_hue", "custom1_hue"}));
    EXPECT_EQ(rows[69], (PageKeyRow{"custom0_soft", "custom1_softness"}));
    EXPECT_EQ(rows[95], (PageKeyRow{"custom3_lightTolerance", "custom4_light_tolerance"}));
    std::map<std::string, std::string> byPage(rows.begin(), rows.end());
    EXPECT_EQ(byPage.size(), rows.size()) << "page keys are unique";
    EXPECT_EQ(byPage.at("band15_light"), "rose_lightness");
    // Every row names a real setting; shared rows keep their own name and the schema's order.
    const Values all = defaults();
    size_t lastSchemaIndex = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(all.count(rows[i].second)) << rows[i].second;
        // From row 96 on, page key and setting key are the same. Each row's schema position is
        // compared with that of the row before: the table may skip schema entries but not go back.
        if (i >= 96) {
            EXPECT_EQ(rows[i].first, rows[i].second);
            size_t index = 0;
            while (schema()[index].key != rows[i].second)
                ++index;
            EXPECT_GE(index, lastSchemaIndex);
            lastSchemaIndex = index;
        }
    }
    // These two settings must not be reachable under their own names from the page.
    EXPECT_FALSE(byPage.count("global_intensity"));
    EXPECT_FALSE(byPage.count("look_mode"));
}

TEST(PageKeys, EditTargetsBothWays) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"band0", "red"}, {"band3", "gold"}, {"band15", "rose"}, {"custom0", "custom1"}, {"custom3", "custom4"}};
    for (const auto& [page, native] : cases) {
        EXPECT_EQ(nativeTarget(page), native);
        EXPECT_EQ(pageTarget(native), page);
    }
    // Near misses on the page side. "custom4" and "red" are valid setting-side names, yet refused
    // here, so the two vocabularies can't be mixed; "band01" shows that a leading zero is not read
    // as band 1.
    for (const char* bad : {"band16", "custom4", "band-1", "band01", "Band0", "", "custom", "red"})
        EXPECT_THAT([&] { nativeTarget(bad); }, ThrowsMessage<std::invalid_argument>("目标色段无效")) << bad;
    // The way back is lenient: an unknown name falls back to the first band instead of throwing.
    EXPECT_EQ(pageTarget("nothing"), "band0");
}

TEST(StrictPanelJson, NestingDuplicatesAndShape) {
    // Both sides of the depth limit: 32 levels pass and 33 are refused.
    EXPECT_NO_THROW(strictJson(nested(31)));
    EXPECT_THAT([] { strictJson(nested(32)); }, ThrowsMessage<std::invalid_argument>("消息嵌套过深"));
    EXPECT_THAT([] { strictJson(R"({"a":{"b":1,"b":2}})"); }, ThrowsMessage<std::invalid_argument>("JSON字段重复"));
    // The outer array is wrong too, but the duplicate is what gets reported, so the shape of the
    // whole is judged after its contents.
    EXPECT_THAT([] { strictJson(R"([{"a":1,"a":1}])"); }, ThrowsMessage<std::invalid_argument>("JSON字段重复"));
    EXPECT_THAT([] { strictJson("[1]"); }, ThrowsMessage<std::invalid_argument>("消息必须为对象"));
    // Plain syntax errors, here trailing text and a comment, come as the JSON library's own
    // exception type. It doesn't derive from std::invalid_argument, so a caller has to handle
    // both.
    EXPECT_THROW(strictJson("{\"a\":1} x"), nlohmann::json::parse_error);
    EXPECT_THROW(strictJson("{/*c*/}"), nlohmann::json::parse_error);
}

TEST(StrictPanelJson, FieldReaders) {
    struct Case {
        const char* json;
        uint64_t max;
        const char* failure; // nullptr: accepted
        uint64_t value;
    };
    // A float is accepted when its value is whole, so 3.0 reads as 3 and -0.0 as 0. The large
    // limit is 2^53 - 1; one more is refused. 1e300 must be refused before any conversion, since
    // casting a double that doesn't fit into uint64_t is undefined behaviour. Wrong types get a
    // different text from wrong ranges.
    const Case cases[] = {
        {"3", 5, nullptr, 3},
        {"3.0", 5, nullptr, 3},
        {"9007199254740991", 9007199254740991ull, nullptr, 9007199254740991ull},
        {"9007199254740992", 9007199254740991ull, "整数范围无效", 0},
        {"1e300", 9007199254740991ull, "整数范围无效", 0},
        {"1.5", 5, "整数范围无效", 0},
        {"-1", 5, "整数范围无效", 0},
        {"-0.0", 5, nullptr, 0},
        {"6", 5, "整数范围无效", 0},
        {"\"3\"", 5, "参数必须为数值", 0},
        {"true", 5, "参数必须为数值", 0},
        {"null", 5, "参数必须为数值", 0},
    };
    for (const Case& c : cases) {
        const Json value = Json::parse(c.json);
        if (c.failure)
            EXPECT_THAT([&] { integer(value, c.max); }, ThrowsMessage<std::invalid_argument>(c.failure)) << c.json;
        else
            EXPECT_EQ(integer(value, c.max), c.value) << c.json;
    }
    EXPECT_THAT([] { text(Json(1)); }, ThrowsMessage<std::invalid_argument>("参数必须为文字"));
    EXPECT_THAT([] { boolean(Json(1)); }, ThrowsMessage<std::invalid_argument>("开关必须为布尔值"));
    EXPECT_THAT([] { number(Json("1")); }, ThrowsMessage<std::invalid_argument>("参数必须为数值"));
    EXPECT_THAT([] { fields(Json::array(), {"a"}); }, ThrowsMessage<std::invalid_argument>("消息必须为对象"));
    // The JSON object keeps its keys sorted, so the first unknown one is "b", although "z" was
    // written first.
    EXPECT_THAT(
        [] {
            fields(Json{{"z", 1}, {"b", 1}, {"a", 1}}, {"a"});
        },
        ThrowsMessage<std::invalid_argument>("未知字段：b"));
}

TEST(StrictPanelJson, ValidUtf8ReplacesBrokenSequencesOnly) {
    const std::string r = "\xEF\xBF\xBD";
    // In these cases each broken byte gives one U+FFFD: a three-byte character cut after two bytes
    // becomes two marks, and a four-byte sequence above U+10FFFF becomes four. Valid text around
    // them is kept.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain 码 😀", "plain 码 😀"},        {"\xE7", r},
        {"a\xE7\x81", "a" + r + r},          {"\xC0\xAF", r + r}, // overlong
        {"\xED\xA0\x80", r + r + r},                              // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r}, {"\x80x", r + "x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(replaceInvalidUtf8(in), out) << in;
}

TEST(EmbeddedScheme, RoundTripsWithSortedKeys) {
    const StudioSnapshot snapshot = sampleSnapshot();
    const std::string text = serializeEmbeddedScheme(snapshot, "暖调", Association{}, "2026-12-16T10:00:00Z");
    EXPECT_THAT(text, StartsWith("{\n  \"extra\": {"));
    // A newline, exactly two spaces and a quote match only top-level keys, as deeper ones are
    // indented further. The closing brace in the schema pattern shows that it is the last key.
    const size_t native = text.find("\n  \"native\": {");
    const size_t product = text.find("\n  \"product\": \"orvane_prismo_embedded\"");
    const size_t schema = text.find("\n  \"schema\": 1\n}");
    EXPECT_TRUE(native != std::string::npos && product != std::string::npos && schema != std::string::npos) << text;
    EXPECT_LT(native, product);
    EXPECT_LT(product, schema);
    EXPECT_THAT(text, HasSubstr("暖调")) << "non-ASCII stays unescaped";

    const StudioSnapshot back = decodeEmbeddedScheme(text);
    EXPECT_EQ(back.scheme.values, snapshot.scheme.values);
    EXPECT_EQ(back.scheme.occupied, snapshot.scheme.occupied);
    EXPECT_EQ(back.scheme.faceRefine, snapshot.scheme.faceRefine);
    EXPECT_TRUE(sameStudioExtra(back.extra, snapshot.extra));
    EXPECT_EQ(serializeEmbeddedScheme(back, "暖调", Association{}, "2026-12-16T10:00:00Z"), text) << "stable";
}

TEST(EmbeddedScheme, ReaderRefusals) {
    const StudioSnapshot snapshot = sampleSnapshot();
    const Json document = Json::parse(serializeEmbeddedScheme(snapshot, "暖调", Association{}, "2026-12-16T10:00:00Z"));
    // Each case changes its own copy of a valid document, so a refusal comes from that one change.
    const auto with = [&](const std::function<void(Json&)>& change) {
        Json copy = document;
        change(copy);
        return copy.dump();
    };
    struct Case {
        std::string text;
        std::string failure;
    };
    // Schema 2 fails the range check, while 0 is in range and fails as a version. The oversized
    // text is only spaces, so its answer shows that the size is checked before parsing.
    const std::vector<Case> cases{
        {with([](Json& d) { d["schema"] = 2; }), "整数范围无效"},
        {with([](Json& d) { d["schema"] = 0; }), "内嵌方案版本无效"},
        {with([](Json& d) { d["schema"] = 1.5; }), "整数范围无效"},
        {with([](Json& d) { d["schema"] = "1"; }), "参数必须为数值"},
        {with([](Json& d) { d["note"] = 1; }), "未知字段：note"},
        {with([](Json& d) { d.erase("extra"); }), "内嵌方案版本无效"},
        {"", "方案为空或超过1MiB"},
        {std::string(kEmbeddedSchemeMaxBytes + 1, ' '), "方案为空或超过1MiB"},
        {R"({"product":"orvane_prismo_embedded","product":"x"})", "JSON字段重复"},
        {nested(40), "消息嵌套过深"},
    };
    for (const Case& c : cases)
        EXPECT_THAT([&] { decodeEmbeddedScheme(c.text); }, ThrowsMessage<std::invalid_argument>(c.failure))
            << c.text.substr(0, 80);
    // A product of the wrong type surfaces as the JSON library's type_error, not as
    // std::invalid_argument like the cases above.
    EXPECT_THROW(decodeEmbeddedScheme(with([](Json& d) { d["product"] = 5; })), nlohmann::json::type_error);
    // One letter off: read as a native scheme, which refuses it with its own text.
    const std::string offByOne = with([](Json& d) { d["product"] = "orvane_prismo_embeddeD"; });
    EXPECT_THROW(decodeEmbeddedScheme(offByOne), std::invalid_argument);
}

TEST(EmbeddedScheme, PlainNativeSchemeGetsNeutralExtraAndSizeLimitIsInclusive) {
    const StudioSnapshot snapshot = sampleSnapshot();
    Model model;
    model.restore(snapshot.scheme);
    const std::string native = serialize(model, "暖调", Association{}, "2026-12-16T10:00:00Z");
    const StudioSnapshot read = decodeEmbeddedScheme(native);
    EXPECT_EQ(read.scheme.values, snapshot.scheme.values);
    // A native scheme carries no extra part, so the sample's gamma, multiply colour and curve must
    // not appear here.
    EXPECT_TRUE(sameStudioExtra(read.extra, studioDefaults()));

    std::string padded = serializeEmbeddedScheme(snapshot, "暖调", Association{}, "2026-12-16T10:00:00Z");
    // Trailing spaces are valid JSON whitespace, so the document is padded to exactly the limit;
    // one byte more is refused in ReaderRefusals.
    padded.resize(kEmbeddedSchemeMaxBytes, ' ');
    EXPECT_NO_THROW(decodeEmbeddedScheme(padded));
}

TEST(PageFiles, ServesOnlyThePagesOwnFiles) {
    // The test creates no files here, so the answers must come from the URL's text and not from
    // what is on disk.
    const std::filesystem::path folder = "/opt/prismo/data/app";
    const std::string origin = kPanelPageOrigin;
    const auto index = pageFile(folder, origin + "/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->path, folder / "index.html");
    EXPECT_THAT(index->mimeType, StartsWith("text/html"));
    EXPECT_EQ(pageFile(folder, origin + "/app.js")->path, folder / "app.js");
    // A URL has to match exactly: a query, other letter case, a doubled slash or a dot segment is
    // refused, even where it would lead to a served file. The right host under https is refused as
    // well, because the scheme belongs to the origin.
    for (const std::string& url :
         {origin + "/../index.html", origin + "/%2e%2e/secret", origin + "/./app.js", origin + "//app.js",
          origin + "/app.js/..", origin + "/index.html?x=1", origin + "/sub/app.js", origin + "/",
          std::string("https://elsewhere.example/index.html"), std::string("https://") + kPanelPageHost + "/app.js",
          origin + "/APP.JS", std::string("file:///etc/passwd"), std::string()})
        EXPECT_FALSE(pageFile(folder, url)) << url;
}

TEST(PageFiles, OnlyThePageAndScriptUrlsAreAllowedAssets) {
    EXPECT_TRUE(embeddedAssetAllowed(kPanelPageUrl));
    EXPECT_TRUE(embeddedAssetAllowed(kPanelScriptUrl));
    const std::string origin = kPanelPageOrigin;
    // The match covers the whole string, so a fragment or a single trailing space is enough for a
    // refusal.
    for (const std::string& url :
         {origin + "/index.html?x", origin + "/app.js#a", origin + "/", origin + "/favicon.ico", origin + "/INDEX.html",
          origin + "/app.js ", std::string("https://") + kPanelPageHost + "/index.html", std::string()})
        EXPECT_FALSE(embeddedAssetAllowed(url)) << url;
}
