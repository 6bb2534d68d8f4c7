// libFuzzer target: page messages through the bridge of a scripted filter. The input is split at
// newlines into a sequence of messages; the first byte of each picks how it is sent: as it is,
// spliced into a valid envelope, or spliced into an edit of the current page state (so the fuzzer
// reaches the state reader, the history and the per-type checks). Every message must get exactly
// one reply that can be serialised, and the history must keep its shape.
#include "panel/embedded_bridge.h"
#include "panel/panel_channel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::json;

struct Filter {
    orvane::StudioSnapshot held;
    uint64_t revision = 1;
    Filter() {
        held.scheme.values = orvane::defaults();
        held.scheme.name = "fuzz";
        held.scheme.savedAt = "2026-12-16T00:00:00Z";
        held.extra = orvane::studioDefaults();
    }
};

struct Channel : orvane::PanelChannel {
    int answers = 0;
    void check(const Json& reply) {
        ++answers;
        const std::string text = reply.dump(); // throws on invalid UTF-8: a reply that could not be posted
        if (reply.at("type") != "snapshot" || text.empty())
            std::abort();
        const std::string status = reply.at("status");
        if (status != "ok" && status != "rejected" && status != "blocked")
            std::abort();
    }
    void postReply(Json snapshot) override { check(snapshot); }
    void queueAction(orvane::EmbeddedReply reply) override { check(reply.reply); }
};

std::string envelope(const orvane::EmbeddedBridge& bridge, uint64_t id) {
    return R"({"protocol":1,"id":)" + std::to_string(id) + R"(,"revision":)" + std::to_string(bridge.generation());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Filter filter;
    orvane::EmbeddedBridge bridge(
        [&](uint64_t* revision) {
            *revision = filter.revision;
            return filter.held;
        },
        [&](const orvane::Model& model, const orvane::StudioExtra& extra, uint64_t revision) {
            if (revision != filter.revision)
                return false;
            filter.held.scheme.values = model.values;
            filter.held.scheme.occupied = model.occupied;
            filter.held.scheme.faceRefine = model.faceRefine;
            filter.held.extra = extra;
            return true;
        });
    auto frame = std::make_shared<orvane::Frame>();
    frame->requestId = 5;
    frame->width = 3;
    frame->height = 2;
    frame->pixels.assign(24, 0x7F);
    bridge.setFrame(frame, 0);
    Channel channel;
    const std::u16string source = orvane::wide(orvane::kPanelPageUrl);
    uint64_t id = 1;
    bridge.pageLoaded();
    bridge.dispatch(orvane::kPanelPageUrl, envelope(bridge, id++) + R"(,"type":"ready"})");

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos)
            end = input.size();
        const std::string_view piece = input.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        const std::string_view body = piece.substr(1);
        std::string text;
        switch (static_cast<uint8_t>(piece[0]) % 4) {
        case 0:
            text = body;
            break;
        case 1:
            text = envelope(bridge, id++) + "," + std::string(body);
            break;
        case 2: {
            std::string state = bridge.state().dump();
            const size_t at = body.empty() ? 0 : static_cast<uint8_t>(body[0]) * state.size() / 256;
            state.replace(at,
                          std::min<size_t>(body.size() > 1 ? static_cast<uint8_t>(body[1]) % 16 : 0, state.size() - at),
                          body.size() > 2 ? body.substr(2) : std::string_view());
            text = envelope(bridge, id++) + R"(,"type":"edit","state":)" + state + "}";
            break;
        }
        default:
            // Each byte as one UTF-16 unit, through the browser-side entry.
            std::u16string units(body.begin(), body.end());
            const int before = channel.answers;
            const bool answered = orvane::messageText(bridge, channel, source.c_str(), units.c_str());
            if (answered && units.find(u'\0') == std::u16string::npos && channel.answers != before + 1)
                std::abort();
            continue;
        }
        if (text.find('\0') != std::string::npos)
            continue;
        channel.check(bridge.dispatch(orvane::kPanelPageUrl, text).reply);
        if (bridge.history().size() % 2 != 0 || bridge.cursor() % 2 != 0 || bridge.cursor() > bridge.history().size() ||
            bridge.history().size() > orvane::EmbeddedBridge::kHistoryLimit)
            std::abort();
    }
    return 0;
}
