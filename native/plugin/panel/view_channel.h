#pragma once
// The plug-in's end of the private channel to a panel's browser process: a non-blocking socket
// carrying newline-separated JSON objects. Writes never block the panel thread (what the socket
// does not take now waits for the next poll); a line longer than the limit or a closed socket ends
// the channel.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace orvane {

class ViewChannel {
public:
    // A connected pair: this end and the end for the child (both close-on-exec). Throws
    // std::system_error when the pair cannot be made.
    static ViewChannel pair(int* childEnd);

    ViewChannel() = default;
    explicit ViewChannel(int fd) : fd_(fd) {}
    ViewChannel(ViewChannel&& other) noexcept;
    ViewChannel& operator=(ViewChannel&& other) noexcept;
    ViewChannel(const ViewChannel&) = delete;
    ViewChannel& operator=(const ViewChannel&) = delete;
    ~ViewChannel();

    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0 && !ended_; }
    bool wantsWrite() const { return !out_.empty(); }

    void send(const nlohmann::json& object);
    // Writes what the socket takes now.
    void flush();
    // Reads what arrived; complete lines are parsed into `objects` (lines that are not JSON
    // objects are skipped). False once the channel has ended.
    bool receive(std::vector<nlohmann::json>& objects);
    void close();

private:
    int fd_ = -1;
    bool ended_ = false;
    std::string in_;
    std::string out_;
};

} // namespace orvane
