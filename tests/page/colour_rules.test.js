// The colour pages' rules: gates, targets, the skin-band hint, face-beauty lines, presets and
// curve editing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');

const { ColourRules: C, StudioState } = page;

function stateWith(values, fields = {}) {
  return { ...StudioState.neutral(), values, ...fields };
}

test('band gate: editing a switched-off band switches it on and zeroes its stale values', () => {
  const gate = C.bandGate();
  const off = stateWith({ band3_enabled: 0, band3_sat: 40, band3_light: -10, band3_hue: 5 }, { selected: 'band3' });
  assert.equal(gate.on(off), false);
  assert.deepEqual(gate.patch(off, 'band3_hue', 20), { values: { band3_sat: 0, band3_light: 0, band3_enabled: 1, band3_hue: 20 } });
  const on = stateWith({ band3_sat: 40 }, { selected: 'band3' });
  assert.equal(gate.on(on), true, 'an absent switch reads as on');
  assert.deepEqual(gate.patch(on, 'band3_hue', 20), { values: { band3_enabled: 1, band3_hue: 20 } });
});

test('tool gate: strength 0 switches the tool off; raising it from off zeroes stale siblings', () => {
  const gate = C.toolGate('deyellow', ['deyellow_temperature']);
  const on = stateWith({ deyellow_enabled: 1, deyellow_strength: 30, deyellow_temperature: 20 });
  assert.deepEqual(gate.patch(on, 'deyellow_strength', 0), { values: { deyellow_enabled: 0, deyellow_strength: 0 } });
  const off = stateWith({ deyellow_strength: 30, deyellow_temperature: 20 });
  assert.equal(gate.on(off), false, 'an absent switch reads as off');
  assert.deepEqual(gate.patch(off, 'deyellow_strength', 10),
    { values: { deyellow_temperature: 0, deyellow_enabled: 1, deyellow_strength: 10 } });
  assert.deepEqual(gate.patch(off, 'deyellow_temperature', -5),
    { values: { deyellow_strength: 0, deyellow_enabled: 1, deyellow_temperature: -5 } });
});

test('white gate and styles: strength 0 turns white off; a style chosen while off starts from 0', () => {
  const gate = C.whiteGate();
  const on = stateWith({ pink_strength: 50 }, { style: 'pink', whiteEnabled: true });
  assert.deepEqual(gate.patch(on, 'pink_strength', 0), { values: { pink_strength: 0 }, fields: { whiteEnabled: false } });
  const off = stateWith({ warm_strength: 50, warm_temperature: 10 }, { style: 'warm', whiteEnabled: false });
  assert.deepEqual(gate.patch(off, 'warm_temperature', 5),
    { values: { warm_strength: 0, warm_temperature: 5 }, fields: { whiteEnabled: true } });
  assert.deepEqual(C.stylePatch(off, 'warm'),
    { values: { warm_strength: 0, warm_temperature: 0 }, fields: { style: 'warm', whiteEnabled: true } });
  assert.deepEqual(C.stylePatch(on, 'cool'), { values: {}, fields: { style: 'cool', whiteEnabled: true } });
});

test('targets: keys relative to the target and the style, edited marks, colour texts', () => {
  const s = stateWith({ band2_hue: 4, custom1_sat: 9 }, { selected: 'band2', style: 'pink' });
  assert.equal(C.resolveKey('@_hue', s), 'band2_hue');
  assert.equal(C.resolveKey('%_strength', s), 'pink_strength');
  assert.equal(C.resolveKey('gamma', s), 'gamma');
  assert.equal(C.edited(s, 'band2'), true);
  assert.equal(C.edited(s, 'custom1'), false, 'a custom slot is off without its switch');
  assert.equal(C.edited({ ...s, values: { ...s.values, custom1_enabled: 1 } }, 'custom1'), true);
  assert.deepEqual([C.colourTexts('#3366CC').rgb, C.colourTexts('#3366CC').hsl], ['RGB 51 / 102 / 204', 'H 220° · S 60% · L 50%']);
  assert.equal(C.colourTexts('#808080').hsl, 'H — · S 0% · L 50%');
  assert.equal(C.colourTexts(null).rgb, 'RGB —');
});

test('skin bands: within 3 degrees of a centre one band, else the two around the hue', () => {
  for (const [hue, bands] of [[7, [0, 1]], [13, [1]], [16, [1]], [20, [1, 2]], [358, [0]], [340, [15, 0]], [360, []], [-1, []]]) {
    assert.deepEqual(C.skinBands(hue), bands, String(hue));
  }
  assert.equal(C.skinHint(20.4), '检测到肤色约 20°，主要在“朱红 / 橙色”之间：调肤色时这两个色段一起调更自然。');
  assert.equal(C.skinHint(1), '检测到肤色约 1°，主要在“红色”：调肤色以这个色段为主，相邻色段少量跟随更自然。');
  // A face seen with beauty at work, limited to the most faces, or found without beauty on it.
  for (const [status, hue] of [[2, 20], [4, 20], [8, 20], [3, -1], [7, -1], [0, -1], [9, -1]]) {
    assert.equal(C.seenSkinHue({ status, skinHue: 20 }), hue, 'status ' + status);
  }
  assert.equal(C.seenSkinHue(undefined), -1);
  assert.equal(C.seenSkinHue({ status: 8, skinHue: -1 }), -1);
});

test('face-beauty lines follow the status with clamped counts', () => {
  const cases = [
    [null, '等待本地人脸检测状态'],
    [{ status: 10 }, '等待本地人脸检测状态'],
    [{ status: 2, detectedCount: 3, count: 99, maxFaces: 2 }, '检测到 3 张脸 · 当前美肤 2 人'],
    [{ status: 4, detectedCount: 0, count: 1 }, '未检测到人脸 · 当前美肤 1 人（最多 10 人）'],
    [{ status: 3, beautyEnabled: true }, '未检测到清晰人脸 · 美肤已暂停'],
    [{ status: 6, error: 4 }, '未取得来源画面 · 请检查来源是否正常显示'],
    [{ status: 7, detectedCount: 1.5 }, '未检测到人脸 · 检测结果过期，等待刷新'],
  ];
  for (const [fb, line] of cases) assert.equal(C.beautyLine(fb), line, JSON.stringify(fb));
  const white = stateWith({ cool_strength: 40 });
  assert.equal(C.whiteLine({ ...white, enabled: false }, null), '调色已暂停 · 开启调色后应用白感');
  assert.equal(C.whiteLine(white, { status: 2, detectedCount: 2, count: 2, beautyEnabled: true }), '检测到 2 张脸 · 当前白感 2 人');
  assert.equal(C.whiteLine(white, { status: 2, count: 0, beautyEnabled: true }), '等待清晰人脸 · 白感暂未生效');
  assert.equal(C.whiteLine(stateWith({}), null), '当前风格程度为 0 · 调高强度后应用白感');
});

test('one-tap presets set their values, style and white, and show pressed only while all match', () => {
  const natural = C.BEAUTY_PRESETS[0];
  const patch = C.presetPatch(natural);
  assert.deepEqual(patch.fields, { style: 'warm', whiteEnabled: true });
  const applied = StudioState.applyPatch(stateWith({ band0_hue: 3 }), patch);
  assert.equal(C.presetPressed(applied, natural), true);
  assert.equal(applied.values.band0_hue, 3, 'HSL untouched');
  assert.equal(C.presetPressed({ ...applied, values: { ...applied.values, uniform_strength: 44 } }, natural), false);
});

test('curves: presets match exactly or as identity; clicks add inside 0.01..0.99 and at most 64 points', () => {
  assert.equal(C.curvePreset([[0, 0], [0.25, 0.19], [0.75, 0.81], [1, 1]]).key, 'soft');
  assert.equal(C.curvePreset([[0, 0], [0.5, 0.500001], [1, 1]]).key, 'neutral');
  assert.equal(C.curvePreset([[0, 0], [0.5, 0.6], [1, 1]]), null);
  const line = [[0, 0], [1, 1]];
  assert.equal(C.curveClick(line, 0.995, 0.5), null);
  assert.deepEqual(C.curveClick(line, 0.5, 0.7), { select: 1, points: [[0, 0], [0.5, 0.7], [1, 1]] });
  assert.deepEqual(C.curveClick([[0, 0], [0.5, 0.5], [1, 1]], 0.505, 0.9), { select: 1 });
  const full = Array.from({ length: 63 }, (_, i) => [i / 200, i / 200]).concat([[1, 1]]);
  assert.equal(C.curveClick(full, 0.8, 0.1), null, 'a 65th point is never added');
  assert.equal(C.curveClick(full.slice(1), 0.8, 0.1).points.length, 64);
});

test('curves: dragging keeps the ends on x 0 and 1 and a squeezed point moves only vertically', () => {
  const points = [[0, 0], [0.3, 0.3], [0.6, 0.6], [1, 1]];
  assert.deepEqual(C.curveDrag(points, 0, 0.2, 0.1), [[0, 0.1], [0.3, 0.3], [0.6, 0.6], [1, 1]]);
  assert.deepEqual(C.curveDrag(points, 1, 0.9, 1.4)[1], [0.59, 1]);
  // Neighbours one rounding step away leave no room in x.
  const a = 0.5, b = a + Number.EPSILON / 2, c = b + Number.EPSILON / 2;
  const squeezed = [[0, 0], [a, 0.5], [b, 0.6], [c, 0.7], [1, 1]];
  assert.deepEqual(C.curveDrag(squeezed, 2, 0.8, 0.2)[2], [b, 0.2]);
});
