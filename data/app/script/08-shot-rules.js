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

  // The angle tiles of a profile with the ticked shots of the batch: each angle's name and its state.
  function tiles(profile, batch) {
    // A saved or dropped batch ticks nothing any more: what it saved is in the stored counts.
    var ticked = batch && !batch.done && !batch.discarded ? kept(batch).items : [];
    return ProfileRules.ANGLES.map(function (a) {
      var n = ticked.filter(function (i) { return i.angle === a[0]; }).length;
      var stored = profile.angles ? profile.angles[a[0]] : 0;
      var label = profile.angles ? (stored > 0 ? '已登记' + (n ? ' · 这次 ' + n + ' 张' : '') : n ? '这次 ' + n + ' 张' : '还缺')
        : n ? '这次 ' + n + ' 张' : '还没有';
      return { key: a[0], name: a[1], has: stored + n > 0, text: label };
    });
  }
  // One sentence naming every angle once, in the state it is in (stored or ticked now: 有了;
  // neither: 还缺). Faces stored without their angles name only what this batch ticks.
  function summary(profile, batch) {
    var head = profile.faces > 0 ? '已登记 ' + profile.faces + ' 张脸' : '还没登记脸';
    var all = tiles(profile, batch);
    var have = all.filter(function (t) { return t.has; }).map(function (t) { return t.name; });
    var missing = all.filter(function (t) { return !t.has; }).map(function (t) { return t.name; });
    if (!profile.angles) {
      return head + (profile.faces > 0 ? '，之前登记的分不出角度' : '') +
        (have.length ? '；这次勾着' + have.join('、') : '');
    }
    if (!missing.length) return head + '：' + have.join('、') + '都有了';
    if (!have.length) return head + '：' + missing.join('、') + '都还缺';
    return head + '：' + have.join('、') + '有了，还缺' + missing.join('、');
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
      if (!batch.stopping && batch.items.length >= batch.total) return '看完 ' + batch.total + ' 张，正在核对这组…';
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
