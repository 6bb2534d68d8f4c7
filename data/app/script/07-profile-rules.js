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
  var RESTORE = '用回档案';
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
    out.douyinFolder = text(s.douyinFolder, 1024);
    out.damaged = (Array.isArray(s.damaged) ? s.damaged.slice(0, 128) : []).filter(function (d) {
      return d && int(d.id, 1, 9999) && typeof d.reason === 'string';
    }).map(function (d) { return { id: d.id, reason: text(d.reason, 200), file: text(d.file, 1024) }; });
    var marked = out.profiles.filter(function (p) { return p.isDefault; })[0];
    out.effectiveDefault = int(s.effectiveDefault, 0, NEUTRAL) ? s.effectiveDefault
      : marked ? marked.id : out.options.neutralDefault ? NEUTRAL : 0;
    out.current = Number.isInteger(s.current) ? s.current : 0;
    // Whether the filter still holds the current profile's saved values (false once they were changed).
    out.lookHeld = s.lookHeld !== false;
    out.who = Number.isInteger(s.who) ? s.who : 0;
    out.whoName = text(s.whoName, 64);
    out.nameState = s.nameState === 'verified' || s.nameState === 'unverified' ? s.nameState : '';
    out.recogPerSec = typeof s.recogPerSec === 'number' && isFinite(s.recogPerSec) ? s.recogPerSec : 0;
    out.confirmMs = typeof s.confirmMs === 'number' && isFinite(s.confirmMs) ? s.confirmMs : -1;
    // When the current profile went on (wall-clock milliseconds), -1 when none did.
    out.switchAtMs = Number.isSafeInteger(s.switchAtMs) && s.switchAtMs >= 0 ? s.switchAtMs : -1;
    // The stranger rule's time, at most a minute; 0 when the native side did not say.
    out.strangerDelayMs = Number.isSafeInteger(s.strangerDelayMs) && s.strangerDelayMs > 0 && s.strangerDelayMs <= 60000
      ? s.strangerDelayMs : 0;
    out.lastReason = text(s.lastReason, 40);
    out.enrollGot = Number.isInteger(s.enrollGot) ? s.enrollGot : 0;
    out.shotsBusy = int(s.shotsBusy, 1, 9999) ? s.shotsBusy : 0;
    out.shotsReady = int(s.shotsReady, 1, 9999) ? s.shotsReady : 0;
    out.grabId = int(s.grabId, 1, 9999) ? s.grabId : 0;
    out.grabAngle = ANGLE_NAMES[s.grabAngle] ? s.grabAngle : '';
    out.notice = text(s.notice, 200);
    out.noticeSeq = s.noticeSeq;
    out.group = groupOf(s.group);
    return out;
  }

  // The several-people plan (null outside it): per person, left to right, who is bound there and
  // whose settings they get.
  function groupOf(g) {
    if (!g || typeof g !== 'object' || !Array.isArray(g.people) || g.people.length > 4) return null;
    return { paused: g.paused === true, people: g.people.map(function (p) {
      p = p && typeof p === 'object' ? p : {};
      var who = int(p.who, 1, 9999) || p.who === -1 ? p.who : 0;
      var look = p.look === 'profile' || p.look === 'default' ? p.look : 'filter';
      var profile = look !== 'filter' && int(p.profile, 1, NEUTRAL) ? p.profile : 0;
      return { who: who, name: text(p.name, 64), look: profile ? look : 'filter', profile: profile,
        profileName: text(p.profileName, 64) };
    }) };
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
  function personStatus(st) {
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
      if (!st.lookHeld) return '认出 ' + name + ' · 参数已改过，不是档案里存的（点“' + RESTORE + '”换回）';
      var line = '认出 ' + name + ' · 已用她的参数';
      if (st.switchAtMs >= 0) {
        var how = st.lastReason === '自动切换' && st.confirmMs > 0 ? '，上镜后 ' + (st.confirmMs / 1000).toFixed(1) + ' 秒'
          : st.lastReason === '手动切换' ? '，手动切换' : '';
        line += '（' + hhmmss(new Date(st.switchAtMs)) + ' 换上' + how + '）';
      }
      return line;
    }
    if (st.who === -1) {
      if (keep || !def) return '没认出是谁 · 保持当前参数，调好后可以点“新建主播”';
      // A profile chosen by hand stays until someone else is recognised or the picture has no face.
      if (held) {
        var mine = profileName(st, st.current);
        return '没认出是谁 · 先用手动选的' + (mine ? ' ' + mine + ' ' : '') + '参数，认出别人或画面没脸 2 秒后照规则换';
      }
      if (!defText) return def === st.current && defName ? '没认出是谁 · 现在用的就是默认档案（' + defName + '）' : '没认出是谁';
      // The time the rule counts now, as the native side sends it, in tenths of a second.
      var delay = st.strangerDelayMs > 0 ? Math.round(st.strangerDelayMs / 100) / 10 : 2;
      return '没认出是谁 · 持续 ' + delay + ' 秒会换成' + defText;
    }
    if (st.who === -9) return '认人中…';
    if (!st.running) return '等待识别线程…';
    if (st.options.leaveToDefault && defText) return '画面里没有脸 · 约 2 秒后换成' + defText;
    if (st.current === NEUTRAL) return '画面里没有脸 · 现在用的是通用';
    return '画面里没有脸 · 保持当前参数';
  }

  // The person status while the several-people plan runs: each person slot (left and right when
  // there are two) with who is bound there and whose settings they get.
  function groupStatus(st) {
    var g = st.group;
    if (g.paused) return '画面里人太多 · 暂停按人换参数';
    if (!g.people.length) return '多人画面 · 还没认出画面里的人';
    var sides = g.people.length === 2 ? ['左边 ', '右边 '] : null;
    return g.people.map(function (p, i) {
      var who = p.who > 0 ? '认出 ' + (p.name || profileName(st, p.who) || '档案 ' + p.who) : p.who === -1 ? '没认出是谁' : '还在认人';
      var named = p.profileName || profileName(st, p.profile) || '档案 ' + p.profile;
      var look = p.look === 'profile' ? (p.profile === p.who ? '已用 TA 的参数' : '已用 ' + named + ' 的参数')
        : p.look === 'default' ? '用默认档案（' + named + '）' : '保持当前参数';
      return (sides ? sides[i] : g.people.length > 2 ? '第 ' + (i + 1) + ' 位 ' : '') + who + ' · ' + look;
    }).join('；');
  }

  // The status line: {text, tone}.
  function statusLine(st, editable, batch) {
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
    if (st.group) return { text: groupStatus(st), tone: '' };
    if (st.paused) return { text: '画面里不是单人 · 暂停认人', tone: '' };
    return { text: personStatus(st), tone: '' };
  }

  // The profile every person of the several-people plan gets (0 when they differ, nobody is placed
  // or the plan waits): a slot on the filter's own settings gets the current profile while the
  // filter holds its values.
  function groupProfile(st) {
    var g = st.group;
    if (g.paused || !g.people.length) return 0;
    var ids = g.people.map(function (p) { return p.look !== 'filter' ? p.profile : st.lookHeld ? st.current : 0; });
    return ids.every(function (id) { return id === ids[0]; }) ? ids[0] : 0;
  }

  // The pill "现在用：…" (empty when it must not name anyone); it names the profile whose look the
  // picture shows, and says so when the filter's values were changed after it went on.
  function currentPill(st) {
    if (!st || !st.current) return '';
    var id = st.current;
    if (st.group) {
      id = groupProfile(st);
      if (!id) return '';
    } else if (uncertain(st) && id !== NEUTRAL) {
      return '';
    }
    var name = profileName(st, id);
    if (!name) return '';
    return '现在用：' + name + (id === st.current && !st.lookHeld ? '（参数已改过）' : '');
  }
  // Whether the current profile's row offers to put its saved values back on.
  function restorable(st, id) { return !!st && id === st.current && !st.lookHeld; }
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

  // A switch announcement: it reports where the picture's look came from.
  function switchText(message) { return message.indexOf('已换成 ') === 0 || message === '已换档案'; }
  // Whether the header's event text (a switch announcement or a notice of finished work) no longer
  // says what is true: it names the current profile as switched-to while who is on screen is
  // uncertain, or the person on screen is another than when it came. header: {text, event, who}
  // with who undefined until the first state after the text.
  function headerStale(header, st) {
    if (!header || !header.event || !st) return false;
    if (withdrawn(st, header.text)) return true;
    return header.who !== undefined && header.who !== st.who;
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

  // The count beside the card's title: readable profiles, and damaged ones when there are any.
  function countText(st) {
    var damaged = st.damaged.length;
    return '· ' + st.profiles.length + ' 位' + (damaged ? ' · ' + damaged + ' 份损坏' : '');
  }
  // The row of a profile whose file cannot be read: its number, the reason, and that nothing was changed.
  function damagedRow(d) {
    return { name: '档案 ' + d.id + ' 已损坏', text: '读不了：' + d.reason + ' · 文件原样留着，没有改动',
      title: d.file + '\n可以用“恢复备份”把这位主播导回来；确定不要了，再删掉这个文件所在的文件夹' };
  }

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

  // The lines of a Douyin import report, each a whole sentence: per file what was made (or why
  // nothing was), then what it left out and its notes, each on a line of its own.
  function douyinReport(r) {
    var lines = [];
    (Array.isArray(r.files) ? r.files : []).forEach(function (f) {
      if (!f || typeof f !== 'object') return;
      var file = text(f.file, 260) || '（没有名字的文件）';
      var created = (Array.isArray(f.created) ? f.created : []).filter(function (n) { return typeof n === 'string' && n; });
      var error = text(f.error, 300);
      var line;
      if (created.length) line = { text: file + '：建好了 ' + created.length + ' 位主播（' + created.join('、') + '）', tone: 'good' };
      else if (error) line = { text: file + ' 没导入：' + error, tone: 'bad' };
      else line = { text: file + ' 里没有新建主播', tone: '' };
      lines.push(line);
      (Array.isArray(f.skipped) ? f.skipped : []).concat(Array.isArray(f.notes) ? f.notes : []).forEach(function (n) {
        if (typeof n === 'string' && n) lines.push({ text: '· ' + n.slice(0, 300), tone: 'sub' });
      });
    });
    return { summary: text(r.summary, 300), lines: lines };
  }

  // The Douyin import button's tip: the folder the native side named, else where it is looked for.
  function douyinImportTip(folder) {
    var where = typeof folder === 'string' && folder ? '“' + folder + '”' : '文档文件夹下的“Orvane/抖音美颜导入”';
    return '把' + where + '里的直播伴侣文件全部导入，每套模板建一位主播';
  }

  return { NEUTRAL: NEUTRAL, RESTORE: RESTORE, restorable: restorable, douyinReport: douyinReport, douyinImportTip: douyinImportTip, CONSENT: CONSENT, ANGLES: ANGLES, normalise: normalise, profileName: profileName,
    uncertain: uncertain, personStatus: personStatus, groupStatus: groupStatus, statusLine: statusLine, currentPill: currentPill, withdrawn: withdrawn, switchText: switchText, headerStale: headerStale,
    quickKeys: quickKeys, summaryText: summaryText, avatarColour: avatarColour, countText: countText, damagedRow: damagedRow, optionsWith: optionsWith,
    nameProblem: nameProblem, passphraseProblem: passphraseProblem, droppedFaces: droppedFaces };
}());
