/*
 * Feeds hand-written JSON, zip archives and fixture files to the export importer and pins the
 * cards, notes, source label and error texts that come back. Text cases go through read() with the
 * built-in tables, while byte cases call importBytes() to cover archives and empty input. Small
 * helpers build a one-group store file and reduce a result to its card names or last note. The
 * expected strings are compared whole, so a changed message, a changed order or an extra note
 * fails a test.
 */
#include "douyin/export_reader.h"

#include "fixtures.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using ov::line_a::douyin::builtinTables;
using ov::line_a::douyin::Card;
using ov::line_a::douyin::importBytes;
using ov::line_a::douyin::importText;
using ov::line_a::douyin::Result;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These texts are shown to the user and repeated here word for word, so rewording one in the
// importer means changing it here too.
constexpr const char* kCameraNote = "读的是直播伴侣“导出摄像头配置”；妆容、滤镜、AI 妆容这一版不导入";
constexpr const char* kInvalidJson = "不是有效的配置文件（读不出 JSON），请确认选的是直播伴侣导出的文件";
constexpr const char* kNoConfigs = "文件里没有美颜配置（不是直播伴侣的美颜文件，或直播伴侣换了格式）";
constexpr const char* kNoPreset = "文件里没有找到任何一套美颜";
constexpr const char* kLoose = "美体预设不是按配对号找到的（按名字/顺序），请核对";
constexpr const char* kNoBody = "这套没有美体预设";

Result read(const std::string& json) {
    return importText(json, builtinTables());
}

// Keeps the order of the cards, so a comparison with this list checks order and count as well as
// names.
std::vector<std::string> names(const Result& result) {
    std::vector<std::string> list;
    for (const Card& card : result.cards)
        list.push_back(card.name);
    return list;
}

// The last note of a card: the pairing note of its preset, when it has one.
std::string pairing(const Card& card) {
    // An empty result means the card has no notes at all, which is what a preset paired by its key
    // is expected to give.
    return card.notes.empty() ? "" : card.notes.back();
}

// A store file with one group holding the given beauty and body sections.
std::string store(const std::string& effect, const std::string& slim = "{}") {
    // Both arguments are pasted in as raw JSON, so each must be a complete value; the four closing
    // braces end the group, configs, effectConfigStore and the file.
    return R"({"effectConfigStore": {"configs": {"g": {"effect": )" + effect + R"(, "slim": )" + slim + "}}}}";
}

} // namespace

TEST(ExportReader, EmptyAndNonZipBytes) {
    EXPECT_EQ(importBytes({}, builtinTables()).error, "文件是空的");
    // These are the first three bytes of a zip local header, one short of the full signature, and
    // the input is expected to be judged as JSON.
    const Result threeBytes = importBytes({0x50, 0x4B, 0x03}, builtinTables());
    EXPECT_EQ(threeBytes.error, kInvalidJson);
    // PK 05 06 opens the end record of a zip, not a local file header, so this input must also end
    // in the JSON message.
    const Result notZip = importBytes(douyin_test::bytesOf("PK\x05\x06 not an archive"), builtinTables());
    EXPECT_EQ(notZip.error, kInvalidJson);
}

// The archive is well formed but holds no config.json. The result must carry that one error and
// leave notes, source and cards empty, so a failed import shows nothing half read.
TEST(ExportReader, ZipFailuresKeepOnlyTheZipMessage) {
    douyin_test::ZipEntry other;
    other.name = "other.json";
    other.data = douyin_test::bytesOf("{}");
    const auto archive = douyin_test::buildZip({other});
    const Result result = importBytes(archive, builtinTables());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "zip 里没找到 config.json（不是直播伴侣“导出摄像头配置”的文件，或直播伴侣换了格式）");
    EXPECT_THAT(result.notes, IsEmpty());
    EXPECT_EQ(result.source, "");
    EXPECT_THAT(result.cards, IsEmpty());
}

// The same expectations run over a deflated and a stored archive, so the compression method must
// not affect the outcome.
TEST(ExportReader, ZipOfACameraExport) {
    for (const char* name : {"zip/export_deflated.zip", "zip/export_stored.zip"}) {
        const Result result = importBytes(douyin_test::fixture(name), builtinTables());
        ASSERT_TRUE(result.ok) << name << ": " << result.error;
        EXPECT_EQ(result.source, "导出摄像头配置");
        EXPECT_THAT(result.notes, ElementsAre(kCameraNote));
        // The preset differs from the state in effect (which lacks its big-eye item).
        ASSERT_EQ(names(result), (std::vector<std::string>{"甜美", "当前生效（和所有预设都不一样）"}));
        // Presets come first and the card for the state in effect is added after them; as the two
        // differ, the preset is not marked current.
        const Card& card = result.cards[0];
        EXPECT_FALSE(card.current);
        // The whole map is compared, so an additional setting fails as surely as a wrong number.
        // One face slider fills both its left and right keys with the same value.
        EXPECT_EQ(card.values, (std::map<std::string, double>{{"body_slim_enabled", 1},
                                                              {"body_slim_strength", 15},
                                                              {"face_shape_bigeye_l", 40},
                                                              {"face_shape_bigeye_r", 40},
                                                              {"face_shape_thin_l", 53},
                                                              {"face_shape_thin_r", 53}}));
        EXPECT_THAT(card.notes, IsEmpty());
        EXPECT_EQ(result.cards[1].values.size(), 2u);
    }
}

// One byte order mark is skipped, but a second one counts as content and makes the JSON invalid.
TEST(ExportReader, ByteOrderMarkAndTables) {
    EXPECT_TRUE(read("\xEF\xBB\xBF"
                     R"({"config": {"effect": {}}})")
                    .ok);
    EXPECT_EQ(read("\xEF\xBB\xBF\xEF\xBB\xBF"
                   R"({"config": {"effect": {}}})")
                  .error,
              kInvalidJson);
    // With tables that failed to load, even a valid export is refused. The load error is quoted
    // inside the message, and the source stays empty.
    ov::line_a::douyin::Tables missing;
    missing.loadError = "范围表是空的";
    const Result result = importText(R"({"config": {"effect": {}}})", missing);
    EXPECT_EQ(result.error, "导入器缺少范围表，没法换算（范围表是空的）");
    EXPECT_EQ(result.source, "");
}

// Each row gives an input with its exact error and source. An empty source goes with text that
// could not be read as JSON or a wrapper whose content gave nothing usable; the other rows were
// taken for store files and failed later.
TEST(ExportReader, ShapesAndTheirFailures) {
    struct Case {
        const char* json;
        const char* error;
        const char* source;
    };
    // A wrapper needs both a string "content" and a "sign". Without the sign, or with the number 5
    // as content, the object is treated as a store file and fails for lack of configs instead.
    const Case cases[] = {
        {"", kInvalidJson, ""},
        {"{} x", kInvalidJson, ""},
        {"{/* c */}", kInvalidJson, ""},
        {"\"\xFF\"", kInvalidJson, ""},
        {R"({"content": "{}", "sign": ""})", "导出配置里没有美颜内容，直播伴侣可能换了格式", ""},
        {R"({"content": "{}"})", kNoConfigs, "effectConfigStore"},
        {R"({"content": "{oops", "sign": 1})", "导出配置里的内容读不出来，文件可能坏了或直播伴侣换了格式", ""},
        {R"({"content": 5, "sign": 1})", kNoConfigs, "effectConfigStore"},
        {R"({"effectConfigStore": {"configs": {}}})", kNoPreset, "effectConfigStore"},
        {R"({"configs": {"g": 1}})", kNoPreset, "effectConfigStore"},
        {R"([1, 2])", kNoConfigs, "effectConfigStore"},
        {R"({"config": {"slim": {}}})", kNoConfigs, "effectConfigStore"},
    };
    for (const Case& c : cases) {
        // The JSON is printed with each failed check because all rows share these lines and would
        // otherwise be hard to tell apart.
        const Result result = read(c.json);
        EXPECT_FALSE(result.ok) << c.json;
        EXPECT_EQ(result.error, c.error) << c.json;
        EXPECT_EQ(result.source, c.source) << c.json;
        EXPECT_THAT(result.cards, IsEmpty());
    }
}

TEST(ExportReader, CameraExports) {
    const Result plain = read(R"({"config": {"effect": {}}})");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.source, "导出摄像头配置");
    EXPECT_THAT(plain.notes, ElementsAre(kCameraNote));
    // Without presets there is still one card, for the state in effect, and it has the plain name
    // because there is no preset to differ from.
    ASSERT_EQ(names(plain), std::vector<std::string>{"当前生效"});
    EXPECT_TRUE(plain.cards[0].current);

    // The same wrapped with "content" and "sign" (the sign is never checked).
    const Result wrapped = read(R"({"sign": null, "content": "{\"config\": {\"effect\": {}}}"})");
    ASSERT_TRUE(wrapped.ok);
    EXPECT_EQ(wrapped.source, "导出摄像头配置");

    // The face photo is noted, and not one byte of it reaches the result.
    const std::string photo = "FACEPHOTO-c2VjcmV0LWZhY2U";
    // The marker is put where the photo would be, so a search for its prefix finds any part of the
    // start that leaks out.
    const Result face = read(R"({"config": {"effect": {}}, "faceInfo": ")" + photo + R"("})");
    EXPECT_THAT(face.notes,
                ElementsAre(kCameraNote, "文件里有点控塑形数据（含主播脸照），这一版不导入，脸照不读、不保存"));
    // The search covers every text that a card or the result's notes could carry: notes, card
    // names and setting keys.
    auto contains = [&](const std::string& text) { return text.find("FACEPHOTO") != std::string::npos; };
    for (const std::string& note : face.notes)
        EXPECT_FALSE(contains(note));
    for (const Card& card : face.cards) {
        EXPECT_FALSE(contains(card.name));
        for (const auto& [key, value] : card.values)
            EXPECT_FALSE(contains(key));
    }
    // An empty faceInfo holds no face data, so the note about it must not appear.
    EXPECT_THAT(read(R"({"config": {"effect": {}}, "faceInfo": ""})").notes, ElementsAre(kCameraNote));

    // Makeup, filter and effect sections are known in a camera export.
    const Result sections = read(R"({"config": {"effect": {}, "makeupstyle": {}, "lens-effect": 1, "_x": 2}})");
    // Only _x is reported, which shows that the other two sections are recognised and that the
    // number 1 as a section's value does no harm.
    EXPECT_THAT(sections.notes, ElementsAre(kCameraNote, "配置里有没见过的分组：_x（可能是新版直播伴侣）"));
}

TEST(ExportReader, StoreFiles) {
    // An empty "effectConfigStore" is not the configuration: the top level is.
    const Result top = read(R"({"effectConfigStore": "", "configs": {"g": {}}})");
    ASSERT_TRUE(top.ok);
    EXPECT_EQ(top.source, "effectConfigStore");
    // The group is an empty object, yet it still yields a card for the state in effect.
    EXPECT_EQ(names(top), std::vector<std::string>{"当前生效"});
    EXPECT_THAT(top.notes,
                ElementsAre("文件里有没见过的字段：effectConfigStore（可能是新版直播伴侣，请核对导入结果）"));

    // Unknown fields are listed in file order, zeta before alpha, while _meta, configLinks and
    // disableExcludeTips pass silently. The makeup count is the array's size, so the bare 3 counts
    // too. Unlike in a camera export, makeupstyle is reported as unknown here.
    const Result noted = read(R"({"_meta": 1, "configLinks": {}, "zeta": 1, "alpha": [], "disableExcludeTips": 0,
        "aiMakeupItems": [{}, 3], "configs": {"g": {"effect": {}, "_x": 1, "makeupstyle": {}}}})");
    EXPECT_THAT(noted.notes, ElementsAre("文件里有没见过的字段：zeta、alpha（可能是新版直播伴侣，请核对导入结果）",
                                         "有 2 个 AI 妆容，这一版不导入",
                                         "配置里有没见过的分组：_x、makeupstyle（可能是新版直播伴侣）"));
    // An empty makeup list must not produce a note about zero items.
    EXPECT_THAT(read(R"({"aiMakeupItems": [], "configs": {"g": {}}})").notes, IsEmpty());
}

// Pairing by mergeId comes before pairing by name, and name before position. Here x finds S1 by
// key 7 although S1 is listed second, and y finds S2 by name, which earns the note asking the user
// to check.
TEST(ExportReader, PairingOfBeautyAndBodyPresets) {
    const Result result = read(store(R"({"temps": {"A": {"mergeId": 7, "name": "x"}, "B": {"name": "y"}}})",
                                     R"({"temps": {"S2": {"name": "y"}, "S1": {"mergeId": 7}}})"));
    // Presets without items equal the (empty) state in effect: no synthetic preset.
    ASSERT_EQ(names(result), (std::vector<std::string>{"x", "y"}));
    EXPECT_THAT(result.cards[0].notes, IsEmpty());
    EXPECT_EQ(pairing(result.cards[1]), kLoose);
    EXPECT_THAT(result.notes, IsEmpty()); // every body preset was taken

    // Falsy pairing keys are not used; names then positions decide.
    for (const char* mergeId : {"0", "\"\"", "false"}) {
        const std::string effect = std::string(R"({"temps": {"A": {"mergeId": )") + mergeId + "}}}";
        const std::string slim = std::string(R"({"temps": {"S": {"mergeId": )") + mergeId + "}}}";
        // Both sides hold the same falsy value, so a match by key would leave no note; the loose
        // note proves the value was passed over.
        EXPECT_EQ(pairing(read(store(effect, slim)).cards[0]), kLoose) << mergeId;
    }
    // 5 and 5.0 are one pairing key; "5" is another.
    const Result numeric = read(
        store(R"({"temps": {"A": {"mergeId": 5}, "B": {"mergeId": "5"}}})", R"({"temps": {"S": {"mergeId": 5.0}}})"));
    EXPECT_THAT(numeric.cards[0].notes, IsEmpty());
    // The string key finds no partner, and the only body preset is already taken by the first
    // card, so nothing is left for a looser match.
    EXPECT_EQ(pairing(numeric.cards[1]), kNoBody);

    // With neither keys nor names, the first beauty preset takes the only body preset by position
    // and the second is left without one.
    const Result positions = read(store(R"({"temps": {"A": {}, "B": {}}})", R"({"temps": {"S": {}}})"));
    EXPECT_EQ(pairing(positions.cards[0]), kLoose);
    EXPECT_EQ(pairing(positions.cards[1]), kNoBody);

    // Body presets that nobody took are reported one by one. S1 is quoted by its name; S2 has the
    // number 3 as its name and is quoted by its object key instead.
    const Result unpaired =
        read(store(R"({"temps": {"A": {"mergeId": 1}}})",
                   R"({"temps": {"S0": {"mergeId": 1}, "S1": {"name": "瘦"}, "S2": {"name": 3}}})"));
    EXPECT_THAT(unpaired.notes, ElementsAre("有一套美体预设“瘦”没有对应的美颜预设，没导入",
                                            "有一套美体预设“S2”没有对应的美颜预设，没导入"));
}

// Ideographic and no-break spaces are trimmed, and numbers are turned into text. Null, true, a
// blank name and an entry that is no object fall back to the position in the group: d is fourth,
// so it becomes 预设4. The count starts again in the next group, where the only preset is 预设1.
TEST(ExportReader, PresetNames) {
    const Result result = read(R"({"configs": {
        "g1": {"effect": {"temps": {"a": {"name": "\u3000 甜美\u00a0"}, "b": {"name": 3}, "c": {"name": 1.5},
                                     "d": {"name": null}, "e": {"name": true}, "f": {"name": " "}, "h": 7}}},
        "g2": {"effect": {"temps": {"a": {}}}}}})");
    EXPECT_EQ(names(result),
              (std::vector<std::string>{"甜美", "3", "1.5", "预设4", "预设5", "预设6", "预设7", "预设1"}));
}

TEST(ExportReader, CurrentPresetBySignature) {
    // Equal apart from absVal and useInfo: current. 50.0 where the state has 50: not.
    const std::string state =
        R"({"9": {"use": true, "useInfo": 1, "sliders": {"Face_all": {"value": 50, "absVal": 3}}}})";
    // Differs from the state only in the missing useInfo and in absVal, 9 against 3, so it must
    // still count as equal.
    const std::string same = R"({"9": {"use": true, "sliders": {"Face_all": {"value": 50, "absVal": 9}}}})";
    // Only the spelling of the number matters here: 50.0 has the same value as 50 but is expected
    // to give a different signature.
    const std::string other = R"({"9": {"use": true, "sliders": {"Face_all": {"value": 50.0}}}})";
    const Result equal = read(store(R"({"items": )" + state + R"(, "temps": {"a": {"items": )" + same + "}}}"));
    EXPECT_EQ(names(equal), std::vector<std::string>{"预设1"});
    EXPECT_TRUE(equal.cards[0].current);

    const Result differs = read(store(R"({"items": )" + state + R"(, "temps": {"a": {"items": )" + other + "}}}"));
    // When no preset matches, a card for the state in effect follows the presets and is the one
    // marked current.
    EXPECT_EQ(names(differs), (std::vector<std::string>{"预设1", "当前生效（和所有预设都不一样）"}));
    EXPECT_FALSE(differs.cards[0].current);
    EXPECT_TRUE(differs.cards[1].current);

    // Two identical presets both match the state, so both are marked current and no extra card is
    // added.
    const Result both = read(store(R"({"items": )" + state + R"(, "temps": {"a": {"items": )" + same +
                                   R"(}, "b": {"items": )" + same + "}}}"));
    EXPECT_EQ(names(both), (std::vector<std::string>{"预设1", "预设2"}));
    EXPECT_TRUE(both.cards[0].current && both.cards[1].current);
}

// An item without "use" counts as on, and one with false gives no values. The text "letters"
// yields nothing, while " 0.3xyz" is read by its leading number and becomes 30. Clarity sits under
// item 1, which the catalogue lacks, so it is converted by slider name.
TEST(ExportReader, SwitchesAndValues) {
    const std::string items = R"({"7182122554402804281": {"sliders": {"Face_all": {"value": 0.5}}},
                                  "7633628816044200498": {"use": false, "sliders": {"Smooth_ALL": {"value": 0.4}}},
                                  "1": {"sliders": {"Teeth_ALL": {"value": "letters"}, "Clear_ALL": {"value": " 0.3xyz"}}}})";
    const Result on = read(store(R"({"items": )" + items + "}"));
    ASSERT_EQ(on.cards.size(), 1u);
    EXPECT_EQ(
        on.cards[0].values,
        (std::map<std::string, double>{
            {"clarity_enabled", 1}, {"clarity_strength", 30}, {"face_shape_thin_l", 53}, {"face_shape_thin_r", 53}}));
    // With the master switch off, all values are dropped but the conversion note stays, followed
    // by the note about the switch.
    const Result off = read(store(R"({"use": false, "items": )" + items + "}"));
    EXPECT_THAT(off.cards[0].values, IsEmpty());
    EXPECT_THAT(off.cards[0].notes, ElementsAre("清晰 的素材号不在目录里，按同名滑块的范围换算，请核对",
                                                "这套的美颜总开关在直播伴侣里是关的"));
}

// Groups keep file order: "second" comes before "first", which a sort by key would reverse. Each
// group compares presets with its own state; that has no items here, so each gets its own extra
// card after its presets.
TEST(ExportReader, GroupsInOrder) {
    const Result result = read(R"({"configs": {
        "second": {"effect": {"temps": {"a": {"name": "乙", "items": {"1": {}}}}}},
        "first": {"effect": {"temps": {"a": {"name": "甲", "items": {"1": {}}}, "b": {"name": "丙", "items": {"2": {}}}}}}}})");
    EXPECT_EQ(names(result), (std::vector<std::string>{"乙", "当前生效（和所有预设都不一样）", "甲", "丙",
                                                       "当前生效（和所有预设都不一样）"}));
}

TEST(ExportReader, HostileJson) {
    // Nesting far deeper than any export is refused as invalid, without exhausting the stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The bound has to apply while parsing, since 200,000 levels would overflow the stack of an
    // unbounded recursive reader.
    EXPECT_EQ(read(deep).error, kInvalidJson);
    // A hundred arrays inside nine objects make 109 levels, which shows that the bound also holds
    // deep within an otherwise normal store file.
    const std::string deepObject = store(R"({"items": {"1": {"sliders": {"Face_all": {"value": )" +
                                         std::string(100, '[') + std::string(100, ']') + "}}}}}");
    EXPECT_EQ(read(deepObject).error, kInvalidJson);
    // Nesting within the bound still reads.
    const std::string fine = store(R"({"items": {"1": {"useInfo": )" + std::string(40, '[') + std::string(40, ']') +
                                   R"(, "sliders": {"Face_all": {"value": 0.1}}}}})");
    // Forty arrays inside seven objects make 47 levels, so the limit must stay above that and
    // below 109.
    EXPECT_TRUE(read(fine).ok);

    // Huge numbers stay doubles: no integer conversion, no failure.
    const Result huge = read(store(R"({"temps": {"a": {"name": 1e308, "items": {"7182122554402804281": {"sliders": {
        "Face_all": {"value": 1e308, "absVal": -1e308}, "BigEye": {"value": "1e999"},
        "Clear_ALL": {"value": 18446744073709551616}}}}}}})"));
    // The inputs include 1e999, beyond the range of a double, and 18446744073709551616, one more
    // than the largest unsigned 64-bit integer; neither may fail the import.
    ASSERT_TRUE(huge.ok) << huge.error;
    EXPECT_EQ(huge.cards[0].name, "1e+308");
    // The converted value is held at the bound of -100 instead of overflowing.
    EXPECT_EQ(huge.cards[0].values.at("face_shape_thin_l"), -100);

    // A key repeated in one object keeps its first place and its last value.
    const Result repeated = read(R"({"configs": {"g": {"effect": {"temps": {"a": {"name": "一"}, "b": {"name": "二"},
                                                                           "a": {"name": "三"}}}}}})");
    // The second "a" replaces the first one's content without moving behind "b".
    EXPECT_EQ(names(repeated), (std::vector<std::string>{"三", "二"}));
}

// Beauty preset i and body preset i share mergeId i. Key 0 is falsy and so not used as a key,
// which is why the check at the end looks at the last pair and not the first.
TEST(ExportReader, ManyPresetsPairByKey) {
    // 100,000 presets in one object, each paired with its body preset by key (the speed of this
    // is measured by the import benchmark).
    std::string effect = R"({"temps": {)";
    std::string slim = R"({"temps": {)";
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        // Appended piece by piece (GCC 12 at -O3 raises a false -Wrestrict inside operator+ here).
        if (i) {
            // A comma goes before every entry but the first, as JSON allows none at the end.
            effect += ',';
            slim += ',';
        }
        effect.append("\"p").append(n).append("\":{\"mergeId\":").append(n).append("}");
        slim.append("\"s").append(n).append("\":{\"mergeId\":").append(n).append("}");
    }
    // The two braces added to each string close "temps" and the section around it.
    const Result result = read(store(effect + "}}", slim + "}}"));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.cards.size(), 100000u);
    // A pair found by name or position would leave a note, so an empty list shows that the last
    // preset was matched by its key.
    EXPECT_THAT(result.cards[99999].notes, IsEmpty());
}
