// Streamer profiles: the kept state, the card's status and pill, quick keys, rule changes and checks.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');

const { ProfileRules: R } = page;

function state(extra = {}) {
  return R.normalise({ available: true, running: true, options: { autoSwitch: true },
    profiles: [{ id: 3, name: '小雨', faces: 20, summary: { beauty: 2, face: 0, makeup: 1, body: 0 } },
      { id: 1, name: '阿青', faces: 0, isDefault: true }], ...extra });
}

test('the pushed state is normalised field by field', () => {
  const s = R.normalise({ options: { unknown: 'x', blendMs: 450, scope: ['face', 'color', 'beauty'], neutralDefault: 0 },
    profiles: [{ id: 0, name: 'zero' }, { id: 5, name: 'x'.repeat(65) }, { id: 6, name: '好', angles: { front: 1 } },
      { id: 7, name: '全', angles: { front: 1, left: 2, right: 0, up: 64, down: 3 } }], grabAngle: 'back', lastReason: 'r'.repeat(50) });
  assert.deepEqual(s.profiles.map((p) => p.id), [6, 7]);
  assert.equal(s.profiles[0].angles, null);
  assert.equal(s.profiles[1].angles.up, 64);
  assert.deepEqual(s.options.scope, ['beauty', 'face']);
  assert.equal(s.options.unknown, 'default');
  assert.equal(s.options.blendMs, 300);
  assert.equal(s.options.neutralDefault, true, 'only false switches it off');
  assert.equal(s.effectiveDefault, 10000);
  assert.equal(s.grabAngle, '');
  assert.equal(s.lastReason.length, 40);
  assert.equal(R.normalise({ profiles: new Array(129).fill({ id: 1, name: 'a' }) }), null);
  assert.equal(state().effectiveDefault, 1, 'the profile marked default');
});

test('status line: first matching condition', () => {
  assert.equal(R.statusLine(state(), false).text, 'OBS 没连上，主播档案只能看');
  assert.equal(R.statusLine(null, true).text, '正在读取主播档案…');
  assert.equal(R.statusLine(state({ available: false }), true).tone, 'bad');
  assert.equal(R.statusLine(state({ enrolling: true, enrollGot: 5, enrollTarget: 24 }), true).text, '正在登记脸：已收 5 / 24 张');
  assert.equal(R.statusLine(state({ enrolling: true, grabId: 3, grabAngle: 'left', enrollGot: 2 }), true).text,
    '正在抓拍 小雨 的左侧：已收 2 / 24 张');
  assert.equal(R.statusLine(state({ shotsBusy: 3 }), true, { profile: 3, items: [1, 2], total: 5 }).text, '正在看 小雨 的截图：2 / 5 张');
  assert.equal(R.statusLine(state({ locked: true }), true).text, '已锁定 · 参数不动，认出别人、没脸、陌生人都不换');
  assert.equal(R.statusLine(state({ options: {} }), true).text, '自动切换已关，手动在下面点“切换”');
  assert.equal(R.statusLine(state({ paused: true }), true).text, '画面里不是单人 · 暂停认人');
});

test('person status: recognised, unknown, unverified and empty frames', () => {
  const at = new Date(2026, 0, 1, 12, 0, 0, 999).getTime();
  assert.equal(R.personStatus(state({ who: 3, whoName: '小雨', current: 3, switchAtMs: at, lastReason: '自动切换', confirmMs: 1250 })),
    '认出 小雨 · 已用她的参数（12:00:00 换上，上镜后 1.3 秒）', 'the switch keeps its own time, whenever the push comes');
  assert.equal(R.personStatus(state({ who: 3, whoName: '小雨', current: 1 })), '认出 小雨 · 正在换参数');
  assert.equal(R.personStatus(state({ who: -1, current: 3 })), '没认出是谁 · 持续 2 秒会换成默认档案（阿青）');
  // The card says the time the rule counts now: a stranger's half second, the bound face's 2 s.
  for (const [ms, seconds] of [[500, '0.5'], [2000, '2'], [1250, '1.3'], [-5, '2'], [600001, '2']])
    assert.equal(R.personStatus(state({ who: -1, current: 3, strangerDelayMs: ms })),
      '没认出是谁 · 持续 ' + seconds + ' 秒会换成默认档案（阿青）', String(ms));
  assert.equal(R.personStatus(state({ who: -1, current: 3, options: { autoSwitch: true, unknown: 'keep' } })),
    '没认出是谁 · 保持当前参数，调好后可以点“新建主播”');
  assert.equal(R.personStatus(state({ who: -1, current: 3, manualHold: true })),
    '没认出是谁 · 先用手动选的 小雨 参数，认出别人或画面没脸 2 秒后照规则换', 'a hand choice that holds says so');
  assert.equal(R.personStatus(state({ who: -1, current: 1 })), '没认出是谁 · 现在用的就是默认档案（阿青）');
  assert.equal(R.personStatus(state({ who: 3, nameState: 'unverified', current: 3 })), '沿用·未核实 · 持续 5 秒会换成默认档案（阿青）');
  assert.equal(R.personStatus(state({ who: -9 })), '认人中…');
  assert.equal(R.personStatus(state({ running: false })), '等待识别线程…');
  assert.equal(R.personStatus(state({ current: 3 })), '画面里没有脸 · 约 2 秒后换成默认档案（阿青）');
});

test('several people: the status names who is bound where and whose settings they get', () => {
  const person = (who, look, profile, extra = {}) => ({ who, look, profile, name: who === 3 ? '小雨' : '', ...extra });
  const cases = [
    [[person(3, 'profile', 3)], '认出 小雨 · 已用 TA 的参数'],
    [[person(3, 'profile', 3, { name: '' })], '认出 小雨 · 已用 TA 的参数'],
    [[person(5, 'profile', 5)], '认出 档案 5 · 已用 TA 的参数'],
    [[person(3, 'default', 10000), person(-1, 'default', 1)],
      '左边 认出 小雨 · 用默认档案（通用）；右边 没认出是谁 · 用默认档案（阿青）'],
    [[person(0, 'filter', 0), person(3, 'profile', 3)], '左边 还在认人 · 保持当前参数；右边 认出 小雨 · 已用 TA 的参数'],
    [[person(-1, 'default', 0)], '没认出是谁 · 保持当前参数'],
    [[], '多人画面 · 还没认出画面里的人'],
  ];
  for (const [people, text] of cases) {
    // The single-person fields say nobody: the several-people plan speaks instead.
    const st = state({ current: 3, group: { paused: false, people } });
    assert.equal(R.statusLine(st, true).text, text);
    assert.doesNotMatch(R.statusLine(st, true).text, /画面里没有脸/);
  }
  assert.equal(R.statusLine(state({ group: { paused: true, people: [person(3, 'profile', 3)] } }), true).text,
    '画面里人太多 · 暂停按人换参数');
  assert.equal(R.statusLine(state({ locked: true, group: { people: [] } }), true).text, '已锁定 · 参数不动，认出别人、没脸、陌生人都不换');
  assert.equal(state({ group: { people: new Array(5).fill({}) } }).group, null, 'more slots than a plan has');
  assert.equal(state({ group: 'x' }).group, null);
  assert.equal(R.statusLine(state({ current: 3 }), true).text, '画面里没有脸 · 约 2 秒后换成默认档案（阿青）',
    'without the plan the single-person status stays');
});

test('while the name is unverified no profile but the neutral one is named', () => {
  const unverified = state({ who: 3, nameState: 'unverified', current: 3 });
  assert.equal(R.currentPill(unverified), '');
  assert.equal(R.currentPill(state({ who: 3, nameState: 'unverified', current: 10000 })), '现在用：通用');
  assert.equal(R.currentPill(state({ who: 3, nameState: 'verified', current: 3 })), '现在用：小雨');
  assert.equal(R.withdrawn(unverified, '已换成 小雨 的参数'), true);
  assert.equal(R.withdrawn(unverified, '已换成 小雨（自动）'), true);
  assert.equal(R.withdrawn(unverified, '已换成 小雨们'), false);
  assert.equal(R.withdrawn(state({ who: 3, nameState: 'verified', current: 3 }), '已换成 小雨 的参数'), false);
});

test('an event text in the header gives way once its situation changed', () => {
  const named = state({ who: 3, whoName: '小雨', nameState: 'verified', current: 3 });
  const cases = [
    ['the switch while she is on screen', { text: '已换成 小雨 的参数（自动切换）', event: true, who: 3 }, named, false],
    ['the switch, the first state after it', { text: '已换成 小雨 的参数（自动切换）', event: true, who: undefined }, named, false],
    ['the switch, then a stranger', { text: '已换成 小雨 的参数（自动切换）', event: true, who: 3 }, state({ who: -1, current: 3 }), true],
    ['the switch, a stranger in the first state', { text: '已换成 小雨 的参数（自动切换）', event: true, who: undefined },
      state({ who: -1, current: 3 }), true],
    ['a grab notice, then another face', { text: '这次抓到的大多是右侧', event: true, who: 3 }, state({ who: 5, current: 3 }), true],
    ['not an event', { text: '原生参数已同步', event: false, who: 3 }, state({ who: -1, current: 3 }), false],
  ];
  for (const [what, header, st, stale] of cases) assert.equal(R.headerStale(header, st), stale, what);
  assert.equal(R.switchText('已换成 通用 的参数（认不出，换成默认档案）'), true);
  assert.equal(R.switchText('已换档案'), true);
  assert.equal(R.switchText('原生参数已同步'), false);
});

test('the status and the pill never claim a look the filter no longer holds', () => {
  const person = (who, look, profile) => ({ who, look, profile, name: '' });
  const cases = [
    ['recognised, her look held', { who: 3, whoName: '小雨', nameState: 'verified', current: 3 },
      '认出 小雨 · 已用她的参数', '现在用：小雨', false],
    ['recognised, her values changed', { who: 3, whoName: '小雨', nameState: 'verified', current: 3, lookHeld: false },
      '认出 小雨 · 参数已改过，不是档案里存的（点“用回档案”换回）', '现在用：小雨（参数已改过）', true],
    ['nobody in the picture, values changed', { current: 3, lookHeld: false, options: { autoSwitch: true, leaveToDefault: false } },
      '画面里没有脸 · 保持当前参数', '现在用：小雨（参数已改过）', true],
    ['several people, all on the default', { current: 3, group: { people: [person(0, 'default', 10000), person(-1, 'default', 10000)] } },
      '左边 还在认人 · 用默认档案（通用）；右边 没认出是谁 · 用默认档案（通用）', '现在用：通用', false],
    ['several people, each their own', { current: 3, group: { people: [person(0, 'default', 1), person(3, 'profile', 3)] } },
      '左边 还在认人 · 用默认档案（阿青）；右边 认出 小雨 · 已用 TA 的参数', '', false],
    ['several people on the filter that holds her look', { current: 3, group: { people: [person(0, 'filter', 0)] } },
      '还在认人 · 保持当前参数', '现在用：小雨', false],
    ['several people on the filter whose values changed', { current: 3, lookHeld: false, group: { people: [person(0, 'filter', 0)] } },
      '还在认人 · 保持当前参数', '', true],
    ['several people, nobody placed yet', { current: 3, group: { people: [] } }, '多人画面 · 还没认出画面里的人', '', false],
  ];
  for (const [what, extra, status, pill, restorable] of cases) {
    const st = state(extra);
    assert.equal(R.statusLine(st, true).text, status, what);
    assert.equal(R.currentPill(st), pill, what);
    assert.equal(R.restorable(st, 3), restorable, what);
    assert.equal(R.restorable(st, 1), false, what + ': only the current profile');
  }
  assert.equal(state({ lookHeld: 0 }).lookHeld, true, 'only false says the values changed');
});

test('quick keys go to the 8 lowest ids; summaries list non-zero counts', () => {
  const many = R.normalise({ profiles: [12, 4, 9, 1, 7, 3, 11, 2, 10, 5].map((id) => ({ id, name: 'p' + id })) });
  assert.deepEqual(R.quickKeys(many).map((k) => k.profile.id), [1, 2, 3, 4, 5, 7, 9, 10]);
  assert.equal(R.quickKeys(state())[2].profile, null);
  assert.equal(R.summaryText(state().profiles[0]), '美颜 2 项 · 妆容 1 项');
  assert.equal(R.summaryText(state().profiles[1]), '参数都是 0');
  assert.equal(R.avatarColour(7), '#9b7bff');
});

test('damaged profiles are counted and listed with their reason; malformed entries are dropped', () => {
  const s = state({ damaged: [{ id: 2, reason: '档案不是有效 JSON', file: '/h/主播档案/2/档案.json' }, { id: 0, reason: 'x' },
    { id: 4 }, null, { id: 5, reason: 'r'.repeat(300) }] });
  assert.deepEqual(s.damaged.map((d) => d.id), [2, 5]);
  assert.equal(s.damaged[1].reason.length, 200);
  assert.equal(R.countText(s), '· 2 位 · 2 份损坏');
  assert.equal(R.countText(state()), '· 2 位');
  assert.equal(R.countText(R.normalise({ damaged: 'no' })), '· 0 位');
  const row = R.damagedRow(s.damaged[0]);
  assert.equal(row.name, '档案 2 已损坏');
  assert.equal(row.text, '读不了：档案不是有效 JSON · 文件原样留着，没有改动');
  assert.ok(row.title.startsWith('/h/主播档案/2/档案.json\n'));
});

test('rule changes send all seven options; the last scope stays', () => {
  const one = state({ options: { autoSwitch: true, scope: ['face'] } });
  assert.equal(R.optionsWith(one, { scope: 'face' }).refused, '至少留一类跟人走');
  const added = R.optionsWith(one, { scope: 'beauty' }).fields;
  assert.deepEqual(added.scope, ['beauty', 'face']);
  assert.deepEqual(Object.keys(added), ['autoSwitch', 'unknown', 'scope', 'blendMs', 'neutralDefault', 'unverifiedToDefault', 'leaveToDefault']);
  const noDefault = R.normalise({ options: { neutralDefault: false, unknown: 'keep' }, profiles: [] });
  const change = R.optionsWith(noDefault, { unknown: 'default' });
  assert.equal(change.fields.unknown, 'default', 'still sent');
  assert.match(change.toast, /^还没有默认档案/);
});

test('names and passphrases are checked before anything is sent', () => {
  const s = state();
  assert.equal(R.nameProblem('  ', s), '先输入名字');
  assert.equal(R.nameProblem('a/b', s), '名字最多 16 个字，不能有 / \\ : * ? " < > |');
  assert.equal(R.nameProblem('一二三四五六七八九十一二三四五六七', s), '名字最多 16 个字，不能有 / \\ : * ? " < > |');
  assert.equal(R.nameProblem('小雨', s), '已经有叫这个名字的档案');
  assert.equal(R.nameProblem('小雨', s, 3), '', 'renaming to the own name');
  assert.match(R.passphraseProblem('1234567'), /^口令太短/);
  assert.match(R.passphraseProblem('口令'), /^口令太短/);
  assert.equal(R.passphraseProblem('口令好'), '');
  assert.equal(R.passphraseProblem('abc\tdefgh'), '口令里不能有换行、制表这类控制字符');
  assert.equal(R.passphraseProblem('x'.repeat(257)), '口令太长');
});

test('a screenshot batch beyond 64 faces replaces the oldest', () => {
  assert.equal(R.droppedFaces(60, 10, false), 6);
  assert.equal(R.droppedFaces(60, 10, true), 0);
  assert.equal(R.droppedFaces(3, 70, false), 3);
  assert.equal(R.droppedFaces(0, 70, false), 0);
});

test('a Douyin report reads as whole sentences, one per line', () => {
  const r = R.douyinReport({ summary: '导入完成：3 个文件，建好 2 位主播，1 个文件没导入成功（看下面原因）', files: [
    { file: '甜美.zip', ok: true, created: ['甜美', '清冷'], error: '',
      skipped: ['“当前生效（和所有预设都不一样）”是直播伴侣导出时正在用的设置，不是哪位主播的模板，所以没导入'],
      notes: ['甜美：有 2 个参数不跟人走，没存'] },
    { file: '坏.json', ok: false, created: [], error: '文件不是直播伴侣导出的美颜设置', skipped: [], notes: [] },
    { file: '旧.json', ok: false, created: [], error: '', skipped: ['已有叫“阿美”的主播，没覆盖（要重新导入先把旧的删掉或改名）'] },
    null, { file: 7, created: 'x' }] });
  assert.equal(r.summary, '导入完成：3 个文件，建好 2 位主播，1 个文件没导入成功（看下面原因）');
  assert.deepEqual(r.lines, [
    { text: '甜美.zip：建好了 2 位主播（甜美、清冷）', tone: 'good' },
    { text: '· “当前生效（和所有预设都不一样）”是直播伴侣导出时正在用的设置，不是哪位主播的模板，所以没导入', tone: 'sub' },
    { text: '· 甜美：有 2 个参数不跟人走，没存', tone: 'sub' },
    { text: '坏.json 没导入：文件不是直播伴侣导出的美颜设置', tone: 'bad' },
    { text: '旧.json 里没有新建主播', tone: '' },
    { text: '· 已有叫“阿美”的主播，没覆盖（要重新导入先把旧的删掉或改名）', tone: 'sub' },
    { text: '（没有名字的文件） 里没有新建主播', tone: '' }]);
});

test('the Douyin import tip names the folder the native side sent, else where it is looked for', () => {
  const cases = [
    [{ douyinFolder: '/home/zhu/文档/Orvane/抖音美颜导入' }, '把“/home/zhu/文档/Orvane/抖音美颜导入”里的直播伴侣文件全部导入，每套模板建一位主播'],
    [{ douyinFolder: '' }, '把文档文件夹下的“Orvane/抖音美颜导入”里的直播伴侣文件全部导入，每套模板建一位主播'],
    [{ douyinFolder: 42 }, '把文档文件夹下的“Orvane/抖音美颜导入”里的直播伴侣文件全部导入，每套模板建一位主播'],
    [{}, '把文档文件夹下的“Orvane/抖音美颜导入”里的直播伴侣文件全部导入，每套模板建一位主播'],
  ];
  for (const [pushed, tip] of cases) {
    const kept = state(pushed);
    assert.equal(R.douyinImportTip(kept.douyinFolder), tip, JSON.stringify(pushed));
    assert.ok(!tip.includes('\\'));
  }
});
