// The diagnostics file: written new and proved, never over an existing file, with the sections
// support reads.
#include "installer/diagnostics_export.h"
#include "platform/system_error.h"
#include "shared/install_tree/windows_failure.h"

#include "scratch_folder.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

// The tests of writeDiagnostics build a Setup in memory, export it into a fresh ScratchFolder and
// read the file back, so the checks see the bytes on disk. What goes in through event, legacyTrace
// and reportFailure comes out as JSON sections. The export also records its own outcome in the
// same event log, where the newest entry tells a success from a refusal. The last test needs no
// Setup: it calls hostProbesJson on a folder that it fills between two calls.
TEST(DiagnosticsExport, WritesAVerifiedFileWithItsSections) {
    ScratchFolder scratch;
    orvane_setup::Setup setup;
    setup.event(1, 0);
    // Outcome 4 is what the file spells "waiting"; this second event is read back below as
    // events[1].
    setup.event(19, 4);
    // This one entry gives legacy_upgrade.events its element 0, which both the state check and the
    // member-order check index.
    setup.legacyTrace.add(0, 1, true, 2, 0, 0, std::string(64, 'a'));
    const fs::path file = scratch / "Orvane_安装诊断.json";
    const ExportResult result = writeDiagnostics(setup, file);
    ASSERT_TRUE(result.ok) << result.message;
    const std::string text = readText(file);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // nlohmann::json sorts object members by key, so this loop can prove only that the sections
    // are present.
    for (const char* key : {"commit_retry", "discovery", "events", "host_probes", "legacy_upgrade", "native_window",
                            "path_security", "redirection_guard", "upgrade_decision"})
        EXPECT_TRUE(parsed.contains(key)) << key;
    EXPECT_EQ(parsed["events"][1]["result"], "waiting");
    // The export logs itself: after a successful write the newest event in memory is stage 15 with
    // outcome 1.
    EXPECT_EQ(setup.diagnostic.events().back().stage, 15u);
    EXPECT_EQ(setup.diagnostic.events().back().outcome, 1u);
    EXPECT_EQ(parsed["legacy_upgrade"]["events"][0]["state"], "known_module_upgrade_available");
    EXPECT_EQ(parsed["host_probes"]["smart_app_control_state"], "not_applicable");
    EXPECT_EQ(parsed["upgrade_decision"], "NOT_REQUIRED");
    EXPECT_NE(text.find("\"stage\": \"查找OBS\""), std::string::npos) << "Chinese kept as UTF-8, two-space indent";

    // Support reads the sections in their own member order.
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> names;
        for (auto it = object.begin(); it != object.end(); ++it)
            names.push_back(it.key());
        return names;
    };
    using Names = std::vector<std::string>;
    // A second parse as ordered_json keeps the members as they stand in the file; keys() on the
    // sorted json above would give an alphabetical list.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(text);
    // The lists are compared whole, so adding, renaming, dropping or moving a member fails here.
    EXPECT_EQ(keys(ordered), (Names{"schema", "installer", "payload_version", "edition", "installation_layout",
                                    "build_host_windows_test", "privacy", "partial", "obs_version", "truncated",
                                    "events", "discovery", "path_security", "commit_retry", "host_probes",
                                    "redirection_guard", "legacy_upgrade", "native_window", "upgrade_decision"}));
    EXPECT_EQ(keys(ordered["events"][0]), (Names{"stage", "result", "errno", "target_id", "elapsed_ms"}));
    EXPECT_EQ(keys(ordered["legacy_upgrade"]),
              (Names{"schema", "privacy", "marker_bits", "partial", "truncated", "events"}));
    EXPECT_EQ(keys(ordered["legacy_upgrade"]["events"][0]),
              (Names{"candidate_id", "selected", "markers", "state", "errno", "metadata_error_mask", "plugin_sha256"}));
    EXPECT_EQ(keys(ordered["legacy_upgrade"]["marker_bits"]),
              (Names{"module", "receipt", "epoch", "orvane_care", "orvane_renew"}));
    EXPECT_EQ(keys(ordered["redirection_guard"]), (Names{"schema", "state", "enforced", "errno", "policy_flags"}));
    EXPECT_EQ(keys(ordered["commit_retry"]), (Names{"schema", "privacy", "partial", "truncated", "events"}));
}

// The checks of another system keep their fields, each saying that it does not apply here.
TEST(DiagnosticsExport, SaysWhichChecksDoNotApplyHere) {
    ScratchFolder scratch;
    orvane_setup::Setup setup;
    const fs::path file = scratch / "诊断.json";
    ASSERT_TRUE(writeDiagnostics(setup, file).ok);
    const nlohmann::json parsed = nlohmann::json::parse(readText(file));
    for (const char* field : {"/build_host_windows_test", "/host_probes/code_integrity",
                              "/host_probes/smart_app_control_state", "/host_probes/vc_runtime_msvcp140"})
        EXPECT_EQ(parsed[nlohmann::json::json_pointer(field)], "not_applicable") << field;
    EXPECT_EQ(parsed["installation_layout"], "OBS_USER_PLUGIN_FOLDER");
    // The whole text is searched, so the name may not turn up in any section, as a key or as a
    // value.
    EXPECT_EQ(readText(file).find("windows_error"), std::string::npos) << "error numbers are errno values";
}

TEST(DiagnosticsExport, NeverWritesOverAnExistingFile) {
    ScratchFolder scratch;
    orvane_setup::Setup setup;
    const fs::path file = scratch / "taken.json";
    writeText(file, "keep me");
    const ExportResult result = writeDiagnostics(setup, file);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, static_cast<uint32_t>(EEXIST));
    // Only the number 17 (EEXIST on Linux) is fixed here; the system's wording is taken from
    // systemText.
    EXPECT_EQ(result.message, "同名文件已存在，未覆盖。请重新导出并换一个文件名。\n错误码 17（" +
                  platform_errors::systemText(EEXIST) + "）");
    // A writer that emptied the file before failing could return the same error, so the old
    // content is read back.
    EXPECT_EQ(readText(file), "keep me");
    const auto events = setup.diagnostic.events();
    EXPECT_EQ(events.back().stage, 15u);
    EXPECT_EQ(events.back().outcome, 2u);
    EXPECT_EQ(events.back().code, static_cast<uint32_t>(EEXIST));
}

// A failure's text goes to the user, its error number to the log and from there into the file.
TEST(DiagnosticsExport, AFailuresErrnoReachesTheFileThroughTheLog) {
    // The number has to be recovered from the text alone, since reportFailure gets a plain
    // runtime_error. In the second row ENOSPC (28) sits inside a message nested in another one's
    // brackets; the fourth row names a Windows code, 112; the last row has no number and gives 0.
    const struct {
        std::string message;
        uint32_t code;
    } cases[] = {
        {orvane_win_security::errnoFailure("写入安装事务文件失败", ENOSPC).what(), ENOSPC},
        {"上一次安装或卸载没有完成（详情：" +
             std::string(orvane_win_security::errnoFailure("写入安装事务文件失败", ENOSPC).what()) + "）",
         ENOSPC},
        {orvane_win_security::errnoFailure("无法锁定维护文件", EACCES).what(), EACCES},
        {"写入安装事务文件失败（Windows 错误码 112）", 112},
        {"安装事务白名单或资源大小无效", 0},
    };
    for (const auto& c : cases) {
        // Each case needs its own folder: the file name is the same, and a second export to it
        // would be refused with EEXIST.
        ScratchFolder scratch;
        orvane_setup::Setup setup;
        // reportFailure is passed no stage, so the failed event takes it from here; the search
        // below finds it under this stage's Chinese name.
        setup.currentStage = installer_diagnostics::stageBackup;
        setup.reportFailure(std::runtime_error(c.message), "安装没有完成");
        const fs::path file = scratch / "诊断.json";
        ASSERT_TRUE(writeDiagnostics(setup, file).ok) << c.message;
        // The array is copied out of the temporary document, which keeps the iterators below
        // valid.
        const nlohmann::json events = nlohmann::json::parse(readText(file))["events"];
        const auto failed = std::find_if(events.begin(), events.end(), [](const nlohmann::json& e) {
            return e["stage"] == "写入暂存及备份" && e["result"] == "failed";
        });
        ASSERT_NE(failed, events.end()) << c.message;
        EXPECT_EQ((*failed)["errno"], c.code) << c.message;
    }
    // The table takes its messages from errnoFailure itself, so the exact wording is pinned once
    // here.
    EXPECT_EQ(std::string(orvane_win_security::errnoFailure("写入安装事务文件失败", ENOSPC).what()),
              "写入安装事务文件失败（设备上没有空间，错误码 28）");
}

TEST(DiagnosticsExport, ProbesTheLastObsLogAndThePluginManager) {
    ScratchFolder scratch;
    nlohmann::json probes = nlohmann::json::parse(hostProbesJson(scratch.path()));
    EXPECT_EQ(probes["safe_mode_last_obs_log"], "no_log");
    // Null, not false: without a log nothing can be said about a mention.
    EXPECT_TRUE(probes["last_obs_log_mentions_plugin"].is_null());
    writeText(scratch / "logs/2026-01-01 10-00-00.txt", "info: Safe Mode disabled\nloaded orvane-prismo.so\n");
    writeText(scratch / "plugin_manager/modules.json",
              R"({"modules":[{"name":"orvane-prismo","enabled":false},{"name":"x","enabled":true}]})");
    probes = nlohmann::json::parse(hostProbesJson(scratch.path()));
    EXPECT_EQ(probes["safe_mode_last_obs_log"], "disabled");
    EXPECT_EQ(probes["last_obs_log_mentions_plugin"], true);
    EXPECT_EQ(probes["plugin_manager"]["disabled_entries"], 1);
    EXPECT_EQ(probes["plugin_manager"]["plugin_disabled"], true);
}

} // namespace
