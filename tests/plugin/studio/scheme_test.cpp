/*
 * Checks the JSON form of a scheme in both directions and the step that loads one into a model.
 * Most tests build a valid document with serialize, change one thing in it, and compare what
 * decode returns or the exact text it refuses with. Older versions and products are derived from a
 * current document by cutting its settings to a schema prefix. The last tests pass decoded schemes
 * to Model::restore, which checks them again and must leave the model as it was when it refuses.
 */
#include "studio/schemes/scheme.h"

#include "studio/settings/model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

using namespace orvane;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Holds one manual entry so that it differs from the empty default. Tests compare it as exact
// text, so spacing and number forms matter.
const std::string kRefine =
    R"({"v":1,"on":true,"manual":[[61,0.1,-0.2,0.2,0.4]],"auto":{"mode":"","list":[],"amt":0}})";

// Both identities have a name and a type id, which lets incomplete stay false; a blank one would
// force it to true.
Association fullAssociation() {
    Association a;
    a.sceneCollection = "直播场景";
    a.filteredSource = {"摄像头", "uuid-source", "v4l2_input"};
    a.filter = {"Orvane Prismo", "uuid-filter", "orvane_prismo_native_filter"};
    a.sceneMemberships = {"主场景", "PK"};
    a.incomplete = false;
    return a;
}

// Touches a fractional number, an integer, a switch, a picked slot and the refine text, so a round
// trip covers the different ways values are written.
Model editedModel() {
    Model model;
    model.set("red_hue", 12.5);
    model.set("look_mode", 2);
    model.set("enabled", 0);
    model.addPicked(0xFF00FF00u);
    model.faceRefine = kRefine;
    return model;
}

std::string defaultDocument() {
    return serialize(Model(), "方案", Association(), "2026-05-01T08:00:00Z");
}

// The message decode gives for text, or "" when it reads.
std::string decodeFailure(const std::string& text) {
    try {
        decode(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

// Works on the parsed form and writes it out again, so the result is well-formed JSON without
// repeated keys. Cases that need broken syntax or duplicates have to edit the text instead.
std::string edited(const std::function<void(json&)>& edit, const std::string& base = defaultDocument()) {
    json document = json::parse(base);
    edit(document);
    return document.dump(2);
}

// A document of the given product and version holding the first count schema keys at their
// defaults (typed as the writer types them).
json documentOf(const std::string& product, int version, size_t count) {
    json full = json::parse(defaultDocument());
    json settings = json::object();
    // face_refine is not a schema key and is left out, so a caller has to add it for version 8 and
    // later.
    for (size_t i = 0; i < count; ++i)
        settings[schema()[i].key] = full["settings"][schema()[i].key];
    // Just these three members are replaced. The association and occupied flags of the current
    // format stay, even under an older product name.
    full["settings"] = settings;
    full["product"] = product;
    full["schema_version"] = version;
    return full;
}

} // namespace

TEST(SchemeJson, DefaultsAreWrittenInTheCurrentFormat) {
    const std::string text = serialize(Model(), " 默认 ", Association(), "2026-05-01T08:00:00Z");
    const json document = json::parse(text);
    EXPECT_EQ(document["name"], "默认");
    EXPECT_EQ(document["schema_version"], 10);
    EXPECT_EQ(document["product"], "orvane_prismo_native");
    // The 226 schema settings plus face_refine.
    ASSERT_EQ(document["settings"].size(), 227u);
    EXPECT_EQ(document["settings"]["enabled"], true);
    // The kind decides the form: a plain number keeps a decimal point even when whole, an integer
    // such as look_mode has none, and a switch becomes a boolean.
    EXPECT_THAT(text, HasSubstr("\"global_intensity\": 100.0,"));
    EXPECT_THAT(text, HasSubstr("\"look_mode\": 0,"));
    EXPECT_THAT(text, HasSubstr("\"custom3_color\": 4278190335,"));
    EXPECT_THAT(text, HasSubstr("\"face_refine\": \"\","));
    EXPECT_EQ(document["association"]["incomplete"], true);
}

TEST(SchemeJson, LayoutIsSortedIndentedAndEndsAtTheBrace) {
    const std::string text = serialize(editedModel(), "方案", fullAssociation(), "2026-05-01T08:00:00Z");
    EXPECT_THAT(text,
                StartsWith("{\n  \"association\": {\n    \"filter\": {\n      \"name\": \"Orvane Prismo\",\n"
                           "      \"type_id\": \"orvane_prismo_native_filter\",\n      \"uuid\": \"uuid-filter\"\n"
                           "    },\n    \"filtered_source\": {"));
    EXPECT_THAT(text,
                HasSubstr("\"scene_collection\": \"直播场景\",\n    \"scene_memberships\": [\n      \"主场景\","));
    EXPECT_THAT(text, HasSubstr("\n  \"name\": \"方案\",\n  \"occupied\": [\n    true,\n    false,"));
    EXPECT_THAT(text, HasSubstr("\"red_hue\": 12.5,"));
    // The text ends at the closing brace, without a newline.
    EXPECT_EQ(text.back(), '}');
    const size_t product = text.find("\"product\"");
    EXPECT_LT(text.find("\"occupied\""), product);
    EXPECT_LT(product, text.find("\"saved_at\""));
    // face_refine is sorted in among the settings, where "r" comes before the "s" of the
    // face_shape keys.
    EXPECT_LT(text.find("\"face_refine\""), text.find("\"face_shape_bigeye_l\""));
}

TEST(SchemeJson, RoundTripIsExactAndByteStable) {
    const Model model = editedModel();
    // The leading spaces of the name are trimmed on writing, so the name read back is the shorter
    // one.
    const std::string text = serialize(model, "  我的方案", fullAssociation(), "2026-05-01T08:00:00Z");
    const Scheme scheme = decode(text);
    EXPECT_EQ(scheme.values, model.values);
    EXPECT_EQ(scheme.occupied, model.occupied);
    EXPECT_EQ(scheme.faceRefine, kRefine);
    EXPECT_EQ(scheme.name, "我的方案");
    EXPECT_FALSE(scheme.migrated);
    EXPECT_FALSE(scheme.association.incomplete);
    EXPECT_EQ(scheme.association.sceneMemberships, fullAssociation().sceneMemberships);
    EXPECT_EQ(scheme.association.filter.typeId, "orvane_prismo_native_filter");

    Model restored;
    restored.restore(scheme);
    // Writing the restored model with the decoded name, association and time must give the same
    // bytes, which shows that neither direction drops or reformats anything.
    EXPECT_EQ(serialize(restored, scheme.name, scheme.association, scheme.savedAt), text);
}

TEST(SchemeJson, EveryVersionReadsItsPrefixAndDefaultsTheRest) {
    for (int version = 1; version <= 10; ++version) {
        SCOPED_TRACE(version);
        const size_t count = keyCountOfVersion(version);
        json document = documentOf("orvane_prismo_native", version, count);
        const std::string& last = schema()[count - 1].key;
        // The last key of the prefix is set to 1, or true for a switch, to show that the reader
        // reaches the end of the prefix. A prefix one key short would fail the count check.
        document["settings"][last] = schema()[count - 1].kind == SettingKind::Switch ? json(true) : json(1);
        // Version 1 ends on custom4_lightness, and a changed value in a free slot is refused. The
        // digit stands at index 6, after "custom", so '4' - '1' gives 3, the flag of slot 4.
        if (last.rfind("custom", 0) == 0)
            document["occupied"][size_t(last[6] - '1')] = true;
        // The refine text belongs to the settings from version 8 on; earlier versions would fail
        // on the extra member.
        if (version >= 8)
            document["settings"]["face_refine"] = kRefine;
        const Scheme scheme = decode(document.dump());
        EXPECT_EQ(scheme.migrated, version < 10);
        EXPECT_EQ(scheme.values.at(last), 1);
        // Keys the version did not have yet take their schema defaults. For version 10 the loop
        // has nothing to do.
        for (size_t i = count; i < kSettingCount; ++i)
            EXPECT_EQ(scheme.values.at(schema()[i].key), schema()[i].defaultValue);
        EXPECT_EQ(scheme.faceRefine, version >= 8 ? kRefine : "");
    }
}

TEST(SchemeJson, SettingsCountMustMatchTheVersion) {
    json v7 = documentOf("orvane_prismo_native", 7, 145);
    EXPECT_EQ(decodeFailure(v7.dump()), "");
    // Version 7 has 145 settings and no refine text, so even an empty one makes 146 and breaks the
    // count.
    v7["settings"]["face_refine"] = "";
    EXPECT_EQ(decodeFailure(v7.dump()), "原生方案调色字段数量与版本不符");
    // The 216 keys of version 8 plus "something" make the expected 217, so the count passes and
    // the missing refine text is what gets reported.
    json v8 = documentOf("orvane_prismo_native", 8, 216);
    v8["settings"]["something"] = "";
    EXPECT_EQ(decodeFailure(v8.dump()), "点控塑形必须为文字：face_refine");
}

TEST(SchemeJson, LegacyProductsInferSlotsAndReadTheirContext) {
    json band = documentOf("orvane_16band_hsl", 1, 66);
    // A native document is refused for a surplus setting or a malformed occupied member; this
    // older product reads past both.
    band["settings"]["extra_member"] = "ignored";
    band["occupied"] = "never read";
    const Scheme bandScheme = decode(band.dump());
    EXPECT_TRUE(bandScheme.migrated);
    EXPECT_EQ(bandScheme.occupied, (std::array<bool, 4>{}));
    EXPECT_TRUE(bandScheme.association.incomplete);
    EXPECT_TRUE(bandScheme.association.sceneCollection.empty());
    EXPECT_EQ(bandScheme.values, defaults());

    json prismo = documentOf("orvane_prismo", 3, 116);
    prismo.erase("association");
    // Differs from the default 15, so slot 2 is inferred to be in use and the flags come out as
    // false, true, false, false.
    prismo["settings"]["custom2_width"] = 20;
    // The older product keeps its association under "context". Memberships may be strings or
    // objects with a name, and the identities carry no uuid yet still count as complete.
    prismo["context"] = {{"scene_collection", "c"},
                         {"filtered_source", {{"name", "s"}, {"type_id", "t"}}},
                         {"filter", {{"name", "f"}, {"type_id", "t"}}},
                         {"scene_memberships", json::array({json{{"name", " 场景 "}}, "B"})},
                         {"incomplete", false}};
    const Scheme scheme = decode(prismo.dump());
    EXPECT_EQ(scheme.occupied, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(scheme.association.sceneMemberships, (std::vector<std::string>{" 场景 ", "B"}));
    EXPECT_FALSE(scheme.association.incomplete);

    // Spaces around a membership name are kept as they are, but a name of nothing else is refused.
    prismo["context"]["scene_memberships"] = json::array({json{{"name", "   "}}});
    EXPECT_EQ(decodeFailure(prismo.dump()), "旧场景引用缺少有效名称");
}

TEST(SchemeJson, ReaderRefusesWithThePreciseReason) {
    const std::string base = defaultDocument();
    const std::string firstKey = schema()[0].key;
    // An empty message means that decode must accept the text.
    struct Case {
        std::string text;
        std::string message;
    };
    // Some cases sit right at a limit: 128 characters of saved_at pass and 129 fail, and 10.0
    // passes as a version while 10.5 does not. The number 1e400 is too large for a double, and
    // \xC3 alone is an unfinished UTF-8 sequence. A byte order mark in front is accepted, but
    // comments and trailing text are not.
    const Case cases[] = {
        {base + " x", "方案 JSON 无效："},
        {"// c\n" + base, "方案 JSON 无效："},
        {R"({"a":1,"a":1})", "方案 JSON 含重复字段"},
        {"[1]", "不是有效方案对象"},
        {"{\"a\": 1e400}", "方案 JSON 无效："},
        {"{\"a\": \"\xC3\"}", "方案 JSON 无效："},
        {edited([](json& d) { d["product"] = 1; }), "文字类型不正确：product"},
        {edited([](json& d) { d["schema_version"] = "10"; }), "方案版本类型不正确"},
        {edited([](json& d) { d.erase("schema_version"); }), "方案版本类型不正确"},
        {edited([](json& d) { d["schema_version"] = 10.5; }), "方案版本必须是有限整数"},
        {edited([](json& d) { d["schema_version"] = 10.0; }), ""},
        {edited([](json& d) { d["schema_version"] = 11; }), "方案产品或版本不支持"},
        {edited([](json& d) {
             d["product"] = "orvane_prismo";
             // Product and version are checked as a pair: 2 is a valid version for the native
             // product but not for this one.
             d["schema_version"] = 2;
         }),
         "方案产品或版本不支持"},
        {edited([](json& d) { d["product"] = "Orvane_prismo_native"; }), "方案产品或版本不支持"},
        {edited([](json& d) { d["name"] = "   "; }), "客户名称为空或超过 256 个 UTF-8 字节"},
        {edited([](json& d) { d["saved_at"] = "   "; }), "保存时间无效"},
        {edited([](json& d) { d["saved_at"] = std::string(129, '1'); }), "保存时间无效"},
        {edited([](json& d) { d["saved_at"] = std::string(128, '1'); }), ""},
        {edited([](json& d) { d["settings"] = json::array(); }), "调色参数不是有效对象"},
        {edited([&](json& d) { d["settings"].erase(firstKey); }), "原生方案调色字段数量与版本不符"},
        {edited([](json& d) { d["settings"]["unknown"] = 1; }), "原生方案调色字段数量与版本不符"},
        {edited([](json& d) {
             // One key is swapped for a misspelt one, so the count still fits and the search for
             // missing keys has to find it.
             d["settings"].erase("red_hue");
             d["settings"]["red_hux"] = 0.0;
         }),
         "缺少参数：red_hue"},
        {edited([](json& d) { d["settings"]["enabled"] = 1; }), "参数必须为布尔值：enabled"},
        {edited([](json& d) { d["settings"]["red_hue"] = true; }), "参数必须为数字：red_hue"},
        {edited([](json& d) { d["settings"]["look_mode"] = 1.5; }), "参数类型或范围不正确：look_mode"},
        {edited([](json& d) { d["settings"]["red_hue"] = 1.5; }), ""},
        {edited([](json& d) { d["settings"]["red_hue"] = 181; }), "参数类型或范围不正确：red_hue"},
        {edited([](json& d) { d["settings"]["face_refine"] = 0; }), "点控塑形必须为文字：face_refine"},
        {edited([](json& d) { d.erase("occupied"); }), "缺少四点占用状态"},
        {edited([](json& d) {
             // Three flags where four are required.
             d["occupied"] = {true, false, false};
         }),
         "缺少四点占用状态"},
        {edited([](json& d) { d["occupied"][2] = 0; }), "占用状态必须为布尔值"},
        {edited([](json& d) { d.erase("association"); }), "缺少方案关联"},
        {edited([](json& d) { d["association"] = json::array(); }), "关联不是有效对象"},
        {edited([](json& d) { d["association"]["filter"] = "x"; }), "来源关联不是有效对象"},
        {edited([](json& d) { d["association"]["filter"]["uuid"] = 5; }), "文字类型不正确：uuid"},
        {edited([](json& d) { d["association"]["scene_memberships"] = std::vector<std::string>(257, "s"); }),
         "场景引用格式不正确"},
        {edited([](json& d) {
             // The object form is accepted in the older "context" but not here, where a membership
             // must be a plain string.
             d["association"]["scene_memberships"] = json::array({json{{"name", "s"}}});
         }),
         "场景引用必须是名称文字"},
        {edited([](json& d) { d["association"]["incomplete"] = "no"; }), "关联完整性标记类型不正确"},
        {edited([](json& d) { d["association"]["scene_collection"] = std::string(513, 'a'); }), "关联文字过长"},
        {edited([](json& d) {
             // A free slot must keep its default values, and a hue of 5 does not match the default
             // 0.
             d["occupied"][3] = false;
             d["settings"]["custom4_hue"] = 5.0;
         }),
         "未使用取色点不能含已用参数"},
        {edited([](json& d) {
             // Unknown members at the top level are ignored, unlike in settings, where the count
             // is fixed.
             d["anything"] = {{"else", 1}};
         }),
         ""},
        {"{\"pad\":" + std::string(16, '[') + std::string(16, ']') + base.substr(1).insert(0, ","), ""},
        {"{\"pad\":" + std::string(17, '[') + std::string(17, ']') + base.substr(1).insert(0, ","),
         "方案 JSON 无效：嵌套超过 16 层"},
        {"\xEF\xBB\xBF" + base, ""},
        {edited([](json& d) { d["name"] = "a\tb"; }), "文字含控制字符"},
    };
    // The two "pad" texts drop the opening brace of the base document and put their own member in
    // front. Inside the outer object 16 nested arrays are accepted and 17 are refused, so that
    // object is not counted towards the 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        // The parser's own detail follows this prefix, so just the start is compared. The nesting
        // message is known in full and takes the exact comparison.
        if (c.message == "方案 JSON 无效：")
            EXPECT_THAT(decodeFailure(c.text), StartsWith(c.message));
        else
            EXPECT_EQ(decodeFailure(c.text), c.message);
    }
}

TEST(SchemeJson, DuplicatesAreRefusedAtAnyDepthButNotAcrossObjects) {
    const std::string base = defaultDocument();
    std::string inFilter = base;
    // The searched text is 11 characters long, so the position lands just after the brace and the
    // inserted uuid comes before the one already there.
    const size_t filter = inFilter.find("\"filter\": {") + 11;
    inFilter.insert(filter, "\"uuid\": \"x\", ");
    EXPECT_EQ(decodeFailure(inFilter), "方案 JSON 含重复字段");
    // "name" appears once in each identity and once at the top: all fine.
    EXPECT_EQ(decodeFailure(base), "");
    std::string nested = base;
    // The repeated key sits in an object within an array, under a member the reader otherwise
    // ignores, and it is still refused.
    nested.insert(1, "\"pad\": [{\"k\": 1, \"k\": 2}], ");
    EXPECT_EQ(decodeFailure(nested), "方案 JSON 含重复字段");
}

TEST(SchemeJson, IncompleteIsForcedWhenAnIdentityIsBlank) {
    // The document claims to be complete, but the filter's type_id is a single space and counts as
    // blank, so decoding turns incomplete on. The absent membership list is accepted.
    const std::string text = edited([](json& d) {
        d["association"] = {{"scene_collection", "c"},
                            {"filtered_source", {{"name", "s"}, {"type_id", "t"}}},
                            {"filter", {{"name", "f"}, {"type_id", " "}}},
                            {"incomplete", false}};
    });
    EXPECT_TRUE(decode(text).association.incomplete);
}

TEST(SchemeJson, WriterChecksNamesTimesAndAssociations) {
    const auto failureOf = [](const std::string& name, const std::string& savedAt, const Association& a) {
        try {
            serialize(Model(), name, a, savedAt);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    const std::string okTime = "2026-05-01T08:00:00Z";
    // The name is 258 bytes as passed and 256 after trimming, so the limit applies to the trimmed
    // name.
    EXPECT_EQ(failureOf(" " + std::string(256, 'n') + " ", okTime, {}), "");
    EXPECT_EQ(failureOf(std::string(257, 'n'), okTime, {}), "客户名称为空或超过 256 个 UTF-8 字节");
    EXPECT_EQ(failureOf("n", "   ", {}), "保存时间无效");
    Association many;
    // The reader refuses the same 257 memberships with a text of its own, so the two messages must
    // not be merged.
    many.sceneMemberships.assign(257, "s");
    EXPECT_EQ(failureOf("n", okTime, many), "场景引用过多");
    Association longText;
    longText.filter.uuid.assign(513, 'u');
    EXPECT_EQ(failureOf("n", okTime, longText), "关联文字过长");
    // The value checks come before the name.
    Model bad;
    // Written straight into the map without marking slot 4 as used. The empty name below is wrong
    // too, so the message shows which check runs first.
    bad.values["custom4_hue"] = 5;
    EXPECT_THROW(serialize(bad, "", {}, okTime), std::invalid_argument);
    try {
        serialize(bad, "", {}, okTime);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "未使用取色点不能含已用参数");
    }
}

TEST(ModelRestore, LoadsACheckedSchemeAndResetsSelection) {
    Model model;
    // Moves the selection off "red", so the check below can tell that restore puts it back.
    model.select("blue");
    model.set("blue_hue", 30);
    const Scheme scheme = decode(serialize(editedModel(), "n", {}, "2026-05-01T08:00:00Z"));
    model.restore(scheme);
    EXPECT_EQ(model.values, scheme.values);
    EXPECT_EQ(model.occupied, scheme.occupied);
    EXPECT_EQ(model.faceRefine, kRefine);
    EXPECT_EQ(model.selected, "red");
    EXPECT_TRUE(model.startValues.empty());
}

TEST(ModelRestore, RefusedSchemeLeavesTheModelUnchanged) {
    Model model;
    model.set("red_hue", 10);
    const Model before = model;
    // Checks the refusal text and then compares the model with the copy taken earlier. A restore
    // that wrongly succeeds is recorded without ending the test, so the comparisons still run.
    const auto expectRefused = [&](const Scheme& scheme, const std::string& message) {
        try {
            model.restore(scheme);
            ADD_FAILURE() << "restored";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(model.values, before.values);
        EXPECT_EQ(model.startValues, before.startValues);
        EXPECT_EQ(model.selected, before.selected);
    };
    Scheme freeSlotUsed = decode(defaultDocument());
    // A scheme is open data and can be changed after decoding, so restore has to repeat the checks
    // and finish them before it assigns anything.
    freeSlotUsed.values["custom4_hue"] = 5;
    expectRefused(freeSlotUsed, "未使用取色点不能含已用参数");
    Scheme badRefine = decode(defaultDocument());
    badRefine.faceRefine = "{";
    // Just the exception type is checked here. A partly applied restore would still come to light,
    // because the next call compares the same model with the earlier copy.
    EXPECT_THROW(model.restore(badRefine), std::invalid_argument);
    Scheme blankName = decode(defaultDocument());
    blankName.name = " ";
    expectRefused(blankName, "客户名称为空或超过 256 个 UTF-8 字节");
    Scheme badTime = decode(defaultDocument());
    badTime.savedAt.clear();
    expectRefused(badTime, "保存时间无效");
}
