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
  document.querySelector('.workflow').appendChild(holdHint);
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
  // The skin hint keeps its room (three lines of the pane) whether a face is seen or not: the pick
  // buttons under it stay put.
  var skinHint = el('p', { id: 'skin-hint', className: 'skin-hint' });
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
  // What comes and goes with the selected target stands where it moves nothing: the delete button
  // in the head's line, the range box last; the reset button before the status text, which may grow.
  inspector.append(el('div', { className: 'target-head' }, [el('span', { id: 'target-swatch', className: 'swatch' }),
    el('strong', { id: 'selected-name' }), el('span', { id: 'target-hex' }),
    el('button', { type: 'button', id: 'delete-current', text: '删除此点' })]),
    el('div', { id: 'target-rgb' }), el('div', { id: 'target-hsl' }), hslControls,
    el('div', { className: 'status-line' }, [el('button', { type: 'button', id: 'reset-color', text: '重置本色' }),
      el('span', { id: 'edit-status' })]), rangeBox);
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
    var hue = ColourRules.seenSkinHue(lastFaceBeauty);
    var hint = ColourRules.skinHint(hue);
    var skin = ColourRules.skinBands(hue);
    bandButtons.forEach(function (button, i) { button.classList.toggle('skin-band', skin.indexOf(i) >= 0); });
    skinHint.textContent = hint || '画面里有脸时，这里会说肤色落在哪个色段。';
    skinHint.classList.toggle('idle', hint === '');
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
