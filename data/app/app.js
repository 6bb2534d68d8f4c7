// The panel page's start: connects to the native bridge and says "ready"; the first snapshot
// reply makes the page live.
(function () {
  'use strict';
  var status = document.getElementById('bridge-status');
  var webview = window.chrome && window.chrome.webview;
  if (!webview || typeof webview.postMessage !== 'function' || typeof webview.addEventListener !== 'function') {
    status.textContent = '· 未连接原生桥 · 只读';
    return;
  }
  var revision = 0;
  webview.addEventListener('message', function (event) {
    var message = event.data;
    if (typeof message === 'string') {
      try { message = JSON.parse(message); } catch (e) { return; }
    }
    if (!message || message.protocol !== 1) return;
    if (message.type === 'snapshot' && message.id === 1) {
      if (typeof message.revision === 'number') revision = message.revision;
      status.textContent = message.status === 'ok' ? '· 已连接原生桥' : '· 原生桥只读';
    }
  });
  webview.addEventListener('messageerror', function () {});
  webview.postMessage({ protocol: 1, id: 1, revision: revision, type: 'ready' });
}());
