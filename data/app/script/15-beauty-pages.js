// The face page's shaping card, the body page and the makeup page.
PageSections.push(function beautyPages(ctx) {
  var client = ctx.client;
  var $ = function (id) { return document.getElementById(id); };
  var currentTab = 'face', currentItem = 'thin';
  var forced = {};
  var itemRows = {};

  // Face page: profile card (its own section fills it), shaping card, point-control card, note.
  var face = $('page-face');
  var profileCard = el('section', { id: 'profile-card', className: 'card' });
  var tabs = el('div', { id: 'fs-tabs', role: 'tablist', 'data-local': '' });
  var grid = el('div', { id: 'fs-grid', className: 'fs-grid' });
  var name = el('strong', { id: 'fs-name' });
  var sideNote = el('small', { id: 'fs-side', text: '左、右指画面上的左右' });
  var splitSwitch = el('input', { type: 'checkbox', id: 'fs-split' });
  var splitLabel = el('label', { className: 'fs-split' }, [splitSwitch, document.createTextNode('左右分开调')]);
  var resetOne = el('button', { type: 'button', id: 'fs-reset-one', text: '重置本项' });
  var controls = el('div', { id: 'fs-controls' });
  var faceReset = el('button', { type: 'button', id: 'face-reset', text: '重置', title: '49 项一起归 0，可撤销' });
  var shapingCard = el('section', { className: 'card', id: 'fs-card' }, [
    el('h3', {}, [document.createTextNode('美型 '), el('small', { text: '脸型、眼、鼻、嘴、眉共 49 项，默认 0 = 不改' }), faceReset]),
    tabs, grid, el('div', { className: 'fs-bar' }, [name, sideNote, splitLabel, resetOne]), controls,
    el('p', { id: 'fs-turn', className: 'note', text: '转头时自动减弱：侧过去的那半边脸转过 8° 起收得越来越少，25° 以上不动（靠镜头的半边照常）；整张脸转过 30° 起减弱，50° 以上（快成全侧脸）不塑形。脸离画面边缘不到脸宽的 15% 时也会减弱，贴到边上就停。' })]);
  var refineCard = el('section', { id: 'rf-card', className: 'card' });
  face.append(profileCard, shapingCard, refineCard, el('p', { className: 'note',
    text: '脸型、五官都是对脸本身的整形，沿用流畅脸的识别和防抖，多人时每张脸各自生效。标有“左右分开调”的项可以单独调画面左边或右边。双向项中间是 0，往两边各是一个方向。实际效果看 OBS 输出。' }));

  var SMOOTH_GATE = ColourRules.toolGate('face_smooth', []);
  // A joined row of a split item writes both sides in one patch.
  function bothSides(item) {
    return {
      on: function () { return true; },
      patch: function (state, key, value) {
        var values = {};
        values['face_shape_' + item.key + '_l'] = value;
        values['face_shape_' + item.key + '_r'] = value;
        return { values: values };
      }
    };
  }
  var tabButtons = BeautyItems.TABS.map(function (t) {
    var button = el('button', { type: 'button', role: 'tab', text: t[1], dataset: { tab: t[0] }, 'data-local': '',
      on: { click: function () {
        currentTab = t[0];
        currentItem = BeautyItems.FACE.filter(function (i) { return i.tab === t[0]; })[0].key;
        ctx.hooks.render();
      } } });
    tabs.appendChild(button);
    return button;
  });
  var itemButtons = BeautyItems.FACE.map(function (item) {
    var button = el('button', { type: 'button', className: 'fs-item', dataset: { item: item.key, tab: item.tab }, 'data-local': '',
      on: { click: function () { currentItem = item.key; ctx.hooks.render(); } } },
      [el('span', { className: 'fs-icon', 'aria-hidden': 'true', text: item.name.charAt(0) }), el('span', { text: item.name }),
        el('span', { className: 'dot' })]);
    grid.appendChild(button);
    var range = item.oneSided ? { min: 0, max: 100 } : { min: -100, max: 100 };
    var rows = {};
    var joinedKey = item.key === 'smooth' ? 'face_smooth_strength' : item.split ? 'face_shape_' + item.key + '_l' : 'face_shape_' + item.key;
    rows.joined = SliderRows.make(ctx, { key: joinedKey, label: item.name, min: range.min, max: range.max, unit: '%',
      ends: item.ends, hint: item.hint, gate: item.key === 'smooth' ? SMOOTH_GATE : item.split ? bothSides(item) : null });
    controls.appendChild(rows.joined.node);
    if (item.split) {
      ['l', 'r'].forEach(function (s) {
        rows[s] = SliderRows.make(ctx, { key: 'face_shape_' + item.key + '_' + s, label: item.name + (s === 'l' ? ' · 左' : ' · 右'),
          min: range.min, max: range.max, unit: '%', ends: item.ends });
        controls.appendChild(rows[s].node);
      });
    }
    itemRows[item.key] = rows;
    return button;
  });
  splitSwitch.addEventListener('change', function () {
    var item = BeautyItems.byKey[currentItem];
    if (splitSwitch.checked) {
      forced[item.key] = true;
      var patch = BeautyItems.splitPatch(client.state.values, item);
      if (patch) client.edit(patch);
    } else {
      delete forced[item.key];
      client.edit(BeautyItems.joinPatch(client.state.values, item));
    }
    ctx.hooks.render();
  });
  resetOne.addEventListener('click', function () {
    var item = BeautyItems.byKey[currentItem];
    delete forced[item.key];
    client.edit(BeautyItems.resetPatch([item]));
  });
  faceReset.addEventListener('click', function () {
    forced = {};
    client.edit(BeautyItems.resetPatch(BeautyItems.FACE));
  });

  // Body page.
  var body = $('page-body');
  var bodyControls = el('div', { id: 'body-controls' });
  BeautyItems.BODY.forEach(function (cardDef) {
    var card = el('section', { className: 'card', dataset: { bodyPart: cardDef[0] } }, [el('h3', { text: cardDef[1] })]);
    cardDef[2].forEach(function (r) {
      var key = r[0] === 'bust' ? 'face_shape_bust' : r[0] + '_strength';
      card.appendChild(SliderRows.make(ctx, { key: key, label: r[1], min: r[2], max: 100, unit: '%',
        ends: r[3].split('/').map(function (t) { return t === '' ? '' : t; }), hint: r[4],
        gate: r[0] === 'bust' ? null : ColourRules.toolGate(r[0], []) }).node);
    });
    bodyControls.appendChild(card);
  });
  var bodyNote = el('p', { className: 'note' });
  bodyNote.append(document.createTextNode('单人和两人画面生效，部分项目只对单人画面生效。单播模式下画面超过一个人时人像功能暂停（调色照常）；'),
    el('strong', { text: '团播模式下画面里超过两人时美体暂停，回到两人以内自动恢复（美颜、美型、妆容不受这一条影响）。' }),
    document.createTextNode('人动得很快时自动减弱。实际效果看 OBS 输出。'));
  body.append(el('h3', {}, [document.createTextNode('美体 '), el('small', { text: '中间 0 = 不改，向左向右各是一个方向' }),
    el('button', { type: 'button', id: 'body-reset', text: '重置', on: { click: function () { client.edit(BeautyItems.bodyReset()); } } })]),
    bodyControls, bodyNote);

  // Makeup page.
  var makeup = $('page-makeup');
  var makeupRow = function (m) {
    return SliderRows.make(ctx, { key: m[0], label: m[1], min: 0, max: 100, ends: ['0', '', '100'] }).node;
  };
  var cream = el('section', { className: 'card', id: 'mz-cream-box' }, [el('h3', { text: '滤镜 · 奶油' }),
    el('button', { type: 'button', id: 'mz-cream', text: '套用奶油', on: { click: function () { client.edit({ values: BeautyItems.CREAM }); } } }),
    makeupRow(BeautyItems.MAKEUP[0]), el('p', { className: 'note', text: '脸内、脸外分开调色，脸上带一层保边磨皮（只磨皮肤，五官边缘不糊）。' })]);
  var danyan = el('section', { className: 'card', id: 'mz-danyan-box' }, [el('h3', { text: '美妆 · 新·淡颜' }),
    el('button', { type: 'button', id: 'mz-danyan', text: '套用新·淡颜', on: { click: function () { client.edit({ values: BeautyItems.DANYAN }); } } })]
    .concat(BeautyItems.MAKEUP.slice(1).map(makeupRow))
    .concat([el('p', { className: 'note', text: '套用后是原值（口红 82、眉毛 87、眼妆 80、面妆 59、腮红 50、修容 66、滤镜 80），每项都能单独拖。' })]));
  makeup.append(el('h3', {}, [document.createTextNode('妆容滤镜 '), el('small', { text: '默认 0 = 不加；点预设一键套用，再按需微调' }),
    el('button', { type: 'button', id: 'mz-reset', text: '重置', on: { click: function () { client.edit(BeautyItems.makeupReset()); } } })]),
    cream, danyan, el('p', { className: 'note', text: '妆容跟着脸点走，多人时每张脸各自上妆（最多 6 张）；奶油和淡颜可以一起开。实际效果看 OBS 输出。' }));

  ctx.on('render', function () {
    var values = client.state.values;
    var editable = client.editable();
    tabButtons.forEach(function (b) {
      var on = b.dataset.tab === currentTab;
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    itemButtons.forEach(function (b) {
      var item = BeautyItems.byKey[b.dataset.item];
      b.hidden = item.tab !== currentTab;
      b.setAttribute('aria-pressed', item.key === currentItem ? 'true' : 'false');
      b.classList.toggle('changed', BeautyItems.changed(values, item));
    });
    var item = BeautyItems.byKey[currentItem];
    var split = BeautyItems.isSplit(values, item, !!forced[item.key]);
    name.textContent = item.name;
    sideNote.hidden = !split;
    splitLabel.hidden = !item.split;
    splitSwitch.checked = split;
    splitSwitch.disabled = !editable;
    resetOne.disabled = !editable || !BeautyItems.changed(values, item);
    faceReset.disabled = !editable;
    Object.keys(itemRows).forEach(function (key) {
      var rows = itemRows[key];
      var selected = key === currentItem;
      rows.joined.node.hidden = !selected || split;
      if (rows.l) { rows.l.node.hidden = !selected || !split; rows.r.node.hidden = !selected || !split; }
    });
    ['body-reset', 'mz-reset', 'mz-cream', 'mz-danyan'].forEach(function (id) { $(id).disabled = !editable; });
  });
});
