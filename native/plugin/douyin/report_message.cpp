// The import report as the panel's page receives it.
#include "douyin/report_message.h"

#include "douyin/utf8_repair.h"

namespace ov::line_a::roster {

namespace {

using Json = nlohmann::ordered_json;

Json texts(const std::vector<std::string>& list) {
    // Made an array from the start, so an empty list is sent as [] and not as null.
    Json array = Json::array();
    for (const std::string& text : list)
        array.push_back(repairUtf8(text));
    return array;
}

} // namespace

Json reportMessage(const ImportReport& report) {
    Json files = Json::array();
    for (const FileReport& file : report.files) {
        Json created = Json::array();
        for (const auto& [id, name] : file.created)
            created.push_back(repairUtf8(name));
        // Texts are repaired because the JSON library's dump throws on invalid UTF-8 by default,
        // so one bad file name could cost the whole report.
        files.push_back(Json{{"file", repairUtf8(file.file)},
                             {"ok", file.ok},
                             {"error", repairUtf8(file.error)},
                             {"created", std::move(created)},
                             {"skipped", texts(file.skipped)},
                             {"notes", texts(file.notes)}});
    }
    // In this library a braced list becomes an object only when each element is a pair starting
    // with a string; otherwise it turns into an array.
    return Json{{"protocol", 1},
                {"type", "profile.douyin.report"},
                {"value",
                 {{"ok", report.ok},
                  {"created", report.created},
                  {"failedFiles", report.failedFiles},
                  {"summary", repairUtf8(report.summary)},
                  {"files", std::move(files)}}}};
}

} // namespace ov::line_a::roster
