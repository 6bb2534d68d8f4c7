/*
 * Pins down how slider entries turn into orvane settings, in three layers: the row map that gives
 * a slider its target, the tables of ranges and curves, and the conversion built on both. Small
 * helpers make entries, and convert() wraps them in a RawSet and hands it to toOrvane() with the
 * built-in tables. The resulting Card is then checked for values, notes, unsupported and unknown
 * sliders. A position becomes a number through its range, then a whole setting value, through a
 * curve for some sliders. The expected numbers depend on the built-in tables, so changed tables
 * change them too.
 */
#include "douyin/slider_convert.h"
#include "douyin/slider_map.h"
#include "douyin/tables.h"

#include "studio/settings/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace {

using ov::line_a::douyin::builtinTables;
using ov::line_a::douyin::Card;
using ov::line_a::douyin::findRow;
using ov::line_a::douyin::loadTables;
using ov::line_a::douyin::MapFamily;
using ov::line_a::douyin::MapRow;
using ov::line_a::douyin::Tables;
using ov::line_a::douyin::detail::Entry;
using ov::line_a::douyin::detail::isBiFace;
using ov::line_a::douyin::detail::rangeOf;
using ov::line_a::douyin::detail::RawSet;
using ov::line_a::douyin::detail::toOrvane;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Values = std::map<std::string, double>;

// Listed for Face_all with the range 0..100, so position 0.5 stands for 50 without borrowing.
constexpr const char* kFaceAll = "7182122554402804281";
// Not listed in the built-in tables for the sliders used here, which forces a lookup to borrow a
// sibling's range, use a fallback or give up.
constexpr const char* kUnlisted = "1234";

// Enabled is set here because a disabled entry writes no values; tests that need one switch it off
// afterwards. No app number is set, so the position alone decides until withAbs() adds one.
Entry slider(const std::string& key, const std::string& item, double value) {
    Entry entry;
    entry.slider = key;
    entry.item = item;
    entry.value = value;
    entry.enabled = true;
    return entry;
}

// Works on its own copy, so it can wrap slider() in place and leaves a named entry as it was.
Entry withAbs(Entry entry, double absVal) {
    entry.hasAbs = true;
    entry.absVal = absVal;
    return entry;
}

// Name and current flag are fixed so that Examples can check they reach the card unchanged. The
// two switches default to on, because a switched-off section adds a note of its own and would
// disturb the expected lists.
Card convert(std::vector<Entry> entries, bool beautyOn = true, bool bodyOn = true, const std::string& note = "") {
    RawSet raw;
    raw.name = "甜美";
    raw.current = true;
    raw.beautyOn = beautyOn;
    raw.bodyOn = bodyOn;
    raw.note = note;
    raw.entries = std::move(entries);
    return toOrvane(raw, builtinTables());
}

// A null result is an ordinary answer here: the tests also use it to state that a key must not
// exist.
const orvane::SettingSpec* schemaKey(const std::string& key) {
    for (const orvane::SettingSpec& s : orvane::schema())
        if (s.key == key)
            return &s;
    return nullptr;
}

} // namespace

TEST(SliderMap, RowsAreUniqueAndFindable) {
    const auto& rows = ov::line_a::douyin::mapRows();
    EXPECT_EQ(rows.size(), 77u);
    std::set<std::string> keys;
    for (const MapRow& row : rows) {
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        // Compares addresses, not contents: findRow() has to return the element of mapRows()
        // itself, not a copy.
        EXPECT_EQ(findRow(row.key), &row);
    }
    // Lookup is case-sensitive.
    EXPECT_EQ(findRow("face_all"), nullptr);
    // The explicit length 10 keeps the NUL and the x in the string. A comparison that stopped at
    // the NUL would take it for Face_all.
    EXPECT_EQ(findRow(std::string("Face_all\0x", 10)), nullptr);
}

TEST(SliderMap, EveryTargetIsASchemaKeyWithTheRowsFlags) {
    for (const MapRow& row : ov::line_a::douyin::mapRows()) {
        // A row without a target is a known slider with no counterpart in the schema, such as
        // sharpen, so there is no key to check.
        if (!row.target)
            continue;
        const std::string target = row.target;
        SCOPED_TRACE(row.key);
        if (row.family == MapFamily::FaceShape) {
            const std::string plain = "face_shape_" + target;
            const orvane::SettingSpec* left = schemaKey(plain + "_l");
            // A two-sided shape exists in the schema only as the _l and _r pair, a one-sided one
            // only under its plain name. These three checks fail if both forms exist or if half of
            // a pair is absent.
            EXPECT_EQ(left != nullptr, row.twoSided);
            EXPECT_EQ(schemaKey(plain + "_r") != nullptr, row.twoSided);
            EXPECT_EQ(schemaKey(plain) == nullptr, row.twoSided);
            const orvane::SettingSpec* spec = row.twoSided ? left : schemaKey(plain);
            ASSERT_NE(spec, nullptr);
            // The row's flag, the schema's minimum and isBiFace() each say whether a shape may go
            // below 0. They have to agree, or negative values would be cut off or written where
            // the schema has no room for them.
            EXPECT_EQ(spec->minimum < 0, row.allowsNegative);
            EXPECT_EQ(isBiFace(spec->key), row.allowsNegative);
            EXPECT_EQ(spec->maximum, 100);
            // Side 0 means both sides or no side at all; another value picks one half and so needs
            // a pair to pick from.
            EXPECT_TRUE(row.side == 0 || row.twoSided);
        } else if (row.family == MapFamily::Look) {
            // Look rows share one switch and one mode key, so only the strength is named after the
            // target. The other families have a switch for each target.
            EXPECT_NE(schemaKey("look_enabled"), nullptr);
            EXPECT_NE(schemaKey("look_mode"), nullptr);
            ASSERT_NE(schemaKey(target + "_strength"), nullptr);
            EXPECT_EQ(schemaKey(target + "_strength")->minimum, 0);
        } else {
            ASSERT_NE(schemaKey(target + "_enabled"), nullptr);
            const orvane::SettingSpec* strength = schemaKey(target + "_strength");
            ASSERT_NE(strength, nullptr);
            EXPECT_EQ(strength->minimum < 0, row.allowsNegative);
        }
    }
    // The two-way face shape names are exactly the schema's signed ones.
    for (const orvane::SettingSpec& spec : orvane::schema()) {
        if (spec.key.starts_with("face_shape_") && spec.key != "face_shape_bust") {
            EXPECT_EQ(isBiFace(spec.key), spec.minimum < 0) << spec.key;
        }
    }
}

TEST(SliderMap, IsBiFace) {
    EXPECT_TRUE(isBiFace("face_shape_thin_l"));
    EXPECT_FALSE(isBiFace("face_shape_bigeye_r"));
    EXPECT_TRUE(isBiFace("thin"));
    // The underscore serves both the face_shape_ prefix and the _l suffix, so no shape name is
    // left between them. The bare names around this line show that prefix and suffix are both
    // optional.
    EXPECT_FALSE(isBiFace("face_shape_l"));
    EXPECT_TRUE(isBiFace("jawline_r"));
}

TEST(Tables, BuiltInTablesLoad) {
    const Tables& tables = builtinTables();
    ASSERT_TRUE(tables.loaded) << tables.loadError;
    // Exact counts, so a row lost or added in the embedded tables is noticed here; they must be
    // updated together with the data.
    EXPECT_EQ(tables.ranges.size(), 114u);
    EXPECT_EQ(tables.bySlider.size(), 69u);
    EXPECT_EQ(tables.curves.size(), 14u);
    // Compares x only, so two points with the same x still count as sorted.
    for (const auto& [slider, points] : tables.curves)
        EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](const auto& a, const auto& b) {
            return a.first < b.first;
        })) << slider;
}

TEST(Tables, LoadFailures) {
    // Valid JSON without a single range is an error of its own, apart from text that can't be
    // parsed.
    EXPECT_EQ(loadTables("{}", "").loadError, "范围表是空的");
    const Tables notJson = loadTables("{", "");
    EXPECT_FALSE(notJson.loaded);
    EXPECT_TRUE(notJson.loadError.starts_with("范围表或校准表读不了：")) << notJson.loadError;
    // A boolean is not accepted as a number, and one wrong value fails the whole load instead of
    // just its entry.
    EXPECT_TRUE(loadTables(R"({"r/a": [true, 2]})", "").loadError.starts_with("范围表或校准表读不了："));
    EXPECT_TRUE(
        loadTables(R"({"r/a": [1, 2]})", R"({"curves": {"a": 5}})").loadError.starts_with("范围表或校准表读不了："));

    // A root without "ranges" is the range object itself; short entries are skipped.
    const Tables bare = loadTables(R"({"1/a": [0, 10, 5, "x"], "2/a": [1], "b": [2, 3], "1/a/b": [4, 5]})",
                                   R"({"curves": {"a": {"points": [[1, 1], [0, 0]]}, "b": {"points": [[0, 1]]},
                                                  "c": {"points": [[0, 0], [0, 1], [-1, 2]]}}})");
    // Keys are split at the first slash, so "1/a/b" is slider "a/b" of resource 1. Of the four
    // entries "2/a" drops out for having one number, which leaves three ranges and a single one
    // for "a". What follows the first two numbers, even a string, does no harm.
    ASSERT_TRUE(bare.loaded);
    EXPECT_EQ(bare.ranges.size(), 3u);
    EXPECT_EQ(bare.bySlider.at("a").size(), 1u);
    EXPECT_EQ(bare.bySlider.at("a/b").size(), 1u);
    EXPECT_EQ(bare.curves.count("b"), 0u); // a single point is no curve
    EXPECT_EQ(bare.curves.at("a").front(), (std::pair<double, double>{0, 0}));
    // Equal x keep their text order.
    EXPECT_EQ(bare.curves.at("c"), (std::vector<std::pair<double, double>>{{-1, 2}, {0, 0}, {0, 1}}));
}

TEST(Tables, RangeLookup) {
    // The -7 is a marker no range here contains, and borrowed starts as true so that an exact hit
    // has to clear it.
    double lo = -7;
    double hi = -7;
    bool borrowed = true;
    EXPECT_TRUE(rangeOf(builtinTables(), kFaceAll, "Face_all", lo, hi, borrowed));
    EXPECT_EQ(std::make_tuple(lo, hi, borrowed), std::make_tuple(0.0, 100.0, false));
    EXPECT_TRUE(rangeOf(builtinTables(), kUnlisted, "Face_all", lo, hi, borrowed));
    EXPECT_TRUE(borrowed);
    // The built-in fallback doesn't count as borrowed, so it causes no note asking the user to
    // check the range.
    EXPECT_TRUE(rangeOf(builtinTables(), kUnlisted, "sharpen", lo, hi, borrowed));
    EXPECT_EQ(std::make_tuple(lo, hi, borrowed), std::make_tuple(0.0, 100.0, false));
    EXPECT_TRUE(rangeOf(builtinTables(), kUnlisted, "ScreenScalePos", lo, hi, borrowed));
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(20.0, 70.0));
    // Reset because the lookup above wrote 20 and 70. The two failing lookups must leave both
    // numbers untouched.
    lo = hi = -7;
    EXPECT_FALSE(rangeOf(builtinTables(), kUnlisted, "fd_inner_corner_v6", lo, hi, borrowed));
    EXPECT_FALSE(rangeOf(builtinTables(), kUnlisted, "nothing", lo, hi, borrowed));
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(-7.0, -7.0));
    // Siblings win over the built-in fallback.
    const Tables tables = loadTables(R"({"1/sharpen": [0, 10], "2/sharpen": [0, 20]})", "");
    // The siblings end at 10 and 20, so there is no common range to borrow. The lookup then fails,
    // although sharpen has a fallback of 0..100.
    EXPECT_FALSE(rangeOf(tables, "3", "sharpen", lo, hi, borrowed));
}

TEST(SliderConvert, Examples) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        // The complete expected map: a result of 0 is stated by leaving its key out.
        Values values;
        std::vector<std::string> notes;
        std::vector<std::string> unsupported;
    };
    const std::string borrowedNote = "瘦脸·自然脸 的素材号不在目录里，按同名滑块的范围换算，请核对";
    const char* leftFace = "7532038335389241883"; // Face_all_live_left, -50..150
    // For the range -50..150, position 0.5 gives -50 + 0.5 * 200 = 50. An app number of 50
    // therefore changes nothing, while 60 replaces it and adds a note. Position 0.1 gives -30,
    // which ends as -18. An app number of 0 is believed for this range, which reaches below 0, but
    // not for the 0..100 of Face_all, where position 0.3 still counts. In the sum case Face_all
    // gives 53 to each side, and the left slider lifts only the left one past 100.
    const Case cases[] = {
        {"Face_all at 0.5",
         {slider("Face_all", kFaceAll, 0.5)},
         {{"face_shape_thin_l", 53}, {"face_shape_thin_r", 53}},
         {},
         {}},
        {"borrowed range",
         {slider("Face_all", kUnlisted, 0.5)},
         {{"face_shape_thin_l", 53}, {"face_shape_thin_r", 53}},
         {borrowedNote},
         {}},
        {"ranges disagree", {slider("fd_inner_corner_v6", kUnlisted, 0.7)}, {}, {}, {"内眼角（这个版本的范围不认识）"}},
        {"no counterpart", {slider("sharpen", kUnlisted, 0.3)}, {}, {}, {"锐化"}},
        {"no counterpart at 0", {slider("sharpen", kUnlisted, 0)}, {}, {}, {}},
        {"app number agrees",
         {withAbs(slider("Face_all_live_left", leftFace, 0.5), 50)},
         {{"face_shape_thin_l", 33}},
         {},
         {}},
        {"app number wins",
         {withAbs(slider("Face_all_live_left", leftFace, 0.5), 60)},
         {{"face_shape_thin_l", 39}},
         {"瘦左脸：以直播伴侣写下的界面数 60 为准"},
         {}},
        {"app zero at the middle of a signed range",
         {withAbs(slider("Face_all_live_left", leftFace, 0.5), 0)},
         {},
         {"瘦左脸：以直播伴侣写下的界面数 0 为准"},
         {}},
        {"app zero not believed",
         {withAbs(slider("Face_all", kFaceAll, 0.3), 0)},
         {{"face_shape_thin_l", 33}, {"face_shape_thin_r", 33}},
         {},
         {}},
        {"mirrored curve", {slider("Face_all_live_left", leftFace, 0.1)}, {{"face_shape_thin_l", -18}}, {}, {}},
        {"floor of a one-way target", {slider("BigEye_live_left", "7532038463160324654", 0.2)}, {}, {}, {}},
        {"own negative points", {slider("BigEye", "6938367737173381646", 0.2)}, {}, {}, {}},
        {"negative sign", {slider("fd_nose_size", "7369407704319660571", 0.4)}, {{"face_shape_nosesize", -40}}, {}, {}},
        {"above 100",
         {slider("fd_brow_size_v6", "7576102043534758450", 1)},
         {{"face_shape_browthick_l", 100}, {"face_shape_browthick_r", 100}},
         {"眉毛粗细 超过 100 截成 100（原值 200）"},
         {}},
        {"sum then clamp",
         {slider("Face_all", kFaceAll, 0.5), slider("Face_all_live_left", "7576102043534774834", 0.96)},
         {{"face_shape_thin_l", 100}, {"face_shape_thin_r", 53}},
         {"face_shape_thin_l 有两项都写，已相加", "face_shape_thin_l 相加后超出范围，截成 100"},
         {}},
        {"averaged lips",
         {slider("banlv_fengshangchun_v8", "7636682483999707698", 0.6),
          slider("banlv_fengxiachun_v8", "7636682483999707698", 0.5)},
         {{"face_shape_lips", 10}},
         {},
         {}},
        {"averaged to nothing",
         {slider("banlv_fengshangchun_v8", "7636682483999707698", 0.5),
          slider("banlv_fengxiachun_v8", "7636682483999707698", 0.5)},
         {},
         {},
         {}},
        {"averaged body",
         {slider("SmallHead", "7322286931461542409", 0.5), slider("small_face", "7298249611666264614", 0.2)},
         {{"small_head_enabled", 1}, {"small_head_strength", 18}},
         {},
         {}},
        {"look",
         {slider("Foundation_ALL", "7633628054253736498", 0.4)},
         {{"cool_strength", 40}, {"look_enabled", 1}, {"look_mode", 2}},
         {},
         {}},
        {"beauty",
         {slider("Smooth_ALL", "7182123383063056933", 0.25)},
         {{"uniform_enabled", 1}, {"uniform_strength", 25}},
         {},
         {}},
        {"curve below its first point",
         {slider("Internal_Eye_Spacing", "7576102043979354633", 0.1)},
         {{"face_shape_eyedist_l", 11}, {"face_shape_eyedist_r", 11}},
         {},
         {}},
        {"one side",
         {slider("banlv_jianxiabayoubian_v8", "7633411775165108774", 0.75)},
         {{"face_shape_vface_r", 50}},
         {},
         {}},
        {"tiny number is zero", {slider("Clear_ALL", "6938367827954897439", 0.0004)}, {}, {}, {}},
        {"halves round up",
         {slider("Clear_ALL", "6938367827954897439", 0.125)},
         {{"clarity_enabled", 1}, {"clarity_strength", 13}},
         {},
         {}},
    };
    // In the rounding case 0.125 is exact in binary and stands for 12.5, so the expected 13 tells
    // rounding up from rounding to even, which would give 12.
    for (const Case& c : cases) {
        const Card card = convert(c.entries);
        // Compares whole maps, so a stray key fails as surely as a wrong number.
        EXPECT_EQ(card.values, c.values) << c.what;
        EXPECT_EQ(card.notes, c.notes) << c.what;
        EXPECT_EQ(card.unsupported, c.unsupported) << c.what;
        EXPECT_THAT(card.unknown, IsEmpty()) << c.what;
        EXPECT_EQ(card.name, "甜美");
        EXPECT_TRUE(card.current);
    }
}

TEST(SliderConvert, OneEntryPerSlider) {
    Entry early = slider("BigEye", "6938367737173381646", 0.8); // v 100
    early.useInfo = true;
    Entry later = slider("BigEye", "7163174027266101791", 0.6); // v 50
    // Early wins through useInfo although later has the greater resource number.
    EXPECT_EQ(convert({early, later}).values.at("face_shape_bigeye_l"), 67);
    later.useInfo = true;
    // With useInfo on both, the flag no longer separates them and later wins.
    EXPECT_EQ(convert({early, later}).values.at("face_shape_bigeye_l"), 40);
    // Both without useInfo: the greater resource number wins, at the first entry's place.
    early.useInfo = later.useInfo = false;
    // Later stands first this time, so a rule that simply took the last entry would give 67
    // instead of 40.
    const Card card = convert({later, slider("sharpen", kUnlisted, 0.5), early});
    EXPECT_EQ(card.values.at("face_shape_bigeye_l"), 40);
    EXPECT_THAT(card.unsupported, ElementsAre("锐化"));
}

TEST(SliderConvert, UnknownDisabledAndSwitchedOff) {
    // An unknown slider is reported even when its entry is disabled.
    Entry off = slider("NewSlider2030", kUnlisted, 0.5);
    off.enabled = false;
    Entry nan = slider("Face_all", kFaceAll, std::numeric_limits<double>::quiet_NaN());
    Entry disabled = slider("Face_all", kUnlisted, 0.5);
    disabled.enabled = false;
    // NaN and infinity drop the entry without a word: sharpen would be listed as unsupported at an
    // ordinary position such as 0.3.
    const Card card = convert({off, nan, slider("sharpen", kUnlisted, std::numeric_limits<double>::infinity())});
    EXPECT_THAT(card.unknown, ElementsAre("NewSlider2030"));
    EXPECT_THAT(card.values, IsEmpty());
    EXPECT_THAT(card.notes, IsEmpty());
    EXPECT_THAT(card.unsupported, IsEmpty());
    // A disabled entry keeps the notes of its range, writes nothing.
    EXPECT_THAT(convert({disabled}).notes, ElementsAre("瘦脸·自然脸 的素材号不在目录里，按同名滑块的范围换算，请核对"));
    EXPECT_THAT(convert({disabled}).values, IsEmpty());

    Entry body = slider("SlimBody", "7322287893517439497", 0.5);
    body.enabled = false; // as the reader makes entries of a switched-off section
    const Card switched = convert({body}, true, false, "这套没有美体预设");
    EXPECT_THAT(switched.values, IsEmpty());
    // The switch's note comes before the set's own note.
    EXPECT_THAT(switched.notes, ElementsAre("这套的美体总开关在直播伴侣里是关的（美体项不导入）", "这套没有美体预设"));
    EXPECT_THAT(convert({}, false, false).notes, ElementsAre("这套的美颜总开关在直播伴侣里是关的",
                                                             "这套的美体总开关在直播伴侣里是关的（美体项不导入）"));
}

TEST(SliderConvert, EmptyTablesLeaveOnlyFallbackRanges) {
    RawSet raw;
    raw.entries = {slider("Face_all", kFaceAll, 0.5), slider("sharpen", kUnlisted, 0.5)};
    const Card card = toOrvane(raw, Tables{});
    // Face_all has no range left, hence the remark about the range. Sharpen still gets one from
    // the fallback and is listed only for having no counterpart.
    EXPECT_THAT(card.unsupported, ElementsAre("瘦脸·自然脸（这个版本的范围不认识）", "锐化"));
}

TEST(SliderConvert, ExtremeNumbersStayInRange) {
    // 1e308 overflows to infinity once multiplied by a range width of 100; 5e-324 is the smallest
    // positive double. The third entry feeds the same number in as the app's own, next to an
    // ordinary position. Dropping an entry passes too, since only written values are checked.
    for (double value : {1e308, -1e308, 5e-324, -0.0}) {
        const Card card =
            convert({slider("Face_all", kFaceAll, value), slider("Mouth_ALL", "6938370064194212389", value),
                     withAbs(slider("Clear_ALL", "6938367827954897439", 0.5), value)});
        for (const auto& [key, v] : card.values) {
            EXPECT_TRUE(std::isfinite(v)) << key;
            EXPECT_LE(std::fabs(v), 100) << key;
        }
    }
}
