// Loads the panel page's script as a module and gives the request client a scripted native side:
// a recorded channel, fake timers and recorded page hooks.
'use strict';
const path = require('node:path');

const page = require(path.join(__dirname, '..', '..', 'tools', 'page', 'page_script.js')).loadPageScript();

class FakeTimers {
  constructor() { this.now = 0; this.timers = new Map(); this.nextHandle = 1; }
  set(fn, ms) { const handle = this.nextHandle++; this.timers.set(handle, { at: this.now + ms, fn }); return handle; }
  clear(handle) { this.timers.delete(handle); }
  advance(ms) {
    const end = this.now + ms;
    for (;;) {
      let due = null;
      for (const [handle, timer] of this.timers) if (timer.at <= end && (!due || timer.at < due[1].at)) due = [handle, timer];
      if (!due) break;
      this.timers.delete(due[0]);
      this.now = due[1].at;
      due[1].fn();
    }
    this.now = end;
  }
}

// A client wired to a recording channel. `failPost` makes posting throw.
function makeClient(extraHooks = {}, { transport = true } = {}) {
  const timers = new FakeTimers();
  const sent = [];
  const seen = { status: [], schemeState: [], toast: [], renders: 0, hooks: [] };
  const channel = { failPost: false };
  const ui = {
    status: (t) => seen.status.push(t),
    schemeState: (t) => seen.schemeState.push(t),
    toast: (t) => seen.toast.push(t),
    render: () => { seen.renders += 1; },
    ...extraHooks,
  };
  const client = page.RequestClient.create({
    post: transport ? (m) => { if (channel.failPost) throw new Error('gone'); sent.push(JSON.parse(JSON.stringify(m))); } : null,
    setTimer: (fn, ms) => timers.set(fn, ms),
    clearTimer: (h) => timers.clear(h),
    ui,
  });
  return { client, sent, seen, timers, channel };
}

// A snapshot reply for `request` (or unsolicited with id 0).
function snapshot(id, revision, overrides = {}) {
  return {
    protocol: 1, type: 'snapshot', id, revision, status: 'ok', state: page.StudioState.neutral(),
    canUndo: false, canRedo: false, canReset: false, identity: { source: '摄像头', filter: '调色' },
    ...overrides,
  };
}

// A client connected through its "ready" exchange at revision 1.
function connected(extraHooks) {
  const rig = makeClient(extraHooks);
  rig.client.start();
  const ready = rig.sent.shift();
  rig.client.receive(snapshot(ready.id, 1));
  return rig;
}

module.exports = { page, FakeTimers, makeClient, snapshot, connected };
