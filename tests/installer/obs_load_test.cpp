// The real check of an install: into a scratch home, the installer puts this build's payload for
// Debian's OBS; that OBS application, started headless on a virtual X server beside whatever other
// OBS runs on the machine, loads the module and creates its filter (or the test says plainly why
// OBS did not start); after the uninstall no file of the installation is left where OBS looks.
#include "installer/discovery.h"
#include "installer/setup_state.h"

#include "built_payload.h"
#include "obs_application_run.h"
#include "scratch_folder.h"
#include "setup_fixture.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// OBS's settings for a quiet start: no first-run wizard, a small canvas and a scene whose only
// source carries the filter.
void writeObsSettings(const fs::path& config) {
    writeText(config / "global.ini", "[General]\nFirstRun=true\nLastVersion=486539266\n[Basic]\nProfile=Check\n"
                                     "ProfileDir=Check\nSceneCollection=Check\nSceneCollectionFile=Check\n");
    writeText(config / "basic/profiles/Check/basic.ini",
              "[General]\nName=Check\n[Video]\nBaseCX=320\nBaseCY=180\nOutputCX=320\nOutputCY=180\nFPSType=0\n"
              "FPSCommon=30\n");
    writeText(config / "basic/scenes/Check.json", R"({"name":"Check","current_scene":"Scene",
"current_program_scene":"Scene","scene_order":[{"name":"Scene"}],"sources":[
{"id":"color_source","versioned_id":"color_source_v3","name":"colour","settings":{"width":320,"height":180},
 "filters":[{"id":"orvane_prismo_native_filter","versioned_id":"orvane_prismo_native_filter","name":"Prismo",
 "enabled":true,"settings":{}}]},
{"id":"scene","versioned_id":"scene","name":"Scene","settings":{"id_counter":1,
 "items":[{"name":"colour","id":1,"visible":true}]}}]})");
}

TEST(ObsApplication, LoadsTheInstalledModuleAndItsFilter) {
    if (!systemObsInstalled() || !onPath("xvfb-run") || !onPath("obs"))
        GTEST_SKIP() << "Debian's OBS application or xvfb-run is not installed";
    ScratchFolder scratch;
    const fs::path home = scratch.path();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    writeObsSettings(home / ".config/obs-studio");

    ScriptedWindow window;
    Environment env;
    env.systemFolders = {"/usr"};
    // A process table of the test's own, empty: other OBS on the machine (a developer's, another
    // suite's) are none of this installation's business.
    env.procRoot = home / "proc";
    fs::create_directories(env.procRoot);
    orvane_setup::Setup setup(env);
    setup.window = &window;
    setup.resource = [](uint32_t id) {
        for (size_t row = 0; row < orvane_install::targets.size(); ++row)
            if (orvane_install::targets[row].resourceId == id)
                return builtPayload()[row];
        return std::vector<uint8_t>{};
    };
    setup.probeRuntime = [] { return RuntimeProbe{0, "5.15.13.0", ""}; };
    refreshDiscovery(setup);
    ASSERT_EQ(setup.selectedExe, "/usr/bin/obs") << setup.statusText();
    runOperation(setup, false);
    ASSERT_TRUE(setup.statusText().starts_with("安装完成")) << setup.statusText();

    // OBS starts in seconds; the long budget is for a machine under load (a sanitizer build, a
    // suite running in parallel) and is only used up when OBS never gets there.
    const ObsApplicationRun run = runObsApplication(home, "Check", std::chrono::seconds(200));
    EXPECT_EQ(run.trouble, "") << run.log;
    if (run.trouble.empty()) {
        const std::string& log = run.log;
        EXPECT_NE(log.find("orvane-prismo"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to load 'orvane-prismo'"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to create source 'Prismo'"), std::string::npos) << log;
        EXPECT_EQ(log.find("set to invalid size"), std::string::npos) << "the renderer found an unset value\n" << log;
    }

    refreshDiscovery(setup);
    window.answer(true);
    runOperation(setup, true);
    ASSERT_TRUE(setup.statusText().starts_with("已移除自有插件")) << setup.statusText();
    const fs::path root = orvane_standard::installRoot();
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        const std::string relative = entry.path().lexically_relative(root).string();
        EXPECT_TRUE(relative.starts_with("orvane-color-backup-") || entry.is_directory()) << relative;
    }
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
}

} // namespace
