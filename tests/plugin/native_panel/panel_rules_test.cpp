// The native panel's pure rules: the control table against the layout, id arithmetic, fonts, the
// texts it derives from plain facts, timing rings, the slider drag mapping and track colours.
#include "native_panel/pane_layout.h"
#include "native_panel/panel_controls.h"
#include "native_panel/panel_input.h"
#include "native_panel/panel_paint.h"
#include "native_panel/panel_registry.h"
#include "native_panel/panel_texts.h"
#include "native_panel/panels.h"
#include "native_panel/timing_ring.h"
#include "studio/settings/colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace orvane::panelui {
namespace {

// The order is the order in which the controls are created, not numeric order, so ids 1, 3, 2 at
// the front are intended. Sorting the table by id would break this test.
TEST(PanelControls, TheTableHoldsEachIdOnceInCreationOrder) {
    const auto& table = controlTable();
    EXPECT_EQ(
        std::count_if(table.begin(), table.end(), [](const ControlEntry& e) { return e.type == ControlType::Slider; }),
        14);
    std::set<int> ids;
    // Insertion into the set reports false for an id already present, so a duplicate fails here
    // and prints the id.
    for (const ControlEntry& entry : table)
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
    EXPECT_EQ(table.front().id, 1);
    EXPECT_EQ(table[1].id, 3);
    EXPECT_EQ(table[2].id, 2);
    EXPECT_EQ(table.back().id, 117);
    // A slider group: caption, track, number box, up, down, all bound to the same key.
    const auto group = std::find_if(table.begin(), table.end(), [](const ControlEntry& e) { return e.id == 1011; });
    // This must stop the test, because the lines below read the entry found and the four after it.
    // They also rely on the five controls of a group standing side by side in the table.
    ASSERT_NE(group, table.end());
    // The track has the plain id 11. The other four add a multiple of 1000 to it: 1000 for the
    // caption, 2000 for the number box, 3000 and 4000 for the two arrows.
    const int expected[] = {1011, 11, 2011, 3011, 4011};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(group[i].id, expected[i]);
    EXPECT_EQ(group[1].type, ControlType::Slider);
    EXPECT_EQ(group[1].key, "global_intensity");
    EXPECT_EQ(group[2].type, ControlType::Edit);
    EXPECT_EQ(group[3].label, "▲");
    EXPECT_EQ(group[4].label, "▼");
}

// Ties the layout to the control table: a placement whose id has no table entry would have no
// control to move. The loops try 4 pages, 2 flag settings and 3 widths, which makes 24 layouts.
TEST(PanelControls, EveryPlacedIdExistsOnEveryPageAndState) {
    std::set<int> ids;
    for (const ControlEntry& entry : controlTable())
        ids.insert(entry.id);
    for (int page = 0; page < 4; ++page)
        for (const bool flags : {false, true})
            for (const int width : {300, 1120, 2400}) {
                LayoutRequest request;
                request.width = width;
                request.height = 900;
                request.page = page;
                // The four flags are switched together, so the layouts are those with all the
                // optional parts off and those with all of them on.
                request.customSelected = request.advancedShown = request.previewShown = request.styleSelected = flags;
                for (const Placement& placement : layout(request).placements)
                    EXPECT_TRUE(ids.count(placement.id)) << "page " << page << " id " << placement.id;
            }
}

// The members of a slider group share one base, so 1011 and 4011 both give 11 and 2060 gives 60,
// while ids below 1000, such as 501, are their own base. Header membership follows the base as
// well: 11, 1011 and 4011 all count as header controls.
TEST(PanelControls, IdsMapToBasesHeadersAndFonts) {
    const struct {
        int id, base;
        bool header;
        FontRole font;
    } cases[] = {
        {1, 1, true, FontRole::Title},       {2, 2, true, FontRole::Small},        {11, 11, true, FontRole::Normal},
        {1011, 11, true, FontRole::Normal},  {4011, 11, true, FontRole::Normal},   {2060, 60, false, FontRole::Normal},
        {24, 24, false, FontRole::Section},  {200, 200, false, FontRole::Small},   {303, 303, false, FontRole::Small},
        {400, 400, false, FontRole::Normal}, {501, 501, true, FontRole::Normal},   {31, 31, true, FontRole::Small},
        {117, 117, false, FontRole::Small},  {110, 110, false, FontRole::Section},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(baseId(c.id), c.base) << c.id;
        EXPECT_EQ(headerControl(c.id), c.header) << c.id;
        EXPECT_EQ(fontFor(c.id), c.font) << c.id;
    }
    EXPECT_EQ(fontSize(FontRole::Title), 18);
    EXPECT_EQ(fontWeight(FontRole::Section), 500);
    // Sizes are given at 96 dpi and multiplied by dpi / 96. 1120 at 144 dpi becomes 1680, and 5 at
    // 120 dpi is 6.25, which comes out as the whole number 6.
    EXPECT_EQ(scaled(144, 1120), 1680);
    EXPECT_EQ(scaled(120, 5), 6);
}

// The rows fix which fact wins when several apply. An unsupported host is named before a closed
// filter, and both before the render state. For state 2 the last fact decides between neutral
// parameters and grading that is paused or at zero strength.
TEST(PanelTexts, StatusLineFollowsHostFilterAndRenderState) {
    const struct {
        StatusFacts facts;
        const char* text;
    } cases[] = {
        {{false, false, 1, false, true}, "宿主不支持 · 软件诊断"},
        {{true, false, 1, false, true}, "OBS 滤镜已关闭"},
        {{true, true, 0, false, true}, "参数已提交 · 等待渲染"},
        {{true, true, 3, false, true}, "渲染受限 · 保持原图"},
        {{true, true, 1, false, true}, "B 工作 · 已参与渲染"},
        {{true, true, 1, true, true}, "A 基准 · 已参与渲染"},
        {{true, true, 2, false, true}, "中性参数 · 原样输出"},
        {{true, true, 2, false, false}, "总调色暂停／强度为 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusLine(c.facts), c.text);
}

// The facts are whether the colour is active, whether its chroma is low, and how far it is
// adjusted. An inactive colour wins over low chroma, and low chroma over the adjustment. Only the
// full hint knows about the host, so in the first row the short hint still speaks of the adjusted
// colour.
TEST(PanelTexts, HintsTakeTheFirstConditionThatHolds) {
    const struct {
        bool host;
        TargetFacts facts;
        const char* value;
        const char* full;
    } cases[] = {
        {false, {true, false, 5}, "本色已调整，请看 OBS 主画面。", "宿主不支持，调色保持原图；参数可编辑和保存。"},
        {true, {false, true, 5}, "本色或总调色已暂停，参数保留。", "当前色或总调色已停用：开启后可调整。"},
        {true,
         {true, true, 5},
         "低色度目标：色相、饱和度停用；明度可调。",
         "此取色目标色度很低：色相、饱和度已禁用，可调整明度。"},
        {true, {true, false, 5}, "本色已调整，请看 OBS 主画面。", "本色调整已写入；请看 OBS 实时画面确认效果。"},
        {true, {true, false, 0}, "本色偏移为 0，保持原色。", "本色偏移均为 0，保持原色。"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueHint(c.facts), c.value);
        EXPECT_EQ(fullHint(c.host, c.facts), c.full);
    }
}

TEST(PanelTexts, WorkflowCaptionsAndTargetLines) {
    // While A is being viewed, neither the scheme name nor its saved state appears in the line.
    EXPECT_EQ(workflowLine(true, "x", SavedState::changed), "正在看 A · 工作 B 保留");
    EXPECT_EQ(workflowLine(false, "当前 OBS 参数", SavedState::never), "方案：当前 OBS 参数 · 未另存");
    EXPECT_EQ(workflowLine(false, "客户", SavedState::same), "方案：客户 · 已载入／另存");
    EXPECT_EQ(workflowLine(false, "客户", SavedState::changed), "方案：客户 · 已改未另存");
    EXPECT_EQ(switchCaption("总调色", true), "总调色 · 启用");
    EXPECT_EQ(switchCaption("白感", false), "白感 · 暂停");
    // Packed colours keep red in the lowest byte, so 0xFF0080FF has red FF, green 80 and blue 00
    // and is written #FF8000.
    EXPECT_EQ(targetLine("custom3", 0xFF0080FFu), "取色点 3   #FF8000");
    // Compares the last 10 bytes, which are three spaces and the seven of #FF0000, so the wording
    // of the name in front is left open.
    EXPECT_EQ(targetLine("red", 0xFF0000FFu).substr(targetLine("red", 0xFF0000FFu).size() - 10), "   #FF0000");
    // An empty slot ignores the colour passed with it.
    EXPECT_EQ(slotTip(2, false, 0), "取色点 2 · 待取色");
    EXPECT_EQ(slotTip(1, true, 0xFF332211u), "取色点 1 · #112233");
    EXPECT_EQ(rangeMessage(-100, 100), "请输入 -100 至 100 的数字；当前值未改。");
    EXPECT_EQ(styleHint(0, true), "原色：不使用白感。选择风格后可调程度与冷暖。");
    EXPECT_EQ(styleHint(2, false), "白感已暂停，当前风格和数值保留。切换风格不会自动启用。");
}

TEST(PanelTexts, PreviewHintNamesWhoChoseTheRotation) {
    // The first argument counts quarter turns, so 2 reads as 180°. Finding the text at position 0
    // makes each of these a prefix check.
    EXPECT_EQ(previewHint(2, true, true).rfind("手动预览方向 180°", 0), 0u);
    EXPECT_EQ(previewHint(0, false, false).rfind("源图方向（场景实例不明确，可旋转） 0°", 0), 0u);
    EXPECT_EQ(previewHint(1, false, true).rfind("当前场景方向 90°。只改预览，不改 OBS。", 0), 0u);
}

TEST(PanelTexts, SchemeLinesAndTheRestoreQuestion) {
    Scheme scheme;
    scheme.name = "客户甲";
    scheme.savedAt = "2026-01-02T03:04:05Z";
    scheme.association.filteredSource.name = "摄像头";
    EXPECT_EQ(schemeListLine(scheme), "客户甲  ·  2026-01-02T03:04:05Z  ·  摄像头");
    EXPECT_EQ(listResult("folder", 0, 0), "客户目录：folder\n已读取 0 份方案；忽略 0 个损坏或超限文件。");
    // The last argument says whether the associations match. It picks the closing question, while
    // the lines naming the scheme and both sources come first.
    const std::string matching = restoreQuestion(scheme, "摄像头", true);
    EXPECT_EQ(matching.rfind("方案：客户甲\n记录来源：摄像头\n当前来源：摄像头\n", 0), 0u);
    EXPECT_NE(matching.find("\n\n确认恢复这份方案？"), std::string::npos);
    EXPECT_NE(restoreQuestion(scheme, "别处", false).find("来源关联不同或不完整"), std::string::npos);
    EXPECT_EQ(restoreResult("摄像头", true), "已恢复到当前来源：摄像头\n已显式迁移旧 JSON；旧滤镜和旧文件保留。");

    Association a;
    a.incomplete = false;
    a.sceneCollection = "c";
    a.filteredSource = {"s", "u1", "t"};
    a.filter = {"f", "u2", "ft"};
    Association b = a;
    b.filteredSource.uuid = "other"; // identifiers are not compared
    b.sceneMemberships = {"scene"};
    EXPECT_TRUE(sameAssociation(a, b));
    // The filter's name does count, unlike the uuid and the scene memberships changed above.
    b.filter.name = "g";
    EXPECT_FALSE(sameAssociation(a, b));
    b = a;
    // One incomplete side is enough for a mismatch, even when the other fields are equal.
    b.incomplete = true;
    EXPECT_FALSE(sameAssociation(a, b));
}

TEST(PanelTexts, DiagnosticsNamesTheHeaderMaterial) {
    EXPECT_NE(diagnosticsText(false).find("\n材质：实色回退"), std::string::npos);
    EXPECT_NE(diagnosticsText(true).find("\n材质：已向窗口系统"), std::string::npos);
    EXPECT_EQ(diagnosticsText(false).rfind("版本：V4.3.2 Linux 候选版\n宿主：候选，待实机验证", 0), 0u);
}

TEST(TimingRings, SummariesUseTheSortedSamples) {
    TimingRing ring;
    // An empty ring yields no summary at all, so a caller has to test the result before
    // dereferencing it.
    EXPECT_FALSE(ringSummary("input", ring));
    ring.add(2.5);
    EXPECT_EQ(*ringSummary("input", ring), "input n=1 p50=2.500 p95=2.500 max=2.500 ms");
    TimingRing full;
    for (int i = 1; i <= 300; ++i)
        full.add(i);
    EXPECT_EQ(full.count, 256u);
    // The count stops at the capacity while the write position wraps: 300 samples leave it at 44,
    // the slot holding the oldest sample, which the next one overwrites.
    EXPECT_EQ(full.next, 300u % 256u);
    // Samples 45..300 remain: the 128th is 172, the 244th is 288.
    EXPECT_EQ(*ringSummary("apply", full), "apply n=256 p50=172.000 p95=288.000 max=300.000 ms");
}

// The track is inset by 8 pixels at 96 dpi on both sides, so a width of 216 leaves 200 to drag
// over, and x = 108 gives (108 - 8) / 200, or half the range. At 144 dpi the inset is 12.
// Positions outside the track pin to its ends.
TEST(SliderDrag, PositionsMapIntoTheRangeAndPinAtTheEnds) {
    const struct {
        int x, width;
        unsigned dpi;
        double min, max, value;
    } cases[] = {
        {8, 216, 96, 0, 100, 0},         {108, 216, 96, 0, 100, 50},  {208, 216, 96, 0, 100, 100},
        {-50, 216, 96, 0, 100, 0},       {900, 216, 96, 0, 100, 100}, {108, 216, 96, -100, 100, 0},
        {12, 324, 144, -180, 180, -180}, {5, 10, 96, 0, 100, 0}, // narrower than the insets
    };
    for (const auto& c : cases)
        EXPECT_EQ(dragValue(c.x, c.width, c.dpi, c.min, c.max), c.value) << c.x << " of " << c.width;
}

TEST(SliderTrack, FixedKeySlidersRunBetweenTheirTwoColours) {
    EXPECT_EQ(trackColour(0, -1, 0, 0), colorFromRgb(RGB{0.2, 0.25, 0.31}, 255));
    EXPECT_EQ(trackColour(0, -1, 0, 1), colorFromRgb(RGB{0.53, 0.73, 1.0}, 255));
    // For a slider without a colour axis (-1) the minimum matters too: a range starting at -100
    // begins with a different colour from one starting at 0.
    EXPECT_EQ(trackColour(0, -1, -100, 0), colorFromRgb(RGB{0.25, 0.55, 0.8}, 255));
    const uint32_t red = 0xFF0000FFu;
    EXPECT_EQ(trackColour(red, 0, -180, 0.5), gradientColor(red, Axis::Hue, 0.5));
    EXPECT_EQ(trackColour(red, 2, -100, 1), adjustedColor(red, 0, 0, 100, false));
}

TEST(PanelEntryPoints, WithoutAnOpenedPanelTheyReturnAtOnceFromAnyThread) {
    orvane::closePanels();
    orvane::shutdownPanels();
    // A call that waited for work on the main thread would hang here, since that thread is blocked
    // in the join below.
    std::thread other([] {
        orvane::closePanels();
        orvane::shutdownPanels();
    });
    other.join();
    EXPECT_EQ(openPanelCount(), 0u);
}

} // namespace
} // namespace orvane::panelui
