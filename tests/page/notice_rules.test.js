// Scheme names, monograms and the checks of render notices, live status and update notices.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');

const { NoticeRules: N } = page;

test('scheme names: 1 to 80 code points, at most 256 UTF-8 bytes, no control characters', () => {
  const cases = [
    ['暖色方案', true], ['  ', false], ['', false], ['a'.repeat(80), true], ['a'.repeat(81), false],
    ['中'.repeat(80), true], ['😀'.repeat(64), true], ['😀'.repeat(65), false], ['第一\n行', false],
    ['tab\there', false], ['del\u007f', false], [' 前后空格 ', true], [null, false],
  ];
  for (const [name, ok] of cases) assert.equal(N.validSchemeName(name), ok, JSON.stringify(name));
});

test('monograms take the first character and a tint from the name\'s hash', () => {
  assert.equal(N.monogram('  暖色'), '暖');
  assert.equal(N.monogram('😀x'), '😀');
  assert.equal(N.monogram('   '), '方');
  assert.deepEqual(N.tint('a'), { background: '#e6f4ff', ink: '#1f6fb2' }, 'code point 97 gives row 1');
  assert.deepEqual(N.tint('ab'), { background: '#fff1e0', ink: '#a8611a' }, '97 × 31 + 98 = 3105 gives row 3');
});

const known = {
  known: true, effect: 'ok', layers_on_source: 1,
  outputs: { streaming: 'active', recording: 'inactive', virtual_camera: 'transitional', live: true },
  recognition: { face: { state: 'gpu', fallback: 'none' }, body: { state: 'cpu_after_gpu_error', fallback: 'gpu_runtime_error' } },
};

test('render notices are checked field by field; an unknown notice carries nothing else', () => {
  assert.deepEqual(N.renderNotice({ known: false }), { known: false });
  assert.equal(N.renderNotice({ known: false, effect: 'ok' }), null);
  assert.equal(N.renderNotice(known), known);
  const spoilt = [
    (n) => { n.effect = 'broken'; }, (n) => { n.layers_on_source = 65; }, (n) => { n.layers_on_source = 1.5; },
    (n) => { n.outputs.live = 'yes'; }, (n) => { n.outputs.recording = 'on'; }, (n) => { delete n.recognition.body; },
    (n) => { n.recognition.face.fallback = 'other'; },
  ];
  for (const spoil of spoilt) {
    const n = structuredClone(known);
    spoil(n);
    assert.equal(N.renderNotice(n), null, spoil.toString());
  }
});

test('render hints: a failed effect hides the recognition line; CPU lines name the reason', () => {
  assert.equal(N.recognitionLine(known), '美颜识别：显卡 · 美体识别：CPU（较慢） · 显卡识别出错，已改用 CPU');
  const same = structuredClone(known);
  same.recognition.body = { state: 'gpu', fallback: 'none' };
  assert.equal(N.recognitionLine(same), '识别：显卡');
  const one = structuredClone(known);
  one.recognition.face = { state: 'not_running', fallback: 'none' };
  one.recognition.body = { state: 'cpu', fallback: 'directml_missing' };
  assert.equal(N.recognitionLine(one), '识别：CPU（较慢） · 显卡识别组件没有加载上');
  // The CPU as the only provider there is: no fallback, no warning.
  one.recognition.body = { state: 'cpu', fallback: 'none' };
  assert.equal(N.recognitionLine(one), '识别：CPU');
  one.recognition.face = { state: 'cpu', fallback: 'none' };
  assert.equal(N.recognitionLine(one), '识别：CPU');
  one.recognition.face = { state: 'cpu_after_gpu_error', fallback: 'none' };
  assert.equal(N.recognitionLine(one), '美颜识别：CPU（较慢） · 美体识别：CPU');
  const failed = { ...structuredClone(known), effect: 'load_failed' };
  assert.equal(N.effectFailed(failed), true);
  assert.equal(N.recognitionLine(failed), '');
  assert.deepEqual(N.liveOutputs(known), { live: true, names: ['推流', '开着虚拟摄像头'] });
});

test('live status and update notices are taken only in their valid forms', () => {
  assert.deepEqual(N.liveStatus({ mode: 'solo', state: 'over' }), { mode: 'solo', state: 'over' });
  assert.deepEqual(N.liveStatus({ mode: 'solo', state: 'main' }), { mode: 'solo', state: 'main' });
  assert.ok(N.LIVE_HINTS.main.indexOf('只给主脸') >= 0, 'more faces than the one that gets the look: the line says so');
  assert.equal(N.liveStatus({ mode: 'solo', state: 'off' }), null);
  assert.equal(N.liveStatus({ mode: 'group', state: 'single' }), null);
  assert.deepEqual(N.liveStatus({ mode: 'group', state: 'off' }), { mode: 'group', state: 'off' });
  assert.deepEqual(N.updateNotice({ state: 'available', notice: { id: 'n1', version: '4.9.11', notes: '修复' } }),
    { id: 'n1', version: '4.9.11', notes: '修复' });
  assert.equal(N.updateNotice({ state: 'none', notice: { id: 'n1', version: '1', notes: '' } }), null);
  assert.equal(N.updateNotice({ state: 'available', notice: { id: 1, version: '1', notes: '' } }), null);
});
