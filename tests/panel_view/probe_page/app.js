// A page that tries what the panel page must not be able to do and reports what happened.
(function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  var results = {};
  var pending = 1;
  function settle(name, value) {
    results[name] = value;
    if (--pending === 0) webview.postMessage({ probe: results });
  }
  function image(name, url) {
    pending++;
    var element = new Image();
    element.onload = function () { settle(name, 'loaded'); };
    element.onerror = function () { settle(name, 'refused'); };
    element.src = url;
  }
  function script(name, url) {
    pending++;
    var element = document.createElement('script');
    element.onload = function () { settle(name, 'loaded'); };
    element.onerror = function () { settle(name, 'refused'); };
    element.src = url;
    document.head.appendChild(element);
  }
  script('scriptWithQuery', 'app.js?again=1');
  image('favicon', '/favicon.ico');
  image('root', '/');
  image('remote', 'https://example.invalid/a.png');
  image('file', 'file:///etc/hostname');
  results.open = window.open('https://example.invalid/') === null ? 'null' : 'window';
  pending++;
  Notification.requestPermission().then(function (p) { settle('notification', p); },
                                        function () { settle('notification', 'error'); });
  webview.addEventListener('message', function (event) {
    var data = event.data;
    if (data && data.navigate) {
      location.href = data.navigate;
      setTimeout(function () { webview.postMessage({ stayed: location.href }); }, 1000);
    } else {
      webview.postMessage({ echo: data });
    }
  });
  settle('origin', location.href);
}());
