// A stand-in maintenance program for the watch tests. Called as
//   fake_maintenance --uninstall ROOT --ready-event NAME
// it runs the steps of ROOT/script, one a line: "signal" (sets the ready flag), "wait" (until
// ROOT/go exists), "exit N", "kill" (dies by a signal). It also records its arguments and working
// folder in ROOT/seen.
#include "shared/maintenance/ready_event.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--uninstall" || std::string(argv[3]) != "--ready-event")
        return 64;
    const std::filesystem::path root = argv[2];
    {
        // Descriptors beyond the standard three that reached this program (the listing's own
        // descriptor is the lowest free one, 3).
        int inherited = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            inherited += std::stoi(entry.path().filename().string()) > 3 ? 1 : 0;
        std::ofstream seen(root / "seen");
        for (int i = 0; i < argc; ++i)
            seen << argv[i] << "\n";
        seen << std::filesystem::current_path().string() << "\n";
        seen << "inherited " << inherited << "\n";
    }
    std::ifstream script(root / "script");
    for (std::string step; std::getline(script, step);) {
        if (step == "signal") {
            if (!orvane_maintenance::signalReadyEvent(argv[4]))
                return 65;
        } else if (step == "wait") {
            for (int i = 0; i < 6000 && !std::filesystem::exists(root / "go"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (step.rfind("exit ", 0) == 0) {
            return std::stoi(step.substr(5));
        } else if (step == "kill") {
            ::raise(SIGKILL);
        }
    }
    return 0;
}
