#pragma once
// The screenshot-enrolment self-test: when OV_SHOT_TEST names a plan file, the first filter of the
// process starts one batch thread that judges the listed screenshots, reviews each batch against
// the stored profiles and writes a JSON report. It only reads: no sample is stored, no profile
// changes.

#include "profiles/shots/self_test_plan.h"
#include "profiles/shots/shot_batch_run.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace orvane {

// Starts the test once per process; never throws.
void startShotSelfTest() noexcept;

} // namespace orvane

namespace orvane::anchor::shots {

struct SelfTestJob {
    std::shared_ptr<Batch> own; // only its abandoned flag is used
    std::filesystem::path plan;
    std::filesystem::path rulerDir;
    std::filesystem::path storeRoot; // may be empty
    std::filesystem::path runtimePath;
    std::function<bool()> rulerOk;
    std::function<std::unique_ptr<Engine>(const Batch&)> makeEngine; // empty: the real detector
};

// The test's body on its batch thread.
void runShotSelfTest(const SelfTestJob& job);

// Writes the report through a temporary file moved into place; every error is swallowed.
void writeSelfTestReport(const std::filesystem::path& path, const ov::line_a::SelfTestReport& report);

// Milliseconds on the monotonic clock since the first call in the process.
double selfTestNowMs();

} // namespace orvane::anchor::shots
