// orvane-panel-view: shows one panel window with the installed page and carries the page's
// messages to and from the plug-in over the socket it was given.
//
//   orvane-panel-view --channel-fd N --page-folder DIR [--data-folder DIR] [--hidden]
//   orvane-panel-view --channel-fd N --status TEXT [--hidden]
//
// With --status the window shows the text and no browser engine starts (a start-up failure the
// plug-in found before the page could load). The helper ends when the plug-in says quit or when
// the channel closes.
#include "panel/page_files.h"
#include "panel_view/desktop_picker.h"
#include "panel_view/file_dialog.h"
#include "panel_view/host_link.h"
#include "panel_view/locked_page.h"
#include "panel_view/page_scheme.h"
#include "panel_view/page_shim.h"
#include "panel_view/panel_window.h"
#include "platform/qt_interface_language.h"

#include <QApplication>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// Reads the command line, shows one panel window and runs the event loop that joins it to the
// plug-in's socket. In page mode main builds a browser profile, a locked page and a web channel,
// and only then loads the page; in status mode the view and endpoint stay null. Page messages
// leave through the endpoint and the link as objects with an "ev" field, and incoming objects are
// dispatched on their "op" field in one handler. The callbacks refer to locals of main, so the
// order of declaration and tear-down matters.
struct Options {
    // Minus one means not given; parse refuses to return options that still hold it.
    int channel = -1;
    QString pageFolder;
    QString dataFolder;
    // Presence selects status mode, not the text: an empty --status value still starts without the
    // browser engine.
    std::optional<QString> status;
    bool hidden = false;
};

// Returns nothing for any argument it does not know, so a misspelt option stops the start instead
// of being ignored. When an option is repeated, the last value wins.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string item = argv[i];
        // An option that needs a value but stands last matches no branch below and ends in the
        // refusal.
        const bool hasValue = i + 1 < argc;
        if (item == "--hidden") {
            options.hidden = true;
        } else if (item == "--channel-fd" && hasValue) {
            char* end = nullptr;
            const long fd = std::strtol(argv[++i], &end, 10);
            // Trailing characters are refused ("12a" stops at the a), and an empty value reads as
            // 0 and fails the range. Descriptors 0 to 2 are the standard streams, and the upper
            // bound keeps the cast to int exact.
            if (*end != '\0' || fd < 3 || fd > 65535)
                return std::nullopt;
            options.channel = int(fd);
        } else if (item == "--page-folder" && hasValue) {
            options.pageFolder = QString::fromUtf8(argv[++i]);
        } else if (item == "--data-folder" && hasValue) {
            options.dataFolder = QString::fromUtf8(argv[++i]);
        } else if (item == "--status" && hasValue) {
            options.status = QString::fromUtf8(argv[++i]);
        } else {
            return std::nullopt;
        }
    }
    // The channel is required in both modes, the page folder only without a status. If both are
    // given, main follows the status.
    if (options.channel < 0 || (!options.status && options.pageFolder.isEmpty()))
        return std::nullopt;
    return options;
}

// Works on the settings of one page and has to run before that page loads, so that its first
// document is already bound by them.
void lockSettings(QWebEngineSettings* settings) {
    using S = QWebEngineSettings;
    for (const S::WebAttribute off : {S::PluginsEnabled,
                                      S::JavascriptCanOpenWindows,
                                      S::JavascriptCanAccessClipboard,
                                      S::LocalContentCanAccessRemoteUrls,
                                      S::LocalContentCanAccessFileUrls,
                                      S::XSSAuditingEnabled,
                                      S::ScreenCaptureEnabled,
                                      S::HyperlinkAuditingEnabled,
                                      S::ErrorPageEnabled,
                                      S::FullScreenSupportEnabled,
                                      S::AllowRunningInsecureContent,
                                      S::AllowGeolocationOnInsecureOrigins,
                                      S::DnsPrefetchEnabled,
                                      S::PdfViewerEnabled,
                                      S::AutoLoadIconsForPage,
                                      S::TouchIconsEnabled,
                                      S::FocusOnNavigationEnabled,
                                      S::AllowWindowActivationFromJavaScript,
                                      S::JavascriptCanPaste,
                                      S::SpatialNavigationEnabled})
        settings->setAttribute(off, false);
    // The page and the injected channel script both need JavaScript. Local storage outlives the
    // process only when the profile has a data folder.
    settings->setAttribute(S::JavascriptEnabled, true);
    settings->setAttribute(S::LocalStorageEnabled, true);
    settings->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    // A link with a scheme the engine does not know is dropped rather than handed to another
    // application on the desktop.
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace

int main(int argc, char** argv) {
    // Bad arguments end the program here, before the socket is taken over or a window is made.
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs("usage: orvane-panel-view --channel-fd N (--page-folder DIR [--data-folder DIR] | --status TEXT) "
                   "[--hidden]\n",
                   stderr);
        return 2;
    }
    using namespace panel_view;
    // The engine reads these from the environment: a debugging port or extra engine switches are
    // never taken, whoever started this program.
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    registerPageScheme();
    // Qt's own arguments are not taken from the command line: nothing given to this program can
    // switch on a debugging port or another engine switch.
    int qtArgc = 1;
    // QApplication keeps using the count and the array for its whole life, so both are locals of
    // main declared ahead of it.
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    platform_qt::applyInterfaceLanguage();
    // Closing a window must not end the process by itself: the end comes from the quit message or
    // the loss of the channel.
    app.setQuitOnLastWindowClosed(false);

    // Declared before the window and the picker, whose callbacks send through it, so that it is
    // destroyed after them.
    HostLink link(options->channel);
    PanelWindow window([&link] { link.send({{"ev", "close"}}); });
    window.onStateChanged([&link](bool minimized, bool maximized) {
        link.send({{"ev", "state"}, {"minimized", minimized}, {"maximized", maximized}});
    });
    window.onAppearanceChanged([&link] { link.send({{"ev", "appearance"}}); });
    QObject::connect(&link, &HostLink::lost, &app, [&app] { app.quit(); });

    QWebEngineView* view = nullptr;
    PageEndpoint* endpoint = nullptr;
    if (!options->status) {
        // Without a data folder the unnamed profile is off the record and leaves nothing on disk;
        // the named one stores under the given folder.
        auto* profile = options->dataFolder.isEmpty() ? new QWebEngineProfile(&app)
                                                      : new QWebEngineProfile(QStringLiteral("panel"), &app);
        if (!options->dataFolder.isEmpty()) {
            profile->setPersistentStoragePath(options->dataFolder + QStringLiteral("/storage"));
            profile->setCachePath(options->dataFolder + QStringLiteral("/cache"));
        }
        // Even with a data folder, the HTTP cache and cookies stay in memory.
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        profile->setHttpUserAgent(QStringLiteral("Norlite-OfflineStudio/4.4"));
        profile->installUrlSchemeHandler(orvane::kPanelPageScheme, new PageSchemeHandler(options->pageFolder, profile));
        profile->setUrlRequestInterceptor(new RequestGuard(profile));
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadItem* item) { item->cancel(); });

        const QString shim = pageShimScript();
        // The script is empty when Qt's channel library cannot be read. The page would then have
        // no way to reach the plug-in, so it is not loaded; the window says so and the plug-in
        // gets a failed event.
        if (shim.isEmpty()) {
            window.showStatus(QStringLiteral(u"工作台消息不可用"));
            link.send({{"ev", "failed"},
                       {"stage", QStringLiteral(u"离线网页及安全策略")},
                       {"detail", QStringLiteral(u"工作台消息不可用")}});
        } else {
            view = new QWebEngineView;
            view->setContextMenuPolicy(Qt::NoContextMenu);
            // The page is a child of the view, so deleting the view at the end deletes the page,
            // its endpoint and its channel with it.
            auto* page = new LockedPage(
                profile,
                [&link] {
                    link.send({{"ev", "navigated"}});
                },
                view);
            lockSettings(page->settings());
            QWebEngineScript script;
            script.setName(QStringLiteral("prismo-channel"));
            script.setSourceCode(shim);
            // Runs before the page's own scripts, which can therefore use the channel object from
            // their first line.
            script.setInjectionPoint(QWebEngineScript::DocumentCreation);
            // Must be the same world as the one given to setWebChannel below, or the script finds
            // no transport and returns without setting anything up.
            script.setWorldId(QWebEngineScript::MainWorld);
            script.setRunsOnSubFrames(false);
            page->scripts().insert(script);
            endpoint = new PageEndpoint(
                [&link, page](const QString& json) {
                    link.send(
                        {{"ev", "message"}, {"source", page->url().toString(QUrl::FullyEncoded)}, {"json", json}});
                },
                {[&window] { window.chrome().startMove(); }, [&window] { window.chrome().toggleMaximized(); }}, page);
            auto* channel = new QWebChannel(page);
            // The registered name has to equal the one the injected script looks up, prismoHost.
            channel->registerObject(QString::fromUtf8(kEndpointName), endpoint);
            page->setWebChannel(channel, QWebEngineScript::MainWorld);
            QObject::connect(page, &QWebEnginePage::renderProcessTerminated, &app,
                             [&link](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                                 link.send({{"ev", "gone"},
                                            {"code", code},
                                            {"killed", status == QWebEnginePage::KilledTerminationStatus}});
                             });
            QObject::connect(page, &QWebEnginePage::loadFinished, &app, [&link](bool ok) {
                link.send({{"ev", "loaded"}, {"ok", ok}});
            });
            view->setPage(page);
            window.showView(view);
            // Loading comes last: the script, the channel and the signal connections above must be
            // in place for the first document.
            page->load(QUrl(QString::fromUtf8(orvane::kPanelPageUrl)));
            link.send({{"ev", "started"}, {"pid", qint64(QCoreApplication::applicationPid())}});
        }
    } else {
        window.showStatus(*options->status);
    }

    std::unique_ptr<DesktopPicker> picker;
    QObject::connect(&link, &HostLink::received, &app, [&](const QJsonObject& message) {
        const QString op = message.value("op").toString();
        // In status mode there is no endpoint, so a post matches no branch and is dropped, as an
        // unknown op is.
        if (op == "post" && endpoint) {
            endpoint->deliver(message.value("json").toString());
        } else if (op == "show") {
            window.present();
        } else if (op == "minimize") {
            window.showMinimized();
        } else if (op == "maximize") {
            window.showMaximized();
        } else if (op == "restore") {
            window.showNormal();
        } else if (op == "pick") {
            // A second request during a running pick gets no answer of its own; the running pick
            // reports its result once.
            if (picker && picker->active())
                return;
            picker.reset();
            try {
                picker =
                    std::make_unique<DesktopPicker>(&window, [&link](const orvane::desktop_picker::Result& result) {
                        link.send({{"ev", "pick"},
                                   {"picked", result.picked},
                                   {"color", qint64(result.color)},
                                   {"message", QString::fromStdString(result.message)}});
                    });
            } catch (const std::exception& error) {
                // The constructor threw, so the picker will never call its callback and this is
                // the only answer. The "start" field marks a pick that never began.
                link.send(
                    {{"ev", "pick"}, {"picked", false}, {"start", true}, {"message", QString::fromUtf8(error.what())}});
            }
        } else if (op == "pickCancel") {
            // Ends the pick without a pick event and leaves the panel hidden.
            if (picker)
                picker->cancel(false);
        } else if (op == "dialog") {
            // Blocks until the user closes the dialog, but its nested event loop keeps delivering
            // messages, so this handler can be entered again before the reply is sent.
            link.send(answerFileDialog(&window, message));
        } else if (op == "pin") {
            window.setPinned(message.value("on").toBool());
        } else if (op == "hide") {
            window.hideInPlace();
        } else if (op == "status") {
            window.showStatus(message.value("text").toString());
        } else if (op == "quit") {
            window.allowClose();
            window.close();
            app.quit();
        }
    });
    // The handler is connected by now. With --hidden the window waits for a show message.
    if (!options->hidden)
        window.present();
    const int code = app.exec();
    // The event loop has ended, so the socket notifier no longer writes what is queued. The wait
    // is up to 200 ms for each time the socket is full, not in total.
    link.flush(200);
    picker.reset();
    // The page must go before its profile, which belongs to app and is destroyed later. In status
    // mode the pointer is null and this does nothing.
    delete view;
    return code;
}
