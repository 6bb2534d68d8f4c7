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
  // The native side answers these only after its file dialog closes, however long the user takes.
  var LONG_WAIT_TYPES = ['profile.export', 'profile.import', 'profile.shots', 'scheme.import', 'scheme.export',
    'diagnostics.export'];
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
      refusal: null, // { type, message } of the last reply that did not finish its request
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
      c.refusal = reply.status === 'ok' ? null : { type: answeredType, message: text };
      hook('status')(text);
      hook('schemeState')(c.recoveryRequired ? TEXT.locked : reply.status === 'ok' ? TEXT.synced : TEXT.unfinished);

      hook('faceBeauty')(reply.faceBeauty);
      if (reply.live !== undefined) hook('live')(reply.live);
      if (reply.renderNotice !== undefined) hook('renderNotice')(reply.renderNotice);
      var install = reply.installation;
      if (install && typeof install.obs_path === 'string' && install.obs_path.length < 32768) {
        // The other places are shown when they are plain strings of the same bound.
        var places = {};
        ['obs_program', 'plugin_folder', 'scheme_folder'].forEach(function (name) {
          var value = install[name];
          if (typeof value === 'string' && value !== '' && value.length < 32768) places[name] = value;
        });
        hook('obsPath')(install.obs_path, places);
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
