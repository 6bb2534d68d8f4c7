// File dialogs in the panel's browser process.
#include "panel/view_file_dialogs.h"

namespace orvane {

// Pairs each file dialog request with the answer that comes back later. showFileChoice() files the
// continuation in panel.dialogs under a fresh token and sends the request over the panel's channel
// without waiting. fileChoiceAnswered() looks that token up, gathers the failure code and the
// non-empty paths, and runs the continuation.
void showFileChoice(Panel& panel, const FileChoice& choice, FileChoiceDone done) {
    const uint64_t token = ++panel.lastDialog;
    panel.dialogs[token] = std::move(done);
    const char* kind = choice.kind == FileChoice::Kind::Save       ? "save"
                       : choice.kind == FileChoice::Kind::OpenMany ? "openMany"
                                                                   : "open";
    panel.channel.send({{"op", "dialog"},
                        {"token", token},
                        {"kind", kind},
                        {"title", choice.title},
                        {"label", choice.filterLabel},
                        {"patterns", choice.patterns},
                        {"fileName", choice.fileName},
                        {"folder", choice.folder}});
}

void fileChoiceAnswered(Panel& panel, const nlohmann::json& event) {
    const auto found = panel.dialogs.find(event.value("token", uint64_t(0)));
    if (found == panel.dialogs.end())
        return;
    // The continuation leaves the map before it runs, so a repeated answer finds nothing and the
    // continuation may itself open another dialog.
    const FileChoiceDone done = std::move(found->second);
    panel.dialogs.erase(found);
    FileChoiceAnswer answer;
    answer.failure = event.value("failure", int32_t(0));
    if (const auto paths = event.find("paths"); paths != event.end() && paths->is_array())
        for (const nlohmann::json& path : *paths)
            if (path.is_string() && !path.get_ref<const std::string&>().empty())
                answer.paths.push_back(path.get<std::string>());
    done(answer);
}

} // namespace orvane
