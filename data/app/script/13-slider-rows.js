// Slider rows shared by every page: one row per setting, built once, re-rendered from the display.
var SliderRows = (function () {
  var rows = [];

  function decimals(row) { return row.step < 1 ? 2 : 0; }
  function format(row, value) { return Number(value).toFixed(decimals(row)); }

  // row: {key, label, min, max, step, neutral, unit, ends, group, gate, hint, track, relative, siblings}
  function make(ctx, def) {
    var row = {
      key: def.key, label: def.label, min: def.min === undefined ? -100 : def.min,
      max: def.max === undefined ? 100 : def.max, step: def.step || 1, neutral: def.neutral || 0,
      unit: def.unit || '', ends: def.ends || ['−', '0', '＋'], group: def.group, gate: def.gate || null,
      hint: def.hint, title: ''
    };
    var client = ctx.client;
    var number = el('input', { type: 'text', className: 'row-number', inputMode: 'decimal', 'aria-label': row.label });
    var range = el('input', { type: 'range', min: String(row.min), max: String(row.max), step: String(row.step),
      className: 'row-range' + (def.track ? ' ' + def.track : ''), 'aria-label': row.label });
    var bubble = el('span', { className: 'row-bubble', hidden: true });
    var minus = el('button', { type: 'button', text: '−', 'aria-label': '减少' + row.label });
    var plus = el('button', { type: 'button', text: '＋', 'aria-label': '增加' + row.label });
    var node = el('div', { className: 'slider-row', dataset: { key: row.key } }, [
      el('div', { className: 'row-head' }, [el('label', { text: row.label }), el('span', { className: 'row-value' },
        [minus, number, el('span', { className: 'row-unit', text: row.unit }), plus])]),
      el('div', { className: 'row-track' }, [range, bubble]),
      el('div', { className: 'row-ends' }, row.ends.map(function (t) { return el('span', { text: t }); })),
      row.hint ? el('p', { className: 'row-hint', text: row.hint }) : null
    ]);
    row.node = node;
    row.range = range;
    row.number = number;
    row.controls = [range, number, minus, plus];

    function key() { return ColourRules.resolveKey(row.key, client.state); }
    function shown() {
      if (row.gate && !row.gate.on(client.state)) return row.neutral;
      return client.value(key(), row.neutral);
    }
    function patchFor(value) {
      return row.gate ? row.gate.patch(client.state, key(), value) : { values: (function () { var v = {}; v[key()] = value; return v; }()) };
    }
    function send(value, gesture) {
      var patch = patchFor(value);
      if (gesture && client.gesture) client.updateGesture(patch);
      else client.edit(patch, 'single');
    }
    function showBubble(value) {
      bubble.hidden = false;
      var sign = row.min < 0 && value > 0 ? '+' : '';
      bubble.textContent = sign + format(row, value) + row.unit;
      // Under the knob in the ends' lane (they step aside meanwhile), never past the track's ends.
      var share = Math.min(100, Math.max(0, (value - row.min) / (row.max - row.min) * 100));
      bubble.style.left = share + '%';
      bubble.style.transform = 'translateX(-' + share + '%)';
      node.classList.add('bubbling');
    }
    range.addEventListener('pointerdown', function () { client.startGesture(); });
    range.addEventListener('input', function () {
      var value = Number(range.value);
      send(value, true);
      showBubble(value);
      paint(row, value);
    });
    range.addEventListener('change', function () { client.endGesture(); });
    range.addEventListener('pointerup', function () { client.endGesture(); });
    range.addEventListener('pointercancel', function () { client.endGesture(true); });
    range.addEventListener('blur', function () {
      bubble.hidden = true;
      node.classList.remove('bubbling');
    });
    number.addEventListener('input', function () { client.drafts[row.key] = { key: key(), value: shown() }; });
    number.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') {
        delete client.drafts[row.key];
        render(row);
      }
    });
    number.addEventListener('blur', function () { delete client.drafts[row.key]; });
    number.addEventListener('change', function () {
      var text = number.value.trim();
      var value = Number(text);
      if (text === '' || !isFinite(value) || value < row.min || value > row.max) {
        number.setCustomValidity('请输入 ' + row.min + ' 到 ' + row.max + ' 的数字');
        number.style.color = '#f6b6b6';
        number.reportValidity();
        return;
      }
      number.setCustomValidity('');
      number.style.color = '';
      delete client.drafts[row.key];
      send(value, false);
    });
    function nudge(direction) {
      var value = Math.round((shown() + direction * row.step) * 10000) / 10000;
      send(Math.min(row.max, Math.max(row.min, value)), false);
    }
    minus.addEventListener('click', function () { nudge(-1); });
    plus.addEventListener('click', function () { nudge(1); });
    row.shown = shown;
    row.relative = row.key.charAt(0) === '@';
    rows.push(row);
    return row;
  }

  // The filled part from the origin (0 for a two-sided range, else the minimum) to the value.
  function paint(row, value) {
    var span = row.max - row.min;
    var origin = row.min < 0 && row.max > 0 ? 0 : row.min;
    var a = (Math.min(origin, value) - row.min) / span * 100, b = (Math.max(origin, value) - row.min) / span * 100;
    var style = row.range.style;
    style.setProperty('--range-start', a + '%');
    style.setProperty('--range-end', b + '%');
    style.setProperty('--range-origin', ((origin - row.min) / span * 100) + '%');
    style.setProperty('--a', a + '%');
    style.setProperty('--b', b + '%');
    row.range.setAttribute('data-bipolar', origin === 0 && row.min < 0 ? 'true' : 'false');
  }

  function render(row, client) {
    client = client || row.client;
    var value = row.shown();
    var focused = document.activeElement === row.number;
    var draft = client.drafts[row.key];
    var emptySlot = row.relative && ColourRules.customSlot(client.state.selected) >= 0 &&
      !client.state.samples[ColourRules.customSlot(client.state.selected)];
    var disabled = !client.editable() || emptySlot;
    // Rows whose value and availability did not change keep their elements untouched.
    var key = value + '|' + disabled + '|' + emptySlot;
    if (!draft && !focused && key === row.shownKey) return;
    row.shownKey = key;
    var keep = draft && client.editable() && focused && draft.key === ColourRules.resolveKey(row.key, client.state) &&
      draft.value === value;
    if (!keep) {
      if (draft && !focused) delete client.drafts[row.key];
      row.number.value = Number(value).toFixed(decimals(row));
    }
    row.range.value = String(value);
    row.range.setAttribute('aria-valuetext', format(row, value) + row.unit);
    row.controls.forEach(function (c) { if (c.disabled !== disabled) c.disabled = disabled; });
    row.node.title = emptySlot ? '先从桌面或静帧取色，再调整这个点。' : '';
    row.node.classList.toggle('changed', Number(row.range.value) !== row.neutral);
    paint(row, value);
  }

  return {
    make: function (ctx, def) { var row = make(ctx, def); row.client = ctx.client; return row; },
    render: render,
    renderAll: function (client) { rows.forEach(function (row) { if (row.node.isConnected) render(row, client); }); },
    group: function (name) { return rows.filter(function (row) { return row.group === name; }); }
  };
}());
