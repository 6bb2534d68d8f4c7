if (typeof document !== 'undefined' && typeof window !== 'undefined') (function () {
  var $ = function (id) { return document.getElementById(id); };
  var shell = $('shell');
  var webview = window.chrome && window.chrome.webview;
  var usable = !!(webview && typeof webview.postMessage === 'function' && typeof webview.addEventListener === 'function');
  var currentPage = 'colors';
  var toastTimer = null;
  var glassTimer = null;
  var indicatorPlaced = false;

  function text(element, value) { if (element) element.textContent = value; }

  // Hooks of the request client; each name may carry several listeners (page sections add theirs).
  var listeners = {};
  function on(name, fn) { (listeners[name] = listeners[name] || []).push(fn); }
  var HOOKS = ['render', 'status', 'schemeState', 'toast', 'identity', 'appearance', 'firstReady', 'requestSent', 'push',
    'faceBeauty', 'live', 'renderNotice', 'obsPath', 'schemeName', 'schemeSettle', 'updateNotice', 'frame',
    'profileSeesReply', 'profileSettleUnsent', 'profileFail', 'stopHold', 'parseFaces', 'glassWaiting'];
  var hooks = {};
  HOOKS.forEach(function (name) {
    hooks[name] = function () {
      var result;
      var args = arguments;
      (listeners[name] || []).forEach(function (fn) {
        var r = fn.apply(null, args);
        if (r !== undefined) result = r;
      });
      return result;
    };
  });
  var client = RequestClient.create({
    post: usable ? function (message) { webview.postMessage(message); } : null,
    ui: hooks
  });
  on('status', function (message) { setStatus(message); });
  on('schemeState', function (message) { showSchemeState(message); });
  on('toast', function (message) { toast(message); });
  on('identity', function (source, filter) { text($('source-name'), source); text($('filter-name'), filter); });
  on('appearance', function (percent) { if (glassTimer === null) applyGlass(percent); });
  on('glassWaiting', function () { return glassTimer !== null; });
  on('firstReady', function () { showPage('colors'); });
  on('render', function () { shell.classList.toggle('waiting', !!client.inFlight); });

  // The header's one line names a file by its name alone where a message ends in its path (an
  // export's); the line's title and the toast carry the whole path.
  function headerText(message) {
    var path = /^([^/]*：)(\/.+)$/.exec(message);
    return path ? path[1] + path[2].slice(path[2].lastIndexOf('/') + 1) : message;
  }

  // Status line with its retry affordance.
  function setStatus(message) {
    var status = $('bridge-status');
    var line = headerText(message);
    if (client.canRetry()) {
      status.textContent = '· 点击重连 · ' + line;
      status.title = message + ' · 点击或按 Enter 重新连接';
      status.setAttribute('role', 'button');
      status.tabIndex = 0;
      status.setAttribute('aria-label', '重新连接原生工作台');
    } else {
      status.textContent = '· ' + line;
      if (line !== message) status.title = message;
      else status.removeAttribute('title');
      status.setAttribute('role', 'status');
      status.removeAttribute('tabindex');
      status.removeAttribute('aria-label');
    }
    text($('edit-status'), message);
    $('edit-status').title = message;
  }
  $('bridge-status').addEventListener('click', function () { client.retryReady(); });

  // "操作未完成 · 查看提示" is a button while a refused request's reason is known: it gives the reason.
  function showSchemeState(message) {
    var state = $('scheme-state');
    text(state, message);
    var hint = message === RequestClient.TEXT.unfinished && client.refusal !== null;
    if (hint) {
      state.setAttribute('role', 'button');
      state.tabIndex = 0;
      state.title = client.refusal.message;
    } else {
      state.removeAttribute('role');
      state.removeAttribute('tabindex');
      state.title = message;
    }
  }
  function showRefusal() {
    if ($('scheme-state').getAttribute('role') === 'button' && client.refusal) toast(client.refusal.message);
  }
  $('scheme-state').addEventListener('click', showRefusal);
  $('scheme-state').addEventListener('keydown', function (event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    showRefusal();
  });
  $('bridge-status').addEventListener('keydown', function (event) {
    if ((event.key === 'Enter' || event.key === ' ') && client.canRetry()) {
      event.preventDefault();
      client.retryReady();
    }
  });

  function toast(message) {
    var box = $('toast');
    box.textContent = message;
    box.classList.add('show');
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { toastTimer = null; box.classList.remove('show'); }, PageShell.TOAST_MS);
  }

  // Navigation.
  var tabs = document.querySelector('nav.tabs');
  var indicator = tabs.querySelector('.tab-ind');
  PageShell.PAGES.forEach(function (page) {
    if (!page.tab) return;
    var tab = document.createElement('button');
    tab.type = 'button';
    tab.setAttribute('role', 'tab');
    tab.dataset.page = page.id;
    tab.textContent = page.tab;
    tab.addEventListener('click', function () { showPage(page.id); });
    tabs.appendChild(tab);
  });
  function placeIndicator() {
    var selected = tabs.querySelector('[aria-selected=true]');
    if (!selected) { indicator.style.width = '0px'; return; }
    indicator.style.width = selected.offsetWidth + 'px';
    indicator.style.transform = 'translateX(' + selected.offsetLeft + 'px)';
    if (!indicatorPlaced) {
      indicatorPlaced = true;
      requestAnimationFrame(function () { indicator.classList.add('animated'); });
    }
  }
  window.addEventListener('resize', function () { requestAnimationFrame(placeIndicator); });

  function showPage(requested) {
    var page = PageShell.pageName(requested);
    client.endGesture();
    currentPage = page;
    var workspace = $('workspace');
    workspace.className = 'workspace ' + page;
    document.querySelectorAll('.page-content').forEach(function (section) {
      section.classList.toggle('active', section.id === 'page-' + page);
    });
    tabs.querySelectorAll('[role=tab]').forEach(function (tab) {
      var on = tab.dataset.page === page;
      tab.setAttribute('aria-selected', on ? 'true' : 'false');
      tab.tabIndex = on ? 0 : -1;
    });
    var colours = page === 'colors';
    text($('viewer-title'), colours ? '画面取色' : '参考画面');
    text($('viewer-note'), colours ? '这里选颜色，实际调色效果看 OBS 输出。' : '处理前画面仅作参考，实时调色效果看 OBS 输出。');
    $('range-box').hidden = !colours;
    workspace.scrollTop = 0;
    shell.classList.toggle('settings-mode', page === 'settings');
    document.querySelectorAll('.studio-sidebar [data-studio-page]').forEach(function (entry) {
      var target = page === 'customers' || page === 'settings' ? page : 'colors';
      if (entry.dataset.studioPage === target) entry.setAttribute('aria-current', 'page');
      else entry.removeAttribute('aria-current');
    });
    if (client.editable() && page === 'customers') client.enqueue('scheme.list', {});
    if (client.editable() && page === 'face') client.enqueue('profile.list', {});
    hooks.frame(client.frame);
    placeIndicator();
  }
  tabs.addEventListener('keydown', function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    var list = Array.prototype.slice.call(tabs.querySelectorAll('[role=tab]'));
    var at = list.indexOf(document.activeElement);
    if (at < 0) return;
    var next = { ArrowLeft: (at + list.length - 1) % list.length, ArrowRight: (at + 1) % list.length,
      Home: 0, End: list.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    showPage(list[next].dataset.page);
    list[next].focus();
  });
  document.querySelectorAll('.studio-sidebar [data-studio-page]').forEach(function (entry) {
    entry.addEventListener('click', function () {
      document.body.classList.remove('v20-menu-open');
      showPage(entry.dataset.studioPage);
    });
  });
  $('studio-help').addEventListener('click', function () {
    document.body.classList.remove('v20-menu-open');
    showPage('settings');
    var diagnostics = $('diagnostics-export');
    if (diagnostics) diagnostics.focus();
  });

  // Window buttons and pinning.
  [['wf494-min', 'window.minimize'], ['wf494-max', 'window.maximize'], ['wf494-close', 'window.close']].forEach(function (pair) {
    $(pair[0]).addEventListener('click', function () {
      if (!usable || !client.enqueue(pair[1], {})) toast(PageShell.WINDOW_TOAST);
    });
  });
  ['pin', 'settings-pin'].forEach(function (id) {
    $(id).addEventListener('click', function () { client.enqueue('window.pin', { pinned: !client.windowState.pinned }); });
  });
  on('render', function () {
    var pinned = client.windowState.pinned;
    $('pin').setAttribute('aria-pressed', pinned ? 'true' : 'false');
    text($('settings-pin'), pinned ? '已置顶' : '关闭');
  });

  // Glass.
  function applyGlass(percent) {
    var scale = PageShell.glassScale(percent);
    shell.style.setProperty('--glass-scale', String(scale));
    shell.style.setProperty('--peach-strength', String(0.65 - 0.004 * percent));
    $('glass-percent').value = String(percent);
    text($('glass-number'), percent + '%');
  }
  $('glass-percent').addEventListener('input', function () {
    var percent = Number($('glass-percent').value);
    applyGlass(percent);
    if (glassTimer !== null) clearTimeout(glassTimer);
    glassTimer = setTimeout(function () {
      glassTimer = null;
      client.enqueue('window.glass', { percent: percent });
    }, PageShell.GLASS_DEBOUNCE_MS);
  });
  $('glass-percent').addEventListener('change', function () {
    if (glassTimer !== null) clearTimeout(glassTimer);
    glassTimer = null;
    client.enqueue('window.glass', { percent: Number($('glass-percent').value) });
  });

  // Appearance preference (kept in local storage only).
  function storedAppearance() {
    try { return PageShell.readAppearance(window.localStorage.getItem(PageShell.APPEARANCE_KEY)); } catch (e) {
      return PageShell.readAppearance(null);
    }
  }
  function applyAppearance(pref) {
    document.body.classList.toggle('studio-calm', pref.theme === 'calm');
    document.body.classList.toggle('font-large', pref.font === 'large');
    document.querySelectorAll('[data-studio-theme]').forEach(function (button) {
      button.setAttribute('aria-pressed', button.dataset.studioTheme === pref.theme ? 'true' : 'false');
    });
    $('studio-font').value = pref.font;
    try { window.localStorage.setItem(PageShell.APPEARANCE_KEY, JSON.stringify(pref)); } catch (e) { /* ignored */ }
    hooks.frame(client.frame);
  }
  document.querySelectorAll('[data-studio-theme]').forEach(function (button) {
    button.addEventListener('click', function () {
      var pref = storedAppearance();
      pref.theme = button.dataset.studioTheme;
      applyAppearance(pref);
    });
  });
  $('studio-font').addEventListener('change', function () {
    var pref = storedAppearance();
    pref.font = $('studio-font').value === 'large' ? 'large' : 'normal';
    applyAppearance(pref);
  });

  // Header title and its wordmark.
  (function () {
    var title = document.querySelector('.brand-title');
    title.textContent = 'Orvane调色';
    var mark = new Image();
    mark.alt = 'Norlite';
    mark.onload = function () {
      title.textContent = '';
      title.appendChild(mark);
      title.setAttribute('aria-label', 'Norlite Orvane调色');
    };
    mark.src = 'data:image/svg+xml;base64,' + window.btoa('<svg xmlns="http://www.w3.org/2000/svg" width="120" height="20">' +
      '<text x="0" y="16" font-family="Noto Sans CJK SC, Microsoft YaHei UI, sans-serif" font-size="16" font-weight="700" fill="#d2577a">Norlite</text></svg>');
  }());

  // Narrow layouts: the side navigation as a drop-down.
  (function () {
    var menu = document.createElement('button');
    menu.type = 'button';
    menu.id = 'v20-menu';
    menu.setAttribute('aria-label', '打开菜单');
    menu.dataset.local = '';
    menu.textContent = '☰';
    var group = document.querySelector('.wf494');
    group.parentNode.insertBefore(menu, group);
    menu.addEventListener('click', function (event) {
      event.stopPropagation();
      document.body.classList.toggle('v20-menu-open');
    });
    document.addEventListener('click', function (event) {
      if (!document.body.classList.contains('v20-menu-open')) return;
      if (!document.querySelector('.studio-sidebar').contains(event.target)) document.body.classList.remove('v20-menu-open');
    });
    document.addEventListener('keydown', function (event) {
      if (event.key === 'Escape' && document.body.classList.contains('v20-menu-open')) {
        document.body.classList.remove('v20-menu-open');
        menu.focus();
      }
    });
  }());

  window.addEventListener('blur', function () { shell.classList.add('inactive'); });
  window.addEventListener('focus', function () { shell.classList.remove('inactive'); });

  // Controls that need the native side: disabled whenever the page is not editable.
  function markNative(root) {
    root.querySelectorAll('button, input, select').forEach(function (control) {
      if (control.closest('nav.tabs') || control.closest('[data-curve-channel]') || control.hasAttribute('data-local')) return;
      if (/^wf494-/.test(control.id)) return;
      control.setAttribute('data-native', '');
    });
  }
  on('render', function () {
    var editable = client.editable();
    document.querySelectorAll('[data-native]').forEach(function (control) { control.disabled = !editable; });
    $('undo').disabled = !editable || !client.canUndo;
    $('redo').disabled = !editable || !client.canRedo;
  });

  // The page sections add themselves through this object before boot finishes.
  window.PrismoPage = { client: client, on: on, showPage: showPage, toast: toast, currentPage: function () { return currentPage; } };

  // Boot: every section builds its part, then the controls that need the native side are marked.
  var ctx = { client: client, on: on, hooks: hooks, showPage: showPage, toast: toast,
    currentPage: function () { return currentPage; } };
  PageSections.forEach(function (section) { section(ctx); });
  markNative(document);
  hooks.render();
  showPage('colors');
  applyAppearance(storedAppearance());
  applyGlass(client.windowState.glassPercent);
  if (usable) {
    try {
      webview.addEventListener('message', function (event) { client.receive(event.data); });
      webview.addEventListener('messageerror', function () { client.messageError(); });
    } catch (e) {
      client.transport = false;
      client.disconnect('原生桥无法使用 · 只读');
      return;
    }
    client.start();
  } else {
    client.disconnect('未连接原生桥 · 只读');
  }
}());
