// The page's request client against a scripted native side with fake timers.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, makeClient, snapshot, connected } = require('./page_harness.js');

const { StudioState, RequestClient } = page;

test('start sends "ready" first and a reply to it connects the page', () => {
  const { client, sent, seen } = makeClient();
  assert.equal(client.editable(), false);
  client.start();
  assert.deepEqual(sent, [{ protocol: 1, id: 1, type: 'ready', revision: 0 }]);
  assert.equal(seen.status[0], '等待原生连接 · 只读');
  client.receive(snapshot(1, 4, { canUndo: true }));
  assert.equal(client.connection, 'connected');
  assert.equal(client.revision, 4);
  assert.equal(client.canUndo, true);
  assert.equal(seen.status.at(-1), '原生参数已同步');
  assert.equal(seen.schemeState.at(-1), '原生参数已同步');
});

test('without a transport the page stays neutral and read-only and refuses even window requests', () => {
  const { client, sent } = makeClient({}, { transport: false });
  assert.equal(client.start(), false);
  assert.equal(client.enqueue('window.close'), false);
  assert.equal(client.edit({ values: { a: 1 } }), false);
  assert.deepEqual(client.state, StudioState.neutral());
  assert.deepEqual(sent, []);
});

test('requests outside the allowed set, and edits while read-only, are refused before queueing', () => {
  const { client, sent } = makeClient();
  client.start();
  sent.length = 0;
  assert.equal(client.enqueue('shell.run', {}), false);
  assert.equal(client.enqueue('undo', {}), false, 'not editable while awaiting');
  assert.equal(client.enqueue('window.minimize', {}), true, 'window requests pass while read-only');
  assert.deepEqual(sent, [], 'nothing goes out while "ready" is in flight');
  client.receive(snapshot(1, 1));
  assert.deepEqual(sent.map((m) => m.type), ['window.minimize']);
});

test('a 65th queued request is refused with the toast and nothing else changes', () => {
  const { client, sent, seen } = connected();
  client.enqueue('undo', {});
  for (let i = 0; i < RequestClient.QUEUE_LIMIT; i++) assert.equal(client.enqueue('select', { target: 'band' + (i % 16) }), true);
  const before = JSON.stringify(client.queue);
  assert.equal(client.enqueue('redo', {}), false);
  assert.deepEqual(seen.toast, ['正在等待原生响应，请稍后再试。']);
  assert.equal(JSON.stringify(client.queue), before);
  assert.equal(sent.length, 1);
});

test('the tail coalesces glass, hold and drag updates', () => {
  const { client } = connected();
  client.enqueue('undo', {});
  client.enqueue('window.glass', { percent: 10 });
  client.enqueue('window.glass', { percent: 20 });
  client.enqueue('preview.hold', { mode: 'original' });
  client.enqueue('preview.hold', { mode: 'split' });
  assert.deepEqual(client.queue.map((q) => [q.type, q.fields]),
    [['window.glass', { percent: 20 }], ['preview.hold', { mode: 'split' }]]);
});

test('a drag is one "begin", at most one queued "update" carrying the whole drag, and one "end"', () => {
  const { client, sent } = connected();
  client.enqueue('undo', {}); // keeps the queue from draining while dragging
  assert.equal(client.startGesture(), true);
  assert.equal(client.startGesture(), false, 'one gesture at a time');
  client.updateGesture({ values: { band0_hue: 5 } });
  client.updateGesture({ values: { band0_sat: 7 } });
  client.updateGesture({ values: { band0_hue: 9 } });
  assert.deepEqual(client.queue.map((q) => q.phase), ['begin', 'update']);
  assert.deepEqual(client.queue[1].patch, { values: { band0_hue: 9, band0_sat: 7 } });
  assert.equal(client.value('band0_hue', 0), 9);
  client.endGesture();
  assert.deepEqual(client.queue.map((q) => q.phase), ['begin', 'end']);
  // The native side sees the confirmed state with the whole drag applied.
  client.receive(snapshot(2, 2));
  client.receive(snapshot(3, 3));
  const end = sent.at(-1);
  assert.equal(end.phase, 'end');
  assert.equal(end.state.values.band0_hue, 9);
  assert.equal(end.state.values.band0_sat, 7);
});

test('a cancelled pointer sends an "end" that restores the values before the drag', () => {
  const { client, sent } = connected();
  client.receive(snapshot(0, 2, { state: { ...StudioState.neutral(), values: { band1_hue: 3 } } }));
  client.startGesture();
  client.updateGesture({ values: { band1_hue: 40 } });
  client.endGesture(true);
  while (client.inFlight) client.receive(snapshot(client.inFlight.id, client.revision + 1,
    { state: { ...StudioState.neutral(), values: { band1_hue: 3 } } }));
  const end = sent.find((m) => m.phase === 'end');
  assert.equal(end.state.values.band1_hue, 3);
  assert.equal(client.state.values.band1_hue, 3);
});

test('single edits that change nothing are not sent; others show at once', () => {
  const { client, sent } = connected();
  assert.equal(client.edit({ fields: { global: 100 } }), false);
  assert.equal(client.edit({ fields: { global: 60 } }), true);
  assert.equal(client.state.global, 60);
  assert.equal(sent.at(-1).state.global, 60);
  assert.equal(sent.at(-1).phase, 'single');
  assert.equal(client.nativeState.global, 100, 'the confirmed state waits for the reply');
});

test('replies: lower revisions and late answers are ignored, but profile sheets still see them', () => {
  const seenByProfiles = [];
  const { client } = connected({ profileSeesReply: (r) => seenByProfiles.push(r.id) });
  client.receive(snapshot(0, 5));
  client.enqueue('undo', {});
  const id = client.inFlight.id;
  client.receive(snapshot(id, 3));
  assert.equal(client.inFlight.id, id, 'a lower revision does not end the wait');
  client.receive(snapshot(1, 5));
  assert.equal(client.inFlight.id, id, 'a late "ok" for an earlier id at the same revision is ignored');
  client.receive(snapshot(id, 6));
  assert.equal(client.inFlight, null);
  assert.deepEqual(seenByProfiles.slice(-3), [id, 1, id]);
});

test('"rejected" rolls the display back and says so unless the reply carries a message', () => {
  for (const [message, expected] of [[undefined, '原生拒绝修改，已恢复参数'], ['数值超出范围', '数值超出范围']]) {
    const { client, seen } = connected();
    client.edit({ values: { a: 1 } });
    client.enqueue('redo', {});
    client.receive(snapshot(client.inFlight.id, 2, { status: 'rejected', message }));
    assert.equal(client.state.values.a, undefined);
    assert.deepEqual(client.queue, [], 'a failed reply empties the queue');
    assert.equal(client.connection, 'connected');
    assert.equal(seen.status.at(-1), expected);
    assert.equal(seen.schemeState.at(-1), '操作未完成 · 查看提示');
  }
});

test('"blocked" makes the page read-only until a retry is answered "ok"', () => {
  const { client, sent, seen } = connected();
  client.enqueue('undo', {});
  client.receive(snapshot(client.inFlight.id, 2, { status: 'blocked' }));
  assert.equal(client.connection, 'blocked');
  assert.equal(client.editable(), false);
  assert.equal(seen.status.at(-1), '原生连接尚未恢复 · 只读');
  assert.equal(seen.schemeState.at(-1), '不可操作');
  client.receive(snapshot(0, 3, { status: 'rejected' }));
  assert.equal(client.connection, 'blocked', 'a rejection does not lift the block');
  assert.equal(client.retryReady(), true);
  assert.equal(client.connection, 'awaiting');
  assert.equal(sent.at(-1).type, 'ready');
  assert.equal(client.retryReady(), false, 'no retry while one is in flight');
  client.receive(snapshot(sent.at(-1).id, 4));
  assert.equal(client.connection, 'connected');
});

test('failures disconnect with their own status text and keep the confirmed state on screen', () => {
  const cases = [
    ['malformed snapshot', (r) => r.client.receive({ ...snapshot(2, 2), revision: -1 }), '原生状态格式错误 · 只读'],
    ['unreadable text', (r) => r.client.receive('{oops'), '原生消息无法读取 · 只读'],
    ['message error', (r) => r.client.messageError(), '原生桥消息中断 · 只读'],
    ['time-out', (r) => { r.client.enqueue('undo', {}); r.timers.advance(12000); }, '原生响应超时 · 只读'],
    ['post failure', (r) => {
      r.channel.failPost = true;
      r.client.enqueue('undo', {});
      r.client.receive(snapshot(r.client.inFlight.id, 3, { state: { ...StudioState.neutral(), global: 70 } }));
    }, '原生桥已断开 · 只读'],
  ];
  for (const [name, act, text] of cases) {
    const rig = connected();
    rig.client.receive(snapshot(0, 2, { state: { ...StudioState.neutral(), global: 70 } }));
    rig.client.edit({ fields: { global: 20 } });
    act(rig);
    assert.equal(rig.client.connection, 'disconnected', name);
    assert.equal(rig.seen.status.at(-1), text, name);
    assert.equal(rig.seen.schemeState.at(-1), '原生桥不可操作', name);
    assert.equal(rig.client.state.global, 70, name);
    assert.equal(rig.client.inFlight, null, name);
    assert.deepEqual(rig.client.queue, [], name);
  }
});

test('the reply timer is 600 s for requests that open a file dialog and 12 s otherwise', () => {
  for (const type of ['profile.export', 'profile.import', 'profile.shots', 'scheme.import', 'scheme.export',
    'diagnostics.export']) {
    const rig = connected();
    rig.client.enqueue(type, type === 'scheme.export' ? { name: '暖色' } : {});
    rig.timers.advance(599999);
    assert.equal(rig.client.connection, 'connected', type);
    rig.timers.advance(1);
    assert.equal(rig.client.connection, 'disconnected', type);
  }
  const rig = connected();
  rig.client.enqueue('scheme.list', {});
  rig.timers.advance(12000);
  assert.equal(rig.client.connection, 'disconnected');
});

test('a scheme import refused after a long look in the file dialog leaves the page live', () => {
  const rig = connected();
  rig.client.enqueue('scheme.import', {});
  const request = rig.sent.pop();
  rig.timers.advance(45000); // the streamer looks for the file
  rig.client.receive(snapshot(request.id, 1, { status: 'rejected', message: '保护方案认证失败' }));
  assert.equal(rig.client.connection, 'connected');
  assert.equal(rig.client.editable(), true);
  assert.equal(rig.seen.status.at(-1), '保护方案认证失败');
  assert.equal(rig.client.enqueue('undo', {}), true, 'the next request goes out');
});

test('a refused request keeps its reason for the hint until a request finishes', () => {
  const rig = connected();
  rig.client.enqueue('scheme.import', {});
  const request = rig.sent.pop();
  rig.client.receive(snapshot(request.id, 1, { status: 'rejected', message: '加密方案认证失败，文件可能已损坏或被修改' }));
  assert.deepEqual(rig.client.refusal, { type: 'scheme.import', message: '加密方案认证失败，文件可能已损坏或被修改' });
  rig.client.enqueue('undo', {});
  rig.client.receive(snapshot(rig.sent.pop().id, 2));
  assert.equal(rig.client.refusal, null);
});

test('ids are never reused, not even across reconnections', () => {
  const { client, sent, timers } = connected();
  client.enqueue('undo', {});
  timers.advance(12000);
  client.retryReady();
  client.receive(snapshot(sent.at(-1).id, 2));
  client.enqueue('redo', {});
  assert.deepEqual(sent.map((m) => m.id), [2, 3, 4], 'the first id went to "ready"');
});

test('a backup passphrase leaves no copy in the in-flight record or the queue', () => {
  const { client, sent } = connected();
  client.enqueue('profile.export', { id: 'p1', passphrase: 'geheim-123' });
  assert.equal(sent.at(-1).passphrase, 'geheim-123');
  assert.doesNotMatch(JSON.stringify(client.inFlight), /geheim/);
  assert.doesNotMatch(JSON.stringify(client.queue), /geheim/);
});

test('a reply adopts window state, names, scheme entries and the scheme name after a save', () => {
  const names = [];
  const { client } = connected({ schemeName: (n) => names.push(n), identity: (s, f) => names.push(s + '/' + f) });
  client.enqueue('scheme.save', { name: '暖色' });
  const schemes = [{ id: 'a', name: '甲' }, { id: 2, name: '坏' }, { id: 'c', name: '<b>丙</b>' }];
  client.receive(snapshot(client.inFlight.id, 2, { window: { pinned: true, maximized: 1, glassPercent: 101 },
    schemeNameApplied: true, currentSchemeName: '暖色', schemes, identity: {} }));
  assert.deepEqual(client.windowState, { pinned: true, maximized: false, glassPercent: 38 });
  assert.deepEqual(client.schemeEntries.map((e) => e.id), ['a', 'c']);
  assert.deepEqual(names.slice(-2), ['暖色', '来源不可用/调色滤镜']);
});

test('pushes and frames never touch the request client', () => {
  const pushes = [];
  const { client } = connected({ push: (type) => pushes.push(type) });
  client.enqueue('undo', {});
  const waiting = client.inFlight;
  client.receive({ protocol: 1, type: 'live.status', live: true });
  client.receive({ protocol: 2, type: 'update.notice' });
  client.receive({ protocol: 1, type: 'frame', epoch: 3, width: 10, height: 10, turns: 0, url: 'data:image/PNG;base64,AA' });
  assert.deepEqual(pushes, ['live.status']);
  assert.equal(client.inFlight, waiting);
  assert.equal(client.frame.epoch, 3);
  client.receive({ type: 'frame', epoch: 2, width: 10, height: 10, turns: 0, url: 'data:image/png;base64,AA' });
  assert.equal(client.frame.epoch, 3, 'an older frame is ignored');
  client.receive({ type: 'frame', epoch: 4, width: 10, height: 10, turns: 0, url: 'data:text/html;base64,AA' });
  assert.equal(client.frame.epoch, 3, 'only images are accepted');
});

test('validateState refuses each malformed field', () => {
  const bad = {
    'three samples': (s) => { s.samples = [null, null, null]; },
    'short colour': (s) => { s.samples[0] = '#FFF'; },
    'unknown target': (s) => { s.selected = 'band16'; },
    'string switch': (s) => { s.enabled = 'true'; },
    'global above 100': (s) => { s.global = 101; },
    'unknown style': (s) => { s.style = 'hot'; },
    'long refine text': (s) => { s.faceRefine = 'x'.repeat(16385); },
    'non-number value': (s) => { s.values.a = '1'; },
    'infinite value': (s) => { s.values.a = Infinity; },
    'too many values': (s) => { for (let i = 0; i < 513; i++) s.values['k' + i] = i; },
    'curve without end': (s) => { s.curves.R = [[0, 0], [0.5, 1]]; },
    'curve not rising': (s) => { s.curves.G = [[0, 0], [0.5, 0.5], [0.5, 0.6], [1, 1]]; },
    'missing curve': (s) => { delete s.curves.L; },
    'curve outside 0..1': (s) => { s.curves.B = [[0, -0.1], [1, 1]]; },
  };
  assert.equal(StudioState.validate(StudioState.neutral()), true);
  for (const [name, spoil] of Object.entries(bad)) {
    const s = StudioState.neutral();
    spoil(s);
    assert.equal(StudioState.validate(s), false, name);
  }
  const good = StudioState.neutral();
  good.samples[2] = '#a0B1c2';
  good.selected = 'custom3';
  good.faceRefine = '';
  assert.equal(StudioState.validate(good), true);
});

test('an appearance push applies the glass unless a glass change is queued or in flight', () => {
  const applied = [];
  const { client } = connected({ appearance: (p) => applied.push(p) });
  client.receive({ protocol: 1, type: 'appearance', glassPercent: 50 });
  client.receive({ protocol: 1, type: 'appearance', glassPercent: 101 });
  client.enqueue('window.glass', { percent: 20 });
  client.receive({ protocol: 1, type: 'appearance', glassPercent: 60 });
  assert.deepEqual(applied, [38, 50], 'the first from the reply to "ready"');
  assert.equal(client.windowState.glassPercent, 60);
});

test('sameLook compares what the filter draws, not the selection or the order of the values', () => {
  const S = page.StudioState;
  const a = { ...S.neutral(), values: { gamma: 0.3, band1_hue: 12 }, selected: 'band1' };
  const b = { ...S.neutral(), values: { band1_hue: 12, gamma: 0.3 }, selected: 'custom2' };
  assert.equal(S.sameLook(a, b), true);
  assert.equal(S.sameLook(a, S.neutral()), false, 'reset to neutral');
  assert.equal(S.sameLook(a, { ...b, global: 80 }), false);
  assert.equal(S.sameLook(a, { ...b, samples: ['#D9A07B', null, null, null] }), false);
  assert.equal(S.sameLook(null, a), false);
});
