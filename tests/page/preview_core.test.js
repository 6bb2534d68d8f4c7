// The page's face-shaping preview core: the real shaping code's numbers on shared synthetic meshes
// (golden cases written by the C++ side before this test runs), and the rules of its own.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { page } = require('./page_harness.js');
const { mirroredFace } = require('./synthetic_mesh.js');

const { MX } = page;
const goldenPath = process.env.ORVANE_SHAPING_GOLDEN;
const golden = goldenPath && fs.existsSync(goldenPath) ? JSON.parse(fs.readFileSync(goldenPath, 'utf8')) : null;

// Grid values are single-precision pixels; scalars agree to rounding.
const PIXELS = 2e-3;
function close(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance * Math.max(1, Math.abs(expected)),
    `${what}: ${actual} against ${expected}`);
}
function closeList(actual, expected, tolerance, what) {
  assert.equal(actual.length, expected.length, what + ' length');
  let worst = 0, at = -1;
  for (let i = 0; i < expected.length; i++) {
    const gap = Math.abs(actual[i] - expected[i]);
    if (gap > worst) { worst = gap; at = i; }
  }
  assert.ok(worst <= tolerance, `${what}: off by ${worst} at ${at}`);
}

function runCase(c) {
  const faces = [{ lm: golden.meshes[c.mesh], g: c.gain, yaw: c.yaw, id: 1 }];
  if (c.second) faces.push({ lm: golden.meshes[c.second], g: c.gain, yaw: c.yaw, id: 2 });
  const rows = c.refine;
  const results = faces.map((f) => MX.computeFace(f.lm, c.values, f.g, f.yaw, c.width, c.height,
    { gridN: c.gridN, refine: rows }));
  if (results.length > 1) {
    // The same fading computeFrame uses for several faces.
    const frame = MX.computeFrame(faces, c.values, c.width, c.height, { gridN: c.gridN });
    return frame;
  }
  return results;
}

test('the preview core reproduces the filter\'s face shaping on every golden case', { skip: !golden && 'no golden cases (run through CTest)' }, () => {
  for (const c of golden.cases) {
    const results = runCase(c);
    assert.equal(results.length, c.expected.length, c.name);
    c.expected.forEach((want, k) => {
      const got = results[k];
      const what = `${c.name} face ${k}`;
      close(got.fw, want.fw, 1e-9, what + ' fw');
      closeList(got.ring.flat(), want.ring.flat(), 1e-6, what + ' ring');
      assert.equal(!!got.dx, want.hasWarp, what + ' grid');
      if (!want.hasWarp) return;
      assert.equal(got.n, want.n, what);
      closeList(got.box, want.box, 1e-6, what + ' box');
      closeList(got.ga, want.ga, 1e-9, what + ' ga');
      closeList(got.gf, want.gf, 1e-6, what + ' gf');
      close(got.shapeScale, want.shapeScale, 1e-9, what + ' item scale');
      close(got.refineScale, want.refineScale, 1e-9, what + ' point-control scale');
      closeList(Array.from(got.dx), want.dx, PIXELS, what + ' dx');
      closeList(Array.from(got.dy), want.dy, PIXELS, what + ' dy');
      assert.ok(want.dx.some((v) => Math.abs(v) > 0.5) || want.dy.some((v) => Math.abs(v) > 0.5), what + ' moves');
    });
  }
});

test('golden cases cover the edge cases of the preview', { skip: !golden && 'no golden cases (run through CTest)' }, () => {
  const byName = Object.fromEntries(golden.cases.map((c) => [c.name, c]));
  assert.equal(byName['colour items only'].expected[0].hasWarp, false);
  assert.equal(byName['grid under four pixels'].expected[0].hasWarp, false);
  assert.equal(byName['one dragged point'].expected[0].refineScale, 1);
  assert.ok(byName['points pushed together'].expected[0].refineScale < 1);
});

test('nothing set gives an empty frame; colour items alone give faces without grids', () => {
  const faces = [{ lm: mirroredFace(640, 360, 300), g: 1, yaw: 0, id: 7 }];
  assert.deepEqual(MX.computeFrame(faces, {}, 1280, 720), []);
  assert.deepEqual(MX.computeFrame(faces, { thin: 0, bigeye: { l: 0, r: 0 } }, 1280, 720), []);
  const colour = MX.computeFrame(faces, { teeth: 0.5 }, 1280, 720);
  assert.equal(colour.length, 1);
  assert.equal(colour[0].id, 7);
  assert.equal(colour[0].dx, undefined);
});

test('a split item set on the left moves nothing near the midline or on the right half', () => {
  const lm = mirroredFace(640, 360, 300);
  const face = MX.computeFace(lm, { thin: { l: 1, r: 0 }, bigeye: { l: 1, r: 0 } }, 1, 0, 1280, 720, { gridN: 64 });
  let movedLeft = 0;
  for (let j = 0; j < face.n; j++) {
    for (let i = 0; i < face.n; i++) {
      const q = j * face.n + i;
      const p = MX.gridPt(face, i, j);
      const xs = (p[0] - 640) / face.fw; // the midline of the upright face is x = 640
      if (xs > -0.022) assert.equal(Math.hypot(face.dx[q], face.dy[q]), 0, `cell ${i},${j} at ${xs}`);
      else movedLeft = Math.max(movedLeft, Math.hypot(face.dx[q], face.dy[q]));
    }
  }
  assert.ok(movedLeft > 1, 'the left half moves');
});

test('a smaller face behind a larger one does not move inside the larger face\'s ring', () => {
  const big = { lm: mirroredFace(500, 360, 300), g: 1, yaw: 0, id: 1 };
  const small = { lm: mirroredFace(700, 380, 160), g: 1, yaw: 0, id: 2 };
  const [behind, before] = MX.computeFrame([small, big], { small: 1 }, 1280, 720, { gridN: 48 });
  assert.equal(behind.id, 2, 'results keep the order of the faces');
  const ring = before.ring;
  const inside = (x, y) => {
    let hit = false;
    for (let i = 0, k = ring.length - 1; i < ring.length; k = i++) {
      const a = ring[i], b = ring[k];
      if ((a[1] > y) !== (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) hit = !hit;
    }
    return hit;
  };
  let checked = 0;
  for (let j = 0; j < behind.n; j++) {
    for (let i = 0; i < behind.n; i++) {
      const p = MX.gridPt(behind, i, j);
      if (!inside(p[0], p[1])) continue;
      checked++;
      assert.equal(Math.abs(behind.dx[j * behind.n + i]), 0);
      assert.equal(Math.abs(behind.dy[j * behind.n + i]), 0);
    }
  }
  assert.ok(checked > 0);
});

test('the symmetry targets of a mirrored face are all zero', () => {
  const lm = mirroredFace(640, 360, 300);
  for (const mode of ['L2R', 'R2L']) {
    const rows = MX.REFINE.symTargets(lm, mode);
    assert.ok(rows.length > MX.REFINE.CENTER.length);
    for (const [point, dx, dy] of rows) {
      assert.ok(Math.abs(dx) < 1e-9 && Math.abs(dy) < 1e-9, `${mode} ${point}: ${dx}, ${dy}`);
    }
  }
});

test('refinement list: manual rows per point, automatic rows scaled, added and unlimited', () => {
  const draft = { on: true, face: null, manual: [[152, 0.01, 0, 0.12, 0.45], [152, 0.02, 0, 0.12, 0.45], [10, 0, 0, 0.1, 0.2]],
    auto: { amt: 0.5, rows: [[152, 0.02, 0.02], [33, 0.04, 0], [263, 0.0000001, 0]] } };
  assert.deepEqual(MX.REFINE.list(draft), [[152, 0.03, 0.01, 0.12, 0.45, true], [33, 0.02, 0, 0.26, 0.55, true]]);
  assert.deepEqual(MX.REFINE.list({ ...draft, on: false }), []);
  const brush = MX.REFINE.brush(10, 3);
  close(brush.r, 0.12, 1e-12, 'default radius');
  close(brush.r0, 0.55, 1e-12, 'default rigid fraction');
  close(MX.REFINE.maxD(0.12, 0.45), 0.0297, 1e-12, 'longest offset');
});

test('fields are sampled bilinearly inside the grid and are zero outside it', () => {
  const lm = mirroredFace(640, 360, 300);
  const face = MX.computeFace(lm, { small: 1 }, 1, 0, 1280, 720, { gridN: 32 });
  const centre = MX.gridPt(face, 10, 12);
  const q = 12 * 32 + 10;
  const at = MX.fieldAt(face, centre[0], centre[1]);
  close(at[0], face.dx[q], 1e-6, 'cell centre dx');
  close(at[1], face.dy[q], 1e-6, 'cell centre dy');
  assert.deepEqual(MX.fieldAt(face, -5, -5), [0, 0]);
  assert.deepEqual(MX.fieldSum([face, face], centre[0], centre[1]), [2 * at[0], 2 * at[1]]);
  assert.equal(MX.computeFace(lm.slice(0, 900), { small: 1 }, 1, 0, 1280, 720), null, 'too few points');
});
