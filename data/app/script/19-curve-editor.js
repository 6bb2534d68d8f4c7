// The curve editor of the curves page.
var CurveEditor = (function () {
  var W = 560, H = 340;
  var CHANNELS = [['RGB', 'RGB 整体'], ['L', '明暗'], ['R', '红'], ['G', '绿'], ['B', '蓝']];
  var COLOURS = { R: '#e5aaa4', G: '#accab6', B: '#a8c2e8', RGB: '#dfe9f7', L: '#dfe9f7' };
  var NAMES = { R: '红', G: '绿', B: '蓝' };
  var NS = 'http://www.w3.org/2000/svg';
  var channel = 'RGB', selected = 0, dragging = null;
  var parts = {};

  function svg(tag, attrs) {
    var node = document.createElementNS(NS, tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    return node;
  }
  function points(client) { return client.state.curves[channel]; }
  function sendChannel(client, list, gesture) {
    var curves = StudioState.copy(client.state.curves);
    curves[channel] = list;
    if (gesture) client.updateGesture({ fields: { curves: curves } });
    else client.edit({ fields: { curves: curves } });
  }

  function build(ctx, host) {
    var client = ctx.client;
    var channelBar = el('div', { className: 'curve-channels', 'data-curve-channel': '' });
    CHANNELS.forEach(function (c) {
      channelBar.appendChild(el('button', { type: 'button', text: c[1], dataset: { channel: c[0] }, 'data-curve-channel': '',
        on: { click: function () { client.endGesture(); channel = c[0]; selected = 0; ctx.hooks.render(); } } }));
    });
    parts.graph = svg('svg', { id: 'curve-svg', viewBox: '0 0 ' + W + ' ' + H, preserveAspectRatio: 'none' });
    for (var i = 1; i < 5; i++) {
      parts.graph.appendChild(svg('line', { x1: i * W / 5, y1: 0, x2: i * W / 5, y2: H, class: 'grid' }));
      parts.graph.appendChild(svg('line', { x1: 0, y1: i * H / 5, x2: W, y2: i * H / 5, class: 'grid' }));
    }
    parts.graph.appendChild(svg('line', { x1: 0, y1: H, x2: W, y2: 0, class: 'identity', 'stroke-dasharray': '6 6' }));
    parts.line = svg('polyline', { fill: 'none', 'stroke-width': 2.5 });
    parts.dots = svg('g', {});
    parts.graph.append(parts.line, parts.dots);
    parts.readout = el('div', { className: 'curve-readout' });
    parts.zone = el('div', { className: 'curve-zone' });
    parts.axis = el('div', { id: 'curve-axis' });
    parts.axisTitle = el('div', { className: 'curve-axis-title' });
    parts.help = el('p', { id: 'curve-help' });
    parts.status = el('span', { id: 'curve-preset-status' });
    parts.hint = el('p', { id: 'curve-preset-hint' });
    parts.presets = ColourRules.CURVE_PRESETS.map(function (preset) {
      return el('button', { type: 'button', text: preset.name, title: preset.description, dataset: { preset: preset.key },
        on: { click: function () {
          if (channel.length === 1 && channel !== 'L' && preset.key !== 'neutral') return;
          selected = Math.min(1, preset.points.length - 1);
          sendChannel(client, StudioState.copy(preset.points), false);
        } } });
    });
    var del = el('button', { type: 'button', id: 'curve-delete', text: '删除选中点', on: { click: function () {
      var list = points(client);
      if (selected <= 0 || selected >= list.length - 1) return;
      var next = list.filter(function (p, i) { return i !== selected; });
      selected = 0;
      sendChannel(client, next, false);
    } } });
    var reset = el('button', { type: 'button', id: 'curve-reset', text: '重置通道', on: { click: function () {
      selected = 0;
      sendChannel(client, [[0, 0], [1, 1]], false);
    } } });
    host.append(channelBar, el('div', { className: 'curve-tools' }, [del, reset]), parts.graph, parts.axis, parts.axisTitle,
      parts.readout, parts.zone, parts.help,
      el('h4', {}, [document.createTextNode('曲线起点 '), el('small', { text: '选完还可以拖点微调' }), parts.status]),
      el('div', { className: 'curve-presets' }, parts.presets), parts.hint);

    function toCurve(event) {
      var rect = parts.graph.getBoundingClientRect();
      return [(event.clientX - rect.left) / rect.width, 1 - (event.clientY - rect.top) / rect.height];
    }
    parts.graph.addEventListener('pointerdown', function (event) {
      if (!client.editable()) return;
      var target = event.target;
      if (target.dataset && target.dataset.index !== undefined) {
        selected = Number(target.dataset.index);
        if (client.startGesture()) {
          dragging = selected;
          client.curveDrag = dragging;
          try { parts.graph.setPointerCapture(event.pointerId); } catch (e) { /* not capturable */ }
        }
        ctx.hooks.render();
        return;
      }
      var at = toCurve(event);
      var result = ColourRules.curveClick(points(client), at[0], at[1]);
      if (!result) return;
      selected = result.select;
      if (result.points) sendChannel(client, result.points, false);
      else ctx.hooks.render();
    });
    parts.graph.addEventListener('pointermove', function (event) {
      if (dragging === null || client.curveDrag === null || !client.gesture) { dragging = null; return; }
      var at = toCurve(event);
      sendChannel(client, ColourRules.curveDrag(points(client), dragging, at[0], at[1]), true);
    });
    parts.graph.addEventListener('pointerup', function () {
      if (dragging !== null) client.endGesture();
      dragging = null;
      client.curveDrag = null;
    });
    parts.graph.addEventListener('pointercancel', function () {
      if (dragging !== null) client.endGesture(true);
      dragging = null;
      client.curveDrag = null;
    });
  }

  function render(client) {
    if (!parts.graph) return;
    var list = points(client);
    if (selected >= list.length) selected = 0;
    document.querySelectorAll('.curve-channels button').forEach(function (b) {
      b.setAttribute('aria-pressed', b.dataset.channel === channel ? 'true' : 'false');
    });
    parts.line.setAttribute('stroke', COLOURS[channel]);
    parts.line.setAttribute('points', list.map(function (p) { return p[0] * W + ',' + (1 - p[1]) * H; }).join(' '));
    parts.dots.textContent = '';
    list.forEach(function (p, i) {
      parts.dots.appendChild(svg('circle', { cx: p[0] * W, cy: (1 - p[1]) * H, r: i === selected ? 5.5 : 4,
        'data-index': String(i), class: i === selected ? 'selected' : '' }));
    });
    var point = list[selected];
    var c = NAMES[channel];
    var labels = c ? [c + '很少', c + '较少', c + '中等', c + '较多', c + '很多'] : ['最暗', '偏暗', '中间', '偏亮', '最亮'];
    parts.readout.textContent = '原来 ' + Math.round(point[0] * 255) + '　调后 ' + Math.round(point[1] * 255);
    parts.zone.textContent = '选中点 · ' + labels[Math.min(4, Math.floor(point[0] * 5))] + '这一格';
    parts.axis.textContent = '';
    labels.forEach(function (label, i) {
      parts.axis.appendChild(el('span', {}, [el('b', { text: label }), el('small', { text: i * 20 + '–' + (i + 1) * 20 + '%' })]));
    });
    parts.axisTitle.textContent = (c ? '从左到右：原来的' + c + '分量' : '从左到右：原来的暗亮值') + ' · ' +
      (c ? '往上增加' + c + ' · 往下减少' + c : '往上变亮 · 往下变暗');
    parts.help.textContent = channel === 'RGB' ? 'RGB 三色一起调；横向找原来的暗亮值，往上变亮，往下变暗。不是画面左边／右边的位置。'
      : channel === 'L' ? '只调整明暗；横向找原来的暗亮值，往上变亮，往下变暗。'
      : '调整整幅画面的' + c + '分量，不是只改' + c + '色物体。往上增加' + c + '，往下减少' + c + '。';
    var match = ColourRules.curvePreset(list);
    parts.status.textContent = match ? match.name + ' · 可微调' : '已微调 · 自定义曲线';
    parts.hint.textContent = c ? '单色通道独立手调；明暗起点请切换到 RGB 或亮度 L 使用。'
      : match ? match.description : '已按你的拖点调整；可以继续微调，也可以撤销回上一步。';
    parts.presets.forEach(function (button) {
      button.setAttribute('aria-pressed', match && match.key === button.dataset.preset ? 'true' : 'false');
      button.disabled = !client.editable() || (!!c && button.dataset.preset !== 'neutral');
    });
    document.getElementById('curve-delete').disabled = !client.editable() || selected <= 0 || selected >= list.length - 1;
    document.getElementById('curve-reset').disabled = !client.editable();
  }

  return { build: build, render: render };
}());
