// The installer's diagnostics file: built, created new, written, flushed and read back.
#include "installer/diagnostics_export.h"

#include "installer/host_probes.h"
#include "platform/qt_window_corners.h"
#include "platform/system_error.h"

#include "shared/install_tree/replace_retry.h"
#include "shared/ledger/redirection_guard.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace orvane_setup {

namespace fs = std::filesystem;
using namespace installer_diagnostics;

namespace {
// 256 KiB; a text of exactly this size still passes.
constexpr size_t kFileLimit = 262144;
} // namespace

// The probes' text is parsed again so that the two keys can be set on it; text that is not valid
// JSON throws.
std::string hostProbesJson(const fs::path& folder) {
    nlohmann::ordered_json out = nlohmann::ordered_json::parse(orvane_probes::collectJson(folder));
    // Windows' app control and its C++ runtime do not exist on this system.
    out["smart_app_control_state"] = kNotApplicable;
    out["vc_runtime_msvcp140"] = kNotApplicable;
    return out.dump();
}

std::string legacyTraceJson(const orvane_legacy_flow::Trace& trace) {
    nlohmann::ordered_json out;
    out["schema"] = 1;
    out["privacy"] = "candidate_indices_fixed_states_numbers_and_fixed_plugin_sha256";
    // A legend for each event's markers value, which adds up these bits: 5 would mean module and
    // epoch.
    out["marker_bits"] = {{"module", 1}, {"receipt", 2}, {"epoch", 4}, {"orvane_care", 8}, {"orvane_renew", 16}};
    // Only tries the lock, so an export never waits for a thread that is recording. If the lock is
    // taken, partial is true, truncated false and events empty, since neither may be read without
    // it.
    std::unique_lock lock(trace.mutex, std::try_to_lock);
    out["partial"] = !lock.owns_lock();
    out["truncated"] = lock.owns_lock() && trace.truncated;
    out["events"] = nlohmann::ordered_json::array();
    if (lock.owns_lock())
        for (const auto& e : trace.events) {
            out["events"].push_back({{"candidate_id", e.candidateId},
                                     {"selected", e.selected},
                                     {"markers", e.markers},
                                     {"state", orvane_legacy_flow::stateWord(e.state)},
                                     {"errno", e.code},
                                     {"metadata_error_mask", e.metadataErrorMask},
                                     {"plugin_sha256", e.pluginSha256}});
        }
    return out.dump();
}

// Each section arrives as JSON text and is parsed before it is added, so the file holds nested
// objects and not quoted strings. The strict handler makes dump() throw on invalid UTF-8, which
// writeDiagnostics() reports as EINVAL.
std::string diagnosticsText(const Setup& setup) {
    nlohmann::ordered_json out = nlohmann::ordered_json::parse(setup.diagnostic.json());
    out["commit_retry"] = nlohmann::ordered_json::parse(orvane_replace_retry::trace().json());
    out["host_probes"] = nlohmann::ordered_json::parse(hostProbesJson(orvane_probes::obsConfigDirectory()));
    out["redirection_guard"] = nlohmann::ordered_json::parse(orvane_redirection_guard::json());
    out["legacy_upgrade"] = nlohmann::ordered_json::parse(legacyTraceJson(setup.legacyTrace));
    out["native_window"] = {{"corner_mode", orvane_window::Corners::modeName(setup.cornerMode.load())},
                            {"corner_result", setup.cornerResult.load()}};
    out["upgrade_decision"] = setup.upgradeDecision.load();
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

ExportResult writeDiagnostics(Setup& setup, const fs::path& path) {
    // `code`: the failure's errno; `err`: the failing call's own errno, named with the system's
    // text, or 0 when no call failed (the text could not be made, or read back differently).
    const auto fail = [&](int code, int err = 0) {
        ExportResult result;
        result.code = static_cast<uint32_t>(code);
        result.message = code == EEXIST ? "同名文件已存在，未覆盖。请重新导出并换一个文件名。"
                                        : "诊断文件未完整保存。请重新导出并换一个文件名。";
        if (err != 0)
            result.message += "\n" + platform_errors::errnoDetail(err);
        setup.event(exportFile, failed, result.code);
        return result;
    };
    std::string text;
    try {
        // The text is made before this export logs its own outcome, so the file cannot contain
        // that outcome.
        text = diagnosticsText(setup);
    } catch (const std::exception&) {
        return fail(EINVAL);
    }
    // Checked before the file is opened, so a text that is empty or too large leaves nothing on
    // disk.
    if (text.empty() || text.size() > kFileLimit)
        return fail(text.empty() ? EINVAL : EFBIG);
    // O_CREAT with O_EXCL fails with EEXIST if the name is taken, even by a symbolic link, so
    // nothing is overwritten. O_RDWR lets the same descriptor read the text back, and 0600 keeps
    // the file to its owner.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        return fail(err, err);
    }
    // Closes the descriptor on each return below. The file itself stays after a failure, so a
    // retry under the same name meets EEXIST.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
        // errno means something only if write() returned -1 or, after a full write, fsync()
        // failed. A short write, say 5000 of 8000 bytes, sets no errno, so err is 0 and the code
        // becomes EIO without a system text.
        const int err = written < 0 || written == static_cast<ssize_t>(text.size()) ? errno : 0;
        return fail(err != 0 ? err : EIO, err);
    }
    // The write left the offset at the end, so the read-back has to rewind first.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(errno, errno);
    std::string back(text.size(), '\0');
    if (::read(fd, back.data(), back.size()) != static_cast<ssize_t>(back.size()) || back != text)
        return fail(EIO);
    setup.event(exportFile, passed);
    return {true, 0, {}};
}

} // namespace orvane_setup
