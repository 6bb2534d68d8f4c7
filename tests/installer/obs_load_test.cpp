// The real check of an install: into a scratch home, the installer puts this build's payload for
// Debian's OBS; that OBS application, started headless on a virtual X server, loads the module and
// creates its filter; after the uninstall no file of the installation is left where OBS looks.
#include "installer/discovery.h"
#include "installer/setup_state.h"

#include "built_payload.h"
#include "scratch_folder.h"
#include "setup_fixture.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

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

// Starts OBS on its own virtual X server, waits until its log shows the scene loaded (at most
// 90 s), stops it and returns the log.
std::string runObs(const fs::path& home) {
    const fs::path pidFile = home / "obs.pid";
    const pid_t runner = fork();
    if (runner == 0) {
        setpgid(0, 0);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "bash", "-c",
               "obs --collection Check --profile Check --minimize-to-tray >/dev/null 2>&1 & echo $! > "
               "\"$HOME/obs.pid\"; wait",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    const fs::path logs = home / ".config/obs-studio/logs";
    std::string log;
    for (int i = 0; i < 900; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(logs, error))
            log = readText(entry.path());
        // OBS clears its scene data once before it loads the collection: only the loaded scene, or
        // OBS having ended, ends the wait.
        if (log.find("Switched to scene") != std::string::npos || waitpid(runner, nullptr, WNOHANG) != 0)
            break;
        if (log.find("Loaded scenes:") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            break;
        }
    }
    std::ifstream pid(pidFile);
    pid_t obs = 0;
    if (pid >> obs && obs > 0)
        kill(obs, SIGTERM);
    for (int i = 0; i < 100 && waitpid(runner, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(runner, nullptr, WNOHANG) == 0) {
        if (obs > 0)
            kill(obs, SIGKILL);
        waitpid(runner, nullptr, 0);
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logs, error))
        log = readText(entry.path());
    return log;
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

    const std::string log = runObs(home);
    EXPECT_NE(log.find("orvane-prismo"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to load 'orvane-prismo'"), std::string::npos) << log;
    EXPECT_EQ(log.find("Failed to create source 'Prismo'"), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded scenes:"), std::string::npos) << log;
    EXPECT_EQ(log.find("set to invalid size"), std::string::npos) << "the renderer found an unset value\n" << log;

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
