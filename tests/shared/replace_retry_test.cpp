// The bounded retry engine with scripted attempts and fake waits: the outcome table, the wait
// schedule, the order of wait, recheck and attempt, the explanation texts and the trace.
#include "shared/install_tree/occupant_probe.h"
#include "shared/install_tree/replace_retry.h"

#include "concurrent_export.h"
#include "failure_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <functional>

namespace {

using namespace orvane_replace_retry;
using orvane::test::failureText;

// One scripted attempt: its result, and what it records in the pins.
struct Step {
    AttemptResult result;
    bool targetKnown = true;
    bool readOnly = false;
    bool throws = false;
};

// An empty result means the attempt succeeded; a Failure in it means it did not.
Step ok() {
    return {std::nullopt};
}
// An attempt that failed with errno `error`.
Step fails(int error, uint32_t step = commit) {
    // The pins keep their defaults here, target known and not read-only, so the errno alone
    // decides unless a test changes the step.
    return {Failure{step, static_cast<uint32_t>(error)}};
}

// Runs the engine over a script of attempts, recording every call in order.
struct Script {
    explicit Script(std::vector<Step> script, bool retries = true) : steps(std::move(script)), retryEnabled(retries) {}

    std::vector<Step> steps;
    bool retryEnabled;
    std::function<void()> recheck = [] {};
    std::vector<std::string> calls;
    std::vector<uint32_t> waited;
    Trace trace;

    // Hands the engine callbacks that log into calls, so a test can check the order as well as the
    // report. They hold references to the local counter and to this script, so they are valid only
    // while this call runs.
    Report run(Op op = replace) {
        size_t next = 0;
        return orvane_replace_retry::run(
            op, 7, false, retryEnabled,
            [&](Pins& pins) -> AttemptResult {
                calls.push_back("attempt");
                // The last step repeats once the script has run out, so a single fails(EBUSY) can
                // feed eleven attempts. With two steps, attempts 1, 2 and 3 get indexes 0, 1 and
                // 1. A script needs at least one step: on an empty one size() - 1 would wrap and
                // at() would throw.
                const Step& step = steps.at(next < steps.size() ? next : steps.size() - 1);
                ++next;
                // Thrown after the call is logged and before the pins are filled, as when an
                // identity check fails inside an attempt.
                if (step.throws)
                    throw std::runtime_error("identity changed");
                pins.targetKnown = step.targetKnown;
                pins.targetReadOnly = step.readOnly;
                return step.result;
            },
            [&](const Failure& failure) {
                calls.push_back("probe");
                // Status 0 with an empty occupant list is a query that worked and found nobody,
                // which is what explain() then words.
                Probe probe;
                probe.present = true;
                probe.attributes = failure.error;
                probe.restartManagerStatus = 0;
                return probe;
            },
            [&] {
                // Logged before the hook runs, so a recheck that throws still appears in calls.
                calls.push_back("recheck");
                recheck();
            },
            [&](uint32_t milliseconds) {
                calls.push_back("wait");
                // The time is noted and not slept, so the full 26 second schedule runs at once.
                waited.push_back(milliseconds);
            },
            trace);
    }
};

TEST(ReplaceRetry, FirstAttemptSuccessLeavesNoTrace) {
    Script script({ok()});
    const Report report = script.run();
    EXPECT_TRUE(report.succeeded);
    EXPECT_EQ(report.attempts, 1u);
    // The outcome recovered also covers success at the first attempt; the attempt count tells the
    // two apart. The trace stays empty because no attempt failed.
    EXPECT_EQ(report.outcome, recovered);
    EXPECT_EQ(report.lastStep, commit);
    EXPECT_TRUE(script.trace.snapshot().reports.empty());
    EXPECT_EQ(report.explain(), "");
}

TEST(ReplaceRetry, RecoveredAfterOneRetry) {
    Script script({fails(EBUSY), ok()});
    const Report report = script.run();
    EXPECT_TRUE(report.succeeded);
    EXPECT_EQ(report.outcome, recovered);
    EXPECT_EQ(report.attempts, 2u);
    // One retry uses the first wait of the schedule, 100 ms. The first error and first probe are
    // kept after the success, while the final probe stays absent because the operation did not
    // give up.
    EXPECT_EQ(report.waitedMs, 100u);
    EXPECT_EQ(report.firstError, uint32_t(EBUSY));
    EXPECT_TRUE(report.firstProbe.present);
    EXPECT_FALSE(report.finalProbe.present);
    // The probe comes straight after the failure, while the holder may still be there. The recheck
    // comes after the wait, so conditions that changed meanwhile are seen before the next attempt.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"attempt", "probe", "wait", "recheck", "attempt"}));
    ASSERT_EQ(script.trace.snapshot().reports.size(), 1u);
}

TEST(ReplaceRetry, ExhaustedAfterElevenAttemptsOnTheFixedSchedule) {
    Script script({fails(EBUSY, source_open)});
    const Report report = script.run();
    EXPECT_FALSE(report.succeeded);
    EXPECT_EQ(report.outcome, exhausted);
    // Ten waits separate eleven attempts and add up to 26000 ms. The explanation counts retries,
    // so 11 attempts read as 10.
    EXPECT_EQ(report.attempts, 11u);
    EXPECT_EQ(report.waitedMs, 26000u);
    EXPECT_EQ(script.waited, std::vector<uint32_t>(waits.begin(), waits.end()));
    EXPECT_EQ(report.lastStep, source_open);
    EXPECT_TRUE(report.finalProbe.present);
    EXPECT_EQ(report.explain(), "\r\n已自动重试 10 次，累计等待约 26 秒，仍被拒绝。"
                                "\r\n系统没有查到占用这个文件的程序（也可能是安全软件在后台短暂打开）。");
}

TEST(ReplaceRetry, OutcomeTable) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool retryEnabled;
        uint32_t outcome;
        uint32_t attempts;
        uint32_t lastError;
    };
    Step readOnly = fails(EACCES);
    readOnly.readOnly = true;
    Step unknownTarget = fails(EAGAIN, target_stat);
    unknownTarget.targetKnown = false;
    // The cases fix the order of the checks. ENOENT gives not_transient even with retries off, so
    // the errno is judged before the switch; a read-only target with retries off gives
    // single_attempt, so the switch is judged before the read-only pin. A later failure is judged
    // afresh: ETXTBSY allows a retry, then ENOTDIR ends the run at attempt 2.
    const Case cases[] = {
        {"file not found, retries on", {fails(ENOENT)}, true, not_transient, 1, ENOENT},
        {"file not found, retries off", {fails(ENOENT)}, false, not_transient, 1, ENOENT},
        {"file in use, retries off", {fails(EBUSY)}, false, single_attempt, 1, EBUSY},
        {"read-only target", {readOnly}, true, target_read_only, 1, EACCES},
        {"read-only target, retries off", {readOnly}, false, single_attempt, 1, EACCES},
        {"target identity unknown", {unknownTarget}, true, target_identity_unavailable, 1, EAGAIN},
        {"running program, then not a folder", {fails(ETXTBSY), fails(ENOTDIR)}, true, not_transient, 2, ENOTDIR},
        {"lock held then read-only", {fails(EAGAIN), readOnly}, true, target_read_only, 2, EACCES},
        {"access denied twice then ok", {fails(EPERM), fails(EACCES), ok()}, true, recovered, 3, EACCES},
    };
    for (const Case& c : cases) {
        Script script(c.steps, c.retryEnabled);
        const Report report = script.run();
        EXPECT_EQ(report.outcome, c.outcome) << c.name;
        EXPECT_EQ(report.attempts, c.attempts) << c.name;
        EXPECT_EQ(report.lastError, c.lastError) << c.name;
        // A final probe belongs to an operation that gave up after at least two attempts; with one
        // attempt the first probe already describes the failure.
        EXPECT_EQ(report.finalProbe.present, c.attempts >= 2 && c.outcome != recovered) << c.name;
        EXPECT_EQ(script.trace.snapshot().reports.size(), 1u) << c.name;
    }
    for (const int code : {EACCES, EPERM, EBUSY, ETXTBSY, EAGAIN})
        EXPECT_TRUE(isTransient(uint32_t(code))) << code;
    for (const int code : {0, ENOENT, ENOTDIR, EEXIST, ENOSPC, EROFS, EIO})
        EXPECT_FALSE(isTransient(uint32_t(code))) << code;
}

TEST(ReplaceRetry, ExceptionsStopTheOperation) {
    {
        Step throwing;
        throwing.throws = true;
        Script script({throwing});
        EXPECT_EQ(failureText([&] { script.run(); }), "identity changed");
        // No failure came before the exception, so there is nothing to trace.
        EXPECT_TRUE(script.trace.snapshot().reports.empty());
    }
    {
        Step throwing;
        throwing.throws = true;
        Script script({fails(EBUSY), throwing});
        EXPECT_EQ(failureText([&] { script.run(); }), "identity changed");
        ASSERT_EQ(script.trace.snapshot().reports.size(), 1u);
        EXPECT_EQ(script.trace.snapshot().reports[0].outcome, aborted_by_security_check);
        // The attempt that throws is counted: one failure plus the throwing one makes 2.
        EXPECT_EQ(script.trace.snapshot().reports[0].attempts, 2u);
    }
    {
        Script script({fails(EBUSY), ok()});
        script.recheck = [] { throw std::runtime_error("OBS is running"); };
        EXPECT_EQ(failureText([&] { script.run(); }), "OBS is running");
        ASSERT_EQ(script.trace.snapshot().reports.size(), 1u);
        const Report traced = script.trace.snapshot().reports[0];
        EXPECT_EQ(traced.outcome, aborted_by_recheck);
        // The recheck stops the run before a second attempt starts, so the count stays at 1
        // although the 100 ms wait is already included.
        EXPECT_EQ(traced.attempts, 1u);
        EXPECT_EQ(traced.waitedMs, 100u);
        EXPECT_EQ(script.calls, (std::vector<std::string>{"attempt", "probe", "wait", "recheck"}));
    }
}

// The count is separate from the list because a probe can report more holders than it keeps, as in
// the case with ten holders and eight names.
Probe probeWith(uint32_t status, uint32_t count, std::vector<Occupant> occupants) {
    Probe probe;
    probe.present = true;
    probe.restartManagerStatus = status;
    probe.occupantCount = count;
    probe.occupants = std::move(occupants);
    return probe;
}

TEST(ReplaceRetry, ExplanationLines) {
    struct Case {
        const char* name;
        uint32_t attempts;
        uint32_t waitedMs;
        uint32_t outcome;
        Probe first;
        Probe final;
        std::string text;
    };
    const Occupant obs{"obs64", 1, false};
    // The third field marks the installer itself, which is printed as 安装器自身 in place of its word.
    // The next occupant has the same word without the mark, so its word is printed.
    const Occupant self{"other", 5, true};
    const Occupant other{"other", 0, false};
    // A non-zero status gives the query-failed line, and an absent probe gives no line. The final
    // probe is used when present, otherwise the first. Waits are shown in whole seconds, rounded
    // to the nearest: 300 ms reads as 0 and 1500 ms as 2. Ten holders print the count 10 but just
    // the eight kept names.
    const Case cases[] = {
        {"nothing known", 1, 0, single_attempt, Probe{}, Probe{}, ""},
        {"no list", 1, 0, single_attempt, probeWith(kAllOnes, 0, {}), Probe{}, "\r\n没能查询是哪个程序在占用。"},
        {"list failed", 1, 0, single_attempt, probeWith(5, 0, {}), Probe{}, "\r\n没能查询是哪个程序在占用。"},
        {"three holders", 1, 0, single_attempt, probeWith(0, 3, {obs, self, other}), Probe{},
         "\r\n查到占用程序 3 个：obs64、安装器自身、other"},
        {"final probe wins", 3, 300, exhausted, probeWith(0, 1, {obs}), probeWith(0, 0, {}),
         "\r\n已自动重试 2 次，累计等待约 0 "
         "秒，仍被拒绝。\r\n系统没有查到占用这个文件的程序（也可能是安全软件在后台短暂打开）。"},
        {"rounding", 5, 1500, exhausted, Probe{}, Probe{}, "\r\n已自动重试 4 次，累计等待约 2 秒，仍被拒绝。"},
        {"read-only", 1, 0, target_read_only, probeWith(0, 0, {}), Probe{},
         "\r\n这个插件文件被设成了“只读”。\r\n系统没有查到占用这个文件的程序（也可能是安全软件在后台短暂打开）。"},
        {"ten holders, eight kept", 1, 0, single_attempt, probeWith(0, 10, std::vector<Occupant>(8, obs)), Probe{},
         "\r\n查到占用程序 10 个：obs64、obs64、obs64、obs64、obs64、obs64、obs64、obs64"},
    };
    for (const Case& c : cases) {
        Report report;
        report.attempts = c.attempts;
        report.waitedMs = c.waitedMs;
        report.outcome = c.outcome;
        report.firstProbe = c.first;
        report.finalProbe = c.final;
        EXPECT_EQ(report.explain(), c.text) << c.name;
    }
}

TEST(ReplaceRetry, TraceKeepsTheNewestThirtyTwoAsFixedWords) {
    Trace trace;
    for (uint32_t id = 0; id < 33; ++id) {
        Report report;
        report.targetId = id;
        trace.add(report);
    }
    const Trace::Snapshot kept = trace.snapshot();
    EXPECT_TRUE(kept.truncated);
    // 33 reports go into 32 places: id 0 is dropped and 1 to 32 remain, oldest first.
    ASSERT_EQ(kept.reports.size(), Trace::kCapacity);
    EXPECT_EQ(kept.reports.front().targetId, 1u);
    EXPECT_EQ(kept.reports.back().targetId, 32u);

    // Clearing must also reset the truncated flag, since the export below is expected to say
    // false.
    trace.clear();
    Report report;
    // Qualified because the C library declares a global remove as well, and the bare name could be
    // ambiguous under the using directive.
    report.op = orvane_replace_retry::remove;
    report.targetId = 17;
    report.attempts = 3;
    report.waitedMs = 300;
    report.outcome = exhausted;
    report.lastStep = source_open;
    report.firstError = 32;
    report.lastError = 5;
    report.firstProbe = probeWith(0, 1, {{"obs64", 1, false}});
    report.firstProbe.stage = true;
    trace.add(report);
    const nlohmann::json section = nlohmann::json::parse(trace.json());
    EXPECT_EQ(section["schema"], 1);
    EXPECT_EQ(section["privacy"], "fixed_words_and_numbers_only");
    EXPECT_EQ(section["partial"], false);
    EXPECT_EQ(section["truncated"], false);
    ASSERT_EQ(section["events"].size(), 1u);
    const nlohmann::json& event = section["events"][0];
    EXPECT_EQ(event["operation"], "remove");
    EXPECT_EQ(event["outcome"], "exhausted");
    EXPECT_EQ(event["last_step"], "source_open");
    EXPECT_EQ(event["target_id"], 17);
    EXPECT_EQ(event["waited_ms"], 300);
    // The final probe was not filled, and an absent probe is exported as null instead of an object
    // with empty fields.
    EXPECT_TRUE(event["at_final_failure"].is_null());
    EXPECT_EQ(event["at_first_failure"]["object"], "stage_file");
    EXPECT_EQ(event["at_first_failure"]["occupants"][0]["process"], "obs64");
    EXPECT_EQ(event["at_first_failure"]["occupants"][0]["app_type"], 1);
    EXPECT_EQ(Probe{}.json(), "null");

    EXPECT_STREQ(opWord(9), "flush_open");
    EXPECT_STREQ(stepWord(7), "commit");
    EXPECT_STREQ(outcomeWord(8), "unknown");
}

TEST(ReplaceRetry, TraceTakesReportsFromSeveralThreadsWhileExported) {
    Trace trace;
    // Four threads add 100 reports each, 400 against a capacity of 32, while the last callback
    // exports. A half-written report could show up as text that parse() rejects or as too many
    // events.
    orvane::test::addWhileExporting(
        4, 100,
        [&](uint32_t thread, uint32_t i) {
            Report report;
            report.targetId = thread * 1000 + i;
            trace.add(report);
        },
        [&] { EXPECT_LE(nlohmann::json::parse(trace.json())["events"].size(), Trace::kCapacity); });
    EXPECT_TRUE(trace.snapshot().truncated);
    EXPECT_EQ(trace.snapshot().reports.size(), Trace::kCapacity);
}

TEST(ReplaceRetry, ProcessWords) {
    // Names are matched whole and with case: OBS and obs64.exe both give other although obs is
    // known. An unrecognised name is replaced by that word, so its own text is not passed on.
    const std::pair<const char*, const char*> cases[] = {
        {"obs", "obs64"},
        {"orvane-gauge", "orvane_gauge"},
        {"orvane-care", "orvane_care"},
        {"orvane-renew", "orvane_renew"},
        {"qtwebengineprocess", "webview2"},
        {"tracker-miner-fs-3", "search_indexer"},
        {"nautilus", "explorer"},
        {"obs64.exe", "other"},
        {"OBS", "other"},
        {"", "other"},
    };
    for (const auto& [image, word] : cases)
        EXPECT_STREQ(processWord(image), word) << image;
}

} // namespace
