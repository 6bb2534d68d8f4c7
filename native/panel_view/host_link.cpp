// Line framing over the inherited socket.
#include "panel_view/host_link.h"

#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace panel_view {
namespace {
// A line longer than this (a still frame is the largest message) ends the channel.
constexpr int kLineLimit = 64 * 1024 * 1024;
} // namespace

HostLink::HostLink(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    reader_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(reader_.get(), &QSocketNotifier::activated, this, [this] { readable(); });
    writer_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writer_->setEnabled(false);
    connect(writer_.get(), &QSocketNotifier::activated, this, [this] { writable(); });
}

HostLink::~HostLink() {
    reader_.reset();
    writer_.reset();
    ::close(fd_);
}

void HostLink::send(const QJsonObject& object) {
    if (lost_)
        return;
    out_ += QJsonDocument(object).toJson(QJsonDocument::Compact);
    out_ += '\n';
    writable();
}

void HostLink::flush(int ms) {
    while (!out_.isEmpty() && !lost_) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, ms) <= 0)
            return;
        writable();
    }
}

void HostLink::writable() {
    while (!out_.isEmpty()) {
        const ssize_t n = ::send(fd_, out_.constData(), size_t(out_.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                out_.clear();
                lost_ = true;
                emit lost();
                return;
            }
            break;
        }
        out_.remove(0, int(n));
    }
    writer_->setEnabled(!out_.isEmpty());
}

void HostLink::readable() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            reader_->setEnabled(false);
            lost_ = true;
            emit lost();
            return;
        }
        in_.append(buffer, int(n));
        if (in_.size() > kLineLimit && in_.indexOf('\n') < 0) {
            reader_->setEnabled(false);
            lost_ = true;
            emit lost();
            return;
        }
    }
    // Each line leaves the buffer before it is handed on: a receiver may run a nested event loop
    // (a modal file dialog), in which this function runs again for what arrives meanwhile, and
    // that call must find only the lines nobody has taken yet.
    for (int end = in_.indexOf('\n'); end >= 0; end = in_.indexOf('\n')) {
        const QByteArray line = in_.left(end);
        in_.remove(0, end + 1);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            emit received(document.object());
    }
}

} // namespace panel_view
