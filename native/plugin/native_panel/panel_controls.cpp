// The native panel's control table and id rules.
#include "native_panel/panel_controls.h"

#include "studio/settings/bands.h"

#include <cmath>

namespace orvane::panelui {

namespace {

// Entries are appended in call order, and that order becomes the order of the finished table, so
// moving an add() or slider() call in buildTable also moves the control in the creation sequence.
class TableBuilder {
public:
    void add(int id, ControlType type, std::string label = {}, std::string key = {}, double min = 0, double max = 100,
             int axis = -1) {
        table_.push_back(ControlEntry{id, type, std::move(label), std::move(key), min, max, axis});
    }
    // One call adds five entries from one base id: slider(11, ...) yields 1011, 11, 2011, 3011 and
    // 4011. Base ids must stay below 1000 and must not clash with a plain add() id, or baseId
    // could no longer map the parts back to one group.
    void slider(int id, std::string label, std::string key, double min, double max, int axis = -1) {
        add(id + 1000, ControlType::Text, std::move(label));
        // The axis goes to the track alone. The number box and the two step buttons share its key
        // and range but keep axis -1, and the caption gets neither key nor range.
        add(id, ControlType::Slider, {}, key, min, max, axis);
        add(id + 2000, ControlType::Edit, {}, key, min, max);
        add(id + 3000, ControlType::Button, "▲", key, min, max);
        add(id + 4000, ControlType::Button, "▼", key, min, max);
    }
    // Moves the vector out, so the builder is finished once this has been called.
    std::vector<ControlEntry> take() { return std::move(table_); }

private:
    std::vector<ControlEntry> table_;
};

std::vector<ControlEntry> buildTable() {
    using T = ControlType;
    TableBuilder b;
    b.add(1, T::Text, "Norlite Orvane · Merrow调试");
    b.add(3, T::Text, "V4.3.2");
    b.add(2, T::Text);
    b.add(10, T::Button);
    b.slider(11, "全局强度（%）", "global_intensity", 0, 100);
    b.add(12, T::Button);
    b.add(37, T::Text);
    b.add(33, T::Button, "撤销");
    b.add(34, T::Button, "重做");
    b.add(35, T::Button, "设为基准 A");
    b.add(36, T::Button, "对比 A");
    b.add(500, T::Button, "色段调色");
    b.add(501, T::Button, "基础修正");
    b.add(502, T::Button, "白感风格");
    b.add(503, T::Button, "客户方案");
    b.add(20, T::Button, "吸管取色 / 刷新静帧");
    b.add(26, T::Button, "收起预览");
    b.add(27, T::Button, "旋转 90°");
    b.add(28, T::Button, "源图方向");
    b.add(22, T::Text, "当前来源 · 本滤镜调色前（可能包含上游滤镜）");
    b.add(21, T::Preview);
    b.add(23, T::Text, "点击“吸管取色”后，在静帧里点选颜色。无需连接或网址。");
    b.add(29, T::Text, "Norlite · Orvane");
    b.add(31, T::Button, "诊断");
    b.add(24, T::Text, "颜色目标 · 16 色段");
    // Ids 200 to 215 are positions in bands(): id 203 is bands()[3]. The swatch painter and the
    // arrow-key code use the same arithmetic, so bands() needs at least 16 entries and the ids
    // must stay contiguous.
    for (int i = 0; i < 16; ++i)
        b.add(200 + i, T::Swatch, bands()[std::size_t(i)].label);
    b.add(25, T::Text, "我的取色点 · 4 个独立目标");
    // Ids 300 to 303 carry no label here; the painter derives both the caption and the setting
    // prefix from the id, so 300 becomes custom1 and 303 becomes custom4.
    for (int i = 0; i < 4; ++i)
        b.add(300 + i, T::Swatch);
    b.add(50, T::Text);
    b.add(51, T::Button);
    b.add(52, T::Strip);
    b.add(71, T::Text, "原色 / 当前目标偏移参考：仅示意本色 HSL，不代表全幅效果。");
    // These three groups have no key in the table, only an axis. The negative minimum also matters
    // to painting: it makes paintSlider draw a mark in the middle of the track, which stands for 0
    // because the range is symmetric.
    b.slider(60, "色相 · 左转 ←  0 原色  → 右转", "", -180, 180, 0);
    b.slider(61, "饱和度 · 淡 ←  0 原色  → 浓", "", -100, 100, 1);
    b.slider(62, "明度 · 暗 ←  0 原色  → 亮", "", -100, 100, 2);
    b.add(63, T::Text);
    b.add(64, T::Button, "还原本色本轮起点");
    b.add(65, T::Button, "本色归零");
    b.add(66, T::Button, "展开取色高级范围");
    b.slider(67, "色相范围（°）", "", 1, 180);
    b.slider(68, "边缘柔和（%）", "", 0, 100);
    b.slider(69, "饱和度容差（%）", "", 1, 100);
    b.slider(70, "明度容差（%）", "", 1, 100);
    b.add(72, T::Text, "基础修正 · 去灰 / 去黄 / 匀肤");
    b.add(80, T::Button);
    b.add(82, T::Button, "还原本项起点");
    b.slider(81, "去灰 / 通透度 · 程度（%）", "degray_strength", 0, 100);
    b.add(83, T::Button);
    b.add(86, T::Button, "还原本项起点");
    b.slider(84, "人物去黄 · 程度（%）", "deyellow_strength", 0, 100);
    b.slider(85, "去黄冷暖 · 左偏冷 ←  0 中性  → 右偏暖", "deyellow_temperature", -100, 100);
    b.add(87, T::Button);
    b.add(89, T::Button, "还原本项起点");
    b.slider(88, "匀肤 / 肤色色差 · 程度（%）", "uniform_strength", 0, 100);
    b.add(90, T::Text,
          "去灰作用于整幅；去黄、匀肤按颜色范围处理，相近颜色也可能受影响。不是 AI 磨皮。\n"
          "程度为 0 时保持原色；暂停只保留参数、不修改程度。");
    b.add(91, T::Text, "白感风格 · 一次选一种");
    b.add(400, T::Button, "原色");
    b.add(401, T::Button, "暖白");
    b.add(402, T::Button, "冷白");
    b.add(403, T::Button, "粉白");
    b.add(92, T::Button);
    b.slider(100, "当前白感 · 程度（%）", "", 0, 100);
    b.slider(101, "当前白感冷暖 · 左偏冷 ←  0 中性  → 右偏暖", "", -100, 100);
    b.add(102, T::Button, "还原本风格起点");
    b.add(103, T::Text, "每种风格独立保留数值。程度为 0 保持原色；0 冷暖为该风格本来的外观。");
    b.add(110, T::Text, "客户方案 · 保存 / 恢复");
    b.add(111, T::Edit, "未命名客户方案");
    b.add(112, T::Button, "另存客户方案");
    b.add(113, T::Combo);
    b.add(114, T::Button, "恢复选中方案");
    b.add(118, T::Button, "刷新客户列表");
    b.add(115, T::Button, "导入 JSON");
    b.add(116, T::Button, "导出 JSON");
    b.add(117, T::Text);
    return b.take();
}

} // namespace

const std::vector<ControlEntry>& controlTable() {
    // Built on the first call and kept until the program ends, so references into the table stay
    // valid and later calls cost nothing.
    static const std::vector<ControlEntry> table = buildTable();
    return table;
}

int baseId(int id) {
    // The blocks do not overlap, so the order of the tests has no effect. 2011 gives 11, while 500
    // and ids from 5000 up come back unchanged.
    for (const int block : {4000, 3000, 2000, 1000})
        if (id >= block && id < block + 1000)
            return id - block;
    return id;
}

bool headerControl(int id) {
    // Testing the base id keeps a slider group together: 1011, 2011, 3011 and 4011 all reduce to
    // 11 and so count as header controls along with their track.
    const int base = baseId(id);
    return (base >= 1 && base <= 3) || base == 10 || base == 11 || base == 12 || base == 29 || base == 31 ||
           (base >= 33 && base <= 37) || (base >= 500 && base <= 503);
}

// Matches the full id, not the base id. A caption such as 1060 therefore falls through to Normal,
// and a part of a slider group needs its own full id here to get another font.
FontRole fontFor(int id) {
    if (id == 1)
        return FontRole::Title;
    if (id == 24 || id == 50 || id == 72 || id == 91 || id == 110)
        return FontRole::Section;
    switch (id) {
    case 2:
    case 3:
    case 12:
    case 22:
    case 23:
    case 25:
    case 29:
    case 31:
    case 63:
    case 71:
    case 90:
    case 103:
    case 117:
        return FontRole::Small;
    default:
        // One range covers both swatch groups, 200 to 215 and 300 to 303.
        return id >= 200 && id <= 303 ? FontRole::Small : FontRole::Normal;
    }
}

int fontSize(FontRole role) {
    switch (role) {
    case FontRole::Title:
        return 18;
    case FontRole::Section:
        return 16;
    case FontRole::Small:
        return 12;
    default:
        return 14;
    }
}

int fontWeight(FontRole role) {
    return role == FontRole::Title || role == FontRole::Section ? 500 : 400;
}

// Halves round away from zero: 9 units at 144 DPI are 13.5 and become 14. Lengths scaled
// separately can thus differ by a pixel from their scaled sum.
int scaled(unsigned dpi, double n) {
    return int(std::lround(double(dpi) * n / 96.0));
}

} // namespace orvane::panelui
