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
        // Status pushes carry their body in `value`; the desktop pick's fields travel at the top.
        var body = message.type === 'desktop.pick' ? message
          : message.value !== null && typeof message.value === 'object' ? message.value : {};
        hook('push')(message.type, body, message);
        return;
      }
      if (message.type === 'snapshot') { c.receiveSnapshot(message); return; }
      if (message.type === 'frame') { c.receiveFrame(message); return; }
      if (p1 && message.type === 'appearance' && Number.isInteger(message.glassPercent) &&
          message.glassPercent >= 0 && message.glassPercent <= 100) {
        c.windowState.glassPercent = message.glassPercent;
        if (!c.glassPending()) hook('appearance')(message.glassPercent);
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
      var faces = hook('parseFaces')(m);
      c.frame = { epoch: m.epoch, url: m.url, width: m.width, height: m.height, turns: m.turns,
        faces: faces === undefined ? null : faces };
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

// ---------------------------------------------------------------------------------------------
// Colour-page rules: slider keys, the three gates, targets, samples, the skin-band hint, the
// face-beauty lines, presets and curve editing. Pure functions of the shown state.
// ---------------------------------------------------------------------------------------------
var ColourRules = (function () {
  var BANDS = [['红色', '#FF0000', 0], ['朱红', '#FF4000', 15], ['橙色', '#FF8000', 30], ['金黄', '#FFBF00', 45],
    ['黄色', '#FFFF00', 60], ['黄绿', '#80FF00', 90], ['绿色', '#00FF00', 120], ['青绿', '#00FF80', 150],
    ['青色', '#00FFFF', 180], ['天蓝', '#0080FF', 210], ['蓝色', '#0000FF', 240], ['蓝紫', '#4000FF', 255],
    ['紫色', '#8000FF', 270], ['紫红', '#BF00FF', 285], ['洋红', '#FF00FF', 300], ['玫红', '#FF0080', 330]]
    .map(function (b, i) { return { target: 'band' + i, name: b[0], swatch: b[1], centre: b[2] }; });
  var FULL_SLOTS = '4 个取色点已满，先删除一个再取色。';

  function has(values, key) { return Object.prototype.hasOwnProperty.call(values, key); }
  function num(values, key, absent) { return has(values, key) ? values[key] : absent; }

  // "@" is the selected target, "%" the white style.
  function resolveKey(key, state) {
    if (key.charAt(0) === '@') return state.selected + key.slice(1);
    if (key.charAt(0) === '%') return state.style + key.slice(1);
    return key;
  }

  function customSlot(target) { var m = /^custom([0-3])$/.exec(target); return m ? Number(m[1]) : -1; }

  // Gates: on(state) and patch(state, key, value) -> {values, fields}.
  function bandGate() {
    return {
      on: function (state) { return num(state.values, state.selected + '_enabled', 1) !== 0; },
      patch: function (state, key, value) {
        var target = state.selected;
        var values = {};
        if (num(state.values, target + '_enabled', 1) === 0) {
          ['_hue', '_sat', '_light'].forEach(function (suffix) {
            var k = target + suffix;
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        values[target + '_enabled'] = 1;
        values[key] = value;
        return { values: values };
      }
    };
  }

  function toolGate(name, siblings) {
    var strength = name + '_strength';
    return {
      name: name,
      on: function (state) { return num(state.values, name + '_enabled', 0) !== 0; },
      patch: function (state, key, value) {
        var wasOn = num(state.values, name + '_enabled', 0) !== 0;
        var values = {};
        if (!wasOn) {
          [strength].concat(siblings || []).forEach(function (k) {
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        if (key === strength) values[name + '_enabled'] = value !== 0 ? 1 : 0;
        else if (!wasOn) values[name + '_enabled'] = 1;
        values[key] = value;
        return { values: values };
      }
    };
  }

  function whiteGate() {
    return {
      on: function (state) { return state.whiteEnabled === true; },
      patch: function (state, key, value) {
        var values = {};
        var fields = {};
        var strength = state.style + '_strength', temperature = state.style + '_temperature';
        if (!state.whiteEnabled) {
          [strength, temperature].forEach(function (k) {
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        if (key === strength) fields.whiteEnabled = value !== 0;
        else if (key === temperature) fields.whiteEnabled = true;
        values[key] = value;
        return { values: values, fields: fields };
      }
    };
  }

  // Whether a target carries an edit (custom slots count as off without an `_enabled`).
  function edited(state, target) {
    var on = num(state.values, target + '_enabled', customSlot(target) >= 0 ? 0 : 1) !== 0;
    return on && ['_hue', '_sat', '_light'].some(function (s) { return num(state.values, target + s, 0) !== 0; });
  }

  function rgbOf(hex) {
    var n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  // "RGB r / g / b" and "H h° · S s% · L l%" of a colour string (or the empty texts).
  function colourTexts(hex) {
    if (!hex) return { rgb: 'RGB —', hsl: 'HSL —' };
    var c = rgbOf(hex);
    var r = c[0] / 255, g = c[1] / 255, b = c[2] / 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, d = max - min;
    var h = 0, s = 0;
    if (d !== 0) {
      s = d / (1 - Math.abs(2 * l - 1));
      if (max === r) h = 60 * (((g - b) / d) % 6);
      else if (max === g) h = 60 * ((b - r) / d + 2);
      else h = 60 * ((r - g) / d + 4);
      if (h < 0) h += 360;
    }
    var hue = d === 0 ? '—' : Math.round(h) % 360 + '°';
    return { rgb: 'RGB ' + c.join(' / '), hsl: 'H ' + hue + ' · S ' + Math.round(s * 100) + '% · L ' + Math.round(l * 100) + '%',
      h: h, s: s * 100, l: l * 100, grey: d === 0 };
  }

  // The bands a skin hue falls between (one when within 3° of a centre).
  function skinBands(h) {
    if (typeof h !== 'number' || !(h >= 0 && h < 360)) return [];
    var i = 15;
    for (var k = 0; k < 16; k++) {
      var next = k === 15 ? 360 : BANDS[k + 1].centre;
      if (BANDS[k].centre <= h && h < next) { i = k; break; }
    }
    var upper = i === 15 ? 360 : BANDS[i + 1].centre;
    if (h - BANDS[i].centre <= 3) return [i];
    if (upper - h <= 3) return [(i + 1) % 16];
    return [i, (i + 1) % 16];
  }
  function skinHint(h) {
    var bands = skinBands(h);
    if (!bands.length) return '';
    var names = bands.map(function (i) { return BANDS[i].name; }).join(' / ');
    return '检测到肤色约 ' + Math.round(h) + '°，主要在“' + names + '”' +
      (bands.length === 2 ? '之间：调肤色时这两个色段一起调更自然。' : '：调肤色以这个色段为主，相邻色段少量跟随更自然。');
  }

  // The face-beauty status as counts, or null when invalid.
  function beautyStatus(fb) {
    if (!fb || typeof fb !== 'object' || !Number.isInteger(fb.status) || fb.status < 0 || fb.status > 9) return null;
    var maxFaces = Number.isInteger(fb.maxFaces) && fb.maxFaces >= 1 && fb.maxFaces <= 32 ? fb.maxFaces : 10;
    var count = Number.isInteger(fb.count) ? Math.min(Math.max(fb.count, 0), maxFaces) : 0;
    var detected = Number.isInteger(fb.detectedCount) ? Math.min(Math.max(fb.detectedCount, 0), 100) : 0;
    return { status: fb.status, maxFaces: maxFaces, count: count, detected: detected, enabled: fb.beautyEnabled === true,
      error: fb.error, found: detected === 0 ? '未检测到人脸' : '检测到 ' + detected + ' 张脸' };
  }
  function beautyLine(fb) {
    var b = beautyStatus(fb);
    if (!b) return '等待本地人脸检测状态';
    switch (b.status) {
      case 0: return '美肤未开启 · 打开工作台可自动检测人脸';
      case 1: return '正在本地识别人脸…';
      case 2: case 4:
        return b.found + ' · 当前美肤 ' + b.count + ' 人' + (b.status === 4 ? '（最多 ' + b.maxFaces + ' 人）' : '');
      case 3: return '未检测到清晰人脸' + (b.enabled ? ' · 美肤已暂停' : ' · 美肤未开启');
      case 5: return b.found + ' · 人脸细节或皮肤区域不可靠，美肤已暂停';
      case 6: return b.error === 4 ? '未取得来源画面 · 请检查来源是否正常显示' : '本地人脸组件不可用 · 请导出诊断';
      case 7: return b.found + ' · 检测结果过期' + (b.enabled ? '，美肤已暂停' : '，等待刷新');
      case 8: return b.found + ' · 美肤未开启';
      default: return '等待来源画面 · 请确认来源正在显示';
    }
  }
  function whiteLine(state, fb) {
    if (!state.enabled) return '调色已暂停 · 开启调色后应用白感';
    if (!(state.global > 0)) return '总强度为 0 · 白感暂未生效';
    if (!state.whiteEnabled) return '白感未启用（程度为 0）· 选一个风格并调高强度后应用';
    var strength = state.values[state.style + '_strength'];
    if (!(typeof strength === 'number' && strength > 0)) return '当前风格程度为 0 · 调高强度后应用白感';
    var b = beautyStatus(fb);
    if (!b) return '等待本地人脸状态 · 白感暂未生效';
    if (b.status === 6) return b.error === 4 ? '未取得来源画面 · 白感暂未生效' : '本地人脸组件不可用 · 请导出诊断';
    if (b.status === 9) return '等待来源画面 · 白感暂未生效';
    if (b.status === 7) return '检测结果过期 · 白感暂未生效';
    if (b.status === 5) return '人脸细节或皮肤区域不可靠 · 白感暂未生效';
    if ((b.status === 2 || b.status === 4) && b.enabled && b.count > 0) {
      return '检测到 ' + b.detected + ' 张脸 · 当前白感 ' + b.count + ' 人' + (b.status === 4 ? '（最多 ' + b.maxFaces + ' 人）' : '');
    }
    return '等待清晰人脸 · 白感暂未生效';
  }

  var BEAUTY_PRESETS = [
    { name: '自然', hint: '去黄匀肤，轻暖提亮', style: 'warm', values: { deyellow_enabled: 1, deyellow_strength: 55,
      deyellow_temperature: 0, uniform_enabled: 1, uniform_strength: 45, warm_strength: 45, warm_temperature: 0 } },
    { name: '通透', hint: '去黄更足，微微粉', style: 'pink', values: { deyellow_enabled: 1, deyellow_strength: 80,
      deyellow_temperature: -10, uniform_enabled: 1, uniform_strength: 60, pink_strength: 60, pink_temperature: 0 } },
    { name: '冷白', hint: '干净偏冷，明显提白', style: 'cool', values: { deyellow_enabled: 1, deyellow_strength: 100,
      deyellow_temperature: -25, uniform_enabled: 1, uniform_strength: 65, cool_strength: 80, cool_temperature: -20 } }
  ];
  function presetPatch(preset) {
    var values = {};
    Object.keys(preset.values).forEach(function (k) { values[k] = preset.values[k]; });
    return { values: values, fields: { style: preset.style, whiteEnabled: true } };
  }
  function presetPressed(state, preset) {
    return state.whiteEnabled && state.style === preset.style && Object.keys(preset.values).every(function (k) {
      return state.values[k] === preset.values[k];
    });
  }
  // Choosing a white style: starts that style from 0 when white was off.
  function stylePatch(state, style) {
    var values = {};
    if (!state.whiteEnabled) {
      [style + '_strength', style + '_temperature'].forEach(function (k) { if (num(state.values, k, 0) !== 0) values[k] = 0; });
    }
    return { values: values, fields: { style: style, whiteEnabled: true } };
  }

  var CURVE_PRESETS = [
    ['neutral', '线性', [[0, 0], [1, 1]], '原来的数值原样输出，不做曲线改变，作为重新开始的起点。'],
    ['soft', '柔和对比', [[0, 0], [0.25, 0.19], [0.75, 0.81], [1, 1]], '轻微增加反差：暗处轻轻压暗，亮处轻轻提亮。要减少明暗差，请选“柔化对比”。'],
    ['contrast', '增强对比', [[0, 0], [0.25, 0.14], [0.5, 0.5], [0.75, 0.86], [1, 1]], '比柔和对比更明显；想减弱效果，可把点向斜虚线靠近。'],
    ['lift', '抬起暗部', [[0, 0], [0.18, 0.26], [0.4, 0.46], [0.65, 0.67], [1, 1]], '把偏暗的细节拉亮，最黑的位置仍保持黑色。'],
    ['highlights', '压住亮部', [[0, 0], [0.4, 0.4], [0.75, 0.68], [0.9, 0.85], [1, 1]], '把偏亮的位置稍微压暗；已经过曝丢失的细节不能凭空找回。'],
    ['bright', '画面提亮', [[0, 0], [0.25, 0.3], [0.5, 0.58], [0.75, 0.8], [1, 1]], '主要让中间的暗亮值往上走，画面整体感觉更明亮。'],
    ['dark', '画面压暗', [[0, 0], [0.25, 0.2], [0.5, 0.42], [0.75, 0.7], [1, 1]], '主要让中间的暗亮值往下走，画面整体感觉更沉稳。'],
    ['flatten', '柔化对比', [[0, 0], [0.25, 0.3], [0.75, 0.7], [1, 1]], '暗处变亮一点，亮处变暗一点，让明暗差更柔和。'],
    ['matte', '抬黑雾感', [[0, 0.05], [0.25, 0.28], [0.65, 0.66], [1, 1]], '连最黑的位置也轻轻抬起，减少深黑感；不等于提亮暗处细节。']
  ].map(function (p) { return { key: p[0], name: p[1], points: p[2], description: p[3] }; });

  function curvePreset(points) {
    var text = JSON.stringify(points);
    for (var i = 0; i < CURVE_PRESETS.length; i++) if (JSON.stringify(CURVE_PRESETS[i].points) === text) return CURVE_PRESETS[i];
    if (points.every(function (p) { return Math.abs(p[0] - p[1]) < 0.00001; })) return CURVE_PRESETS[0];
    return null;
  }

  // A click on the curve at (x, y): {select} of a near point, {insert, points} of a new list, or null.
  function curveClick(points, x, y) {
    x = Math.min(1, Math.max(0, x));
    y = Math.min(1, Math.max(0, y));
    if (!(x > 0.01 && x < 0.99)) return null;
    for (var i = 0; i < points.length; i++) if (Math.abs(points[i][0] - x) <= 0.01) return { select: i };
    if (points.length >= 64) return null;
    var next = points.map(function (p) { return p.slice(); }).concat([[x, y]]);
    next.sort(function (a, b) { return a[0] - b[0]; });
    var at = 0;
    for (i = 0; i < next.length; i++) if (next[i][0] === x && next[i][1] === y) at = i;
    return { select: at, points: next };
  }

  // Point i dragged to (x, y): the new list.
  function curveDrag(points, i, x, y) {
    var next = points.map(function (p) { return p.slice(); });
    y = Math.min(1, Math.max(0, y));
    var nx;
    if (i === 0) nx = 0;
    else if (i === points.length - 1) nx = 1;
    else {
      var prev = points[i - 1][0], after = points[i + 1][0], cur = points[i][0];
      var gap = Math.min(0.01, (cur - prev) / 2, (after - cur) / 2);
      nx = Math.min(after - gap, Math.max(prev + gap, Math.min(1, Math.max(0, x))));
      if (!(nx > prev && nx < after)) nx = cur;
    }
    next[i] = [nx, y];
    return next;
  }

  return { BANDS: BANDS, FULL_SLOTS: FULL_SLOTS, resolveKey: resolveKey, customSlot: customSlot, bandGate: bandGate,
    toolGate: toolGate, whiteGate: whiteGate, edited: edited, colourTexts: colourTexts, skinBands: skinBands,
    skinHint: skinHint, beautyLine: beautyLine, whiteLine: whiteLine, BEAUTY_PRESETS: BEAUTY_PRESETS,
    presetPatch: presetPatch, presetPressed: presetPressed, stylePatch: stylePatch, CURVE_PRESETS: CURVE_PRESETS,
    curvePreset: curvePreset, curveClick: curveClick, curveDrag: curveDrag };
}());

// ---------------------------------------------------------------------------------------------
// Face, body and makeup settings: the setting names of the 49 face-shaping items, their split and
// join rules, the preview-core input, and the body and makeup tables. Pure.
// ---------------------------------------------------------------------------------------------
var BeautyItems = (function () {
  var FACE = [
    ['smooth', '流畅脸', 1, 1, '0/–/强'], ['small', '小脸', 0, 0, '大/0/小'], ['thin', '瘦脸', 0, 1, '宽/0/瘦'],
    ['narrow', '窄脸', 0, 0, '宽/0/窄'], ['jawline', '下颌线', 0, 1, '松/0/紧'], ['jawbone', '下颌骨', 0, 1, '外扩/0/内收'],
    ['cheekbone', '颧骨', 0, 1, '外扩/0/内收'], ['short', '短脸', 0, 0, '长/0/短'], ['vface', 'V脸', 0, 1, '圆/0/V'],
    ['chin', '下巴长短', 0, 0, '短/0/长'], ['lower', '下庭', 0, 0, '短/0/长'], ['middle', '中庭', 0, 0, '短/0/长'],
    ['upper', '上庭', 0, 0, '短/0/长'], ['hairline', '发际线', 0, 0, '低/0/高'], ['forehead', '额宽', 0, 0, '窄/0/宽'],
    ['temple', '太阳穴', 0, 0, '凹/0/饱满'], ['nasolabial', '去法令纹', 1, 0, '0/–/强'],
    ['bigeye', '大眼', 1, 1, '0/–/强'], ['brighteye', '亮眼', 1, 0, '0/–/强'], ['eyedist', '眼距', 0, 1, '近/0/远'],
    ['eyecorner', '开眼角', 1, 1, '0/–/强'], ['eyeheight', '眼高低', 0, 1, '低/0/高'], ['eyetilt', '眼倾斜', 0, 1, '下垂/0/上扬'],
    ['lowerlid', '眼睑下至', 0, 1, '上/0/下'],
    ['nosethin', '瘦鼻', 1, 0, '0/–/强'], ['bridge', '鼻梁', 1, 0, '0/–/强'], ['noseheight', '鼻高低', 0, 0, '低/0/高'],
    ['nosesize', '鼻大小', 0, 0, '小/0/大'], ['nose3d', '立体鼻', 1, 0, '0/–/强'], ['tipup', '小翘鼻', 1, 0, '0/–/强'],
    ['hump', '驼峰鼻', 1, 0, '0/–/强'], ['root', '山根', 1, 0, '0/–/强'], ['noserot', '正鼻', 0, 0, '鼻尖左/0/鼻尖右'],
    ['teeth', '白牙', 1, 0, '0/–/强'], ['mouthsize', '嘴大小', 0, 0, '小/0/大'], ['mouthheight', '嘴高低', 0, 0, '低/0/高'],
    ['mouthtilt', '嘴倾斜', 0, 0, '左高/0/右高'], ['lips', '丰唇', 0, 0, '薄/0/厚'], ['smilelip', '微笑唇', 1, 1, '0/–/强'],
    ['smile', '笑容', 1, 1, '0/–/强'], ['mlip', 'M唇', 0, 0, '平/0/M'],
    ['browheight', '眉高低', 0, 1, '低/0/高'], ['browdist', '眉间距', 0, 1, '近/0/远'], ['browpeak', '眉峰', 0, 1, '平/0/挑'],
    ['browtilt', '眉倾斜', 0, 1, '下垂/0/上扬'], ['browsmooth', '流畅眉', 1, 1, '0/–/强'], ['willow', '柳叶眉', 1, 1, '0/–/强'],
    ['sword', '剑眉', 1, 1, '0/–/强'], ['browthick', '眉粗细', 0, 1, '细/0/粗']
  ].map(function (r) {
    return { key: r[0], name: r[1], oneSided: r[2] === 1, split: r[3] === 1, ends: r[4].split('/').map(function (t) { return t === '–' ? '' : t; }) };
  });
  var TAB_OF = {};
  [['face', 0, 17], ['eye', 17, 24], ['nose', 24, 33], ['mouth', 33, 41], ['brow', 41, 49]].forEach(function (t) {
    for (var i = t[1]; i < t[2]; i++) TAB_OF[FACE[i].key] = t[0];
  });
  FACE.forEach(function (item) { item.tab = TAB_OF[item.key]; });
  var TABS = [['face', '脸型'], ['eye', '眼睛'], ['nose', '鼻子'], ['mouth', '嘴巴'], ['brow', '眉毛']];
  var HINTS = {
    smooth: '颧骨到下颌往里收，眼睛鼻子嘴不动；跳舞转头也跟得住。侧脸、低头、脸太小时自动减弱；多人时每张脸各自生效（最多 6 张）。',
    brighteye: '眼白提亮、去红，眼珠加对比；不改形状。', nose3d: '鼻梁加高光、两侧加阴影；不改形状。',
    root: '鼻根加高光、两边加小阴影；不改形状。', teeth: '只在嘴里面的牙齿上去黄提亮，嘴唇舌头不动。',
    noserot: '整只鼻子绕鼻根转，把歪鼻子摆正。', nasolabial: '法令纹处提亮、淡化纹路；不改形状。'
  };
  var byKey = {};
  FACE.forEach(function (item) { item.hint = HINTS[item.key]; byKey[item.key] = item; });

  function v(values, key) { return typeof values[key] === 'number' ? values[key] : 0; }
  function side(item, s) { return 'face_shape_' + item.key + '_' + s; }

  // Every setting name of an item.
  function names(item) {
    if (item.key === 'smooth') return ['face_smooth_strength', 'face_smooth_enabled', side(item, 'l'), side(item, 'r')];
    return item.split ? [side(item, 'l'), side(item, 'r')] : ['face_shape_' + item.key];
  }
  function changed(values, item) {
    return names(item).some(function (n) { return n !== 'face_smooth_enabled' && v(values, n) !== 0; });
  }
  function isSplit(values, item, forced) {
    if (!item.split) return false;
    if (forced) return true;
    if (item.key === 'smooth' && v(values, side(item, 'l')) !== 0) return true;
    return v(values, side(item, 'l')) !== v(values, side(item, 'r'));
  }
  // The joined value of smooth under its tool gate.
  function smoothJoined(values) { return v(values, 'face_smooth_enabled') !== 0 ? v(values, 'face_smooth_strength') : 0; }

  // The edit that splits an item (null when nothing has to move).
  function splitPatch(values, item) {
    if (item.key !== 'smooth') return null;
    var s = smoothJoined(values);
    var patch = { values: {} };
    patch.values[side(item, 'l')] = s;
    patch.values[side(item, 'r')] = s;
    patch.values.face_smooth_strength = 0;
    patch.values.face_smooth_enabled = 0;
    return patch;
  }
  function joinPatch(values, item) {
    var a = Math.round((v(values, side(item, 'l')) + v(values, side(item, 'r'))) / 2);
    var patch = { values: {} };
    if (item.key === 'smooth') {
      patch.values.face_smooth_strength = a;
      patch.values.face_smooth_enabled = a !== 0 ? 1 : 0;
      patch.values[side(item, 'l')] = 0;
      patch.values[side(item, 'r')] = 0;
    } else {
      patch.values[side(item, 'l')] = a;
      patch.values[side(item, 'r')] = a;
    }
    return patch;
  }
  function resetPatch(items) {
    var patch = { values: {} };
    items.forEach(function (item) { names(item).forEach(function (n) { patch.values[n] = 0; }); });
    return patch;
  }

  // The face-shaping input of the preview core: item key -> amount (-1..1) or {l, r}.
  function shapingValues(values) {
    var out = {};
    FACE.forEach(function (item) {
      var l, r;
      if (item.key === 'smooth') {
        if (v(values, side(item, 'l')) !== 0 || v(values, side(item, 'r')) !== 0) {
          l = v(values, side(item, 'l')); r = v(values, side(item, 'r'));
        } else { l = r = smoothJoined(values); }
      } else if (item.split) {
        l = v(values, side(item, 'l')); r = v(values, side(item, 'r'));
      } else {
        l = r = v(values, 'face_shape_' + item.key);
      }
      if (l === 0 && r === 0) return;
      out[item.key] = l === r ? l / 100 : { l: l / 100, r: r / 100 };
    });
    return out;
  }

  var BODY = [
    ['upper', '头 · 肩 · 手臂', [['small_head', '小头', -100, '头放大/0/缩小'], ['shoulder_width', '肩宽', -100, '窄肩/0/宽肩'],
      ['shoulder_square', '直角肩', -100, '溜肩/0/直角肩'], ['shoulder_left', '画面左肩高低', -100, '降/0/升'],
      ['shoulder_right', '画面右肩高低', -100, '降/0/升'],
      ['arm_slim', '瘦手臂', -100, '手臂变粗/0/变细', '看得见肩、手肘、手腕的那条手臂才生效；手臂出画、被挡、侧身或甩得快时自动不动。']]],
    ['lower', '腰 · 臀', [['bust', '丰胸', 0, '0//强', '只对女主播生效。拉到中间是推荐强度；侧身、手挡在胸前、衣服很宽松时自动减弱。'],
      ['waist', '束腰', -100, '腰变宽/0/收腰'], ['body_slim', '瘦身', -100, '变胖/0/变瘦'],
      ['hip', '美臀', 0, '0//更丰满', '美臀需要画面里看得见胯部（正面全身站姿）；坐着、半身、侧身不生效。']]]
  ];
  function bodyReset() {
    var patch = { values: { face_shape_bust: 0 } };
    BODY.forEach(function (card) {
      card[2].forEach(function (row) {
        if (row[0] === 'bust') return;
        patch.values[row[0] + '_strength'] = 0;
        patch.values[row[0] + '_enabled'] = 0;
      });
    });
    return patch;
  }

  var MAKEUP = [['makeup_cream', '奶油'], ['makeup_filter', '滤镜'], ['makeup_lip', '口红'], ['makeup_brow', '眉毛'],
    ['makeup_eye', '眼妆'], ['makeup_base', '面妆'], ['makeup_blush', '腮红'], ['makeup_contour', '修容']];
  var CREAM = { makeup_cream: 20 };
  var DANYAN = { makeup_lip: 82, makeup_brow: 87, makeup_eye: 80, makeup_base: 59, makeup_blush: 50, makeup_contour: 66,
    makeup_filter: 80 };
  function makeupReset() {
    var patch = { values: {} };
    MAKEUP.forEach(function (m) { patch.values[m[0]] = 0; });
    return patch;
  }

  return { FACE: FACE, TABS: TABS, byKey: byKey, names: names, changed: changed, isSplit: isSplit,
    smoothJoined: smoothJoined, splitPatch: splitPatch, joinPatch: joinPatch, resetPatch: resetPatch,
    shapingValues: shapingValues, BODY: BODY, bodyReset: bodyReset, MAKEUP: MAKEUP, CREAM: CREAM, DANYAN: DANYAN,
    makeupReset: makeupReset };
}());

// ---------------------------------------------------------------------------------------------
// Settings, notices and schemes: the scheme-name rule, monogram tints, and the checks of the
// render notice, live status and update notice the native side pushes. Pure.
// ---------------------------------------------------------------------------------------------
var NoticeRules = (function () {
  var TINTS = [['#efeaff', '#5b45c9'], ['#e6f4ff', '#1f6fb2'], ['#e3f7ef', '#1d8a63'], ['#fff1e0', '#a8611a'],
    ['#ffe9f1', '#b23a6a'], ['#ecefff', '#3b52c4']];
  var LIVE_HINTS = {
    off: '团播：多人画面照现有方式处理',
    unknown: '单播：还没拿到识别结果，用到识别的人像效果先等着（调色照常）',
    none: '单播：画面里没看到脸',
    single: '单播：画面里一个人，人像功能照常',
    checking: '单播：正在确认画面里有几个人，人像效果只给主脸',
    over: '单播：画面里超过一个人，人像功能已暂停（调色照常）。多人出镜请切到团播；屏幕里会动的大脸也可能被算成一个人'
  };
  var OUTPUT_STATES = ['inactive', 'active', 'unknown', 'transitional', 'UNKNOWN'];
  var RECOGNITION_STATES = ['not_running', 'gpu', 'cpu', 'cpu_after_gpu_error', 'UNKNOWN'];
  var FALLBACKS = { none: '', directml_missing: '显卡识别组件没有加载上', directml_api_missing: '识别组件不支持显卡',
    gpu_session_failed: '显卡或驱动不支持（需要 DirectX 12）', gpu_runtime_error: '显卡识别出错，已改用 CPU', UNKNOWN: '' };

  function codePoints(text) { return Array.from(text); }
  function utf8Length(text) {
    var n = 0;
    codePoints(text).forEach(function (c) {
      var p = c.codePointAt(0);
      n += p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 4;
    });
    return n;
  }
  function validSchemeName(name) {
    if (typeof name !== 'string') return false;
    var trimmed = name.trim();
    if (trimmed === '' || codePoints(trimmed).length > 80 || utf8Length(trimmed) > 256) return false;
    return !/[\u0000-\u001f\u007f]/.test(trimmed);
  }
  function tint(name) {
    var h = 0;
    codePoints(name).forEach(function (c) { h = (Math.imul(h, 31) + c.codePointAt(0)) >>> 0; });
    return { background: TINTS[h % 6][0], ink: TINTS[h % 6][1] };
  }
  function monogram(name) {
    var first = codePoints(String(name).trim())[0];
    return first === undefined ? '方' : first;
  }

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function oneOf(v, list) { return list.indexOf(v) >= 0; }

  // The render notice when valid, else null.
  function renderNotice(n) {
    if (!isObject(n) || typeof n.known !== 'boolean') return null;
    if (!n.known) return Object.keys(n).length === 1 ? { known: false } : null;
    if (!oneOf(n.effect, ['ok', 'load_failed', 'version_mismatch', 'UNKNOWN'])) return null;
    if (!Number.isSafeInteger(n.layers_on_source) || n.layers_on_source < 0 || n.layers_on_source > 64) return null;
    var o = n.outputs;
    if (!isObject(o) || typeof o.live !== 'boolean') return null;
    if (!['streaming', 'recording', 'virtual_camera'].every(function (k) { return oneOf(o[k], OUTPUT_STATES); })) return null;
    var r = n.recognition;
    if (!isObject(r)) return null;
    if (!['face', 'body'].every(function (k) {
      return isObject(r[k]) && oneOf(r[k].state, RECOGNITION_STATES) && Object.prototype.hasOwnProperty.call(FALLBACKS, r[k].fallback);
    })) return null;
    return n;
  }
  function effectFailed(n) { return !!n && n.known && n.effect !== 'ok' && n.effect !== 'UNKNOWN'; }
  function recognitionLine(n) {
    if (!n || !n.known || effectFailed(n)) return '';
    function text(part) {
      if (part.state === 'gpu') return '显卡';
      if (part.state === 'cpu' || part.state === 'cpu_after_gpu_error') {
        return 'CPU（较慢）' + (FALLBACKS[part.fallback] ? ' · ' + FALLBACKS[part.fallback] : '');
      }
      return '';
    }
    var face = text(n.recognition.face), body = text(n.recognition.body);
    if (face && body) return face === body ? '识别：' + face : '美颜识别：' + face + ' · 美体识别：' + body;
    return face || body ? '识别：' + (face || body) : '';
  }
  // Active outputs for the hold hint.
  function liveOutputs(n) {
    if (!n || !n.known) return { live: false, names: [] };
    var names = [];
    [['streaming', '推流'], ['recording', '录制'], ['virtual_camera', '开着虚拟摄像头']].forEach(function (p) {
      if (n.outputs[p[0]] === 'active' || n.outputs[p[0]] === 'transitional') names.push(p[1]);
    });
    return { live: n.outputs.live, names: names };
  }

  function liveStatus(l) {
    if (!isObject(l)) return null;
    if (l.mode === 'solo' && Object.prototype.hasOwnProperty.call(LIVE_HINTS, l.state) && l.state !== 'off') return { mode: 'solo', state: l.state };
    if (l.mode === 'group' && l.state === 'off') return { mode: 'group', state: 'off' };
    return null;
  }
  function updateNotice(u) {
    if (!isObject(u) || u.state !== 'available' || !isObject(u.notice)) return null;
    var n = u.notice;
    if (typeof n.id !== 'string' || typeof n.version !== 'string' || typeof n.notes !== 'string') return null;
    return { id: n.id, version: n.version, notes: n.notes };
  }

  return { validSchemeName: validSchemeName, tint: tint, monogram: monogram, renderNotice: renderNotice,
    effectFailed: effectFailed, recognitionLine: recognitionLine, liveOutputs: liveOutputs, liveStatus: liveStatus,
    LIVE_HINTS: LIVE_HINTS, updateNotice: updateNotice };
}());

// ---------------------------------------------------------------------------------------------
// Face-shaping preview core (`MX`): the same shaping items with the same numbers as the filter's
// own face shaping, computed for the faces of a still frame. Output pixel p shows the source
// pixel at p - D(p). No state between calls.
// ---------------------------------------------------------------------------------------------
var MX = (function () {
  var OVAL = [10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152, 148, 176,
    149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109];
  var HALF_A = [10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152];
  var HALF_B = [10, 109, 67, 103, 54, 21, 162, 127, 234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152];
  var EYE_A = [33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246];
  var EYE_B = [362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398];
  var LIPS = [61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185];
  var NOSE = [168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 98, 327, 48, 278, 64, 294, 129, 358];
  var BROW_A = [70, 63, 105, 66, 107, 46, 53, 52, 65, 55];
  var BROW_B = [300, 293, 334, 296, 336, 276, 283, 282, 295, 285];
  var IRIS = [[468, 469, 470, 471, 472], [473, 474, 475, 476, 477]];

  var CONTOUR_ITEMS = ['smooth', 'small', 'thin', 'narrow', 'jawline', 'jawbone', 'cheekbone', 'short', 'vface', 'chin',
    'lower', 'middle', 'upper', 'hairline', 'forehead', 'temple'];
  var TABS = [
    { id: 'face', name: '脸型', items: ['smooth', 'small', 'thin', 'narrow', 'jawline', 'jawbone', 'cheekbone', 'short',
      'vface', 'chin', 'lower', 'middle', 'upper', 'hairline', 'forehead', 'temple', 'nasolabial'] },
    { id: 'eye', name: '眼睛', items: ['bigeye', 'brighteye', 'eyedist', 'eyecorner', 'eyeheight', 'eyetilt', 'lowerlid'] },
    { id: 'nose', name: '鼻子', items: ['nosethin', 'bridge', 'noseheight', 'nosesize', 'nose3d', 'tipup', 'hump', 'root',
      'noserot'] },
    { id: 'mouth', name: '嘴巴', items: ['teeth', 'mouthsize', 'mouthheight', 'mouthtilt', 'lips', 'smilelip', 'smile',
      'mlip'] },
    { id: 'brow', name: '眉毛', items: ['browheight', 'browdist', 'browpeak', 'browtilt', 'browsmooth', 'willow', 'sword',
      'browthick'] }
  ];
  var ITEMS = [];
  TABS.forEach(function (tab) { ITEMS = ITEMS.concat(tab.items); });
  var SPLIT = ['smooth', 'thin', 'jawline', 'jawbone', 'cheekbone', 'vface', 'bigeye', 'eyedist', 'eyecorner',
    'eyeheight', 'eyetilt', 'smilelip', 'smile', 'browheight', 'browdist', 'browpeak', 'browtilt', 'browsmooth',
    'willow', 'sword', 'lowerlid', 'browthick'];
  var GRID_N = 96;
  var RING = 0.2;
  var RADIUS = 0.3;
  var RING_FADE = 0.12;
  var CELL = 0.022;
  var SIDE_FEATURE = 0.025;
  var SIDE_CONTOUR = 0.04;
  var ITEM_FOLD_FLOOR = 0.1;
  var PI = Math.PI;

  // Building blocks.
  function clamp(x, a, b) { return x < a ? a : x > b ? b : x; }
  function ss(a, b, x) { var t = clamp((x - a) / (b - a), 0, 1); return t * t * (3 - 2 * t); }
  function wend(q) { q = clamp(q, 0, 1); var a = 1 - q; return a * a * a * a * (4 * q + 1); }
  function dist(a, b) { return Math.hypot(a[0] - b[0], a[1] - b[1]); }
  function mid(a, b) { return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2]; }
  function mean(pts) {
    var x = 0, y = 0;
    for (var i = 0; i < pts.length; i++) { x += pts[i][0]; y += pts[i][1]; }
    return pts.length ? [x / pts.length, y / pts.length] : [0, 0];
  }

  // Arc-length resampling into n points: {pts, u (fractions), s (length at each vertex), tot}.
  function resample(poly, n) {
    var count = poly.length;
    var s = new Array(count).fill(0);
    for (var i = 1; i < count; i++) s[i] = s[i - 1] + Math.hypot(poly[i][0] - poly[i - 1][0], poly[i][1] - poly[i - 1][1]);
    var out = { pts: [], u: [], s: s, tot: count ? s[count - 1] : 0 };
    if (count < 2 || n < 2) return out;
    var e = out.tot === 0 ? 1e-9 : out.tot;
    var j = 0;
    for (var k = 0; k < n; k++) {
      var t = k * e / (n - 1);
      while (j < count - 2 && s[j + 1] < t) j++;
      var f = clamp((t - s[j]) / Math.max(s[j + 1] - s[j], 1e-9), 0, 1);
      out.pts.push([poly[j][0] + f * (poly[j + 1][0] - poly[j][0]), poly[j][1] + f * (poly[j + 1][1] - poly[j][1])]);
      out.u.push(t / e);
    }
    out.pts[0] = poly[0].slice();
    out.pts[n - 1] = poly[count - 1].slice();
    return out;
  }

  function cross(o, a, b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); }
  // Convex hull by monotone chain.
  function hull(points) {
    var p = points.map(function (q) { return q.slice(); });
    p.sort(function (a, b) { return a[0] - b[0] || a[1] - b[1]; });
    function chain(list) {
      var c = [];
      for (var i = 0; i < list.length; i++) {
        while (c.length >= 2 && cross(c[c.length - 2], c[c.length - 1], list[i]) <= 0) c.pop();
        c.push(list[i]);
      }
      return c;
    }
    var lower = chain(p);
    var upper = chain(p.slice().reverse());
    lower.pop();
    upper.pop();
    return lower.concat(upper);
  }

  // Distance to a polygon's edges; inside it is 0, or minus the distance when `signedInside`.
  function polyDist(poly, x, y, signedInside) {
    var count = poly.length;
    if (!count) return 1e9;
    var inside = false;
    var best = 1e18;
    for (var i = 0, prev = count - 1; i < count; prev = i++) {
      var a = poly[i], b = poly[prev];
      if ((a[1] > y) !== (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
      var bx = Math.max(Math.min(a[0], b[0]) - x, x - Math.max(a[0], b[0]), 0);
      var by = Math.max(Math.min(a[1], b[1]) - y, y - Math.max(a[1], b[1]), 0);
      if (bx * bx + by * by > 1.000000001 * best) continue;
      var ex = b[0] - a[0], ey = b[1] - a[1];
      var l2 = ex * ex + ey * ey;
      if (l2 === 0) l2 = 1e-12;
      var t = clamp(((x - a[0]) * ex + (y - a[1]) * ey) / l2, 0, 1);
      var qx = x - a[0] - t * ex, qy = y - a[1] - t * ey;
      best = Math.min(best, qx * qx + qy * qy);
    }
    var d = Math.sqrt(best);
    if (!inside) return d;
    return signedInside ? -d : 0;
  }

  // Gauss-Jordan elimination with partial pivoting on a 3 x 4 augmented matrix.
  function solve3(m) {
    for (var c = 0; c < 3; c++) {
      var pivot = c;
      for (var r = c + 1; r < 3; r++) if (Math.abs(m[r][c]) > Math.abs(m[pivot][c])) pivot = r;
      var swap = m[c]; m[c] = m[pivot]; m[pivot] = swap;
      for (r = 0; r < 3; r++) {
        if (r === c) continue;
        var f = m[r][c] / m[c][c];
        for (var k = c; k < 4; k++) m[r][k] -= f * m[c][k];
      }
    }
    return [m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]];
  }

  // Least-squares affine fit of displacements D observed at P; null when nothing moves.
  function fitAffine(P, D) {
    var moved = false;
    for (var i = 0; i < P.length && !moved; i++) moved = Math.abs(D[i][0]) + Math.abs(D[i][1]) > 1e-9;
    if (!moved) return null;
    var mx = [[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]], my = [[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]];
    for (i = 0; i < P.length; i++) {
      var v = [P[i][0], P[i][1], 1];
      for (var r = 0; r < 3; r++) {
        for (var c = 0; c < 3; c++) mx[r][c] += v[r] * v[c];
        mx[r][3] += v[r] * D[i][0];
        my[r][3] += v[r] * D[i][1];
      }
    }
    mx[0][0] += 1e-6;
    mx[1][1] += 1e-6;
    for (r = 0; r < 3; r++) for (c = 0; c < 3; c++) my[r][c] = mx[r][c];
    return { x: solve3(mx), y: solve3(my) };
  }
  function fitAt(fit, p) {
    return [fit.x[0] * p[0] + fit.x[1] * p[1] + fit.x[2], fit.y[0] * p[0] + fit.y[1] * p[1] + fit.y[2]];
  }

  // Values: item key -> number or {l, r}; each side's raw number (non-finite reads as 0).
  function sideValues(values) {
    var left = {}, right = {};
    ITEMS.forEach(function (key) {
      var raw = values ? values[key] : undefined;
      var l = 0, r = 0;
      if (typeof raw === 'number') { l = r = raw; } else if (raw && typeof raw === 'object') { l = raw.l; r = raw.r; }
      left[key] = typeof l === 'number' && isFinite(l) ? l : 0;
      right[key] = typeof r === 'number' && isFinite(r) ? r : 0;
    });
    return { left: left, right: right };
  }

  // The head frame of a face: landmarks in face widths around the eyes' midpoint, x towards 263.
  function headOf(lm) {
    if (!lm || lm.length < 956) return null;
    for (var i = 0; i < 956; i++) if (typeof lm[i] !== 'number' || !isFinite(lm[i]) || Math.abs(lm[i]) > 1e6) return null;
    var at = function (k) { return [lm[2 * k], lm[2 * k + 1]]; };
    var p33 = at(33), p263 = at(263);
    var o = mid(p33, p263);
    var angle = Math.atan2(p263[1] - p33[1], p263[0] - p33[0]);
    var cosA = Math.cos(angle), sinA = Math.sin(angle);
    var fw = dist(at(234), at(454));
    if (!(fw > 1e-6)) return null;
    var L = new Array(478);
    for (i = 0; i < 478; i++) {
      var dx = lm[2 * i] - o[0], dy = lm[2 * i + 1] - o[1];
      L[i] = [(dx * cosA + dy * sinA) / fw, (-dx * sinA + dy * cosA) / fw];
    }
    return {
      L: L, o: o, angle: angle, cosA: cosA, sinA: sinA, fw: fw,
      toI: function (q) { return [o[0] + (cosA * q[0] - sinA * q[1]) * fw, o[1] + (sinA * q[0] + cosA * q[1]) * fw]; },
      vecI: function (d) { return [(cosA * d[0] - sinA * d[1]) * fw, (sinA * d[0] + cosA * d[1]) * fw]; },
      toH: function (p) {
        var x = p[0] - o[0], y = p[1] - o[1];
        return [(x * cosA + y * sinA) / fw, (-x * sinA + y * cosA) / fw];
      }
    };
  }

  // The measures every stage shares, on top of the head frame.
  function measure(h, values, gain, yaw) {
    var L = h.L;
    var f = h;
    var sides = sideValues(values);
    f.gain = typeof gain === 'number' && isFinite(gain) ? gain : 0;
    f.yawS = typeof yaw === 'number' && isFinite(yaw) ? yaw : 0;
    f.vs = function (k, side) { return clamp((side < 0 ? sides.left[k] : sides.right[k]) * f.gain, -1, 1); };
    f.v = function (k) {
      var a = f.vs(k, -1), b = f.vs(k, 1);
      if (Math.abs(a) >= Math.abs(b)) return a === 0 ? b : a;
      return b;
    };
    f.pts = function (idx) { return idx.map(function (i) { return L[i]; }); };
    f.mid = (L[168][0] + L[1][0] + L[152][0] + L[9][0]) / 4;
    f.yc = L[152][1];
    f.yn = L[2][1];
    f.yt = L[10][1];
    var brows = 0;
    BROW_A.concat(BROW_B).forEach(function (i) { brows += L[i][1]; });
    f.yb = brows / 20;
    f.far = 1 - ss(8, 25, Math.abs(f.yawS));
    var sA = mean(f.pts(HALF_A))[0] >= f.mid ? 1 : -1;
    f.farSign = f.yawS > 0 ? sA : -sA;
    var a = L[168], c = L[152];
    f.xs = function (p) {
      var hh = c[1] - a[1];
      if (hh === 0) hh = 1e-6;
      return p[0] - (a[0] + (p[1] - a[1]) * (c[0] - a[0]) / hh);
    };
    return f;
  }

  // Contour layer: the fixed ring, and displaced control points when a contour item is on.
  function contourLayer(f) {
    var c = { ring: [], anyA: false, anyL: false, anyR: false, P: [], D: [], DL: [], DR: [], groups: [] };
    var closed = f.pts(OVAL);
    var cen = mean(closed);
    closed = closed.concat([closed[0]]);
    resample(closed, 72).pts.forEach(function (q) {
      var d = dist(q, cen);
      if (d === 0) d = 1e-6;
      var k = 1 + RING / d;
      c.ring.push([cen[0] + (q[0] - cen[0]) * k, cen[1] + (q[1] - cen[1]) * k]);
    });
    for (var k = 0; k < CONTOUR_ITEMS.length && !c.anyA; k++) c.anyA = Math.abs(f.v(CONTOUR_ITEMS[k])) > 0.0001;
    if (!c.anyA) return c;

    function pointDisp(p, ctx, sel) {
      var dx = 0, dy = 0, s, w, u = ctx.u;
      if (sel !== 0) {
        if (!ctx.contour || sel !== ctx.sg) return [0, 0];
        var sg = ctx.sg;
        if ((s = f.vs('smooth', sg)) !== 0 && u >= 0) {
          var sn = Math.sin(PI * u);
          dx -= sg * sn * sn * (1 - ss(0.7, 1, u)) * 0.065 * s;
        }
        if ((s = f.vs('thin', sg)) !== 0) dx -= sg * wend(Math.abs(u - 0.3) / 0.45) * (1 - ss(0.8, 1, u)) * 0.055 * s;
        if ((s = f.vs('cheekbone', sg)) !== 0) dx -= sg * wend(Math.abs(u - 0.02) / 0.42) * 0.035 * s;
        if ((s = f.vs('jawbone', sg)) !== 0) {
          w = wend(Math.abs(u - 0.52) / 0.27);
          dx -= sg * w * 0.04 * s;
          dy -= w * 0.01 * s;
        }
        if ((s = f.vs('jawline', sg)) !== 0) {
          w = ss(0.35, 0.6, u) * (1 - ss(0.9, 1, u));
          dx -= sg * w * 0.036 * s;
          dy -= w * 0.008 * s * (1 - ss(0.7, 0.9, u));
        }
        if ((s = f.vs('vface', sg)) !== 0) {
          w = ss(0.2, 0.55, u) * (1 - ss(0.82, 0.97, u));
          dx -= sg * w * 0.042 * s;
          dy -= w * 0.009 * s * (1 - ss(0.65, 0.85, u));
        }
      } else {
        var outline = ctx.contour, eyeOrBrow = ctx.g === 0 || ctx.g === 3, nose = ctx.g === 2, lips = ctx.g === 1;
        if ((s = f.v('chin')) !== 0 && outline) dy += 0.048 * s * ss(0.6, 1, u);
        if ((s = f.v('narrow')) !== 0) {
          if (outline) dx -= (p[0] - f.mid) * 0.075 * s;
          else if (eyeOrBrow) dx -= (ctx.gc[0] - f.mid) * 0.035 * s;
        }
        if ((s = f.v('small')) !== 0) {
          dx -= (p[0] - f.L[5][0]) * 0.09 * s;
          dy -= (p[1] - f.L[5][1]) * 0.09 * s;
        }
        if ((s = f.v('short')) !== 0 && (outline || nose || lips)) dy -= 0.06 * s * clamp(p[1] / f.yc, 0, 1);
        if ((s = f.v('lower')) !== 0 && (outline || lips)) dy += 0.06 * s * clamp((p[1] - f.yn) / (f.yc - f.yn), 0, 1);
        if ((s = f.v('middle')) !== 0 && (outline || nose || lips)) {
          var m = 0;
          if (p[1] <= 0) m = 0;
          else if (p[1] <= f.yn) m = p[1] / f.yn;
          else m = clamp((f.yc - p[1]) / (f.yc - f.yn), 0, 1);
          dy += 0.05 * s * m;
        }
        if ((s = f.v('upper')) !== 0 && outline && p[1] < f.yb) dy -= 0.045 * s * clamp((f.yb - p[1]) / (f.yb - f.yt), 0, 1);
        if ((s = f.v('hairline')) !== 0 && outline && p[1] < f.yb) {
          var hm = clamp(1 - (p[1] - f.yt) / (0.55 * (f.yb - f.yt)), 0, 1);
          dy -= 0.04 * s * hm * hm;
        }
        if ((s = f.v('forehead')) !== 0 && outline && u < 0) dx += ctx.sg * wend(Math.abs(u + 0.6) / 0.4) * 0.035 * s;
        if ((s = f.v('temple')) !== 0 && outline && u < 0) dx += ctx.sg * wend(Math.abs(u + 0.28) / 0.22) * 0.025 * s;
      }
      return ctx.contour ? [dx * ctx.k, dy * ctx.k] : [dx, dy];
    }

    [HALF_A, HALF_B].forEach(function (half) {
      var pts = f.pts(half);
      var r = resample(pts, 40);
      var vc = clamp(r.tot > 0 ? r.s[8] / r.tot : 0.5, 1e-6, 1 - 1e-6);
      var sg = mean(pts)[0] >= f.mid ? 1 : -1;
      var k = (half === HALF_A) === (f.yawS > 0) ? f.far : 1;
      for (var i = 0; i < r.pts.length; i++) {
        var fr = r.u[i];
        var u = fr >= vc ? (fr - vc) / (1 - vc) : (fr - vc) / vc;
        var ctx = { contour: true, u: u, sg: sg, k: k, g: -1, gc: [0, 0] };
        c.P.push(r.pts[i]);
        c.D.push(pointDisp(r.pts[i], ctx, 0));
        c.DL.push(pointDisp(r.pts[i], ctx, -1));
        c.DR.push(pointDisp(r.pts[i], ctx, 1));
      }
    });
    c.ring.forEach(function (q) { c.P.push(q); c.D.push([0, 0]); c.DL.push([0, 0]); c.DR.push([0, 0]); });
    [[EYE_A, 0], [EYE_B, 0], [LIPS, 1], [NOSE, 2], [BROW_A, 3], [BROW_B, 3]].forEach(function (group) {
      var ps = f.pts(group[0]);
      var ctx = { contour: false, u: 0, sg: 0, k: 1, g: group[1], gc: mean(ps) };
      var ds = ps.map(function (p) { return pointDisp(p, ctx, 0); });
      ps.forEach(function (p, i) { c.P.push(p); c.D.push(ds[i]); c.DL.push([0, 0]); c.DR.push([0, 0]); });
      c.groups.push({ hull: hull(ps), fit: fitAffine(ps, ds) });
    });
    var moved = function (list) { return list.some(function (d) { return d[0] !== 0 || d[1] !== 0; }); };
    c.anyL = moved(c.DL);
    c.anyR = moved(c.DR);
    return c;
  }

  // Feature layer: elliptic blobs that move content x to pivot + M(x - pivot) + t.
  function makeBlob(c, ax, ay, rot, r0, own, side, M, t, pivot) {
    var b = { c: c, ax: ax, ay: ay, rot: rot, r0: r0, own: own, side: side, t: t || [0, 0], ct: pivot || c,
      cr: Math.cos(rot), sr: Math.sin(rot), Mi: [1, 0, 0, 1] };
    if (M) {
      var det = M[0] * M[3] - M[1] * M[2];
      b.Mi = [M[3] / det, -M[1] / det, -M[2] / det, M[0] / det];
    }
    return b;
  }
  function blobRho(b, p) {
    var rx = p[0] - b.c[0], ry = p[1] - b.c[1];
    var ux = (rx * b.cr + ry * b.sr) / b.ax, uy = (-rx * b.sr + ry * b.cr) / b.ay;
    return Math.sqrt(ux * ux + uy * uy);
  }
  function blobWeight(b, r) {
    if (b.r0 > 0) return 1 - ss(b.r0, 1, r);
    var a = 1 - r * r;
    return a * a;
  }
  function blobShift(b, p) {
    var qx = p[0] - b.ct[0] - b.t[0], qy = p[1] - b.ct[1] - b.t[1];
    return [p[0] - (b.ct[0] + b.Mi[0] * qx + b.Mi[1] * qy), p[1] - (b.ct[1] + b.Mi[2] * qx + b.Mi[3] * qy)];
  }
  function scaleM(a) { return [a, 0, 0, a]; }
  function diagM(a, b) { return [a, 0, 0, b]; }
  function rotM(deg) { var a = deg * PI / 180; return [Math.cos(a), -Math.sin(a), Math.sin(a), Math.cos(a)]; }

  function featureBlobs(f) {
    var blobs = [], L = f.L, s;
    var own = 0, side = 0;
    function move(c, ax, ay, rot, r0, t) { blobs.push(makeBlob(c, ax, ay, rot, r0, own, side, null, t)); }
    function transform(c, ax, ay, rot, r0, M, pivot) { blobs.push(makeBlob(c, ax, ay, rot, r0, own, side, M, null, pivot)); }

    [[EYE_A, 133, 33, 145, 159], [EYE_B, 362, 263, 374, 386]].forEach(function (e) {
      var c = mean(f.pts(e[0]));
      var inner = L[e[1]], outer = L[e[2]], lo = L[e[3]];
      var ew = dist(inner, outer) / 2;
      var se = c[0] >= f.mid ? 1 : -1;
      var eh = Math.max(0.02, dist(lo, L[e[4]]));
      own = se >= 0 ? 1 : 0;
      side = se;
      if ((s = f.vs('bigeye', se)) !== 0) transform(c, 2.3 * ew, 1.9 * ew, 0, 0, scaleM(1 + 0.2 * s));
      if ((s = f.vs('eyedist', se)) !== 0) move(c, 1.8 * ew, 1.4 * ew, 0, 0.45, [se * 0.022 * s, 0]);
      if ((s = f.vs('eyeheight', se)) !== 0) move(c, 1.8 * ew, 1.4 * ew, 0, 0.45, [0, -0.022 * s]);
      if ((s = f.vs('eyetilt', se)) !== 0) {
        move(outer, 1.0 * ew, 0.9 * ew, 0, 0.2, [0, -0.016 * s]);
        move(inner, 0.9 * ew, 0.8 * ew, 0, 0.2, [0, 0.009 * s]);
      }
      if ((s = f.vs('eyecorner', se)) !== 0) {
        move(inner, 0.75 * ew, 0.6 * ew, 0, 0.2, [-se * 0.016 * s, 0]);
        move(outer, 0.75 * ew, 0.6 * ew, 0, 0.2, [se * 0.006 * s, -0.002 * s]);
      }
      if ((s = f.vs('lowerlid', se)) !== 0) move(lo, 1.1 * ew, eh, 0, 0.25, [0, 0.009 * s]);
    });

    own = 4;
    side = 0;
    var nw = Math.max(0.05, dist(L[98], L[327]) / 2);
    var nl = Math.max(0.1, L[2][1] - L[168][1]);
    var nx = (L[1][0] + L[168][0]) / 2;
    if ((s = f.v('nosethin')) !== 0) transform([nx, (L[98][1] + L[327][1]) / 2 - 0.01], 1.6 * nw, 1.0 * nw, 0, 0.5, diagM(1 - 0.22 * s, 1));
    if ((s = f.v('bridge')) !== 0) transform([nx, (L[6][1] + L[195][1]) / 2], 0.9 * nw, 0.42 * nl, 0, 0.3, diagM(1 - 0.22 * s, 1));
    if ((s = f.v('noseheight')) !== 0) move([nx, (L[195][1] + L[2][1]) / 2], 1.7 * nw, 0.6 * nl, 0, 0.35, [0, -0.027 * s]);
    if ((s = f.v('nosesize')) !== 0) transform(mean([L[1], L[98], L[327]]), 1.75 * nw, 1.45 * nw, 0, 0.3, scaleM(1 + 0.16 * s));
    if ((s = f.v('tipup')) !== 0) {
      transform([L[1][0], L[1][1] - 0.018], 0.072, 0.072, 0, 0, scaleM(1 - 0.15 * s));
      move(L[1], 0.75 * nw, 0.65 * nw, 0, 0.2, [0, -0.012 * s]);
    }
    if ((s = f.v('hump')) !== 0) transform([nx, L[197][1]], 0.8 * nw, 0.3 * nl, 0, 0.3, diagM(1 - 0.12 * s, 1));
    if ((s = f.v('noserot')) !== 0) transform([nx, (L[168][1] + L[2][1]) / 2], 1.8 * nw, 0.62 * nl, 0, 0.45, rotM(-4 * s), L[168]);

    own = 5;
    side = 0;
    var cm = mean(f.pts(LIPS));
    var mw = dist(L[61], L[291]) / 2;
    var mh = Math.max(0.02, (L[17][1] - L[0][1]) / 2);
    var mrot = Math.atan2(L[291][1] - L[61][1], L[291][0] - L[61][0]);
    var my = Math.max(1.8 * mh, 0.75 * mw);
    if ((s = f.v('mouthsize')) !== 0) transform(cm, 1.4 * mw, my, mrot, 0.35, scaleM(1 + 0.15 * s));
    if ((s = f.v('mouthheight')) !== 0) move(cm, 1.4 * mw, my, mrot, 0.45, [0, -0.027 * s]);
    if ((s = f.v('mouthtilt')) !== 0) transform(cm, 1.4 * mw, my, mrot, 0.45, rotM(-5 * s));
    if ((s = f.v('lips')) !== 0) transform(cm, 1.3 * mw, Math.max(2.2 * mh, 0.7 * mw), mrot, 0.35, diagM(1, 1 + 0.2 * s));
    if ((s = f.v('mlip')) !== 0) {
      move(L[37], 0.24 * mw, 0.22 * mw, 0, 0.2, [0, -0.0045 * s]);
      move(L[267], 0.24 * mw, 0.22 * mw, 0, 0.2, [0, -0.0045 * s]);
      move(L[0], 0.16 * mw, 0.18 * mw, 0, 0.2, [0, 0.003 * s]);
    }
    [61, 291].forEach(function (corner) {
      var p = L[corner];
      var se = corner === 61 ? (p[0] > f.mid ? 1 : -1) : (p[0] >= f.mid ? 1 : -1);
      side = se;
      if ((s = f.vs('smilelip', se)) !== 0) move(p, 0.45 * mw, 0.4 * mw, 0, 0.15, [se * 0.0045 * s, -0.016 * s]);
      if ((s = f.vs('smile', se)) !== 0) move(p, 0.55 * mw, 0.45 * mw, 0, 0.15, [se * 0.008 * s, -0.021 * s]);
    });
    own = 6;
    [205, 425].forEach(function (cheek) {
      var p = L[cheek];
      side = p[0] >= f.mid ? 1 : -1;
      if ((s = f.vs('smile', side)) !== 0) move(p, 0.13, 0.10, 0, 0.3, [0, -0.011 * s]);
    });

    // Brows: blobs and the bending profiles.
    var profiles = [];
    [BROW_A, BROW_B].forEach(function (table) {
      var pts = f.pts(table);
      var line = [], thick = 0;
      for (var i = 0; i < 5; i++) {
        line.push(mid(pts[i], pts[i + 5]));
        thick += dist(pts[i], pts[i + 5]);
      }
      var bl = dist(line[0], line[4]);
      var bt = Math.max(thick / 5, 0.01);
      var c = mean(line);
      var se = c[0] >= f.mid ? 1 : -1;
      var rot = Math.atan2(line[0][1] - line[4][1], line[0][0] - line[4][0]);
      own = se >= 0 ? 3 : 2;
      side = se;
      var ax = 0.75 * bl, ay = Math.max(2.4 * bt, 0.3 * bl);
      var ra = se > 0 ? rot : rot + PI;
      if ((s = f.vs('browheight', se)) !== 0) move(c, ax, ay, ra, 0.4, [0, -0.023 * s]);
      if ((s = f.vs('browdist', se)) !== 0) move(c, ax, ay, ra, 0.4, [se * 0.018 * s, 0]);
      if ((s = f.vs('browtilt', se)) !== 0) transform(c, ax, ay, ra, 0.4, rotM(-se * 5 * s), line[4]);
      if ((s = f.vs('browthick', se)) !== 0) {
        var cr = Math.cos(rot), sr = Math.sin(rot);
        var k = s >= 0 ? 1 + 0.35 * s : 1 / (1 - 0.35 * s);
        transform(c, ax, Math.max(1.6 * bt, 0.18 * bl), ra, 0.4,
          [cr * cr + k * sr * sr, (1 - k) * cr * sr, (1 - k) * cr * sr, sr * sr + k * cr * cr]);
      }
      if ((s = f.vs('browpeak', se)) !== 0) move(mid(line[1], line[2]), 0.32 * bl, Math.max(1.9 * bt, 0.15 * bl), ra, 0.2, [0, -0.011 * s]);

      var sm = f.vs('browsmooth', se);
      var wl = Math.max(0, f.vs('willow', se));
      var sw = Math.max(0, f.vs('sword', se));
      if (Math.abs(sm) + wl + sw > 0.0001) {
        var bump = function (t, m, w) { return wend(Math.abs(t - m) / w); };
        var shape = { pts: [], rx: 0.2 * bl, ry: Math.max(2.6 * bt, 0.2 * bl), own: own, side: se };
        for (var q = 0; q <= 8; q++) {
          var t = q / 8;
          var dy = sm * (0.006 * bump(t, 0.6, 0.35) - 0.005 * ss(0.75, 1, t)) +
            wl * (-0.006 * bump(t, 0.5, 0.4) + 0.008 * ss(0.68, 1, t)) +
            sw * (-0.012 * t + 0.006 * bump(t, 0.6, 0.3) + 0.003 * (1 - t));
          shape.pts.push({ p: [line[4][0] + (line[0][0] - line[4][0]) * t, line[4][1] + (line[0][1] - line[4][1]) * t], d: [0, dy] });
        }
        profiles.push(shape);
      }
    });
    return { blobs: blobs, profiles: profiles };
  }

  function browProfileAt(shape, p) {
    if (!(shape.rx > 0) || !(shape.ry > 0)) return null;
    var sw = 0, sx = 0, sy = 0, env = 1;
    for (var i = 0; i < shape.pts.length; i++) {
      var pt = shape.pts[i];
      var ux = (p[0] - pt.p[0]) / shape.rx, uy = (p[1] - pt.p[1]) / shape.ry;
      var q = ux * ux + uy * uy;
      if (q >= 1) continue;
      var w = (1 - q) * (1 - q);
      sw += w;
      sx += w * pt.d[0];
      sy += w * pt.d[1];
      env *= 1 - w;
    }
    if (!(sw > 0)) return null;
    return [sx / sw * (1 - env), sy / sw * (1 - env)];
  }

  // Feature protection: features 0/1 eyes, 2/3 brows, 4 nose, 5 mouth, 6 cheeks.
  var PROTECT = [[1, 2, 3, 4, 5], [0, 2, 3, 4, 5], [3, 0, 1, 4, 5], [2, 0, 1, 4, 5], [0, 1, 2, 3, 5], [0, 1, 2, 3, 4],
    [0, 1, 2, 3, 4]];
  function featureProtection(f) {
    var feats = [];
    for (var i = 0; i < 7; i++) feats.push({ present: false, hull: [], lo: [1e9, 1e9], hi: [-1e9, -1e9] });
    function setFeature(feat, pts) {
      feat.hull = hull(pts);
      feat.present = true;
      feat.hull.forEach(function (p) {
        feat.lo = [Math.min(feat.lo[0], p[0]), Math.min(feat.lo[1], p[1])];
        feat.hi = [Math.max(feat.hi[0], p[0]), Math.max(feat.hi[1], p[1])];
      });
    }
    [EYE_A, EYE_B].forEach(function (eye) {
      var pts = f.pts(eye);
      var c = mean(pts);
      var d0 = dist(f.L[IRIS[0][0]], c), d1 = dist(f.L[IRIS[1][0]], c);
      IRIS[d0 < d1 ? 0 : 1].forEach(function (k) { pts.push(f.L[k]); });
      setFeature(feats[f.xs(c) >= 0 ? 1 : 0], pts);
    });
    [BROW_A, BROW_B].forEach(function (brow) {
      var pts = f.pts(brow);
      setFeature(feats[f.xs(mean(pts)) >= 0 ? 3 : 2], pts);
    });
    setFeature(feats[4], f.pts(NOSE));
    setFeature(feats[5], f.pts(LIPS));
    var keeps = [];
    for (var own = 0; own < 7; own++) {
      var list = [];
      PROTECT[own].forEach(function (n) {
        var other = feats[n];
        if (!other.present) return;
        var gap = 0.03;
        if (own !== 6) {
          gap = 1e9;
          feats[own].hull.forEach(function (p) { gap = Math.min(gap, polyDist(other.hull, p[0], p[1], false)); });
        }
        gap = clamp(gap, 0.01, 0.05);
        list.push({ hull: other.hull, bb: [other.lo[0] - gap, other.lo[1] - gap, other.hi[0] + gap, other.hi[1] + gap], gap: gap });
      });
      keeps.push(list);
    }
    return {
      ovalL: f.pts(OVAL),
      keepOut: function (ownIndex, p) {
        var k = 1;
        var list = keeps[ownIndex];
        for (var i = 0; i < list.length; i++) {
          var keep = list[i];
          if (p[0] < keep.bb[0] || p[1] < keep.bb[1] || p[0] > keep.bb[2] || p[1] > keep.bb[3]) continue;
          k *= ss(0, keep.gap, polyDist(keep.hull, p[0], p[1], false));
          if (k === 0) break;
        }
        return k;
      }
    };
  }

  function sideMask(side, x, band) {
    if (side < 0) return 1 - ss(-CELL - band, -CELL, x);
    if (side > 0) return ss(CELL, CELL + band, x);
    return 1;
  }
  function edgeFade(d, own, p, dr) {
    var fo = 1 - ss(-0.052, -0.022, d);
    if (own !== 2 && own !== 3) return fo;
    var t = ss(-0.07, -0.03, p[1]);
    if (t >= 1) return fo;
    return (1 - t) * (1 - ss(-RING_FADE, 0, dr)) + t * fo;
  }

  // Point-control brushes, their soft-maximum field and the analytic fold guard.
  function refineBrushes(f, rows) {
    var g = clamp(f.gain, 0, 1);
    var brushes = [];
    rows.forEach(function (row) {
      var point = row[0], ex = row[1], ey = row[2];
      if (!(point >= 0 && point <= 477) || point !== Math.floor(point)) return;
      if (![ex, ey, row[3], row[4]].every(function (v) { return typeof v === 'number' && isFinite(v); })) return;
      var r = Math.max(row[3], 1e-6), r0 = clamp(row[4], 0, 0.999);
      var c = f.L[point];
      var len = Math.hypot(ex, ey);
      var lim = 0.45 * (1 - r0) * r;
      var cl = !row[5] && len > lim ? lim / len : 1;
      var k = g * cl * (1 + (f.far - 1) * ss(0, 0.05, f.xs(c) * f.farSign));
      var dx = ex * k, dy = ey * k;
      if (Math.abs(dx) + Math.abs(dy) < 1e-7) return;
      brushes.push({ x: c[0] + dx, y: c[1] + dy, dx: dx, dy: dy, r: r, r0: r0 });
    });
    return brushes;
  }

  function brushJacobian(brushes, p) {
    var W = 0, Sx = 0, Sy = 0, P = 0, a0 = 0, a1 = 0, b0 = 0, b1 = 0, g0 = 0, g1 = 0, h0 = 0, h1 = 0;
    for (var i = 0; i < brushes.length; i++) {
      var b = brushes[i];
      var rx = p[0] - b.x, ry = p[1] - b.y;
      if (!(rx * rx + ry * ry < b.r * b.r)) continue;
      var d = Math.sqrt(rx * rx + ry * ry);
      var t = clamp((d / b.r - b.r0) / (1 - b.r0), 0, 1);
      var w = 1 - t * t * (3 - 2 * t);
      W += w;
      Sx += w * b.dx;
      Sy += w * b.dy;
      P += w * w * w * w;
      if (t > 0 && t < 1 && d >= 1e-9) {
        var k = -6 * t * (1 - t) / ((1 - b.r0) * b.r) / d;
        var gx = k * rx, gy = k * ry;
        a0 += gx * b.dx; a1 += gy * b.dx;
        b0 += gx * b.dy; b1 += gy * b.dy;
        g0 += gx; g1 += gy;
        h0 += gx * w * w * w; h1 += gy * w * w * w;
      }
    }
    if (W < 1e-12) return [0, 0, 0, 0];
    var Dx = Sx / W, Dy = Sy / W;
    var E0 = Math.pow(P, 0.25);
    var E = Math.min(1, E0);
    var gE0 = 0, gE1 = 0;
    if (E0 < 1) { var e3 = E0 * E0 * E0; gE0 = h0 / e3; gE1 = h1 / e3; }
    return [Dx * gE0 + E * (a0 - Dx * g0) / W, Dx * gE1 + E * (a1 - Dx * g1) / W,
      Dy * gE0 + E * (b0 - Dy * g0) / W, Dy * gE1 + E * (b1 - Dy * g1) / W];
  }

  function refineGuard(brushes) {
    var samples = [];
    brushes.forEach(function (b) {
      var near = brushes.filter(function (o) { return Math.hypot(o.x - b.x, o.y - b.y) < o.r + b.r; });
      for (var k = 0; k <= 8; k++) {
        var radius = b.r * (b.r0 + (1 - b.r0) * k / 8);
        for (var j = 0; j < 24; j++) {
          var a = 2 * PI * (j + 0.5 * (k % 2)) / 24;
          samples.push(brushJacobian(near, [b.x + radius * Math.cos(a), b.y + radius * Math.sin(a)]));
        }
      }
    });
    function ok(s) {
      for (var i = 0; i < samples.length; i++) {
        var J = samples[i];
        if ((1 - s * J[0]) * (1 - s * J[3]) - s * s * J[1] * J[2] < 0.25) return false;
      }
      return true;
    }
    if (ok(1)) return 1;
    var lo = 0, hi = 1;
    for (var i = 0; i < 12; i++) {
      var m = (lo + hi) / 2;
      if (ok(m)) lo = m; else hi = m;
    }
    return lo;
  }

  // Smallest det(I - J) over the grid of D + s R (R may be null).
  function minDet(DX, DY, RX, RY, s, n, gA) {
    if (n < 2) return 1e9;
    var best = 1e9;
    var g0 = gA[0], g1 = gA[1], g2 = gA[2], g3 = gA[3];
    var refine = RX !== null;
    for (var j = 0; j + 1 < n; j++) {
      for (var i = 0; i + 1 < n; i++) {
        var a = j * n + i, b = a + 1, c = a + n;
        var xa = DX[a], xb = DX[b], xc = DX[c], ya = DY[a], yb = DY[b], yc = DY[c];
        if (refine) {
          xa += s * RX[a]; xb += s * RX[b]; xc += s * RX[c];
          ya += s * RY[a]; yb += s * RY[b]; yc += s * RY[c];
        }
        var pux = xb - xa, pvx = xc - xa, puy = yb - ya, pvy = yc - ya;
        var ux = n * (pux * g0 + pvx * g2), uy = n * (pux * g1 + pvx * g3);
        var vx = n * (puy * g0 + pvy * g2), vy = n * (puy * g1 + pvy * g3);
        var det = (1 - ux) * (1 - vy) - uy * vx;
        if (det < best) best = det;
      }
    }
    return best;
  }

  // Control points in square buckets of RADIUS; each cell looks at the 3 x 3 buckets around it.
  function buckets(points) {
    if (!points.length) return { cellsAround: function () { return []; } };
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    points.forEach(function (p) {
      minX = Math.min(minX, p[0]); minY = Math.min(minY, p[1]);
      maxX = Math.max(maxX, p[0]); maxY = Math.max(maxY, p[1]);
    });
    var nx = Math.floor(Math.min((maxX - minX) / RADIUS, 255)) + 1;
    var ny = Math.floor(Math.min((maxY - minY) / RADIUS, 255)) + 1;
    var cells = [];
    for (var i = 0; i < nx * ny; i++) cells.push([]);
    function index(v, n) { return !(v > 0) ? 0 : v >= n - 1 ? n - 1 : Math.floor(v); }
    function col(x) { return index(Math.floor((x - minX) / RADIUS), nx); }
    function row(y) { return index(Math.floor((y - minY) / RADIUS), ny); }
    points.forEach(function (p, k) { cells[row(p[1]) * nx + col(p[0])].push(k); });
    var around = [];
    return {
      // The bucket lists of the 3 x 3 buckets around p (one array reused between calls).
      cellsAround: function (p) {
        around.length = 0;
        var cx = col(p[0]), cy = row(p[1]);
        for (var y = Math.max(cy - 1, 0); y <= Math.min(cy + 1, ny - 1); y++) {
          for (var x = Math.max(cx - 1, 0); x <= Math.min(cx + 1, nx - 1); x++) around.push(cells[y * nx + x]);
        }
        return around;
      }
    };
  }

  // A signed distance to a polygon over the grid's cells, evaluated exactly only when an answer
  // needs it: a distance changes by at most the distance moved, so the values (or bounds) at the
  // cell to the left and the cell above bound it at the current cell. Never changes a result.
  function boundedDistance(polygon, n, stepX, stepY) {
    var INF = 1e300, SLACK = 1e-9;
    var above = new Float64Array(2 * n), row = new Float64Array(2 * n);
    var sx = stepX + SLACK, sy = stepY + SLACK;
    var d = { lo: -INF, hi: INF, x: 0, y: 0, i: 0 };
    function exact() {
      if (d.lo !== d.hi) d.lo = d.hi = polyDist(polygon, d.x, d.y, true);
      return d.lo;
    }
    d.enter = function (i, j, x, y) {
      d.x = x; d.y = y; d.i = i;
      d.lo = -INF; d.hi = INF;
      if (i > 0) { d.lo = Math.max(d.lo, row[2 * i - 2] - sx); d.hi = Math.min(d.hi, row[2 * i - 1] + sx); }
      if (j > 0) { d.lo = Math.max(d.lo, above[2 * i] - sy); d.hi = Math.min(d.hi, above[2 * i + 1] + sy); }
    };
    d.leave = function () {
      row[2 * d.i] = d.lo;
      row[2 * d.i + 1] = d.hi;
      if (d.i + 1 === n) { var t = above; above = row; row = t; }
    };
    // The distance, or any value on the same side of `below` or `beyond` when it lies past one.
    d.clampedTo = function (below, beyond) {
      if (d.hi <= below) return below;
      if (d.lo >= beyond) return beyond;
      return exact();
    };
    d.positive = function () {
      if (d.lo > 0) return true;
      if (d.hi <= 0) return false;
      return exact() > 0;
    };
    return d;
  }

  // The grid of one face: item layers and, apart, the point-control field under its fold guard.
  function displacementGrid(f, layers, imgW, imgH, n, out) {
    if (!(n >= 2 && n <= 1024) || !(imgW > 0) || !(imgH > 0)) return false;
    var contour = layers.contour;
    var umin = Infinity, vmin = Infinity, umax = -Infinity, vmax = -Infinity;
    contour.ring.forEach(function (q) {
      umin = Math.min(umin, q[0]); vmin = Math.min(vmin, q[1]);
      umax = Math.max(umax, q[0]); vmax = Math.max(vmax, q[1]);
    });
    umin -= RADIUS; vmin -= RADIUS; umax += RADIUS; vmax += RADIUS;
    var gw = umax - umin, gh = vmax - vmin;
    var gO = f.toI([umin, vmin]);
    var gEu = f.vecI([gw, 0]), gEv = f.vecI([0, gh]);
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    [[umin, vmin], [umax, vmin], [umin, vmax], [umax, vmax]].forEach(function (corner) {
      var c = f.toI(corner);
      x0 = Math.min(x0, c[0]); y0 = Math.min(y0, c[1]);
      x1 = Math.max(x1, c[0]); y1 = Math.max(y1, c[1]);
    });
    x0 = Math.max(0, x0); y0 = Math.max(0, y0);
    x1 = Math.min(imgW, x1); y1 = Math.min(imgH, y1);
    if (!(x1 - x0 >= 4) || !(y1 - y0 >= 4)) return false;
    var det = gEu[0] * gEv[1] - gEv[0] * gEu[1];
    var gA = [gEv[1] / det, -gEv[0] / det, -gEu[1] / det, gEu[0] / det];

    var DX = new Float32Array(n * n), DY = new Float32Array(n * n);
    var refine = layers.brushes.length > 0;
    var RX = refine ? new Float32Array(n * n) : null, RY = refine ? new Float32Array(n * n) : null;
    var near = buckets(contour.anyA ? contour.P : []);
    var groupBoxes = contour.groups.map(function (g) {
      var bb = [1e9, 1e9, -1e9, -1e9];
      g.hull.forEach(function (p) { bb = [Math.min(bb[0], p[0]), Math.min(bb[1], p[1]), Math.max(bb[2], p[0]), Math.max(bb[3], p[1])]; });
      return [bb[0] - 0.07, bb[1] - 0.07, bb[2] + 0.07, bb[3] + 0.07];
    });
    var prot = layers.protection;
    var so = boundedDistance(prot.ovalL, n, gw / n, gh / n);
    var dr = boundedDistance(contour.ring, n, gw / n, gh / n);
    var keepCache = new Float64Array(7);
    var P = contour.P, D = contour.D, DL = contour.DL, DR = contour.DR;
    var blobs = layers.blobs, profiles = layers.profiles, brushes = layers.brushes;
    var p = [0, 0];
    function ringFade() { return so.positive() ? 1 - ss(-RING_FADE, 0, dr.clampedTo(-RING_FADE, 0)) : 1; }
    function keepOut(own) {
      if (keepCache[own] < 0) keepCache[own] = prot.keepOut(own, p);
      return keepCache[own];
    }
    function fadeFor(own) {
      var browAbove = (own === 2 || own === 3) && p[1] < -0.03;
      return edgeFade(so.clampedTo(-0.052, -0.022), own, p, browAbove ? dr.clampedTo(-RING_FADE, 0) : 0);
    }
    for (var j = 0; j < n; j++) {
      for (var i = 0; i < n; i++) {
        p = [umin + (i + 0.5) * gw / n, vmin + (j + 0.5) * gh / n];
        so.enter(i, j, p[0], p[1]);
        dr.enter(i, j, p[0], p[1]);
        if (so.lo > 0 && dr.lo >= 0) {
          // Outside the outline and the ring: every layer is 0 here.
          so.leave();
          dr.leave();
          continue;
        }
        var xm = f.xs(p);
        var dx = 0, dy = 0;
        if (contour.anyA) {
          var sw = 0, sD0 = 0, sD1 = 0, sL0 = 0, sL1 = 0, sR0 = 0, sR1 = 0;
          var cells = near.cellsAround(p);
          for (var ci = 0; ci < cells.length; ci++) {
            var list = cells[ci];
            for (var li = 0; li < list.length; li++) {
              var k = list[li];
              var ex = p[0] - P[k][0], ey = p[1] - P[k][1];
              var e2 = ex * ex + ey * ey;
              if (!(e2 < RADIUS * RADIUS)) continue;
              var w = wend(Math.sqrt(e2) / RADIUS);
              sw += w;
              sD0 += D[k][0] * w; sD1 += D[k][1] * w;
              if (contour.anyL) { sL0 += DL[k][0] * w; sL1 += DL[k][1] * w; }
              if (contour.anyR) { sR0 += DR[k][0] * w; sR1 += DR[k][1] * w; }
            }
          }
          var nrm = 1 / (sw + 0.15);
          dx = sD0 * nrm;
          dy = sD1 * nrm;
          if (contour.anyL) { var mL = nrm * sideMask(-1, xm, SIDE_CONTOUR); dx += sL0 * mL; dy += sL1 * mL; }
          if (contour.anyR) { var mR = nrm * sideMask(1, xm, SIDE_CONTOUR); dx += sR0 * mR; dy += sR1 * mR; }
          for (var g = 0; g < contour.groups.length; g++) {
            var bb = groupBoxes[g];
            if (!(p[0] >= bb[0] && p[1] >= bb[1] && p[0] <= bb[2] && p[1] <= bb[3])) continue;
            var gd = polyDist(contour.groups[g].hull, p[0], p[1], false);
            if (gd >= 0.07) continue;
            var pr = 1 - ss(0.03, 0.07, gd);
            var fit = contour.groups[g].fit ? fitAt(contour.groups[g].fit, p) : [0, 0];
            dx = dx * (1 - pr) + fit[0] * pr;
            dy = dy * (1 - pr) + fit[1] * pr;
          }
          var fade = ringFade();
          dx *= fade;
          dy *= fade;
        }
        keepCache.fill(-1);
        for (var bi = 0; bi < blobs.length; bi++) {
          var blob = blobs[bi];
          var rho = blobRho(blob, p);
          if (!(rho < 1)) continue;
          var W = blobWeight(blob, rho) * sideMask(blob.side, xm, SIDE_FEATURE);
          if (W > 0) W *= fadeFor(blob.own);
          if (W > 0) W *= keepOut(blob.own);
          if (!(W > 0)) continue;
          var sh = blobShift(blob, p);
          dx += W * sh[0];
          dy += W * sh[1];
        }
        for (var pi = 0; pi < profiles.length; pi++) {
          var shape = profiles[pi];
          var offset = browProfileAt(shape, p);
          if (!offset) continue;
          var K = sideMask(shape.side, xm, SIDE_FEATURE);
          if (!(K > 0)) continue;
          var m = K * fadeFor(shape.own) * keepOut(shape.own);
          dx += offset[0] * m;
          dy += offset[1] * m;
        }
        var q = j * n + i;
        var cs = f.cosA, sn = f.sinA, fw = f.fw;
        DX[q] = (cs * dx - sn * dy) * fw;
        DY[q] = (sn * dx + cs * dy) * fw;
        if (refine) {
          var rw = 0, s4 = 0, o0 = 0, o1 = 0;
          for (var ri = 0; ri < brushes.length; ri++) {
            var b = brushes[ri];
            var bx = p[0] - b.x, by = p[1] - b.y;
            if (!(bx * bx + by * by < b.r * b.r)) continue;
            var bw = 1 - ss(b.r0, 1, Math.sqrt(bx * bx + by * by) / b.r);
            rw += bw;
            o0 += b.dx * bw;
            o1 += b.dy * bw;
            s4 += bw * bw * bw * bw;
          }
          if (rw > 1e-12) {
            var fr = Math.min(1, Math.pow(s4, 0.25)) / rw * ringFade();
            var rx = o0 * fr, ry = o1 * fr;
            RX[q] = (cs * rx - sn * ry) * fw;
            RY[q] = (sn * rx + cs * ry) * fw;
          }
        }
        so.leave();
        dr.leave();
      }
    }

    // Extreme combinations of items can fold the picture on their own: scale the item layers back.
    out.shapeScale = 1;
    if (minDet(DX, DY, null, null, 0, n, gA) < ITEM_FOLD_FLOOR) {
      var zero = new Float32Array(n * n);
      var lo = 0, hi = 1;
      for (var k = 0; k < 12; k++) {
        var mm = (lo + hi) / 2;
        if (minDet(zero, zero, DX, DY, mm, n, gA) >= ITEM_FOLD_FLOOR) lo = mm; else hi = mm;
      }
      for (q = 0; q < n * n; q++) { DX[q] = lo * DX[q]; DY[q] = lo * DY[q]; }
      out.shapeScale = lo;
    }
    out.refineScale = 1;
    if (refine) {
      var sc = layers.guardScale;
      var thr = Math.min(0.05, 0.5 * minDet(DX, DY, RX, RY, 0, n, gA));
      if (minDet(DX, DY, RX, RY, sc, n, gA) < thr) {
        var lo2 = 0, hi2 = sc;
        for (k = 0; k < 12; k++) {
          var m2 = (lo2 + hi2) / 2;
          if (minDet(DX, DY, RX, RY, m2, n, gA) >= thr) lo2 = m2; else hi2 = m2;
        }
        sc = lo2;
      }
      for (q = 0; q < n * n; q++) { DX[q] = DX[q] + sc * RX[q]; DY[q] = DY[q] + sc * RY[q]; }
      out.refineScale = sc;
    }
    out.box = [x0, y0, x1 - x0, y1 - y0];
    out.ga = [gO[0], gO[1], gA[0], gA[1], gA[2], gA[3]];
    out.gf = [gO[0], gO[1], gEu[0], gEu[1], gEv[0], gEv[1]];
    out.n = n;
    out.dx = DX;
    out.dy = DY;
    return true;
  }

  // One face: {fw, ring} and, when something moves, the grid fields. Null for a mesh that cannot
  // carry a face.
  function computeFace(lm, values, gain, yaw, imgW, imgH, options) {
    var h = headOf(lm);
    if (!h) return null;
    var f = measure(h, values, gain, yaw);
    var opts = options || {};
    var n = opts.gridN === undefined ? GRID_N : opts.gridN;
    var rows = Array.isArray(opts.refine) ? opts.refine : [];
    var brushes = rows.length ? refineBrushes(f, rows) : [];
    var guard = brushes.length ? refineGuard(brushes) : 1;
    var contour = contourLayer(f);
    var features = featureBlobs(f);
    var out = { fw: f.fw, ring: contour.ring.map(f.toI) };
    if (!contour.anyA && !features.blobs.length && !features.profiles.length && !brushes.length) return out;
    displacementGrid(f, { contour: contour, blobs: features.blobs, profiles: features.profiles, brushes: brushes,
      guardScale: guard, protection: featureProtection(f) }, imgW, imgH, n, out);
    return out;
  }

  // Sampling a grid.
  function gridUV(face, x, y) {
    var g = face.ga, ox = x - g[0], oy = y - g[1];
    return [g[2] * ox + g[3] * oy, g[4] * ox + g[5] * oy];
  }
  function fieldAt(face, x, y) {
    if (!face || !face.dx) return [0, 0];
    var uv = gridUV(face, x, y);
    if (uv[0] < 0 || uv[0] > 1 || uv[1] < 0 || uv[1] > 1) return [0, 0];
    var n = face.n;
    var cx = clamp(uv[0] * n - 0.5, 0, n - 1), cy = clamp(uv[1] * n - 0.5, 0, n - 1);
    var i0 = Math.min(n - 2, Math.floor(cx)), j0 = Math.min(n - 2, Math.floor(cy));
    var tx = cx - i0, ty = cy - j0;
    var a = j0 * n + i0, b = a + 1, c = a + n, d = c + 1;
    function lerp(F) {
      return (F[a] * (1 - tx) + F[b] * tx) * (1 - ty) + (F[c] * (1 - tx) + F[d] * tx) * ty;
    }
    return [lerp(face.dx), lerp(face.dy)];
  }
  function fieldSum(faces, x, y) {
    var s = [0, 0];
    (faces || []).forEach(function (face) { var v = fieldAt(face, x, y); s[0] += v[0]; s[1] += v[1]; });
    return s;
  }
  function gridPt(face, i, j) {
    var g = face.gf, u = (i + 0.5) / face.n, v = (j + 0.5) / face.n;
    return [g[0] + g[2] * u + g[4] * v, g[1] + g[3] * u + g[5] * v];
  }

  // Point control: brushes, symmetry targets and the refinement list.
  var CENTER = [10, 152, 168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 17, 0];
  var PAIRS = [[148, 377], [176, 400], [149, 378], [150, 379], [136, 365], [172, 397], [58, 288], [132, 361], [93, 323],
    [234, 454], [127, 356], [162, 389], [21, 251], [54, 284], [103, 332], [67, 297], [109, 338], [70, 300], [63, 293],
    [105, 334], [66, 296], [107, 336], [46, 276], [53, 283], [52, 282], [65, 295], [55, 285], [33, 263], [7, 249],
    [163, 390], [144, 373], [145, 374], [153, 380], [154, 381], [155, 382], [133, 362], [173, 398], [157, 384],
    [158, 385], [159, 386], [160, 387], [161, 388], [246, 466], [98, 327], [48, 278], [64, 294], [129, 358], [61, 291],
    [146, 375], [91, 321], [181, 405], [84, 314], [37, 267], [39, 269], [40, 270], [185, 409]];
  var MIRROR = {};
  PAIRS.forEach(function (pair) { MIRROR[pair[0]] = pair[1]; MIRROR[pair[1]] = pair[0]; });
  CENTER.forEach(function (i) { MIRROR[i] = i; });
  function brush(size, softness) {
    return { r: 0.05 + 0.007 * clamp(size, 1, 50), r0: 0.2 + 0.5 * (1 - clamp(softness, 0, 10) / 10) };
  }
  function maxD(r, r0) { return 0.45 * (1 - r0) * r; }
  var AUTO = brush(30, 3);
  var REFINE = {
    PTS: OVAL.concat(BROW_A, BROW_B, EYE_A, EYE_B, NOSE, LIPS),
    CENTER: CENTER,
    MIRROR: MIRROR,
    AUTO_BRUSH: AUTO,
    AUTO_MAX_YAW: 3,
    brush: brush,
    maxD: maxD,
    // Offsets at full strength that put each moving point on its counterpart's mirror image.
    symTargets: function (lm, mode) {
      var h = headOf(lm);
      if (!h) return [];
      var L = h.L;
      var c = 0;
      CENTER.forEach(function (i) { c += L[i][0]; });
      c /= CENTER.length;
      var out = [];
      REFINE.PTS.forEach(function (i) {
        var j = MIRROR[i];
        if (j === i) { out.push([i, c - L[i][0], 0]); return; }
        var moves = mode === 'L2R' ? L[i][0] < L[j][0] : mode === 'R2L' ? L[i][0] > L[j][0] : false;
        if (moves) out.push([i, 2 * c - L[j][0] - L[i][0], L[j][1] - L[i][1]]);
      });
      return out;
    },
    // The draft {on, manual, auto} as rows [point, dx, dy, r, r0, unlimited].
    list: function (refine) {
      var rows = [];
      if (!refine || !refine.on) return rows;
      var at = {};
      (refine.manual || []).forEach(function (m) {
        if (!(Math.abs(m[1]) + Math.abs(m[2]) > 0.000001)) return;
        var row = [m[0], m[1], m[2], m[3], m[4], false];
        if (at[m[0]] === undefined) { at[m[0]] = rows.length; rows.push(row); } else rows[at[m[0]]] = row;
      });
      var auto = refine.auto;
      if (auto && auto.amt > 0 && Array.isArray(auto.rows)) {
        auto.rows.forEach(function (a) {
          var ax = auto.amt * a[1], ay = auto.amt * a[2];
          if (Math.abs(ax) + Math.abs(ay) < 0.000001) return;
          if (at[a[0]] === undefined) {
            at[a[0]] = rows.length;
            rows.push([a[0], ax, ay, AUTO.r, AUTO.r0, true]);
          } else {
            var row = rows[at[a[0]]];
            row[1] += ax;
            row[2] += ay;
            row[5] = true;
          }
        });
      }
      return rows;
    }
  };

  // All faces of a frame, the wider face in front.
  function computeFrame(faces, values, imgW, imgH, options) {
    var vals = values || {};
    var refine = vals.refine;
    var rows = REFINE.list(refine);
    var anyValue = ITEMS.some(function (key) {
      var v = vals[key];
      if (typeof v === 'number') return Math.abs(v) > 0.0001;
      return v && typeof v === 'object' && Math.abs(+v.l || 0) + Math.abs(+v.r || 0) > 0.0001;
    });
    if (!rows.length && !anyValue) return [];
    var opts = options || {};
    var results = (faces || []).map(function (face) {
      var own = refine && (refine.face === null || refine.face === undefined || refine.face === face.id);
      var r = computeFace(face.lm, vals, face.g, face.yaw, imgW, imgH, { gridN: opts.gridN, refine: own ? rows : [] });
      if (r) r.id = face.id;
      return r;
    }).filter(function (r) { return r !== null; });
    combine(results);
    return results;
  }

  // Fades every later face's grid inside (and just outside) the ring of each wider face.
  function combine(results) {
    var order = results.filter(function (r) { return r.dx; });
    order = order.map(function (r, k) { return [r, k]; })
      .sort(function (a, b) { return b[0].fw - a[0].fw || a[1] - b[1]; }).map(function (e) { return e[0]; });
    for (var k = 1; k < order.length; k++) {
      var back = order[k], N = back.n, g = back.gf;
      for (var j = 0; j < N; j++) {
        for (var i = 0; i < N; i++) {
          var u = (i + 0.5) / N, v = (j + 0.5) / N;
          var X = g[0] + g[2] * u + g[4] * v, Y = g[1] + g[3] * u + g[5] * v;
          var w = 0;
          for (var e = 0; e < k; e++) {
            var front = order[e];
            var t = clamp(polyDist(front.ring, X, Y, false) / (0.05 * front.fw), 0, 1);
            w = Math.max(w, 1 - t * t * (3 - 2 * t));
          }
          if (w > 0) {
            var q = j * N + i;
            back.dx[q] = back.dx[q] * (1 - w);
            back.dy[q] = back.dy[q] * (1 - w);
          }
        }
      }
    }
  }

  return {
    ITEMS: ITEMS, TABS: TABS, SPLIT: SPLIT, GRID_N: GRID_N, REFINE: REFINE,
    headOf: headOf, computeFace: computeFace, computeFrame: computeFrame,
    gridPt: gridPt, gridUV: gridUV, fieldAt: fieldAt, fieldSum: fieldSum
  };
}());

// ---------------------------------------------------------------------------------------------
// Streamer profiles: the pushed profile state as the page keeps it, the card's status lines,
// quick keys, summaries, rule changes, and the name and passphrase checks. Pure.
// ---------------------------------------------------------------------------------------------
var ProfileRules = (function () {
  var NEUTRAL = 10000;
  var CONSENT = { version: 'consent-draft-1',
    text: '已征得主播本人同意：采集并保存本人的脸部数据，用于直播时认出本人、自动换成本人的美颜参数。' };
  var ANGLES = [['front', '正脸'], ['left', '左侧'], ['right', '右侧'], ['up', '抬头'], ['down', '低头']];
  var ANGLE_NAMES = {};
  ANGLES.forEach(function (a) { ANGLE_NAMES[a[0]] = a[1]; });
  var SCOPES = ['beauty', 'face', 'makeup', 'body'];
  var AVATARS = ['#9b7bff', '#ff8fb1', '#46b6ff', '#ffb04a', '#2fc79a', '#e66be0'];
  var FORBIDDEN = ['/', '\\', ':', '*', '?', '"', '<', '>', '|'];

  function int(v, lo, hi) { return Number.isInteger(v) && v >= lo && v <= hi; }
  function text(v, max) { return typeof v === 'string' ? v.slice(0, max) : ''; }
  function utf8(s) {
    var n = 0;
    Array.from(s).forEach(function (c) { var p = c.codePointAt(0); n += p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 4; });
    return n;
  }

  // The "anchor.state" push as the page keeps it; null when the push is refused as a whole.
  function normalise(s) {
    if (!s || typeof s !== 'object') return null;
    if (Array.isArray(s.profiles) && s.profiles.length > 128) return null;
    var o = s.options && typeof s.options === 'object' ? s.options : {};
    var scope = Array.isArray(o.scope) ? SCOPES.filter(function (k) { return o.scope.indexOf(k) >= 0; }) : SCOPES.slice();
    var out = {
      available: s.available === true, max: Number.isInteger(s.max) ? s.max : 64,
      enrollTarget: Number.isInteger(s.enrollTarget) ? s.enrollTarget : 24,
      options: { autoSwitch: o.autoSwitch === true, unknown: o.unknown === 'keep' ? 'keep' : 'default', scope: scope,
        blendMs: o.blendMs === 0 || o.blendMs === 600 ? o.blendMs : 300, neutralDefault: o.neutralDefault !== false,
        unverifiedToDefault: o.unverifiedToDefault !== false, leaveToDefault: o.leaveToDefault !== false },
      profiles: []
    };
    ['locked', 'paused', 'manualHold', 'running', 'enrolling', 'enrollDone', 'enrollFailed', 'douyinImport'].forEach(function (k) {
      out[k] = s[k] === true;
    });
    (Array.isArray(s.profiles) ? s.profiles : []).forEach(function (p) {
      if (!p || !int(p.id, 1, 9999) || typeof p.name !== 'string' || p.name.length > 64) return;
      var summary = p.summary && typeof p.summary === 'object' ? p.summary : {};
      var angles = null;
      if (p.angles && typeof p.angles === 'object' && ANGLES.every(function (a) { return int(p.angles[a[0]], 0, 64); })) {
        angles = {};
        ANGLES.forEach(function (a) { angles[a[0]] = p.angles[a[0]]; });
      }
      out.profiles.push({ id: p.id, name: p.name, isDefault: p.isDefault === true, faces: Number.isInteger(p.faces) ? p.faces : 0,
        summary: { beauty: summary.beauty | 0, face: summary.face | 0, makeup: summary.makeup | 0, body: summary.body | 0 },
        angles: angles });
    });
    var marked = out.profiles.filter(function (p) { return p.isDefault; })[0];
    out.effectiveDefault = int(s.effectiveDefault, 0, NEUTRAL) ? s.effectiveDefault
      : marked ? marked.id : out.options.neutralDefault ? NEUTRAL : 0;
    out.current = Number.isInteger(s.current) ? s.current : 0;
    out.who = Number.isInteger(s.who) ? s.who : 0;
    out.whoName = text(s.whoName, 64);
    out.nameState = s.nameState === 'verified' || s.nameState === 'unverified' ? s.nameState : '';
    out.recogPerSec = typeof s.recogPerSec === 'number' && isFinite(s.recogPerSec) ? s.recogPerSec : 0;
    out.confirmMs = typeof s.confirmMs === 'number' && isFinite(s.confirmMs) ? s.confirmMs : -1;
    out.switchAgoS = typeof s.switchAgoS === 'number' && isFinite(s.switchAgoS) ? s.switchAgoS : -1;
    out.lastReason = text(s.lastReason, 40);
    out.enrollGot = Number.isInteger(s.enrollGot) ? s.enrollGot : 0;
    out.shotsBusy = int(s.shotsBusy, 1, 9999) ? s.shotsBusy : 0;
    out.shotsReady = int(s.shotsReady, 1, 9999) ? s.shotsReady : 0;
    out.grabId = int(s.grabId, 1, 9999) ? s.grabId : 0;
    out.grabAngle = ANGLE_NAMES[s.grabAngle] ? s.grabAngle : '';
    out.notice = text(s.notice, 200);
    out.noticeSeq = s.noticeSeq;
    return out;
  }

  function profileName(st, id) {
    if (id === NEUTRAL) return '通用';
    for (var i = 0; i < st.profiles.length; i++) if (st.profiles[i].id === id) return st.profiles[i].name;
    return '';
  }
  function uncertain(st) { return st.paused || st.nameState === 'unverified' || st.who === -1 || st.who === -9; }

  function hhmmss(date) {
    var two = function (n) { return (n < 10 ? '0' : '') + n; };
    return two(date.getHours()) + ':' + two(date.getMinutes()) + ':' + two(date.getSeconds());
  }

  // The person status part of the status line.
  function personStatus(st, now) {
    var def = st.effectiveDefault;
    var defName = def ? profileName(st, def) : '';
    var defText = def && def !== st.current && defName ? '默认档案（' + defName + '）' : '';
    var keep = st.options.unknown === 'keep';
    var held = st.manualHold;
    if (st.nameState === 'unverified') {
      return st.who > 0 && st.options.unverifiedToDefault && !keep && !held && defText
        ? '沿用·未核实 · 持续 5 秒会换成' + defText : '沿用·未核实 · 参数保持不动';
    }
    if (st.who > 0) {
      var name = st.whoName || '档案 ' + st.who;
      if (st.current !== st.who) return '认出 ' + name + ' · 正在换参数';
      var line = '认出 ' + name + ' · 已用她的参数';
      if (st.switchAgoS >= 0) {
        var how = st.lastReason === '自动切换' && st.confirmMs > 0 ? '，上镜后 ' + (st.confirmMs / 1000).toFixed(1) + ' 秒'
          : st.lastReason === '手动切换' ? '，手动切换' : '';
        line += '（' + hhmmss(new Date((now || Date.now()) - st.switchAgoS * 1000)) + ' 换上' + how + '）';
      }
      return line;
    }
    if (st.who === -1) {
      if (keep || !def) return '没认出是谁 · 保持当前参数，调好后可以点“新建主播”';
      if (held || !defText) return '没认出是谁';
      return '没认出是谁 · 持续 2 秒会换成' + defText;
    }
    if (st.who === -9) return '认人中…';
    if (!st.running) return '等待识别线程…';
    if (st.options.leaveToDefault && defText) return '画面里没有脸 · 约 2 秒后换成' + defText;
    if (st.current === NEUTRAL) return '画面里没有脸 · 现在用的是通用';
    return '画面里没有脸 · 保持当前参数';
  }

  // The status line: {text, tone}.
  function statusLine(st, editable, batch, now) {
    if (!editable) return { text: 'OBS 没连上，主播档案只能看', tone: '' };
    if (!st) return { text: '正在读取主播档案…', tone: '' };
    if (!st.available) return { text: '不可用：缺少认人数据（插件数据目录 face/anchor_ruler），档案功能先关着', tone: 'bad' };
    if (st.enrolling) {
      var head = st.grabId ? '正在抓拍 ' + (profileName(st, st.grabId) || '这位') + ' 的' + (ANGLE_NAMES[st.grabAngle] || '') + '：已收 '
        : '正在登记脸：已收 ';
      return { text: head + st.enrollGot + ' / ' + st.enrollTarget + ' 张', tone: 'wait' };
    }
    if (st.shotsBusy) {
      var mine = batch && batch.profile === st.shotsBusy;
      return { text: '正在看 ' + (profileName(st, st.shotsBusy) || '这位') + ' 的截图' +
        (mine ? '：' + batch.items.length + ' / ' + batch.total + ' 张' : '…'), tone: 'wait' };
    }
    if (st.shotsReady) return { text: (profileName(st, st.shotsReady) || '这位') + ' 的截图看完了 · 点“导入截图”核对后存进档案', tone: '' };
    if (st.locked) return { text: '已锁定 · 参数不动，认出别人、没脸、陌生人都不换', tone: '' };
    if (!st.options.autoSwitch) return { text: '自动切换已关，手动在下面点“切换”', tone: '' };
    if (!st.profiles.some(function (p) { return p.faces > 0; })) return { text: '还没有登记过脸的档案：调好参数点“新建主播”', tone: '' };
    if (st.paused) return { text: '画面里不是单人 · 暂停认人', tone: '' };
    return { text: personStatus(st, now), tone: '' };
  }

  // The pill "现在用：…" (empty when it must not name anyone).
  function currentPill(st) {
    if (!st || !st.current) return '';
    if (st.current === NEUTRAL) return '现在用：通用';
    if (uncertain(st)) return '';
    var name = profileName(st, st.current);
    return name ? '现在用：' + name : '';
  }
  // A text that names the current profile as switched-to while who is on screen is uncertain.
  function withdrawn(st, message) {
    if (!st || !uncertain(st) || st.current === NEUTRAL) return false;
    var name = profileName(st, st.current);
    if (!name) return false;
    var at = message.indexOf('已换成 ' + name);
    if (at < 0) return false;
    var next = message.charAt(at + ('已换成 ' + name).length);
    return next === ' ' || next === '（';
  }

  function quickKeys(st) {
    var byId = st.profiles.slice().sort(function (a, b) { return a.id - b.id; }).slice(0, 8);
    return 'ABCDEFGH'.split('').map(function (letter, i) { return { letter: letter, profile: byId[i] || null, n: i + 1 }; });
  }
  function summaryText(p) {
    var parts = [['beauty', '美颜'], ['face', '美型'], ['makeup', '妆容'], ['body', '美体']].filter(function (k) {
      return p.summary[k[0]] > 0;
    }).map(function (k) { return k[1] + ' ' + p.summary[k[0]] + ' 项'; });
    return parts.length ? parts.join(' · ') : '参数都是 0';
  }
  function avatarColour(id) { return AVATARS[(id - 1) % 6]; }

  // All seven options with one change; null (and the toast text) when refused.
  function optionsWith(st, change) {
    var o = StudioState.copy(st.options);
    var toast = '';
    if (change.scope) {
      var at = o.scope.indexOf(change.scope);
      if (at >= 0) {
        if (o.scope.length === 1) return { refused: '至少留一类跟人走' };
        o.scope.splice(at, 1);
      } else {
        o.scope = SCOPES.filter(function (k) { return k === change.scope || o.scope.indexOf(k) >= 0; });
      }
    } else {
      Object.keys(change).forEach(function (k) { o[k] = change[k]; });
      if (change.unknown === 'default' && !st.profiles.some(function (p) { return p.isDefault; }) && !o.neutralDefault) {
        toast = '还没有默认档案：点档案后面的 ⋯ 设一个，或打开“没指定默认档案时用通用”';
      }
    }
    return { fields: { autoSwitch: o.autoSwitch, unknown: o.unknown, scope: o.scope, blendMs: o.blendMs,
      neutralDefault: o.neutralDefault, unverifiedToDefault: o.unverifiedToDefault, leaveToDefault: o.leaveToDefault }, toast: toast };
  }

  // Name check: '' when fine, else the toast.
  function nameProblem(name, st, selfId) {
    var trimmed = name.trim();
    if (trimmed === '') return '先输入名字';
    if (Array.from(trimmed).length > 16 || utf8(trimmed) > 48 || /[\u0000-\u001f\u007f]/.test(trimmed) ||
        FORBIDDEN.some(function (c) { return trimmed.indexOf(c) >= 0; })) {
      return '名字最多 16 个字，不能有 ' + FORBIDDEN.join(' ');
    }
    if (st && st.profiles.some(function (p) { return p.name === trimmed && p.id !== selfId; })) return '已经有叫这个名字的档案';
    return '';
  }
  function passphraseProblem(pass) {
    if (/[\u0000-\u001f\u007f]/.test(pass)) return '口令里不能有换行、制表这类控制字符';
    var n = utf8(pass);
    if (n < 8) return '口令太短：至少 8 位（字母、数字每个算 1 位，汉字每个算 3 位）';
    if (n > 256) return '口令太长';
    return '';
  }
  // Old faces a screenshot batch would replace when added to `old` faces.
  function droppedFaces(old, kept, replace) {
    if (replace || !old || !kept) return 0;
    var over = Math.min(old, 64) + kept - 64;
    return over <= 0 ? 0 : Math.min(over, old);
  }

  return { NEUTRAL: NEUTRAL, CONSENT: CONSENT, ANGLES: ANGLES, normalise: normalise, profileName: profileName,
    uncertain: uncertain, personStatus: personStatus, statusLine: statusLine, currentPill: currentPill, withdrawn: withdrawn,
    quickKeys: quickKeys, summaryText: summaryText, avatarColour: avatarColour, optionsWith: optionsWith,
    nameProblem: nameProblem, passphraseProblem: passphraseProblem, droppedFaces: droppedFaces };
}());

// ---------------------------------------------------------------------------------------------
// Screenshot enrolment of one profile: the batch the pushes build, its texts and the save request.
// Pure.
// ---------------------------------------------------------------------------------------------
var ShotRules = (function () {
  var VERDICTS = {
    ok: '能用', badfile: '读不出这张图：只收 jpg、png，宽高至少 64', toolarge: '文件太大：一张不超过 40MB',
    noface: '没找到脸（背面、全侧脸、脸太小、太暗都会这样）：背面不用截', multi: '画面里不止一个人：只留她一个人再截',
    small: '脸太小：人靠近一点或截大一点', blur: '太糊：等她站稳、对好焦再截',
    occluded: '脸被挡住了（手、话筒、口罩、头发）：露出脸再截', side: '侧得太多（快成全侧脸）：转回到能看见两只眼睛再截',
    tilt: '抬头或低头太多：收一点再截', unsure: '看不太清（多半是角度太大或被挡）：换一张',
    pending: '认人核心的截图登记还没接上，这张先没处理', failed: '这张没处理成功'
  };
  function text(v, max) { return typeof v === 'string' ? v.slice(0, max) : ''; }
  function count(v) { return Number.isInteger(v) && v >= 0 && v <= 64 ? v : 0; }
  function angleName(key) {
    var a = ProfileRules.ANGLES.filter(function (x) { return x[0] === key; })[0];
    return a ? a[1] : '';
  }

  // The batch after one "anchor.shots" push (null = no batch held).
  function apply(batch, push) {
    if (!push || typeof push !== 'object') return batch;
    var profile = push.profile;
    if (push.phase === 'start') {
      if (!Number.isInteger(push.total) || push.total < 1 || push.total > 24) return batch;
      return { profile: profile, total: push.total, items: [], running: true, stopping: false, review: null, saving: false,
        done: null, discarded: false };
    }
    if (!batch || profile !== batch.profile) return batch;
    var next = StudioState.copy(batch);
    if (push.phase === 'item') {
      if (!next.running || next.items.length >= next.total) return batch;
      var verdict = Object.prototype.hasOwnProperty.call(VERDICTS, push.verdict) ? push.verdict : 'failed';
      var ok = push.ok === true && verdict === 'ok';
      next.items.push({ file: text(push.file, 80) || '（没有名字）', ok: ok, keep: ok, suspect: false, verdict: verdict,
        angle: angleName(push.angle) ? push.angle : '', reason: text(push.reason, 120),
        notes: (Array.isArray(push.notes) ? push.notes : []).slice(0, 4).map(function (n) { return text(n, 80); }) });
    } else if (push.phase === 'review') {
      next.running = false;
      next.stopping = false;
      (Array.isArray(push.suspects) ? push.suspects : []).forEach(function (i) {
        if (Number.isInteger(i) && next.items[i] && next.items[i].ok) { next.items[i].suspect = true; next.items[i].keep = false; }
      });
      var lookId = Number.isInteger(push.looksLikeId) && push.looksLikeId > 0;
      next.review = { canSave: push.canSave === true, advice: text(push.advice, 200), seen: count(push.seen),
        usable: count(push.usable), cancelled: push.cancelled === true, looksLikeName: lookId ? text(push.looksLikeName, 48) : '' };
    } else if (push.phase === 'done') {
      next.saving = false;
      next.done = { ok: push.ok === true, saved: count(push.saved), faces: count(push.faces),
        message: text(push.message, 200) || '已存进档案' };
    } else if (push.phase === 'discarded') {
      next = { profile: profile, total: 0, items: [], running: false, stopping: false, review: null, saving: false,
        done: null, discarded: true };
    }
    return next;
  }

  function kept(batch) {
    var items = batch ? batch.items.filter(function (i) { return i.ok && i.keep; }) : [];
    return { kept: items.length, front: items.filter(function (i) { return i.angle === 'front'; }).length, items: items };
  }

  // The angle tiles of a profile with the ticked shots of the batch.
  function tiles(profile, batch) {
    var ticked = kept(batch).items;
    return ProfileRules.ANGLES.map(function (a) {
      var n = ticked.filter(function (i) { return i.angle === a[0]; }).length;
      var stored = profile.angles ? profile.angles[a[0]] : 0;
      var label = profile.angles ? (stored + n > 0 ? '已登记' : '还缺') + (n ? ' · 这次 ' + n + ' 张' : '')
        : n ? '这次 ' + n + ' 张' : '还没有';
      return { key: a[0], name: a[1], has: stored + n > 0, text: label };
    });
  }
  function summary(profile, batch) {
    var head = profile.faces > 0 ? '已登记 ' + profile.faces + ' 张脸' + (profile.angles ? '' :
      '（之前登记的分不出角度，格子里只数这一次导入、勾着的）') : '还没登记脸';
    var missing = tiles(profile, batch).filter(function (t) { return !t.has; }).map(function (t) { return t.name; });
    return head + (missing.length >= 1 && missing.length <= 4 ? ' · 还缺：' + missing.join('、') : '');
  }
  function itemReason(item) {
    if (item.suspect) return (angleName(item.angle) || '能用') + ' · 和这组其他几张不太像，请确认是不是本人，是就勾上';
    return item.reason || VERDICTS[item.verdict];
  }
  function progress(batch) {
    if (!batch) return '';
    if (batch.discarded) return '这批截图没存';
    if (batch.done) return batch.done.message;
    if (batch.running) {
      return (batch.stopping ? '正在停下：' : '正在看第 ') + Math.min(batch.items.length + 1, batch.total) + ' / ' + batch.total + ' 张…';
    }
    if (batch.review) {
      var r = batch.review;
      var k = kept(batch).kept;
      return (r.cancelled ? '已停下 · ' : '') + '看了 ' + r.seen + ' 张：能用 ' + r.usable + ' 张' +
        (r.seen > r.usable ? '，不能用 ' + (r.seen - r.usable) + ' 张' : '') +
        (r.canSave ? '。勾着 ' + k + ' 张，点“存进档案”才会存' : '。这批不够存');
    }
    return '';
  }
  // Warnings of the review: replaced old faces and too few shots.
  function warnings(profile, batch, replace) {
    var out = [];
    if (!batch || !batch.review) return out;
    var k = kept(batch);
    var dropped = ProfileRules.droppedFaces(profile.faces, k.kept, replace);
    if (dropped > 0) {
      out.push('档案最多 64 张脸：这批存进去会换掉她原来登记的 ' + dropped + ' 张（每张截图至少留 1 张）。不想换就少勾几张截图');
    }
    if (batch.review.canSave && (k.kept < 3 || k.front < 2)) {
      out.push('截图太少，认人不稳：现在勾着 ' + k.kept + ' 张、正脸 ' + k.front + ' 张。建议至少 3 张、其中正脸 2 张，再补几张更稳');
    }
    return out;
  }
  function saveRequest(profile, batch, replace) {
    var skip = [];
    batch.items.forEach(function (item, i) { if (item.ok && !item.keep) skip.push(i); });
    return { profile: profile.id, skip: skip, replace: replace,
      dropOld: replace ? 0 : ProfileRules.droppedFaces(profile.faces, kept(batch).kept, false) };
  }

  return { VERDICTS: VERDICTS, apply: apply, kept: kept, tiles: tiles, summary: summary, itemReason: itemReason,
    progress: progress, warnings: warnings, saveRequest: saveRequest };
}());

// ---------------------------------------------------------------------------------------------
// Point control: the stored face_refine text and the editor's draft, the faces of a still frame,
// the card's pill, drag offsets and the warped preview picture. Pure.
// ---------------------------------------------------------------------------------------------
var PointControl = (function () {
  var LIMIT = 16384;
  var SET = {};
  MX.REFINE.PTS.forEach(function (p) { SET[p] = true; });
  function round5(v) { return Math.round(v * 100000) / 100000; }
  function finite(v) { return typeof v === 'number' && isFinite(v); }
  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }

  function emptyDraft() { return { on: true, face: null, manual: [], auto: { mode: '', list: [], amt: 0 } }; }

  // A stored value to a draft; null when the text cannot be read.
  function read(text) {
    if (typeof text !== 'string' || text === '') return emptyDraft();
    var value;
    try { value = JSON.parse(text); } catch (e) { return null; }
    if (!value || typeof value !== 'object' || value.v !== 1) return null;
    var draft = emptyDraft();
    draft.on = value.on !== false;
    (Array.isArray(value.manual) ? value.manual : []).forEach(function (row) {
      if (!Array.isArray(row) || row.length < 5 || !row.slice(0, 5).every(finite) || !SET[row[0]]) return;
      var r = clamp(row[3], 0.057, 0.40), r0 = clamp(row[4], 0.2, 0.7);
      var dx = row[1], dy = row[2];
      var len = Math.hypot(dx, dy), limit = MX.REFINE.maxD(r, r0);
      if (len > limit) { dx = dx * limit / len; dy = dy * limit / len; }
      draft.manual.push([row[0], dx, dy, r, r0]);
    });
    var auto = value.auto && typeof value.auto === 'object' ? value.auto : {};
    draft.auto.mode = auto.mode === 'L2R' || auto.mode === 'R2L' ? auto.mode : '';
    draft.auto.amt = finite(auto.amt) ? clamp(auto.amt, 0, 1) : 0;
    (Array.isArray(auto.list) ? auto.list : []).forEach(function (row) {
      if (!Array.isArray(row) || row.length < 3 || !row.slice(0, 3).every(finite) || !SET[row[0]]) return;
      draft.auto.list.push([row[0], row[1], row[2]]);
    });
    if (!draft.auto.list.length) draft.auto.mode = '';
    return draft;
  }

  function moved(draft) {
    return draft.manual.filter(function (row) { return Math.abs(row[1]) + Math.abs(row[2]) > 0.000001; });
  }
  function symmetryActive(draft) { return draft.auto.mode !== '' && draft.auto.list.length > 0 && draft.auto.amt > 0; }
  function hasContent(draft) { return moved(draft).length > 0 || symmetryActive(draft); }

  // A draft to the stored text ('' without content).
  function write(draft) {
    if (!hasContent(draft)) return '';
    return JSON.stringify({
      v: 1, on: draft.on,
      manual: moved(draft).map(function (row) { return [row[0], round5(row[1]), round5(row[2]), round5(row[3]), round5(row[4])]; }),
      auto: { mode: draft.auto.mode,
        list: draft.auto.list.filter(function (row) { return Math.abs(row[1]) + Math.abs(row[2]) > 0.000001; })
          .map(function (row) { return [row[0], round5(row[1]), round5(row[2])]; }),
        amt: round5(draft.auto.amt) }
    });
  }

  // The draft as the preview core's refinement input.
  function refineInput(draft) {
    return { on: draft.on, face: draft.face, manual: draft.manual, auto: { amt: draft.auto.mode ? draft.auto.amt : 0, rows: draft.auto.list } };
  }

  // The faces of a frame message in image pixels, widest first; null when the field is missing.
  function faces(message, width, height) {
    if (!Array.isArray(message.faces)) return null;
    var out = [];
    message.faces.slice(0, 8).forEach(function (face) {
      if (!face || !Number.isInteger(face.id) || !Array.isArray(face.lm) || face.lm.length !== 478) return;
      var lm = new Array(956);
      var z = [];
      for (var i = 0; i < 478; i++) {
        var p = face.lm[i];
        if (!Array.isArray(p) || (p.length !== 2 && p.length !== 3) || !p.every(finite)) return;
        if (p[0] < -1 || p[0] > 2 || p[1] < -1 || p[1] > 2) return;
        lm[2 * i] = p[0] * width;
        lm[2 * i + 1] = p[1] * height;
        z[i] = p.length === 3 ? p[2] : null;
      }
      var yaw = 0;
      if (finite(face.yaw)) yaw = face.yaw;
      else if (z[234] !== null && z[454] !== null) {
        yaw = Math.atan2((z[454] - z[234]) * width, lm[2 * 454] - lm[2 * 234]) * 180 / Math.PI;
      }
      var fw = Math.hypot(lm[2 * 454] - lm[2 * 234], lm[2 * 454 + 1] - lm[2 * 234 + 1]);
      out.push({ id: face.id, lm: lm, yaw: yaw, fw: fw, g: 1 });
    });
    out.sort(function (a, b) { return b.fw - a.fw; });
    return out;
  }

  // The entry card's pill: {text, on}.
  function pill(state) {
    if (typeof state.faceRefine !== 'string') return { text: '需要新版原生端', on: false };
    if (state.faceRefine === '') return { text: '未开', on: false };
    var draft = read(state.faceRefine);
    if (!draft) return { text: '数据无效，打开后重新做', on: false };
    return { text: (draft.on ? '已开' : '已关') + ' · ' + moved(draft).length + ' 个点' + (symmetryActive(draft) ? ' · 一键对称' : ''),
      on: draft.on };
  }
  function countText(draft) {
    return moved(draft).length + ' 个点' + (draft.auto.mode && draft.auto.amt > 0 ? ' · 一键对称' : '');
  }

  // A drag of point `point` by the image movement (mx, my) from its start offset: the new offset
  // in head coordinates, clamped to the brush, and whether the limit was reached.
  function dragOffset(head, start, mx, my, brush, midline) {
    var dx = start[0] + (mx * head.cosA + my * head.sinA) / head.fw;
    var dy = start[1] + (-mx * head.sinA + my * head.cosA) / head.fw;
    if (midline) dx = 0;
    var limit = MX.REFINE.maxD(brush.r, brush.r0);
    var len = Math.hypot(dx, dy);
    if (len > limit) { dx = dx * limit / len; dy = dy * limit / len; }
    return { dx: dx, dy: dy, limited: len > limit };
  }
  // Sets a point's manual row (and, when linked, its mirror's with dx negated).
  function setRow(draft, point, dx, dy, brush, linked) {
    function put(p, x) {
      for (var i = 0; i < draft.manual.length; i++) {
        if (draft.manual[i][0] === p) { draft.manual[i] = [p, x, dy, brush.r, brush.r0]; return; }
      }
      draft.manual.push([p, x, dy, brush.r, brush.r0]);
    }
    put(point, dx);
    var mirror = MX.REFINE.MIRROR[point];
    if (linked && mirror !== undefined && mirror !== point) put(mirror, -dx);
  }

  // Resamples the pixels (RGBA) of every face grid's box: output pixel p shows source p − D(p).
  function warp(src, dst, width, height, results) {
    dst.set(src);
    if (width < 2 || height < 2) return;
    results.forEach(function (face) {
      if (!face || !face.dx) return;
      var x0 = Math.max(0, Math.floor(face.box[0]) - 1), y0 = Math.max(0, Math.floor(face.box[1]) - 1);
      var x1 = Math.min(width, Math.ceil(face.box[0] + face.box[2]) + 1), y1 = Math.min(height, Math.ceil(face.box[1] + face.box[3]) + 1);
      for (var y = y0; y < y1; y++) {
        for (var x = x0; x < x1; x++) {
          var d = MX.fieldAt(face, x + 0.5, y + 0.5);
          if (Math.abs(d[0]) < 0.0001 && Math.abs(d[1]) < 0.0001) continue;
          // The pixel centre x + 0.5 moved by -d, in pixel-index units.
          var sx = clamp(x - d[0], 0, width - 1), sy = clamp(y - d[1], 0, height - 1);
          var ix = Math.min(width - 2, Math.floor(sx)), iy = Math.min(height - 2, Math.floor(sy));
          var fx = clamp(sx - ix, 0, 1), fy = clamp(sy - iy, 0, 1);
          var o = (y * width + x) * 4;
          for (var c = 0; c < 3; c++) {
            var a = src[(iy * width + ix) * 4 + c], b = src[(iy * width + ix + 1) * 4 + c];
            var e = src[((iy + 1) * width + ix) * 4 + c], f = src[((iy + 1) * width + ix + 1) * 4 + c];
            dst[o + c] = (a * (1 - fx) + b * fx) * (1 - fy) + (e * (1 - fx) + f * fx) * fy;
          }
        }
      }
    });
  }

  return { LIMIT: LIMIT, emptyDraft: emptyDraft, read: read, write: write, moved: moved, symmetryActive: symmetryActive,
    hasContent: hasContent, refineInput: refineInput, faces: faces, pill: pill, countText: countText,
    dragOffset: dragOffset, setRow: setRow, warp: warp };
}());

if (typeof module === 'object' && module && module.exports) {
  module.exports = { StudioState: StudioState, RequestClient: RequestClient, MX: MX, ColourRules: ColourRules, BeautyItems: BeautyItems, NoticeRules: NoticeRules, PointControl: PointControl, ProfileRules: ProfileRules, ShotRules: ShotRules };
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

// ---------------------------------------------------------------------------------------------
// Page sections: each builds its part of the document once and registers its renderers with the
// shell (`ctx`: client, on, hooks, showPage, toast, currentPage). Outside text goes in as text.
// ---------------------------------------------------------------------------------------------
var PageSections = [];

// Small element helper: el('div', {className: 'x', text: '…'}, children).
function el(tag, props, children) {
  var node = document.createElement(tag);
  Object.keys(props || {}).forEach(function (key) {
    var value = props[key];
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else if (key === 'dataset') Object.keys(value).forEach(function (d) { node.dataset[d] = value[d]; });
    else if (key === 'on') Object.keys(value).forEach(function (type) { node.addEventListener(type, value[type]); });
    else if (key in node && typeof value !== 'string') node[key] = value;
    else node.setAttribute(key, value);
  });
  (children || []).forEach(function (child) { if (child) node.appendChild(child); });
  return node;
}

// Slider rows shared by every page: one row per setting, built once, re-rendered from the display.
var SliderRows = (function () {
  var rows = [];

  function decimals(row) { return row.step < 1 ? 2 : 0; }
  function format(row, value) { return Number(value).toFixed(decimals(row)); }

  // row: {key, label, min, max, step, neutral, unit, ends, group, gate, hint, track, relative, siblings}
  function make(ctx, def) {
    var row = {
      key: def.key, label: def.label, min: def.min === undefined ? -100 : def.min,
      max: def.max === undefined ? 100 : def.max, step: def.step || 1, neutral: def.neutral || 0,
      unit: def.unit || '', ends: def.ends || ['−', '0', '＋'], group: def.group, gate: def.gate || null,
      hint: def.hint, title: ''
    };
    var client = ctx.client;
    var number = el('input', { type: 'text', className: 'row-number', inputMode: 'decimal', 'aria-label': row.label });
    var range = el('input', { type: 'range', min: String(row.min), max: String(row.max), step: String(row.step),
      className: 'row-range' + (def.track ? ' ' + def.track : ''), 'aria-label': row.label });
    var bubble = el('span', { className: 'row-bubble', hidden: true });
    var minus = el('button', { type: 'button', text: '−', 'aria-label': '减少' + row.label });
    var plus = el('button', { type: 'button', text: '＋', 'aria-label': '增加' + row.label });
    var node = el('div', { className: 'slider-row', dataset: { key: row.key } }, [
      el('div', { className: 'row-head' }, [el('label', { text: row.label }), el('span', { className: 'row-value' },
        [minus, number, el('span', { className: 'row-unit', text: row.unit }), plus])]),
      el('div', { className: 'row-track' }, [range, bubble]),
      el('div', { className: 'row-ends' }, row.ends.map(function (t) { return el('span', { text: t }); })),
      row.hint ? el('p', { className: 'row-hint', text: row.hint }) : null
    ]);
    row.node = node;
    row.range = range;
    row.number = number;
    row.controls = [range, number, minus, plus];

    function key() { return ColourRules.resolveKey(row.key, client.state); }
    function shown() {
      if (row.gate && !row.gate.on(client.state)) return row.neutral;
      return client.value(key(), row.neutral);
    }
    function patchFor(value) {
      return row.gate ? row.gate.patch(client.state, key(), value) : { values: (function () { var v = {}; v[key()] = value; return v; }()) };
    }
    function send(value, gesture) {
      var patch = patchFor(value);
      if (gesture && client.gesture) client.updateGesture(patch);
      else client.edit(patch, 'single');
    }
    function showBubble(value) {
      bubble.hidden = false;
      var sign = row.min < 0 && value > 0 ? '+' : '';
      bubble.textContent = sign + format(row, value) + row.unit;
      bubble.style.left = ((value - row.min) / (row.max - row.min) * 100) + '%';
    }
    range.addEventListener('pointerdown', function () { client.startGesture(); });
    range.addEventListener('input', function () {
      var value = Number(range.value);
      send(value, true);
      showBubble(value);
      paint(row, value);
    });
    range.addEventListener('change', function () { client.endGesture(); });
    range.addEventListener('pointerup', function () { client.endGesture(); });
    range.addEventListener('pointercancel', function () { client.endGesture(true); });
    range.addEventListener('blur', function () { bubble.hidden = true; });
    number.addEventListener('input', function () { client.drafts[row.key] = { key: key(), value: shown() }; });
    number.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') {
        delete client.drafts[row.key];
        render(row);
      }
    });
    number.addEventListener('blur', function () { delete client.drafts[row.key]; });
    number.addEventListener('change', function () {
      var text = number.value.trim();
      var value = Number(text);
      if (text === '' || !isFinite(value) || value < row.min || value > row.max) {
        number.setCustomValidity('请输入 ' + row.min + ' 到 ' + row.max + ' 的数字');
        number.style.color = '#f6b6b6';
        number.reportValidity();
        return;
      }
      number.setCustomValidity('');
      number.style.color = '';
      delete client.drafts[row.key];
      send(value, false);
    });
    function nudge(direction) {
      var value = Math.round((shown() + direction * row.step) * 10000) / 10000;
      send(Math.min(row.max, Math.max(row.min, value)), false);
    }
    minus.addEventListener('click', function () { nudge(-1); });
    plus.addEventListener('click', function () { nudge(1); });
    row.shown = shown;
    row.relative = row.key.charAt(0) === '@';
    rows.push(row);
    return row;
  }

  // The filled part from the origin (0 for a two-sided range, else the minimum) to the value.
  function paint(row, value) {
    var span = row.max - row.min;
    var origin = row.min < 0 && row.max > 0 ? 0 : row.min;
    var a = (Math.min(origin, value) - row.min) / span * 100, b = (Math.max(origin, value) - row.min) / span * 100;
    var style = row.range.style;
    style.setProperty('--range-start', a + '%');
    style.setProperty('--range-end', b + '%');
    style.setProperty('--range-origin', ((origin - row.min) / span * 100) + '%');
    style.setProperty('--a', a + '%');
    style.setProperty('--b', b + '%');
    row.range.setAttribute('data-bipolar', origin === 0 && row.min < 0 ? 'true' : 'false');
  }

  function render(row, client) {
    client = client || row.client;
    var value = row.shown();
    var focused = document.activeElement === row.number;
    var draft = client.drafts[row.key];
    var emptySlot = row.relative && ColourRules.customSlot(client.state.selected) >= 0 &&
      !client.state.samples[ColourRules.customSlot(client.state.selected)];
    var disabled = !client.editable() || emptySlot;
    // Rows whose value and availability did not change keep their elements untouched.
    var key = value + '|' + disabled + '|' + emptySlot;
    if (!draft && !focused && key === row.shownKey) return;
    row.shownKey = key;
    var keep = draft && client.editable() && focused && draft.key === ColourRules.resolveKey(row.key, client.state) &&
      draft.value === value;
    if (!keep) {
      if (draft && !focused) delete client.drafts[row.key];
      row.number.value = Number(value).toFixed(decimals(row));
    }
    row.range.value = String(value);
    row.range.setAttribute('aria-valuetext', format(row, value) + row.unit);
    row.controls.forEach(function (c) { if (c.disabled !== disabled) c.disabled = disabled; });
    row.node.title = emptySlot ? '先从桌面或静帧取色，再调整这个点。' : '';
    row.node.classList.toggle('changed', Number(row.range.value) !== row.neutral);
    paint(row, value);
  }

  return {
    make: function (ctx, def) { var row = make(ctx, def); row.client = ctx.client; return row; },
    render: render,
    renderAll: function (client) { rows.forEach(function (row) { if (row.node.isConnected) render(row, client); }); },
    group: function (name) { return rows.filter(function (row) { return row.group === name; }); }
  };
}());

// The colour page, basic page, white-style page, curves and the work bar.
PageSections.push(function colourPages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var holdMode = null, holdTimer = null;
  var lastFaceBeauty;
  var BAND = ColourRules.bandGate();
  var WHITE = ColourRules.whiteGate();

  // Work bar.
  $('enabled').addEventListener('change', function () { client.edit({ fields: { enabled: !client.state.enabled } }); });
  var globalRange = document.querySelector('.global-range');
  globalRange.addEventListener('pointerdown', function () { client.startGesture(); });
  globalRange.addEventListener('input', function () {
    var patch = { fields: { global: Number(globalRange.value) } };
    if (client.gesture) client.updateGesture(patch); else client.edit(patch);
  });
  globalRange.addEventListener('change', function () { client.endGesture(); });
  globalRange.addEventListener('pointercancel', function () { client.endGesture(true); });
  $('undo').title = '撤销最近一步 · Ctrl+Z';
  $('undo').addEventListener('click', function () { client.enqueue('undo', {}); });
  $('redo').textContent = '全部还原';
  $('redo').title = '全部还原当前调色，可撤销；已存方案不受影响';
  $('redo').addEventListener('click', function () { client.drafts = {}; client.enqueue('reset.all', {}); });

  // Press-and-hold compare.
  var holdHint = el('div', { className: 'hold-hint', role: 'alert', hidden: true });
  document.querySelector('.workflow').after(holdHint);
  function startHold(mode, button) {
    if (!client.editable() || holdMode) return;
    holdMode = mode;
    button.setAttribute('aria-pressed', 'true');
    renderHoldHint();
    client.enqueue('preview.hold', { mode: mode });
    holdTimer = setInterval(function () {
      if (client.editable()) client.enqueue('preview.hold', { mode: mode });
    }, 1000);
  }
  function stopTimer() {
    if (holdTimer !== null) clearInterval(holdTimer);
    holdTimer = null;
  }
  function endHold() {
    if (!holdMode) return;
    stopTimer();
    holdMode = null;
    ['hold-original', 'hold-split'].forEach(function (id) { $(id).setAttribute('aria-pressed', 'false'); });
    holdHint.hidden = true;
    client.enqueue('preview.hold', { mode: 'off' });
  }
  ctx.on('stopHold', function () { stopTimer(); holdMode = null; holdHint.hidden = true; });
  function renderHoldHint() {
    var what = holdMode === 'split' ? '左右对比（左边是原图）' : '原图';
    var outputs = NoticeRules.liveOutputs(ctx.renderNotice ? ctx.renderNotice() : null);
    var live = outputs.live;
    var names = outputs.names;
    holdHint.textContent = '';
    holdHint.appendChild(el('strong', { text: live ? '正在' + (names.length ? names.join('、') : '直播') + '：观众此刻也能看到' + what : '观众也能看到' + what }));
    holdHint.appendChild(el('p', { text: live ? '按住期间直播、录像、虚拟摄像头里都是这个画面，松手马上恢复。' : '按住期间 OBS 节目画面、录像和直播里也是这个画面，松手恢复。' }));
    holdHint.hidden = false;
  }
  ctx.renderHoldHint = function () { if (holdMode) renderHoldHint(); };
  [['hold-original', 'original', '看原图'], ['hold-split', 'split', '左右对比']].forEach(function (h) {
    var button = $(h[0]);
    button.textContent = h[2];
    button.setAttribute('aria-pressed', 'false');
    button.addEventListener('pointerdown', function (event) {
      if (event.button !== 0) return;
      if (button.setPointerCapture) { try { button.setPointerCapture(event.pointerId); } catch (e) { /* not capturable */ } }
      startHold(h[1], button);
    });
    ['pointerup', 'pointercancel', 'lostpointercapture', 'blur'].forEach(function (type) { button.addEventListener(type, endHold); });
    button.addEventListener('keydown', function (event) {
      if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) { event.preventDefault(); startHold(h[1], button); }
    });
    button.addEventListener('keyup', function (event) { if (event.key === ' ' || event.key === 'Enter') endHold(); });
    button.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  });
  window.addEventListener('blur', endHold);
  document.addEventListener('visibilitychange', function () { if (document.hidden) endHold(); });

  // Keyboard shortcuts.
  document.addEventListener('keydown', function (event) {
    if (event.defaultPrevented || event.isComposing) return;
    var t = event.target;
    if (t && t.closest && t.closest('dialog[open], [role=dialog]')) return;
    if (t && t.isContentEditable) return;
    if (t && t.tagName === 'INPUT' && t.type !== 'range') return;
    var mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    var k = event.key.toLowerCase();
    if (mod && (k === 'y' || (k === 'z' && event.shiftKey))) {
      event.preventDefault();
      if (client.editable() && client.canRedo && !client.inFlight && !client.queue.length && !client.gesture) client.enqueue('redo', {});
    } else if (mod && k === 'z') {
      event.preventDefault();
      $('undo').click();
    } else if (event.key === 'Delete' && ctx.currentPage() === 'curves') {
      $('curve-delete').click();
    }
  });

  // Colour page: palette, samples, inspector.
  var palette = el('div', { id: 'palette', className: 'palette' });
  var bandButtons = ColourRules.BANDS.map(function (band) {
    var button = el('button', { type: 'button', className: 'band', dataset: { target: band.target },
      on: { click: function () { client.enqueue('select', { target: band.target }); } } },
      [el('span', { className: 'swatch', style: 'background:' + band.swatch }), el('span', { text: band.name }),
        el('span', { className: 'dot' })]);
    palette.appendChild(button);
    return button;
  });
  var skinHint = el('p', { id: 'skin-hint', className: 'skin-hint', hidden: true });
  var samples = el('div', { id: 'samples', className: 'samples' });
  var samplesKey = null;
  var pickStatus = el('p', { id: 'desktop-pick-status', text: '点击桌面素材即可添加颜色；Esc 或右键取消。' });
  var desktopButton = el('button', { type: 'button', id: 'desktop-pick', text: '桌面取色' });
  var addSample = el('button', { type: 'button', id: 'add-sample', text: '静帧取色' });
  $('palette-pane').textContent = '';
  $('palette-pane').append(el('h3', { text: '颜色目标' }), el('small', { text: '16 色段' }), palette, skinHint,
    el('h3', {}, [document.createTextNode('我的取色点 '), el('span', { id: 'slot-count', text: '0 / 4' })]), samples,
    el('div', { className: 'pick-buttons' }, [desktopButton, addSample]), pickStatus);
  var rangeBox = el('details', { id: 'range-box' }, [el('summary', { text: '选色范围' }), el('div', { id: 'range-controls' })]);
  var hslControls = el('div', { id: 'hsl-controls' });
  var inspector = $('inspector-pane');
  inspector.textContent = '';
  inspector.append(el('div', { className: 'target-head' }, [el('span', { id: 'target-swatch', className: 'swatch' }),
    el('strong', { id: 'selected-name' }), el('span', { id: 'target-hex' })]),
    el('div', { id: 'target-rgb' }), el('div', { id: 'target-hsl' }),
    el('button', { type: 'button', id: 'delete-current', text: '删除此点' }), hslControls, rangeBox,
    el('div', { className: 'status-line' }, [el('span', { id: 'edit-status' }),
      el('button', { type: 'button', id: 'reset-color', text: '重置本色' })]));
  [['@_hue', '色相', -180, 180, 0, '°', ['左转', '原色', '右转'], 'track-hue'],
    ['@_sat', '饱和度', -100, 100, 0, '', ['淡', '原色', '浓'], 'track-sat'],
    ['@_light', '明度', -100, 100, 0, '', ['暗', '原色', '亮'], 'track-light']].forEach(function (r) {
    hslControls.appendChild(SliderRows.make(ctx, { key: r[0], label: r[1], min: r[2], max: r[3], neutral: r[4], unit: r[5],
      ends: r[6], track: r[7], gate: BAND }).node);
  });
  [['@_width', '色相范围', 1, 180, 15, '°', ['1°', '15°', '180°']], ['@_soft', '边缘柔和', 0, 100, 50, '%', ['硬', '柔和', '软']],
    ['@_satTolerance', '饱和度容差', 1, 100, 30, '%', ['窄', '30%', '宽']],
    ['@_lightTolerance', '明度容差', 1, 100, 35, '%', ['窄', '35%', '宽']]].forEach(function (r) {
    $('range-controls').appendChild(SliderRows.make(ctx, { key: r[0], label: r[1], min: r[2], max: r[3], neutral: r[4],
      unit: r[5], ends: r[6] }).node);
  });
  $('delete-current').addEventListener('click', function () {
    var slot = ColourRules.customSlot(client.state.selected);
    if (slot >= 0) client.enqueue('pick.delete', { slot: slot });
  });
  $('reset-color').addEventListener('click', function () {
    var t = client.state.selected, values = {};
    values[t + '_hue'] = 0; values[t + '_sat'] = 0; values[t + '_light'] = 0;
    client.edit({ values: values });
  });
  function firstEmpty() { return client.state.samples.indexOf(null); }
  function desktopPick(slot) {
    if (!client.editable() || client.desktopPickSlot !== null) return;
    if (slot === undefined) slot = firstEmpty();
    if (!(slot >= 0 && slot <= 3) || client.state.samples[slot] !== null) { ctx.toast(ColourRules.FULL_SLOTS); return; }
    client.endGesture();
    client.pendingSlot = null;
    client.desktopPickSlot = slot;
    if (!client.enqueue('desktop.pick', { slot: slot })) client.desktopPickSlot = null;
    ctx.hooks.render();
  }
  desktopButton.addEventListener('click', function () { desktopPick(); });
  addSample.addEventListener('click', function () {
    var slot = firstEmpty();
    if (slot < 0) { ctx.toast(ColourRules.FULL_SLOTS); return; }
    client.pendingSlot = slot;
    client.enqueue('select', { target: 'custom' + slot });
    if (!client.frame) client.enqueue('frame.request', {});
    ctx.hooks.render();
  });
  ctx.on('push', function (type, message) {
    if (type === 'face.beauty') { lastFaceBeauty = message; ctx.hooks.render(); }
    if (type !== 'desktop.pick' || message.slot !== client.desktopPickSlot) return;
    var texts = { pending: '点击桌面素材取色 · Esc 或右键取消', picked: '已添加取色点 ' + (message.slot + 1),
      cancelled: '已取消桌面取色' };
    var text;
    if (message.status === 'failed') {
      text = typeof message.message === 'string' && message.message !== '' ? message.message.slice(0, 300) : '桌面取色未完成，请重试';
    } else if (texts[message.status]) text = texts[message.status];
    else return;
    pickStatus.textContent = text;
    ctx.hooks.status(text);
    if (message.status !== 'pending') {
      client.desktopPickSlot = null;
      ctx.hooks.render();
      desktopButton.focus();
    }
  });
  ctx.on('faceBeauty', function (value) { lastFaceBeauty = value; });

  function renderSamples() {
    var state = client.state;
    var key = JSON.stringify([state.samples, [0, 1, 2, 3].map(function (i) { return ColourRules.edited(state, 'custom' + i); })]);
    var filled = state.samples.filter(function (s) { return s !== null; }).length;
    $('slot-count').textContent = filled + ' / 4';
    if (key === samplesKey) return;
    var focusedSlot = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.slot : undefined;
    samplesKey = key;
    samples.textContent = '';
    state.samples.forEach(function (colour, i) {
      var tile;
      if (colour === null) {
        tile = el('button', { type: 'button', className: 'sample empty', dataset: { slot: String(i) },
          on: { click: function () { desktopPick(i); } } },
          [el('span', { text: '＋' }), el('span', { text: '取色 ' + (i + 1) }), el('small', { text: '待添加' })]);
        samples.appendChild(tile);
      } else {
        tile = el('button', { type: 'button', className: 'sample' + (ColourRules.edited(state, 'custom' + i) ? ' edited' : ''),
          dataset: { slot: String(i) }, on: { click: function () { client.enqueue('select', { target: 'custom' + i }); } } },
          [el('span', { className: 'swatch', style: 'background:' + colour }), el('span', { text: '取色 ' + (i + 1) }),
            el('small', { text: colour.toUpperCase() })]);
        var remove = el('button', { type: 'button', className: 'sample-delete', text: '×', title: '删除，可撤销',
          'aria-label': '删除取色点 ' + (i + 1), on: { click: function () { client.enqueue('pick.delete', { slot: i }); } } });
        samples.appendChild(el('div', { className: 'sample-tile' }, [tile, remove]));
      }
      if (focusedSlot === String(i)) tile.focus();
    });
  }

  function targetColour(state) {
    var slot = ColourRules.customSlot(state.selected);
    if (slot >= 0) return state.samples[slot];
    return ColourRules.BANDS[Number(state.selected.slice(4))].swatch;
  }
  function renderInspector() {
    var state = client.state;
    var slot = ColourRules.customSlot(state.selected);
    var colour = targetColour(state);
    var texts = ColourRules.colourTexts(colour);
    $('selected-name').textContent = slot >= 0 ? '取色点 ' + (slot + 1) : ColourRules.BANDS[Number(state.selected.slice(4))].name;
    $('target-hex').textContent = colour ? colour.toUpperCase() : '等待取色';
    $('target-swatch').style.background = colour || '#8A90A0';
    $('target-rgb').textContent = texts.rgb;
    $('target-hsl').textContent = texts.hsl;
    $('delete-current').hidden = !(slot >= 0 && colour);
    $('reset-color').disabled = !client.editable() || (slot >= 0 && !colour);
    rangeBox.hidden = !(slot >= 0 && ctx.currentPage() === 'colors');
    var h = colour && !texts.grey ? texts.h : 0, s = colour ? texts.s : 0;
    var hueStops = [-180, -120, -60, 0, 60, 120, 180].map(function (d) { return 'hsl(' + (h + d) + ',85%,55%)'; }).join(',');
    var track = function (cls, image) { var r = hslControls.querySelector('.' + cls); if (r) r.style.backgroundImage = image; };
    track('track-hue', 'linear-gradient(90deg,' + hueStops + ')');
    track('track-sat', 'linear-gradient(90deg,hsl(' + h + ',0%,50%),hsl(' + h + ',95%,50%))');
    track('track-light', 'linear-gradient(90deg,#16161a,hsl(' + h + ',' + Math.max(s, 35) + '%,50%),#fff)');
    bandButtons.forEach(function (button) {
      var target = button.dataset.target;
      var on = target === state.selected;
      button.setAttribute('aria-pressed', on ? 'true' : 'false');
      var mark = ColourRules.edited(state, target);
      button.classList.toggle('edited', mark);
      var band = ColourRules.BANDS[Number(target.slice(4))];
      button.setAttribute('aria-label', band.name + (mark ? '（已调整）' : ''));
    });
    var hint = '';
    var fb = lastFaceBeauty;
    if (fb && (fb.status === 2 || fb.status === 4)) hint = ColourRules.skinHint(fb.skinHue);
    var skin = ColourRules.skinBands(fb && (fb.status === 2 || fb.status === 4) ? fb.skinHue : -1);
    bandButtons.forEach(function (button, i) { button.classList.toggle('skin-band', skin.indexOf(i) >= 0); });
    skinHint.hidden = hint === '';
    skinHint.textContent = hint;
    desktopButton.disabled = !client.editable() || client.desktopPickSlot !== null;
  }

  // Viewer.
  var frameBox = el('div', { id: 'frame', className: 'frame' });
  var image = el('img', { id: 'source-frame', alt: '处理前静帧', hidden: true });
  var empty = el('div', { id: 'frame-empty' });
  var badge = el('span', { className: 'frame-badge' });
  frameBox.append(image, empty, badge);
  var refresh = el('button', { type: 'button', id: 'refresh-frame', text: '刷新静帧',
    on: { click: function () { client.enqueue('frame.request', {}); } } });
  var rotate = el('button', { type: 'button', id: 'rotate-frame', text: '旋转', title: '旋转 90°',
    on: { click: function () { if (client.frame) client.enqueue('frame.rotate', { turns: (client.frame.turns + 1) % 4 }); } } });
  $('viewer-pane').append(el('small', { text: '9:16 竖屏' }), frameBox, el('div', { className: 'viewer-buttons' }, [refresh, rotate]));
  function layoutFrame() {
    var frame = client.frame;
    if (!frame || image.hidden) return;
    var boxW = frameBox.clientWidth - 2, boxH = frameBox.clientHeight - 2;
    var aspect = frame.width / frame.height;
    var width = Math.max(0, Math.min(boxW, boxH * aspect));
    image.style.width = width + 'px';
    image.style.height = (width / aspect) + 'px';
  }
  function renderViewer() {
    var frame = client.frame;
    var pending = client.pendingSlot;
    if (!frame) {
      image.hidden = true;
      image.removeAttribute('src');
      empty.hidden = false;
      empty.textContent = pending !== null ? '正在等待静帧 · 取色点 ' + (pending + 1) : '等待处理前静帧';
      badge.textContent = '未加载静帧';
    } else {
      if (image.getAttribute('src') !== frame.url) image.src = frame.url;
      image.hidden = false;
      empty.hidden = true;
      badge.textContent = pending !== null ? '点击原图 · 取色点 ' + (pending + 1) : '处理前静帧 · 非实时预览';
      layoutFrame();
    }
    rotate.disabled = !client.editable() || !frame;
  }
  image.addEventListener('load', layoutFrame);
  image.addEventListener('error', function () {
    if (!client.frame) return;
    client.frame = null;
    ctx.hooks.status('静帧加载失败，请刷新');
    renderViewer();
  });
  if (window.ResizeObserver) new ResizeObserver(layoutFrame).observe(frameBox);
  image.addEventListener('click', function (event) {
    var frame = client.frame;
    if (!frame || client.pendingSlot === null) return;
    var rect = image.getBoundingClientRect();
    var width = Math.max(1, Math.round(rect.width)), height = Math.max(1, Math.round(rect.height));
    client.enqueue('frame.pick', { epoch: frame.epoch, turns: frame.turns, slot: client.pendingSlot, width: width,
      height: height, x: Math.min(width - 1, Math.floor((event.clientX - rect.left) * width / rect.width)),
      y: Math.min(height - 1, Math.floor((event.clientY - rect.top) * height / rect.height)) });
  });
  ctx.on('frame', renderViewer);

  // Basic page.
  var basic = $('page-basic');
  var beautyLine = el('p', { className: 'beauty-line', text: '等待原生人脸状态' });
  var presetButtons = ColourRules.BEAUTY_PRESETS.map(function (preset) {
    return el('button', { type: 'button', className: 'beauty-preset', title: '一键美肤：同时设好去黄、匀肤和白感风格，可再单独微调或撤销；不改 HSL、曲线和全局调色。',
      on: { click: function () { client.edit(ColourRules.presetPatch(preset)); } } },
      [el('strong', { text: preset.name }), el('small', { text: preset.hint })]);
  });
  var corrections = el('section', { className: 'card corrections' }, [el('h3', { text: '去灰 · 去黄 · 匀肤' }),
    el('div', { role: 'group', 'aria-label': '一键美肤', className: 'presets' }, presetButtons),
    el('p', { className: 'caption', text: '一键美肤：同时设好去黄、匀肤和白感风格，可再单独微调或撤销；不改 HSL、曲线和全局调色。' }),
    beautyLine]);
  [['degray_strength', '去灰 / 通透度', 0, 'degray'], ['deyellow_strength', '人物去黄', 0, 'deyellow', ['deyellow_temperature']],
    ['deyellow_temperature', '去黄冷暖', -100, 'deyellow', ['deyellow_strength'], ['偏冷', '0', '偏暖']],
    ['uniform_strength', '人脸匀肤', 0, 'uniform'], ['shine_strength', '去油光', 0, 'shine'],
    ['undereye_strength', '黑眼圈淡化', 0, 'undereye'], ['teeth_strength', '牙齿美白', 0, 'teeth'],
    ['clarity_strength', '五官清晰', 0, 'clarity']].forEach(function (r) {
    corrections.appendChild(SliderRows.make(ctx, { key: r[0], label: r[1], min: r[2], max: 100, unit: '%',
      ends: r[5] || ['0', '适度', '强'], gate: ColourRules.toolGate(r[3], r[4] || []) }).node);
  });
  corrections.appendChild(el('p', { className: 'note', text: '去灰作用于整幅；去黄、匀肤、去油光、黑眼圈、牙齿和五官清晰只对检测到的人脸生效，默认 0 = 不生效。最多 10 人，未识别或结果过期时自动暂停美肤。' }));
  function card(title, note, group, resetTitle, specs) {
    var section = el('section', { className: 'card' }, [el('h3', {}, [document.createTextNode(title + ' '),
      el('small', { text: note })])]);
    if (resetTitle) {
      section.appendChild(el('button', { type: 'button', className: 'group-reset', text: '重置', title: resetTitle,
        on: { click: function () {
          var values = {};
          SliderRows.group(group).forEach(function (row) { values[row.key] = row.neutral; });
          client.edit({ values: values });
        } } }));
    }
    specs.forEach(function (r) {
      section.appendChild(SliderRows.make(ctx, { key: r[0], label: r[1], min: r[2], max: r[3], step: r[4], neutral: r[5],
        group: group, unit: r[6] || '', ends: r[7] }).node);
    });
    return section;
  }
  var colourCard = card('颜色与透明度', '', 'advanced', null, [['opacity', '不透明度', 0, 1, 0.01, 1, '', ['透明', '图层透明度', '不透明']]]);
  [['multiply', '色彩叠加', '· 乘算'], ['add', '色彩添加', '· 加算']].forEach(function (c) {
    var input = el('input', { type: 'color', id: 'colour-' + c[0], 'aria-label': c[1] });
    var shownText = el('span', { className: 'colour-value' });
    input.addEventListener('change', function () {
      var fields = {};
      fields[c[0]] = input.value.toUpperCase();
      client.edit({ fields: fields });
    });
    colourCard.appendChild(el('label', { className: 'colour-row', dataset: { field: c[0] } },
      [el('span', { text: c[1] }), el('small', { text: c[2] }), input, shownText]));
  });
  colourCard.appendChild(el('p', { className: 'note', text: '不透明度是图层透明度，不等于总强度。' }));
  basic.append(corrections,
    card('全局基础', '整幅画面', 'basic', '不清除色段与取色点', [['gamma', '伽马', -1, 1, 0.01, 0, '', ['暗', '0 中性', '亮']],
      ['contrast', '对比度', -1, 1, 0.01, 0, '', ['柔', '0 中性', '强']], ['brightness', '亮度', -1, 1, 0.01, 0, '', ['暗', '0 中性', '亮']],
      ['saturation', '饱和度', -1, 1, 0.01, 0, '', ['淡', '0 中性', '浓']], ['hueShift', '色彩偏移', -180, 180, 1, 0, '°', ['左转', '0 中性', '右转']]]),
    card('白平衡', '冷 ↔ 暖 · 绿 ↔ 洋红', 'wb', '中性值 0；不是白感风格', [['temperature', '色温', -1, 1, 0.01, 0, '', ['冷', '0 中性', '暖']],
      ['tint', '色调', -1, 1, 0.01, 0, '', ['绿', '0 中性', '洋红']]]),
    card('细节', '默认关闭，建议小幅', 'detail', null, [['sharpness', '锐度', 0, 1, 0.01, 0, '', ['关闭', '克制', '强']]]),
    colourCard);

  // White-style page.
  var white = $('page-white');
  var whiteLine = el('p', { className: 'beauty-line', text: '等待原生人脸状态' });
  var styleButtons = [['cool', '冷白', '清透，不偏青', '#d9e6f1'], ['pink', '粉白', '柔和，不偏紫', '#eddfdf'],
    ['warm', '暖白', '温暖，不偏黄', '#ece4d3']].map(function (s) {
    return el('button', { type: 'button', className: 'white-style', dataset: { style: s[0] },
      on: { click: function () { client.edit(ColourRules.stylePatch(client.state, s[0])); } } },
      [el('span', { className: 'chip', style: 'background:' + s[3] }), el('strong', { text: s[1] }), el('small', { text: s[2] })]);
  });
  white.append(el('h3', {}, [document.createTextNode('白感风格 '), el('small', { text: '只作用于识别到的脸部皮肤' })]),
    el('div', { className: 'white-styles' }, styleButtons), whiteLine,
    SliderRows.make(ctx, { key: '%_strength', label: '风格强度', min: 0, max: 100, unit: '%', ends: ['0 = 原色', '适度', '强'], gate: WHITE }).node,
    SliderRows.make(ctx, { key: '%_temperature', label: '风格冷暖', min: -100, max: 100, ends: ['冷', '0', '暖'], gate: WHITE }).node,
    el('p', { className: 'caption', text: '点击风格即可启用，再调整强度与冷暖；强度拖到 0 就是原色。' }),
    el('p', { className: 'caption', text: '实际调色效果看 OBS 输出。' }));

  // Curves page.
  CurveEditor.build(ctx, $('page-curves'));

  ctx.on('render', function () {
    var state = client.state;
    var editable = client.editable();
    $('enabled').checked = state.enabled;
    $('enabled').classList.toggle('off', !state.enabled);
    globalRange.value = String(state.global);
    $('global-number').textContent = state.global + '%';
    $('undo').disabled = !editable || !client.canUndo || !!client.inFlight;
    $('redo').disabled = !editable || !client.canReset || !!client.inFlight;
    renderInspector();
    renderSamples();
    renderViewer();
    SliderRows.renderAll(client);
    beautyLine.textContent = ColourRules.beautyLine(lastFaceBeauty);
    whiteLine.textContent = ColourRules.whiteLine(state, lastFaceBeauty);
    presetButtons.forEach(function (button, i) {
      button.setAttribute('aria-pressed', ColourRules.presetPressed(state, ColourRules.BEAUTY_PRESETS[i]) ? 'true' : 'false');
      button.disabled = !editable;
    });
    styleButtons.forEach(function (button) {
      button.setAttribute('aria-pressed', state.whiteEnabled && state.style === button.dataset.style ? 'true' : 'false');
      button.disabled = !editable;
    });
    document.querySelectorAll('.colour-row').forEach(function (row) {
      var value = state[row.dataset.field];
      row.querySelector('input').value = value.toLowerCase();
      row.querySelector('.colour-value').textContent = value.toUpperCase();
    });
    CurveEditor.render(client);
  });
});

// The face page's shaping card, the body page and the makeup page.
PageSections.push(function beautyPages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var currentTab = 'face', currentItem = 'thin';
  var forced = {};
  var itemRows = {};

  // Face page: profile card (its own section fills it), shaping card, point-control card, note.
  var face = $('page-face');
  var profileCard = el('section', { id: 'profile-card', className: 'card' });
  var tabs = el('div', { id: 'fs-tabs', role: 'tablist', 'data-local': '' });
  var grid = el('div', { id: 'fs-grid', className: 'fs-grid' });
  var name = el('strong', { id: 'fs-name' });
  var sideNote = el('small', { id: 'fs-side', text: '左、右指画面上的左右' });
  var splitSwitch = el('input', { type: 'checkbox', id: 'fs-split' });
  var splitLabel = el('label', { className: 'fs-split' }, [splitSwitch, document.createTextNode('左右分开调')]);
  var resetOne = el('button', { type: 'button', id: 'fs-reset-one', text: '重置本项' });
  var controls = el('div', { id: 'fs-controls' });
  var faceReset = el('button', { type: 'button', id: 'face-reset', text: '重置', title: '49 项一起归 0，可撤销' });
  var shapingCard = el('section', { className: 'card', id: 'fs-card' }, [
    el('h3', {}, [document.createTextNode('美型 '), el('small', { text: '脸型、眼、鼻、嘴、眉共 49 项，默认 0 = 不改' }), faceReset]),
    tabs, grid, el('div', { className: 'fs-bar' }, [name, sideNote, splitLabel, resetOne]), controls]);
  var refineCard = el('section', { id: 'rf-card', className: 'card' });
  face.append(profileCard, shapingCard, refineCard, el('p', { className: 'note',
    text: '脸型、五官都是对脸本身的整形，沿用流畅脸的识别和防抖，多人时每张脸各自生效。标有“左右分开调”的项可以单独调画面左边或右边。双向项中间是 0，往两边各是一个方向。实际效果看 OBS 输出。' }));

  var SMOOTH_GATE = ColourRules.toolGate('face_smooth', []);
  // A joined row of a split item writes both sides in one patch.
  function bothSides(item) {
    return {
      on: function () { return true; },
      patch: function (state, key, value) {
        var values = {};
        values['face_shape_' + item.key + '_l'] = value;
        values['face_shape_' + item.key + '_r'] = value;
        return { values: values };
      }
    };
  }
  var tabButtons = BeautyItems.TABS.map(function (t) {
    var button = el('button', { type: 'button', role: 'tab', text: t[1], dataset: { tab: t[0] }, 'data-local': '',
      on: { click: function () {
        currentTab = t[0];
        currentItem = BeautyItems.FACE.filter(function (i) { return i.tab === t[0]; })[0].key;
        ctx.hooks.render();
      } } });
    tabs.appendChild(button);
    return button;
  });
  var itemButtons = BeautyItems.FACE.map(function (item) {
    var button = el('button', { type: 'button', className: 'fs-item', dataset: { item: item.key, tab: item.tab }, 'data-local': '',
      on: { click: function () { currentItem = item.key; ctx.hooks.render(); } } },
      [el('span', { className: 'fs-icon', 'aria-hidden': 'true', text: item.name.charAt(0) }), el('span', { text: item.name }),
        el('span', { className: 'dot' })]);
    grid.appendChild(button);
    var range = item.oneSided ? { min: 0, max: 100 } : { min: -100, max: 100 };
    var rows = {};
    var joinedKey = item.key === 'smooth' ? 'face_smooth_strength' : item.split ? 'face_shape_' + item.key + '_l' : 'face_shape_' + item.key;
    rows.joined = SliderRows.make(ctx, { key: joinedKey, label: item.name, min: range.min, max: range.max, unit: '%',
      ends: item.ends, hint: item.hint, gate: item.key === 'smooth' ? SMOOTH_GATE : item.split ? bothSides(item) : null });
    controls.appendChild(rows.joined.node);
    if (item.split) {
      ['l', 'r'].forEach(function (s) {
        rows[s] = SliderRows.make(ctx, { key: 'face_shape_' + item.key + '_' + s, label: item.name + (s === 'l' ? ' · 左' : ' · 右'),
          min: range.min, max: range.max, unit: '%', ends: item.ends });
        controls.appendChild(rows[s].node);
      });
    }
    itemRows[item.key] = rows;
    return button;
  });
  splitSwitch.addEventListener('change', function () {
    var item = BeautyItems.byKey[currentItem];
    if (splitSwitch.checked) {
      forced[item.key] = true;
      var patch = BeautyItems.splitPatch(client.state.values, item);
      if (patch) client.edit(patch);
    } else {
      delete forced[item.key];
      client.edit(BeautyItems.joinPatch(client.state.values, item));
    }
    ctx.hooks.render();
  });
  resetOne.addEventListener('click', function () {
    var item = BeautyItems.byKey[currentItem];
    delete forced[item.key];
    client.edit(BeautyItems.resetPatch([item]));
  });
  faceReset.addEventListener('click', function () {
    forced = {};
    client.edit(BeautyItems.resetPatch(BeautyItems.FACE));
  });

  // Body page.
  var body = $('page-body');
  var bodyControls = el('div', { id: 'body-controls' });
  BeautyItems.BODY.forEach(function (cardDef) {
    var card = el('section', { className: 'card', dataset: { bodyPart: cardDef[0] } }, [el('h3', { text: cardDef[1] })]);
    cardDef[2].forEach(function (r) {
      var key = r[0] === 'bust' ? 'face_shape_bust' : r[0] + '_strength';
      card.appendChild(SliderRows.make(ctx, { key: key, label: r[1], min: r[2], max: 100, unit: '%',
        ends: r[3].split('/').map(function (t) { return t === '' ? '' : t; }), hint: r[4],
        gate: r[0] === 'bust' ? null : ColourRules.toolGate(r[0], []) }).node);
    });
    bodyControls.appendChild(card);
  });
  var bodyNote = el('p', { className: 'note' });
  bodyNote.append(document.createTextNode('单人和两人画面生效，部分项目只对单人画面生效。单播模式下画面超过一个人时人像功能暂停（调色照常）；'),
    el('strong', { text: '团播模式下画面里超过两人时美体暂停，回到两人以内自动恢复（美颜、美型、妆容不受这一条影响）。' }),
    document.createTextNode('人动得很快时自动减弱。实际效果看 OBS 输出。'));
  body.append(el('h3', {}, [document.createTextNode('美体 '), el('small', { text: '中间 0 = 不改，向左向右各是一个方向' }),
    el('button', { type: 'button', id: 'body-reset', text: '重置', on: { click: function () { client.edit(BeautyItems.bodyReset()); } } })]),
    bodyControls, bodyNote);

  // Makeup page.
  var makeup = $('page-makeup');
  var makeupRow = function (m) {
    return SliderRows.make(ctx, { key: m[0], label: m[1], min: 0, max: 100, ends: ['0', '', '100'] }).node;
  };
  var cream = el('section', { className: 'card', id: 'mz-cream-box' }, [el('h3', { text: '滤镜 · 奶油' }),
    el('button', { type: 'button', id: 'mz-cream', text: '套用奶油', on: { click: function () { client.edit({ values: BeautyItems.CREAM }); } } }),
    makeupRow(BeautyItems.MAKEUP[0]), el('p', { className: 'note', text: '脸内、脸外分开调色，脸上带一层保边磨皮（只磨皮肤，五官边缘不糊）。' })]);
  var danyan = el('section', { className: 'card', id: 'mz-danyan-box' }, [el('h3', { text: '美妆 · 新·淡颜' }),
    el('button', { type: 'button', id: 'mz-danyan', text: '套用新·淡颜', on: { click: function () { client.edit({ values: BeautyItems.DANYAN }); } } })]
    .concat(BeautyItems.MAKEUP.slice(1).map(makeupRow))
    .concat([el('p', { className: 'note', text: '套用后是原值（口红 82、眉毛 87、眼妆 80、面妆 59、腮红 50、修容 66、滤镜 80），每项都能单独拖。' })]));
  makeup.append(el('h3', {}, [document.createTextNode('妆容滤镜 '), el('small', { text: '默认 0 = 不加；点预设一键套用，再按需微调' }),
    el('button', { type: 'button', id: 'mz-reset', text: '重置', on: { click: function () { client.edit(BeautyItems.makeupReset()); } } })]),
    cream, danyan, el('p', { className: 'note', text: '妆容跟着脸点走，多人时每张脸各自上妆（最多 6 张）；奶油和淡颜可以一起开。实际效果看 OBS 输出。' }));

  ctx.on('render', function () {
    var values = client.state.values;
    var editable = client.editable();
    tabButtons.forEach(function (b) {
      var on = b.dataset.tab === currentTab;
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    itemButtons.forEach(function (b) {
      var item = BeautyItems.byKey[b.dataset.item];
      b.hidden = item.tab !== currentTab;
      b.setAttribute('aria-pressed', item.key === currentItem ? 'true' : 'false');
      b.classList.toggle('changed', BeautyItems.changed(values, item));
    });
    var item = BeautyItems.byKey[currentItem];
    var split = BeautyItems.isSplit(values, item, !!forced[item.key]);
    name.textContent = item.name;
    sideNote.hidden = !split;
    splitLabel.hidden = !item.split;
    splitSwitch.checked = split;
    splitSwitch.disabled = !editable;
    resetOne.disabled = !editable || !BeautyItems.changed(values, item);
    faceReset.disabled = !editable;
    Object.keys(itemRows).forEach(function (key) {
      var rows = itemRows[key];
      var selected = key === currentItem;
      rows.joined.node.hidden = !selected || split;
      if (rows.l) { rows.l.node.hidden = !selected || !split; rows.r.node.hidden = !selected || !split; }
    });
    ['body-reset', 'mz-reset', 'mz-cream', 'mz-danyan'].forEach(function (id) { $(id).disabled = !editable; });
  });
});

// The scheme page, the settings page, the update notice, the live-mode bar and the render hints.
PageSections.push(function settingsPages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var FAILED = '没有完成，请再试一次';
  var SUCCESS = { 'scheme.save': '已另存为新方案', 'scheme.load': '已套用', 'scheme.import': '已导入并套用',
    'scheme.export': '已导出成文件' };
  var pending = null; // {type, button, schemeId, id}
  var currentName = '';
  var listKey = null, orderKey = null, lastCount = null;
  var renderNotice = null, live = { mode: 'group', state: 'off' }, notice = null;
  ctx.renderNotice = function () { return renderNotice; };

  // Scheme page.
  var count = el('span', { id: 'scheme-count', text: '等待原生列表' });
  var importButton = el('button', { type: 'button', id: 'import-design', text: '导入', title: '从文件导入方案（原生弹出选文件窗口）' });
  var retry = el('button', { type: 'button', id: 'v20-scheme-retry', text: '重新连接', 'data-local': '' });
  var offline = el('div', { id: 'v20-scheme-off', className: 'offline-bar', hidden: true },
    [el('span', { text: 'OBS 没连上，方案只能看、不能用' }), retry]);
  var syncMark = el('span', { id: 'v20-now-sync' });
  var nameField = el('input', { type: 'text', id: 'scheme-name', value: '当前调试方案', 'aria-label': '方案名字' });
  var nameMessage = el('p', { id: 'v20-name-msg', className: 'field-message', hidden: true });
  var saveButton = el('button', { type: 'button', id: 'customer-save', text: '另存为新方案' });
  var exportButton = el('button', { type: 'button', id: 'export-design', text: '导出成文件', title: '把当前参数导出成文件，名字取上面的方案名字' });
  var search = el('input', { type: 'search', id: 'v20-search', 'aria-label': '搜索方案', 'data-local': '' });
  var searchBox = el('div', { id: 'v20-search-box', hidden: true }, [search]);
  var list = el('div', { id: 'scheme-list', className: 'scheme-list' });
  var noResult = el('p', { id: 'v20-nores', hidden: true });
  $('page-customers').append(
    el('h3', {}, [document.createTextNode('我的方案 '), count, importButton]),
    el('p', { className: 'note', text: '保存在这台电脑 · 套用不改 OBS 场景' }), offline,
    el('section', { className: 'card' }, [el('h4', {}, [document.createTextNode('当前参数 '), syncMark]),
      el('label', {}, [el('span', { text: '方案名字' }), nameField]), nameMessage, saveButton, exportButton]),
    searchBox, list, noResult);

  function shake(node) {
    node.classList.remove('shake');
    void node.offsetWidth;
    node.classList.add('shake');
  }
  function setBusy(button, busy) {
    if (!button) return;
    button.classList.toggle('busy', busy);
    if (busy) button.setAttribute('aria-busy', 'true'); else button.removeAttribute('aria-busy');
  }
  function startScheme(type, fields, button, schemeId) {
    if (pending) return;
    if (!client.enqueue(type, fields)) return;
    pending = { type: type, button: button, schemeId: schemeId, id: null };
    // The request may already be out: take its id from the in-flight record.
    if (client.inFlight && client.inFlight.type === type) pending.id = client.inFlight.id;
    setBusy(button, true);
    ctx.hooks.render();
  }
  function settle(ok, message) {
    var done = pending;
    pending = null;
    setBusy(done.button, false);
    if (ok) {
      if (done.button === saveButton || done.button === exportButton) {
        done.button.classList.add('done');
        setTimeout(function () { done.button.classList.remove('done'); }, 1300);
      }
      ctx.toast(SUCCESS[done.type]);
    } else {
      if (done.button) {
        shake(done.button);
        var card = done.button.closest('.scheme-card');
        if (card) shake(card);
      }
      ctx.toast(message || FAILED);
    }
    ctx.hooks.render();
  }
  ctx.on('requestSent', function (id, type) { if (pending && pending.id === null && pending.type === type) pending.id = id; });
  ctx.on('schemeSettle', function (reply, answeredType) {
    if (!pending || answeredType !== pending.type || (pending.id !== null && reply.id !== pending.id)) return;
    settle(reply.status === 'ok', typeof reply.message === 'string' ? reply.message.slice(0, 200) : '');
  });
  ctx.on('schemeName', function (name) { currentName = name; nameField.value = name; });
  // A pending operation whose request is neither queued nor awaited any more was lost.
  function checkLost() {
    if (!pending) return;
    var queued = client.queue.some(function (item) { return item.type === pending.type; });
    var waiting = client.inFlight && client.inFlight.type === pending.type;
    if (!queued && !waiting) settle(false, '');
  }

  function namedRequest(type, button) {
    var name = nameField.value.trim();
    if (!NoticeRules.validSchemeName(name)) {
      nameField.classList.add('bad');
      shake(nameField);
      nameMessage.textContent = '名字请写 1–80 个字，不能有换行这类控制字符。';
      nameMessage.hidden = false;
      nameField.focus();
      return;
    }
    startScheme(type, { name: name }, button);
  }
  nameField.addEventListener('input', function () { nameField.classList.remove('bad'); nameMessage.hidden = true; });
  nameField.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && !event.isComposing) { event.preventDefault(); saveButton.click(); }
  });
  saveButton.addEventListener('click', function () { namedRequest('scheme.save', saveButton); });
  exportButton.addEventListener('click', function () { namedRequest('scheme.export', exportButton); });
  importButton.addEventListener('click', function () { startScheme('scheme.import', {}, importButton); });
  retry.addEventListener('click', function () { client.retryReady(); });
  $('save-design').addEventListener('click', function () {
    ctx.showPage('customers');
    nameField.focus();
  });
  search.addEventListener('input', filterList);

  function filterList() {
    var query = search.value.trim().toLowerCase();
    var shown = 0;
    list.querySelectorAll('.scheme-card').forEach(function (card) {
      var hit = query === '' || card.dataset.name.toLowerCase().indexOf(query) >= 0;
      card.hidden = !hit;
      if (hit) shown++;
    });
    noResult.hidden = !(query !== '' && shown === 0);
    noResult.textContent = noResult.hidden ? '' : '没有找到“' + search.value.trim() + '”';
  }

  function renderList() {
    var entries = client.schemeEntries;
    var editable = client.editable();
    var key = JSON.stringify([entries, currentName, entries.length ? null : editable, client.nativeState !== null]);
    if (key !== listKey) {
      listKey = key;
      if (client.nativeState !== null || entries.length) {
        count.textContent = entries.length + ' 个';
        if (lastCount !== null && lastCount !== entries.length) shake(count);
        lastCount = entries.length;
      }
      var order = JSON.stringify(entries.map(function (e) { return e.id; }));
      var reorder = order !== orderKey;
      orderKey = order;
      list.textContent = '';
      if (!entries.length) {
        if (!editable) list.appendChild(el('p', { className: 'note', text: '连接后读取已存方案' }));
        else {
          list.appendChild(el('div', { className: 'card empty-schemes' }, [el('strong', { text: '还没有方案' }),
            el('p', { text: '调好画面后，起个名字点“另存为新方案”' }),
            el('button', { type: 'button', text: '去起名字', 'data-local': '', on: { click: function () { nameField.focus(); nameField.select(); } } })]));
        }
      }
      entries.forEach(function (entry, position) {
        var trimmed = entry.name.trim();
        var current = currentName !== '' && entry.name === currentName;
        var tint = NoticeRules.tint(entry.name);
        var apply = el('button', { type: 'button', className: 'scheme-apply', text: current ? '重新套用' : '套用',
          'aria-label': (current ? '重新套用 ' : '套用 ') + entry.name });
        apply.addEventListener('click', function () { startScheme('scheme.load', { schemeId: entry.id }, apply, entry.id); });
        var card = el('div', { className: 'scheme-card' + (current ? ' cur' : '') + (reorder ? ' enter' : ''),
          dataset: { name: trimmed, id: entry.id }, style: 'animation-delay:' + Math.min(position, 12) * 40 + 'ms' }, [
          el('span', { className: 'monogram', text: NoticeRules.monogram(entry.name),
            style: 'background:' + tint.background + ';color:' + tint.ink }),
          el('span', { className: 'scheme-name', text: entry.name, title: entry.name }),
          el('span', { className: 'tag', text: '正在使用', hidden: !current }), apply]);
        if (pending && pending.type === 'scheme.load' && pending.schemeId === entry.id) {
          pending.button = apply;
          setBusy(apply, true);
        }
        list.appendChild(card);
      });
      if (entries.length < 8) search.value = '';
      searchBox.hidden = entries.length < 8;
      filterList();
    }
    list.querySelectorAll('.scheme-apply').forEach(function (b) { b.disabled = !editable || !!pending; });
    [saveButton, exportButton, importButton].forEach(function (b) { b.disabled = !editable || !!pending; });
  }

  // Settings page.
  var settings = $('studio-settings');
  var appearance = settings.querySelector('.settings-card');
  appearance.querySelector('h3').textContent = '外观';
  var diagnostics = el('button', { type: 'button', id: 'settings-diagnostics', text: '导出运行诊断',
    on: { click: function () { client.enqueue('diagnostics.export', {}); } } });
  var obsPath = el('span', { id: 'settings-obs-path', text: '等待原生读取当前 OBS 路径', title: '重新运行安装器可选其他 OBS' });
  settings.prepend(el('h2', { text: '设置' }), el('div', { className: 'settings-card' }, [el('h3', { text: '帮助与反馈' }), diagnostics]));
  settings.append(el('div', { className: 'settings-card' }, [el('h3', { text: '方案与 OBS' }), obsPath,
    el('button', { type: 'button', text: '管理我的方案', 'data-local': '', on: { click: function () { ctx.showPage('customers'); } } })]),
    el('footer', { className: 'settings-foot' }, [el('span', { text: 'Prismo · 为 OBS 而生' }), $('pin'),
      el('button', { type: 'button', id: 'diagnostics-design', text: '导出诊断', on: { click: function () { client.enqueue('diagnostics.export', {}); } } }),
      el('button', { type: 'button', id: 'uninstall-plugin', text: '卸载插件',
        title: '已存方案会保留；卸载由受信任的维护程序完成，它会先请你确认。',
        on: { click: function () { client.enqueue('maintenance.uninstall', {}); } } })]));
  $('pin').textContent = '⌖ 置顶';
  diagnostics.id = 'settings-diagnostics';
  var help = $('studio-help');
  help.addEventListener('click', function () { diagnostics.focus(); });
  ctx.on('obsPath', function (path) { obsPath.textContent = path; });

  // Update notice.
  var noticeBar = $('software-notice');
  var noticeTitle = el('strong', { id: 'notice-title' });
  var noticeNotes = el('p', { id: 'notice-notes' });
  var openButton = el('button', { type: 'button', id: 'notice-open', text: '下载更新' });
  var dismissButton = el('button', { type: 'button', id: 'notice-dismiss', text: '稍后' });
  noticeBar.append(noticeTitle, el('details', {}, [el('summary', { text: '查看更新说明' }), noticeNotes,
    el('p', { text: '下载后，结束直播并退出 OBS 再安装。' })]), openButton, dismissButton);
  openButton.addEventListener('click', function () { if (notice) client.enqueue('notice.open', { notice_id: notice.id }); });
  dismissButton.addEventListener('click', function () { if (notice) client.enqueue('notice.dismiss', { notice_id: notice.id }); });
  function showNotice(value) {
    notice = NoticeRules.updateNotice(value);
    noticeBar.hidden = !notice;
    noticeTitle.textContent = notice ? '新版本 ' + notice.version + ' 可更新' : '';
    noticeNotes.textContent = notice ? notice.notes : '';
  }
  ctx.on('updateNotice', showNotice);

  // Live-mode bar.
  var liveBar = $('live-bar');
  var liveHint = el('span', { id: 'live-hint' });
  var liveButtons = [['solo', '单播'], ['group', '团播']].map(function (m) {
    return el('button', { type: 'button', text: m[1], dataset: { live: m[0] },
      on: { click: function () { if (live.mode !== m[0]) client.enqueue('live.mode', { mode: m[0] }); } } });
  });
  liveBar.append(el('strong', { text: '直播模式' }));
  liveButtons.forEach(function (b) { liveBar.appendChild(b); });
  liveBar.appendChild(liveHint);
  function takeLive(value) {
    var status = NoticeRules.liveStatus(value);
    if (status) live = status;
    renderLive();
  }
  function renderLive() {
    liveButtons.forEach(function (b) { b.setAttribute('aria-pressed', b.dataset.live === live.mode ? 'true' : 'false'); });
    liveHint.textContent = NoticeRules.LIVE_HINTS[live.state];
    liveBar.classList.toggle('over', live.state === 'over');
  }
  ctx.on('live', takeLive);

  // Render hints.
  var hints = $('render-hints');
  var effectHint = el('div', { id: 'effect-hint', className: 'notice danger', hidden: true }, [
    el('strong', { text: '效果文件加载失败，当前为原画' }),
    el('p', { text: '这个滤镜现在不改画面，直播画面就是原图。请重新运行Orvane安装器修复后重启 OBS；还不行就在“设置”里导出诊断发给我们。' })]);
  var layerHint = el('div', { id: 'layer-hint', className: 'notice warning', hidden: true });
  var recognition = el('p', { id: 'recognition-state', hidden: true });
  hints.append(effectHint, layerHint, recognition);
  function takeRenderNotice(value) {
    var valid = NoticeRules.renderNotice(value);
    if (valid) renderNotice = valid;
    var failed = NoticeRules.effectFailed(renderNotice);
    effectHint.hidden = !failed;
    var layers = renderNotice && renderNotice.known ? renderNotice.layers_on_source : 0;
    layerHint.hidden = failed || layers < 2;
    layerHint.textContent = '';
    if (!layerHint.hidden) {
      layerHint.append(el('strong', { text: '这个源上挂了 ' + layers + ' 层Orvane，效果会叠加' }),
        el('p', { text: '美颜、调色、美体都会做 ' + layers + ' 次。同一个源留一层就够；多出来的那层在 OBS 滤镜列表里删掉或关掉。' }));
    }
    var line = NoticeRules.recognitionLine(renderNotice);
    recognition.hidden = line === '';
    recognition.textContent = line;
    recognition.classList.toggle('slow', line.indexOf('CPU') >= 0);
    ctx.renderHoldHint();
  }
  ctx.on('renderNotice', takeRenderNotice);
  ctx.on('push', function (type, message) {
    if (type === 'render.notice') takeRenderNotice(message);
    if (type === 'live.status') takeLive(message);
    if (type === 'update.notice') showNotice(message);
  });

  ctx.on('render', function () {
    checkLost();
    renderList();
    renderLive();
    var editable = client.editable();
    var busy = !!(client.inFlight && client.inFlight.type !== 'preview.hold');
    var stateText = $('scheme-state').textContent;
    var warn = !editable || stateText.indexOf('未完成') >= 0 || stateText.indexOf('不可操作') >= 0;
    $('scheme-state').classList.toggle('busy', busy);
    $('scheme-state').classList.toggle('warn', warn);
    syncMark.textContent = busy ? '等待确认…' : !editable ? '只读' : '已同步';
    offline.hidden = !(client.connection === 'blocked' || client.connection === 'disconnected');
    retry.disabled = !client.canRetry();
    liveBar.hidden = ctx.currentPage() === 'settings';
  });
  showNotice(null);
  renderLive();
});

// The point-control entry card and editor.
PageSections.push(function pointControl(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var IDLE = '按住黄点拖动；滚轮放大，空白处拖动平移，双击复原';
  var WAIT_MS = 10000;
  var ed = null; // the open editor's state
  var brush = { size: 10, softness: 3 };

  // Entry card.
  var pill = el('span', { id: 'rf-card-pill', className: 'pill' });
  var openButton = el('button', { type: 'button', id: 'rf-open', text: '打开' });
  var clearButton = el('button', { type: 'button', id: 'rf-clear', text: '清除', title: '清掉所有拖过的点' });
  $('rf-card').append(el('h3', {}, [document.createTextNode('点控塑形 '), pill]),
    el('p', { text: '滑块调不到位的脸型，取一帧直接拖脸上的点；存进当前方案，直播时一直跟着脸走。' }), openButton, clearButton);
  clearButton.addEventListener('click', function () { client.edit({ fields: { faceRefine: '' } }); });
  function supported() { return typeof client.state.faceRefine === 'string'; }

  // Editor layer.
  var layer = $('rf-layer');
  layer.setAttribute('role', 'dialog');
  layer.setAttribute('aria-modal', 'true');
  layer.setAttribute('aria-label', '点控塑形');
  var facePill = el('span', { id: 'rf-facepill', className: 'pill' });
  var countPill = el('span', { id: 'rf-count', className: 'pill' });
  var closeButton = el('button', { type: 'button', id: 'rf-close', text: '关闭', title: '不保存，关掉（Esc）', 'data-local': '' });
  var canvas = el('canvas', { id: 'rf-cv' });
  var dots = el('canvas', { id: 'rf-dots' });
  var view = el('div', { className: 'rf-view' }, [canvas, dots]);
  var emptyNote = el('div', { id: 'rf-empty' });
  var badge = el('span', { id: 'rf-badge', text: '原图', hidden: true });
  var stage = el('div', { id: 'rf-stage' }, [view, emptyNote, badge]);
  var zoomOut = el('button', { type: 'button', text: '−', 'data-local': '' });
  var focusFace = el('button', { type: 'button', text: '对准脸', 'data-local': '' });
  var zoomIn = el('button', { type: 'button', text: '＋', 'data-local': '' });
  var onSwitch = el('input', { type: 'checkbox', id: 'rf-on', 'data-local': '' });
  var grab = el('button', { type: 'button', id: 'rf-grab', text: '重新取脸', title: '用画面现在这一帧重新取脸（多人时换下一张）', 'data-local': '' });
  var undo = el('button', { type: 'button', text: '撤销', 'data-local': '' });
  var redo = el('button', { type: 'button', text: '重做', 'data-local': '' });
  var hold = el('button', { type: 'button', id: 'rf-hold', text: '按住看原图', title: '按住看原图（也可按住 O 键）', 'data-local': '' });
  var size = el('input', { type: 'range', id: 'rf-size', min: '1', max: '50', step: '1', value: '10', 'data-local': '' });
  var sizeNumber = el('input', { type: 'number', min: '1', max: '50', value: '10', 'aria-label': '范围', 'data-local': '' });
  var edge = el('input', { type: 'range', id: 'rf-edge', min: '0', max: '10', step: '1', value: '3', 'data-local': '' });
  var edgeNumber = el('input', { type: 'number', min: '0', max: '10', value: '3', 'aria-label': '柔和度', 'data-local': '' });
  var symNote = el('small', { className: 'rf-sym-note', text: '左右 = 画面上的左右，要正脸' });
  var symButtons = [['L2R', '照右半边'], ['R2L', '照左半边']].map(function (m) {
    return el('button', { type: 'button', text: m[1], dataset: { mode: m[0] }, 'data-local': '' });
  });
  var amount = el('input', { type: 'range', min: '0', max: '100', step: '1', value: '0', 'aria-label': '对称力度', 'data-local': '' });
  var amountNumber = el('input', { type: 'number', min: '0', max: '100', value: '0', 'aria-label': '对称力度', 'data-local': '' });
  var linked = el('input', { type: 'checkbox', id: 'rf-sym', 'data-local': '' });
  var tip = el('p', { className: 'rf-tip' });
  var reset = el('button', { type: 'button', id: 'rf-reset', text: '重置', 'data-local': '' });
  var apply = el('button', { type: 'button', id: 'rf-apply', text: '应用', 'data-local': '' });
  layer.append(el('header', {}, [el('strong', { text: '点控塑形' }), facePill, countPill, closeButton]),
    el('div', { className: 'rf-body' }, [
      el('div', { className: 'rf-stage-box' }, [stage, el('div', { className: 'rf-zoom' }, [zoomOut, focusFace, zoomIn])]),
      el('div', { className: 'rf-side' }, [
        el('label', {}, [onSwitch, document.createTextNode('开启点控塑形')]), grab,
        el('div', {}, [undo, redo, hold]),
        el('label', {}, [document.createTextNode('范围 '), size, sizeNumber]),
        el('label', {}, [document.createTextNode('柔和度 '), edge, edgeNumber]),
        el('section', {}, [el('h4', { text: '一键对称' }), symNote, el('div', {}, symButtons),
          el('label', {}, [document.createTextNode('对称力度 '), amount, amountNumber])]),
        el('label', {}, [linked, document.createTextNode('左右联动')]), tip, el('div', {}, [reset, apply])])]));
  layer.hidden = true;

  function currentBrush() { return MX.REFINE.brush(brush.size, brush.softness); }
  function setTip(text) { tip.textContent = text; }
  function snapshotDraft() { return StudioState.copy(ed.draft); }
  function pushUndo() { ed.undo.push(snapshotDraft()); ed.redo = []; }
  function face() {
    if (!ed || !ed.faces) return null;
    for (var i = 0; i < ed.faces.length; i++) if (ed.faces[i].id === ed.draft.face) return ed.faces[i];
    return null;
  }

  function open() {
    if (!client.editable() || !supported()) { ctx.toast('当前版本的原生端还不支持点控塑形。'); return; }
    var draft = PointControl.read(client.state.faceRefine) || PointControl.emptyDraft();
    ed = { draft: draft, undo: [], redo: [], faces: null, facesMissing: false, waiting: false, timer: null, regrab: false,
      pixels: null, output: null, width: 0, height: 0, scale: 1, fit: 1, pan: [0, 0], hover: -1, drag: null, holding: false,
      result: [], head: null, pending: false, loaded: false, yaw: 0 };
    layer.hidden = false;
    setTip('正在取一帧画面…');
    if (!client.enqueue('face.grab', {})) { close(); return; }
    wait();
    render();
  }
  function wait() {
    ed.waiting = true;
    if (ed.timer !== null) clearTimeout(ed.timer);
    ed.timer = setTimeout(function () {
      if (!ed) return;
      ed.timer = null;
      ed.waiting = false;
      setTip('没有收到画面，点“重新取脸”再试');
      render();
    }, WAIT_MS);
  }
  function close() {
    if (ed && ed.timer !== null) clearTimeout(ed.timer);
    ed = null;
    layer.hidden = true;
    ctx.hooks.render();
  }
  openButton.addEventListener('click', open);
  closeButton.addEventListener('click', close);

  ctx.on('parseFaces', function (message) { return PointControl.faces(message, message.width, message.height); });
  ctx.on('frame', function (frame) {
    if (!ed || !ed.waiting || !frame) return;
    ed.waiting = false;
    if (ed.timer !== null) { clearTimeout(ed.timer); ed.timer = null; }
    var image = new Image();
    image.onerror = function () { if (ed) { setTip('静帧加载失败，点“重新取脸”再试'); render(); } };
    image.onload = function () {
      if (!ed) return;
      ed.width = image.naturalWidth;
      ed.height = image.naturalHeight;
      canvas.width = dots.width = ed.width;
      canvas.height = dots.height = ed.height;
      var g = canvas.getContext('2d');
      g.drawImage(image, 0, 0);
      ed.pixels = g.getImageData(0, 0, ed.width, ed.height);
      ed.output = g.createImageData(ed.width, ed.height);
      // Face points arrive normalised to the still frame; scale them to the decoded picture.
      var sx = ed.width / frame.width, sy = ed.height / frame.height;
      ed.facesMissing = frame.faces === null;
      ed.faces = (frame.faces || []).map(function (f) {
        var lm = f.lm.map(function (v, i) { return i % 2 ? v * sy : v * sx; });
        return { id: f.id, lm: lm, yaw: f.yaw, fw: f.fw * sx, g: 1 };
      });
      ed.loaded = true;
      choose();
    };
    image.src = frame.url;
  });

  function choose() {
    var before = ed.draft.face;
    var next = null;
    if (ed.faces.length) {
      if (ed.regrab) {
        var at = -1;
        ed.faces.forEach(function (f, i) { if (f.id === before) at = i; });
        next = ed.faces[at < 0 ? 0 : (at + 1) % ed.faces.length];
      } else {
        next = ed.faces[0];
      }
    }
    var tipText = ed.facesMissing ? '原生端这次没有给脸点，点“重新取脸”再试' : !ed.faces.length ? '画面里没找到脸' : IDLE;
    if (next) {
      ed.draft.face = next.id;
      ed.yaw = next.yaw;
      ed.head = MX.headOf(next.lm);
      if (ed.regrab && PointControl.symmetryActive(ed.draft)) {
        if (Math.abs(next.yaw) > MX.REFINE.AUTO_MAX_YAW) {
          ed.draft.auto.mode = '';
          ed.draft.auto.list = [];
          tipText = '这一帧转头 ' + Math.round(Math.abs(next.yaw)) + '°，一键对称已关（要正脸才能用）';
        } else {
          ed.draft.auto.list = MX.REFINE.symTargets(next.lm, ed.draft.auto.mode);
        }
      }
      if (ed.regrab && before !== null && before !== next.id) client.enqueue('face.bind', { face: next.id });
    }
    ed.regrab = false;
    fitView();
    focusOnFace();
    setTip(tipText);
    schedule();
  }
  grab.addEventListener('click', function () {
    if (!ed || ed.waiting || !client.editable()) return;
    if (ed.loaded) pushUndo();
    ed.regrab = true;
    if (!client.enqueue('face.grab', {})) return;
    wait();
    render();
  });

  // View.
  function fitView() {
    if (!ed || !ed.width) return;
    ed.fit = Math.min(stage.clientWidth / ed.width, stage.clientHeight / ed.height) || 1;
    ed.scale = 1;
    ed.pan = [0, 0];
    placeView();
  }
  function placeView() {
    var k = ed.scale * ed.fit;
    view.style.width = ed.width + 'px';
    view.style.height = ed.height + 'px';
    view.style.transform = 'translate(' + (stage.clientWidth / 2 + ed.pan[0] - ed.width * k / 2) + 'px,' +
      (stage.clientHeight / 2 + ed.pan[1] - ed.height * k / 2) + 'px) scale(' + k + ')';
    drawDots();
  }
  // Zooms by factor about a stage point.
  function zoomAbout(factor, sx, sy) {
    var scale = Math.min(10, Math.max(1, ed.scale * factor));
    if (scale === 1) { fitView(); return; }
    var k = scale / ed.scale;
    var cx = sx - stage.clientWidth / 2, cy = sy - stage.clientHeight / 2;
    ed.pan = [cx - (cx - ed.pan[0]) * k, cy - (cy - ed.pan[1]) * k];
    ed.scale = scale;
    placeView();
  }
  function focusOnFace() {
    var f = face();
    if (!f || !ed.head) return;
    var target = ed.head.toI([0, 0.18]);
    var want = Math.min(0.55 * stage.clientWidth, 0.5 * stage.clientHeight);
    ed.scale = Math.min(10, Math.max(1, want / (ed.head.fw * ed.fit)));
    var k = ed.scale * ed.fit;
    ed.pan = [-(target[0] - ed.width / 2) * k, -(target[1] - ed.height / 2) * k];
    placeView();
  }
  function toImage(event) {
    var rect = view.getBoundingClientRect();
    var k = ed.scale * ed.fit;
    return [(event.clientX - rect.left) / k, (event.clientY - rect.top) / k];
  }
  stage.addEventListener('wheel', function (event) {
    if (!ed || !ed.width) return;
    event.preventDefault();
    var rect = stage.getBoundingClientRect();
    zoomAbout(Math.exp(-event.deltaY * 0.0015), event.clientX - rect.left, event.clientY - rect.top);
  });
  zoomIn.addEventListener('click', function () { if (ed && ed.width) zoomAbout(1.4, stage.clientWidth / 2, stage.clientHeight / 2); });
  zoomOut.addEventListener('click', function () { if (ed && ed.width) zoomAbout(1 / 1.4, stage.clientWidth / 2, stage.clientHeight / 2); });
  focusFace.addEventListener('click', function () { if (ed && ed.width) { fitView(); focusOnFace(); } });
  stage.addEventListener('dblclick', function () { if (ed && ed.width) fitView(); });
  window.addEventListener('resize', function () { if (ed && ed.width && ed.scale === 1) fitView(); });

  // Points where their content lands after the warp.
  function landed() {
    var f = face();
    if (!f) return [];
    return MX.REFINE.PTS.map(function (i) {
      var c = [f.lm[2 * i], f.lm[2 * i + 1]];
      var p = c.slice();
      if (!ed.holding) {
        for (var k = 0; k < 6; k++) {
          var d = MX.fieldSum(ed.result, p[0], p[1]);
          p = [c[0] + d[0], c[1] + d[1]];
        }
      }
      return { index: i, p: p };
    });
  }
  function dotRadius() {
    var k = ed.scale * ed.fit;
    var f = face();
    return Math.min(4.5, Math.max(1.3, (f ? f.fw : 0) * k * 0.009)) / k;
  }
  function drawDots() {
    var g = dots.getContext('2d');
    g.clearRect(0, 0, dots.width, dots.height);
    var f = face();
    if (!ed || !f || !ed.draft.on || !(ed.scale * ed.fit > 0)) return;
    var r = dotRadius();
    var k = ed.scale * ed.fit;
    var offsets = {};
    ed.draft.manual.forEach(function (row) { if (Math.abs(row[1]) + Math.abs(row[2]) > 0.000001) offsets[row[0]] = true; });
    if (ed.draft.auto.mode && ed.draft.auto.amt > 0) ed.draft.auto.list.forEach(function (row) { offsets[row[0]] = true; });
    var active = ed.drag ? ed.drag.point : ed.hover;
    var mirror = ed.drag && linked.checked ? MX.REFINE.MIRROR[active] : -1;
    var points = landed();
    g.lineWidth = Math.max(0.6, 0.35 * r * k) / k;
    points.forEach(function (pt) {
      var big = pt.index === active || pt.index === mirror;
      g.beginPath();
      g.arc(pt.p[0], pt.p[1], big ? r * 1.6 : r, 0, 2 * Math.PI);
      g.fillStyle = offsets[pt.index] ? '#ff9f0a' : '#ffc21a';
      g.fill();
      if (big) { g.strokeStyle = '#ffffff'; g.stroke(); }
      if (pt.index === active) {
        var b = currentBrush();
        g.beginPath();
        g.arc(pt.p[0], pt.p[1], b.r * f.fw, 0, 2 * Math.PI);
        g.fillStyle = 'rgba(122,92,255,.08)';
        g.fill();
        g.setLineDash([4 / k, 4 / k]);
        g.strokeStyle = 'rgba(122,92,255,.7)';
        g.stroke();
        g.setLineDash([]);
        g.beginPath();
        g.arc(pt.p[0], pt.p[1], b.r * b.r0 * f.fw, 0, 2 * Math.PI);
        g.strokeStyle = 'rgba(122,92,255,.35)';
        g.stroke();
      }
    });
    ed.points = points;
  }

  // Preview, at most once per animation frame.
  // A hidden window gets no animation frames, so a short timer stands in for a missing one.
  function schedule() {
    if (!ed || ed.pending) return;
    ed.pending = true;
    var run = function () {
      if (!ed || !ed.pending) return;
      ed.pending = false;
      preview();
      render();
    };
    requestAnimationFrame(run);
    setTimeout(run, 100);
  }
  function preview() {
    if (!ed.pixels) return;
    var f = face();
    ed.result = [];
    if (!ed.holding && f) {
      try {
        var values = BeautyItems.shapingValues(client.state.values);
        values.refine = PointControl.refineInput(ed.draft);
        ed.result = MX.computeFrame([{ lm: f.lm, g: 1, yaw: ed.yaw, id: f.id }], values, ed.width, ed.height, { gridN: 64 });
      } catch (e) {
        ed.result = [];
        setTip('计算出错：' + (e && e.message ? e.message : String(e)));
      }
    }
    PointControl.warp(ed.pixels.data, ed.output.data, ed.width, ed.height, ed.result);
    canvas.getContext('2d').putImageData(ed.output, 0, 0);
    badge.hidden = !ed.holding;
    drawDots();
  }

  // Dragging points and panning.
  var pointers = {};
  function hit(event) {
    if (!ed || !ed.points || !face() || !ed.draft.on) return -1;
    var at = toImage(event);
    var k = ed.scale * ed.fit;
    var reach = Math.max(6, 2.5 * dotRadius() * k) / k;
    var best = -1, bestD = reach;
    ed.points.forEach(function (pt) {
      var d = Math.hypot(pt.p[0] - at[0], pt.p[1] - at[1]);
      if (d <= bestD) { best = pt.index; bestD = d; }
    });
    return best;
  }
  stage.addEventListener('pointerdown', function (event) {
    if (!ed || !ed.width) return;
    pointers[event.pointerId] = [event.clientX, event.clientY];
    var point = Object.keys(pointers).length === 1 ? hit(event) : -1;
    try { stage.setPointerCapture(event.pointerId); } catch (e) { /* not capturable */ }
    if (point >= 0) {
      var start = [0, 0];
      ed.draft.manual.forEach(function (row) { if (row[0] === point) start = [row[1], row[2]]; });
      ed.drag = { point: point, at: toImage(event), start: start, before: snapshotDraft() };
    }
  });
  stage.addEventListener('pointermove', function (event) {
    if (!ed || !ed.width) return;
    var last = pointers[event.pointerId];
    if (ed.drag) {
      var at = toImage(event);
      var midline = linked.checked && MX.REFINE.MIRROR[ed.drag.point] === ed.drag.point;
      var b = currentBrush();
      var off = PointControl.dragOffset(ed.head, ed.drag.start, at[0] - ed.drag.at[0], at[1] - ed.drag.at[1], b, midline);
      PointControl.setRow(ed.draft, ed.drag.point, off.dx, off.dy, b, linked.checked);
      setTip(off.limited ? '已经拖到这个范围的最远（把“范围”调大可以拖更远）' : IDLE);
      schedule();
    } else if (last && Object.keys(pointers).length === 2) {
      // Two pointers on the empty stage pinch-zoom about their midpoint.
      var ids = Object.keys(pointers);
      var other = pointers[ids[0] === String(event.pointerId) ? ids[1] : ids[0]];
      var before = Math.hypot(last[0] - other[0], last[1] - other[1]);
      var after = Math.hypot(event.clientX - other[0], event.clientY - other[1]);
      var box = stage.getBoundingClientRect();
      if (before > 0) zoomAbout(after / before, (event.clientX + other[0]) / 2 - box.left, (event.clientY + other[1]) / 2 - box.top);
    } else if (last && Object.keys(pointers).length === 1 && ed.scale > 1) {
      ed.pan = [ed.pan[0] + event.clientX - last[0], ed.pan[1] + event.clientY - last[1]];
      placeView();
    } else if (!last) {
      var h = hit(event);
      if (h !== ed.hover) { ed.hover = h; drawDots(); }
    }
    if (last) pointers[event.pointerId] = [event.clientX, event.clientY];
  });
  function release(event) {
    delete pointers[event.pointerId];
    if (!ed || !ed.drag) return;
    if (JSON.stringify(ed.drag.before) !== JSON.stringify(ed.draft)) { ed.undo.push(ed.drag.before); ed.redo = []; }
    ed.drag = null;
    render();
    drawDots();
  }
  stage.addEventListener('pointerup', release);
  stage.addEventListener('pointercancel', release);

  // Side controls.
  function change(fn) {
    return function () {
      if (!ed) return;
      pushUndo();
      fn();
      schedule();
      render();
    };
  }
  onSwitch.addEventListener('change', change(function () { ed.draft.on = onSwitch.checked; }));
  reset.addEventListener('click', change(function () { ed.draft.manual = []; ed.draft.auto = { mode: '', list: [], amt: 0 }; }));
  undo.addEventListener('click', function () { step(ed && ed.undo, ed && ed.redo); });
  redo.addEventListener('click', function () { step(ed && ed.redo, ed && ed.undo); });
  function step(from, to) {
    if (!ed || !from.length) return;
    to.push(snapshotDraft());
    var faceId = ed.draft.face;
    ed.draft = from.pop();
    ed.draft.face = faceId;
    schedule();
    render();
  }
  symButtons.forEach(function (button) {
    button.addEventListener('click', function () {
      var f = face();
      if (!ed || !f) return;
      var mode = button.dataset.mode;
      if (mode !== ed.draft.auto.mode && Math.abs(ed.yaw) > MX.REFINE.AUTO_MAX_YAW) {
        setTip('取脸这一帧转头 ' + Math.round(Math.abs(ed.yaw)) + '°，一键对称要正脸：换到正脸的一帧，点“重新取脸”再用');
        return;
      }
      change(function () {
        if (mode === ed.draft.auto.mode) { ed.draft.auto = { mode: '', list: [], amt: ed.draft.auto.amt }; return; }
        ed.draft.auto.mode = mode;
        ed.draft.auto.list = MX.REFINE.symTargets(f.lm, mode);
        if (ed.draft.auto.amt === 0) ed.draft.auto.amt = 0.5;
      })();
    });
  });
  var amountUndoTaken = false;
  function setAmount(value) {
    if (!ed) return;
    if (!amountUndoTaken) { pushUndo(); amountUndoTaken = true; }
    ed.draft.auto.amt = Math.min(100, Math.max(0, Math.round(Number(value) || 0))) / 100;
    schedule();
    render();
  }
  amount.addEventListener('pointerdown', function () { amountUndoTaken = false; });
  amount.addEventListener('input', function () { setAmount(amount.value); });
  amount.addEventListener('change', function () { amountUndoTaken = false; });
  amountNumber.addEventListener('focus', function () { amountUndoTaken = false; });
  amountNumber.addEventListener('change', function () { setAmount(amountNumber.value); amountUndoTaken = false; });
  function bindBrush(range, number, key, max) {
    function set(value) {
      brush[key] = Math.min(max, Math.max(key === 'size' ? 1 : 0, Math.round(Number(value) || 0)));
      range.value = number.value = String(brush[key]);
      drawDots();
    }
    range.addEventListener('input', function () { set(range.value); });
    number.addEventListener('change', function () { set(number.value); });
  }
  bindBrush(size, sizeNumber, 'size', 50);
  bindBrush(edge, edgeNumber, 'softness', 10);
  function setHold(on) {
    if (!ed || !face() || ed.holding === on) return;
    ed.holding = on;
    schedule();
  }
  hold.addEventListener('pointerdown', function () { setHold(true); });
  ['pointerup', 'pointercancel', 'pointerleave'].forEach(function (t) { hold.addEventListener(t, function () { setHold(false); }); });
  apply.addEventListener('click', function () {
    if (!ed) return;
    var text = PointControl.write(ed.draft);
    if (text.length > PointControl.LIMIT) { ctx.toast('点太多，存不下，请重置后再拖。'); return; }
    if (ed.draft.face !== null) client.enqueue('face.bind', { face: ed.draft.face });
    client.edit({ fields: { faceRefine: text } });
    ctx.toast(text === '' ? '点控塑形已清空' : '点控塑形已应用');
    close();
  });

  // Keys while the editor is open go to it first and no further.
  document.addEventListener('keydown', function (event) {
    if (!ed) return;
    var inField = event.target && (event.target.tagName === 'INPUT' && event.target.type !== 'range' && event.target.type !== 'checkbox');
    var mod = (event.ctrlKey || event.metaKey) && !event.altKey;
    var k = event.key.toLowerCase();
    if (event.key === 'Escape') close();
    else if (mod && !inField && (k === 'y' || (k === 'z' && event.shiftKey))) redo.click();
    else if (mod && !inField && k === 'z') undo.click();
    else if (k === 'o' && !inField && !event.repeat) setHold(true);
    else return;
    event.preventDefault();
    event.stopImmediatePropagation();
  }, true);
  document.addEventListener('keyup', function (event) { if (ed && event.key.toLowerCase() === 'o') setHold(false); }, true);

  function render() {
    if (!ed) return;
    var f = face();
    var editable = client.editable();
    countPill.textContent = PointControl.countText(ed.draft);
    facePill.textContent = ed.waiting ? '取帧中' : !ed.loaded ? '未取帧' : !f ? '没找到脸'
      : ed.faces.length > 1 ? '第 ' + (ed.faces.indexOf(f) + 1) + '/' + ed.faces.length + ' 张脸' : '已取脸';
    onSwitch.checked = ed.draft.on;
    onSwitch.disabled = !f;
    var turned = Math.abs(ed.yaw) > MX.REFINE.AUTO_MAX_YAW;
    symButtons.forEach(function (b) {
      b.disabled = !f || (turned && !ed.draft.auto.mode);
      b.setAttribute('aria-pressed', ed.draft.auto.mode === b.dataset.mode ? 'true' : 'false');
    });
    symNote.textContent = f && turned && !ed.draft.auto.mode
      ? '取脸这一帧转头 ' + Math.round(Math.abs(ed.yaw)) + '°，一键对称要正脸（3° 以内）：点“重新取脸”换一帧' : '左右 = 画面上的左右，要正脸';
    amount.disabled = amountNumber.disabled = !ed.draft.auto.mode;
    amount.value = amountNumber.value = String(Math.round(ed.draft.auto.amt * 100));
    grab.disabled = apply.disabled = !editable || ed.waiting;
    reset.disabled = !f && !ed.draft.manual.length && !ed.draft.auto.mode;
    hold.disabled = linked.disabled = !f;
    undo.disabled = !ed.undo.length;
    redo.disabled = !ed.redo.length;
    emptyNote.hidden = ed.loaded;
    emptyNote.textContent = ed.waiting ? '正在取一帧画面…' : '没有画面';
    view.hidden = !ed.loaded;
  }

  ctx.on('render', function () {
    var p = PointControl.pill(client.state);
    pill.textContent = p.text;
    pill.classList.toggle('on', p.on);
    openButton.disabled = !client.editable() || !supported() || !!ed;
    clearButton.disabled = !client.editable() || !supported() || client.state.faceRefine === '';
    render();
  });
});

// The streamer-profile card and its sheets.
PageSections.push(function profilePages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var anchor = window.__ovAnchor = { state: null, sheet: null, menuFor: 0, listKey: null, wait: null, shots: null,
    shotsFor: 0, shotsPick: 0, grabLast: {} };
  var OFFLINE = 'OBS 没连上，主播档案暂时不能用';

  function apSend(type, fields) {
    if (!client.editable()) { ctx.toast(OFFLINE); return false; }
    return client.enqueue(type, fields || {});
  }
  // Waits for the reply to one request type; done(ok, message).
  function apWait(type, done) { anchor.wait = { type: type, id: null, done: done }; }
  function settleWait(ok, message) {
    var wait = anchor.wait;
    anchor.wait = null;
    if (wait) wait.done(ok, message);
  }
  ctx.on('requestSent', function (id, type) {
    if (anchor.wait && anchor.wait.id === null && anchor.wait.type === type) anchor.wait.id = id;
  });
  ctx.on('profileSeesReply', function (reply) {
    if (anchor.wait && anchor.wait.id !== null && reply.id === anchor.wait.id) {
      settleWait(reply.status === 'ok', typeof reply.message === 'string' ? reply.message.slice(0, 300) : '');
    }
  });
  ctx.on('profileSettleUnsent', function () {
    if (!anchor.wait || anchor.wait.id !== null) return;
    var type = anchor.wait.type;
    if (!client.queue.some(function (item) { return item.type === type; })) settleWait(false, '没有发出去，请再试一次');
  });
  ctx.on('profileFail', function (message) { if (anchor.wait) settleWait(false, message); });

  // Runs a sheet's request: locks the sheet until the reply, closes it on success.
  function apRun(sheet, type, fields, busyText, failText) {
    var primary = sheet.querySelector('.primary');
    var error = sheet.querySelector('.sheet-error');
    var label = primary.textContent;
    apWait(type, function (ok, message) {
      sheet.classList.remove('busy');
      sheet.querySelectorAll('button, input').forEach(function (c) { c.disabled = false; });
      primary.textContent = label;
      clearPasswords(sheet);
      if (ok) {
        closeSheets(true);
        if (message) ctx.toast(message);
      } else {
        error.textContent = message || failText || '没有完成，请再试一次';
      }
    });
    if (!apSend(type, fields)) { settleWait(false, '没有发出去：OBS 没连上'); return; }
    sheet.classList.add('busy');
    sheet.querySelectorAll('button, input').forEach(function (c) { c.disabled = true; });
    primary.textContent = busyText;
    error.textContent = '';
  }

  // Sheets.
  var backdrop = el('div', { className: 'sheet-backdrop', hidden: true });
  document.body.appendChild(backdrop);
  function clearPasswords(root) { (root || document).querySelectorAll('.sheet input[type=password]').forEach(function (i) { i.value = ''; }); }
  function openSheet(sheet) {
    closeSheets(true);
    sheet.style.display = 'block';
    sheet.setAttribute('role', 'dialog');
    sheet.setAttribute('aria-modal', 'true');
    backdrop.hidden = false;
  }
  function busy() { return !!document.querySelector('.sheet.busy'); }
  function closeSheets(force) {
    if (!force && busy()) return;
    document.querySelectorAll('.sheet').forEach(function (s) { s.style.display = ''; });
    backdrop.hidden = true;
    clearPasswords();
    anchor.sheet = null;
    anchor.menuFor = 0;
    anchor.shotsFor = 0;
  }
  backdrop.addEventListener('click', function () {
    if (busy() || $('ap-m-save').style.display === 'block') return;
    closeSheets();
  });
  document.addEventListener('keydown', function (event) {
    if (event.key !== 'Escape' || backdrop.hidden || busy()) return;
    if ($('ap-m-save').style.display === 'block') $('ap-save-cancel').click(); else closeSheets();
  });
  function sheetParts(sheet, title) {
    sheet.textContent = '';
    var heading = el('h3', { text: title });
    var error = el('p', { className: 'sheet-error', role: 'alert' });
    sheet.append(heading, error);
    return { heading: heading, error: error };
  }
  function consentBox() {
    var box = el('input', { type: 'checkbox', className: 'consent', 'data-local': '' });
    return { box: box, node: el('label', { className: 'consent-box' }, [box, el('span', { text: ProfileRules.CONSENT.text }),
      el('small', { text: '脸部数据只存在这台电脑上，不上传，可以随时删除。' })]) };
  }
  function consent() { return { text: ProfileRules.CONSENT.text }; }

  // Save sheet: new, rename, re-enrol.
  function openSave(mode, profile) {
    var sheet = $('ap-m-save');
    var st = anchor.state;
    var titles = { new: '新建主播', rename: '改名', reface: '重新登记 ' + (profile ? profile.name : '') + ' 的脸' };
    var subs = { new: '正在调的美颜、美型、妆容、美体参数会存进这份档案（调色不存）', rename: '只改名字，参数和脸部登记不变',
      reface: '旧的脸部登记会被替换，参数不变' };
    var parts = sheetParts(sheet, titles[mode]);
    anchor.sheet = { mode: mode, profile: profile ? profile.id : 0, started: false, seen: false };
    var name = el('input', { type: 'text', maxLength: 16, placeholder: '主播名字，例如 小雨', 'aria-label': '主播名字', 'data-local': '',
      value: mode === 'rename' ? profile.name : '' });
    var ring = el('div', { className: 'enroll-ring', hidden: mode === 'rename' });
    var c = consentBox();
    var primary = el('button', { type: 'button', className: 'primary', 'data-local': '' });
    var noEnroll = el('button', { type: 'button', text: '只存参数，先不登记脸', 'data-local': '',
      hidden: !(mode === 'new' && st && st.available) });
    var cancel = el('button', { type: 'button', id: 'ap-save-cancel', text: '取消', 'data-local': '' });
    sheet.append(el('p', { text: subs[mode] }), mode === 'reface' ? null : name, ring, mode === 'rename' ? null : c.node,
      el('div', { className: 'sheet-buttons' }, [primary, noEnroll, cancel]));
    primary.textContent = mode === 'rename' ? '保存' : mode === 'reface' ? '开始登记' : st && st.available ? '开始登记并保存' : '保存';
    function refresh() { primary.disabled = mode !== 'rename' && !c.box.checked; }
    c.box.addEventListener('change', refresh);
    refresh();
    function checkedName() {
      var problem = ProfileRules.nameProblem(name.value, st, profile ? profile.id : 0);
      if (problem) { if (problem === '先输入名字') name.focus(); ctx.toast(problem); return null; }
      return name.value.trim();
    }
    primary.addEventListener('click', function () {
      if (mode === 'rename') {
        var renamed = checkedName();
        if (renamed !== null && apSend('profile.rename', { profile: profile.id, name: renamed })) closeSheets(true);
        return;
      }
      var newName = mode === 'new' ? checkedName() : '';
      if (newName === null) return;
      if (!c.box.checked) { ctx.toast('先勾选“已征得主播本人同意”'); return; }
      apWait(mode === 'new' ? 'profile.create' : 'profile.enroll', function (ok, message) {
        if (ok) return;
        parts.error.textContent = message || '没有完成，请再试一次';
        primary.textContent = mode === 'reface' ? '开始登记' : '开始登记并保存';
        primary.disabled = false;
        c.box.disabled = false;
        anchor.sheet && (anchor.sheet.started = false);
      });
      var sent = mode === 'new' ? apSend('profile.create', { name: newName, consent: consent() })
        : apSend('profile.enroll', { profile: profile.id, consent: consent() });
      if (!sent) { settleWait(false, '没有发出去：OBS 没连上'); return; }
      c.box.disabled = true;
      if (mode === 'new' && !(st && st.available)) { closeSheets(true); return; }
      anchor.sheet.started = true;
      primary.textContent = '登记中…';
      primary.disabled = true;
      ring.textContent = '等脸出现…';
    });
    noEnroll.addEventListener('click', function () {
      var newName = checkedName();
      if (newName === null) return;
      noEnroll.disabled = true;
      apWait('profile.create', function (ok, message) {
        noEnroll.disabled = false;
        if (ok) {
          closeSheets(true);
          $('ap-next').hidden = false;
          ctx.toast('已存好 ' + newName + ' 的参数。调好下一位，点「下一个」');
        } else {
          parts.error.textContent = message || '没有存成，请再试一次';
        }
      });
      if (!apSend('profile.create', { name: newName, noEnroll: true })) settleWait(false, '没有发出去：OBS 没连上');
    });
    cancel.addEventListener('click', function () {
      if (anchor.sheet && anchor.sheet.started && anchor.state && anchor.state.enrolling) apSend('profile.enroll.cancel', {});
      closeSheets(true);
    });
    name.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && !event.isComposing) { event.preventDefault(); primary.click(); }
    });
    openSheet(sheet);
    if (mode !== 'reface') name.focus();
  }
  function renderSaveProgress() {
    var sheet = anchor.sheet;
    var st = anchor.state;
    if (!sheet || !sheet.started || !st) return;
    var ring = $('ap-m-save').querySelector('.enroll-ring');
    if (st.enrolling) {
      sheet.seen = true;
      var got = st.enrollGot, target = st.enrollTarget || 24;
      ring.style.setProperty('--fill', String(Math.min(1, got / target)));
      ring.textContent = '已收 ' + got + ' / ' + target + ' 张 · ' + (got < 8 ? '正对镜头' : got < 16 ? '慢慢往左转一点' : '慢慢往右转一点');
    } else if (sheet.seen) {
      closeSheets(true);
    }
  }

  // Menu, delete, wipe, export, import.
  function openMenu(profile) {
    var sheet = $('ap-m-more');
    sheetParts(sheet, profile.name);
    anchor.menuFor = profile.id;
    var st = anchor.state;
    var current = st && st.current === profile.id;
    var item = function (label, fn) { return el('button', { type: 'button', text: label, 'data-local': '', on: { click: fn } }); };
    sheet.append(
      item('改名', function () { openSave('rename', profile); }),
      item('用正在调的参数覆盖' + (current ? '' : '（会改掉她原来的参数）'), function () {
        apSend('profile.overwrite', { profile: profile.id }); closeSheets(true);
      }),
      item('复制一份（只复制美颜）', function () { apSend('profile.duplicate', { profile: profile.id }); closeSheets(true); }),
      item('重新登记脸', function () { openSave('reface', profile); }),
      item('导入截图登记', function () { openShots(profile); }),
      item(profile.isDefault ? '取消默认档案' : '设为默认档案', function () {
        apSend('profile.default', { profile: profile.isDefault ? 0 : profile.id }); closeSheets(true);
      }),
      item('删除档案', function () { openDelete(profile); }),
      item('关闭', function () { closeSheets(); }));
    openSheet(sheet);
  }
  function confirmSheet(sheet, title, lines, action, type, fields) {
    sheetParts(sheet, title);
    lines.forEach(function (line) { sheet.appendChild(el('p', { text: line })); });
    var primary = el('button', { type: 'button', className: 'primary danger', text: action, 'data-local': '' });
    var cancel = el('button', { type: 'button', text: '取消', 'data-local': '', on: { click: function () { closeSheets(); } } });
    primary.addEventListener('click', function () { apRun(sheet, type, fields, '删除中…'); });
    sheet.appendChild(el('div', { className: 'sheet-buttons' }, [primary, cancel]));
    openSheet(sheet);
    return cancel;
  }
  function openDelete(profile) {
    confirmSheet($('ap-m-del'), '删除档案', ['“' + profile.name + '”的参数和脸部登记都会删掉，删了不能恢复。'], '删除',
      'profile.delete', { profile: profile.id });
  }
  function openWipe() {
    confirmSheet($('ap-m-wipe'), '删除全部主播数据？', ['会删掉这台电脑上全部主播档案和人脸数据，主播档案的设置也回到出厂值。删了不可恢复。',
      '调色方案不受影响；以前导出的备份文件也不会被删。'], '全部删除，不可恢复', 'profile.wipe', {}).focus();
  }
  function passwordField(placeholder) {
    return el('input', { type: 'password', maxLength: 256, placeholder: placeholder, autocomplete: 'off', 'data-local': '' });
  }
  function openExport() {
    var sheet = $('ap-m-export');
    var parts = sheetParts(sheet, '导出备份');
    var faces = el('input', { type: 'checkbox', 'data-local': '' });
    var first = passwordField('设置口令（至少 8 位）'), second = passwordField('再输一次口令');
    var fields = el('div', { hidden: true }, [first, second]);
    faces.addEventListener('change', function () {
      fields.hidden = !faces.checked;
      if (!faces.checked) { first.value = ''; second.value = ''; }
    });
    var primary = el('button', { type: 'button', className: 'primary', text: '选择保存位置…', 'data-local': '' });
    primary.addEventListener('click', function () {
      var request = { faces: faces.checked };
      if (faces.checked) {
        var problem = ProfileRules.passphraseProblem(first.value);
        if (!problem && first.value !== second.value) problem = '两次口令不一样';
        if (problem) { parts.error.textContent = problem; return; }
        request.passphrase = first.value;
      }
      apRun(sheet, 'profile.export', request, '等待选择保存位置…');
      request.passphrase = '';
      first.value = '';
      second.value = '';
    });
    sheet.append(el('p', { text: '换电脑时用。默认只带名字和参数，不带人脸。' }),
      el('label', {}, [faces, document.createTextNode('带人脸'), el('small', { text: '带人脸必须设口令，整个备份加密。口令忘了就打不开，软件也找不回。' })]),
      fields, el('div', { className: 'sheet-buttons' }, [primary,
        el('button', { type: 'button', text: '取消', 'data-local': '', on: { click: function () { closeSheets(); } } })]));
    openSheet(sheet);
  }
  function openImport() {
    var sheet = $('ap-m-import');
    var parts = sheetParts(sheet, '导入备份');
    var pass = passwordField('备份口令（没有就留空）');
    var primary = el('button', { type: 'button', className: 'primary', text: '选择备份文件…', 'data-local': '' });
    primary.addEventListener('click', function () {
      var request = {};
      if (pass.value !== '') {
        var problem = ProfileRules.passphraseProblem(pass.value);
        if (problem) { parts.error.textContent = problem; return; }
        request.passphrase = pass.value;
      }
      apRun(sheet, 'profile.import', request, '等待选择备份文件…');
      request.passphrase = '';
      pass.value = '';
    });
    sheet.append(el('p', { text: '备份里的档案会作为新档案加进来，不覆盖现有的；重名的在名字后加“（导入）”。' }),
      el('p', { text: '带人脸的备份要先填口令；不带人脸的留空。' }), pass,
      el('div', { className: 'sheet-buttons' }, [primary,
        el('button', { type: 'button', text: '取消', 'data-local': '', on: { click: function () { closeSheets(); } } })]));
    openSheet(sheet);
  }

  // Screenshot and capture enrolment sheet of one profile.
  function openShots(profile) {
    var sheet = $('ap-m-shots');
    if (anchor.shots && anchor.shots.profile !== profile.id && !anchor.shots.running) anchor.shots = null;
    sheet.textContent = '';
    var parts = sheetParts(sheet, '导入 ' + profile.name + ' 的截图');
    var c = consentBox();
    var tilesBox = el('div', { className: 'shot-tiles' });
    var summary = el('p', { className: 'shot-summary' });
    var progress = el('p', { className: 'shot-progress' });
    var results = el('div', { className: 'shot-results' });
    var review = el('div', { className: 'shot-review' });
    var replace = el('input', { type: 'checkbox', 'data-local': '' });
    var replaceRow = el('label', {}, [replace, document.createTextNode('换掉她原来登记的脸'),
      el('small', { text: '不勾就加在原来的后面，对着镜头登记的那些保留' })]);
    var grabMessage = el('p', { className: 'grab-message' });
    var grabButtons = ProfileRules.ANGLES.map(function (a) {
      return el('button', { type: 'button', text: '抓' + a[1], dataset: { angle: a[0] }, 'data-local': '', on: { click: function () {
        if (!c.box.checked) { ctx.toast('先勾选“已征得主播本人同意”'); return; }
        apWait('profile.grab', function (ok, message) { if (!ok) parts.error.textContent = message || '没开始抓拍，请再试一次'; });
        if (!apSend('profile.grab', { profile: profile.id, angle: a[0], consent: consent() })) settleWait(false, '没有发出去：OBS 没连上');
      } } });
    });
    var primary = el('button', { type: 'button', className: 'primary', 'data-local': '' });
    var closeButton = el('button', { type: 'button', 'data-local': '' });
    sheet.append(tilesBox, summary, c.node, el('div', { className: 'grab-buttons' }, grabButtons), grabMessage, progress,
      results, review, replaceRow, el('div', { className: 'sheet-buttons' }, [primary, closeButton]));
    replace.addEventListener('change', render);
    primary.addEventListener('click', function () {
      var batch = anchor.shots;
      if (batch && batch.profile === profile.id && batch.review) {
        var request = ShotRules.saveRequest(current(), batch, replace.checked);
        anchor.shots.saving = true;
        apWait('profile.shots.save', function (ok, message) {
          if (anchor.shots) anchor.shots.saving = false;
          if (!ok) parts.error.textContent = message || '没存成，请再试一次';
          render();
        });
        if (!apSend('profile.shots.save', request)) settleWait(false, '没有发出去：OBS 没连上');
        render();
        return;
      }
      if (!c.box.checked) { ctx.toast('先勾选“已征得主播本人同意”'); return; }
      anchor.shotsPick = profile.id;
      apWait('profile.shots', function (ok, message) {
        anchor.shotsPick = 0;
        if (!ok) parts.error.textContent = message || '没有完成，请再试一次';
        render();
      });
      if (!apSend('profile.shots', { profile: profile.id, consent: consent() })) settleWait(false, '没有发出去：OBS 没连上');
      render();
    });
    closeButton.addEventListener('click', function () {
      var st = anchor.state;
      var batch = anchor.shots && anchor.shots.profile === profile.id ? anchor.shots : null;
      if (st && st.enrolling && st.grabId === profile.id) { apSend('profile.enroll.cancel', {}); return; }
      if (batch && batch.running) {
        if (!batch.stopping) { batch.stopping = true; apSend('profile.shots.cancel', {}); }
        render();
        return;
      }
      if (batch && batch.review && !batch.done) { apSend('profile.shots.cancel', {}); return; }
      anchor.shotsFor = 0;
      closeSheets();
    });
    function current() {
      var st = anchor.state;
      return st ? st.profiles.filter(function (p) { return p.id === profile.id; })[0] : null;
    }
    function render() {
      var p = current();
      if (!p) { if (anchor.shotsFor === profile.id) { anchor.shotsFor = 0; closeSheets(true); } return; }
      var st = anchor.state;
      var batch = anchor.shots && anchor.shots.profile === profile.id ? anchor.shots : null;
      var other = anchor.shots && anchor.shots.profile !== profile.id ? anchor.shots : null;
      var inFlight = !!client.inFlight;
      var capturing = st.enrolling && st.grabId === profile.id;
      var running = !!(batch && batch.running), reviewing = !!(batch && batch.review && !batch.done && !batch.discarded);
      var picking = anchor.shotsPick === profile.id;
      tilesBox.textContent = '';
      ShotRules.tiles(p, batch).forEach(function (t) {
        tilesBox.appendChild(el('span', { className: 'shot-tile' + (t.has ? ' has' : ''), text: t.name + ' · ' + t.text }));
      });
      summary.textContent = ShotRules.summary(p, batch);
      c.node.hidden = reviewing;
      c.box.disabled = running || picking;
      progress.textContent = picking ? '等待选择截图…（在弹出的窗口里选，可以一次选多张）'
        : other && other.running ? '正在导入 ' + (ProfileRules.profileName(st, other.profile) || '别的主播') + ' 的截图，做完再导入这位'
        : other && other.review && !other.done ? (ProfileRules.profileName(st, other.profile) || '别的主播') + ' 还有一批截图没存，这里开始新的一批会把那批丢掉'
        : ShotRules.progress(batch);
      results.textContent = '';
      (batch ? batch.items : []).forEach(function (item, i) {
        var row = el('div', { className: 'shot-item' }, [
          el('span', { className: 'chip-text ' + (item.suspect ? 'warn' : item.ok ? 'good' : 'bad'),
            text: item.suspect ? '请确认' : item.ok ? '能用' : '不能用' })]);
        if (reviewing && item.ok) {
          row.appendChild(el('input', { type: 'checkbox', checked: item.keep, 'aria-label': item.file, 'data-local': '',
            on: { change: function (event) { anchor.shots.items[i].keep = event.target.checked; render(); } } }));
        }
        row.append(el('span', { className: 'shot-file', text: item.file }), el('small', { text: ShotRules.itemReason(item) }),
          el('small', { text: item.notes.join('；') }));
        results.appendChild(row);
      });
      review.textContent = '';
      replaceRow.hidden = !reviewing;
      if (reviewing) {
        if (batch.review.advice) review.appendChild(el('p', { text: batch.review.advice }));
        if (batch.review.looksLikeName) {
          review.appendChild(el('p', { className: 'warn', text: '这组脸和 ' + batch.review.looksLikeName + ' 很像：可能放错了人或重复登记，确认是 ' + p.name + ' 再存' }));
        }
        ShotRules.warnings(p, batch, replace.checked).forEach(function (w) { review.appendChild(el('p', { className: 'warn', text: w })); });
      }
      var kept = ShotRules.kept(batch).kept;
      if (reviewing) {
        primary.textContent = batch.saving ? '存档中…' : '存进 ' + p.name + ' 的档案';
        primary.disabled = !batch.review.canSave || kept < 1 || !st.available || inFlight || batch.saving;
      } else {
        primary.textContent = running ? '导入中…' : picking ? '等待选择…' : batch && batch.done ? '再选几张…' : '选择截图…';
        primary.disabled = running || picking || !!(other && other.running) || !st.available || !c.box.checked || inFlight || st.enrolling;
      }
      grabButtons.forEach(function (b) {
        var active = capturing && st.grabAngle === b.dataset.angle;
        b.textContent = active ? '抓拍中 ' + st.enrollGot + ' / ' + st.enrollTarget : '抓' + ProfileRules.ANGLES.filter(function (a) { return a[0] === b.dataset.angle; })[0][1];
        b.disabled = st.enrolling || running || picking || !!(batch && batch.saving) || reviewing || !st.available || !c.box.checked || inFlight;
      });
      var last = anchor.grabLast[profile.id];
      grabMessage.classList.toggle('bad', !!(last && !last.ok));
      grabMessage.textContent = capturing ? '正在抓拍' + (ProfileRules.ANGLES.filter(function (a) { return a[0] === st.grabAngle; })[0] || ['', ''])[1] + '：请主播保持这个角度约 3 秒'
        : reviewing ? '先存好或放弃这批截图，再抓拍' : !c.box.checked ? '勾选下面的“已征得主播本人同意”后才能抓拍' : last ? last.message : '';
      closeButton.textContent = capturing ? '停止抓拍' : running ? '停止导入' : reviewing ? '不存了' : '关闭';
      closeButton.disabled = !!(batch && (batch.stopping || batch.saving));
      if (batch && batch.stopping) progress.textContent = '正在停下…';
    }
    c.box.addEventListener('change', render);
    anchor.renderShots = render;
    openSheet(sheet);
    anchor.shotsFor = profile.id;
    render();
  }

  // Card.
  var card = $('profile-card');
  card.id = 'ap-card';
  var auto = el('input', { type: 'checkbox', id: 'ap-auto', 'data-local': '' });
  var wayAuto = el('button', { type: 'button', text: '自动认人', 'data-local': '' });
  var wayManual = el('button', { type: 'button', text: '手动点选', 'data-local': '' });
  var quick = el('div', { id: 'ap-quick' });
  var dot = el('span', { id: 'ap-dot' });
  var statusText = el('span', { id: 'ap-status-text', text: '等待原生连接' });
  var current = el('span', { id: 'ap-current', className: 'pill' });
  var lock = el('button', { type: 'button', id: 'ap-lock', text: '锁定', title: '锁定后认出别人、没脸、陌生人都不换参数；只有手动解锁或手动切换才变', 'data-local': '' });
  var over = el('button', { type: 'button', id: 'ap-over', text: '覆盖当前档案', 'data-local': '' });
  var add = el('button', { type: 'button', id: 'ap-new', text: '＋ 新建主播', 'data-local': '' });
  var next = el('button', { type: 'button', id: 'ap-next', text: '下一个', title: '上一位只存了参数；调好下一位的美颜，点这里接着存', hidden: true, 'data-local': '' });
  var count = el('span', { id: 'ap-count' });
  var list = el('div', { id: 'ap-list' });
  var rules = el('details', { className: 'ap-rules' }, [el('summary', { text: '自动切换规则' })]);
  var exportButton = el('button', { type: 'button', id: 'ap-export', text: '导出备份', 'data-local': '' });
  var restore = el('button', { type: 'button', id: 'ap-restore', text: '导入备份', 'data-local': '' });
  var dyImport = el('button', { type: 'button', id: 'ap-dy-import', text: '一键导入抖音美颜',
    title: '把“文档\\Orvane\\抖音美颜导入”里的直播伴侣文件全部导入，每套模板建一位主播', 'data-local': '' });
  var dyOpen = el('button', { type: 'button', id: 'ap-dy-open', text: '打开导入文件夹', 'data-local': '' });
  var wipe = el('button', { type: 'button', id: 'ap-wipe', text: '删除全部主播数据', 'data-local': '' });
  var report = el('div', { id: 'ap-dy-report' });
  card.append(el('h3', {}, [document.createTextNode('主播档案 '), el('small', { text: '调好一个主播，存名字，再调下一个；上镜自动换成她的美颜' }),
    el('label', {}, [auto, document.createTextNode('自动切换')])]),
    el('div', { id: 'ap-way' }, [wayAuto, wayManual]), quick,
    el('div', { className: 'ap-status' }, [dot, statusText, current]),
    el('div', { className: 'ap-actions' }, [lock, over, add, next]),
    el('h4', {}, [document.createTextNode('档案 '), count]), list, rules,
    el('div', { className: 'ap-tools' }, [exportButton, restore, dyImport, dyOpen, wipe]), report,
    el('p', { className: 'note', text: '只认画面里最大的那张脸。脸部登记只存在这台电脑上，不进调色方案文件，也不上传；只有导出备份时勾了“带人脸”，才会用口令加密写进备份文件。' }));

  // Rules.
  function sendOptions(change) {
    if (!anchor.state) return;
    var result = ProfileRules.optionsWith(anchor.state, change);
    if (result.refused) { ctx.toast(result.refused); return; }
    if (result.toast) ctx.toast(result.toast);
    apSend('profile.options', result.fields);
  }
  var ruleControls = [];
  function ruleButton(label, change, pressed) {
    var b = el('button', { type: 'button', text: label, 'data-local': '', on: { click: function () { sendOptions(change); } } });
    ruleControls.push({ node: b, pressed: pressed });
    return b;
  }
  var scopeRow = el('div', { className: 'chips' }, [['beauty', '美颜'], ['face', '美型'], ['makeup', '妆容'], ['body', '美体']].map(function (sc) {
    return ruleButton(sc[1], { scope: sc[0] }, function (o) { return o.scope.indexOf(sc[0]) >= 0; });
  }).concat([el('button', { type: 'button', text: '调色', title: '调色不跟人走', disabled: true, 'data-local': '' })]));
  // A switch flips the pushed value of its option.
  function toggle(label, key, small) {
    var b = el('button', { type: 'button', text: label, dataset: { option: key }, 'data-local': '', on: { click: function () {
      if (!anchor.state) return;
      var change = {};
      change[key] = !anchor.state.options[key];
      sendOptions(change);
    } } });
    ruleControls.push({ node: b, pressed: function (o) { return o[key]; } });
    return el('div', { className: 'rule-switch' }, [b, el('small', { text: small })]);
  }
  rules.append(el('h5', { text: '切换时换哪些' }), scopeRow,
    el('p', { className: 'note', text: '调色不跟人走：同一个直播间灯光一样，换人只换脸上和身上的参数（HSL、去灰、基础修正、曲线保持不变）。' }),
    el('h5', { text: '认不出是谁时' }), ruleButton('换成默认档案', { unknown: 'default' }, function (o) { return o.unknown === 'default'; }),
    ruleButton('保持当前参数', { unknown: 'keep' }, function (o) { return o.unknown === 'keep'; }),
    toggle('没指定默认档案时用“通用”', 'neutralDefault', '通用 = 美颜、美型、妆容、美体全关；关掉这项 = 没指定就不换'),
    toggle('一直没核实就换默认', 'unverifiedToDefault', '偏侧脸、挡脸连续 5 秒核不了，当陌生人处理；上面选“保持当前参数”时不换'),
    toggle('离场回默认', 'leaveToDefault', '画面里约 2 秒没有脸，撤掉当前主播的参数'),
    el('h5', { text: '换人过渡' }), ruleButton('0.3 秒淡入', { blendMs: 300 }, function (o) { return o.blendMs === 300; }),
    ruleButton('立刻', { blendMs: 0 }, function (o) { return o.blendMs === 0; }),
    ruleButton('0.6 秒淡入', { blendMs: 600 }, function (o) { return o.blendMs === 600; }),
    el('h5', { text: '画面里的人' }), el('button', { type: 'button', text: '单人', 'aria-pressed': 'true', disabled: true, 'data-local': '' }),
    el('button', { type: 'button', text: '多人', disabled: true, 'data-local': '' }));
  auto.addEventListener('change', function () { sendOptions({ autoSwitch: auto.checked }); });
  wayAuto.addEventListener('click', function () { sendOptions({ autoSwitch: true }); });
  wayManual.addEventListener('click', function () { sendOptions({ autoSwitch: false }); });
  lock.addEventListener('click', function () { if (anchor.state) apSend('profile.lock', { locked: !anchor.state.locked }); });
  over.addEventListener('click', function () { if (anchor.state) apSend('profile.overwrite', { profile: anchor.state.current }); });
  add.addEventListener('click', function () { openSave('new'); });
  next.addEventListener('click', function () { openSave('new'); });
  exportButton.addEventListener('click', openExport);
  restore.addEventListener('click', openImport);
  wipe.addEventListener('click', openWipe);
  dyImport.addEventListener('click', function () { apSend('profile.douyin.import', {}); });
  dyOpen.addEventListener('click', function () { apSend('profile.douyin.open', {}); });

  ctx.on('push', function (type, message) {
    if (type === 'anchor.state') {
      var incoming = ProfileRules.normalise(message);
      if (!incoming) return;
      var before = anchor.state;
      anchor.state = incoming;
      if (before && incoming.noticeSeq !== before.noticeSeq && incoming.notice !== '' &&
          !ProfileRules.withdrawn(incoming, incoming.notice)) ctx.toast(incoming.notice);
      renderCard();
    } else if (type === 'anchor.grab') {
      if (Number.isInteger(message.profile) && message.profile >= 1 && message.profile <= 9999 &&
          ProfileRules.ANGLES.some(function (a) { return a[0] === message.angle; })) {
        anchor.grabLast[message.profile] = { ok: message.ok === true,
          message: typeof message.message === 'string' ? message.message.slice(0, 200) : '' };
        if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
      }
    } else if (type === 'profile.douyin.report') {
      renderReport(message);
    } else if (type === 'anchor.shots') {
      anchor.shots = ShotRules.apply(anchor.shots, message);
      if (anchor.shots && anchor.shotsFor && anchor.shots.profile !== anchor.shotsFor && message.phase === 'start') {
        anchor.shotsPick = 0;
      }
      if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
      renderCard();
    }
  });

  function renderReport(message) {
    var r = message;
    report.textContent = '';
    var summary = typeof r.summary === 'string' ? r.summary : '';
    if (summary) report.appendChild(el('p', { text: summary }));
    (Array.isArray(r.files) ? r.files : []).forEach(function (f) {
      if (!f || typeof f !== 'object') return;
      var parts = [String(f.file || '') + '：' + (Array.isArray(f.created) && f.created.length ? '建好 ' + f.created.join('、') : '')];
      if (typeof f.error === 'string' && f.error) parts.push(f.error);
      (Array.isArray(f.skipped) ? f.skipped : []).forEach(function (s) { parts.push(String(s)); });
      report.appendChild(el('p', { className: f.ok ? 'good' : '', text: parts.join(' ') }));
      (Array.isArray(f.notes) ? f.notes : []).forEach(function (n) { report.appendChild(el('p', { className: 'sub', text: '· ' + n })); });
    });
    ctx.toast(summary || '导入完成');
  }

  function renderCard() {
    var st = anchor.state;
    var editable = client.editable();
    var usable = editable && !!st && st.available;
    var inFlight = !!client.inFlight;
    card.classList.toggle('dim', !usable);
    var line = ProfileRules.statusLine(st, editable, anchor.shots);
    statusText.textContent = line.text;
    dot.className = line.tone;
    statusText.title = st && st.running ? '认人：最近 1 秒送了 ' + st.recogPerSec + ' 次（上限 30）' : '';
    current.textContent = ProfileRules.currentPill(st);
    current.hidden = current.textContent === '';
    var off = !usable || inFlight;
    auto.checked = !!st && st.options.autoSwitch;
    wayAuto.setAttribute('aria-pressed', auto.checked ? 'true' : 'false');
    wayManual.setAttribute('aria-pressed', auto.checked ? 'false' : 'true');
    [auto, wayAuto, wayManual, lock].forEach(function (c) { c.disabled = off; });
    lock.textContent = st && st.locked ? '解除锁定' : '锁定';
    var full = !!st && st.profiles.length >= st.max;
    add.disabled = next.disabled = off || full;
    over.disabled = off || !st || !st.profiles.some(function (p) { return p.id === st.current; });
    ruleControls.forEach(function (c) {
      c.node.disabled = off;
      if (st) c.node.setAttribute('aria-pressed', c.pressed(st.options) ? 'true' : 'false');
    });
    rules.querySelectorAll('.rule-switch button').forEach(function (b) {
      b.dataset.state = st && st.options[b.dataset.option] ? '开' : '关';
    });
    var tools = editable && !!st && !inFlight;
    exportButton.disabled = !tools || !st.profiles.length;
    restore.disabled = wipe.disabled = !tools;
    dyImport.hidden = dyOpen.hidden = !(st && st.douyinImport);
    dyImport.disabled = dyOpen.disabled = !tools;
    renderList(st, usable, inFlight);
    renderSaveProgress();
    if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
  }

  function renderList(st, usable, inFlight) {
    var key = JSON.stringify([st ? st.profiles : null, st ? st.current : null, usable, inFlight]);
    if (key === anchor.listKey) return;
    anchor.listKey = key;
    list.textContent = '';
    quick.textContent = '';
    if (!st) { count.textContent = ''; list.appendChild(el('p', { className: 'note', text: '连接后读取档案' })); return; }
    count.textContent = '· ' + st.profiles.length + ' 位';
    if (!st.profiles.length) list.appendChild(el('p', { className: 'note', text: '还没有档案。调好第一个主播，点“新建主播”。' }));
    var keys = ProfileRules.quickKeys(st);
    var letterOf = {};
    keys.forEach(function (k) {
      if (k.profile) letterOf[k.profile.id] = k.letter;
      var inUse = k.profile && k.profile.id === st.current;
      quick.appendChild(el('button', { type: 'button', 'data-local': '', text: k.letter + ' ' + (k.profile ? k.profile.name : '空'),
        title: k.profile ? '换成 ' + k.profile.name + ' 的参数' : '还没有第 ' + k.n + ' 位档案', 'aria-pressed': inUse ? 'true' : 'false',
        disabled: !k.profile || !usable || inFlight,
        on: { click: function () { if (k.profile && !inUse) apSend('profile.apply', { profile: k.profile.id }); } } }));
    });
    st.profiles.forEach(function (p) {
      var inUse = p.id === st.current;
      var initial = letterOf[p.id] || Array.from(p.name)[0] || '';
      list.appendChild(el('div', { className: 'ap-row' + (inUse ? ' cur' : ''), dataset: { id: String(p.id) } }, [
        el('span', { className: 'avatar', text: initial, style: 'background:' + ProfileRules.avatarColour(p.id) }),
        el('span', { className: 'ap-name', text: p.name + (p.isDefault ? ' · 默认' : '') }),
        el('span', { className: 'chip', text: p.faces > 0 ? '已登记脸' : '还没登记脸' }),
        el('small', { text: ProfileRules.summaryText(p) }),
        el('button', { type: 'button', text: '导入截图', disabled: !usable, 'data-local': '', on: { click: function () { openShots(p); } } }),
        el('button', { type: 'button', text: inUse ? '使用中' : '切换', disabled: inUse || !usable || inFlight, 'data-local': '',
          on: { click: function () { apSend('profile.apply', { profile: p.id }); } } }),
        el('button', { type: 'button', text: '⋯', 'aria-label': p.name + ' 的更多操作', disabled: !usable || inFlight, 'data-local': '',
          on: { click: function () { openMenu(p); } } })]));
    });
  }

  // A status or toast naming the switched-to profile is withdrawn while who is on screen is uncertain.
  ctx.on('status', function (message) {
    if (ProfileRules.withdrawn(anchor.state, message)) {
      var status = document.getElementById('bridge-status');
      status.textContent = '· 原生参数已同步';
    }
  });
  ctx.on('render', renderCard);
});

// The curve editor of the curves page.
var CurveEditor = (function () {
  var W = 560, H = 340;
  var CHANNELS = [['RGB', 'RGB 整体'], ['L', '明暗'], ['R', '红'], ['G', '绿'], ['B', '蓝']];
  var COLOURS = { R: '#e5aaa4', G: '#accab6', B: '#a8c2e8', RGB: '#dfe9f7', L: '#dfe9f7' };
  var NAMES = { R: '红', G: '绿', B: '蓝' };
  var NS = 'http://www.w3.org/2000/svg';
  var channel = 'RGB', selected = 0, dragging = null;
  var parts = {};

  function svg(tag, attrs) {
    var node = document.createElementNS(NS, tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    return node;
  }
  function points(client) { return client.state.curves[channel]; }
  function sendChannel(client, list, gesture) {
    var curves = StudioState.copy(client.state.curves);
    curves[channel] = list;
    if (gesture) client.updateGesture({ fields: { curves: curves } });
    else client.edit({ fields: { curves: curves } });
  }

  function build(ctx, host) {
    var client = ctx.client;
    var channelBar = el('div', { className: 'curve-channels', 'data-curve-channel': '' });
    CHANNELS.forEach(function (c) {
      channelBar.appendChild(el('button', { type: 'button', text: c[1], dataset: { channel: c[0] }, 'data-curve-channel': '',
        on: { click: function () { client.endGesture(); channel = c[0]; selected = 0; ctx.hooks.render(); } } }));
    });
    parts.graph = svg('svg', { id: 'curve-svg', viewBox: '0 0 ' + W + ' ' + H, preserveAspectRatio: 'none' });
    for (var i = 1; i < 5; i++) {
      parts.graph.appendChild(svg('line', { x1: i * W / 5, y1: 0, x2: i * W / 5, y2: H, class: 'grid' }));
      parts.graph.appendChild(svg('line', { x1: 0, y1: i * H / 5, x2: W, y2: i * H / 5, class: 'grid' }));
    }
    parts.graph.appendChild(svg('line', { x1: 0, y1: H, x2: W, y2: 0, class: 'identity', 'stroke-dasharray': '6 6' }));
    parts.line = svg('polyline', { fill: 'none', 'stroke-width': 2.5 });
    parts.dots = svg('g', {});
    parts.graph.append(parts.line, parts.dots);
    parts.readout = el('div', { className: 'curve-readout' });
    parts.zone = el('div', { className: 'curve-zone' });
    parts.axis = el('div', { id: 'curve-axis' });
    parts.axisTitle = el('div', { className: 'curve-axis-title' });
    parts.help = el('p', { id: 'curve-help' });
    parts.status = el('span', { id: 'curve-preset-status' });
    parts.hint = el('p', { id: 'curve-preset-hint' });
    parts.presets = ColourRules.CURVE_PRESETS.map(function (preset) {
      return el('button', { type: 'button', text: preset.name, title: preset.description, dataset: { preset: preset.key },
        on: { click: function () {
          if (channel.length === 1 && channel !== 'L' && preset.key !== 'neutral') return;
          selected = Math.min(1, preset.points.length - 1);
          sendChannel(client, StudioState.copy(preset.points), false);
        } } });
    });
    var del = el('button', { type: 'button', id: 'curve-delete', text: '删除选中点', on: { click: function () {
      var list = points(client);
      if (selected <= 0 || selected >= list.length - 1) return;
      var next = list.filter(function (p, i) { return i !== selected; });
      selected = 0;
      sendChannel(client, next, false);
    } } });
    var reset = el('button', { type: 'button', id: 'curve-reset', text: '重置通道', on: { click: function () {
      selected = 0;
      sendChannel(client, [[0, 0], [1, 1]], false);
    } } });
    host.append(channelBar, el('div', { className: 'curve-tools' }, [del, reset]), parts.graph, parts.axis, parts.axisTitle,
      parts.readout, parts.zone, parts.help,
      el('h4', {}, [document.createTextNode('曲线起点 '), el('small', { text: '选完还可以拖点微调' }), parts.status]),
      el('div', { className: 'curve-presets' }, parts.presets), parts.hint);

    function toCurve(event) {
      var rect = parts.graph.getBoundingClientRect();
      return [(event.clientX - rect.left) / rect.width, 1 - (event.clientY - rect.top) / rect.height];
    }
    parts.graph.addEventListener('pointerdown', function (event) {
      if (!client.editable()) return;
      var target = event.target;
      if (target.dataset && target.dataset.index !== undefined) {
        selected = Number(target.dataset.index);
        if (client.startGesture()) {
          dragging = selected;
          client.curveDrag = dragging;
          try { parts.graph.setPointerCapture(event.pointerId); } catch (e) { /* not capturable */ }
        }
        ctx.hooks.render();
        return;
      }
      var at = toCurve(event);
      var result = ColourRules.curveClick(points(client), at[0], at[1]);
      if (!result) return;
      selected = result.select;
      if (result.points) sendChannel(client, result.points, false);
      else ctx.hooks.render();
    });
    parts.graph.addEventListener('pointermove', function (event) {
      if (dragging === null || client.curveDrag === null || !client.gesture) { dragging = null; return; }
      var at = toCurve(event);
      sendChannel(client, ColourRules.curveDrag(points(client), dragging, at[0], at[1]), true);
    });
    parts.graph.addEventListener('pointerup', function () {
      if (dragging !== null) client.endGesture();
      dragging = null;
      client.curveDrag = null;
    });
    parts.graph.addEventListener('pointercancel', function () {
      if (dragging !== null) client.endGesture(true);
      dragging = null;
      client.curveDrag = null;
    });
  }

  function render(client) {
    if (!parts.graph) return;
    var list = points(client);
    if (selected >= list.length) selected = 0;
    document.querySelectorAll('.curve-channels button').forEach(function (b) {
      b.setAttribute('aria-pressed', b.dataset.channel === channel ? 'true' : 'false');
    });
    parts.line.setAttribute('stroke', COLOURS[channel]);
    parts.line.setAttribute('points', list.map(function (p) { return p[0] * W + ',' + (1 - p[1]) * H; }).join(' '));
    parts.dots.textContent = '';
    list.forEach(function (p, i) {
      parts.dots.appendChild(svg('circle', { cx: p[0] * W, cy: (1 - p[1]) * H, r: i === selected ? 5.5 : 4,
        'data-index': String(i), class: i === selected ? 'selected' : '' }));
    });
    var point = list[selected];
    var c = NAMES[channel];
    var labels = c ? [c + '很少', c + '较少', c + '中等', c + '较多', c + '很多'] : ['最暗', '偏暗', '中间', '偏亮', '最亮'];
    parts.readout.textContent = '原来 ' + Math.round(point[0] * 255) + '　调后 ' + Math.round(point[1] * 255);
    parts.zone.textContent = '选中点 · ' + labels[Math.min(4, Math.floor(point[0] * 5))] + '这一格';
    parts.axis.textContent = '';
    labels.forEach(function (label, i) {
      parts.axis.appendChild(el('span', {}, [el('b', { text: label }), el('small', { text: i * 20 + '–' + (i + 1) * 20 + '%' })]));
    });
    parts.axisTitle.textContent = (c ? '从左到右：原来的' + c + '分量' : '从左到右：原来的暗亮值') + ' · ' +
      (c ? '往上增加' + c + ' · 往下减少' + c : '往上变亮 · 往下变暗');
    parts.help.textContent = channel === 'RGB' ? 'RGB 三色一起调；横向找原来的暗亮值，往上变亮，往下变暗。不是画面左边／右边的位置。'
      : channel === 'L' ? '只调整明暗；横向找原来的暗亮值，往上变亮，往下变暗。'
      : '调整整幅画面的' + c + '分量，不是只改' + c + '色物体。往上增加' + c + '，往下减少' + c + '。';
    var match = ColourRules.curvePreset(list);
    parts.status.textContent = match ? match.name + ' · 可微调' : '已微调 · 自定义曲线';
    parts.hint.textContent = c ? '单色通道独立手调；明暗起点请切换到 RGB 或亮度 L 使用。'
      : match ? match.description : '已按你的拖点调整；可以继续微调，也可以撤销回上一步。';
    parts.presets.forEach(function (button) {
      button.setAttribute('aria-pressed', match && match.key === button.dataset.preset ? 'true' : 'false');
      button.disabled = !client.editable() || (!!c && button.dataset.preset !== 'neutral');
    });
    document.getElementById('curve-delete').disabled = !client.editable() || selected <= 0 || selected >= list.length - 1;
    document.getElementById('curve-reset').disabled = !client.editable();
  }

  return { build: build, render: render };
}());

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
