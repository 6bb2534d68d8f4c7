// The page's script sections and their join: the build's join (cmake) and the Node loader's agree on
// every folder, good or bad, and the app.js the build made is the join of the sections as they are.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { SECTIONS, joinSections } = require('../../tools/page/page_script.js');

const CMAKE = process.env.ORVANE_CMAKE;
const JOIN_SCRIPT = path.join(__dirname, '..', '..', 'cmake', 'join_page_script.cmake');

// The build's join of `folder` into a file: its text, or the error it stops with.
function cmakeJoin(folder) {
  const output = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'page-join-')), 'app.js');
  try {
    execFileSync(CMAKE, [`-DSECTIONS=${folder}`, `-DOUTPUT=${output}`, '-P', JOIN_SCRIPT], { stdio: 'pipe' });
    return { text: fs.readFileSync(output, 'utf8') };
  } catch (e) {
    return { error: String(e.stderr).replace(/\s+/g, ' '), written: fs.existsSync(output) };
  }
}

function nodeJoin(folder) {
  try {
    return { text: joinSections(folder) };
  } catch (e) {
    return { error: e.message };
  }
}

const CASES = [
  { name: 'two sections', files: { '00-head.js': 'var a = 1;\n', '01-tail-part.js': 'var b = a;\n' },
    text: 'var a = 1;\n\nvar b = a;\n' },
  { name: 'a gap in the numbers', files: { '00-head.js': 'a;\n', '02-tail.js': 'b;\n' }, error: /section 01 was expected/ },
  { name: 'two sections with one number', files: { '00-head.js': 'a;\n', '00-other.js': 'b;\n' },
    error: /section 01 was expected/ },
  { name: 'a file that is not a section', files: { '00-head.js': 'a;\n', 'notes.txt': 'x\n' },
    error: /notes\.txt is not a section/ },
  { name: 'a name in upper case', files: { '00-Head.js': 'a;\n' }, error: /is not a section/ },
  { name: 'no line break at the end', files: { '00-head.js': 'a;' }, error: /must end in one line break/ },
  { name: 'two line breaks at the end', files: { '00-head.js': 'a;\n\n' }, error: /must end in one line break/ },
  { name: 'an empty section', files: { '00-head.js': '' }, error: /must not be empty/ },
  { name: 'no section at all', files: {}, error: /holds no section/ },
];

test('the build and the Node loader join every folder alike', () => {
  for (const c of CASES) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'page-sections-'));
    for (const [name, text] of Object.entries(c.files)) fs.writeFileSync(path.join(folder, name), text);
    const results = [['node', nodeJoin(folder)]];
    if (CMAKE) results.push(['cmake', cmakeJoin(folder)]);
    for (const [who, result] of results) {
      if (c.text !== undefined) {
        assert.strictEqual(result.text, c.text, `${c.name} (${who}): ${result.error}`);
      } else {
        assert.match(result.error || '', c.error, `${c.name} (${who})`);
        assert.ok(!result.written, `${c.name} (${who}): a refused join writes nothing`);
      }
    }
    fs.rmSync(folder, { recursive: true });
  }
});

test('the built app.js is the join of the sections', { skip: !process.env.ORVANE_PAGE_SCRIPT }, () => {
  assert.strictEqual(fs.readFileSync(process.env.ORVANE_PAGE_SCRIPT, 'utf8'), joinSections(SECTIONS));
});
