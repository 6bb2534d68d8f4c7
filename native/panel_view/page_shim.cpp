// The script that presents the page's message channel.
#include "panel_view/page_shim.h"

#include <QFile>

namespace panel_view {
namespace {

constexpr const char* kPresentation = R"JS(
  if (!window.qt || !window.qt.webChannelTransport) return;
  var target = new EventTarget();
  var host = null;
  var waiting = [];
  new QWebChannel(window.qt.webChannelTransport, function (channel) {
    host = channel.objects.prismoHost;
    host.pushed.connect(function (text) {
      var data;
      try { data = JSON.parse(text); } catch (e) {
        target.dispatchEvent(new MessageEvent('messageerror'));
        return;
      }
      target.dispatchEvent(new MessageEvent('message', { data: data }));
    });
    waiting.forEach(function (text) { host.postMessage(text); });
    waiting = null;
  });
  var webview = Object.freeze({
    postMessage: function (message) {
      var text = JSON.stringify(message);
      if (typeof text !== 'string') throw new TypeError('message is not serialisable');
      if (host) host.postMessage(text); else waiting.push(text);
    },
    addEventListener: function (type, listener, options) { target.addEventListener(type, listener, options); },
    removeEventListener: function (type, listener, options) { target.removeEventListener(type, listener, options); }
  });
  var chrome = window.chrome || {};
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  window.chrome = chrome;
)JS";

} // namespace

QString pageShimScript() {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("(function () {\n'use strict';\nvar module;\n") + QString::fromUtf8(library.readAll()) +
           QString::fromUtf8(kPresentation) + QStringLiteral("\n})();\n");
}

} // namespace panel_view
