// Runs Debian's OBS application headless and tells why it did not load its scene collection.
#include "obs_application_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace orvane::test {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The newest log file OBS wrote in this home ("" while there is none).
std::string obsLog(const fs::path& home) {
    std::error_code error;
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(home / ".config/obs-studio/logs", error))
        if (newest.empty() || entry.path().filename() > newest.filename())
            newest = entry.path();
    return newest.empty() ? std::string() : fileText(newest);
}

std::string firstLine(const std::string& text) {
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? "unknown" : line;
}

std::string lastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string last;
    for (size_t k = lines.size() > count ? lines.size() - count : 0; k < lines.size(); ++k)
        last += lines[k] + "\n";
    return last;
}

// A module built with AddressSanitizer needs its runtime loaded first in the process that loads
// it: OBS gets the runtime this test program runs with (none in a plain build).
std::string sanitizerPreload() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t path = line.find('/');
        if (path != std::string::npos && line.find("/libasan.so", path) != std::string::npos)
            return "LD_PRELOAD='" + line.substr(path) + "' ASAN_OPTIONS=\"${ASAN_OPTIONS:-detect_leaks=0}\" ";
    }
    return "";
}

// The names of the top-level windows on the run's X server (a question OBS waits on shows here).
std::string windowNames(const fs::path& home) {
    std::ifstream where(home / "obs-display");
    std::string display, authority;
    if (!(where >> display >> authority))
        return "(the X server did not start)";
    const std::string command =
        "DISPLAY='" + display + "' XAUTHORITY='" + authority + "' xwininfo -root -children 2>&1";
    std::string names;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) {
            const std::string line = buffer.data();
            const size_t open = line.find('"');
            const size_t close = line.find('"', open + 1);
            if (open != std::string::npos && close != std::string::npos && close > open + 1)
                names += (names.empty() ? "" : ", ") + line.substr(open, close - open + 1);
        }
        ::pclose(pipe);
    }
    return names.empty() ? "(none)" : names;
}

bool ended(pid_t runner, int& status) {
    return ::waitpid(runner, &status, WNOHANG) == runner;
}

} // namespace

ObsApplicationRun runObsApplication(const fs::path& home, const std::string& collection, std::chrono::seconds budget) {
    // --multi: OBS otherwise stops before its log at the question whether to start while another
    // OBS of the same user runs (any OBS of the machine's user, whatever its home or X server).
    const std::string script = "export HOME='" + home.string() +
                               "'; echo \"$DISPLAY $XAUTHORITY\" > \"$HOME/obs-display\"; " + sanitizerPreload() +
                               "obs --multi --collection '" + collection + "' --profile '" + collection +
                               "' --minimize-to-tray > \"$HOME/obs-output.txt\" 2>&1 & echo $! > \"$HOME/obs.pid\"; "
                               "wait $!; echo $? > \"$HOME/obs-status\"";
    const std::string runnerOutput = (home / "xvfb-run-output.txt").string();
    const pid_t runner = ::fork();
    if (runner == 0) {
        ::setpgid(0, 0);
        const int output = ::open(runnerOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output >= 0) {
            ::dup2(output, 1);
            ::dup2(output, 2);
        }
        ::execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "bash", "-c", script.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }

    const Clock::time_point start = Clock::now();
    ObsApplicationRun run;
    int status = 0;
    bool runnerEnded = runner < 0;
    while (!runnerEnded && Clock::now() - start < budget) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.log = obsLog(home);
        // OBS clears its scene data once before it loads the collection: only the loaded scene, or
        // OBS having ended, ends the wait.
        if (run.log.find("Switched to scene") != std::string::npos)
            break;
        if (run.log.find("Loaded scenes:") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            break;
        }
        runnerEnded = ended(runner, status);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    run.log = obsLog(home);
    if (run.log.find("Loaded scenes:") == std::string::npos) {
        std::ostringstream why;
        if (runner < 0)
            why << "OBS could not be started (no process for xvfb-run)";
        else if (runnerEnded)
            why << "OBS ended after " << waited << " s before it loaded the scene collection (its exit status "
                << firstLine(fileText(home / "obs-status")) << ", xvfb-run's "
                << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ")";
        else if (run.log.empty())
            why << "OBS wrote no log within " << waited
                << " s: it waits before its log (a question window?); its windows: " << windowNames(home);
        else
            why << "OBS did not load the scene collection within " << waited
                << " s; its windows: " << windowNames(home);
        why << "\nxvfb-run said:\n" << lastLines(fileText(runnerOutput), 10) << "\nOBS's output ends:\n"
            << lastLines(fileText(home / "obs-output.txt"), 20);
        run.trouble = why.str();
    }

    if (runner > 0 && !runnerEnded) {
        std::ifstream pidFile(home / "obs.pid");
        pid_t obs = 0;
        if (pidFile >> obs && obs > 0)
            ::kill(obs, SIGTERM);
        for (int i = 0; i < 100 && !(runnerEnded = ended(runner, status)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!runnerEnded && obs > 0)
            ::kill(obs, SIGKILL);
        for (int i = 0; i < 100 && !(runnerEnded = ended(runner, status)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!runnerEnded) {
            // xvfb-run itself hangs: its whole process group goes (it started in one of its own).
            ::kill(-runner, SIGKILL);
            ::waitpid(runner, &status, 0);
        }
    }
    run.log = obsLog(home);
    return run;
}

} // namespace orvane::test
