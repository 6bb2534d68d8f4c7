#pragma once
// What the panel does with the outcome of a desktop colour pick: the undoable commit into a custom
// slot and the "desktop.pick" pushes.

#include "panel/panel_record.h"

#include "panel/desktop_pick_rules.h"

namespace orvane::desktop_picker {

// The page's "desktop.pick" of `slot` (request `id`): answers the request, pushes "pending" and
// has the browser process open the picker over the desktop. Throws std::runtime_error with the
// user text while a pick is still open (nothing else happens then).
void startPick(Panel& panel, uint32_t slot, uint64_t id);

// The browser process's "pick" event: how the open pick ended, or that the picker could not
// start. Ignored when no pick is open.
void pickAnswered(Panel& panel, const nlohmann::json& event);

// The panel's handling of a finished pick of `slot` that began at bridge generation
// `generation`: commits a picked colour as one undoable edit (refused when the page or the filter
// changed meanwhile or the slot is taken), posts the reply and the "desktop.pick" push. Nothing
// happens for a closed panel or a dead filter.
void finishPick(Panel& panel, uint32_t slot, uint64_t generation, const Result& result);

} // namespace orvane::desktop_picker
