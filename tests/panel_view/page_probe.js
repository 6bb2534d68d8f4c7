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

  // What a reader sees under `root`: every run of text and every control, each with its boxes.
  // Two of them that cover each other, or a text that runs into a control on its line (less than
  // two pixels apart), are reported by their texts.
  function overlaps(root) {
    var items = [];
    function shown(node) {
      for (var e = node; e && e !== document; e = e.parentElement) {
        var style = getComputedStyle(e);
        if (style.visibility === 'hidden' || style.display === 'none' || style.opacity === '0') return false;
      }
      return true;
    }
    function add(node, rects, control, name) {
      var boxes = Array.prototype.filter.call(rects, function (r) { return r.width > 0.5 && r.height > 0.5; });
      if (boxes.length) items.push({ node: node, boxes: boxes, control: control, name: name.trim().slice(0, 40) });
    }
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (var node = walker.currentNode; node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        var parent = node.parentElement;
        if (!node.textContent.trim() || !parent || !shown(parent) || parent.closest('button, select, option, svg, [hidden], .sheet')) continue;
        // The text itself, without the spaces around it.
        var text = node.textContent;
        var range = document.createRange();
        range.setStart(node, text.length - text.replace(/^\s+/, '').length);
        range.setEnd(node, text.replace(/\s+$/, '').length);
        add(node, range.getClientRects(), false, node.textContent);
      } else if (node.matches('button, input:not([type=hidden]), select, .row-bubble') && !node.closest('[hidden], .sheet') &&
                 shown(node) && node.getClientRects().length) {
        add(node, node.getClientRects(), true, node.textContent || node.getAttribute('aria-label') || node.id || node.tagName);
      }
    }
    var found = [];
    function related(a, b) { return a.node.contains(b.node) || b.node.contains(a.node); }
    // Two texts of separate elements that meet on a line where Chinese meets Latin letters, digits
    // or '#' read as one word ("红色#FF0000"); Chinese meeting Chinese or punctuation reads as usual.
    function runTogether(a, b, p, q) {
      if (a.control || b.control) return false;
      var left = p.left <= q.left ? a : b, right = left === a ? b : a;
      var end = left.node.textContent.trim().slice(-1), start = right.node.textContent.trim().charAt(0);
      var han = /[\u4e00-\u9fff]/, latin = /[A-Za-z0-9#]/;
      return (han.test(end) && latin.test(start)) || (latin.test(end) && han.test(start));
    }
    for (var i = 0; i < items.length; ++i) {
      for (var j = i + 1; j < items.length; ++j) {
        var a = items[i], b = items[j];
        if (related(a, b)) continue;
        a.boxes.forEach(function (p) {
          b.boxes.forEach(function (q) {
            var across = Math.min(p.right, q.right) - Math.max(p.left, q.left);
            var down = Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top);
            if (across > 1 && down > 1) found.push('covers: ' + a.name + ' | ' + b.name);
            else if (down > Math.min(p.height, q.height) / 2 && across > -2 &&
                     (a.control !== b.control || runTogether(a, b, p, q)))
              found.push('touches: ' + a.name + ' | ' + b.name);
          });
        });
      }
    }
    return found.filter(function (text, index) { return found.indexOf(text) === index; });
  }

  // What does not fit the window: a box that scrolls sideways, a control or line reaching past the
  // window's sides or past a box that clips it, a text its box cuts short (an ellipsis) and a
  // button whose label wraps. Each is reported with its text or name.
  function cut() {
    var found = [];
    function name(node) {
      var text = (node.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
      return text || node.getAttribute('aria-label') || node.id || node.className || node.tagName;
    }
    function shown(node) {
      if (!node.getClientRects().length) return false;
      for (var e = node; e && e !== document; e = e.parentElement) {
        var style = getComputedStyle(e);
        if (style.visibility === 'hidden' || style.opacity === '0') return false;
      }
      return !node.closest('[hidden], .sheet, #rf-layer, #toast, .notice-pop, .hold-hint');
    }
    var all = document.body.querySelectorAll('*');
    for (var i = 0; i < all.length; ++i) {
      var node = all[i];
      if (!shown(node)) continue;
      var style = getComputedStyle(node);
      var clips = style.overflowX !== 'visible';
      if (clips && node.scrollWidth > node.clientWidth + 1) {
        var own = Array.prototype.some.call(node.childNodes, function (child) {
          return child.nodeType === Node.TEXT_NODE && child.textContent.trim();
        });
        if (style.overflowX === 'auto' || style.overflowX === 'scroll') found.push('scrolls sideways: ' + name(node));
        else if (own || node.children.length === 0) found.push('cut short: ' + name(node));
      }
      var control = node.matches('button, input:not([type=hidden]), select, label, [role=button]');
      if (!control) continue;
      var box = node.getBoundingClientRect();
      if (box.left < -0.5 || box.right > window.innerWidth + 0.5) found.push('outside the window: ' + name(node));
      for (var up = node.parentElement; up && up !== document.body; up = up.parentElement) {
        if (getComputedStyle(up).overflowX === 'visible') continue;
        var frame = up.getBoundingClientRect();
        var inner = frame.left + up.clientLeft + up.clientWidth;
        if (box.left < frame.left + up.clientLeft - 0.5 || box.right > inner + 0.5) {
          found.push('clipped: ' + name(node));
          break;
        }
      }
      // A label set in lines of its own (a name over its description) is not a wrap; one run of
      // text on two lines is.
      if (node.tagName === 'BUTTON') {
        var walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
        for (var text = walker.nextNode(); text; text = walker.nextNode()) {
          var range = document.createRange();
          range.selectNodeContents(text);
          var lines = Array.prototype.filter.call(range.getClientRects(), function (r) { return r.width > 0.5; });
          if (lines.some(function (r) { return r.top >= lines[0].bottom - 2; })) {
            found.push('wraps: ' + name(node));
            break;
          }
        }
      }
    }
    if (document.documentElement.scrollWidth > window.innerWidth + 1) found.push('the page scrolls sideways');
    return found.filter(function (text, index) { return found.indexOf(text) === index; });
  }

  webview.addEventListener('message', function (event) {
    var op = event.data;
    if (!op || typeof op.probe !== 'string') return;
    // The first match that is laid out, else the first match.
    var element = op.selector ? Array.prototype.filter.call(document.querySelectorAll(op.selector), function (node) {
      return node.getClientRects().length > 0;
    })[0] || document.querySelector(op.selector) : null;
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
    if (op.probe === 'viewport') result = { width: window.innerWidth, height: window.innerHeight };
    if (op.probe === 'query') result = describe(element);
    if (op.probe === 'count') result = document.querySelectorAll(op.selector).length;
    // Elements that carry the hidden attribute and are laid out all the same.
    if (op.probe === 'hiddenShown') {
      result = Array.prototype.filter.call(document.querySelectorAll('[hidden]'), function (node) {
        return node.getClientRects().length > 0;
      }).map(function (node) { return node.id || node.className || node.tagName; });
    }
    // Where each selector's first laid-out match stands on the screen (null when none is laid out).
    if (op.probe === 'boxes') {
      result = op.selectors.map(function (selector) {
        var match = Array.prototype.filter.call(document.querySelectorAll(selector), function (node) {
          return node.getClientRects().length > 0;
        })[0];
        if (!match) return null;
        var box = match.getBoundingClientRect();
        return { left: box.left, top: box.top, width: box.width, height: box.height };
      });
    }
    if (op.probe === 'timings') { result = timings; timings = []; }
    if (op.probe === 'overlaps') result = overlaps(element || document.body);
    if (op.probe === 'cut') result = cut();
    if (op.probe === 'scrollTo' && element) {
      element.scrollTop = op.y;
      result = { top: element.scrollTop, height: element.scrollHeight, shown: element.clientHeight };
    }
    webview.postMessage({ probe: 'done', op: op.probe, result: result });
  });
}());
