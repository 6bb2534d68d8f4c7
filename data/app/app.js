// The panel page's script: the request client that keeps a pending display of the studio state in
// step with the native bridge, the face-shaping preview core (`MX`) and the page's own shell. The
// pure parts at the top need no document, so tools (and the node tests) can load this file as a
// module; the shell at the bottom runs only inside the panel's browser.
'use strict';

// ---------------------------------------------------------------------------------------------
// Studio state: the neutral state, the strict check of a native state, patches.
// ---------------------------------------------------------------------------------------------
var StudioState = (function () {
  var CURVE_CHANNELS = ['RGB', 'L', 'R', 'G', 'B'];
  var PATCH_FIELDS = ['enabled', 'global', 'curves', 'style', 'whiteEnabled', 'multiply', 'add', 'faceRefine',
    'samples', 'selected'];
  var COLOUR = /^#[0-9a-fA-F]{6}$/;
  var TARGET = /^(band([0-9]|1[0-5])|custom[0-3])$/;

  function copy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function neutral() {
    var curves = {};
    CURVE_CHANNELS.forEach(function (channel) { curves[channel] = [[0, 0], [1, 1]]; });
    return {
      samples: [null, null, null, null], selected: 'band0', values: {}, enabled: true, global: 100,
      curves: curves, style: 'cool', whiteEnabled: true, multiply: '#FFFFFF', add: '#000000'
    };
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) &&
      Object.getPrototypeOf(value) === Object.prototype;
  }
  function finite(value) { return typeof value === 'number' && isFinite(value); }
  function isColour(value) { return typeof value === 'string' && COLOUR.test(value); }

  function validCurve(points) {
    if (!Array.isArray(points) || points.length < 2 || points.length > 64) return false;
    for (var i = 0; i < points.length; i++) {
      var p = points[i];
      if (!Array.isArray(p) || p.length !== 2 || !finite(p[0]) || !finite(p[1])) return false;
      if (p[0] < 0 || p[0] > 1 || p[1] < 0 || p[1] > 1) return false;
      if (i > 0 && !(p[0] > points[i - 1][0])) return false;
    }
    return points[0][0] === 0 && points[points.length - 1][0] === 1;
  }

  // True when a snapshot's state can be shown.
  function validate(s) {
    if (!isPlainObject(s)) return false;
    if (!Array.isArray(s.samples) || s.samples.length !== 4) return false;
    for (var i = 0; i < 4; i++) if (s.samples[i] !== null && !isColour(s.samples[i])) return false;
    if (typeof s.selected !== 'string' || !TARGET.test(s.selected)) return false;
    if (typeof s.enabled !== 'boolean' || typeof s.whiteEnabled !== 'boolean') return false;
    if (!finite(s.global) || s.global < 0 || s.global > 100) return false;
    if (s.style !== 'cool' && s.style !== 'pink' && s.style !== 'warm') return false;
    if (!isColour(s.multiply) || !isColour(s.add)) return false;
    if (s.faceRefine !== undefined && (typeof s.faceRefine !== 'string' || s.faceRefine.length > 16384)) return false;
    if (!isPlainObject(s.values)) return false;
    var keys = Object.keys(s.values);
    if (keys.length > 512) return false;
    for (var k = 0; k < keys.length; k++) if (!finite(s.values[keys[k]])) return false;
    if (!isPlainObject(s.curves)) return false;
    for (var c = 0; c < CURVE_CHANNELS.length; c++) if (!validCurve(s.curves[CURVE_CHANNELS[c]])) return false;
    return true;
  }

  // Applies a patch ({values, fields}) to a state in place.
  function applyPatch(target, patch) {
    if (!patch) return target;
    if (patch.values) {
      Object.keys(patch.values).forEach(function (key) { target.values[key] = patch.values[key]; });
    }
    if (patch.fields) {
      Object.keys(patch.fields).forEach(function (key) {
        if (PATCH_FIELDS.indexOf(key) >= 0) target[key] = copy(patch.fields[key]);
      });
    }
    return target;
  }

  // Merges patch `more` into the accumulated patch `into` (values with values, fields with fields).
  function mergePatch(into, more) {
    if (!more) return into;
    if (more.values) {
      into.values = into.values || {};
      Object.keys(more.values).forEach(function (key) { into.values[key] = more.values[key]; });
    }
    if (more.fields) {
      into.fields = into.fields || {};
      Object.keys(more.fields).forEach(function (key) { into.fields[key] = copy(more.fields[key]); });
    }
    return into;
  }

  // True when applying the patch would change the shown state.
  function patchChanges(shown, patch) {
    if (!patch) return false;
    var values = patch.values || {};
    for (var key in values) {
      if (Object.prototype.hasOwnProperty.call(values, key) && shown.values[key] !== values[key]) return true;
    }
    var fields = patch.fields || {};
    for (var name in fields) {
      if (Object.prototype.hasOwnProperty.call(fields, name) &&
          JSON.stringify(shown[name]) !== JSON.stringify(fields[name])) return true;
    }
    return false;
  }

  // The patch that puts every field (but the samples and the target) and every value of `before` back.
  function restoringPatch(before) {
    var fields = {};
    PATCH_FIELDS.forEach(function (name) {
      if (name !== 'samples' && name !== 'selected' && before[name] !== undefined) fields[name] = copy(before[name]);
    });
    return { values: copy(before.values), fields: fields };
  }

  return {
    CURVE_CHANNELS: CURVE_CHANNELS, copy: copy, neutral: neutral, validate: validate, applyPatch: applyPatch,
    mergePatch: mergePatch, patchChanges: patchChanges, restoringPatch: restoringPatch, isColour: isColour
  };
}());

// ---------------------------------------------------------------------------------------------
// Request client: one request in flight, a bounded coalescing queue, reply timers, the connection
// states and the adoption of snapshot replies. Everything visible goes through `ui` hooks.
// ---------------------------------------------------------------------------------------------
var RequestClient = (function () {
  var ALLOWED = ['diagnostics.export', 'notice.open', 'notice.dismiss', 'ready', 'edit', 'undo', 'redo', 'reset.all',
    'select', 'frame.request', 'face.grab', 'face.bind', 'frame.rotate', 'frame.pick', 'desktop.pick', 'pick.delete',
    'window.pin', 'window.glass', 'window.minimize', 'window.maximize', 'window.close', 'preview.hold', 'live.mode',
    'maintenance.uninstall', 'scheme.list', 'scheme.save', 'scheme.load', 'scheme.import', 'scheme.export',
    'profile.list', 'profile.create', 'profile.overwrite', 'profile.rename', 'profile.delete', 'profile.default',
    'profile.apply', 'profile.enroll', 'profile.enroll.cancel', 'profile.shots', 'profile.shots.save',
    'profile.shots.cancel', 'profile.grab', 'profile.options', 'profile.lock', 'profile.wipe', 'profile.duplicate',
    'profile.douyin.open', 'profile.douyin.import', 'profile.export', 'profile.import'];
  var WINDOW_TYPES = ['window.minimize', 'window.maximize', 'window.close'];
  var LONG_WAIT_TYPES = ['profile.export', 'profile.import', 'profile.shots'];
  var QUEUE_LIMIT = 64;
  var REPLY_MS = 12000;
  var LONG_REPLY_MS = 600000;
  var GLASS_DEFAULT = 38;

  var TEXT = {
    busy: '正在等待原生响应，请稍后再试。',
    waiting: '等待原生确认',
    timeout: '原生响应超时 · 只读',
    postFailed: '原生桥已断开 · 只读',
    badState: '原生状态格式错误 · 只读',
    messageError: '原生桥消息中断 · 只读',
    unreadable: '原生消息无法读取 · 只读',
    recovering: '原生连接尚未恢复 · 只读',
    rejected: '原生拒绝修改，已恢复参数',
    synced: '原生参数已同步',
    locked: '不可操作',
    unfinished: '操作未完成 · 查看提示',
    bridgeLocked: '原生桥不可操作',
    noSource: '来源不可用',
    noFilter: '调色滤镜',
    awaiting: '等待原生连接 · 只读'
  };

  function isSafeCount(value) {
    return typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;
  }
  function noop() {}

  // options: post(message) (throws when the channel is gone; null = no transport), setTimer(fn, ms),
  // clearTimer(handle), ui: hooks (render, status, schemeState, toast, push, ...).
  function create(options) {
    var ui = options.ui || {};
    function hook(name) { return typeof ui[name] === 'function' ? ui[name] : noop; }
    var setTimer = options.setTimer || function (fn, ms) { return setTimeout(fn, ms); };
    var clearTimer = options.clearTimer || function (handle) { clearTimeout(handle); };

    var c = {
      state: StudioState.neutral(),
      nativeState: null,
      revision: 0,
      connection: 'awaiting',
      recoveryRequired: false,
      canUndo: false, canRedo: false, canReset: false,
      windowState: { pinned: false, maximized: false, glassPercent: GLASS_DEFAULT },
      nextId: 1,
      inFlight: null,
      queue: [],
      requestTimer: null,
      gesture: null,
      curveDrag: null,
      drafts: {},
      pendingSlot: null,
      desktopPickSlot: null,
      frame: null,
      schemeEntries: [],
      identity: { source: null, filter: null },
      readyAcknowledged: false,
      transport: typeof options.post === 'function'
    };

    c.editable = function () { return c.connection === 'connected' && c.nativeState !== null; };

    c.value = function (key, neutralValue) {
      return Object.prototype.hasOwnProperty.call(c.state.values, key) ? c.state.values[key] : neutralValue;
    };

    c.pendingDisplay = function () {
      var shown = StudioState.copy(c.nativeState || StudioState.neutral());
      if (c.inFlight) StudioState.applyPatch(shown, c.inFlight.patch);
      c.queue.forEach(function (item) { StudioState.applyPatch(shown, item.patch); });
      if (c.gesture) StudioState.applyPatch(shown, c.gesture.patch);
      c.state = shown;
      return shown;
    };

    c.glassPending = function () {
      if (c.inFlight && c.inFlight.type === 'window.glass') return true;
      return c.queue.some(function (item) { return item.type === 'window.glass'; });
    };

    function stopTimer() {
      if (c.requestTimer !== null) clearTimer(c.requestTimer);
      c.requestTimer = null;
    }

    function forgetPending() {
      c.queue = [];
      c.gesture = null;
      c.curveDrag = null;
    }

    c.enqueue = function (type, fields, patch, phase) {
      if (!c.transport || ALLOWED.indexOf(type) < 0) return false;
      if (!c.editable() && type !== 'ready' && WINDOW_TYPES.indexOf(type) < 0) return false;
      if (c.queue.length >= QUEUE_LIMIT) {
        hook('toast')(TEXT.busy);
        return false;
      }
      var item = { type: type, fields: fields || {}, patch: patch || null, phase: phase };
      var tail = c.queue[c.queue.length - 1];
      var replaces = tail && tail.type === type &&
        ((type === 'window.glass' || type === 'preview.hold') ||
         (type === 'edit' && tail.phase === 'update' && (phase === 'update' || phase === 'end')));
      if (replaces) c.queue[c.queue.length - 1] = item;
      else c.queue.push(item);
      c.sendNext();
      return true;
    };

    c.sendNext = function () {
      if (c.inFlight || c.queue.length === 0) return;
      var head = c.queue[0];
      if (!c.editable() && head.type !== 'ready' && WINDOW_TYPES.indexOf(head.type) < 0) return;
      c.queue.shift();
      var id = c.nextId;
      c.nextId += 1;
      var request = { protocol: 1, id: id, type: head.type, revision: c.revision };
      Object.keys(head.fields).forEach(function (key) { request[key] = head.fields[key]; });
      if (head.type === 'edit') {
        request.state = StudioState.applyPatch(StudioState.copy(c.nativeState || StudioState.neutral()), head.patch);
        request.phase = head.phase;
      }
      var secret = Object.prototype.hasOwnProperty.call(head.fields, 'passphrase');
      if (secret) head.fields = {};
      c.inFlight = { id: id, type: head.type, patch: head.patch, phase: head.phase, fields: secret ? {} : head.fields };
      hook('requestSent')(id, head.type);
      if (head.type !== 'preview.hold') {
        hook('schemeState')(TEXT.waiting);
        hook('status')(TEXT.waiting);
      }
      var wait = LONG_WAIT_TYPES.indexOf(head.type) >= 0 ? LONG_REPLY_MS : REPLY_MS;
      c.requestTimer = setTimer(function () {
        c.requestTimer = null;
        c.disconnect(TEXT.timeout);
      }, wait);
      try {
        options.post(request);
      } catch (e) {
        c.disconnect(TEXT.postFailed);
      }
      if (secret) request = null;
    };

    c.edit = function (patch, phase) {
      if (!c.editable()) return false;
      if (!StudioState.patchChanges(c.state, patch)) return false;
      StudioState.applyPatch(c.state, patch);
      var queued = c.enqueue('edit', {}, StudioState.copy(patch), phase || 'single');
      c.pendingDisplay();
      hook('render')();
      return queued;
    };

    c.startGesture = function () {
      if (!c.editable() || c.gesture) return false;
      c.gesture = { before: StudioState.copy(c.state), patch: {} };
      c.enqueue('edit', {}, {}, 'begin');
      return true;
    };

    c.updateGesture = function (patch) {
      if (!c.gesture) return false;
      StudioState.mergePatch(c.gesture.patch, patch);
      StudioState.applyPatch(c.state, patch);
      c.enqueue('edit', {}, StudioState.copy(c.gesture.patch), 'update');
      c.pendingDisplay();
      hook('render')();
      return true;
    };

    c.endGesture = function (cancel) {
      if (!c.gesture) return false;
      var open = c.gesture;
      c.gesture = null;
      var patch = cancel ? StudioState.restoringPatch(open.before) : StudioState.copy(open.patch);
      c.enqueue('edit', {}, patch, 'end');
      c.pendingDisplay();
      hook('render')();
      return true;
    };

    c.disconnect = function (message) {
      c.drafts = {};
      hook('stopHold')();
      stopTimer();
      c.inFlight = null;
      forgetPending();
      c.pendingSlot = null;
      c.desktopPickSlot = null;
      c.connection = 'disconnected';
      hook('faceBeauty')(undefined);
      c.recoveryRequired = true;
      c.pendingDisplay();
      hook('status')(message);
      hook('schemeState')(TEXT.bridgeLocked);
      hook('render')();
      hook('profileFail')(message);
    };

    c.canRetry = function () {
      return (c.connection === 'blocked' || c.connection === 'disconnected') && !c.inFlight && c.transport;
    };

    c.retryReady = function () {
      if (!c.canRetry()) return false;
      c.connection = 'awaiting';
      c.canUndo = c.canRedo = c.canReset = false;
      forgetPending();
      c.pendingSlot = null;
      c.desktopPickSlot = null;
      c.enqueue('ready', {}, null);
      hook('render')();
      return true;
    };

    // Entry of every incoming message (event.data: an object or a JSON text).
    c.receive = function (data) {
      var message = data;
      if (typeof message === 'string') {
        try {
          message = JSON.parse(message);
        } catch (e) {
          c.disconnect(TEXT.unreadable);
          return;
        }
      }
      if (!message || typeof message !== 'object') return;
      var p1 = message.protocol === 1;
      var pushes = ['face.beauty', 'render.notice', 'live.status', 'anchor.state', 'anchor.shots', 'anchor.grab',
        'profile.douyin.report', 'desktop.pick', 'update.notice'];
      if (p1 && pushes.indexOf(message.type) >= 0) {
        hook('push')(message.type, message);
        return;
      }
      if (message.type === 'snapshot') { c.receiveSnapshot(message); return; }
      if (message.type === 'frame') { c.receiveFrame(message); return; }
      if (p1 && message.type === 'appearance' && Number.isInteger(message.glassPercent) &&
          message.glassPercent >= 0 && message.glassPercent <= 100) {
        c.windowState.glassPercent = message.glassPercent;
        hook('appearance')(message.glassPercent);
      }
    };

    c.messageError = function () { c.disconnect(TEXT.messageError); };

    c.receiveSnapshot = function (reply) {
      var statusOk = reply.status === 'ok' || reply.status === 'rejected' || reply.status === 'blocked';
      if (reply.protocol !== 1 || !isSafeCount(reply.revision) || !StudioState.validate(reply.state) || !statusOk) {
        c.disconnect(TEXT.badState);
        return;
      }
      hook('profileSeesReply')(reply);
      if (reply.revision < c.revision) return;
      var acknowledges = c.inFlight !== null && reply.id === c.inFlight.id;
      if (c.inFlight && !acknowledges && reply.id !== 0 && reply.revision === c.revision && reply.status === 'ok') return;
      var answered = acknowledges ? c.inFlight : null;
      stopTimer();
      c.inFlight = null;
      if (!answered || reply.status !== 'ok') forgetPending();

      var sourceName = reply.identity && typeof reply.identity.source === 'string' ? reply.identity.source : null;
      var sourceChanged = c.nativeState !== null && sourceName !== c.identity.source;
      var oldState = c.nativeState;
      var targetChanged = oldState !== null &&
        (oldState.selected !== reply.state.selected || oldState.style !== reply.state.style);
      if (reply.status !== 'ok' || sourceChanged || targetChanged) c.drafts = {};

      c.nativeState = StudioState.copy(reply.state);
      c.revision = reply.revision;
      c.canUndo = reply.canUndo === true;
      c.canRedo = reply.canRedo === true;
      c.canReset = reply.canReset === true;
      if (reply.status === 'blocked') c.recoveryRequired = true;
      else if (reply.status === 'ok') c.recoveryRequired = false;
      c.connection = reply.status === 'blocked' || c.recoveryRequired ? 'blocked' : 'connected';

      var win = reply.window || {};
      c.windowState.pinned = win.pinned === true;
      c.windowState.maximized = win.maximized === true;
      c.windowState.glassPercent = Number.isInteger(win.glassPercent) && win.glassPercent >= 0 &&
        win.glassPercent <= 100 ? win.glassPercent : GLASS_DEFAULT;

      var answeredType = answered ? answered.type : null;
      if (reply.status === 'ok' && (answeredType === 'scheme.save' || answeredType === 'scheme.load' ||
          answeredType === 'scheme.import') && reply.schemeNameApplied === true &&
          typeof reply.currentSchemeName === 'string') {
        hook('schemeName')(reply.currentSchemeName);
      }
      if (reply.status === 'ok' && answeredType === 'reset.all') c.pendingSlot = null;
      if (!hook('glassWaiting')() && !c.glassPending()) hook('appearance')(c.windowState.glassPercent);

      c.identity.source = sourceName;
      c.identity.filter = reply.identity && typeof reply.identity.filter === 'string' ? reply.identity.filter : null;
      hook('identity')(sourceName || TEXT.noSource, c.identity.filter || TEXT.noFilter);

      var entries = [];
      if (Array.isArray(reply.schemes)) {
        for (var i = 0; i < reply.schemes.length && entries.length < 1000; i++) {
          var entry = reply.schemes[i];
          if (entry && typeof entry.id === 'string' && typeof entry.name === 'string') entries.push(entry);
        }
      }
      c.schemeEntries = entries;

      if (sourceChanged) {
        c.frame = null;
        c.pendingSlot = null;
        c.desktopPickSlot = null;
      }
      if (answeredType === 'desktop.pick' && reply.status !== 'ok') c.desktopPickSlot = null;
      if (reply.status !== 'ok') c.pendingSlot = null;
      if (c.pendingSlot !== null && c.nativeState.samples[c.pendingSlot] !== null) c.pendingSlot = null;

      c.pendingDisplay();
      var text;
      if (typeof reply.message === 'string' && reply.message !== '') text = reply.message;
      else if (c.recoveryRequired) text = TEXT.recovering;
      else if (reply.status === 'rejected') text = TEXT.rejected;
      else text = TEXT.synced;
      hook('status')(text);
      hook('schemeState')(c.recoveryRequired ? TEXT.locked : reply.status === 'ok' ? TEXT.synced : TEXT.unfinished);

      hook('faceBeauty')(reply.faceBeauty);
      if (reply.live !== undefined) hook('live')(reply.live);
      if (reply.renderNotice !== undefined) hook('renderNotice')(reply.renderNotice);
      var install = reply.installation;
      if (install && typeof install.obs_path === 'string' && install.obs_path.length < 32768) {
        hook('obsPath')(install.obs_path);
      }
      if (answeredType === 'ready' && !c.readyAcknowledged) {
        c.readyAcknowledged = true;
        hook('firstReady')();
      }
      hook('schemeSettle')(reply, answeredType);
      hook('updateNotice')(reply.update_notice);
      hook('render')();
      c.sendNext();
      hook('profileSettleUnsent')();
    };

    c.receiveFrame = function (m) {
      if (!c.editable() || !isSafeCount(m.epoch)) return;
      var size = function (v) { return typeof v === 'number' && isFinite(v) && v > 0 && v <= 8192; };
      if (!size(m.width) || !size(m.height) || !Number.isInteger(m.turns) || m.turns < 0 || m.turns > 3) return;
      if (typeof m.url !== 'string' || m.url.length > 90000000 ||
          !/^data:image\/(png|bmp|jpeg);base64,/i.test(m.url)) return;
      if (c.frame && m.epoch < c.frame.epoch) return;
      c.frame = { epoch: m.epoch, url: m.url, width: m.width, height: m.height, turns: m.turns,
        faces: hook('parseFaces')(m) || [] };
      hook('frame')(c.frame);
    };

    c.start = function () {
      if (!c.transport) return false;
      c.connection = 'awaiting';
      hook('status')(TEXT.awaiting);
      c.enqueue('ready', {}, null);
      return true;
    };

    return c;
  }

  return { create: create, ALLOWED: ALLOWED, QUEUE_LIMIT: QUEUE_LIMIT, TEXT: TEXT };
}());

if (typeof module === 'object' && module && module.exports) {
  module.exports = { StudioState: StudioState, RequestClient: RequestClient };
}

// ---------------------------------------------------------------------------------------------
// Page shell: navigation, status line, toasts, window buttons, glass and the appearance
// preference, wired to one request client. Runs only in the panel's browser.
// ---------------------------------------------------------------------------------------------
var PageShell = (function () {
  var PAGES = [
    { id: 'colors', tab: 'HSL' }, { id: 'white', tab: '白感风格' }, { id: 'body', tab: '美体' },
    { id: 'face', tab: '美型' }, { id: 'makeup', tab: '妆容滤镜' }, { id: 'basic', tab: '基础修正' },
    { id: 'curves', tab: '曲线' }, { id: 'customers', tab: '我的方案' }, { id: 'settings', tab: null }
  ];
  var APPEARANCE_KEY = 'norlite-studio-appearance-v1';
  var GLASS_DEBOUNCE_MS = 180;
  var TOAST_MS = 3000;
  var WINDOW_TOAST = '窗口按钮要在 OBS 里打开的工作台才能用。';

  // Glass percentage to the shell's style variables.
  function glassScale(p) { return p <= 38 ? 1 + (38 - p) / 38 * 0.612903 : (100 - p) / 62; }

  // A stored appearance text to a preference; anything unknown reads as the default.
  function readAppearance(text) {
    var pref = { theme: 'peach', font: 'normal' };
    try {
      var stored = JSON.parse(text);
      if (stored && stored.theme === 'calm') pref.theme = 'calm';
      if (stored && stored.font === 'large') pref.font = 'large';
    } catch (e) { /* a missing or unreadable entry gives the defaults */ }
    return pref;
  }

  function pageName(page) {
    for (var i = 0; i < PAGES.length; i++) if (PAGES[i].id === page) return page;
    return 'colors';
  }

  return { PAGES: PAGES, APPEARANCE_KEY: APPEARANCE_KEY, GLASS_DEBOUNCE_MS: GLASS_DEBOUNCE_MS, TOAST_MS: TOAST_MS,
    WINDOW_TOAST: WINDOW_TOAST, glassScale: glassScale, readAppearance: readAppearance, pageName: pageName };
}());

if (typeof module === 'object' && module && module.exports) {
  module.exports.PageShell = PageShell;
}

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
  on('schemeState', function (message) { text($('scheme-state'), message); });
  on('toast', function (message) { toast(message); });
  on('identity', function (source, filter) { text($('source-name'), source); text($('filter-name'), filter); });
  on('appearance', function (percent) { if (glassTimer === null) applyGlass(percent); });
  on('glassWaiting', function () { return glassTimer !== null; });
  on('firstReady', function () { showPage('colors'); });
  on('render', function () { shell.classList.toggle('waiting', !!client.inFlight); });

  // Status line with its retry affordance.
  function setStatus(message) {
    var status = $('bridge-status');
    if (client.canRetry()) {
      status.textContent = '· 点击重连 · ' + message;
      status.title = message + ' · 点击或按 Enter 重新连接';
      status.setAttribute('role', 'button');
      status.tabIndex = 0;
      status.setAttribute('aria-label', '重新连接原生工作台');
    } else {
      status.textContent = '· ' + message;
      status.removeAttribute('title');
      status.setAttribute('role', 'status');
      status.removeAttribute('tabindex');
      status.removeAttribute('aria-label');
    }
    text($('edit-status'), message);
  }
  $('bridge-status').addEventListener('click', function () { client.retryReady(); });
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
      '<text x="0" y="16" font-family="sans-serif" font-size="16" font-weight="700" fill="#d2577a">Norlite</text></svg>');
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

  // Boot.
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
