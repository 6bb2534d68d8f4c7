// Put in front of the panel page's script by the engine tests (never installed): reports every
// security-policy violation and script error, runs the test's DOM operations and replaces the
// page's timers by a clock the test advances. Talks over the page's own message channel with "probe" messages, which
// the page itself ignores.
(function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  document.addEventListener('securitypolicyviolation', function (event) {
    webview.postMessage({ probe: 'violation', directive: event.violatedDirective, blocked: String(event.blockedURI) });
  });

  window.addEventListener('error', function (event) {
    webview.postMessage({ probe: 'error', message: String(event.message), line: event.lineno });
  });

  var now = 0;
  var timers = {};
  var nextTimer = 1;
  window.setTimeout = function (fn, ms) {
    var id = nextTimer++;
    timers[id] = { at: now + (Number(ms) || 0), fn: fn };
    return id;
  };
  window.clearTimeout = function (id) { delete timers[id]; };
  window.setInterval = function (fn, ms) {
    var id = nextTimer++;
    var period = Math.max(1, Number(ms) || 0);
    var tick = function () { timers[id] = { at: now + period, fn: tick }; fn(); };
    timers[id] = { at: now + period, fn: tick };
    return id;
  };
  window.clearInterval = window.clearTimeout;
  function advance(ms) {
    var end = now + ms;
    for (;;) {
      var due = null;
      Object.keys(timers).forEach(function (id) {
        if (timers[id].at <= end && (due === null || timers[id].at < timers[due].at)) due = id;
      });
      if (due === null) break;
      var timer = timers[due];
      delete timers[due];
      now = timer.at;
      timer.fn();
    }
    now = end;
  }

  function describe(element) {
    if (!element) return null;
    var style = window.getComputedStyle(element);
    return {
      text: element.textContent, html: element.innerHTML, disabled: !!element.disabled,
      value: typeof element.value === 'string' ? element.value : null,
      role: element.getAttribute('role'), title: element.getAttribute('title'), className: element.className,
      // What the user sees: laid out (neither it nor an ancestor undisplayed) and not invisible.
      shown: element.getClientRects().length > 0 && style.visibility !== 'hidden',
      appRegion: style.getPropertyValue('-webkit-app-region'),
      images: element.querySelectorAll('img, script, iframe').length
    };
  }

  // Handling time of each native message: from before the page's own listener to after it.
  var started = 0;
  var timings = [];
  webview.addEventListener('message', function (event) {
    if (!event.data || typeof event.data.probe !== 'string') started = performance.now();
  });
  document.addEventListener('DOMContentLoaded', function () {
    webview.addEventListener('message', function (event) {
      if (!event.data || typeof event.data.probe !== 'string') timings.push(performance.now() - started);
    });
  });

  webview.addEventListener('message', function (event) {
    var op = event.data;
    if (!op || typeof op.probe !== 'string') return;
    var element = op.selector ? document.querySelector(op.selector) : null;
    var result = null;
    if (op.probe === 'click' && element) element.click();
    if (op.probe === 'pointer' && element) {
      var box = element.getBoundingClientRect();
      element.dispatchEvent(new PointerEvent(op.type, { bubbles: true, button: 0, pointerId: 1, isPrimary: true,
        clientX: box.left + (op.x === undefined ? box.width / 2 : op.x * box.width),
        clientY: box.top + (op.y === undefined ? box.height / 2 : op.y * box.height) }));
    }
    if (op.probe === 'key' && element) {
      element.focus();
      element.dispatchEvent(new KeyboardEvent('keydown', { key: op.key, bubbles: true }));
    }
    if (op.probe === 'input' && element) {
      element.value = op.value;
      element.dispatchEvent(new Event(op.event || 'input', { bubbles: true }));
    }
    if (op.probe === 'scroll' && element) element.scrollIntoView({ block: 'start' });
    if (op.probe === 'tick') advance(op.ms);
    if (op.probe === 'query') result = describe(element);
    if (op.probe === 'count') result = document.querySelectorAll(op.selector).length;
    // Elements that carry the hidden attribute and are laid out all the same.
    if (op.probe === 'hiddenShown') {
      result = Array.prototype.filter.call(document.querySelectorAll('[hidden]'), function (node) {
        return node.getClientRects().length > 0;
      }).map(function (node) { return node.id || node.className || node.tagName; });
    }
    if (op.probe === 'timings') { result = timings; timings = []; }
    webview.postMessage({ probe: 'done', op: op.probe, result: result });
  });
}());
