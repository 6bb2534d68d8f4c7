#pragma once
// The texts the native colour panel shows, each derived from a few plain facts: status and hint
// lines, the workflow line, switch captions, the target line, the white-style hint, the preview
// hint, tooltips of pick slots, the diagnostics box and the customer-scheme page's lines.
// All UTF-8.

#include "studio/schemes/scheme.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::panelui {

inline constexpr const char* kErrorCaption = "Orvane · 未完成此操作";
inline constexpr const char* kStaleActionHint = "外部参数已同步；本次旧操作已取消，请确认当前选色后重新调整。";
// How long a notice on the hint line stands before the status refresh may replace it.
inline constexpr uint64_t kNoticeMs = 5000;
inline constexpr const char* kStaleWrite = "参数刚被外部更新，已同步最新状态；请核对当前数值后重新调整。";
inline constexpr const char* kStepCancelled = "本次数字操作已取消；请确认当前参数后重新调整。";
inline constexpr const char* kPanelTitle = "Norlite Orvane｜Merrow调试 · V4.3.2";
inline constexpr const char* kCompareHint = "当前 OBS 输出是基准 A；请返回工作 B 后再调整、取色或保存。";
inline constexpr const char* kHostRefusedHint = "宿主不支持，调色保持原图；参数可编辑和保存。";

struct StatusFacts {
    bool hostAllowed = true;
    bool filterEnabled = true;
    int renderStatus = 0; // 0 pending, 1 rendered, 3 restricted, others neutral
    bool comparing = false;
    bool gradeInForce = true;
};
std::string statusLine(const StatusFacts& facts);

struct TargetFacts {
    bool active = true;     // master switch, global strength and the target's own switch
    bool lowChroma = false; // a grey custom slot
    double offsets = 0;     // |hue| + |saturation| + |lightness| of the target
};
// The hint after one value changed.
std::string valueHint(const TargetFacts& facts);
// The hint after a full refresh.
std::string fullHint(bool hostAllowed, const TargetFacts& facts);

enum class SavedState { never, same, changed };
std::string workflowLine(bool comparing, const std::string& schemeName, SavedState saved);

// "caption · 启用" or "caption · 暂停".
std::string switchCaption(const std::string& caption, bool on);
// The band's label, or "取色点 n", three spaces and the colour as #RRGGBB.
std::string targetLine(const std::string& selected, uint32_t colour);
std::string styleHint(int mode, bool lookEnabled);
std::string previewHint(int rotation, bool rotationSet, bool sceneRotationKnown);
std::string slotTip(int slot, bool occupied, uint32_t colour);
std::string rangeMessage(double min, double max);
std::string diagnosticsText(bool composited);

// Customer schemes.
std::string schemeListLine(const Scheme& scheme);
std::string listResult(const std::filesystem::path& folder, std::size_t entries, uint64_t skipped);
std::string restoreQuestion(const Scheme& scheme, const std::string& currentSource, bool matches);
std::string restoreResult(const std::string& currentSource, bool migrated);
// Complete and equal in collection, source name and type, filter name and type.
bool sameAssociation(const Association& scheme, const Association& current);

} // namespace orvane::panelui
