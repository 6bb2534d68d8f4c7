// Serving the page's two files under its private origin and refusing everything else.
#include "panel_view/page_scheme.h"

#include "panel/page_files.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace panel_view {
namespace {
// The page is two small files; anything larger is not the installed page.
constexpr qint64 kPageFileLimit = 16 * 1024 * 1024;
} // namespace

void registerPageScheme() {
    QWebEngineUrlScheme scheme(orvane::kPanelPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(QString pageFolder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), pageFolder_(std::move(pageFolder)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QByteArray url = job->requestUrl().toString(QUrl::FullyEncoded).toUtf8();
    const std::string_view text(url.constData(), size_t(url.size()));
    const auto file = orvane::embeddedAssetAllowed(text) ? orvane::pageFile(pageFolder_.toStdString(), text)
                                                         : std::optional<orvane::PageFile>();
    if (!file || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile source(QString::fromStdString(file->path.string()));
    if (!source.open(QIODevice::ReadOnly) || source.size() > kPageFileLimit) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* body = new QBuffer(job);
    body->setData(source.readAll());
    body->open(QIODevice::ReadOnly);
    // The engine takes the bare media type here; the files are UTF-8 and say so themselves.
    const std::string& type = file->mimeType;
    job->reply(QByteArray::fromStdString(type.substr(0, type.find(';'))), body);
}

void RequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QByteArray url = info.requestUrl().toString(QUrl::FullyEncoded).toUtf8();
    if (!orvane::embeddedAssetAllowed(std::string_view(url.constData(), size_t(url.size()))))
        info.block(true);
}

} // namespace panel_view
