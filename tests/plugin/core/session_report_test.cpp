// The runtime diagnostics report of a real filter inside the headless OBS: a live session with
// all four sections, a removed one and none, the builders that never wait for a held lock, and a
// report that carries no path, user or source name.

#include "core_fixture.h"

#include "core/session/session.h"
#include "core/session/session_report.h"
#include "diagnostics/perf_diagnostics.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace orvane {

// Hands out the recorder's own mutex_ by reference, so a test can hold the very lock that the
// performance section needs. It sits outside the unnamed namespace, where its name is the same in
// each translation unit.
struct PerfDiagnosticsProbe {
    static std::mutex& mutex(PerfDiagnostics& perf) { return perf.mutex_; }
};

namespace {

using namespace orvane::test;

// Holds a mutex on another thread for the scope, as an edit or the render road would.
class HeldElsewhere {
public:
    // Returns only once the other thread owns the mutex, because it waits on locked_. The lock has
    // to belong to another thread: trying a std::mutex that the calling thread already owns is
    // undefined behaviour, so a test cannot simply lock it itself and then build the report.
    explicit HeldElsewhere(std::mutex& m)
        : thread_([this, &m] {
              const std::lock_guard lock(m);
              locked_.set_value();
              release_.get_future().wait();
          }) {
        locked_.get_future().wait();
    }
    // The order matters: the thread sleeps on release_ while it holds the lock, so joining first
    // would hang. After the join the mutex is free again.
    ~HeldElsewhere() {
        release_.set_value();
        thread_.join();
    }

private:
    // Members are built in declaration order, so both promises exist before thread_ starts and
    // uses them through this. Keep the thread last.
    std::promise<void> locked_, release_;
    std::thread thread_;
};

class SessionReport : public ::testing::Test {
protected:
    // One frame is drawn here so that the session has something to report; the live test counts on
    // a sequence of at least 1.
    void SetUp() override {
        loadPluginInProcess();
        picture = std::make_unique<FilterOnPicture>();
        session = picture->object()->session;
        ASSERT_TRUE(session->bindParent());
        ObsHost::instance().render(picture->source, 8, 8);
    }
    // The report comes back as text, and parse throws on malformed JSON, which fails the calling
    // test. The default window is a JSON null, meaning no native window was handed over.
    nlohmann::json reportOf(const std::shared_ptr<Session>& s, nlohmann::json window = nullptr) {
        return nlohmann::json::parse(orvane_diagnostic::runtimeReport(s, std::move(window)));
    }

    std::unique_ptr<FilterOnPicture> picture;
    std::shared_ptr<Session> session;
};

TEST_F(SessionReport, ALiveSessionHasEverySection) {
    const nlohmann::json report = reportOf(session);
    EXPECT_EQ(report["kind"], "obs_runtime");
    EXPECT_EQ(report["session_available"], true);
    EXPECT_EQ(report["partial"], false);
    EXPECT_EQ(report["render_diagnostics"]["controls_state"], "available");
    // Compared with the session's own value instead of a literal, so the check does not depend on
    // the size of the fixture's picture.
    EXPECT_EQ(report["render_diagnostics"]["source_width"], session->render.sourceWidth.load());
    EXPECT_TRUE(report["render_diagnostics"]["controls"].contains("enabled"));
    EXPECT_TRUE(report["render_diagnostics"].contains("uniforms"));
    EXPECT_EQ(report["render_context"]["known"], true) << "the module's notice provider is installed";
    EXPECT_EQ(report["render_context"]["layers_on_source"], 1u);
    EXPECT_EQ(report["face_timing"]["schema"], 1);
    EXPECT_EQ(report["face_beauty"]["max_faces"], 10u);
    EXPECT_EQ(report["system"]["gpu"]["renderer"], "opengl");
    EXPECT_EQ(report["system"]["obs_video"]["known"], true);
    EXPECT_GE(report["performance"]["last_observed_sequence"].get<uint64_t>(), 1u);
    // Stages are found by position. Checking the name at index 2 guards the sample counts read
    // from the same index here and in the held-lock test.
    EXPECT_EQ(report["performance"]["stages"][2]["stage"], "update");
    EXPECT_GE(report["performance"]["stages"][2]["total_samples"].get<uint64_t>(), 1u) << "update ran";
    EXPECT_FALSE(report.contains("native_window"));
}

// The machine's own facts: the distribution as its os-release file names it, the running
// kernel, and the adapter and driver of OBS's OpenGL context.
TEST_F(SessionReport, SystemNamesTheOperatingSystemKernelAdapterAndDriver) {
    const nlohmann::json system = reportOf(session)["system"];
    // The expected kernel values come from uname at run time, so the test holds on whichever
    // machine runs it.
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(system["os"]["kernel_release"], names.release);
    EXPECT_EQ(system["os"]["architecture"], names.machine);
    std::ifstream osRelease("/etc/os-release");
    std::string line;
    bool debian12 = false;
    // If the file cannot be opened the loop ends at once, debian12 stays false and the
    // distribution checks are skipped. The match is on the whole line, quotes included.
    while (std::getline(osRelease, line))
        debian12 = debian12 || line == "VERSION_ID=\"12\"";
    if (debian12) {
        EXPECT_EQ(system["os"]["id"], "debian");
        EXPECT_EQ(system["os"]["version_id"], "12");
        EXPECT_NE(system["os"]["name"].get<std::string>().find("Debian GNU/Linux 12"), std::string::npos)
            << system["os"]["name"];
    }
    for (const char* key : {"opengl_vendor", "opengl_renderer", "opengl_version"}) {
        const std::string text = system["gpu"][key].get<std::string>();
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text, "unknown") << key << ": read inside OBS's graphics context";
    }
    EXPECT_NE(system["gpu"]["opengl_version"].get<std::string>().find("Mesa"), std::string::npos)
        << "the headless host draws with Mesa, whose version the string carries";
    // The windows block is present here too, marked as not known, so a reader of the report finds
    // the key on either platform.
    EXPECT_EQ(system["windows"]["known"], false);
    std::printf("[ system   ] %s\n[ system   ] %s\n", system["os"].dump().c_str(), system["gpu"].dump().c_str());
}

TEST_F(SessionReport, RemovedOrMissingSessionsHaveOnlyTheCommonPart) {
    const nlohmann::json none = reportOf(nullptr);
    // The shared pointer stays non-null after this, so the second report takes the path of a
    // session that exists but is no longer available. Both reports must look alike.
    session->invalidate();
    const nlohmann::json removed = reportOf(session);
    for (const nlohmann::json& report : {none, removed}) {
        EXPECT_EQ(report["session_available"], false);
        EXPECT_EQ(report["partial"], true);
        // SetUp has drawn a frame, yet the removed session reports the same pending path and zero
        // sequence as no session at all: earlier measurements are not carried over.
        EXPECT_EQ(report["performance"]["last_observed_render_path"], "pending");
        EXPECT_EQ(report["performance"]["last_observed_sequence"], 0u);
        for (const char* section : {"face_beauty", "face_timing", "render_context", "render_diagnostics"})
            EXPECT_FALSE(report.contains(section)) << section;
        EXPECT_TRUE(report.contains("host"));
        EXPECT_TRUE(report.contains("system"));
    }
    // Asked directly, because the report leaves this section out for a removed session.
    EXPECT_EQ(render_diagnostics::snapshot(*session)["controls_state"], "session_removed");
}

TEST_F(SessionReport, HeldLocksMakeItPartialInsteadOfWaiting) {
    {
        // Each lock is held in its own block, so only one is taken at a time. A builder that
        // waited would hang here, as the lock is released only when the block ends.
        const HeldElsewhere held(session->mutex);
        const nlohmann::json report = reportOf(session);
        EXPECT_EQ(report["render_diagnostics"]["controls_state"], "busy_retry_export");
        EXPECT_EQ(report["render_diagnostics"]["partial"], true);
        EXPECT_FALSE(report["render_diagnostics"].contains("controls"));
    }
    {
        const HeldElsewhere held(PerfDiagnosticsProbe::mutex(session->perf));
        const nlohmann::json report = reportOf(session);
        EXPECT_EQ(report["partial"], true);
        EXPECT_EQ(report["session_available"], true);
        // The live test finds at least one update sample at this index; zero shows that the
        // section fell back to empty values.
        EXPECT_EQ(report["performance"]["stages"][2]["total_samples"], 0u);
    }
}

TEST_F(SessionReport, CarriesNoPathUserOrSourceName) {
    const std::string marker = "MarkerUser7f3a";
    const char* home = std::getenv("HOME");
    // Copied before setenv runs, since changing the environment may invalidate the pointer that
    // getenv returned.
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", ("/home/" + marker).c_str(), 1);
    ::setenv("USER", marker.c_str(), 1);
    ::setenv("LOGNAME", marker.c_str(), 1);
    obs_source_set_name(picture->source, ("source " + marker).c_str());
    obs_source_set_name(picture->filter, ("filter " + marker).c_str());
    ObsHost::instance().render(picture->source, 8, 8);
    const std::string text = orvane_diagnostic::runtimeReport(session);
    ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(text.find(marker), std::string::npos);
    EXPECT_EQ(text.find("/home"), std::string::npos);
    // Searching for an empty string succeeds at position 0 and would fail this check, so a control
    // character stands in when HOME was empty. JSON output escapes such characters, so the raw
    // byte cannot occur in the text.
    EXPECT_EQ(text.find(savedHome.empty() ? "\x01" : savedHome), std::string::npos);
}

TEST_F(SessionReport, TheNativeWindowIsCopiedWhole) {
    const nlohmann::json window = {{"corner_mode", "round_mask_region"}, {"corner_result", 3u}};
    EXPECT_EQ(reportOf(session, window)["native_window"], window);
}

} // namespace
} // namespace orvane
