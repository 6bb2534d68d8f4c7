#pragma once
// Fixtures of the installer's tests: a machine in a scratch folder (a home with its configuration
// and state folders, a stand-in /proc, a package database), fake OBS installations made from
// copies of this machine's OBS files, a window whose questions are scripted, and a Setup wired to
// all of it with the small stand-in payload.

#include "installer/setup_state.h"
#include "scratch_folder.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::test {

// Whether this machine has Debian's OBS to copy from.
bool systemObsInstalled();

class ScriptedWindow : public orvane_setup::WindowLink {
public:
    void post(orvane_setup::Message message) override;
    bool confirm(const std::string& question, const std::string& button, int kind) override;

    void answer(bool yes);
    // Run on the posting thread after each post (the worker's own, for the worker's posts).
    std::function<void(orvane_setup::Message)> onPost;
    struct Question {
        std::string text, button;
        int kind = 0;
    };
    std::vector<Question> questions() const;
    size_t posted(orvane_setup::Message message) const;

private:
    mutable std::mutex mutex_;
    std::deque<bool> answers_;
    std::vector<Question> questions_;
    std::vector<orvane_setup::Message> posts_;
};

class SetupMachine {
public:
    SetupMachine(); // points XDG_CONFIG_HOME and XDG_STATE_HOME into the scratch folder
    ~SetupMachine();
    SetupMachine(const SetupMachine&) = delete;
    SetupMachine& operator=(const SetupMachine&) = delete;

    ScratchFolder scratch;
    std::filesystem::path proc, database, standardRoot;
    orvane_setup::Environment env;

    // A copy of the system's OBS under scratch/<name> with the Debian layout, listed in the
    // package database. Returns its installation folder.
    std::filesystem::path addObs(const std::string& name);
    // The version all installed OBS packages report ("29.0.2+dfsg-1+b1" to start with).
    void setObsVersion(const std::string& debianVersion);
    // A process named "obs" in the stand-in /proc, and its removal.
    void startObs(int pid, const std::filesystem::path& program, const std::string& arguments = "");
    void stopObs(int pid);

    // A Setup over this machine with the scripted window and the stand-in payload.
    std::unique_ptr<orvane_setup::Setup> setup(ScriptedWindow* window);

private:
    std::vector<std::filesystem::path> installs_;
    void writeDigests();
};

// Runs an operation on the Setup's worker and waits until the window side has joined it.
void runOperation(orvane_setup::Setup& setup, bool uninstall);

// The (stage, outcome) pairs of the event log, in order.
std::vector<std::pair<uint32_t, uint32_t>> stagesOf(const orvane_setup::Setup& setup);

// What a streamer's use leaves in the configuration folder: the panel's cache, filled (a trace of
// the installation), and a streamer profile (the streamer's own data).
struct UseLeftovers {
    std::filesystem::path cache, ownData;
};
UseLeftovers leaveUseLeftovers(const std::filesystem::path& configHome);

} // namespace orvane::test
