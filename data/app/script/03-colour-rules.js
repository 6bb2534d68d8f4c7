// ---------------------------------------------------------------------------------------------
// Colour-page rules: slider keys, the three gates, targets, samples, the skin-band hint, the
// face-beauty lines, presets and curve editing. Pure functions of the shown state.
// ---------------------------------------------------------------------------------------------
var ColourRules = (function () {
  var BANDS = [['红色', '#FF0000', 0], ['朱红', '#FF4000', 15], ['橙色', '#FF8000', 30], ['金黄', '#FFBF00', 45],
    ['黄色', '#FFFF00', 60], ['黄绿', '#80FF00', 90], ['绿色', '#00FF00', 120], ['青绿', '#00FF80', 150],
    ['青色', '#00FFFF', 180], ['天蓝', '#0080FF', 210], ['蓝色', '#0000FF', 240], ['蓝紫', '#4000FF', 255],
    ['紫色', '#8000FF', 270], ['紫红', '#BF00FF', 285], ['洋红', '#FF00FF', 300], ['玫红', '#FF0080', 330]]
    .map(function (b, i) { return { target: 'band' + i, name: b[0], swatch: b[1], centre: b[2] }; });
  var FULL_SLOTS = '4 个取色点已满，先删除一个再取色。';

  function has(values, key) { return Object.prototype.hasOwnProperty.call(values, key); }
  function num(values, key, absent) { return has(values, key) ? values[key] : absent; }

  // "@" is the selected target, "%" the white style.
  function resolveKey(key, state) {
    if (key.charAt(0) === '@') return state.selected + key.slice(1);
    if (key.charAt(0) === '%') return state.style + key.slice(1);
    return key;
  }

  function customSlot(target) { var m = /^custom([0-3])$/.exec(target); return m ? Number(m[1]) : -1; }

  // Gates: on(state) and patch(state, key, value) -> {values, fields}.
  function bandGate() {
    return {
      on: function (state) { return num(state.values, state.selected + '_enabled', 1) !== 0; },
      patch: function (state, key, value) {
        var target = state.selected;
        var values = {};
        if (num(state.values, target + '_enabled', 1) === 0) {
          ['_hue', '_sat', '_light'].forEach(function (suffix) {
            var k = target + suffix;
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        values[target + '_enabled'] = 1;
        values[key] = value;
        return { values: values };
      }
    };
  }

  function toolGate(name, siblings) {
    var strength = name + '_strength';
    return {
      name: name,
      on: function (state) { return num(state.values, name + '_enabled', 0) !== 0; },
      patch: function (state, key, value) {
        var wasOn = num(state.values, name + '_enabled', 0) !== 0;
        var values = {};
        if (!wasOn) {
          [strength].concat(siblings || []).forEach(function (k) {
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        if (key === strength) values[name + '_enabled'] = value !== 0 ? 1 : 0;
        else if (!wasOn) values[name + '_enabled'] = 1;
        values[key] = value;
        return { values: values };
      }
    };
  }

  function whiteGate() {
    return {
      on: function (state) { return state.whiteEnabled === true; },
      patch: function (state, key, value) {
        var values = {};
        var fields = {};
        var strength = state.style + '_strength', temperature = state.style + '_temperature';
        if (!state.whiteEnabled) {
          [strength, temperature].forEach(function (k) {
            if (k !== key && num(state.values, k, 0) !== 0) values[k] = 0;
          });
        }
        if (key === strength) fields.whiteEnabled = value !== 0;
        else if (key === temperature) fields.whiteEnabled = true;
        values[key] = value;
        return { values: values, fields: fields };
      }
    };
  }

  // Whether a target carries an edit (custom slots count as off without an `_enabled`).
  function edited(state, target) {
    var on = num(state.values, target + '_enabled', customSlot(target) >= 0 ? 0 : 1) !== 0;
    return on && ['_hue', '_sat', '_light'].some(function (s) { return num(state.values, target + s, 0) !== 0; });
  }

  function rgbOf(hex) {
    var n = parseInt(hex.slice(1), 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
  }
  // "RGB r / g / b" and "H h° · S s% · L l%" of a colour string (or the empty texts).
  function colourTexts(hex) {
    if (!hex) return { rgb: 'RGB —', hsl: 'HSL —' };
    var c = rgbOf(hex);
    var r = c[0] / 255, g = c[1] / 255, b = c[2] / 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, d = max - min;
    var h = 0, s = 0;
    if (d !== 0) {
      s = d / (1 - Math.abs(2 * l - 1));
      if (max === r) h = 60 * (((g - b) / d) % 6);
      else if (max === g) h = 60 * ((b - r) / d + 2);
      else h = 60 * ((r - g) / d + 4);
      if (h < 0) h += 360;
    }
    var hue = d === 0 ? '—' : Math.round(h) % 360 + '°';
    return { rgb: 'RGB ' + c.join(' / '), hsl: 'H ' + hue + ' · S ' + Math.round(s * 100) + '% · L ' + Math.round(l * 100) + '%',
      h: h, s: s * 100, l: l * 100, grey: d === 0 };
  }

  // The bands a skin hue falls between (one when within 3° of a centre).
  function skinBands(h) {
    if (typeof h !== 'number' || !(h >= 0 && h < 360)) return [];
    var i = 15;
    for (var k = 0; k < 16; k++) {
      var next = k === 15 ? 360 : BANDS[k + 1].centre;
      if (BANDS[k].centre <= h && h < next) { i = k; break; }
    }
    var upper = i === 15 ? 360 : BANDS[i + 1].centre;
    if (h - BANDS[i].centre <= 3) return [i];
    if (upper - h <= 3) return [(i + 1) % 16];
    return [i, (i + 1) % 16];
  }
  function skinHint(h) {
    var bands = skinBands(h);
    if (!bands.length) return '';
    var names = bands.map(function (i) { return BANDS[i].name; }).join(' / ');
    return '检测到肤色约 ' + Math.round(h) + '°，主要在“' + names + '”' +
      (bands.length === 2 ? '之间：调肤色时这两个色段一起调更自然。' : '：调肤色以这个色段为主，相邻色段少量跟随更自然。');
  }

  // The skin hue of the faces the face status reports seen now (-1 without): any face found gives
  // it, whether beauty works on it or not.
  function seenSkinHue(fb) {
    var seen = !!fb && (fb.status === 2 || fb.status === 4 || fb.status === 8);
    return seen && typeof fb.skinHue === 'number' ? fb.skinHue : -1;
  }

  // The face-beauty status as counts, or null when invalid.
  function beautyStatus(fb) {
    if (!fb || typeof fb !== 'object' || !Number.isInteger(fb.status) || fb.status < 0 || fb.status > 9) return null;
    var maxFaces = Number.isInteger(fb.maxFaces) && fb.maxFaces >= 1 && fb.maxFaces <= 32 ? fb.maxFaces : 10;
    var count = Number.isInteger(fb.count) ? Math.min(Math.max(fb.count, 0), maxFaces) : 0;
    var detected = Number.isInteger(fb.detectedCount) ? Math.min(Math.max(fb.detectedCount, 0), 100) : 0;
    return { status: fb.status, maxFaces: maxFaces, count: count, detected: detected, enabled: fb.beautyEnabled === true,
      error: fb.error, found: detected === 0 ? '未检测到人脸' : '检测到 ' + detected + ' 张脸' };
  }
  function beautyLine(fb) {
    var b = beautyStatus(fb);
    if (!b) return '等待本地人脸检测状态';
    switch (b.status) {
      case 0: return '美肤未开启 · 打开工作台可自动检测人脸';
      case 1: return '正在本地识别人脸…';
      case 2: case 4:
        return b.found + ' · 当前美肤 ' + b.count + ' 人' + (b.status === 4 ? '（最多 ' + b.maxFaces + ' 人）' : '');
      case 3: return '未检测到清晰人脸' + (b.enabled ? ' · 美肤已暂停' : ' · 美肤未开启');
      case 5: return b.found + ' · 人脸细节或皮肤区域不可靠，美肤已暂停';
      case 6: return b.error === 4 ? '未取得来源画面 · 请检查来源是否正常显示' : '本地人脸组件不可用 · 请导出诊断';
      case 7: return b.found + ' · 检测结果过期' + (b.enabled ? '，美肤已暂停' : '，等待刷新');
      case 8: return b.found + ' · 美肤未开启';
      default: return '等待来源画面 · 请确认来源正在显示';
    }
  }
  function whiteLine(state, fb) {
    if (!state.enabled) return '调色已暂停 · 开启调色后应用白感';
    if (!(state.global > 0)) return '总强度为 0 · 白感暂未生效';
    if (!state.whiteEnabled) return '白感未启用（程度为 0）· 选一个风格并调高强度后应用';
    var strength = state.values[state.style + '_strength'];
    if (!(typeof strength === 'number' && strength > 0)) return '当前风格程度为 0 · 调高强度后应用白感';
    var b = beautyStatus(fb);
    if (!b) return '等待本地人脸状态 · 白感暂未生效';
    if (b.status === 6) return b.error === 4 ? '未取得来源画面 · 白感暂未生效' : '本地人脸组件不可用 · 请导出诊断';
    if (b.status === 9) return '等待来源画面 · 白感暂未生效';
    if (b.status === 7) return '检测结果过期 · 白感暂未生效';
    if (b.status === 5) return '人脸细节或皮肤区域不可靠 · 白感暂未生效';
    if ((b.status === 2 || b.status === 4) && b.enabled && b.count > 0) {
      return '检测到 ' + b.detected + ' 张脸 · 当前白感 ' + b.count + ' 人' + (b.status === 4 ? '（最多 ' + b.maxFaces + ' 人）' : '');
    }
    return '等待清晰人脸 · 白感暂未生效';
  }

  var BEAUTY_PRESETS = [
    { name: '自然', hint: '去黄匀肤，轻暖提亮', style: 'warm', values: { deyellow_enabled: 1, deyellow_strength: 55,
      deyellow_temperature: 0, uniform_enabled: 1, uniform_strength: 45, warm_strength: 45, warm_temperature: 0 } },
    { name: '通透', hint: '去黄更足，微微粉', style: 'pink', values: { deyellow_enabled: 1, deyellow_strength: 80,
      deyellow_temperature: -10, uniform_enabled: 1, uniform_strength: 60, pink_strength: 60, pink_temperature: 0 } },
    { name: '冷白', hint: '干净偏冷，明显提白', style: 'cool', values: { deyellow_enabled: 1, deyellow_strength: 100,
      deyellow_temperature: -25, uniform_enabled: 1, uniform_strength: 65, cool_strength: 80, cool_temperature: -20 } }
  ];
  function presetPatch(preset) {
    var values = {};
    Object.keys(preset.values).forEach(function (k) { values[k] = preset.values[k]; });
    return { values: values, fields: { style: preset.style, whiteEnabled: true } };
  }
  function presetPressed(state, preset) {
    return state.whiteEnabled && state.style === preset.style && Object.keys(preset.values).every(function (k) {
      return state.values[k] === preset.values[k];
    });
  }
  // Choosing a white style: starts that style from 0 when white was off.
  function stylePatch(state, style) {
    var values = {};
    if (!state.whiteEnabled) {
      [style + '_strength', style + '_temperature'].forEach(function (k) { if (num(state.values, k, 0) !== 0) values[k] = 0; });
    }
    return { values: values, fields: { style: style, whiteEnabled: true } };
  }

  var CURVE_PRESETS = [
    ['neutral', '线性', [[0, 0], [1, 1]], '原来的数值原样输出，不做曲线改变，作为重新开始的起点。'],
    ['soft', '柔和对比', [[0, 0], [0.25, 0.19], [0.75, 0.81], [1, 1]], '轻微增加反差：暗处轻轻压暗，亮处轻轻提亮。要减少明暗差，请选“柔化对比”。'],
    ['contrast', '增强对比', [[0, 0], [0.25, 0.14], [0.5, 0.5], [0.75, 0.86], [1, 1]], '比柔和对比更明显；想减弱效果，可把点向斜虚线靠近。'],
    ['lift', '抬起暗部', [[0, 0], [0.18, 0.26], [0.4, 0.46], [0.65, 0.67], [1, 1]], '把偏暗的细节拉亮，最黑的位置仍保持黑色。'],
    ['highlights', '压住亮部', [[0, 0], [0.4, 0.4], [0.75, 0.68], [0.9, 0.85], [1, 1]], '把偏亮的位置稍微压暗；已经过曝丢失的细节不能凭空找回。'],
    ['bright', '画面提亮', [[0, 0], [0.25, 0.3], [0.5, 0.58], [0.75, 0.8], [1, 1]], '主要让中间的暗亮值往上走，画面整体感觉更明亮。'],
    ['dark', '画面压暗', [[0, 0], [0.25, 0.2], [0.5, 0.42], [0.75, 0.7], [1, 1]], '主要让中间的暗亮值往下走，画面整体感觉更沉稳。'],
    ['flatten', '柔化对比', [[0, 0], [0.25, 0.3], [0.75, 0.7], [1, 1]], '暗处变亮一点，亮处变暗一点，让明暗差更柔和。'],
    ['matte', '抬黑雾感', [[0, 0.05], [0.25, 0.28], [0.65, 0.66], [1, 1]], '连最黑的位置也轻轻抬起，减少深黑感；不等于提亮暗处细节。']
  ].map(function (p) { return { key: p[0], name: p[1], points: p[2], description: p[3] }; });

  function curvePreset(points) {
    var text = JSON.stringify(points);
    for (var i = 0; i < CURVE_PRESETS.length; i++) if (JSON.stringify(CURVE_PRESETS[i].points) === text) return CURVE_PRESETS[i];
    if (points.every(function (p) { return Math.abs(p[0] - p[1]) < 0.00001; })) return CURVE_PRESETS[0];
    return null;
  }

  // A click on the curve at (x, y): {select} of a near point, {insert, points} of a new list, or null.
  function curveClick(points, x, y) {
    x = Math.min(1, Math.max(0, x));
    y = Math.min(1, Math.max(0, y));
    if (!(x > 0.01 && x < 0.99)) return null;
    for (var i = 0; i < points.length; i++) if (Math.abs(points[i][0] - x) <= 0.01) return { select: i };
    if (points.length >= 64) return null;
    var next = points.map(function (p) { return p.slice(); }).concat([[x, y]]);
    next.sort(function (a, b) { return a[0] - b[0]; });
    var at = 0;
    for (i = 0; i < next.length; i++) if (next[i][0] === x && next[i][1] === y) at = i;
    return { select: at, points: next };
  }

  // Point i dragged to (x, y): the new list.
  function curveDrag(points, i, x, y) {
    var next = points.map(function (p) { return p.slice(); });
    y = Math.min(1, Math.max(0, y));
    var nx;
    if (i === 0) nx = 0;
    else if (i === points.length - 1) nx = 1;
    else {
      var prev = points[i - 1][0], after = points[i + 1][0], cur = points[i][0];
      var gap = Math.min(0.01, (cur - prev) / 2, (after - cur) / 2);
      nx = Math.min(after - gap, Math.max(prev + gap, Math.min(1, Math.max(0, x))));
      if (!(nx > prev && nx < after)) nx = cur;
    }
    next[i] = [nx, y];
    return next;
  }

  return { BANDS: BANDS, FULL_SLOTS: FULL_SLOTS, resolveKey: resolveKey, customSlot: customSlot, bandGate: bandGate,
    toolGate: toolGate, whiteGate: whiteGate, edited: edited, colourTexts: colourTexts, skinBands: skinBands,
    skinHint: skinHint, seenSkinHue: seenSkinHue, beautyLine: beautyLine, whiteLine: whiteLine, BEAUTY_PRESETS: BEAUTY_PRESETS,
    presetPatch: presetPatch, presetPressed: presetPressed, stylePatch: stylePatch, CURVE_PRESETS: CURVE_PRESETS,
    curvePreset: curvePreset, curveClick: curveClick, curveDrag: curveDrag };
}());
