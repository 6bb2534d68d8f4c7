#pragma once
// The depth helper's open shared objects: the mapped exchange block, its request event and a
// handle on the parent process, opened in start-up order, with the wait for work between requests.

#include "platform/named_event.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_fields.h"

#include <chrono>
#include <string>

namespace gauge {

class Link {
public:
    // Opens the block `name` (exactly the block's size, read and write) and the event
    // `name` + "_req"; throws Fail 6 when either is missing. Then opens process `parent` through a
    // pidfd; throws Fail 0 when it cannot (it has ended). Validates nothing in the block.
    Link(const std::string& name, long long parent);
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();

    body_multi::depthproto::BlockView block() const noexcept {
        return body_multi::depthproto::BlockView(mapping_.view());
    }

    // Waits up to `timeout` for the event or the parent's end. False when the parent has ended or
    // the wait failed. Never spins: it sleeps in the event wait between parent checks.
    bool waitForWork(std::chrono::milliseconds timeout);

    bool parentAlive() const noexcept;

private:
    platform_mapping::NamedMapping mapping_;
    platform_event::NamedEvent event_;
    int parentFd_ = -1;
};

// How long the helper sleeps between looks at the stop request and the sequence numbers.
inline constexpr std::chrono::milliseconds kIdleWait{500};

} // namespace gauge
