// The native panel's texts.
#include "native_panel/panel_texts.h"

#include "native_panel/numeric_editing.h"
#include "studio/settings/bands.h"
#include "studio/settings/colour.h"

#include <QString>

namespace orvane::panelui {

// Turns facts handed in by the panel into the Chinese lines it shows, without touching the panel
// or the filter. The status and hint functions test their conditions from the most blocking to the
// least and return at the first match, so the order of the tests decides which message wins. The
// scheme functions word the list, the restore question and its result, and sameAssociation
// supplies the match that picks the question's ending.
std::string statusLine(const StatusFacts& f) {
    if (!f.hostAllowed)
        return "宿主不支持 · 软件诊断";
    if (!f.filterEnabled)
        return "OBS 滤镜已关闭";
    switch (f.renderStatus) {
    case 0:
        return "参数已提交 · 等待渲染";
    case 3:
        return "渲染受限 · 保持原图";
    case 1:
        return f.comparing ? "A 基准 · 已参与渲染" : "B 工作 · 已参与渲染";
    default:
        // Other outcomes mean rendered without effect; gradeInForce tells whether neutral values
        // or a paused or zero-strength grade is the reason.
        return f.gradeInForce ? "中性参数 · 原样输出" : "总调色暂停／强度为 0";
    }
}

// A paused target with offsets of 30 gets the paused text, because activity is tested before
// offsets.
std::string valueHint(const TargetFacts& f) {
    if (!f.active)
        return "本色或总调色已暂停，参数保留。";
    if (f.lowChroma)
        return "低色度目标：色相、饱和度停用；明度可调。";
    if (f.offsets != 0)
        return "本色已调整，请看 OBS 主画面。";
    return "本色偏移为 0，保持原色。";
}

std::string fullHint(bool hostAllowed, const TargetFacts& f) {
    if (!hostAllowed)
        return kHostRefusedHint;
    if (!f.active)
        return "当前色或总调色已停用：开启后可调整。";
    if (f.lowChroma)
        return "此取色目标色度很低：色相、饱和度已禁用，可调整明度。";
    // The offsets are a sum of absolute values, so opposite changes cannot cancel: hue +10 and
    // saturation -10 give 20, and 0 means all three are zero.
    if (f.offsets != 0)
        return "本色调整已写入；请看 OBS 实时画面确认效果。";
    return "本色偏移均为 0，保持原色。";
}

std::string workflowLine(bool comparing, const std::string& schemeName, SavedState saved) {
    // While A is shown the scheme name and its saved state are left out, since they describe B.
    if (comparing)
        return "正在看 A · 工作 B 保留";
    const char* ending = saved == SavedState::never  ? " · 未另存"
                         : saved == SavedState::same ? " · 已载入／另存"
                                                     : " · 已改未另存";
    return "方案：" + schemeName + ending;
}

std::string switchCaption(const std::string& caption, bool on) {
    return caption + (on ? " · 启用" : " · 暂停");
}

std::string targetLine(const std::string& selected, uint32_t colour) {
    std::string name;
    for (const Band& band : bands())
        if (band.key == selected)
            name = band.label;
    if (name.empty())
        name = "取色点 " + selected.substr(selected.empty() ? 0 : selected.size() - 1);
    return name + "   " + colorHex(colour);
}

std::string styleHint(int mode, bool lookEnabled) {
    // Mode 0 is tested before the switch, so the original colour gets its own hint even when the
    // look is paused.
    if (mode == 0)
        return "原色：不使用白感。选择风格后可调程度与冷暖。";
    if (lookEnabled)
        return "各风格独立保留数值。程度 0 保持原色；冷暖 0 为此风格的基准外观。";
    return "白感已暂停，当前风格和数值保留。切换风格不会自动启用。";
}

std::string previewHint(int rotation, bool rotationSet, bool sceneRotationKnown) {
    // A direction set by hand wins, whether or not the scene's rotation is known.
    const char* prefix = rotationSet           ? "手动预览方向 "
                         : !sceneRotationKnown ? "源图方向（场景实例不明确，可旋转） "
                                               : "当前场景方向 ";
    // rotation counts quarter turns: 1 shows as 90°, 3 as 270°.
    return prefix + std::to_string(rotation * 90) + "°。只改预览，不改 OBS。点击图像取色；实时调色效果看 OBS 主画面。";
}

std::string slotTip(int slot, bool occupied, uint32_t colour) {
    // The colour is ignored for an empty slot, so callers may pass whatever value they have.
    return "取色点 " + std::to_string(slot) + " · " + (occupied ? colorHex(colour) : std::string("待取色"));
}

std::string rangeMessage(double min, double max) {
    // formatNumeric returns wide text, which goes through QString to become UTF-8.
    return "请输入 " + QString::fromStdWString(formatNumeric(min)).toStdString() + " 至 " +
           QString::fromStdWString(formatNumeric(max)).toStdString() + " 的数字；当前值未改。";
}

std::string diagnosticsText(bool composited) {
    std::string text = "版本：V4.3.2 Linux 候选版\n宿主：候选，待实机验证";
    text += composited ? "\n材质：已向窗口系统请求全窗背景；这不是视觉验收结果。"
                       : "\n材质：实色回退（系统版本、透明效果、远程会话或绘制失败）。";
    // The limit of 80 steps is literal text, not read from the history, so a change of that limit
    // must be repeated here.
    text += "\n编辑历史：本窗口会话，最多 80 "
            "步；拖动合并为一步。\n本组还原是本轮首次编辑前的值；恢复方案或历史后重新建立起点。\n"
            "A 是打开窗口时的参数，可设为新的调试基准；B 是当前工作参数。\n"
            "A/B 会临时写入本滤镜参数，正常返回或关闭恢复 B；异常退出不能保证恢复。\n"
            "历史和基准不跨 OBS 重启保存，请先另存重要客户方案。";
    return text;
}

std::string schemeListLine(const Scheme& scheme) {
    return scheme.name + "  ·  " + scheme.savedAt + "  ·  " + scheme.association.filteredSource.name;
}

std::string listResult(const std::filesystem::path& folder, std::size_t entries, uint64_t skipped) {
    return "客户目录：" + folder.string() + "\n已读取 " + std::to_string(entries) + " 份方案；忽略 " +
           std::to_string(skipped) + " 个损坏或超限文件。";
}

std::string restoreQuestion(const Scheme& scheme, const std::string& currentSource, bool matches) {
    return "方案：" + scheme.name + "\n记录来源：" + scheme.association.filteredSource.name + "\n当前来源：" +
           currentSource + "\n仅恢复当前滤镜的调色参数，不改变布局、设备和其他滤镜。" +
           (matches ? "\n\n确认恢复这份方案？" : "\n\n来源关联不同或不完整，确认应用到当前来源？");
}

std::string restoreResult(const std::string& currentSource, bool migrated) {
    return "已恢复到当前来源：" + currentSource + "\n" +
           (migrated ? "已显式迁移旧 JSON；旧滤镜和旧文件保留。" : "已恢复原生方案；布局与其他滤镜保持不变。");
}

// An association marked incomplete on either side gives false even if all names agree.
bool sameAssociation(const Association& a, const Association& b) {
    return !a.incomplete && !b.incomplete && a.sceneCollection == b.sceneCollection &&
           a.filteredSource.name == b.filteredSource.name && a.filteredSource.typeId == b.filteredSource.typeId &&
           a.filter.name == b.filter.name && a.filter.typeId == b.filter.typeId;
}

} // namespace orvane::panelui
