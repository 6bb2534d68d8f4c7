#pragma once
// The helper's end of the private channel to the plug-in: one inherited socket carrying
// newline-separated JSON objects both ways. Incoming lines become `received` signals; the end of
// the channel (the plug-in closed it or died) becomes `lost`.

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace panel_view {

class HostLink : public QObject {
    Q_OBJECT
public:
    // Takes over `fd` (made non-blocking here; closed by the destructor).
    explicit HostLink(int fd, QObject* parent = nullptr);
    ~HostLink() override;

    // Queues one object as a line; sends what the socket takes now and the rest when it can.
    void send(const QJsonObject& object);
    // Blocks up to `ms` milliseconds until everything queued is written.
    void flush(int ms);

signals:
    void received(const QJsonObject& object);
    void lost();

private:
    void readable();
    void writable();

    int fd_;
    QByteArray in_;
    QByteArray out_;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    bool lost_ = false;
};

} // namespace panel_view
