#pragma once
// The screenshot-enrolment self-test's records: its plan file (where the report goes and which
// screenshots each batch judges), the time stamps of a run and their breakdown, and the JSON
// report. Pure functions; the self-test job ties them to the disk and the batch run.

#include <cstdint>
#include <string>
#include <vector>

namespace ov::line_a {

struct SelfTestBatch {
    std::string name;
    int32_t profile = 0;
    std::vector<std::string> files; // UTF-8 paths, 1 to maxFiles
};

struct SelfTestPlan {
    std::string result; // UTF-8 path of the report
    std::vector<SelfTestBatch> batches;
    std::string error; // empty when accepted
};

// Never throws for bad input; a rejected plan carries "清单不对：" and the reason in error.
SelfTestPlan parseSelfTestPlan(const std::string& text, int32_t maxFiles);

struct SelfTestShotClock {
    double begin = -1, decoded = -1, judged = -1;
};

struct SelfTestClock {
    double start = 0, end = 0;
    std::vector<SelfTestShotClock> shots;
};

struct SelfTestTiming {
    double total = 0, core = 0, check = 0;
    std::vector<double> read, judge;
};

SelfTestTiming selfTestTiming(const SelfTestClock& clock);

struct SelfTestShot {
    std::string file, verdict, reason, angle;
    int32_t faces = 0;
    std::vector<std::string> notes;
    double readMs = 0, judgeMs = 0;
};

struct SelfTestBatchResult {
    std::string name;
    int32_t profile = 0;
    std::string error;
    double totalMs = 0, coreMs = 0, checkMs = 0;
    std::vector<SelfTestShot> shots;
    bool reviewed = false;
    int32_t accepted = 0;
    bool canSave = false;
    std::string advice;
    std::vector<int32_t> flagged;
    int32_t similarProfile = 0;
    double similarity = 0;
};

struct SelfTestReport {
    bool done = false;
    bool switchOn = false;
    bool rulerOk = false;
    std::string error;
    int32_t planned = 0;
    std::vector<SelfTestBatchResult> batches;
};

// Indent of one space, non-ASCII written as is, invalid UTF-8 replaced by U+FFFD.
std::string selfTestReportJson(const SelfTestReport& report);

// "ok", "badfile", ... "failed" (12 and any other value).
const char* selfTestVerdictName(int32_t verdict);

} // namespace ov::line_a
