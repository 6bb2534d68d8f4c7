// Face-shaping items' setting names, split and join rules and resets; the body and makeup resets.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');

const { BeautyItems: B, MX, StudioState } = page;

test('the 49 items match the preview core\'s items, tabs and split set', () => {
  assert.equal(B.FACE.length, 49);
  assert.deepEqual(B.FACE.map((i) => i.key), MX.ITEMS);
  assert.deepEqual(B.FACE.filter((i) => i.split).map((i) => i.key).sort(), MX.SPLIT.slice().sort());
  for (const tab of MX.TABS) assert.deepEqual(B.FACE.filter((i) => i.tab === tab.id).map((i) => i.key), tab.items);
});

test('splitting thin at 40 sends nothing; a side change keeps the other; joining stores the rounded mean', () => {
  const thin = B.byKey.thin;
  let values = { face_shape_thin_l: 40, face_shape_thin_r: 40 };
  assert.equal(B.isSplit(values, thin, false), false);
  assert.equal(B.splitPatch(values, thin), null);
  assert.equal(B.isSplit(values, thin, true), true, 'forced split shows both sides');
  values = { ...values, face_shape_thin_l: 60 };
  assert.equal(B.isSplit(values, thin, false), true);
  assert.deepEqual(B.joinPatch(values, thin), { values: { face_shape_thin_l: 50, face_shape_thin_r: 50 } });
});

test('a scheme with different jawline sides opens split', () => {
  assert.equal(B.isSplit({ face_shape_jawline_l: 10, face_shape_jawline_r: 30 }, B.byKey.jawline, false), true);
  assert.equal(B.isSplit({ face_shape_small: 10 }, B.byKey.small, true), false, 'items that cannot be split never are');
});

test('smooth moves between the older pair and its side keys', () => {
  const smooth = B.byKey.smooth;
  const joined = { face_smooth_strength: 30, face_smooth_enabled: 1 };
  assert.deepEqual(B.splitPatch(joined, smooth).values,
    { face_shape_smooth_l: 30, face_shape_smooth_r: 30, face_smooth_strength: 0, face_smooth_enabled: 0 });
  const split = { face_shape_smooth_l: 20, face_shape_smooth_r: 25 };
  assert.equal(B.isSplit(split, smooth, false), true);
  assert.equal(B.isSplit({ face_shape_smooth_l: 5, face_shape_smooth_r: 5 }, smooth, false), true);
  assert.deepEqual(B.joinPatch(split, smooth).values,
    { face_smooth_strength: 23, face_smooth_enabled: 1, face_shape_smooth_l: 0, face_shape_smooth_r: 0 });
  assert.deepEqual(B.joinPatch({}, smooth).values.face_smooth_enabled, 0);
  assert.equal(B.changed({ face_smooth_enabled: 1 }, smooth), false, 'the switch alone is no change');
});

test('resets zero every setting name; the body reset also clears every tool switch', () => {
  const all = B.resetPatch(B.FACE).values;
  assert.equal(all.face_smooth_enabled, 0);
  assert.equal(all.face_shape_thin_l, 0);
  assert.equal(all.face_shape_nasolabial, 0);
  assert.equal(Object.keys(all).length, 2 + 22 * 2 + 27);
  const body = B.bodyReset().values;
  assert.equal(body.face_shape_bust, 0);
  for (const tool of ['small_head', 'shoulder_width', 'shoulder_square', 'shoulder_left', 'shoulder_right', 'arm_slim',
    'waist', 'body_slim', 'hip']) {
    assert.equal(body[tool + '_enabled'], 0, tool);
    assert.equal(body[tool + '_strength'], 0, tool);
  }
  assert.deepEqual(Object.values(B.makeupReset().values), new Array(8).fill(0));
});

test('the preview input takes percent values as amounts, sides apart only when they differ', () => {
  const values = { face_shape_thin_l: 40, face_shape_thin_r: 40, face_shape_jawline_l: 10, face_shape_jawline_r: 30,
    face_shape_small: -50, face_smooth_strength: 60, face_smooth_enabled: 0, face_shape_bigeye_l: 0 };
  assert.deepEqual(B.shapingValues(values), { thin: 0.4, jawline: { l: 0.1, r: 0.3 }, small: -0.5 });
  assert.deepEqual(B.shapingValues({ face_smooth_strength: 60, face_smooth_enabled: 1 }), { smooth: 0.6 });
  const state = StudioState.neutral();
  assert.deepEqual(B.shapingValues(state.values), {});
});
