#pragma once
// The background notice client: asks the notice service whether a newer release exists, keeps at
// most one notice with its state word, and lets the user dismiss it until the next check. The
// transport is a function given at construction (HTTPS in the plug-in).

#include "gates/update_notice.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ov::account {

// Fetches the body at the URL; nullopt when the request fails. Must bound what it reads.
using NoticeFetch = std::function<std::optional<std::string>(const std::string& url)>;

class NoticeClient {
public:
    struct Status {
        std::optional<UpdateNotice> notice;
        std::string state;
        uint64_t revision = 0;
    };

    // The largest reply body the client decodes.
    static constexpr size_t kMaxReplyBytes = 16384;

    NoticeClient(NoticeSettings settings, std::string runningVersion, NoticeFetch fetch);
    ~NoticeClient();
    NoticeClient(const NoticeClient&) = delete;
    NoticeClient& operator=(const NoticeClient&) = delete;

    // Clears the snooze and queues one check; false when the queue is full or the client stops.
    bool requestNoticeCheck();
    // Snoozes the held notice when its id is the given one.
    bool dismissNotice(const std::string& id);
    Status status() const;
    // Waits until the revision reaches at least the given value; false on time-out.
    bool waitForRevision(uint64_t revision, std::chrono::milliseconds timeout) const;

    // The check request's address: the notice service path with product and version.
    std::string checkUrl() const;

private:
    void run();
    void check();
    void publish(); // under mutex_

    const NoticeSettings settings_;
    const std::string runningVersion_;
    const NoticeFetch fetch_;

    mutable std::mutex mutex_; // guards everything below
    mutable std::condition_variable changed_;
    std::optional<UpdateNotice> notice_;
    std::string state_ = "idle";
    std::string snoozedId_;
    uint64_t revision_ = 0;
    std::deque<std::string> jobs_;
    bool stopping_ = false;
    std::thread worker_; // last: starts after the state above exists
};

} // namespace ov::account
