// Finding OBS installations and choosing one.
#include "installer/discovery.h"

#include "installer/candidate_check.h"
#include "installer/discovery_index.h"
#include "installer/installer_notes.h"

#include "maintenance/care/maintenance_platform.h"
#include "shared/install_tree/acl_trace.h"
#include "shared/ledger/root_key.h"
#include "shared/ledger/standard_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;

namespace {

// Finds the OBS installations on this machine and settles which one the installer works on.
// refreshDiscovery clears the last result, scans the running processes, then joins the index, the
// system folders, the running programs and the previous selection into one hint list.
// discoverCandidates turns that list into distinct candidates, and a second pass over the same
// hints collects notes on programs built for another processor. With several candidates chooseHost
// answers with a position, so choices, labels and candidates must keep the same order. The outcome
// lands in the Setup object, and an incomplete process scan ends the run before anything is
// selected.
constexpr size_t kProcessLimit = 8192;

std::vector<uint8_t> fileHead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(4096);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Cut to the bytes really read: a missing file gives an empty vector, not 4096 zeros, and
    // elfMachine then answers 0.
    head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// Compares the owner of the process folder with the real user ID. Other users' processes are
// passed over before their "exe" link is read, so a link this user may not read does not spoil the
// scan.
bool ownProcess(const fs::path& process) {
    struct stat info {};
    return ::stat(process.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

RunningObs scanRunningObs(const fs::path& procRoot) {
    RunningObs running;
    // Marks the scan incomplete but lets the caller decide whether to go on. A later failure
    // overwrites an earlier number, and a code of 0 becomes 13 (EACCES on Linux), so an incomplete
    // scan does not report error 0.
    const auto incomplete = [&](uint32_t code) {
        running.complete = false;
        running.error = code ? code : 13;
    };
    std::error_code error;
    fs::directory_iterator it(procRoot, error);
    if (error) {
        incomplete(static_cast<uint32_t>(error.value()));
        return running;
    }
    size_t examined = 0;
    // A failed increment turns the iterator into the end iterator, so the loop just stops; the
    // check of error after the loop tells that apart from a normal end.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        // Counts every numeric entry, whatever its program or owner, before the filters below. The
        // 8,193rd ends the scan with what was found so far.
        if (++examined > kProcessLimit) {
            incomplete(234);
            return running;
        }
        std::string command;
        std::ifstream comm(it->path() / "comm");
        if (!comm || !std::getline(comm, command) || command != "obs" || !ownProcess(it->path()))
            continue;
        std::error_code readError;
        const fs::path image = fs::read_symlink(it->path() / "exe", readError);
        if (readError) {
            // An OBS that has ended but is not yet reaped (a killed one whose parent has not
            // collected it), or is gone by now, has no program any more and loads nothing.
            std::error_code gone;
            if (orvane_maintenance_platform::hasEnded(it->path()) || !fs::exists(it->path(), gone))
                continue;
            incomplete(static_cast<uint32_t>(readError.value()));
            continue;
        }
        // Linux appends " (deleted)" to the link of a program file that has been removed, so an
        // OBS replaced while running reads as "obs (deleted)" and makes the scan incomplete
        // instead of yielding a path that no longer exists.
        if (!image.is_absolute() || image.filename() != "obs") {
            incomplete(13);
            continue;
        }
        if (std::find(running.exes.begin(), running.exes.end(), image) == running.exes.end())
            running.exes.push_back(image);
        std::ifstream line(it->path() / "cmdline", std::ios::binary);
        std::vector<std::string> arguments;
        // The kernel separates the arguments with NUL bytes. The first one is the program's own
        // name and is dropped below, so that only real arguments are tested for the portable
        // switch.
        for (std::string argument; std::getline(line, argument, '\0');)
            arguments.push_back(argument);
        if (!arguments.empty())
            arguments.erase(arguments.begin());
        if (notes::portableObsArguments(arguments))
            running.portable.push_back(image);
    }
    if (error)
        incomplete(static_cast<uint32_t>(error.value()));
    return running;
}

std::vector<Candidate> discoverCandidates(const std::vector<fs::path>& hints,
                                          const std::function<Candidate(const fs::path&)>& probe) {
    std::vector<Candidate> out;
    std::set<std::string> keys;
    for (const fs::path& hint : hints) {
        // The try block sits inside the loop so that one throwing hint costs only itself.
        try {
            Candidate candidate = probe(hint);
            if (candidate.root.empty() || candidate.version.empty())
                continue;
            // Links and ".." parts are resolved before the key is built, so two spellings of one
            // folder, such as /usr and /usr/../usr, end up as the same path and give one
            // candidate.
            candidate.root = fs::weakly_canonical(fs::absolute(candidate.root)).lexically_normal();
            if (keys.insert(orvane_install::rootKey(candidate.root)).second)
                out.push_back(std::move(candidate));
        } catch (const std::exception&) {
        }
    }
    return out;
}

// Tries its rules from strongest to weakest, the lowest index winning within a rule. With host 0
// admitted and remembered, and host 1 admitted and running, neither portable, the answer is 1: a
// running host beats the previous choice.
std::optional<size_t> chooseHost(const std::vector<HostChoice>& c, std::optional<size_t> previous) {
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].admitted && !c[i].portable && c[i].running)
            return i;
    if (previous && *previous < c.size() && c[*previous].admitted && !c[*previous].portable)
        return previous;
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].admitted && !c[i].portable)
            return i;
    // Reached only when no host is both admitted and not portable. A single running host is still
    // returned, though it cannot be installed to; with none or two running the answer is empty.
    std::optional<size_t> only;
    size_t runningCount = 0;
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].running) {
            ++runningCount;
            only = i;
        }
    return runningCount == 1 ? only : std::nullopt;
}

uint16_t elfMachine(const std::vector<uint8_t>& head) {
    if (head.size() < 20 || head[0] != 0x7f || head[1] != 'E' || head[2] != 'L' || head[3] != 'F')
        return 0;
    // Byte 5 of an ELF header gives the byte order (2 is big-endian) and bytes 18 and 19 hold the
    // machine. Little-endian bytes 0x3e 0x00 give 62, which is x86-64; 0xb7 0x00 give 183, which
    // is ARM64.
    return head[5] == 2 ? static_cast<uint16_t>(head[18] << 8 | head[19])
                        : static_cast<uint16_t>(head[18] | head[19] << 8);
}

void refreshDiscovery(Setup& s) {
    s.resetProgress();
    // Copied before selectedExe is cleared below; it serves later both as a hint and to recognise
    // the remembered candidate.
    const fs::path previous = s.selectedExe;
    s.diagnostic.observeVersion("");
    orvane_acl::aclTrace().clear();
    s.completedView = false;
    s.selectedExe.clear();
    s.candidates.clear();
    s.targetText = "正在查找 OBS…";
    // Both buttons go off before the search, and no path in this function turns them on again
    // itself.
    s.setEnabled(installButton, false);
    s.setEnabled(uninstallButton, false);
    s.candidateLabels.clear();
    s.candidateIndex = -1;
    s.event(findObs, started);

    const RunningObs running = scanRunningObs(s.env.procRoot);

    s.portableShortcutSeen = false;
    // The order of the hints matters: it becomes the order of the candidates, and chooseHost
    // settles ties by the lower index.
    std::vector<fs::path> hints;
    for (const fs::path& root : indexRoots(s.env))
        hints.push_back(root);
    for (const fs::path& folder : s.env.systemFolders)
        hints.push_back(folder);
    for (const fs::path& exe : running.exes)
        hints.push_back(exe);
    if (!previous.empty())
        hints.push_back(previous);

    s.candidates = discoverCandidates(hints, [&s](const fs::path& hint) {
        const ProbedHost host = probeHint(hint, s.env);
        return Candidate{host.root, host.version, host.admitted, host.note};
    });

    s.archNotes.clear();
    std::set<std::string> seen;
    for (const fs::path& hint : hints) {
        try {
            // A running program's path is cut back to its installation folder, /usr/bin/obs to
            // /usr; other hints are taken as the folder itself.
            const fs::path root = hint.filename() == "obs" ? hint.parent_path().parent_path() : hint;
            if (root == root.root_path() || !seen.insert(orvane_install::rootKey(root)).second)
                continue;
            const fs::path program = programOf(root);
            std::error_code error;
            // symlink_status does not follow links, so a program path that is itself a link gets
            // no note.
            if (!fs::is_regular_file(fs::symlink_status(program, error)))
                continue;
            const uint16_t machine = elfMachine(fileHead(program));
            const std::string note = machine == 62 ? std::string() : installer_notes::archNotice(machine, root);
            if (!note.empty())
                s.archNotes += "\r\n" + note;
        } catch (const std::exception&) {
        }
    }
    s.portableRunningSeen = !running.portable.empty();
    s.diagnostic.discovery(s.candidates.size(), running.exes.size(), running.complete);
    s.discoveryCompleted = running.complete;

    // With part of the process list unknown, a running OBS could have been missed, so nothing is
    // selected even if candidates were found.
    if (!running.complete) {
        s.event(findObs, failed, running.error);
        s.setStatus("暂时无法完整检查正在运行的 OBS。请稍后重新检测，或导出诊断。尚未选择安装位置。");
        return;
    }
    if (s.candidates.empty()) {
        s.event(findObs, waiting_for_selection);
        if (!s.archNotes.empty()) {
            s.targetText =
                "找到的 OBS 不是 64 位 x64 版，不能安装\r\nARM64 和 32 位 OBS 都不行，详情见“··· › 安装详情”";
            s.setStatus("找到了 OBS，但不能安装：" + s.archNotes);
        } else {
            s.targetText = "未找到可核验的 OBS\r\n不会创建或猜测安装目录";
            s.setStatus("未找到可核验的 OBS。请正常打开你常用的 OBS，再点重新检测。不会创建或猜测安装目录。");
        }
        return;
    }
    // A lone candidate skips chooseHost, so it is selected even when it is portable or not
    // admitted.
    if (s.candidates.size() == 1) {
        s.event(findObs, passed);
        selectCandidate(s, 0);
        return;
    }
    std::vector<HostChoice> choices;
    std::optional<size_t> remembered;
    for (size_t i = 0; i < s.candidates.size(); ++i) {
        const Candidate& c = s.candidates[i];
        const fs::path exe = programOf(c.root);
        // Compares the files themselves, not the path text, so a program reached through a link
        // still matches. A file that cannot be examined counts as different.
        const auto same = [&](const fs::path& other) {
            std::error_code error;
            return fs::equivalent(exe, other, error);
        };
        HostChoice choice;
        choice.admitted = c.admitted;
        choice.running = std::any_of(running.exes.begin(), running.exes.end(), same);
        // Either sign is enough: the marker in the folder, or a running process of this program
        // started with the portable switch.
        choice.portable = orvane_standard::hasPortableMarker(c.root) ||
                          std::any_of(running.portable.begin(), running.portable.end(), same);
        if (!previous.empty() && previous == exe)
            remembered = i;
        choices.push_back(choice);
        s.candidateLabels.push_back("OBS " + c.version + " · " + c.root.string() +
                                    (choice.portable   ? " · 便携版，不支持"
                                     : choice.admitted ? ""
                                                       : " · 未测试，暂不能安装"));
    }
    if (const std::optional<size_t> chosen = chooseHost(choices, remembered)) {
        s.candidateIndex = static_cast<int>(*chosen);
        selectCandidate(s, *chosen);
        return;
    }
    // Gets here only when every candidate is portable or not admitted and the number of running
    // ones is not exactly one.
    const std::string count = std::to_string(s.candidates.size());
    s.event(findObs, waiting_for_selection);
    s.targetText = "本机有 " + count + " 套 OBS\r\n都还不能直接安装，点这里逐个查看";
    s.setStatus(
        "发现 " + count +
        " 套 OBS，请选择用于兼容性核对的 OBS。插件安装到你自己的 OBS 插件文件夹（~/.config/obs-studio/plugins），"
        "你打开的 OBS 都会加载它；安装前请正常关闭所有 OBS。");
}

} // namespace orvane_setup
