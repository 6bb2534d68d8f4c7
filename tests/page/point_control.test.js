// Point control: the stored text and the draft, frame faces, the card pill, drags and the preview warp.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./page_harness.js');
const { mirroredFace } = require('./synthetic_mesh.js');

const { PointControl: P, MX } = page;

test('reading a stored value clamps brushes and shortens offsets to the new limit', () => {
  const draft = P.read(JSON.stringify({ v: 1, on: true, manual: [[152, 0.2, 0, 0.9, 0.45], [999, 0.01, 0, 0.1, 0.3],
    [10, 0.01, 'x', 0.1, 0.3], [33, 0.001, 0, 0.01, 0.1]], auto: { mode: 'L2R', list: [], amt: 3 } }));
  assert.equal(draft.manual.length, 2, 'a point outside the set and a non-number row are dropped');
  const [point, dx, dy, r, r0] = draft.manual[0];
  assert.deepEqual([point, r, r0, dy], [152, 0.40, 0.45, 0]);
  assert.ok(Math.abs(dx - MX.REFINE.maxD(0.4, 0.45)) < 1e-12);
  assert.deepEqual(draft.manual[1].slice(3), [0.057, 0.2]);
  assert.equal(draft.auto.mode, '', 'an empty list clears the mode');
  assert.equal(draft.auto.amt, 1);
  assert.equal(P.read(''). on, true);
  assert.equal(P.read('{"v":2}'), null);
  assert.equal(P.read('not json'), null);
  assert.equal(P.read('{"v":1,"on":0}').on, true, 'only a stored false switches off');
});

test('writing: keys in order, 5 decimals, and the empty string without content', () => {
  const draft = P.emptyDraft();
  assert.equal(P.write(draft), '');
  draft.manual.push([152, 0.0123456789, -0.00001, 0.12, 0.45], [10, 0, 0, 0.12, 0.45]);
  assert.equal(P.write(draft), '{"v":1,"on":true,"manual":[[152,0.01235,-0.00001,0.12,0.45]],"auto":{"mode":"","list":[],"amt":0}}');
  draft.manual[0][1] = 0;
  draft.manual[0][2] = 0;
  assert.equal(P.write(draft), '', 'rows back at zero with the symmetry off store nothing');
  draft.auto = { mode: 'R2L', list: [[33, 0.01, 0]], amt: 0.5 };
  assert.equal(P.symmetryActive(draft), true);
  assert.match(P.write(draft), /"auto":\{"mode":"R2L","list":\[\[33,0.01,0\]\],"amt":0.5\}/);
  assert.equal(P.read(P.write(draft)).auto.mode, 'R2L');
});

test('the card pill says what is stored', () => {
  assert.deepEqual(P.pill({}), { text: '需要新版原生端', on: false });
  assert.deepEqual(P.pill({ faceRefine: '' }), { text: '未开', on: false });
  assert.deepEqual(P.pill({ faceRefine: '{' }), { text: '数据无效，打开后重新做', on: false });
  const stored = '{"v":1,"on":false,"manual":[[152,0.01,0,0.12,0.45]],"auto":{"mode":"L2R","list":[[33,0.01,0]],"amt":0.4}}';
  assert.deepEqual(P.pill({ faceRefine: stored }), { text: '已关 · 1 个点 · 一键对称', on: false });
});

test('frame faces: normalised points to pixels, bad faces dropped, widest first, yaw from depth', () => {
  const face = (id, scale, z) => ({ id, lm: Array.from({ length: 478 }, (_, i) => {
    const p = [0.5 + ((i % 7) - 3) * 0.01 * scale, 0.5 + ((i % 5) - 2) * 0.01 * scale];
    if (z) p.push(i === 454 ? 0.1 : 0);
    return p;
  }) });
  const small = face(1, 1), big = face(2, 3, true);
  big.lm[234] = [0.4, 0.5, 0]; big.lm[454] = [0.6, 0.5, 0.1];
  const broken = face(3, 1);
  broken.lm[5] = [3, 0.5];
  const list = P.faces({ faces: [small, broken, { id: 1.5, lm: [] }, big] }, 1000, 800);
  assert.deepEqual(list.map((f) => f.id), [2, 1]);
  assert.ok(Math.abs(list[0].yaw - Math.atan2(100, 200) * 180 / Math.PI) < 1e-9);
  assert.equal(list[0].lm[2 * 234], 400);
  assert.equal(P.faces({}, 10, 10), null, 'no field: nothing sent this time');
});

test('dragging: offsets follow the head frame, stop at the brush limit, midline points move vertically', () => {
  const head = MX.headOf(mirroredFace(640, 360, 300));
  const brush = MX.REFINE.brush(10, 3);
  const free = P.dragOffset(head, [0, 0], 6, 3, brush, false);
  assert.ok(Math.abs(free.dx - 0.02) < 1e-9 && Math.abs(free.dy - 0.01) < 1e-9);
  assert.equal(free.limited, false);
  const far = P.dragOffset(head, [0, 0], 90, 0, brush, false);
  assert.equal(far.limited, true);
  assert.ok(Math.abs(Math.hypot(far.dx, far.dy) - MX.REFINE.maxD(brush.r, brush.r0)) < 1e-12);
  assert.equal(P.dragOffset(head, [0, 0], 6, 3, brush, true).dx, 0);
  const draft = P.emptyDraft();
  P.setRow(draft, 33, 0.01, 0.005, brush, true);
  assert.deepEqual(draft.manual.map((r) => r.slice(0, 3)), [[33, 0.01, 0.005], [263, -0.01, 0.005]]);
  P.setRow(draft, 1, 0, 0.01, brush, true);
  assert.equal(draft.manual.length, 3, 'a midline point has no separate mirror row');
});

test('the preview warp moves pixels by the grid and leaves others untouched', () => {
  const width = 64, height = 48;
  const src = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) { src[4 * i] = (i % width) * 4; src[4 * i + 3] = 255; }
  const dst = new Uint8ClampedArray(src.length);
  const face = { box: [10, 10, 20, 20], n: 2, ga: [10, 10, 1 / 20, 0, 0, 1 / 20], dx: new Float32Array([2, 2, 2, 2]), dy: new Float32Array(4) };
  P.warp(src, dst, width, height, [face]);
  const at = (x, y) => dst[(y * width + x) * 4];
  assert.equal(at(20, 20), src[(20 * width + 18) * 4], 'shows the source two pixels to the left');
  assert.equal(at(40, 40), src[(40 * width + 40) * 4]);
  assert.equal(dst[(20 * width + 20) * 4 + 3], 255, 'alpha unchanged');
});
