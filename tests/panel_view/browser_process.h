#pragma once
// The panel's browser process started as the plug-in starts it, driven over its socket: send
// operations, wait for its events. The test holds a connection to the virtual X server while the
// process runs, and a process that ends before it answers stops the test with its exit status.

#include "panel/page_files.h"
#include "panel/view_channel.h"
#include "held_display.h"
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::test {

using namespace std::chrono_literals;
using nlohmann::json;

class BrowserProcess {
public:
    explicit BrowserProcess(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {}) {
        if (!display_.open()) {
            const char* name = std::getenv("DISPLAY");
            throw std::runtime_error("no X server answers at DISPLAY=" + std::string(name ? name : "") +
                                     ": the panel's browser process needs one (run the tests under xvfb-run)");
        }
        int childEnd = -1;
        own_ = orvane::ViewChannel::pair(&childEnd);
        std::vector<std::string> argv{ORVANE_PANEL_VIEW, "--channel-fd", "3"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform_process::ChildProcess::Extras extras;
        extras.passFd = childEnd;
        // Asked for here on purpose: the program must never open it.
        extras.setEnv = {"QTWEBENGINE_REMOTE_DEBUGGING=" + std::to_string(kDebugPort)};
        if (::geteuid() == 0)
            extras.setEnv.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
        extras.setEnv.insert(extras.setEnv.end(), environment.begin(), environment.end());
        process_ = platform_process::ChildProcess::spawn(argv, {}, 0, extras);
        ::close(childEnd);
    }

    bool running() { return process_.valid() && !process_.poll().ended; }
    bool endsWithin(std::chrono::milliseconds limit) { return process_.waitEnd(limit); }
    void dropChannel() { channel_->close(); }
    // Hands this end of the channel to `holder` (a panel that sends on it itself); the test goes
    // on reading and sending through it there.
    void lendChannel(orvane::ViewChannel& holder) {
        holder = std::move(*channel_);
        channel_ = &holder;
    }
    pid_t pid() const { return process_.pid(); }
    void send(const json& object) {
        channel_->send(object);
        channel_->flush();
    }
    void post(const json& message) { send({{"op", "post"}, {"json", message.dump()}}); }

    // The next event whose "ev" is `name` (others are kept in `seen`), or null after `limit`. The
    // default leaves room for a loaded machine: under the sanitizers beside a full suite the browser
    // took more than 30 s to start and load its page. It returns as soon as the event comes.
    json next(const std::string& name, std::chrono::milliseconds limit = 90s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (size_t i = 0; i < queue_.size(); ++i) {
                if (queue_[i].value("ev", "") == name) {
                    json found = queue_[i];
                    queue_.erase(queue_.begin() + std::ptrdiff_t(i));
                    return found;
                }
            }
            channel_->flush();
            std::vector<json> events;
            if (!channel_->receive(events) && events.empty()) {
                failIfEnded(name);
                return nullptr;
            }
            for (json& event : events) {
                seen.push_back(event.value("ev", ""));
                queue_.push_back(std::move(event));
            }
            std::this_thread::sleep_for(20ms);
        }
        failIfEnded(name);
        return nullptr;
    }
    // The next page message, parsed.
    json message(std::chrono::milliseconds limit = 90s) {
        const json event = next("message", limit);
        if (event.is_null())
            return nullptr;
        EXPECT_EQ(event.value("source", ""), orvane::kPanelPageUrl);
        return json::parse(event.value("json", "null"));
    }

    static constexpr int kDebugPort = 39517;
    std::vector<std::string> seen;

private:
    // A process that has ended can answer nothing more: that ends the test with a plain account
    // (the process's own messages, such as a display it could not reach, are in the output above)
    // instead of a null answer failing somewhere further on.
    void failIfEnded(const std::string& awaited) {
        if (!process_.valid())
            throw std::runtime_error("the panel's browser process could not be started");
        const platform_process::ChildProcess::End end = process_.poll();
        if (!end.ended)
            return;
        const std::string how = !end.codeKnown  ? "with an unknown status"
                                : end.code > 128 ? "by signal " + std::to_string(end.code - 128)
                                                 : "with exit code " + std::to_string(end.code);
        throw std::runtime_error("the panel's browser process ended " + how + " before sending \"" + awaited +
                                 "\"; its own messages above say why (such as an X display it could not reach)");
    }

    HeldDisplay display_; // opened before the process starts, held until it has ended
    orvane::ViewChannel own_;
    orvane::ViewChannel* channel_ = &own_;
    platform_process::ChildProcess process_;
    std::vector<json> queue_;
};

} // namespace orvane::test
