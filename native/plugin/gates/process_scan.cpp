// The process scan over /proc: each process's executable name, read where permitted.
#include "gates/process_scan.h"

#include <cerrno>
#include <fstream>

namespace ov::gate {
namespace {

namespace fs = std::filesystem;

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside A to Z, so
// Chinese names pass through unchanged.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool isLiveProcess(const std::string& name) {
    if (name.empty())
        return false;
    const std::string lower = lowered(name);
    return lower == "直播伴侣.exe" || lower == "mediasdk_server.exe" || lower == "直播伴侣" ||
           lower == "mediasdk_server";
}

void scanProcesses(Facts& facts, pid_t ownPid, const fs::path& procRoot) {
    std::error_code error;
    fs::directory_iterator it(procRoot, error);
    if (error) {
        facts.unknownState = true;
        return;
    }
    bool any = false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            facts.unknownState = true;
            return;
        }
        const std::string name = it->path().filename().string();
        // Only directories named entirely in digits are processes; entries such as "self" or
        // "meminfo" are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        any = true;
        std::string file;
        std::error_code readError;
        const fs::path image = fs::read_symlink(it->path() / "exe", readError);
        if (!readError) {
            file = image.filename().string();
        } else if (readError.value() == EACCES || readError.value() == EPERM) {
            // Another user's process: its task name is public (the first 15 bytes of the name).
            std::ifstream comm(it->path() / "comm");
            // Without either name this process might be one that matters, so the state becomes
            // unknown, but the scan goes on to find others.
            if (!std::getline(comm, file)) {
                facts.unknownState = true;
                continue;
            }
        } else {
            continue; // a kernel thread, or a process that ended meanwhile
        }
        if (isLiveProcess(file))
            facts.liveSoftware = true;
        // The directory name is the process id as text, so comparing it with ownPid keeps this OBS
        // from reporting itself.
        if (lowered(file) == "obs" && name != std::to_string(ownPid))
            facts.otherObs = true;
    }
    // A /proc that lists no process at all is unusable rather than proof that nothing else runs.
    if (!any)
        facts.unknownState = true;
}

} // namespace ov::gate
