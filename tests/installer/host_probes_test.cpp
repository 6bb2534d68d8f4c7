// The host probes on scratch OBS configuration folders and on made-up code-integrity events.
#include "installer/host_probes.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_probes;

// The probes read what OBS and the system left behind: the head of the newest log, the plug-in
// manager's switches and code-integrity events. The functions that work on text get literal
// strings, and those that work on files get a ScratchFolder as the configuration folder. The last
// two tests cover the joined result: probesJson writes findings it is handed as one JSON text,
// while collectJson gathers them from a folder by itself.
TEST(HostProbes, NewestLogIsTheGreatestTxtName) {
    ScratchFolder config;
    // It starts as true so that the false below proves that the call sets it when there is no log.
    bool found = true;
    EXPECT_EQ(latestObsLogHead(config.path(), found), "");
    EXPECT_FALSE(found) << "no logs folder";
    writeText(config / "logs/2026-12-01 10-00-00.txt", "older");
    writeText(config / "logs/2026-12-13 09-15-20.TXT", "newest");
    // This name and the two after it sort behind the real newest log, so each would win if its
    // extension, its being a folder or its being a link were overlooked. The upper-case .TXT above
    // does count.
    writeText(config / "logs/2026-12-14.log", "not a log");
    fs::create_directories(config / "logs/2026-12-15 x.txt"); // a folder
    fs::create_symlink(config / "logs/2026-12-01 10-00-00.txt", config / "logs/2026-12-16 link.txt");
    EXPECT_EQ(latestObsLogHead(config.path(), found), "newest");
    EXPECT_TRUE(found);
    // The new name begins with the whole of the former newest one; on such a tie the longer name
    // is the greater.
    writeText(config / "logs/2026-12-13 09-15-20.TXT0.txt", "longer name");
    EXPECT_EQ(latestObsLogHead(config.path(), found), "longer name");
    EXPECT_EQ(latestObsLogHead(fs::path(), found), "");
    EXPECT_FALSE(found) << "no configuration folder";
}

TEST(HostProbes, LogHeadIsBounded) {
    ScratchFolder config;
    writeText(config / "logs/a.txt", std::string(600000, 'x'));
    bool found = false;
    // 524288 is 512 * 1024, so 600000 bytes are cut to the first 512 KiB.
    EXPECT_EQ(latestObsLogHead(config.path(), found).size(), 524288u);
}

TEST(HostProbes, SafeModeFromTheLogHead) {
    struct Case {
        const char* log;
        SafeMode expected;
    };
    // Letter case does not matter. When both phrases occur, the first in the text decides, so
    // "disabled ... enabled" gives disabled.
    for (const Case& c : {Case{"info: Safe Mode enabled\n", SafeMode::enabled},
                          Case{"SAFE MODE ENABLED", SafeMode::enabled}, Case{"safe mode disabled", SafeMode::disabled},
                          Case{"safe mode disabled ... safe mode enabled", SafeMode::disabled},
                          Case{"safe mode enabled ... safe mode disabled", SafeMode::enabled},
                          Case{"nothing about it", SafeMode::unknown}, Case{"", SafeMode::unknown}})
        EXPECT_EQ(safeModeOf(c.log), c.expected) << c.log;

    ScratchFolder config;
    EXPECT_EQ(safeModeNote(config.path()), "") << "no log";
    writeText(config / "logs/1.txt", "Safe Mode disabled");
    EXPECT_EQ(safeModeNote(config.path()), "");
    // "2.txt" sorts after "1.txt" and becomes the newest log without the older one being removed.
    writeText(config / "logs/2.txt", "info: safe mode enabled");
    EXPECT_TRUE(safeModeNote(config.path()).starts_with("注意：你最近一次打开的 OBS 是“安全模式”启动的。"));
}

TEST(HostProbes, SwitchedOffModulesAreCountedFromTheText) {
    // The entries vary what a plain text search could trip over: a line break between key and
    // value, a key in capitals and a value in capitals. orvane-prismo, obs-x and obs-w make the 3
    // that count.
    const std::string text = R"({"modules":[
        {"name": "orvane-prismo", "enabled" :
            false},
        {"name": "obs-x", "ENABLED": false},
        {"name": "obs-y", "enabled": true},
        {"name": "obs-z", "enabled": FALSE},
        {"name": "obs-w", "enabled": false}
    ]})";
    const ModuleSwitches switches = moduleSwitches(text);
    EXPECT_EQ(switches.disabledEntries, 3u) << "FALSE in capitals is not counted";
    EXPECT_TRUE(switches.pluginDisabled);
    EXPECT_FALSE(moduleSwitches(R"([{"name":"norlite-x","enabled":true},{"name":"y","enabled":false}])").pluginDisabled)
        << "only the switched-off entry's own braces count";
    // A value cut off at the end of the text is not taken for false.
    EXPECT_EQ(moduleSwitches(R"("enabled":fals)").disabledEntries, 0u);
    EXPECT_EQ(moduleSwitches("").disabledEntries, 0u);
}

TEST(HostProbes, CodeIntegrityEventFields) {
    struct IdCase {
        std::u16string xml;
        uint32_t id;
    };
    // Attributes in the opening tag are allowed. Zero stands for no usable number: 70000, which is
    // more than 16 bits hold, an empty element, a letter among the digits, a missing element or a
    // missing end tag.
    for (const IdCase& c : {IdCase{u"<EventID Qualifiers='0'>3077</EventID>", 3077},
                            IdCase{u"<EventID>70000</EventID>", 0}, IdCase{u"<EventID></EventID>", 0},
                            IdCase{u"<EventID>30a3</EventID>", 0}, IdCase{u"<Event/>", 0}, IdCase{u"<EventID>3033", 0}})
        EXPECT_EQ(eventIdFromXml(c.xml), c.id);
    // The seconds are cut off, not rounded: 10:23:45 stays 10:23. Either kind of quote is
    // accepted, but the date must be written with hyphens.
    EXPECT_EQ(minuteFromXml(u"<TimeCreated SystemTime='2026-12-13T10:23:45.1234567Z'/>"), "2026-12-13T10:23Z");
    EXPECT_EQ(minuteFromXml(u"<TimeCreated SystemTime=\"2026-12-13T10:23:45Z\"/>"), "2026-12-13T10:23Z");
    EXPECT_EQ(minuteFromXml(u"<TimeCreated SystemTime=2026-12-13T10:23:45Z/>"), "") << "no quote";
    EXPECT_EQ(minuteFromXml(u"<TimeCreated SystemTime='2026-12-13T10"), "") << "too short";
    EXPECT_EQ(minuteFromXml(u"<TimeCreated SystemTime='2026/12/13T10:23:45Z'/>"), "");
}

TEST(HostProbes, OnlyPluginEventsOfTheThreeIdsAreCounted) {
    // The counts build up in one CiSummary over the five calls. The first event names another
    // module and the last has a fourth id, so both are scanned but not counted; "ORVANE" and
    // "norlite" both count as the plug-in.
    CiSummary ci;
    countCodeIntegrityEvent(ci, u"<EventID>3077</EventID><TimeCreated SystemTime='2026-12-13T10:23:45Z'/>other.dll");
    countCodeIntegrityEvent(ci, u"<EventID>3077</EventID><TimeCreated SystemTime='2026-12-13T10:23:45Z'/>ORVANE.so");
    countCodeIntegrityEvent(ci, u"<EventID>3033</EventID><TimeCreated SystemTime='2026-12-14T08:00:00Z'/>norlite");
    // An event without a time is still counted, and it leaves the latest minute as it was.
    countCodeIntegrityEvent(ci, u"<EventID>3076</EventID>orvane");
    countCodeIntegrityEvent(ci, u"<EventID>3078</EventID><TimeCreated SystemTime='2026-12-20T08:00:00Z'/>orvane");
    EXPECT_EQ(ci.eventsScanned, 5u);
    EXPECT_EQ(ci.count3077, 1u);
    EXPECT_EQ(ci.count3033, 1u);
    EXPECT_EQ(ci.count3076, 1u);
    EXPECT_EQ(ci.latestMinute, "2026-12-14T08:00Z") << "an uncounted event's minute is not taken";
}

TEST(HostProbes, SectionTextInItsOrder) {
    // The text is compared whole, which fixes the member order as well as the values.
    EXPECT_EQ(probesJson(false, SafeMode::unknown, false, false, {}, queryCodeIntegrity()),
              R"({"schema":1,"safe_mode_last_obs_log":"no_log","last_obs_log_mentions_plugin":null,)"
              R"("plugin_manager":{"file_present":false,"disabled_entries":0,"plugin_disabled":false},)"
              R"("code_integrity":"not_applicable"})")
        << "no code-integrity events exist on this system";
    CiSummary ci;
    // Once a query has taken place, code_integrity is an object with its own members and no longer
    // the string "not_applicable".
    ci.queried = true;
    ci.latestMinute = "2026-12-13T10:23Z";
    const nlohmann::json j = nlohmann::json::parse(probesJson(true, SafeMode::enabled, true, true, {2, true}, ci));
    EXPECT_EQ(j["safe_mode_last_obs_log"], "enabled");
    EXPECT_EQ(j["last_obs_log_mentions_plugin"], true);
    EXPECT_EQ(j["plugin_manager"]["disabled_entries"], 2);
    EXPECT_EQ(j["code_integrity"]["latest_plugin_event_utc"], "2026-12-13T10:23Z");
}

TEST(HostProbes, CollectedFromAConfigurationFolder) {
    ScratchFolder config;
    writeText(config / "logs/2026-12-13 09-15-20.txt", "Safe Mode disabled\nloaded orvane-prismo.so\n");
    writeText(config / "plugin_manager/modules.json", R"([{"name":"orvane-prismo","enabled":false}])");
    const nlohmann::json j = nlohmann::json::parse(collectJson(config.path()));
    EXPECT_EQ(j["safe_mode_last_obs_log"], "disabled");
    EXPECT_EQ(j["last_obs_log_mentions_plugin"], true);
    EXPECT_EQ(j["plugin_manager"]["file_present"], true);
    EXPECT_EQ(j["plugin_manager"]["plugin_disabled"], true);

    fs::remove(config / "plugin_manager/modules.json");
    // The link leads to a readable regular file, so only its being a link can make file_present
    // false. The real file is removed first because create_symlink fails on an existing name.
    fs::create_symlink(config / "logs/2026-12-13 09-15-20.txt", config / "plugin_manager/modules.json");
    EXPECT_EQ(nlohmann::json::parse(collectJson(config.path()))["plugin_manager"]["file_present"], false)
        << "a link is not the plug-in manager file";
}

} // namespace
