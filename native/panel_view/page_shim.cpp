// The script that presents the page's message channel.
#include "panel_view/page_shim.h"

#include <QFile>

namespace panel_view {
namespace {

// Gives the page a window.chrome.webview object whose messages travel over a QWebChannel. The
// channel connects asynchronously, so texts posted earlier wait in a list and are sent in order
// once the host object arrives. Values cross as JSON text; one that has no JSON form, such as
// undefined, throws at the caller, and pushed text that does not parse becomes a messageerror
// event. A press in a drag region starts a move once the horizontal and vertical distances add up
// to 4, for example 2 across and 2 down.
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
  // The window has no system caption: dragging in the page's drag region moves it (from the first
  // few pixels of movement, so that a click stays a click), a double click maximises or restores it.
  function inDragRegion(node) {
    for (; node && node.nodeType === 1; node = node.parentElement) {
      var region = getComputedStyle(node).getPropertyValue('-webkit-app-region');
      if (region === 'drag') return true;
      if (region === 'no-drag') return false;
    }
    return false;
  }
  var pressedAt = null;
  document.addEventListener('mousedown', function (event) {
    pressedAt = null;
    if (event.button !== 0 || !host || !inDragRegion(event.target)) return;
    event.preventDefault();
    pressedAt = { x: event.screenX, y: event.screenY };
  }, true);
  document.addEventListener('mousemove', function (event) {
    if (!pressedAt) return;
    if (!(event.buttons & 1)) { pressedAt = null; return; }
    if (Math.abs(event.screenX - pressedAt.x) + Math.abs(event.screenY - pressedAt.y) < 4) return;
    pressedAt = null;
    host.dragRegionDragged();
  }, true);
  document.addEventListener('mouseup', function () { pressedAt = null; }, true);
  document.addEventListener('dblclick', function (event) {
    if (event.button === 0 && host && inDragRegion(event.target)) host.dragRegionDoubleClicked();
  }, true);
  var chrome = window.chrome || {};
  Object.defineProperty(chrome, 'webview', { value: webview, enumerable: true });
  window.chrome = chrome;
)JS";

} // namespace

// Joins Qt's channel library and the presentation into one function, so that their variables stay
// out of the page's globals and the early return in the presentation is legal. An empty result
// means that the library could not be read, and the caller must not load the page then.
QString pageShimScript() {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly))
        return {};
    // The library exports itself when it sees a module object. The local, undefined module hides
    // any global of that name and keeps that branch from running. The library text must come
    // first, because the presentation constructs QWebChannel as soon as it runs.
    return QStringLiteral("(function () {\n'use strict';\nvar module;\n") + QString::fromUtf8(library.readAll()) +
           QString::fromUtf8(kPresentation) + QStringLiteral("\n})();\n");
}

} // namespace panel_view
