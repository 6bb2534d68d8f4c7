// The runtime report's builders: the header and performance section, the host verdict, the system
// section with and without a facts provider, the live sections and the caller's native window, and
// the exact text of a report without a session.

#include "diagnostics/runtime_report.h"
#include "diagnostics/word_lists.h"
#include "shared/diagnostics/report_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane_diagnostic {
namespace {

// In order: the host was checked, rendering is allowed, the reason word, and the version, which
// the report writes as "30.1.2".
const HostFacts kAdmitted{true, true, "admitted_candidate", {30, 1, 2}};

// Installs a facts provider for one test and removes it afterwards.
class FactsProvider {
public:
    // The provider sits in one process-wide slot that the report builder reads, so the guard has
    // to be a named local that lives as long as the reports are being built.
    explicit FactsProvider(SystemFactsProvider provider) { systemFactsProvider().store(provider); }
    // Puts back null and not the earlier provider, so guards must not be nested: the inner one
    // would also remove the outer one's provider.
    ~FactsProvider() { systemFactsProvider().store(nullptr); }
};

TEST(RuntimeReport, TextWithoutASessionOrProviders) {
    // The expected text holds only while no provider is installed. An assertion stops the test
    // here, so a provider left behind by another test shows up as that and not as a long text
    // mismatch.
    ASSERT_EQ(systemFactsProvider().load(), nullptr);
    const std::string text = finishReport(commonReport(false, emptyPerfSnapshot(), kAdmitted), std::nullopt, nullptr);
    // One stage's lines, indented as they stand inside the performance section. The %s is swapped
    // by hand with replace below, so no printf-style formatting touches the text.
    const std::string stage = R"(        "max_ms": 0.0,
        "p50_ms": 0.0,
        "p95_ms": 0.0,
        "samples": 0,
        "stage": "%s",
        "total_samples": 0
)";
    std::string stages;
    for (const char* name : orvane::kPerfStageNames) {
        std::string s = stage;
        s.replace(s.find("%s"), 2, name);
        // Each stage after the first begins by closing the one before it. The last stage is closed
        // by the literal that follows `stages` in the expected text, so the separators come out
        // right for any non-zero number of stages.
        stages += (stages.empty() ? "      {\n" : "      },\n      {\n") + s;
    }
    // The whole text is compared, so a new key, a changed default or another indentation fails
    // here. Missing facts have three looks: zeros for numbers, "unknown" or "not_read" for words,
    // and -1 for the colour and format ids, where 0 could be a real code.
    EXPECT_EQ(text, R"({
  "build": "4.9.10-release-20261213-r01",
  "edition": "BEAUTY_FRAME_V489",
  "host": {
    "obs_version": "30.1.2",
    "reason": "admitted_candidate",
    "verdict": "admitted"
  },
  "kind": "obs_runtime",
  "partial": true,
  "performance": {
    "last_observed_render_path": "pending",
    "last_observed_sequence": 0,
    "sample_limit": 256,
    "scope": "OBS callback samples; not FPS, GPU time or visible output acceptance",
    "stages": [
)" + stages + R"(      }
    ]
  },
  "privacy": "fixed_states_and_numbers_only",
  "schema": 1,
  "session_available": false,
  "system": {
    "effect_prebuild": {
      "capture_effect_ms": 0,
      "orvane_effect_ms": 0,
      "phase": "none",
      "state": "not_run"
    },
    "gpu": {
      "dedicated_memory_mb": 0,
      "device_id": 0,
      "driver_version": [],
      "known": false,
      "model_name": "not_exported",
      "opengl_renderer": "unknown",
      "opengl_vendor": "unknown",
      "opengl_version": "unknown",
      "renderer": "not_read",
      "revision": 0,
      "subsystem_id": 0,
      "vendor_id": 0
    },
    "obs_outputs": {
      "recording": "unknown",
      "streaming": "unknown",
      "virtual_camera": "unknown"
    },
    "obs_video": {
      "canvas_height": 0,
      "canvas_width": 0,
      "color_format": "not_read",
      "color_format_id": -1,
      "color_range": "not_read",
      "color_range_id": -1,
      "color_space": "not_read",
      "color_space_id": -1,
      "fps_den": 0,
      "fps_num": 0,
      "known": false,
      "output_height": 0,
      "output_width": 0
    },
    "os": {
      "architecture": "unknown",
      "id": "unknown",
      "kernel_release": "unknown",
      "kernel_version": "unknown",
      "name": "unknown",
      "version_id": "unknown"
    },
    "windows": {
      "build": 0,
      "known": false,
      "major": 0,
      "minor": 0,
      "ubr": 0
    }
  }
})");
    // The text ends at the closing brace, so whoever writes it out decides about a final newline.
    EXPECT_NE(text.back(), '\n');
}

TEST(RuntimeReport, HostVerdictWords) {
    struct Case {
        HostFacts facts;
        const char* verdict;
        const char* reason;
        const char* version;
    };
    // The version is left empty when the host was not checked, even though 30.1.2 was passed in,
    // and also when all three parts are zero; 0.0.1 is enough to be written. The reason has to
    // match a listed word exactly: an empty string, a trailing space or a path becomes "UNKNOWN",
    // so free text does not reach the report.
    const Case cases[] = {
        {{false, false, "not_checked", {30, 1, 2}}, "not_checked", "not_checked", ""},
        {{true, false, "version_not_listed", {29, 0, 0}}, "rejected", "version_not_listed", "29.0.0"},
        {{true, true, "admitted_candidate", {0, 0, 0}}, "admitted", "admitted_candidate", ""},
        {{true, true, "", {0, 0, 1}}, "admitted", "UNKNOWN", "0.0.1"},
        {{true, false, "check_failed ", {1, 2, 3}}, "rejected", "UNKNOWN", "1.2.3"},
        {{true, false, "/home/someone", {1, 2, 3}}, "rejected", "UNKNOWN", "1.2.3"},
    };
    for (const Case& c : cases) {
        const nlohmann::json h = host(c.facts.checked, c.facts.renderAllowed, c.facts.reason, c.facts.version);
        EXPECT_EQ(h["verdict"], c.verdict) << c.facts.reason;
        EXPECT_EQ(h["reason"], c.reason) << c.facts.reason;
        EXPECT_EQ(h["obs_version"], c.version) << c.facts.reason;
    }
}

// A filled set of facts shared by two tests. Some fields are left at their defaults on purpose of
// the checks: the two middle driver parts appear as the zeros in [31,0,0,5]. Changing a value here
// changes the expected text in the provider test.
SystemFacts knownFacts() {
    SystemFacts f;
    f.osKnown = 1;
    f.osMajor = 6;
    f.osMinor = 1;
    f.osBuild = 22631;
    f.osRevision = 4;
    // Codes are turned into words by the report: renderer 1 reads "opengl".
    f.renderer = 1;
    f.adapterKnown = 1;
    f.vendorId = 0x10DE;
    f.deviceId = 0x2684;
    f.dedicatedMemoryMiB = 24564;
    f.driverKnown = 1;
    f.driverVersion[0] = 31;
    f.driverVersion[3] = 5;
    f.videoKnown = 1;
    f.canvasWidth = 1920;
    // Format 2 reads "nv12"; the next two codes read "709" and "partial".
    f.outputFormat = 2;
    f.colorSpace = 2;
    f.colorRange = 1;
    f.streaming = 1;
    // State 1 reads "prebuilt" and phase 2 reads "finished_loading".
    f.prebuildState = 1;
    f.prebuildPhase = 2;
    f.mainEffectMs = 180;
    f.osName = "Debian GNU/Linux 12 (bookworm)";
    f.osId = "debian";
    f.osVersionId = "12";
    f.kernelRelease = "6.1.0-18-amd64";
    f.kernelVersion = "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)";
    f.machine = "x86_64";
    f.glVendor = "Mesa";
    f.glRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
    f.glVersion = "4.5 (Core Profile) Mesa 22.3.6";
    return f;
}

TEST(RuntimeReport, SystemSectionFromTheProvider) {
    // Named, because an unnamed guard would be destroyed at the end of its own statement, before
    // the report asks for the facts.
    const FactsProvider provider([] { return knownFacts(); });
    const nlohmann::json system = commonReport(true, emptyPerfSnapshot(), kAdmitted)["system"];
    EXPECT_EQ(system["windows"].dump(), R"({"build":22631,"known":true,"major":6,"minor":1,"ubr":4})");
    EXPECT_EQ(system["gpu"]["renderer"], "opengl");
    EXPECT_EQ(system["gpu"]["vendor_id"], 0x10DEu);
    EXPECT_EQ(system["gpu"]["driver_version"].dump(), "[31,0,0,5]");
    EXPECT_EQ(system["gpu"]["opengl_vendor"], "Mesa");
    EXPECT_EQ(system["gpu"]["opengl_renderer"], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(system["gpu"]["opengl_version"], "4.5 (Core Profile) Mesa 22.3.6");
    // The raw strings use the delimiter j because the system name and the kernel version contain a
    // closing parenthesis followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(system["os"].dump(),
              R"j({"architecture":"x86_64","id":"debian","kernel_release":"6.1.0-18-amd64",)j"
              R"j("kernel_version":"#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)",)j"
              R"j("name":"Debian GNU/Linux 12 (bookworm)","version_id":"12"})j");
    EXPECT_EQ(system["obs_video"]["color_format"], "nv12");
    EXPECT_EQ(system["obs_video"]["color_space"], "709");
    EXPECT_EQ(system["obs_video"]["color_range"], "partial");
    EXPECT_EQ(system["obs_outputs"]["streaming"], "active");
    EXPECT_EQ(system["effect_prebuild"].dump(),
              R"({"capture_effect_ms":0,"orvane_effect_ms":180,"phase":"finished_loading","state":"prebuilt"})");
}

TEST(RuntimeReport, CodesOutsideTheirListsAreUnknownButIdsStayRaw) {
    // Starts from the valid facts and spoils only the codes, so each unknown word below can be
    // traced to one field.
    SystemFacts f = knownFacts();
    f.renderer = 3;
    f.outputFormat = 26;
    // The value is -2 because -1 is already the id written for a colour space that was not read.
    // The raw id stays in the report, so a code newer than the word list can still be identified.
    f.colorSpace = -2;
    f.colorRange = 3;
    f.recording = 4;
    f.prebuildState = 4;
    f.prebuildPhase = 3;
    const nlohmann::json s = systemSection(f);
    EXPECT_EQ(s["gpu"]["renderer"], kUnknownWord);
    EXPECT_EQ(s["obs_video"]["color_format"], kUnknownWord);
    EXPECT_EQ(s["obs_video"]["color_format_id"], 26);
    EXPECT_EQ(s["obs_video"]["color_space"], kUnknownWord);
    EXPECT_EQ(s["obs_video"]["color_space_id"], -2);
    EXPECT_EQ(s["obs_video"]["color_range"], kUnknownWord);
    EXPECT_EQ(s["obs_outputs"]["recording"], kUnknownWord);
    EXPECT_EQ(s["effect_prebuild"]["state"], kUnknownWord);
    EXPECT_EQ(s["effect_prebuild"]["phase"], kUnknownWord);

    // Only the flags are cleared; the numbers stay in place. The builder therefore has to look at
    // the flags: vendor 0x10DE turns into 0, the driver version into an empty list, and colour
    // space -2 from "UNKNOWN"-style wording into "not_read".
    f.adapterKnown = 0;
    f.driverKnown = 0;
    f.osKnown = 0;
    f.videoKnown = 0;
    const nlohmann::json unknown = systemSection(f);
    EXPECT_EQ(unknown["gpu"]["vendor_id"], 0u) << "adapter numbers only when the adapter was read";
    EXPECT_EQ(unknown["gpu"]["driver_version"].dump(), "[]");
    EXPECT_EQ(unknown["windows"]["build"], 0u);
    EXPECT_EQ(unknown["obs_video"]["color_space"], "not_read");
    EXPECT_EQ(unknown["obs_video"]["canvas_width"], 1920u) << "sizes are written as they stand";
}

TEST(RuntimeReport, PerformanceOfALiveSnapshot) {
    orvane::PerfSnapshot perf;
    perf.busy = false;
    perf.sequence = 12;
    perf.path = 1;
    // The order is samples, total, p50, p95, max. Index 2 is the stage named "update"; 3 samples
    // in the window out of 40 in total shows that the two counts are reported separately.
    perf.stages[2] = {3, 40, 1.5, 2.25, 3.0};
    const nlohmann::json header = report(true, perf);
    EXPECT_FALSE(header["partial"]);
    EXPECT_EQ(header["performance"]["last_observed_render_path"], "graded");
    EXPECT_EQ(header["performance"]["last_observed_sequence"], 12u);
    EXPECT_EQ(header["performance"]["stages"][2].dump(),
              R"({"max_ms":3.0,"p50_ms":1.5,"p95_ms":2.25,"samples":3,"stage":"update","total_samples":40})");

    // The stage filled above is left in place, so the zero total below proves that the builder
    // itself withholds the numbers. Sequence and path do not depend on the recorder's lock and are
    // still reported.
    perf.busy = true; // a busy recorder: partial, and no stage numbers even if some were filled
    const nlohmann::json busy = report(true, perf);
    EXPECT_TRUE(busy["partial"]);
    EXPECT_EQ(busy["performance"]["stages"][2]["total_samples"], 0u);
    EXPECT_EQ(busy["performance"]["last_observed_sequence"], 12u);
}

TEST(RuntimeReport, LiveSectionsAndTheNativeWindow) {
    // The four members land in the report by position: face_beauty, render_diagnostics,
    // face_timing, render_context. The different keys a to d make a swap visible.
    LiveSections live{{{"a", 1}}, {{"b", 2}}, {{"c", 3}}, {{"d", 4}}};
    const nlohmann::json window = {{"corner_mode", "system_default"}, {"corner_result", 0u}};
    // The finished text is parsed again, so the checks see what a reader of the report would see,
    // including the native window unchanged.
    const nlohmann::json j =
        nlohmann::json::parse(finishReport(commonReport(true, emptyPerfSnapshot(), kAdmitted), live, window));
    EXPECT_EQ(j["face_beauty"]["a"], 1);
    EXPECT_EQ(j["render_diagnostics"]["b"], 2);
    EXPECT_EQ(j["face_timing"]["c"], 3);
    EXPECT_EQ(j["render_context"]["d"], 4);
    EXPECT_EQ(j["native_window"], window);

    // With no live sections and a null window the keys are absent, not present with a null value.
    const nlohmann::json plain =
        nlohmann::json::parse(finishReport(commonReport(true, emptyPerfSnapshot(), kAdmitted), std::nullopt, nullptr));
    EXPECT_FALSE(plain.contains("native_window"));
    EXPECT_FALSE(plain.contains("face_beauty"));
}

TEST(RuntimeReport, NonAsciiIsWrittenAsUtf8AndInvalidUtf8Throws) {
    const std::string text = finishReport(commonReport(true, emptyPerfSnapshot(), kAdmitted), std::nullopt, "诊断");
    EXPECT_NE(text.find("\"native_window\": \"诊断\""), std::string::npos);
    // The byte 0xff cannot occur in UTF-8. The json library's strict dump throws on it, and
    // finishReport lets the exception through, so a caller passing outside text has to be ready to
    // catch it.
    EXPECT_THROW(finishReport(commonReport(true, emptyPerfSnapshot(), kAdmitted), std::nullopt, "\xff\xfe"),
                 nlohmann::json::type_error);
}

TEST(ReportFileName, PadsEachNumberButWritesLongerOnesWhole) {
    // The year is padded to four digits and the other numbers to two. These are minimum widths:
    // 12026 and month 100 are written whole, year 7 becomes 0007, and nothing checks that the date
    // exists, as second 60 and day 0 show.
    EXPECT_EQ(fileName("运行诊断", {2026, 1, 3, 7, 5, 9}), "Orvane_运行诊断_2026-01-03_07-05-09.json");
    EXPECT_EQ(fileName("安装诊断", {12026, 12, 31, 23, 59, 60}), "Orvane_安装诊断_12026-12-31_23-59-60.json");
    EXPECT_EQ(fileName("x", {7, 100, 0, 0, 0, 0}), "Orvane_x_0007-100-00_00-00-00.json");
}

} // namespace
} // namespace orvane_diagnostic
