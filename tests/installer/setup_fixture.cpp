// The installer tests' machine, fake OBS installations and scripted window.
#include "setup_fixture.h"

#include "built_payload.h"
#include "installer/host_paths.h"
#include "maintenance/care/care_texts.h"
#include "shared/maintenance/installation_traces.h"
#include "shared/host/disk_facts.h"
#include "shared/host/elf_image.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace orvane::test {

namespace fs = std::filesystem;
using namespace orvane_host;

namespace {

// Gives the digest as lower-case hex, the high half of each byte first, so a byte 0xAF becomes
// "af". This is the form dpkg's md5sums files use, which writeDigests imitates.
std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i)
        out += std::string{hex[digest[i] >> 4], hex[digest[i] & 15]};
    return out;
}

// The program is a plain file in the copy, while the other two roles are reached through symlinks,
// so those are resolved to the file behind the link. fs::canonical throws if that file is missing.
fs::path realFile(const fs::path& folder, Role role) {
    return role == kProgram ? roleEntry(folder, role) : fs::canonical(roleEntry(folder, role));
}

} // namespace

// Tests that call addObs need all three files. The error_code overload makes a path that can't be
// examined count as absent instead of throwing.
bool systemObsInstalled() {
    std::error_code error;
    for (Role role = 0; role < 3; ++role)
        if (!fs::exists(roleEntry("/usr", role), error))
            return false;
    return true;
}

// The lock ends before onPost runs, because the mutex is not recursive and a callback that calls
// answer() or posted() would otherwise deadlock. The message is already counted by then.
void ScriptedWindow::post(orvane_setup::Message message) {
    {
        std::lock_guard lock(mutex_);
        posts_.push_back(message);
    }
    if (onPost)
        onPost(message);
}

// Each question is recorded, even one without a scripted answer, which gets "no". Answers are used
// up in the order given: after answer(true) and answer(false), three questions get yes, no, no.
bool ScriptedWindow::confirm(const std::string& question, const std::string& button, int kind) {
    std::lock_guard lock(mutex_);
    questions_.push_back({question, button, kind});
    if (answers_.empty())
        return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

void ScriptedWindow::answer(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
}

// Returns a copy made under the lock, so a test can read it while the worker goes on asking.
std::vector<ScriptedWindow::Question> ScriptedWindow::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

size_t ScriptedWindow::posted(orvane_setup::Message message) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(posts_.begin(), posts_.end(), message));
}

// The environment variables belong to the whole process, so two machines must not be alive at
// once: the first one destroyed would unset them for the other.
SetupMachine::SetupMachine() {
    proc = scratch / "proc";
    database = scratch / "dpkg";
    fs::create_directories(proc);
    fs::create_directories(database / "info");
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
    // Asked for only after both variables point into the scratch folder.
    standardRoot = orvane_standard::installRoot();
    env.procRoot = proc;
    env.packageDatabase = database;
    env.systemFolders = {};
    // Needs the database folder created above, since an ofstream makes no folders.
    setObsVersion("29.0.2+dfsg-1+b1");
}

SetupMachine::~SetupMachine() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_STATE_HOME");
}

// Needs the system's OBS, and a new name on each call, because copy_file throws when the target
// exists.
fs::path SetupMachine::addObs(const std::string& name) {
    const fs::path folder = scratch / name;
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "lib/x86_64-linux-gnu");
    fs::copy_file(roleEntry("/usr", kProgram), roleEntry(folder, kProgram));
    for (Role role = 1; role < 3; ++role) {
        const fs::path real = fs::canonical(roleEntry("/usr", role));
        fs::copy_file(real, folder / "lib/x86_64-linux-gnu" / real.filename());
        // The target is a bare file name, so the link resolves inside the copy and never leads
        // back to the system's library.
        fs::create_symlink(real.filename(), roleEntry(folder, role));
    }
    installs_.push_back(folder);
    // Comes after the push_back, because the digests are written from installs_.
    writeDigests();
    return folder;
}

// Replaces the whole status file. The blank line after each entry is what separates packages in
// dpkg's format.
void SetupMachine::setObsVersion(const std::string& version) {
    std::ofstream status(database / "status", std::ios::trunc);
    for (const char* package : {"obs-studio", "libobs0"})
        status << "Package: " << package << "\nStatus: install ok installed\nArchitecture: amd64\nVersion: " << version
               << "\n\n";
}

// Rewrites both lists from the files as they are now. A file changed after the last addObs no
// longer matches its digest, but another addObs would record the changed content as the packaged
// one.
void SetupMachine::writeDigests() {
    std::ofstream program(database / "info/obs-studio.md5sums", std::ios::trunc);
    std::ofstream library(database / "info/libobs0:amd64.md5sums", std::ios::trunc);
    for (const fs::path& folder : installs_) {
        // dpkg lists paths without the leading slash, so substr(1) turns "/tmp/x/bin/obs" into
        // "tmp/x/bin/obs".
        program << md5Hex(readText(realFile(folder, kProgram))) << "  " << realFile(folder, kProgram).string().substr(1)
                << "\n";
        for (Role role = 1; role < 3; ++role)
            library << md5Hex(readText(realFile(folder, role))) << "  " << realFile(folder, role).string().substr(1)
                    << "\n";
    }
}

// As in the real /proc, every argument in cmdline ends with a NUL byte. The arguments string is
// added as one single argument, spaces included. A pid already started must be stopped first, or
// creating the exe link throws.
void SetupMachine::startObs(int pid, const fs::path& program, const std::string& arguments) {
    const fs::path entry = proc / std::to_string(pid);
    fs::create_directories(entry);
    writeText(entry / "comm", "obs\n");
    std::string line = program.string();
    line += '\0';
    if (!arguments.empty())
        line += arguments + '\0';
    writeText(entry / "cmdline", line);
    fs::create_symlink(program, entry / "exe");
}

void SetupMachine::stopObs(int pid) {
    fs::remove_all(proc / std::to_string(pid));
}

// The window is kept as a plain pointer and must outlive the returned Setup. The short polls keep
// tests from waiting at normal speed.
std::unique_ptr<orvane_setup::Setup> SetupMachine::setup(ScriptedWindow* window) {
    auto setup = std::make_unique<orvane_setup::Setup>(env);
    setup->window = window;
    setup->obsPoll = std::chrono::milliseconds(5);
    setup->promptPoll = std::chrono::milliseconds(5);
    setup->resource = [](uint32_t id) {
        // The payload has the same row order as the targets table, so the row found by id also
        // selects the bytes. An unknown id gives an empty resource.
        for (size_t row = 0; row < orvane_install::targets.size(); ++row)
            if (orvane_install::targets[row].resourceId == id)
                return builtPayload()[row];
        return std::vector<uint8_t>{};
    };
    setup->probeRuntime = [] { return orvane_setup::RuntimeProbe{0, "5.15.8.0", ""}; };
    return setup;
}

// Polls from the calling thread, which plays the window's part, and returns at the first true from
// finishOperation.
void runOperation(orvane_setup::Setup& setup, bool uninstall) {
    setup.startOperation(uninstall);
    while (!setup.finishOperation())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

std::vector<std::pair<uint32_t, uint32_t>> stagesOf(const orvane_setup::Setup& setup) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto& event : setup.diagnostic.events())
        out.emplace_back(event.stage, event.outcome);
    return out;
}

UseLeftovers leaveUseLeftovers(const fs::path& configHome) {
    const UseLeftovers left{orvane_traces::panelCacheFolder(configHome),
                            orvane_care::profileFolder(configHome) / "主播.json"};
    fs::create_directories(left.cache / "Cache");
    writeText(left.cache / "Cache/data_0", "cached");
    fs::create_directories(left.ownData.parent_path());
    writeText(left.ownData, "{}");
    return left;
}

} // namespace orvane::test
