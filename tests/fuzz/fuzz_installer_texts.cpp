// libFuzzer target: what the installer reads from the machine. The first byte picks the reader:
// 0 its own discovery index file, 1 OBS's log head (safe mode, the plug-in's mention) and the
// plug-in manager's text, 2 a code-integrity event's XML. No reader may crash or throw; what the
// index yields is a list of absolute roots, and the probes' section is valid JSON.
#include "installer/discovery_index.h"
#include "installer/host_probes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const std::filesystem::path& indexFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvane-fuzz-index-" + std::to_string(::getpid()) + ".json");
    return file;
}

void readIndex(const uint8_t* data, size_t size) {
    {
        std::ofstream out(indexFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    orvane_setup::Environment env;
    env.indexFile = indexFile();
    for (const std::filesystem::path& root : orvane_setup::indexRoots(env))
        if (root.empty())
            std::abort();
}

void readProbes(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const orvane_probes::SafeMode mode = orvane_probes::safeModeOf(text);
    const bool mentioned = orvane_probes::mentionsPluginNarrow(text);
    const orvane_probes::ModuleSwitches switches = orvane_probes::moduleSwitches(text);
    const std::string section =
        orvane_probes::probesJson(true, mode, mentioned, true, switches, orvane_probes::CiSummary{});
    if (!nlohmann::json::accept(section))
        std::abort();
}

void readEvent(const uint8_t* data, size_t size) {
    std::u16string xml(size / 2, u'\0');
    for (size_t i = 0; i < xml.size(); ++i)
        xml[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    orvane_probes::CiSummary summary;
    orvane_probes::countCodeIntegrityEvent(summary, xml);
    (void)orvane_probes::eventIdFromXml(xml);
    const std::string minute = orvane_probes::minuteFromXml(xml);
    if (!minute.empty() && minute.size() != 17)
        std::abort();
    (void)orvane_probes::mentionsPluginWide(xml);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    try {
        switch (data[0] % 3) {
        case 0:
            readIndex(data + 1, size - 1);
            break;
        case 1:
            readProbes(data + 1, size - 1);
            break;
        default:
            readEvent(data + 1, size - 1);
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
