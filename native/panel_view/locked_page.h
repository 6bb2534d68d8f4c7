#pragma once
// The panel's web page with everything a browser offers beyond the page switched off: only the
// page URL may be navigated to (main frame only, a reload included), new windows open nothing,
// every permission is denied, script dialogs show nothing and page messages travel only through
// the bridge object of the main world.

#include <QWebEnginePage>

#include <functional>

namespace panel_view {

class LockedPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `pageLoad` runs each time a main-frame navigation to the page is allowed.
    LockedPage(QWebEngineProfile* profile, std::function<void()> pageLoad, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    std::function<void()> pageLoad_;
};

} // namespace panel_view
