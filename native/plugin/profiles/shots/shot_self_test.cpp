// The self-test job: read the plan, run every batch as the panel would (without saving), record
// each verdict with its timing, and rewrite the report after every batch.
#include "profiles/shots/shot_self_test.h"

#include "profiles/anchor_library.h"
#include "profiles/shots/shot_services.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace orvane::anchor::shots {

namespace {

// 1 << 20 is 1,048,576 bytes.
constexpr size_t kMaxPlanBytes = 1 << 20;

// Set by the first start that finds a plan and not cleared afterwards, so the self-test runs at
// most once per process.
std::atomic<bool>& started() {
    static std::atomic<bool> flag{false};
    return flag;
}

// The plan as bytes; empty when it cannot be read or is larger than a plan can be.
std::string readPlan(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text;
    char buffer[65536];
    // The last block is usually shorter than the buffer, which makes read() fail although bytes
    // arrived; the gcount() test picks up that tail.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Tested after each block, so an oversized file is given up early instead of being read
        // whole. A plan of exactly the limit still passes.
        if (text.size() > kMaxPlanBytes)
            return {};
    }
    if (in.bad())
        return {};
    // Strips a UTF-8 byte order mark, so the parser gets the text from its first real character.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

struct SelfTestRecord : Batch {
    std::vector<std::filesystem::path> files;
};

// Runs one planned batch and turns any exception into result.error, so one bad batch does not end
// the job. result, clock and recorded live outside the try block so that shots judged before a
// failure still reach the report.
ov::line_a::SelfTestBatchResult runOne(const SelfTestJob& job, const ov::line_a::SelfTestBatch& planned) {
    ov::line_a::SelfTestBatchResult result;
    result.name = planned.name;
    result.profile = planned.profile;
    ov::line_a::SelfTestClock clock;
    size_t recorded = 0;
    try {
        SelfTestRecord record;
        record.profile = planned.profile;
        record.name = planned.name;
        record.rulerDir = job.rulerDir;
        record.modelDir = job.rulerDir.parent_path();
        record.runtimePath = job.runtimePath;
        for (const std::string& file : planned.files)
            record.files.emplace_back(file);
        if (planned.profile > 0)
            (void)Store(job.storeRoot).load(planned.profile); // proves it exists
        if (!job.storeRoot.empty())
            record.store = std::make_unique<Store>(job.storeRoot); // else: a gallery with no entries
        // Both lists get one slot per planned file before the hooks run, because the hooks index
        // them without growing them.
        clock.shots.assign(planned.files.size(), {});
        result.shots.assign(planned.files.size(), {});
        // Taken after the record is set up, so opening the store is not part of the measured time.
        // In the handler below a start of 0 stands for a failure before this point.
        clock.start = selfTestNowMs();
        BatchRunHooks hooks;
        hooks.makeEngine = job.makeEngine;
        // The hooks hold references to clock, result, record and recorded, so they must not be
        // called after this function has returned.
        hooks.beforeDecode = [&](size_t i) { clock.shots[i].begin = selfTestNowMs(); };
        hooks.afterDecode = [&](size_t i) { clock.shots[i].decoded = selfTestNowMs(); };
        hooks.deliver = [&](const Step& step) {
            // Steps that belong to no planned file are passed over, and returning true lets the
            // batch carry on.
            if (step.index < 0 || static_cast<size_t>(step.index) >= result.shots.size())
                return true;
            const auto at = static_cast<size_t>(step.index);
            clock.shots[at].judged = selfTestNowMs();
            ov::line_a::SelfTestShot& shot = result.shots[at];
            shot.file = step.name;
            shot.verdict = ov::line_a::selfTestVerdictName(step.item.verdict);
            shot.faces = step.item.faces;
            shot.notes = step.item.notes;
            if (step.item.verdict == kUsable) {
                shot.angle = std::string(angleKey(step.item.angle));
            } else {
                // The text of the step wins; the fixed sentence for the verdict fills in when
                // there is none.
                shot.reason = step.item.text.empty() ? verdictSentence(step.item.verdict) : step.item.text;
            }
            // One past the last delivered index; everything from here on is cut off after the run.
            recorded = at + 1;
            return true;
        };
        hooks.afterFile = [&](size_t) {
            // runBatch() is handed record, not job.own, so a stop requested on the job has to be
            // carried over. This happens between files, so the current one is finished first.
            if (job.own->abandoned.load())
                record.abandoned.exchange(true);
        };
        runBatch(record, record.files, hooks);
        clock.end = selfTestNowMs();
        result.error = record.error;
        // The review is copied only for a batch that ran through without error and has shots;
        // otherwise reviewed stays false and its fields keep their defaults.
        if (!record.abandoned.load() && record.error.empty() && record.engine && !record.engine->shots().empty()) {
            result.reviewed = true;
            result.accepted = record.review.accepted;
            result.canSave = record.review.canSave;
            result.advice = record.review.text;
            result.flagged = record.review.flagged;
            result.similarProfile = record.review.similarProfile;
            result.similarity = record.review.similarity;
        }
    } catch (...) {
        const std::string cause = failureText(std::current_exception());
        result.error = cause.empty() ? "这一批没跑成" : "这一批没跑成：" + cause;
        // Gives a batch that broke off a usable end time, so its duration does not come out
        // negative. If timing never began, start and end both stay 0.
        if (clock.end < clock.start || clock.end == 0)
            clock.end = clock.start == 0 ? 0 : selfTestNowMs();
    }
    // Both lists are cut to the same length before the timing is worked out, so timing.read[i] and
    // timing.judge[i] belong to result.shots[i]. If 5 files were planned and the run stopped after
    // the second, 2 entries remain.
    clock.shots.resize(std::min(clock.shots.size(), recorded));
    result.shots.resize(std::min(result.shots.size(), recorded));
    const ov::line_a::SelfTestTiming timing = ov::line_a::selfTestTiming(clock);
    result.totalMs = timing.total;
    result.coreMs = timing.core;
    result.checkMs = timing.check;
    for (size_t i = 0; i < result.shots.size(); ++i) {
        result.shots[i].readMs = timing.read[i];
        result.shots[i].judgeMs = timing.judge[i];
    }
    return result;
}

} // namespace

// Milliseconds since the first call, from the steady clock, so changes to the system time cannot
// distort a duration. Only differences between two values mean anything.
double selfTestNowMs() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count();
}

// Writes to a temporary file beside the target and renames it over the old report, so a reader
// sees either the previous report or the complete new one. Failures are swallowed: the report is
// an aid and must not stop the job.
void writeSelfTestReport(const std::filesystem::path& path, const ov::line_a::SelfTestReport& report) {
    try {
        const std::string text = ov::line_a::selfTestReportJson(report);
        std::error_code ignored;
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path(), ignored);
        std::filesystem::path temporary = path;
        temporary += ".new-" + std::to_string(::getpid());
        // O_TRUNC clears a leftover of the same name, and O_NOFOLLOW makes the open fail if that
        // name is a symbolic link.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            return;
        size_t written = 0;
        while (written < text.size()) {
            // write() may take only part of the text, hence the loop. An interrupted call is
            // repeated; any other failure leaves written short, which the check below notices.
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
        // Closed before the length is compared, so the descriptor is released on each path;
        // close() can also report a write error that had not shown up earlier. If anything went
        // wrong, the temporary file is removed.
        const bool closed = ::close(fd) == 0;
        if (written == text.size() && closed && std::rename(temporary.c_str(), path.c_str()) == 0)
            return;
        ::unlink(temporary.c_str());
    } catch (...) {
    }
}

// Works through the plan on the calling thread and rewrites the whole report after each batch, so
// a run cut short still leaves its finished batches on disk. done becomes true only in the last
// write.
void runShotSelfTest(const SelfTestJob& job) {
    ov::line_a::SelfTestReport report;
    report.switchOn = shotFeatureOn("line_a_anchor_beauty");
    try {
        // An unset rulerOk counts as a ruler that is not ready, as does one that throws.
        report.rulerOk = job.rulerOk && job.rulerOk();
    } catch (...) {
        report.rulerOk = false;
    }
    const ov::line_a::SelfTestPlan plan = ov::line_a::parseSelfTestPlan(readPlan(job.plan), 24);
    if (!plan.error.empty()) {
        report.error = plan.error;
        // A rejected plan gives no result path to rely on, so the error goes next to the plan:
        // plan.json gets plan.json.错误.json.
        std::filesystem::path rejected = job.plan;
        rejected += ".错误.json";
        writeSelfTestReport(rejected, report);
        shotLog(ShotLogLevel::Warning, "[Norlite anchor shots] selftest: plan rejected");
        return;
    }
    // The file calls take C strings, so a NUL would silently cut the path short and write to a
    // different name.
    if (plan.result.find('\0') != std::string::npos) { // no file can have this name
        shotLog(ShotLogLevel::Warning, "[Norlite anchor shots] selftest: bad result path");
        return;
    }
    const std::filesystem::path result(plan.result); // UTF-8 bytes are the path on this platform
    report.planned = static_cast<int32_t>(plan.batches.size());
    // This first write has no batches and done = false, which shows that the plan was accepted
    // before the first batch has finished.
    writeSelfTestReport(result, report);
    for (const ov::line_a::SelfTestBatch& planned : plan.batches) {
        if (job.own->abandoned.load())
            break;
        ov::line_a::SelfTestBatchResult one = runOne(job, planned);
        // Asked again after the run, because a batch interrupted halfway would otherwise be
        // reported as if it were complete.
        if (job.own->abandoned.load())
            break;
        report.batches.push_back(std::move(one));
        writeSelfTestReport(result, report);
    }
    if (job.own->abandoned.load())
        return;
    report.done = true;
    writeSelfTestReport(result, report);
    shotLog(ShotLogLevel::Info,
            "[Norlite anchor shots] selftest: " + std::to_string(report.batches.size()) + " batch(es) done");
}

} // namespace orvane::anchor::shots

namespace orvane {

// Nothing may leave this noexcept function, since an escaping exception would end the process; the
// outer handler also covers a failure while logging.
void startShotSelfTest() noexcept {
    using namespace anchor;
    using namespace anchor::shots;
    try {
        // The variable holds the path of the plan. Unset or empty means no self-test.
        const char* plan = std::getenv("OV_SHOT_TEST");
        if (!plan || !*plan)
            return;
        // exchange() lets exactly one caller through even if several arrive together. It comes
        // after the check of the variable, so a call without a plan does not use up the single
        // start.
        if (started().exchange(true))
            return;
        try {
            Library& library = Library::instance();
            SelfTestJob job;
            try {
                job.storeRoot = library.store().root();
            } catch (...) {
                // Without a store the job still runs; an empty root makes runOne() leave
                // record.store unset.
                job.storeRoot.clear();
            }
            job.own = std::make_shared<Batch>();
            job.plan = plan;
            job.rulerDir = library.rulerDir();
            job.runtimePath = shotRuntimeLibrary();
            job.rulerOk = [] { return Library::instance().rulerOk(); };
            // Copied before job is moved into the lambda, since job.own could already be empty
            // when start() receives its arguments. Both share one Batch, so its abandoned flag
            // reaches the running job.
            const std::shared_ptr<Batch> own = job.own;
            Workers::instance().start(own, [job = std::move(job)] { runShotSelfTest(job); });
            shotLog(ShotLogLevel::Info, "[Norlite anchor shots] selftest: started");
        } catch (...) {
            shotLog(ShotLogLevel::Warning, "[Norlite anchor shots] selftest: could not start");
        }
    } catch (...) {
    }
}

} // namespace orvane
