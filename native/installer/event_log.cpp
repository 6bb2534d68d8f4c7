// The installer's event log and the top level of its diagnostics file.
#include "installer/event_log.h"

#include "shared/install_tree/acl_trace.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace installer_diagnostics {

// Keeps a bounded record of what the installer did and writes it out as JSON. Callers append
// events by number through Log::add, while observeVersion and discovery overwrite the last version
// and counts; all of these share one mutex. Log::json turns the numbers into words with stageName
// and outcomeWord, and if the mutex is busy it writes a reduced record instead of waiting.
// errorCode stands apart from the log's state and gets the number for an event out of a failure
// text.
const char* stageName(uint32_t stage) {
    switch (stage) {
    case 0:
        return "启动安装器";
    case 1:
        return "查找OBS";
    case 2:
        return "选择OBS";
    case 4:
        return "检查OBS退出";
    case 5:
        return "验证OBS版本和架构";
    case 6:
        return "验证目录及文件归属";
    case 7:
        return "验证内嵌安装文件";
    case 9:
        return "核对面板浏览组件（Qt WebEngine）";
    case 10:
        return "写入暂存及备份";
    case 11:
        return "提交插件文件";
    case 12:
        return "移除插件文件";
    case 13:
        return "恢复原文件";
    case 14:
        return "操作结果";
    case 15:
        return "导出诊断";
    case 16:
        return "核对旧版插件";
    case 17:
        return "备份并停用旧版插件";
    case 18:
        return "恢复旧版插件";
    case 19:
        return "确认升级";
    case 20:
        return "核对磁盘空间";
    default:
        return "未知步骤";
    }
}

const char* outcomeWord(uint32_t stage, uint32_t outcome) {
    switch (outcome) {
    case started:
        return "started";
    case passed:
        return "passed";
    case failed:
        return "failed";
    case cancelled:
        return "cancelled";
    case waiting_for_selection:
        // The same outcome value reads differently by stage: the upgrade question asks for
        // consent, not for a selection, so it is written as plain "waiting".
        return stage == upgradeConsent ? "waiting" : "waiting_for_selection";
    default:
        return "unknown";
    }
}

uint32_t errorCode(const std::string& message) {
    // "Windows 错误码 N" ends in "错误码 N" as well: the earlier form needs no marker of its own.
    for (const char* marker : {"错误码 ", "错误码："}) {
        // Searches from the end, so when a text quotes several numbers the last one counts. The
        // second marker is tried only if the first is absent altogether: a first marker without a
        // digit after it gives 0 at once.
        const size_t at = message.rfind(marker);
        if (at == std::string::npos)
            continue;
        size_t i = at + std::char_traits<char>::length(marker);
        if (i >= message.size() || message[i] < '0' || message[i] > '9')
            return 0;
        uint64_t value = 0;
        for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
            value = value * 10 + static_cast<uint64_t>(message[i] - '0');
            // Checked after each digit, so value never grows far beyond 32 bits and the 64-bit sum
            // cannot overflow however long the number is.
            if (value > std::numeric_limits<uint32_t>::max())
                return 0;
        }
        return static_cast<uint32_t>(value);
    }
    return 0;
}

void Log::add(uint32_t stage, uint32_t outcome, uint32_t code, uint32_t target, uint64_t elapsedMs) {
    std::lock_guard lock(mutex_);
    // The log keeps the newest events: the 257th pushes out the first, and truncated_ stays set
    // from then on.
    if (events_.size() == capacity) {
        events_.pop_front();
        truncated_ = true;
    }
    events_.push_back({stage, outcome, code, std::min<uint32_t>(target, 255), elapsedMs});
}

// Reads up to four dotted numbers and stops at the first thing that does not fit, keeping the
// parts before it. "30.2.1" gives 30, 2, 1, 0, and "30.1.2-rc1" gives 30, 1, 2, 0. An empty text
// resets the version to zeros.
void Log::observeVersion(const std::string& text) {
    std::lock_guard lock(mutex_);
    version_ = {};
    size_t at = 0;
    for (size_t part = 0; part < 4 && at < text.size(); ++part) {
        size_t end = at;
        uint32_t value = 0;
        // Digits stop being taken once value passes 65535, so it cannot overflow; such a part is
        // then dropped and stays 0.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && value <= 65535)
            value = value * 10 + static_cast<uint32_t>(text[end++] - '0');
        if (end == at || value > 65535)
            break;
        version_[part] = value;
        if (end >= text.size() || text[end] != '.')
            break;
        at = end + 1;
    }
}

void Log::discovery(size_t candidates, size_t running, bool complete) {
    std::lock_guard lock(mutex_);
    candidateCount_ = static_cast<uint32_t>(std::min<size_t>(candidates, 65535));
    runningCount_ = static_cast<uint32_t>(std::min<size_t>(running, 65535));
    scanComplete_ = complete;
}

std::deque<Log::Event> Log::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::string Log::json() const {
    nlohmann::ordered_json out;
    out["schema"] = 1;
    out["installer"] = "4.9.10-release-20261213-r01";
    out["payload_version"] = "4.9.10";
    out["edition"] = "BEAUTY_FRAME_V489";
    out["installation_layout"] = "OBS_USER_PLUGIN_FOLDER";
    out["build_host_windows_test"] = kNotApplicable;
    out["privacy"] = "fixed_events_and_numbers_only";
    // Only tries the lock, so an export does not hang behind a thread that holds it. When that
    // fails, "partial" is true, the version and counts are zeros and the event list is empty, and
    // none of the guarded members is read.
    std::unique_lock lock(mutex_, std::try_to_lock);
    const bool partial = !lock.owns_lock();
    out["partial"] = partial;
    const std::array<uint32_t, 4> version = partial ? std::array<uint32_t, 4>{} : version_;
    out["obs_version"] = version;
    out["truncated"] = !partial && truncated_;
    out["events"] = nlohmann::ordered_json::array();
    // A failure's number is the system's errno (0 when it has none).
    if (!partial)
        for (const Event& event : events_)
            out["events"].push_back({{"stage", stageName(event.stage)},
                                     {"result", outcomeWord(event.stage, event.outcome)},
                                     {"errno", event.code},
                                     {"target_id", event.target},
                                     {"elapsed_ms", event.elapsedMs}});
    out["discovery"] = {{"candidate_count", partial ? 0 : candidateCount_},
                        {"running_count", partial ? 0 : runningCount_},
                        {"scan_complete", !partial && scanComplete_}};
    // Released before the path trace is asked for its text, so the log's mutex is not held during
    // that call.
    if (lock.owns_lock())
        lock.unlock();
    // The trace arrives as text and is parsed so that it nests as an object, not as a quoted
    // string. Text that is not valid JSON makes parse throw, and the exception reaches the caller
    // of json().
    out["path_security"] = nlohmann::ordered_json::parse(orvane_acl::aclTrace().json());
    return out.dump();
}

} // namespace installer_diagnostics
