#pragma once
// The page's private origin inside the browser: the scheme is registered as a secure,
// host-style scheme before the application starts, and its handler serves exactly the page's two
// files from the installed page folder. The request guard refuses every other request of any
// scheme before it leaves the engine.

#include <QString>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

namespace panel_view {

// Must run before the QApplication is made.
void registerPageScheme();

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    PageSchemeHandler(QString pageFolder, QObject* parent);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString pageFolder_;
};

class RequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace panel_view
