#include "shared/ledger/install_epoch.h"

#include "shared/ledger/sha256.h"

#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

namespace orvane_install {

std::string readEpoch(const Bytes& bytes) {
    if (bytes.empty() || bytes.size() > 512)
        throw std::runtime_error("安装代次文件大小无效");
    // Every key of the whole document goes into one set: a second sighting anywhere rejects it.
    std::set<std::string> keys;
    bool repeated = false;
    const auto callback = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    const std::string_view text = textOf(bytes);
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), callback, true, false);
    const bool valid = !repeated && document.is_object() && document.size() == 2 && document.contains("schema") &&
                       document["schema"].is_number_integer() && document["schema"] == 1 && document.contains("id") &&
                       document["id"].is_string() && isLowerHex(document["id"].get_ref<const std::string&>(), 32);
    if (!valid)
        throw std::runtime_error("安装代次身份无效");
    return document["id"].get<std::string>();
}

std::string epochText(const std::string& id) {
    if (!isLowerHex(id, 32))
        throw std::runtime_error("无法生成安全安装代次");
    // nlohmann's object keeps its keys in byte order: "id" before "schema".
    return nlohmann::json{{"schema", 1}, {"id", id}}.dump() + "\n";
}

} // namespace orvane_install
