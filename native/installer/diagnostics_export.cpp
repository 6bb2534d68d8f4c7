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
constexpr size_t kFileLimit = 262144;
} // namespace

std::string hostProbesJson(const fs::path& folder) {
    nlohmann::ordered_json out = nlohmann::ordered_json::parse(orvane_probes::collectJson(folder));
    out["smart_app_control_state"] = -1;
    out["vc_runtime_msvcp140"] = "absent";
    return out.dump();
}

std::string legacyTraceJson(const orvane_legacy_flow::Trace& trace) {
    nlohmann::ordered_json out;
    out["schema"] = 1;
    out["privacy"] = "candidate_indices_fixed_states_numbers_and_fixed_plugin_sha256";
    out["marker_bits"] = {{"dll", 1}, {"receipt", 2}, {"epoch", 4}, {"orvane_care", 8}, {"orvane_renew", 16}};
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
                                     {"windows_error", e.code},
                                     {"metadata_error_mask", e.metadataErrorMask},
                                     {"plugin_sha256", e.pluginSha256}});
        }
    return out.dump();
}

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
    // `err`: the failing call's errno, named with the system's text; 0 when the failure has none.
    const auto fail = [&](uint32_t code, int err = 0) {
        ExportResult result;
        result.code = code;
        result.message = code == 80 || code == 183 ? "同名文件已存在，未覆盖。请重新导出并换一个文件名。"
                                                   : "诊断文件未完整保存。请重新导出并换一个文件名。";
        if (err != 0)
            result.message += "\n" + platform_errors::errnoDetail(err);
        setup.event(exportFile, failed, code);
        return result;
    };
    std::string text;
    try {
        text = diagnosticsText(setup);
    } catch (const std::exception&) {
        return fail(13);
    }
    if (text.empty() || text.size() > kFileLimit)
        return fail(13);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        return fail(err == EEXIST                   ? 80u
                    : err == ENOENT                 ? 2u
                    : err == EACCES || err == EPERM ? 5u
                                                    : static_cast<uint32_t>(err),
                    err);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
        const int err = written < 0 || written == static_cast<ssize_t>(text.size()) ? errno : 0;
        return fail(err != 0 ? static_cast<uint32_t>(err) : 29, err);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(static_cast<uint32_t>(errno), errno);
    std::string back(text.size(), '\0');
    if (::read(fd, back.data(), back.size()) != static_cast<ssize_t>(back.size()) || back != text)
        return fail(30);
    setup.event(exportFile, passed);
    return {true, 0, {}};
}

} // namespace orvane_setup
