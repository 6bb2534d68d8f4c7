#pragma once
// The page side of the panel protocol, scripted: it numbers its requests, echoes the revision of
// the last snapshot it received and sends everything through the same UTF-16 entry the browser
// host uses, recording what comes back.

#include "fake_filter.h"
#include "panel/panel_channel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace orvane::test {

using Json = nlohmann::json;

struct RecordingChannel : PanelChannel {
    std::vector<Json> replies;
    std::vector<EmbeddedReply> actions;
    void postReply(Json snapshot) override { replies.push_back(std::move(snapshot)); }
    void queueAction(EmbeddedReply reply) override { actions.push_back(std::move(reply)); }
};

struct ScriptedPage {
    FakeFilter filter;
    std::unique_ptr<EmbeddedBridge> bridge;
    RecordingChannel channel;
    uint64_t nextId = 1;
    uint64_t revision = 0;

    ScriptedPage() {
        bridge = filter.bridge();
        bridge->pageLoaded();
        EXPECT_EQ(send({{"type", "ready"}}).at("status"), "ok");
    }

    // Sends raw text; returns the one answer (a posted reply, or the default reply of an action
    // handed to the panel).
    Json sendText(const std::string& text, const std::string& source = kPanelPageUrl) {
        const size_t replies = channel.replies.size();
        const size_t actions = channel.actions.size();
        const std::u16string wideSource = wide(source);
        const std::u16string wideText = wide(text);
        EXPECT_TRUE(messageText(*bridge, channel, wideSource.c_str(), wideText.c_str()));
        EXPECT_EQ(channel.replies.size() + channel.actions.size(), replies + actions + 1) << "exactly one answer";
        lastWasAction = channel.actions.size() > actions;
        const Json& reply = lastWasAction ? channel.actions.back().reply : channel.replies.back();
        revision = reply.at("revision").get<uint64_t>();
        return reply;
    }

    // Fills in protocol, id and revision unless the request sets them.
    Json send(Json request) {
        if (!request.contains("protocol"))
            request["protocol"] = 1;
        if (!request.contains("id"))
            request["id"] = nextId++;
        if (!request.contains("revision"))
            request["revision"] = revision;
        return sendText(request.dump());
    }

    // The current page state object, changed by fn, sent as an edit.
    template <class F>
    Json edit(F&& fn, const std::string& phase = "") {
        Json state = bridge->state();
        fn(state);
        Json request = {{"type", "edit"}, {"state", state}};
        if (!phase.empty())
            request["phase"] = phase;
        return send(request);
    }

    bool lastWasAction = false;
};

} // namespace orvane::test
