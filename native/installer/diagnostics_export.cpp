// The installer's diagnostics file: built, created new, written, flushed and read back.
#include "installer/diagnostics_export.h"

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

std::string readHead(const fs::path& file, size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool mentionsPlugin(const std::string& text) {
    const std::string low = lower(text);
    return low.find("orvane") != std::string::npos || low.find("norlite") != std::string::npos;
}

fs::path obsConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/')
        return fs::path(config) / "obs-studio";
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? fs::path(home) / ".config/obs-studio" : fs::path();
}

// Counts the disabled entries of a plug-in manager file, and whether one names the plug-in.
void countDisabled(const nlohmann::json& node, uint32_t& disabled, bool& ours) {
    if (node.is_object()) {
        if (node.contains("enabled") && node["enabled"].is_boolean() && !node["enabled"].get<bool>()) {
            ++disabled;
            ours = ours || mentionsPlugin(node.dump());
        }
        for (const auto& item : node.items())
            countDisabled(item.value(), disabled, ours);
    } else if (node.is_array()) {
        for (const auto& item : node)
            countDisabled(item, disabled, ours);
    }
}

} // namespace

std::string hostProbesJson(const fs::path& folder) {
    nlohmann::json out;
    out["schema"] = 1;
    out["code_integrity"] = {{"error", 127},
                             {"events_scanned", 0},
                             {"latest_plugin_event_utc", nullptr},
                             {"plugin_events", {{"3033", 0}, {"3076", 0}, {"3077", 0}}},
                             {"queried", false}};
    fs::path newest;
    fs::file_time_type newestTime{};
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "logs", error)) {
        if (entry.path().extension() != ".txt" || !entry.is_regular_file(error))
            continue;
        const fs::file_time_type time = entry.last_write_time(error);
        if (newest.empty() || time > newestTime) {
            newest = entry.path();
            newestTime = time;
        }
    }
    if (newest.empty()) {
        out["safe_mode_last_obs_log"] = "no_log";
        out["last_obs_log_mentions_plugin"] = nullptr;
    } else {
        const std::string log = lower(readHead(newest, 512 * 1024));
        const size_t on = log.find("safe mode enabled"), off = log.find("safe mode disabled");
        out["safe_mode_last_obs_log"] = on != std::string::npos && (off == std::string::npos || off > on) ? "enabled"
                                        : off != std::string::npos                                        ? "disabled"
                                                                                                          : "unknown";
        out["last_obs_log_mentions_plugin"] = mentionsPlugin(log);
    }
    const fs::path modules = folder / "plugin_manager/modules.json";
    uint32_t disabled = 0;
    bool ours = false;
    const bool present = fs::is_regular_file(modules, error);
    if (present) {
        const nlohmann::json parsed = nlohmann::json::parse(readHead(modules, 256 * 1024), nullptr, false);
        if (!parsed.is_discarded())
            countDisabled(parsed, disabled, ours);
    }
    out["plugin_manager"] = {{"disabled_entries", disabled}, {"file_present", present}, {"plugin_disabled", ours}};
    out["smart_app_control_state"] = -1;
    out["vc_runtime_msvcp140"] = "absent";
    return out.dump();
}

std::string legacyTraceJson(const orvane_legacy_flow::Trace& trace) {
    nlohmann::json out;
    out["schema"] = 1;
    out["privacy"] = "candidate_indices_fixed_states_numbers_and_fixed_plugin_sha256";
    out["marker_bits"] = {{"dll", 1}, {"epoch", 4}, {"orvane_care", 8}, {"orvane_renew", 16}, {"receipt", 2}};
    out["events"] = nlohmann::json::array();
    std::unique_lock lock(trace.mutex, std::try_to_lock);
    out["partial"] = !lock.owns_lock();
    out["truncated"] = lock.owns_lock() && trace.truncated;
    if (lock.owns_lock())
        for (const auto& e : trace.events) {
            out["events"].push_back({{"candidate_id", e.candidateId},
                                     {"markers", e.markers},
                                     {"metadata_error_mask", e.metadataErrorMask},
                                     {"plugin_sha256", e.pluginSha256},
                                     {"selected", e.selected},
                                     {"state", orvane_legacy_flow::stateWord(e.state)},
                                     {"windows_error", e.code}});
        }
    return out.dump();
}

std::string diagnosticsText(const Setup& setup) {
    nlohmann::json out = nlohmann::json::parse(setup.diagnostic.json());
    out["native_window"] = {{"corner_mode", "system_default"}, {"corner_result", 0}};
    out["commit_retry"] = nlohmann::json::parse(orvane_replace_retry::trace().json());
    out["host_probes"] = nlohmann::json::parse(hostProbesJson(obsConfigFolder()));
    out["redirection_guard"] = nlohmann::json::parse(orvane_redirection_guard::json());
    out["legacy_upgrade"] = nlohmann::json::parse(legacyTraceJson(setup.legacyTrace));
    out["upgrade_decision"] = setup.upgradeDecision.load();
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

ExportResult writeDiagnostics(Setup& setup, const fs::path& path) {
    const auto fail = [&](uint32_t code) {
        ExportResult result;
        result.code = code;
        result.message = std::string(code == 80 || code == 183 ? "同名文件已存在，未覆盖。请重新导出并换一个文件名。"
                                                               : "诊断文件未完整保存。请重新导出并换一个文件名。") +
                         "\nWindows 错误码：" + std::to_string(code);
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
    if (fd < 0)
        return fail(errno == EEXIST                     ? 80u
                    : errno == ENOENT                   ? 2u
                    : errno == EACCES || errno == EPERM ? 5u
                                                        : static_cast<uint32_t>(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0)
        return fail(written < 0 && errno ? static_cast<uint32_t>(errno) : 29);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return fail(static_cast<uint32_t>(errno));
    std::string back(text.size(), '\0');
    if (::read(fd, back.data(), back.size()) != static_cast<ssize_t>(back.size()) || back != text)
        return fail(30);
    setup.event(exportFile, passed);
    return {true, 0, {}};
}

} // namespace orvane_setup
