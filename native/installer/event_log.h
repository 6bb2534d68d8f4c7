#pragma once
// The installer's in-memory event log: the stages and outcomes of this run, the host version last
// looked at and the counts of the last discovery, bounded and written as the top level of the
// diagnostics file. Appends take the log's mutex; the writer only tries it.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace installer_diagnostics {

enum Stage : uint32_t {
    start = 0,
    findObs = 1,
    chooseObs = 2,
    waitObs = 4,
    checkHost = 5,
    checkFolder = 6,
    checkPayload = 7,
    runtime = 9,
    stageBackup = 10,
    commitFiles = 11,
    removeFiles = 12,
    restoreFiles = 13,
    result = 14,
    exportFile = 15,
    checkLegacy = 16,
    disableLegacy = 17,
    restoreLegacy = 18,
    upgradeConsent = 19,
    checkRoom = 20,
};

// The value of a diagnostics field whose check belongs to another system and does not exist here.
inline constexpr const char* kNotApplicable = "not_applicable";

enum Outcome : uint32_t { started = 0, passed = 1, failed = 2, cancelled = 3, waiting_for_selection = 4 };

// The name a stage has in the diagnostics file; "未知步骤" for an unknown one.
const char* stageName(uint32_t stage);
// The result word of an outcome at a stage.
const char* outcomeWord(uint32_t stage, uint32_t outcome);

// The error number a failure text quotes, for the log: the number right after the last
// "错误码 " (the system's reason and errno end the text as "（设备上没有空间，错误码 28）"; the
// host-path texts end in "（错误码 N）"), else after the last "错误码："; 0 when none, when no digit
// follows, or above 4,294,967,295. A text of the earlier form "（Windows 错误码 N）" gives its N.
uint32_t errorCode(const std::string& message);

class Log {
public:
    static constexpr size_t capacity = 256;

    struct Event {
        uint32_t stage = 0, outcome = 0, code = 0, target = 255; // code: the failure's error number, or 0
        uint64_t elapsedMs = 0;
    };

    void add(uint32_t stage, uint32_t outcome, uint32_t code, uint32_t target, uint64_t elapsedMs);
    void observeVersion(const std::string& text);
    void discovery(size_t candidates, size_t running, bool complete);

    // The top level of the diagnostics file (without the sections other owners add), as JSON text.
    std::string json() const;

    // A copy of the events, for tests and the window.
    std::deque<Event> events() const;

private:
    mutable std::mutex mutex_;
    std::deque<Event> events_;
    bool truncated_ = false;
    std::array<uint32_t, 4> version_{};
    uint32_t candidateCount_ = 0, runningCount_ = 0;
    bool scanComplete_ = false;
};

} // namespace installer_diagnostics
