/*
 * Starts an Xvfb server of the given size and points DISPLAY at it until the object is destroyed.
 * The constructor throws nothing of its own when a step fails but returns early, leaving name_
 * empty. That string is the shared state: open() reports it, and the destructor restores DISPLAY
 * and kills the server only when it is set, so callers check open() first.
 */
#pragma once
// A virtual X screen of a chosen size, started for a test and ended with it; DISPLAY names it
// meanwhile (programs started then open their windows on it).

#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane::test {

class OwnScreen {
public:
    OwnScreen(int width, int height) {
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        platform_process::ChildProcess::Extras extras;
        extras.passFd = ends[1];
        server_ = platform_process::ChildProcess::spawn(
            {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
             std::to_string(width) + "x" + std::to_string(height) + "x24"},
            {}, 0, extras);
        ::close(ends[1]);
        pollfd ready{ends[0], POLLIN, 0};
        std::string number;
        char c = 0;
        // Reads the display number the server writes to descriptor 3: "99" and a newline make
        // ":99". The parent's write end is closed by now, so a server that exits early ends the
        // loop at once; otherwise each byte may take 20 seconds.
        while (::poll(&ready, 1, 20000) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ends[0]);
        if (number.empty())
            return;
        const char* before = std::getenv("DISPLAY");
        previous_ = before ? before : "";
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
    }
    ~OwnScreen() {
        if (name_.empty())
            return;
        ::setenv("DISPLAY", previous_.c_str(), 1);
        server_.kill();
    }
    OwnScreen(const OwnScreen&) = delete;
    OwnScreen& operator=(const OwnScreen&) = delete;
    bool open() const { return !name_.empty(); }
    const std::string& name() const { return name_; }

private:
    platform_process::ChildProcess server_;
    std::string name_, previous_;
};

} // namespace orvane::test
