// ---------------------------------------------------------------------------------------------
// Face, body and makeup settings: the setting names of the 49 face-shaping items, their split and
// join rules, the preview-core input, and the body and makeup tables. Pure.
// ---------------------------------------------------------------------------------------------
var BeautyItems = (function () {
  var FACE = [
    ['smooth', '流畅脸', 1, 1, '0/–/强'], ['small', '小脸', 0, 0, '大/0/小'], ['thin', '瘦脸', 0, 1, '宽/0/瘦'],
    ['narrow', '窄脸', 0, 0, '宽/0/窄'], ['jawline', '下颌线', 0, 1, '松/0/紧'], ['jawbone', '下颌骨', 0, 1, '外扩/0/内收'],
    ['cheekbone', '颧骨', 0, 1, '外扩/0/内收'], ['short', '短脸', 0, 0, '长/0/短'], ['vface', 'V脸', 0, 1, '圆/0/V'],
    ['chin', '下巴长短', 0, 0, '短/0/长'], ['lower', '下庭', 0, 0, '短/0/长'], ['middle', '中庭', 0, 0, '短/0/长'],
    ['upper', '上庭', 0, 0, '短/0/长'], ['hairline', '发际线', 0, 0, '低/0/高'], ['forehead', '额宽', 0, 0, '窄/0/宽'],
    ['temple', '太阳穴', 0, 0, '凹/0/饱满'], ['nasolabial', '去法令纹', 1, 0, '0/–/强'],
    ['bigeye', '大眼', 1, 1, '0/–/强'], ['brighteye', '亮眼', 1, 0, '0/–/强'], ['eyedist', '眼距', 0, 1, '近/0/远'],
    ['eyecorner', '开眼角', 1, 1, '0/–/强'], ['eyeheight', '眼高低', 0, 1, '低/0/高'], ['eyetilt', '眼倾斜', 0, 1, '下垂/0/上扬'],
    ['lowerlid', '眼睑下至', 0, 1, '上/0/下'],
    ['nosethin', '瘦鼻', 1, 0, '0/–/强'], ['bridge', '鼻梁', 1, 0, '0/–/强'], ['noseheight', '鼻高低', 0, 0, '低/0/高'],
    ['nosesize', '鼻大小', 0, 0, '小/0/大'], ['nose3d', '立体鼻', 1, 0, '0/–/强'], ['tipup', '小翘鼻', 1, 0, '0/–/强'],
    ['hump', '驼峰鼻', 1, 0, '0/–/强'], ['root', '山根', 1, 0, '0/–/强'], ['noserot', '正鼻', 0, 0, '鼻尖左/0/鼻尖右'],
    ['teeth', '白牙', 1, 0, '0/–/强'], ['mouthsize', '嘴大小', 0, 0, '小/0/大'], ['mouthheight', '嘴高低', 0, 0, '低/0/高'],
    ['mouthtilt', '嘴倾斜', 0, 0, '左高/0/右高'], ['lips', '丰唇', 0, 0, '薄/0/厚'], ['smilelip', '微笑唇', 1, 1, '0/–/强'],
    ['smile', '笑容', 1, 1, '0/–/强'], ['mlip', 'M唇', 0, 0, '平/0/M'],
    ['browheight', '眉高低', 0, 1, '低/0/高'], ['browdist', '眉间距', 0, 1, '近/0/远'], ['browpeak', '眉峰', 0, 1, '平/0/挑'],
    ['browtilt', '眉倾斜', 0, 1, '下垂/0/上扬'], ['browsmooth', '流畅眉', 1, 1, '0/–/强'], ['willow', '柳叶眉', 1, 1, '0/–/强'],
    ['sword', '剑眉', 1, 1, '0/–/强'], ['browthick', '眉粗细', 0, 1, '细/0/粗']
  ].map(function (r) {
    return { key: r[0], name: r[1], oneSided: r[2] === 1, split: r[3] === 1, ends: r[4].split('/').map(function (t) { return t === '–' ? '' : t; }) };
  });
  var TAB_OF = {};
  [['face', 0, 17], ['eye', 17, 24], ['nose', 24, 33], ['mouth', 33, 41], ['brow', 41, 49]].forEach(function (t) {
    for (var i = t[1]; i < t[2]; i++) TAB_OF[FACE[i].key] = t[0];
  });
  FACE.forEach(function (item) { item.tab = TAB_OF[item.key]; });
  var TABS = [['face', '脸型'], ['eye', '眼睛'], ['nose', '鼻子'], ['mouth', '嘴巴'], ['brow', '眉毛']];
  var HINTS = {
    smooth: '颧骨到下颌往里收，眼睛鼻子嘴不动；跳舞转头也跟得住。侧脸、低头、脸太小时自动减弱；多人时每张脸各自生效（最多 6 张）。',
    brighteye: '眼白提亮、去红，眼珠加对比；不改形状。', nose3d: '鼻梁加高光、两侧加阴影；不改形状。',
    root: '鼻根加高光、两边加小阴影；不改形状。', teeth: '只在嘴里面的牙齿上去黄提亮，嘴唇舌头不动。',
    noserot: '整只鼻子绕鼻根转，把歪鼻子摆正。', nasolabial: '法令纹处提亮、淡化纹路；不改形状。'
  };
  var byKey = {};
  FACE.forEach(function (item) { item.hint = HINTS[item.key]; byKey[item.key] = item; });

  function v(values, key) { return typeof values[key] === 'number' ? values[key] : 0; }
  function side(item, s) { return 'face_shape_' + item.key + '_' + s; }

  // Every setting name of an item.
  function names(item) {
    if (item.key === 'smooth') return ['face_smooth_strength', 'face_smooth_enabled', side(item, 'l'), side(item, 'r')];
    return item.split ? [side(item, 'l'), side(item, 'r')] : ['face_shape_' + item.key];
  }
  function changed(values, item) {
    return names(item).some(function (n) { return n !== 'face_smooth_enabled' && v(values, n) !== 0; });
  }
  function isSplit(values, item, forced) {
    if (!item.split) return false;
    if (forced) return true;
    if (item.key === 'smooth' && v(values, side(item, 'l')) !== 0) return true;
    return v(values, side(item, 'l')) !== v(values, side(item, 'r'));
  }
  // The joined value of smooth under its tool gate.
  function smoothJoined(values) { return v(values, 'face_smooth_enabled') !== 0 ? v(values, 'face_smooth_strength') : 0; }

  // The edit that splits an item (null when nothing has to move).
  function splitPatch(values, item) {
    if (item.key !== 'smooth') return null;
    var s = smoothJoined(values);
    var patch = { values: {} };
    patch.values[side(item, 'l')] = s;
    patch.values[side(item, 'r')] = s;
    patch.values.face_smooth_strength = 0;
    patch.values.face_smooth_enabled = 0;
    return patch;
  }
  function joinPatch(values, item) {
    var a = Math.round((v(values, side(item, 'l')) + v(values, side(item, 'r'))) / 2);
    var patch = { values: {} };
    if (item.key === 'smooth') {
      patch.values.face_smooth_strength = a;
      patch.values.face_smooth_enabled = a !== 0 ? 1 : 0;
      patch.values[side(item, 'l')] = 0;
      patch.values[side(item, 'r')] = 0;
    } else {
      patch.values[side(item, 'l')] = a;
      patch.values[side(item, 'r')] = a;
    }
    return patch;
  }
  function resetPatch(items) {
    var patch = { values: {} };
    items.forEach(function (item) { names(item).forEach(function (n) { patch.values[n] = 0; }); });
    return patch;
  }

  // The face-shaping input of the preview core: item key -> amount (-1..1) or {l, r}.
  function shapingValues(values) {
    var out = {};
    FACE.forEach(function (item) {
      var l, r;
      if (item.key === 'smooth') {
        if (v(values, side(item, 'l')) !== 0 || v(values, side(item, 'r')) !== 0) {
          l = v(values, side(item, 'l')); r = v(values, side(item, 'r'));
        } else { l = r = smoothJoined(values); }
      } else if (item.split) {
        l = v(values, side(item, 'l')); r = v(values, side(item, 'r'));
      } else {
        l = r = v(values, 'face_shape_' + item.key);
      }
      if (l === 0 && r === 0) return;
      out[item.key] = l === r ? l / 100 : { l: l / 100, r: r / 100 };
    });
    return out;
  }

  var BODY = [
    ['upper', '头 · 肩 · 手臂', [['small_head', '小头', -100, '头放大/0/缩小'], ['shoulder_width', '肩宽', -100, '窄肩/0/宽肩'],
      ['shoulder_square', '直角肩', -100, '溜肩/0/直角肩'], ['shoulder_left', '画面左肩高低', -100, '降/0/升'],
      ['shoulder_right', '画面右肩高低', -100, '降/0/升'],
      ['arm_slim', '瘦手臂', -100, '手臂变粗/0/变细', '看得见肩、手肘、手腕的那条手臂才生效；手臂出画、被挡、侧身或甩得快时自动不动。']]],
    ['lower', '腰 · 臀', [['bust', '丰胸', 0, '0//强', '只对女主播生效。拉到中间是推荐强度；侧身、手挡在胸前、衣服很宽松时自动减弱。'],
      ['waist', '束腰', -100, '腰变宽/0/收腰'], ['body_slim', '瘦身', -100, '变胖/0/变瘦'],
      ['hip', '美臀', 0, '0//更丰满', '美臀需要画面里看得见胯部（正面全身站姿）；坐着、半身、侧身不生效。']]]
  ];
  function bodyReset() {
    var patch = { values: { face_shape_bust: 0 } };
    BODY.forEach(function (card) {
      card[2].forEach(function (row) {
        if (row[0] === 'bust') return;
        patch.values[row[0] + '_strength'] = 0;
        patch.values[row[0] + '_enabled'] = 0;
      });
    });
    return patch;
  }

  var MAKEUP = [['makeup_cream', '奶油'], ['makeup_filter', '滤镜'], ['makeup_lip', '口红'], ['makeup_brow', '眉毛'],
    ['makeup_eye', '眼妆'], ['makeup_base', '面妆'], ['makeup_blush', '腮红'], ['makeup_contour', '修容']];
  var CREAM = { makeup_cream: 20 };
  var DANYAN = { makeup_lip: 82, makeup_brow: 87, makeup_eye: 80, makeup_base: 59, makeup_blush: 50, makeup_contour: 66,
    makeup_filter: 80 };
  function makeupReset() {
    var patch = { values: {} };
    MAKEUP.forEach(function (m) { patch.values[m[0]] = 0; });
    return patch;
  }

  return { FACE: FACE, TABS: TABS, byKey: byKey, names: names, changed: changed, isSplit: isSplit,
    smoothJoined: smoothJoined, splitPatch: splitPatch, joinPatch: joinPatch, resetPatch: resetPatch,
    shapingValues: shapingValues, BODY: BODY, bodyReset: bodyReset, MAKEUP: MAKEUP, CREAM: CREAM, DANYAN: DANYAN,
    makeupReset: makeupReset };
}());
