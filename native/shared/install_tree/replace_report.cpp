/*
 * Turns retry reports into text for two readers: JSON words and numbers for diagnostics, and
 * Chinese lines for the user's error message. It also holds the bounded trace that run fills
 * through add. The word tables and isTransient are plain lookups on numeric codes, while the trace
 * guards its reports and truncated flag with one mutex. Export goes through traceSection, which
 * takes that same mutex itself.
 */
#include "shared/install_tree/replace_retry.h"

#include "shared/install_tree/trace_section.h"

#include <cerrno>

namespace orvane_replace_retry {
namespace {

// An absent probe becomes JSON null, so a report without a second attempt shows null for
// at_final_failure instead of default numbers that look like results.
nlohmann::ordered_json probeJson(const Probe& probe) {
    if (!probe.present)
        return nullptr;
    nlohmann::ordered_json occupants = nlohmann::ordered_json::array();
    for (const Occupant& occupant : probe.occupants)
        occupants.push_back({{"process", occupant.word},
                             {"app_type", occupant.appType},
                             {"installer_itself", occupant.installerItself}});
    return {{"object", probe.stage ? "stage_file" : "target_file"},
            {"attributes", probe.attributes},
            {"exclusive_open_error", probe.exclusiveOpenError},
            {"delete_open_error", probe.deleteOpenError},
            {"write_open_error", probe.writeOpenError},
            {"restart_manager_status", probe.restartManagerStatus},
            {"occupant_count", probe.occupantCount},
            {"occupants", occupants}};
}

nlohmann::ordered_json reportJson(const Report& report) {
    return {{"operation", opWord(report.op)},
            {"target_id", report.targetId},
            {"restoring", report.restoring},
            {"outcome", outcomeWord(report.outcome)},
            {"attempts", report.attempts},
            {"waited_ms", report.waitedMs},
            {"first_error", report.firstError},
            {"last_error", report.lastError},
            {"last_step", stepWord(report.lastStep)},
            {"at_first_failure", probeJson(report.firstProbe)},
            {"at_final_failure", probeJson(report.finalProbe)}};
}

} // namespace

const char* opWord(uint32_t op) {
    return op == replace ? "replace" : op == remove ? "remove" : "flush_open";
}

const char* stepWord(uint32_t step) {
    static constexpr const char* kWords[] = {"target_stat", "target_open", "source_open", "commit"};
    return step <= 2 ? kWords[step] : kWords[3];
}

// The table is indexed by the Outcome values, so a new outcome needs an entry at its own position
// and a higher bound in the check below.
const char* outcomeWord(uint32_t value) {
    static constexpr const char* kWords[] = {"recovered",
                                             "exhausted",
                                             "not_transient",
                                             "target_read_only",
                                             "target_identity_unavailable",
                                             "single_attempt",
                                             "aborted_by_recheck",
                                             "aborted_by_security_check"};
    return value <= 7 ? kWords[value] : "unknown";
}

// run asks this first after each failure, so an errno outside the list, such as ENOENT, ends the
// loop as not_transient even when attempts remain.
bool isTransient(uint32_t error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return true;
    default:
        return false;
    }
}

std::string Probe::json() const {
    return probeJson(*this).dump();
}

std::string Report::explain() const {
    std::string text;
    // The first attempt is not a retry, hence the minus one. Adding 500 rounds to whole seconds:
    // five attempts waited 100+200+400+800 = 1500 ms, shown as 4 retries and 2 seconds.
    if (attempts > 1)
        text += "\r\n已自动重试 " + std::to_string(attempts - 1) + " 次，累计等待约 " +
                std::to_string((waitedMs + 500) / 1000) + " 秒，仍被拒绝。";
    if (outcome == target_read_only)
        text += "\r\n这个插件文件被设成了“只读”。";
    // run fills finalProbe only from the second attempt on, so a single failed attempt is
    // explained from firstProbe.
    const Probe& probe = finalProbe.present ? finalProbe : firstProbe;
    if (!probe.present)
        return text;
    // A nonzero status, including the initial all ones, means the occupant count says nothing, so
    // it must be tested before a count of zero is read as "nobody found".
    if (probe.restartManagerStatus != 0) {
        text += "\r\n没能查询是哪个程序在占用。";
    } else if (probe.occupantCount != 0) {
        text += "\r\n查到占用程序 " + std::to_string(probe.occupantCount) + " 个：";
        // The count above covers every process found, but only the kept ones are named: with 10
        // found and 8 kept, the text says 10 and lists 8.
        for (size_t i = 0; i < probe.occupants.size(); ++i) {
            if (i != 0)
                text += "、";
            text += probe.occupants[i].installerItself ? "安装器自身" : probe.occupants[i].word;
        }
    } else {
        text += "\r\n系统没有查到占用这个文件的程序（也可能是安全软件在后台短暂打开）。";
    }
    return text;
}

void Trace::add(const Report& report) {
    const std::lock_guard lock(mutex_);
    if (reports_.size() >= kCapacity) {
        // Index 0 is the oldest report, so the 33rd add drops the first. The truncated mark then
        // stays set until clear.
        reports_.erase(reports_.begin());
        truncated_ = true;
    }
    reports_.push_back(report);
}

void Trace::clear() {
    const std::lock_guard lock(mutex_);
    reports_.clear();
    truncated_ = false;
}

Trace::Snapshot Trace::snapshot() const {
    const std::lock_guard lock(mutex_);
    return {reports_, truncated_};
}

std::string Trace::json() const {
    // The callback runs with mutex_ already held by traceSection, so it reads the members
    // directly; locking again here would lock a non-recursive mutex twice.
    return orvane_win_security::traceSection("fixed_words_and_numbers_only", mutex_, [this](nlohmann::ordered_json& events) {
        for (const Report& report : reports_)
            events.push_back(reportJson(report));
        return truncated_;
    });
}

Trace& trace() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static Trace instance;
    return instance;
}

} // namespace orvane_replace_retry
