// The scheme page, the settings page, the update notice, the live-mode bar and the render hints.
PageSections.push(function settingsPages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var FAILED = '没有完成，请再试一次';
  var NOTE = '保存在这台电脑 · 套用不改 OBS 场景';
  var UNFINISHED = { 'scheme.save': '另存没有完成', 'scheme.load': '套用没有完成', 'scheme.import': '导入没有完成',
    'scheme.export': '导出没有完成' };
  // The native side answers these once their file dialog closes, however long that takes.
  var DIALOG_TYPES = ['scheme.import', 'scheme.export'];
  // A reply's message is shown up to this many characters: room for the longest path a folder can
  // have (4096 bytes) after the sentence that names it.
  var MESSAGE_MAX = 4200;
  var SUCCESS = { 'scheme.save': '已另存为新方案', 'scheme.load': '已套用', 'scheme.import': '已导入并套用',
    'scheme.export': '已导出成文件' };
  var pending = null; // {type, button, schemeId, id}
  var currentName = '';
  var heldLook = null; // the filter's state right after the current scheme was applied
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
  // The name's message keeps its room: the save buttons under it stay where the click was.
  var nameMessage = el('p', { id: 'v20-name-msg', className: 'field-message held-message' });
  var saveButton = el('button', { type: 'button', id: 'customer-save', text: '另存为新方案' });
  var exportButton = el('button', { type: 'button', id: 'export-design', text: '导出成文件', title: '把当前参数导出成文件，名字取上面的方案名字' });
  var search = el('input', { type: 'search', id: 'v20-search', 'aria-label': '搜索方案', 'data-local': '' });
  var searchBox = el('div', { id: 'v20-search-box', hidden: true }, [search]);
  var list = el('div', { id: 'scheme-list', className: 'scheme-list' });
  var noResult = el('p', { id: 'v20-nores', hidden: true });
  // The page's note line, which a refused scheme operation takes over with its reason in red, in
  // the line under the buttons the user just used (the same line, so nothing below moves).
  var schemeNote = el('p', { id: 'scheme-note', className: 'note', text: NOTE });
  $('page-customers').append(
    el('h3', {}, [document.createTextNode('我的方案 '), count, importButton]),
    // The offline warning takes the note's line, which keeps one height: the cards below stay put.
    el('div', { className: 'scheme-note-row' }, [schemeNote, offline]),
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
  function showRefusal(text) {
    schemeNote.textContent = text || NOTE;
    schemeNote.className = text ? 'note field-message' : 'note';
    if (text) schemeNote.setAttribute('role', 'alert'); else schemeNote.removeAttribute('role');
  }
  function startScheme(type, fields, button, schemeId) {
    if (pending) return;
    if (!client.enqueue(type, fields)) return;
    showRefusal('');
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
      // An export says where the file went.
      ctx.toast(done.type === 'scheme.export' && message ? message : SUCCESS[done.type]);
    } else {
      showRefusal(UNFINISHED[done.type] + '：' + (message || FAILED));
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
  // A sent request is known by its id, also when an outside change took the client's wait off it
  // while its file dialog was open; one not yet sent by its type.
  ctx.on('schemeSettle', function (reply, answeredType) {
    if (!pending || (pending.id !== null ? reply.id !== pending.id : answeredType !== pending.type)) return;
    // Whole: an export's message ends in the file's path, which may be as long as a path can be.
    settle(reply.status === 'ok', typeof reply.message === 'string' ? reply.message.slice(0, MESSAGE_MAX) : '');
  });
  ctx.on('schemeName', function (name) {
    currentName = name;
    nameField.value = name;
    heldLook = StudioState.copy(client.nativeState);
  });
  // The current scheme is in use while the filter still holds what applying it gave (全部还原 or
  // an edit ends that; undoing back to it brings it back).
  function schemeHeld() {
    return currentName !== '' && StudioState.sameLook(heldLook, client.nativeState);
  }
  // A pending operation whose request is neither queued nor awaited any more was lost.
  function checkLost() {
    if (!pending) return;
    var queued = client.queue.some(function (item) { return item.type === pending.type; });
    var waiting = client.inFlight && client.inFlight.type === pending.type;
    var dialogOpen = pending.id !== null && DIALOG_TYPES.indexOf(pending.type) >= 0 && client.editable();
    if (!queued && !waiting && !dialogOpen) settle(false, '');
  }

  function namedRequest(type, button) {
    var name = nameField.value.trim();
    if (!NoticeRules.validSchemeName(name)) {
      nameField.classList.add('bad');
      shake(nameField);
      nameMessage.textContent = '名字请写 1–80 个字，不能有换行这类控制字符。';
      nameField.focus();
      return;
    }
    startScheme(type, { name: name }, button);
  }
  nameField.addEventListener('input', function () { nameField.classList.remove('bad'); nameMessage.textContent = ''; });
  nameField.addEventListener('keydown', function (event) {
    if (event.key === 'Enter' && !event.isComposing) { event.preventDefault(); saveButton.click(); }
  });
  saveButton.addEventListener('click', function () { namedRequest('scheme.save', saveButton); });
  exportButton.addEventListener('click', function () { namedRequest('scheme.export', exportButton); });
  importButton.addEventListener('click', function () { startScheme('scheme.import', {}, importButton); });
  retry.addEventListener('click', function () { client.retryReady(); });
  // The hint of a refused scheme operation leads to its reason on this page.
  $('scheme-state').addEventListener('click', function () {
    if ($('scheme-state').getAttribute('role') === 'button' && schemeNote.getAttribute('role') === 'alert')
      ctx.showPage('customers');
  });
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
    var held = schemeHeld();
    var key = JSON.stringify([entries, currentName, held, entries.length ? null : editable, client.nativeState !== null]);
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
        var current = held && entry.name === currentName;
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
  var obsPath = el('span', { id: 'settings-obs-path', className: 'settings-place', text: '等待原生读取当前 OBS 路径',
    title: '重新运行安装器可选其他 OBS' });
  var pluginFolder = el('span', { id: 'settings-plugin-folder', className: 'settings-place', hidden: true });
  var schemeFolder = el('span', { id: 'settings-scheme-folder', className: 'settings-place', hidden: true });
  settings.prepend(el('h2', { text: '设置' }), el('div', { className: 'settings-card' }, [el('h3', { text: '帮助与反馈' }), diagnostics]));
  settings.append(el('div', { className: 'settings-card' }, [el('h3', { text: '方案与 OBS' }), obsPath,
    pluginFolder, schemeFolder,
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
  // Each place with what it is: the OBS that runs this panel, where the plug-in was loaded from and
  // where the saved schemes are kept.
  function showPlace(node, label, path) {
    node.hidden = !path;
    node.textContent = '';
    if (path) node.append(el('span', { className: 'place-label', text: label }), el('span', { className: 'place-path', text: path }));
  }
  ctx.on('obsPath', function (path, places) {
    places = places || {};
    if (places.obs_program) showPlace(obsPath, '当前 OBS 程序：', places.obs_program);
    else showPlace(obsPath, 'OBS 安装位置：', path);
    obsPath.hidden = false;
    if (!path && !places.obs_program) obsPath.textContent = '没能读到当前 OBS 的位置';
    showPlace(pluginFolder, '插件文件夹：', places.plugin_folder);
    showPlace(schemeFolder, '方案文件夹：', places.scheme_folder);
  });

  // Update notice: a chip in the caption bar, its notes and buttons opening from it.
  var noticeBar = $('software-notice');
  var noticeChip = $('notice-chip');
  noticeChip.addEventListener('click', function () { noticeBar.hidden = !notice || !noticeBar.hidden; });
  var noticeTitle = el('strong', { id: 'notice-title' });
  var noticeNotes = el('p', { id: 'notice-notes' });
  var openButton = el('button', { type: 'button', id: 'notice-open', text: '下载更新' });
  var dismissButton = el('button', { type: 'button', id: 'notice-dismiss', text: '稍后' });
  // The notes open last, under the buttons, which stay where they are.
  noticeBar.append(noticeTitle, el('p', { text: '下载后，结束直播并退出 OBS 再安装。' }), openButton, dismissButton,
    el('details', {}, [el('summary', { text: '查看更新说明' }), noticeNotes]));
  openButton.addEventListener('click', function () { if (notice) client.enqueue('notice.open', { notice_id: notice.id }); });
  dismissButton.addEventListener('click', function () {
    if (notice) client.enqueue('notice.dismiss', { notice_id: notice.id });
    noticeBar.hidden = true;
  });
  function showNotice(value) {
    notice = NoticeRules.updateNotice(value);
    if (!notice) noticeBar.hidden = true;
    noticeChip.hidden = !notice;
    noticeChip.textContent = notice ? '新版本 ' + notice.version + ' 可更新' : '';
    noticeTitle.textContent = notice ? '新版本 ' + notice.version + ' 可更新' : '';
    noticeNotes.textContent = notice ? notice.notes : '';
  }
  ctx.on('updateNotice', showNotice);

  // Live-mode bar. The settings page hides it through the shell's settings mode, which every page
  // switch sets; nothing else hides it, so it is back as soon as the settings page is left.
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
  // The recognition line keeps its room while it has nothing to say: the controls below stay put.
  var recognition = el('p', { id: 'recognition-state', className: 'held-line' });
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
    recognition.textContent = line;
    recognition.title = line;
    recognition.classList.toggle('slow', line.indexOf('较慢') >= 0);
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
    schemeNote.hidden = !offline.hidden;
    retry.disabled = !client.canRetry();
  });
  showNotice(null);
  renderLive();
});
