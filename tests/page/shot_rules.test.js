// Screenshot enrolment: the batch built from pushes, its texts and the save request.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');

const { ShotRules: S, ProfileRules: R } = page;

function batchOf(pushes) { return pushes.reduce((b, p) => S.apply(b, p), null); }
const item = (extra) => ({ phase: 'item', profile: 4, ok: true, verdict: 'ok', angle: 'front', file: 'a.png', ...extra });

test('a batch starts, collects items up to its total, and ignores other profiles', () => {
  const b = batchOf([{ phase: 'start', profile: 4, total: 2 }, item(), item({ profile: 5 }),
    item({ ok: false, verdict: 'mystery', file: '' }), item()]);
  assert.equal(b.items.length, 2);
  assert.equal(b.items[1].verdict, 'failed', 'an unknown verdict counts as failed');
  assert.equal(b.items[1].file, '（没有名字）');
  assert.equal(b.items[1].keep, false);
  assert.equal(S.apply(null, { phase: 'start', profile: 4, total: 25 }), null);
  assert.equal(S.progress(b), '看完 2 张，正在核对这组…', 'every shot looked at: no shot is still being looked at');
  assert.equal(S.progress(batchOf([{ phase: 'start', profile: 4, total: 2 }, item()])), '正在看第 2 / 2 张…');
});

test('review unticks usable suspects; progress and warnings follow the ticks', () => {
  const b = batchOf([{ phase: 'start', profile: 4, total: 4 }, item(), item({ angle: 'left' }), item({ ok: false, verdict: 'blur' }),
    item(), { phase: 'review', profile: 4, suspects: [1, 2], canSave: true, seen: 4, usable: 3 }]);
  assert.deepEqual(b.items.map((i) => i.keep), [true, false, false, true]);
  assert.equal(b.items[2].suspect, false, 'only usable items can be suspects');
  assert.equal(S.itemReason(b.items[1]), '左侧 · 和这组其他几张不太像，请确认是不是本人，是就勾上');
  assert.equal(S.itemReason(b.items[2]), '太糊：等她站稳、对好焦再截');
  assert.equal(S.progress(b), '看了 4 张：能用 3 张，不能用 1 张。勾着 2 张，点“存进档案”才会存');
  const profile = { id: 4, faces: 0, angles: null };
  assert.deepEqual(S.warnings(profile, b, false), ['截图太少，认人不稳：现在勾着 2 张、正脸 2 张。建议至少 3 张、其中正脸 2 张，再补几张更稳']);
  assert.deepEqual(S.saveRequest(profile, b, false), { profile: 4, skip: [1], replace: false, dropOld: 0 });
});

test('sixty stored faces and ten new ones warn that six old ones go', () => {
  const pushes = [{ phase: 'start', profile: 4, total: 10 }];
  for (let i = 0; i < 10; i++) pushes.push(item());
  pushes.push({ phase: 'review', profile: 4, canSave: true, seen: 10, usable: 10 });
  const b = batchOf(pushes);
  const profile = { id: 4, faces: 60, angles: { front: 60, left: 0, right: 0, up: 0, down: 0 } };
  assert.match(S.warnings(profile, b, false)[0], /换掉她原来登记的 6 张/);
  assert.deepEqual(S.warnings(profile, b, true), []);
  assert.equal(S.saveRequest(profile, b, false).dropOld, 6);
  assert.equal(S.saveRequest(profile, b, true).dropOld, 0);
  assert.equal(R.droppedFaces(60, 10, false), 6);
});

test('angle tiles and the summary name every angle once, in its state', () => {
  const b = batchOf([{ phase: 'start', profile: 4, total: 2 }, item({ angle: 'up' }), item({ angle: 'front' })]);
  const known = { id: 4, faces: 5, angles: { front: 5, left: 0, right: 0, up: 0, down: 0 } };
  assert.deepEqual(S.tiles(known, b).map((t) => t.text), ['已登记 · 这次 1 张', '还缺', '还缺', '这次 1 张', '还缺']);
  assert.equal(S.summary(known, b), '已登记 5 张脸：正脸、抬头有了，还缺左侧、右侧、低头');
  assert.equal(S.summary(known, null), '已登记 5 张脸：正脸有了，还缺左侧、右侧、抬头、低头');
  const none = { id: 4, faces: 0, angles: { front: 0, left: 0, right: 0, up: 0, down: 0 } };
  assert.equal(S.summary(none, null), '还没登记脸：正脸、左侧、右侧、抬头、低头都还缺');
  const full = { id: 4, faces: 9, angles: { front: 5, left: 1, right: 1, up: 1, down: 1 } };
  assert.equal(S.summary(full, null), '已登记 9 张脸：正脸、左侧、右侧、抬头、低头都有了');
  for (const [profile, batch] of [[known, b], [known, null], [none, null], [full, null]]) {
    const text = S.summary(profile, batch);
    for (const [, name] of R.ANGLES) assert.equal(text.split(name).length - 1, 1, `${name} once in ${text}`);
  }
  const unknown = { id: 4, faces: 5, angles: null };
  assert.deepEqual(S.tiles(unknown, b).map((t) => t.text), ['这次 1 张', '还没有', '还没有', '这次 1 张', '还没有']);
  assert.equal(S.summary(unknown, null), '已登记 5 张脸，之前登记的分不出角度');
  assert.equal(S.summary(unknown, b), '已登记 5 张脸，之前登记的分不出角度；这次勾着正脸、抬头');
});

test('done and discarded end the batch with their texts', () => {
  const start = batchOf([{ phase: 'start', profile: 4, total: 1 }, item()]);
  assert.equal(S.progress(S.apply(start, { phase: 'done', profile: 4, ok: true })), '已存进档案');
  assert.equal(S.progress(S.apply(start, { phase: 'discarded', profile: 4 })), '这批截图没存');
  const known = { id: 4, faces: 5, angles: { front: 5, left: 0, right: 0, up: 0, down: 0 } };
  for (const end of [{ phase: 'done', profile: 4, ok: true }, { phase: 'discarded', profile: 4 }]) {
    assert.ok(S.tiles(known, S.apply(start, end)).every((t) => t.text.indexOf('这次') < 0), end.phase + ': nothing ticked any more');
  }
});
