// Times the page's face-shaping preview core in Node: one face of a still frame at the point-control
// preview's grid size, with a few shaping items, with point-control rows and with many items at once,
// beside the same face at grid 32 as the baseline of this run. Usage: node preview_core_bench.js [rounds]
'use strict';
const path = require('node:path');
const os = require('node:os');
const { MX } = require(path.join(__dirname, '..', '..', 'tools', 'page', 'page_script.js')).loadPageScript();
const { mirroredFace } = require(path.join(__dirname, '..', '..', 'tests', 'page', 'synthetic_mesh.js'));

const rounds = Number(process.argv[2]) || 200;
const lm = mirroredFace(960, 540, 420);
const few = { thin: 0.5, bigeye: 0.4, smooth: { l: 0.3, r: 0.6 } };
const many = { thin: 1, small: 0.6, narrow: 0.4, vface: 0.7, chin: 0.3, bigeye: 0.8, eyedist: 0.2, nosesize: -0.5,
  tipup: 0.4, mouthsize: 0.3, lips: 0.4, smile: 0.5, browheight: 0.3, browthick: 0.4, willow: 0.6, jawbone: 0.5 };
const rows = MX.REFINE.list({ on: true, face: null,
  manual: [[152, 0, 0.02, 0.12, 0.45], [58, 0.02, 0, 0.12, 0.45], [288, -0.02, 0, 0.12, 0.45], [10, 0, -0.015, 0.2, 0.3]],
  auto: { amt: 0.6, rows: MX.REFINE.symTargets(lm, 'L2R').slice(0, 40) } });

function time(name, values, gridN, refine) {
  const run = () => MX.computeFace(lm, values, 1, 0, 1920, 1080, { gridN, refine });
  for (let i = 0; i < 20; i++) run();
  const samples = [];
  for (let i = 0; i < rounds; i++) {
    const start = process.hrtime.bigint();
    run();
    samples.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  samples.sort((a, b) => a - b);
  const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
  console.log(`${name.padEnd(34)} median ${at(0.5).toFixed(2)} ms  p90 ${at(0.9).toFixed(2)} ms  max ${samples.at(-1).toFixed(2)} ms`);
}

console.log(`node ${process.version}, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}, ${rounds} rounds`);
time('baseline: few items, grid 32', few, 32, []);
time('few items, grid 64', few, 64, []);
time('many items, grid 64', many, 64, []);
time('few items + point control, grid 64', few, 64, rows);
time('many items, grid 96 (live default)', many, 96, []);
