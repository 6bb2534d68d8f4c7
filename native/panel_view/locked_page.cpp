// The navigation, window, permission and dialog rules of the panel page.
#include "panel_view/locked_page.h"

#include "panel/page_files.h"

#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace panel_view {

// Refuses whatever the engine asks for beyond showing the one page. The constructor answers
// permission, full-screen, quota, protocol-handler and certificate requests through signals, while
// the overrides below settle navigation, new windows and script dialogs. The only path that lets
// something through is acceptNavigationRequest, which also tells the owner through pageLoad_.
LockedPage::LockedPage(QWebEngineProfile* profile, std::function<void()> pageLoad, QObject* parent)
    : QWebEnginePage(profile, parent), pageLoad_(std::move(pageLoad)) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
}

bool LockedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // The comparison is on the whole encoded address, so the page's own URL with a query or
    // fragment added does not match and is refused.
    const QByteArray text = url.toString(QUrl::FullyEncoded).toUtf8();
    if (!isMainFrame || text != orvane::kPanelPageUrl)
        return false;
    // Runs before the engine is told to go on, so the owner hears of a load or reload before the
    // new document exists.
    if (pageLoad_)
        pageLoad_();
    return true;
}

QWebEnginePage* LockedPage::createWindow(WebWindowType) {
    return nullptr;
}

void LockedPage::javaScriptAlert(const QUrl&, const QString&) {}

// Scripts get the answer of a cancelled dialog at once, without waiting for a user.
bool LockedPage::javaScriptConfirm(const QUrl&, const QString&) {
    return false;
}

bool LockedPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    return false;
}

void LockedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

} // namespace panel_view
