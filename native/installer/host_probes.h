#pragma once
// Read-only probes of the OBS host that explain most reports of a filter that does not show up:
// was OBS last started in safe mode, did its last log mention the plug-in, has the plug-in been
// switched off in OBS's plug-in manager, and has the system's code-integrity log blocked it. Each
// answer is a fixed word or a count; nothing is written and no path or user text is reported.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_probes {

enum class SafeMode : uint32_t { unknown = 0, enabled = 1, disabled = 2 };

struct ModuleSwitches {
    uint32_t disabledEntries = 0;
    bool pluginDisabled = false;
};

// Code-integrity events that name the plug-in over the last 30 days. This system keeps no such
// event channel: a query always reports the channel as not found.
struct CiSummary {
    bool queried = false;
    uint32_t error = 0;
    uint32_t count3077 = 0, count3033 = 0, count3076 = 0;
    uint32_t eventsScanned = 0;
    std::string latestMinute; // YYYY-MM-DDTHH:MMZ or empty
};

// OBS's per-user configuration folder ($XDG_CONFIG_HOME or ~/.config, then "obs-studio"); empty
// when neither can be found. Neither checked nor created.
std::filesystem::path obsConfigDirectory();

// At most `limit` bytes from the start of a file; empty when it cannot be opened.
std::string readHead(const std::filesystem::path& path, size_t limit);

// The head (512 KiB) of the newest OBS log: the regular ".txt" file (any letter case, links not
// followed) with the greatest name in the configuration folder's "logs".
std::string latestObsLogHead(bool& found);
std::string latestObsLogHead(const std::filesystem::path& configFolder, bool& found);

SafeMode safeModeOf(std::string_view logHead);

// The notice shown when an OBS host is selected and its newest log says safe mode; else empty.
std::string safeModeNoteNow();
std::string safeModeNote(const std::filesystem::path& configFolder);

// The head (256 KiB) of OBS's plug-in manager file, when it is a regular file.
std::string pluginManagerText(bool& found);
std::string pluginManagerText(const std::filesystem::path& configFolder, bool& found);

ModuleSwitches moduleSwitches(std::string_view text);

// Whether a text names the plug-in ("orvane" or "norlite", ASCII letters in any case).
bool mentionsPluginNarrow(std::string_view text);
bool mentionsPluginWide(std::u16string_view text);

// Always an unqueried summary here: the system keeps no code-integrity events. The section then
// writes "code_integrity" as not applicable; a queried summary is written in full.
CiSummary queryCodeIntegrity();
void countCodeIntegrityEvent(CiSummary& summary, std::u16string_view eventXml);
uint32_t eventIdFromXml(std::u16string_view eventXml);
std::string minuteFromXml(std::u16string_view eventXml);

std::string probesJson(bool logFound, SafeMode safeMode, bool logMentionsPlugin, bool pluginManagerFound,
                       const ModuleSwitches& switches, const CiSummary& ci);

// Every probe, as the "host_probes" section of the diagnostics file.
std::string collectJson();
std::string collectJson(const std::filesystem::path& configFolder);

} // namespace orvane_probes
