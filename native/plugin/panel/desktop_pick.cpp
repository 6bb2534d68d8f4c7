// The panel's handling of a finished desktop colour pick.
#include "panel/desktop_pick.h"

#include "panel/panel_host_fields.h"
#include "studio/settings/colour.h"

#include <stdexcept>

namespace orvane::desktop_picker {

// Runs one desktop pick at a time for a panel. startPick stores the slot and the bridge generation
// in the panel, pickAnswered takes them back when the answer event arrives, and finishPick turns
// the outcome into a bridge commit and the pushes for the page. The stored generation lets the
// bridge refuse a colour when its state has moved on since the pick began.
void startPick(Panel& panel, uint32_t slot, uint64_t id) {
    if (panel.picking)
        throw std::runtime_error("桌面取色已打开，请完成或按Esc取消");
    postSnapshot(panel, id, "", "ok");
    panel.post({{"protocol", 1}, {"type", "desktop.pick"}, {"status", "pending"}, {"slot", slot}});
    // Set only after both posts, so an exception from either leaves the panel free to start
    // another pick.
    panel.picking = true;
    panel.pickSlot = slot;
    panel.pickGeneration = panel.bridge->generation();
    panel.channel.send({{"op", "pick"}});
}

void pickAnswered(Panel& panel, const nlohmann::json& event) {
    if (!panel.picking)
        return;
    // Cleared before the event is parsed or anything is committed, so an exception further down
    // cannot leave the panel refusing new picks.
    panel.picking = false;
    Result result;
    result.picked = event.value("picked", false);
    // Read as 64 bits because an opaque colour such as 0xFF0000FF (4278190335) does not fit a
    // signed 32-bit integer.
    result.color = uint32_t(event.value("color", int64_t(0)));
    result.message = event.value("message", std::string());
    // A picker that could not start always says why.
    if (event.value("start", false) && result.message.empty())
        result.message = "桌面取色未完成，请重试";
    finishPick(panel, panel.pickSlot, panel.pickGeneration, result);
}

void finishPick(Panel& panel, uint32_t slot, uint64_t generation, const Result& result) {
    bool alive = false;
    try {
        alive = !panel.lifetime.closed && panel.subject.alive();
    } catch (...) {
    }
    // An exception from alive() counts as a dead filter, because the flag is still false then.
    if (!alive)
        return;
    nlohmann::json push{{"protocol", 1}, {"type", "desktop.pick"}, {"slot", slot}};
    if (!result.picked) {
        push["status"] = result.message.empty() ? "cancelled" : "failed";
        push["message"] = result.message;
        panel.post(push);
        return;
    }
    nlohmann::json reply = panel.bridge->commitDesktopPick(slot, result.color, generation);
    // Status and message are copied out here because the reply is moved into enrichSnapshot below.
    const bool ok = reply.value("status", std::string()) == "ok";
    const std::string message = reply.value("message", std::string());
    try {
        reply = enrichSnapshot(panel, std::move(reply));
    } catch (...) {
    }
    panel.post(reply);
    const RGB rgb = rgbFromColor(result.color);
    const HSL hsl = rgbToHsl(rgb);
    push["status"] = ok ? "picked" : "failed";
    push["message"] = message;
    push["color"] = colorHex(result.color);
    // Red sits in the low byte: 0xFF3366CC gives 204, 102, 51.
    push["rgb"] = {result.color & 0xFF, (result.color >> 8) & 0xFF, (result.color >> 16) & 0xFF};
    push["hsl"] = {hsl.h, hsl.s * 100.0, hsl.l * 100.0};
    panel.post(push);
}

} // namespace orvane::desktop_picker
