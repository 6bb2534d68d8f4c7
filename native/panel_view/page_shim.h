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
    // What the page's drag region (the part of the page styled "-webkit-app-region: drag",
    // buttons inside it styled "no-drag") does: the pointer moved there with the left button held
    // down, and a double click there.
    struct DragRegion {
        std::function<void()> dragged;
        std::function<void()> doubleClicked;
    };
    PageEndpoint(Receive receive, DragRegion drag, QObject* parent)
        : QObject(parent), receive_(std::move(receive)), drag_(std::move(drag)) {}

    // Native to page: one JSON text, dispatched as a "message" event.
    void deliver(const QString& json) { emit pushed(json); }

public slots:
    // Page to native: the JSON text of one posted object.
    void postMessage(const QString& json) {
        if (receive_)
            receive_(json);
    }
    void dragRegionDragged() {
        if (drag_.dragged)
            drag_.dragged();
    }
    void dragRegionDoubleClicked() {
        if (drag_.doubleClicked)
            drag_.doubleClicked();
    }

signals:
    void pushed(const QString& json);

private:
    Receive receive_;
    DragRegion drag_;
};

// The name the endpoint is published under.
inline constexpr const char* kEndpointName = "prismoHost";

// The script to inject (QWebChannel's client library, wrapped so that it leaves no globals, the
// presentation and the drag region's moves); empty when the library cannot be read from Qt's
// resources.
QString pageShimScript();

} // namespace panel_view
