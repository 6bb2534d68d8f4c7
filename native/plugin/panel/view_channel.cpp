// Line framing over the socket to a panel's browser process.
#include "panel/view_channel.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace orvane {
namespace {
// Carries JSON objects over a local socket, one per line, and buffers both directions. Outgoing
// objects gather in out_ and leave through flush() as far as the socket takes them; incoming bytes
// gather in in_ until a newline completes a line. Both paths share ended_, which turns true on a
// failure or a close and makes later sends and receives do nothing.
constexpr size_t kLineLimit = 4 * 1024 * 1024; // the browser sends page messages, at most 128 Ki units each
} // namespace

ViewChannel ViewChannel::pair(int* childEnd) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    *childEnd = ends[1];
    return ViewChannel(ends[0]);
}

ViewChannel::ViewChannel(ViewChannel&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), ended_(other.ended_), in_(std::move(other.in_)), out_(std::move(other.out_)) {}

ViewChannel& ViewChannel::operator=(ViewChannel&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before the other one is taken over, otherwise it would
        // leak.
        close();
        fd_ = std::exchange(other.fd_, -1);
        ended_ = other.ended_;
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
    }
    return *this;
}

ViewChannel::~ViewChannel() {
    close();
}

void ViewChannel::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ended_ = true;
    out_.clear();
}

void ViewChannel::send(const nlohmann::json& object) {
    if (!open())
        return;
    // Without indentation the dump holds no raw newline, so the one appended below is the only
    // line end. Invalid UTF-8 is replaced instead of throwing.
    out_ += object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out_ += '\n';
    flush();
}

void ViewChannel::flush() {
    while (open() && !out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A full socket keeps the rest in out_ for a later flush; other errors end the
            // channel.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ended_ = true;
                out_.clear();
            }
            return;
        }
        out_.erase(0, size_t(n));
    }
}

bool ViewChannel::receive(std::vector<nlohmann::json>& objects) {
    if (!open())
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // Zero means the peer closed. Lines already buffered are still parsed below before false
        // is returned.
        if (n <= 0) {
            ended_ = true;
            break;
        }
        in_.append(buffer, size_t(n));
        if (in_.size() > kLineLimit && in_.find('\n') == std::string::npos) {
            ended_ = true;
            break;
        }
    }
    size_t start = 0;
    for (size_t end = in_.find('\n'); end != std::string::npos; end = in_.find('\n', start)) {
        nlohmann::json object = nlohmann::json::parse(in_.begin() + std::ptrdiff_t(start),
                                                      in_.begin() + std::ptrdiff_t(end), nullptr, false);
        start = end + 1;
        if (object.is_object())
            objects.push_back(std::move(object));
    }
    // An unfinished last line stays for the next call.
    in_.erase(0, start);
    return !ended_;
}

} // namespace orvane
