#pragma once
// The page's message channel: a QObject published to the page's main world through QWebChannel,
// and the script, run in the main world before the page's own, that presents it to the page as
// `window.chrome.webview` (postMessage of an object; "message" events whose data is the object).

#include <QObject>
#include <QString>

#include <functional>

namespace panel_view {

class PageEndpoint : public QObject {
    Q_OBJECT
public:
    using Receive = std::function<void(const QString& json)>;
    PageEndpoint(Receive receive, QObject* parent) : QObject(parent), receive_(std::move(receive)) {}

    // Native to page: one JSON text, dispatched as a "message" event.
    void deliver(const QString& json) { emit pushed(json); }

public slots:
    // Page to native: the JSON text of one posted object.
    void postMessage(const QString& json) {
        if (receive_)
            receive_(json);
    }

signals:
    void pushed(const QString& json);

private:
    Receive receive_;
};

// The name the endpoint is published under.
inline constexpr const char* kEndpointName = "prismoHost";

// The script to inject (QWebChannel's client library, wrapped so that it leaves no globals, and
// the presentation); empty when the library cannot be read from Qt's resources.
QString pageShimScript();

} // namespace panel_view
