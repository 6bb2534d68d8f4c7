// The panel page's script for Node: its sections (data/app/script/NN-name.js) joined exactly as the
// build joins them into app.js, and loaded as a module, so that tools, tests and benchmarks use the
// pure parts without a document and without a build.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SECTIONS = path.join(__dirname, '..', '..', 'data', 'app', 'script');
const SECTION_NAME = /^([0-9][0-9])-[a-z0-9]+(-[a-z0-9]+)*\.js$/;

// The joined text, with the build's rules: only NN-name.js files, numbered from 00 without a gap,
// each not empty and ending in one line break, one blank line between two sections.
function joinSections(folder = SECTIONS) {
  const names = fs.readdirSync(folder).sort();
  if (names.length === 0) throw new Error(`${folder} holds no section`);
  return names.map((name, index) => {
    const match = SECTION_NAME.exec(name);
    if (!match) throw new Error(`${path.join(folder, name)} is not a section (NN-name.js)`);
    if (Number(match[1]) !== index)
      throw new Error(`${path.join(folder, name)} where section ${String(index).padStart(2, '0')} was expected`);
    const text = fs.readFileSync(path.join(folder, name), 'utf8');
    if (!/[^\n]\n$/.test(text))
      throw new Error(`${path.join(folder, name)} must not be empty and must end in one line break`);
    return text;
  }).join('\n');
}

// The script's exports, as `require` of the joined app.js would give them.
function loadPageScript(folder = SECTIONS) {
  const filename = path.join(folder, 'app.js');
  const run = vm.compileFunction(joinSections(folder), ['exports', 'require', 'module', '__filename', '__dirname'],
    { filename });
  const module = { exports: {} };
  run(module.exports, require, module, filename, folder);
  return module.exports;
}

module.exports = { SECTIONS, joinSections, loadPageScript };
