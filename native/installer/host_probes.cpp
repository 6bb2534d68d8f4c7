// The host probes: the newest OBS log's head, OBS's plug-in manager file and the code-integrity
// event summary, and their diagnostics section.
#include "installer/host_probes.h"
#include "installer/event_log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace orvane_probes {

namespace fs = std::filesystem;

namespace {

// Gathers hints on why the plug-in may not appear in OBS and writes them as one JSON section.
// collectJson reads the head of the newest log and of the plug-in manager file, passes the texts
// to small scanners, and gives their results to probesJson. Readers report a missing file through
// a found flag instead of throwing, so "no file" and "empty file" stay apart. The code-integrity
// functions parse event XML into a summary, but the query used by collectJson returns an unqueried
// one, so that part is written as not applicable. No state is kept between calls.
constexpr size_t kLogHead = 524288, kPluginManagerHead = 262144;

// Folds A to Z only and ignores the locale, so bytes of UTF-8 sequences and other UTF-16 units
// pass unchanged.
template <typename Char>
Char lowerAscii(Char c) {
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

// The first place of `needle` (ASCII, lower case) in `text`, comparing ASCII letters without case.
template <typename Char>
size_t findNoCase(std::basic_string_view<Char> text, std::string_view needle, size_t from = 0) {
    if (needle.size() > text.size())
        return std::string_view::npos;
    // Only the text side is folded; an upper-case letter in the needle could never match.
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lowerAscii(text[i + k]) == static_cast<Char>(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

template <typename Char>
bool mentionsPlugin(std::basic_string_view<Char> text) {
    return findNoCase(text, "orvane") != std::string_view::npos ||
           findNoCase(text, "norlite") != std::string_view::npos;
}

// Finds `needle` (ASCII) in UTF-16 text exactly.
size_t findExact(std::u16string_view text, std::string_view needle, size_t from = 0) {
    const std::u16string wide(needle.begin(), needle.end());
    return text.find(wide, from);
}

// symlink_status looks at the entry itself, so a link to a regular file is not regular here. A
// missing or unreadable entry also yields false, since the error is not thrown.
bool isRegularItself(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

std::string lowerExtension(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return lowerAscii(c); });
    return ext;
}

} // namespace

fs::path obsConfigDirectory() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty XDG_CONFIG_HOME is passed over and HOME is tried; the same absolute-path
    // rule then applies to HOME. The callers treat an empty result as "nothing found".
    if (config && config[0] == '/')
        return fs::path(config) / "obs-studio";
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? fs::path(home) / ".config" / "obs-studio" : fs::path();
}

std::string readHead(const fs::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    // A file shorter than the limit makes read() fail, but gcount() still holds the bytes
    // received. Without the resize the text would carry trailing zero bytes.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

std::string latestObsLogHead(const fs::path& configFolder, bool& found) {
    found = false;
    if (configFolder.empty())
        return {};
    const fs::path logs = configFolder / "logs";
    std::error_code error;
    if (!fs::is_directory(logs, error))
        return {};
    // Names compare as bytes: OBS names its logs by date and time in ASCII, where byte order and
    // UTF-16 order agree; a longer name that starts with the kept one is greater.
    std::string newest;
    // Uses the error-code forms throughout: a listing that breaks off ends the loop and the newest
    // name seen so far is used.
    fs::directory_iterator it(logs, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (!isRegularItself(path) || lowerExtension(path) != ".txt")
            continue;
        const std::string name = path.filename().string();
        if (newest.empty() || name > newest)
            newest = name;
    }
    if (newest.empty())
        return {};
    // Set before reading, so a log that is empty or cannot be opened counts as found with an empty
    // head.
    found = true;
    return readHead(logs / newest, kLogHead);
}

std::string latestObsLogHead(bool& found) {
    return latestObsLogHead(obsConfigDirectory(), found);
}

// The earlier of the two phrases decides. With "enabled" at position 40 and "disabled" at 900 the
// result is enabled; with neither phrase it is unknown.
SafeMode safeModeOf(std::string_view logHead) {
    const size_t on = findNoCase(logHead, "safe mode enabled");
    const size_t off = findNoCase(logHead, "safe mode disabled");
    if (on == std::string_view::npos && off == std::string_view::npos)
        return SafeMode::unknown;
    if (on != std::string_view::npos && (off == std::string_view::npos || on < off))
        return SafeMode::enabled;
    return SafeMode::disabled;
}

std::string safeModeNote(const fs::path& configFolder) {
    bool found = false;
    const std::string head = latestObsLogHead(configFolder, found);
    // A missing log, an unknown state and a normal start all give an empty notice, so callers can
    // test the text alone.
    if (!found || safeModeOf(head) != SafeMode::enabled)
        return {};
    return "注意：你最近一次打开的 OBS 是“安全模式”启动的。安全模式会停用所有第三方插件，OBS "
           "里看不到Orvane滤镜是正常的，不是安装失败。\r\n下一步：完全退出 "
           "OBS，正常再打开一次（不要在启动时选“安全模式”）。";
}

std::string safeModeNoteNow() {
    return safeModeNote(obsConfigDirectory());
}

std::string pluginManagerText(const fs::path& configFolder, bool& found) {
    found = false;
    if (configFolder.empty())
        return {};
    const fs::path file = configFolder / "plugin_manager" / "modules.json";
    if (!isRegularItself(file))
        return {};
    // As with the log, found tells that the file is there, not that its content could be read.
    found = true;
    return readHead(file, kPluginManagerHead);
}

std::string pluginManagerText(bool& found) {
    return pluginManagerText(obsConfigDirectory(), found);
}

// Scans the text instead of parsing JSON, so a file cut at the head limit still gives results for
// the part that was read. For {"module_name": "orvane", "enabled": false} it counts one disabled
// entry and sets pluginDisabled.
ModuleSwitches moduleSwitches(std::string_view text) {
    ModuleSwitches out;
    constexpr std::string_view key = "\"enabled\"";
    for (size_t at = findNoCase(text, key); at != std::string_view::npos; at = findNoCase(text, key, at + key.size())) {
        size_t value = at + key.size();
        // Skips the colon together with blanks and line breaks, so compact and indented files read
        // alike.
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t' || text[value] == '\r' ||
                                       text[value] == '\n' || text[value] == ':'))
            ++value;
        if (text.size() - value < 5 || text.substr(value, 5) != "false")
            continue;
        ++out.disabledEntries;
        // The nearest braces around the key bound the entry, so a plug-in name in a neighbouring
        // entry does not count. If a brace is missing, as in a cut file, the start or end of the
        // text takes its place.
        const size_t open = text.rfind('{', at);
        const size_t begin = open == std::string_view::npos ? 0 : open;
        const size_t close = text.find('}', at);
        const size_t end = close == std::string_view::npos ? text.size() : close;
        if (mentionsPlugin(text.substr(begin, end - begin)))
            out.pluginDisabled = true;
    }
    return out;
}

bool mentionsPluginNarrow(std::string_view text) {
    return mentionsPlugin(text);
}

bool mentionsPluginWide(std::u16string_view text) {
    return mentionsPlugin(text);
}

CiSummary queryCodeIntegrity() {
    // No code-integrity event log exists on this system: nothing is queried.
    return {};
}

// Returns 0 for every form it cannot read: no tag, an empty element, a non-digit or a number above
// 65535. Looking for '>' after the tag name lets the element carry attributes, as in <EventID
// Qualifiers="0">3077</EventID>.
uint32_t eventIdFromXml(std::u16string_view xml) {
    const size_t open = findExact(xml, "<EventID");
    if (open == std::u16string_view::npos)
        return 0;
    const size_t gt = xml.find(u'>', open);
    if (gt == std::u16string_view::npos)
        return 0;
    const size_t close = findExact(xml, "</EventID>", gt);
    if (close == std::u16string_view::npos || close == gt + 1)
        return 0;
    uint32_t value = 0;
    for (size_t i = gt + 1; i < close; ++i) {
        if (xml[i] < u'0' || xml[i] > u'9')
            return 0;
        value = value * 10 + static_cast<uint32_t>(xml[i] - u'0');
        // Tested after each digit, so the value stays below 655360 and cannot overflow however
        // many digits follow.
        if (value > 65535)
            return 0;
    }
    return value;
}

// Cuts the time to the minute: SystemTime="2031-05-01T12:34:56Z" gives "2031-05-01T12:34Z". An
// absent, short or oddly written time gives an empty string.
std::string minuteFromXml(std::u16string_view xml) {
    constexpr std::string_view attribute = "SystemTime=";
    const size_t at = findExact(xml, attribute);
    if (at == std::u16string_view::npos)
        return {};
    size_t i = at + attribute.size();
    if (i >= xml.size() || (xml[i] != u'"' && xml[i] != u'\''))
        return {};
    ++i;
    if (xml.size() - i < 16)
        return {};
    std::string minute;
    for (size_t k = 0; k < 16; ++k) {
        const char16_t c = xml[i + k];
        // Only characters that can occur in such a time are let through, so no other event text
        // reaches the report.
        if (!((c >= u'0' && c <= u'9') || c == u':' || c == u'-' || c == u'T'))
            return {};
        minute.push_back(static_cast<char>(c));
    }
    return minute + "Z";
}

void countCodeIntegrityEvent(CiSummary& summary, std::u16string_view xml) {
    // Counted before the name filter, so this total includes events that do not name the plug-in.
    ++summary.eventsScanned;
    if (!mentionsPluginWide(xml))
        return;
    switch (eventIdFromXml(xml)) {
    case 3077:
        ++summary.count3077;
        break;
    case 3033:
        ++summary.count3033;
        break;
    case 3076:
        ++summary.count3076;
        break;
    default:
        // Other event numbers leave before the time is read and so do not move latestMinute.
        return;
    }
    const std::string minute = minuteFromXml(xml);
    // The fixed-width form, year first, makes string order equal time order, and the empty start
    // value is below any time.
    if (!minute.empty() && minute > summary.latestMinute)
        summary.latestMinute = minute;
}

// The ordered JSON type keeps keys in the order they are set here, so the section's layout follows
// this code.
std::string probesJson(bool logFound, SafeMode safeMode, bool logMentionsPlugin, bool pluginManagerFound,
                       const ModuleSwitches& switches, const CiSummary& ci) {
    nlohmann::ordered_json out;
    out["schema"] = 1;
    if (logFound) {
        out["safe_mode_last_obs_log"] = safeMode == SafeMode::enabled    ? "enabled"
                                        : safeMode == SafeMode::disabled ? "disabled"
                                                                         : "unknown";
        out["last_obs_log_mentions_plugin"] = logMentionsPlugin;
    } else {
        out["safe_mode_last_obs_log"] = "no_log";
        // Null means there was no log to look in; false would claim that a log was read and did
        // not name the plug-in.
        out["last_obs_log_mentions_plugin"] = nullptr;
    }
    out["plugin_manager"] = {{"file_present", pluginManagerFound},
                             {"disabled_entries", switches.disabledEntries},
                             {"plugin_disabled", switches.pluginDisabled}};
    // Without a query the counts would all be zero and could be read as "nothing was blocked", so
    // a fixed word replaces the object.
    if (!ci.queried) {
        out["code_integrity"] = installer_diagnostics::kNotApplicable;
        return out.dump();
    }
    nlohmann::ordered_json ciJson;
    ciJson["queried"] = ci.queried;
    ciJson["error"] = ci.error;
    ciJson["events_scanned"] = ci.eventsScanned;
    ciJson["plugin_events"] = {{"3077", ci.count3077}, {"3033", ci.count3033}, {"3076", ci.count3076}};
    if (ci.latestMinute.empty())
        ciJson["latest_plugin_event_utc"] = nullptr;
    else
        ciJson["latest_plugin_event_utc"] = ci.latestMinute;
    out["code_integrity"] = std::move(ciJson);
    return out.dump();
}

std::string collectJson(const fs::path& configFolder) {
    bool logFound = false, managerFound = false;
    // The head is read once and used for both the safe-mode answer and the mention, so the two
    // describe the same log.
    const std::string head = latestObsLogHead(configFolder, logFound);
    const std::string manager = pluginManagerText(configFolder, managerFound);
    return probesJson(logFound, logFound ? safeModeOf(head) : SafeMode::unknown, logFound && mentionsPluginNarrow(head),
                      managerFound, moduleSwitches(manager), queryCodeIntegrity());
}

std::string collectJson() {
    return collectJson(obsConfigDirectory());
}

} // namespace orvane_probes
