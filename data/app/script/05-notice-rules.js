// ---------------------------------------------------------------------------------------------
// Settings, notices and schemes: the scheme-name rule, monogram tints, and the checks of the
// render notice, live status and update notice the native side pushes. Pure.
// ---------------------------------------------------------------------------------------------
var NoticeRules = (function () {
  var TINTS = [['#efeaff', '#5b45c9'], ['#e6f4ff', '#1f6fb2'], ['#e3f7ef', '#1d8a63'], ['#fff1e0', '#a8611a'],
    ['#ffe9f1', '#b23a6a'], ['#ecefff', '#3b52c4']];
  var LIVE_HINTS = {
    off: '团播：多人画面照现有方式处理',
    unknown: '单播：还没拿到识别结果，用到识别的人像效果先等着（调色照常）',
    none: '单播：画面里没看到脸',
    single: '单播：画面里一个人，人像功能照常',
    main: '单播：画面里不止一张脸，人像效果只给主脸（其他脸不加，调色照常）。多人出镜请切到团播',
    checking: '单播：正在确认画面里有几个人，人像效果只给主脸',
    over: '单播：画面里超过一个人，人像功能已暂停（调色照常）。多人出镜请切到团播；屏幕里会动的大脸也可能被算成一个人'
  };
  var OUTPUT_STATES = ['inactive', 'active', 'unknown', 'transitional', 'UNKNOWN'];
  var RECOGNITION_STATES = ['not_running', 'gpu', 'cpu', 'cpu_after_gpu_error', 'UNKNOWN'];
  var FALLBACKS = { none: '', directml_missing: '显卡识别组件没有加载上', directml_api_missing: '识别组件不支持显卡',
    gpu_session_failed: '显卡或驱动不支持（需要 DirectX 12）', gpu_runtime_error: '显卡识别出错，已改用 CPU', UNKNOWN: '' };

  function codePoints(text) { return Array.from(text); }
  function utf8Length(text) {
    var n = 0;
    codePoints(text).forEach(function (c) {
      var p = c.codePointAt(0);
      n += p < 0x80 ? 1 : p < 0x800 ? 2 : p < 0x10000 ? 3 : 4;
    });
    return n;
  }
  function validSchemeName(name) {
    if (typeof name !== 'string') return false;
    var trimmed = name.trim();
    if (trimmed === '' || codePoints(trimmed).length > 80 || utf8Length(trimmed) > 256) return false;
    return !/[\u0000-\u001f\u007f]/.test(trimmed);
  }
  function tint(name) {
    var h = 0;
    codePoints(name).forEach(function (c) { h = (Math.imul(h, 31) + c.codePointAt(0)) >>> 0; });
    return { background: TINTS[h % 6][0], ink: TINTS[h % 6][1] };
  }
  function monogram(name) {
    var first = codePoints(String(name).trim())[0];
    return first === undefined ? '方' : first;
  }

  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function oneOf(v, list) { return list.indexOf(v) >= 0; }

  // The render notice when valid, else null.
  function renderNotice(n) {
    if (!isObject(n) || typeof n.known !== 'boolean') return null;
    if (!n.known) return Object.keys(n).length === 1 ? { known: false } : null;
    if (!oneOf(n.effect, ['ok', 'load_failed', 'version_mismatch', 'UNKNOWN'])) return null;
    if (!Number.isSafeInteger(n.layers_on_source) || n.layers_on_source < 0 || n.layers_on_source > 64) return null;
    var o = n.outputs;
    if (!isObject(o) || typeof o.live !== 'boolean') return null;
    if (!['streaming', 'recording', 'virtual_camera'].every(function (k) { return oneOf(o[k], OUTPUT_STATES); })) return null;
    var r = n.recognition;
    if (!isObject(r)) return null;
    if (!['face', 'body'].every(function (k) {
      return isObject(r[k]) && oneOf(r[k].state, RECOGNITION_STATES) && Object.prototype.hasOwnProperty.call(FALLBACKS, r[k].fallback);
    })) return null;
    return n;
  }
  function effectFailed(n) { return !!n && n.known && n.effect !== 'ok' && n.effect !== 'UNKNOWN'; }
  function recognitionLine(n) {
    if (!n || !n.known || effectFailed(n)) return '';
    function text(part) {
      if (part.state === 'gpu') return '显卡';
      // The CPU with no fallback reason is the normal provider (a platform without a GPU one).
      if (part.state === 'cpu' && !FALLBACKS[part.fallback]) return 'CPU';
      if (part.state === 'cpu' || part.state === 'cpu_after_gpu_error') {
        return 'CPU（较慢）' + (FALLBACKS[part.fallback] ? ' · ' + FALLBACKS[part.fallback] : '');
      }
      return '';
    }
    var face = text(n.recognition.face), body = text(n.recognition.body);
    if (face && body) return face === body ? '识别：' + face : '美颜识别：' + face + ' · 美体识别：' + body;
    return face || body ? '识别：' + (face || body) : '';
  }
  // Active outputs for the hold hint.
  function liveOutputs(n) {
    if (!n || !n.known) return { live: false, names: [] };
    var names = [];
    [['streaming', '推流'], ['recording', '录制'], ['virtual_camera', '开着虚拟摄像头']].forEach(function (p) {
      if (n.outputs[p[0]] === 'active' || n.outputs[p[0]] === 'transitional') names.push(p[1]);
    });
    return { live: n.outputs.live, names: names };
  }

  function liveStatus(l) {
    if (!isObject(l)) return null;
    if (l.mode === 'solo' && Object.prototype.hasOwnProperty.call(LIVE_HINTS, l.state) && l.state !== 'off') return { mode: 'solo', state: l.state };
    if (l.mode === 'group' && l.state === 'off') return { mode: 'group', state: 'off' };
    return null;
  }
  function updateNotice(u) {
    if (!isObject(u) || u.state !== 'available' || !isObject(u.notice)) return null;
    var n = u.notice;
    if (typeof n.id !== 'string' || typeof n.version !== 'string' || typeof n.notes !== 'string') return null;
    return { id: n.id, version: n.version, notes: n.notes };
  }

  return { validSchemeName: validSchemeName, tint: tint, monogram: monogram, renderNotice: renderNotice,
    effectFailed: effectFailed, recognitionLine: recognitionLine, liveOutputs: liveOutputs, liveStatus: liveStatus,
    LIVE_HINTS: LIVE_HINTS, updateNotice: updateNotice };
}());
