#pragma once
// The panel's file dialogs as its browser process shows them: each request goes out with a token
// of its own, and the answer that comes back with that token runs the request's continuation
// once. Panel thread only.

#include "panel/file_choice.h"
#include "panel/panel_record.h"

#include <nlohmann/json.hpp>

namespace orvane {

// Has the browser process show `choice` over the panel window; `done` runs when it answers.
void showFileChoice(Panel& panel, const FileChoice& choice, FileChoiceDone done);

// The browser process's "dialog" event. An answer nobody waits for (an unknown token, or a
// dialog of a panel that has closed meanwhile) is ignored.
void fileChoiceAnswered(Panel& panel, const nlohmann::json& event);

} // namespace orvane
