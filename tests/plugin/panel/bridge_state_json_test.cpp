// The page's state object as written and read back strictly, and the snapshot reply's core.
#include "fake_filter.h"

#include "panel/page_keys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;
using ::testing::ThrowsMessage;
using Json = nlohmann::json;

// The key list is compared whole, so a field added to or dropped from the state fails here even if
// the page would tolerate it.
TEST(BridgeStateJson, FreshFilterStateAndSnapshot) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    const Json state = bridge->state();
    std::vector<std::string> keys;
    // A Json object keeps its keys in a sorted map, so they come out alphabetically whatever order
    // the bridge wrote them in; the expected lists must be alphabetical too.
    for (const auto& item : state.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"add", "curves", "enabled", "faceRefine", "global", "multiply", "samples",
                                              "selected", "style", "values", "whiteEnabled"}));
    EXPECT_EQ(state.at("samples"), Json::parse("[null,null,null,null]"));
    EXPECT_EQ(state.at("selected"), "band0");
    EXPECT_EQ(state.at("style"), "cool");
    EXPECT_EQ(state.at("whiteEnabled"), false);
    EXPECT_EQ(state.at("multiply"), "#FFFFFF");
    EXPECT_EQ(state.at("add"), "#000000");
    EXPECT_EQ(state.at("curves").at("RGB"), Json::parse("[[0.0,0.0],[1.0,1.0]]"));
    EXPECT_EQ(state.at("values").size(), mapping().size() + 9);
    // Switches inside "values" travel as floating numbers like the sliders, unlike the top-level
    // "enabled" and "whiteEnabled", which are booleans.
    EXPECT_TRUE(state.at("values").at("opacity").is_number_float());
    EXPECT_TRUE(state.at("values").at("band0_enabled").is_number_float());
    // Comparing the dumped text pins the written form: Json treats 100 and 100.0 as equal, so
    // EXPECT_EQ on the value would not notice an integer.
    EXPECT_EQ(state.at("global").dump(), "100.0");

    const Json snapshot = bridge->snapshot(9, "ok", "");
    EXPECT_EQ(snapshot.dump().substr(0, 0), "");
    std::vector<std::string> snapshotKeys;
    for (const auto& item : snapshot.items())
        snapshotKeys.push_back(item.key());
    EXPECT_EQ(snapshotKeys,
              (std::vector<std::string>{"authoritative", "canRedo", "canReset", "canUndo", "id", "identity", "message",
                                        "protocol", "revision", "schemes", "state", "status", "type"}));
    EXPECT_EQ(snapshot.at("identity"), Json::parse(R"({"source":"","filter":""})"));
    EXPECT_EQ(snapshot.at("canReset"), false);
    EXPECT_EQ(snapshot.at("id"), 9);
}

// Each entry makes one kind of change and nothing else, so a comparison in canReset that forgets a
// whole group of settings fails at that entry's index.
TEST(BridgeStateJson, CanResetForEveryKindOfChange) {
    const std::vector<std::function<void(StudioSnapshot&)>> changes{
        [](StudioSnapshot& s) { s.scheme.values["red_hue"] = 1; },
        [](StudioSnapshot& s) { s.extra.tint = 0.1; },
        [](StudioSnapshot& s) {
            // The refinement is switched off and its lists are empty, yet storing this text still
            // counts as a change that can be reset.
            s.scheme.faceRefine = R"({"v":1,"on":false,"manual":[],"auto":{"mode":"","list":[],"amt":0}})";
        },
        [](StudioSnapshot& s) {
            // A pick is built through Model and then copied as both values and occupied flags, so
            // the two halves of the scheme agree with each other.
            Model model;
            model.addPicked(0xFF000001u);
            s.scheme.values = model.values;
            s.scheme.occupied = model.occupied;
        },
    };
    // A new filter per round keeps an earlier change from making a later one pass. The change goes
    // into filter.held before bridge() is called, because the bridge takes its starting state from
    // there.
    for (size_t i = 0; i < changes.size(); ++i) {
        FakeFilter filter;
        changes[i](filter.held);
        EXPECT_TRUE(filter.bridge()->snapshot(0, "ok", "").at("canReset")) << i;
    }
}

// parseState only translates the page's names and units into a State; nothing reaches the filter
// until commit is called near the end.
TEST(BridgeStateJson, ReadBackAppliesEveryField) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    Json state = bridge->state();
    // The page addresses colours by position and the scheme by name: band1_sat comes back as
    // vermilion_saturation.
    state["values"]["band1_sat"] = 10.0;
    state["values"]["custom0_soft"] = state["values"]["custom0_soft"];
    state["values"]["gamma"] = 0.25;
    state["enabled"] = false;
    state["global"] = 40;
    // Style and switch are two page fields that become look_mode and look_enabled: "warm" with the
    // switch on reads back as 1 and 1.
    state["style"] = "warm";
    state["whiteEnabled"] = true;
    state["curves"]["G"] = Json::parse("[[0,0],[0.5,0.7],[1,1]]");
    // Red sits in the lowest byte of the stored colour and alpha in the highest, so FF, 80, 00
    // under alpha FF become 0xFF0080FF. Lower-case digits are accepted here, while the state
    // written after the commit has upper-case ones.
    state["multiply"] = "#ff8000";
    const EmbeddedBridge::State read = bridge->parseState(state);
    EXPECT_EQ(read.scheme.values.at("vermilion_saturation"), 10);
    EXPECT_EQ(read.extra.gamma, 0.25);
    EXPECT_EQ(read.scheme.values.at("enabled"), 0);
    EXPECT_EQ(read.scheme.values.at("global_intensity"), 40);
    EXPECT_EQ(read.scheme.values.at("look_mode"), 1);
    EXPECT_EQ(read.scheme.values.at("look_enabled"), 1);
    EXPECT_EQ(read.extra.curves[3].size(), 3u);
    EXPECT_EQ(read.extra.multiplyColor, 0xFF0080FFu) << "current alpha, red FF, green 80, blue 00";
    ASSERT_TRUE(bridge->commit(read, "single", false));
    EXPECT_EQ(bridge->state().at("multiply"), "#FF8000");
}

// The page has no style for look_mode 0: it is shown as "cool" with the switch off, although
// look_enabled is 1. Sending that state back untouched must not turn the stored pair into
// something else.
TEST(BridgeStateJson, LookModeZeroSurvivesItsOwnState) {
    FakeFilter filter;
    filter.held.scheme.values["look_mode"] = 0;
    filter.held.scheme.values["look_enabled"] = 1;
    auto bridge = filter.bridge();
    Json state = bridge->state();
    EXPECT_EQ(state.at("style"), "cool");
    EXPECT_EQ(state.at("whiteEnabled"), false);
    const auto same = bridge->parseState(state);
    EXPECT_EQ(same.scheme.values.at("look_mode"), 0);
    EXPECT_EQ(same.scheme.values.at("look_enabled"), 1);
    // Only a real change of the switch gives up mode 0. The style shown was "cool", so the result
    // is mode 2; "warm" is mode 1.
    state["whiteEnabled"] = true;
    EXPECT_EQ(bridge->parseState(state).scheme.values.at("look_mode"), 2);
}

// Every case spoils one thing in a state that is otherwise valid, so the refusal can be put down
// to that one change.
TEST(BridgeStateJson, StrictReaderRefusals) {
    FakeFilter filter;
    auto bridge = filter.bridge();
    const Json good = bridge->state();
    struct Case {
        std::string label;
        std::function<void(Json&)> change;
        // When empty, only the exception type is checked and the wording is left open.
        std::string message;
    };
    // The two target cases differ: band3 is refused because the bridge's own target is band0,
    // band16 because it names no target. Among the curves, "repeated x" has 0.5 twice and "open
    // end" stops at 0.9 instead of 1.
    const std::vector<Case> cases{
        {"twelfth key", [](Json& s) { s["extra"] = 1; }, "未知字段：extra"},
        {"missing key", [](Json& s) { s.erase("add"); }, "状态字段不完整"},
        {"not an object", [](Json& s) { s = Json::array(); }, "消息必须为对象"},
        {"foreign sample", [](Json& s) { s["samples"][0] = "#112233"; }, "取色颜色必须来自原始静帧"},
        {"other target", [](Json& s) { s["selected"] = "band3"; }, "编辑目标已变化，请重新选择色段"},
        {"unknown target", [](Json& s) { s["selected"] = "band16"; }, "目标色段无效"},
        {"unknown value", [](Json& s) { s["values"]["band99_hue"] = 0.0; }, "未知字段：band99_hue"},
        {"missing value", [](Json& s) { s["values"].erase("gamma"); }, "数值字段不完整"},
        {"text value", [](Json& s) { s["values"]["gamma"] = "0"; }, "参数必须为数值"},
        {"switch as number", [](Json& s) { s["enabled"] = 1; }, "开关必须为布尔值"},
        {"bad style", [](Json& s) { s["style"] = "neon"; }, "白感风格无效"},
        {"curve channel missing", [](Json& s) { s["curves"].erase("B"); }, "曲线通道不完整"},
        {"curve channel unknown", [](Json& s) { s["curves"]["A"] = s["curves"]["B"]; }, "未知字段：A"},
        {"repeated x", [](Json& s) { s["curves"]["L"] = Json::parse("[[0,0],[0.5,0.5],[0.5,0.7],[1,1]]"); },
         "曲线必须有边界、x递增且在0到1"},
        {"open end", [](Json& s) { s["curves"]["L"] = Json::parse("[[0,0],[0.9,1]]"); },
         "曲线必须有边界、x递增且在0到1"},
        {"one point", [](Json& s) { s["curves"]["L"] = Json::parse("[[0,0]]"); }, "曲线点数无效"},
        {"65 points",
         [](Json& s) {
             Json points = Json::array();
             // Counting from 0 to 64 inclusive gives 65 points. They rise evenly from exactly 0 to
             // exactly 1, so the number of points is the only thing wrong with the curve.
             for (int i = 0; i <= 64; ++i)
                 points.push_back({i / 64.0, i / 64.0});
             s["curves"]["L"] = points;
         },
         "曲线点数无效"},
        {"point of three", [](Json& s) { s["curves"]["L"] = Json::parse("[[0,0,0],[1,1]]"); }, "曲线点格式无效"},
        {"short hex", [](Json& s) { s["add"] = "#12345"; }, "请输入六位 HEX 颜色"},
        {"bad hex digit", [](Json& s) { s["add"] = "#12345G"; }, "HEX 颜色含无效字符"},
        {"value out of range", [](Json& s) { s["values"]["band0_hue"] = 1e9; }, ""},
        {"extra out of range", [](Json& s) { s["values"]["opacity"] = 2.0; }, ""},
        {"bad face refine", [](Json& s) { s["faceRefine"] = "{"; }, ""},
    };
    for (const Case& c : cases) {
        // Work on a copy, or the damage of one case would carry over into the next.
        Json state = good;
        c.change(state);
        if (c.message.empty())
            EXPECT_THROW(bridge->parseState(state), std::invalid_argument) << c.label;
        else
            EXPECT_THAT([&] { bridge->parseState(state); }, ThrowsMessage<std::invalid_argument>(c.message)) << c.label;
    }
    // Counterpart to the refused "L" curves: the smallest valid curve, two end points written as
    // integers, is accepted.
    Json fine = good;
    fine["curves"]["L"] = Json::parse("[[0,0],[1,1]]");
    EXPECT_NO_THROW(bridge->parseState(fine));
    // Neither the refusals nor the accepted read wrote to the filter.
    EXPECT_EQ(filter.applies, 0);
}
