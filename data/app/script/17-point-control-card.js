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
