// The streamer-profile card and its sheets.
PageSections.push(function profilePages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var anchor = window.__ovAnchor = { state: null, sheet: null, menuFor: 0, listKey: null, wait: null, shots: null,
    shotsFor: 0, shotsPick: 0, grabLast: {}, header: null,
    batchHeader: null };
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
  // What a face-storing request carries: the version of the sentence the user ticked.
  function consent() { return { text: ProfileRules.CONSENT.version }; }

  // Save sheet: new, rename, re-enrol.
  function openSave(mode, profile) {
    var sheet = $('ap-m-save');
    var st = anchor.state;
    var titles = { new: '新建主播', rename: '改名', reface: '重新登记 ' + (profile ? profile.name : '') + ' 的脸' };
    var subs = { new: '正在调的美颜、美型、妆容、美体参数会存进这份档案（调色不存）', rename: '只改名字，参数和脸部登记不变',
      reface: '旧的脸部登记会被替换，参数不变' };
    var parts = sheetParts(sheet, titles[mode]);
    var state = { mode: mode, profile: profile ? profile.id : 0, started: false, seen: false };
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
    // Opening a sheet clears the previous one's state: this sheet's state comes after.
    anchor.sheet = state;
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
    // The passphrase fields keep their room while unticked: the button under them stays put.
    var fields = el('div', { className: 'passphrase-fields off' }, [first, second]);
    faces.addEventListener('change', function () {
      fields.classList.toggle('off', !faces.checked);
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
    // A batch of another profile that is not running, and a finished batch or grab of this one,
    // were read when they came: the sheet opens on what is going on now.
    var shots = anchor.shots;
    if (shots && !shots.running && (shots.profile !== profile.id || shots.done || shots.discarded)) anchor.shots = null;
    delete anchor.grabLast[profile.id];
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
    // What comes and goes scrolls in the flow box between the grab buttons and the sheet's buttons,
    // which stay at the foot of a sheet of one height.
    sheet.append(tilesBox, summary, c.node, el('div', { className: 'grab-buttons' }, grabButtons), grabMessage,
      el('div', { className: 'shot-flow' }, [progress, results, review, replaceRow]),
      el('div', { className: 'sheet-buttons' }, [primary, closeButton]));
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
        tilesBox.appendChild(el('span', { className: 'shot-tile' + (t.has ? ' has' : '') },
          [el('b', { text: t.name }), el('span', { text: t.text })]));
      });
      summary.textContent = ShotRules.summary(p, batch);
      // Out of the way while a batch is reviewed, its room kept: the grab buttons stay put.
      c.node.classList.toggle('held-off', reviewing);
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
        row.append(el('span', { className: 'shot-file', text: item.file }), el('small', { text: ShotRules.itemReason(item) }));
        if (item.notes.length) row.appendChild(el('small', { text: item.notes.join('；') }));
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
        : reviewing ? '先存好或放弃这批截图，再抓拍' : !c.box.checked ? '勾选上面的“已征得主播本人同意”后才能抓拍' : last ? last.message : '';
      closeButton.textContent = capturing ? '停止抓拍' : running ? '停止导入' : reviewing ? '不存了' : '关闭';
      closeButton.disabled = !!(batch && (batch.stopping || batch.saving));
      if (batch && batch.stopping) progress.textContent = '正在停下…';
    }
    c.box.addEventListener('change', render);
    anchor.renderShots = render;
    openSheet(sheet);
    sheet.style.display = 'flex';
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
    title: ProfileRules.douyinImportTip(''), 'data-local': '' });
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
      // A notice ends the work it reports (an enrolment, a grab): it takes the header's place too,
      // where that work's start was shown.
      if (before && incoming.noticeSeq !== before.noticeSeq && incoming.notice !== '' &&
          !ProfileRules.withdrawn(incoming, incoming.notice)) {
        ctx.hooks.status(incoming.notice);
        ctx.toast(incoming.notice);
      }
      settleHeader(incoming);
      renderCard();
    } else if (type === 'anchor.grab') {
      if (Number.isInteger(message.profile) && message.profile >= 1 && message.profile <= 9999 &&
          ProfileRules.ANGLES.some(function (a) { return a[0] === message.angle; })) {
        anchor.grabLast[message.profile] = { ok: message.ok === true,
          message: typeof message.message === 'string' ? message.message.slice(0, 200) : '' };
        // The grab is newer than a finished batch of the same profile: only its line stays.
        var done = anchor.shots;
        if (done && done.profile === message.profile && !done.running && (done.done || done.discarded)) anchor.shots = null;
        if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
      }
    } else if (type === 'profile.douyin.report') {
      renderReport(message);
    } else if (type === 'anchor.shots') {
      anchor.shots = ShotRules.apply(anchor.shots, message);
      // A batch started or finished is newer than the last grab's line.
      if (anchor.shots && anchor.shots.profile === message.profile && (message.phase === 'start' || message.phase === 'done')) {
        delete anchor.grabLast[message.profile];
      }
      // The header said the screenshots were being looked at: it follows the batch until its review.
      var header = anchor.header;
      if ((message.phase === 'item' || message.phase === 'review') && anchor.shots && header &&
          (/^正在看 .*截图…$/.test(header.text) || header.text === anchor.batchHeader)) {
        anchor.batchHeader = ShotRules.progress(anchor.shots);
        ctx.hooks.status(anchor.batchHeader);
      }
      if (anchor.shots && anchor.shotsFor && anchor.shots.profile !== anchor.shotsFor && message.phase === 'start') {
        anchor.shotsPick = 0;
      }
      if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
      renderCard();
    }
  });

  function renderReport(message) {
    var r = ProfileRules.douyinReport(message);
    report.textContent = '';
    if (r.summary) report.appendChild(el('p', { text: r.summary }));
    r.lines.forEach(function (line) { report.appendChild(el('p', { className: line.tone, text: line.text })); });
    ctx.toast(r.summary || '导入完成');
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
    dyImport.title = ProfileRules.douyinImportTip(st ? st.douyinFolder : '');
    dyImport.disabled = dyOpen.disabled = !tools;
    renderList(st, usable, inFlight);
    renderSaveProgress();
    if (anchor.shotsFor && anchor.renderShots) anchor.renderShots();
  }

  function renderList(st, usable, inFlight) {
    var key = JSON.stringify([st ? st.profiles : null, st ? st.damaged : null, st ? st.current : null, st ? st.lookHeld : null, usable, inFlight]);
    if (key === anchor.listKey) return;
    anchor.listKey = key;
    list.textContent = '';
    quick.textContent = '';
    if (!st) { count.textContent = ''; list.appendChild(el('p', { className: 'note', text: '连接后读取档案' })); return; }
    count.textContent = ProfileRules.countText(st);
    var damaged = st.damaged;
    if (!st.profiles.length && !damaged.length) list.appendChild(el('p', { className: 'note', text: '还没有档案。调好第一个主播，点“新建主播”。' }));
    var keys = ProfileRules.quickKeys(st);
    var letterOf = {};
    keys.forEach(function (k) {
      if (k.profile) letterOf[k.profile.id] = k.letter;
      var inUse = k.profile && k.profile.id === st.current;
      var again = k.profile && ProfileRules.restorable(st, k.profile.id);
      quick.appendChild(el('button', { type: 'button', 'data-local': '', text: k.letter + ' ' + (k.profile ? k.profile.name : '空'),
        title: !k.profile ? '还没有第 ' + k.n + ' 位档案' : again ? '用回 ' + k.profile.name + ' 档案里存的参数'
          : '换成 ' + k.profile.name + ' 的参数', 'aria-pressed': inUse ? 'true' : 'false',
        disabled: !k.profile || !usable || inFlight,
        on: { click: function () { if (k.profile && (!inUse || again)) apSend('profile.apply', { profile: k.profile.id }); } } }));
    });
    st.profiles.forEach(function (p) {
      var inUse = p.id === st.current;
      var again = ProfileRules.restorable(st, p.id);
      var initial = letterOf[p.id] || Array.from(p.name)[0] || '';
      list.appendChild(el('div', { className: 'ap-row' + (inUse ? ' cur' : ''), dataset: { id: String(p.id) } }, [
        el('span', { className: 'avatar', text: initial, style: 'background:' + ProfileRules.avatarColour(p.id) }),
        el('span', { className: 'ap-name', text: p.name + (p.isDefault ? ' · 默认' : '') }),
        el('span', { className: 'face-state' + (p.faces > 0 ? ' has' : ''), text: p.faces > 0 ? '已登记脸' : '还没登记脸' }),
        el('small', { text: ProfileRules.summaryText(p) }),
        el('button', { type: 'button', text: '导入截图', disabled: !usable, 'data-local': '', on: { click: function () { openShots(p); } } }),
        el('button', { type: 'button', text: again ? ProfileRules.RESTORE : inUse ? '使用中' : '切换',
          disabled: (inUse && !again) || !usable || inFlight, 'data-local': '',
          on: { click: function () { apSend('profile.apply', { profile: p.id }); } } }),
        el('button', { type: 'button', text: '⋯', 'aria-label': p.name + ' 的更多操作', disabled: !usable || inFlight, 'data-local': '',
          on: { click: function () { openMenu(p); } } })]));
    });
    damaged.forEach(function (d) {
      var row = ProfileRules.damagedRow(d);
      list.appendChild(el('div', { className: 'ap-row damaged', dataset: { damaged: String(d.id) }, title: row.title }, [
        el('span', { className: 'avatar', text: '!' }),
        el('span', { className: 'ap-name', text: row.name }),
        el('small', { text: row.text })]));
    });
  }

  // The header's text as this section reads it: a switch announcement or a notice is an event
  // text, which stays only while the situation it came in lasts (settleHeader).
  ctx.on('status', function (message) {
    var event = ProfileRules.switchText(message) || (!!anchor.state && message !== '' && message === anchor.state.notice);
    anchor.header = { text: message, event: event, who: undefined };
    if (ProfileRules.withdrawn(anchor.state, message)) settle();
  });
  function settle() {
    anchor.header = null;
    ctx.hooks.status(RequestClient.TEXT.synced);
  }
  function settleHeader(st) {
    var header = anchor.header;
    if (!header || !header.event) return;
    if (ProfileRules.headerStale(header, st)) settle();
    else if (header.who === undefined) header.who = st.who;
  }
  ctx.on('render', renderCard);
});
