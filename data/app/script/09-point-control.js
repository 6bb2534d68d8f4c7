// ---------------------------------------------------------------------------------------------
// Point control: the stored face_refine text and the editor's draft, the faces of a still frame,
// the card's pill, drag offsets and the warped preview picture. Pure.
// ---------------------------------------------------------------------------------------------
var PointControl = (function () {
  var LIMIT = 16384;
  var SET = {};
  MX.REFINE.PTS.forEach(function (p) { SET[p] = true; });
  function round5(v) { return Math.round(v * 100000) / 100000; }
  function finite(v) { return typeof v === 'number' && isFinite(v); }
  function clamp(v, a, b) { return v < a ? a : v > b ? b : v; }

  function emptyDraft() { return { on: true, face: null, manual: [], auto: { mode: '', list: [], amt: 0 } }; }

  // A stored value to a draft; null when the text cannot be read.
  function read(text) {
    if (typeof text !== 'string' || text === '') return emptyDraft();
    var value;
    try { value = JSON.parse(text); } catch (e) { return null; }
    if (!value || typeof value !== 'object' || value.v !== 1) return null;
    var draft = emptyDraft();
    draft.on = value.on !== false;
    (Array.isArray(value.manual) ? value.manual : []).forEach(function (row) {
      if (!Array.isArray(row) || row.length < 5 || !row.slice(0, 5).every(finite) || !SET[row[0]]) return;
      var r = clamp(row[3], 0.057, 0.40), r0 = clamp(row[4], 0.2, 0.7);
      var dx = row[1], dy = row[2];
      var len = Math.hypot(dx, dy), limit = MX.REFINE.maxD(r, r0);
      if (len > limit) { dx = dx * limit / len; dy = dy * limit / len; }
      draft.manual.push([row[0], dx, dy, r, r0]);
    });
    var auto = value.auto && typeof value.auto === 'object' ? value.auto : {};
    draft.auto.mode = auto.mode === 'L2R' || auto.mode === 'R2L' ? auto.mode : '';
    draft.auto.amt = finite(auto.amt) ? clamp(auto.amt, 0, 1) : 0;
    (Array.isArray(auto.list) ? auto.list : []).forEach(function (row) {
      if (!Array.isArray(row) || row.length < 3 || !row.slice(0, 3).every(finite) || !SET[row[0]]) return;
      draft.auto.list.push([row[0], row[1], row[2]]);
    });
    if (!draft.auto.list.length) draft.auto.mode = '';
    return draft;
  }

  function moved(draft) {
    return draft.manual.filter(function (row) { return Math.abs(row[1]) + Math.abs(row[2]) > 0.000001; });
  }
  function symmetryActive(draft) { return draft.auto.mode !== '' && draft.auto.list.length > 0 && draft.auto.amt > 0; }
  function hasContent(draft) { return moved(draft).length > 0 || symmetryActive(draft); }

  // A draft to the stored text ('' without content).
  function write(draft) {
    if (!hasContent(draft)) return '';
    return JSON.stringify({
      v: 1, on: draft.on,
      manual: moved(draft).map(function (row) { return [row[0], round5(row[1]), round5(row[2]), round5(row[3]), round5(row[4])]; }),
      auto: { mode: draft.auto.mode,
        list: draft.auto.list.filter(function (row) { return Math.abs(row[1]) + Math.abs(row[2]) > 0.000001; })
          .map(function (row) { return [row[0], round5(row[1]), round5(row[2])]; }),
        amt: round5(draft.auto.amt) }
    });
  }

  // The draft as the preview core's refinement input.
  function refineInput(draft) {
    return { on: draft.on, face: draft.face, manual: draft.manual, auto: { amt: draft.auto.mode ? draft.auto.amt : 0, rows: draft.auto.list } };
  }

  // The faces of a frame message in image pixels, widest first; null when the field is missing.
  function faces(message, width, height) {
    if (!Array.isArray(message.faces)) return null;
    var out = [];
    message.faces.slice(0, 8).forEach(function (face) {
      if (!face || !Number.isInteger(face.id) || !Array.isArray(face.lm) || face.lm.length !== 478) return;
      var lm = new Array(956);
      var z = [];
      for (var i = 0; i < 478; i++) {
        var p = face.lm[i];
        if (!Array.isArray(p) || (p.length !== 2 && p.length !== 3) || !p.every(finite)) return;
        if (p[0] < -1 || p[0] > 2 || p[1] < -1 || p[1] > 2) return;
        lm[2 * i] = p[0] * width;
        lm[2 * i + 1] = p[1] * height;
        z[i] = p.length === 3 ? p[2] : null;
      }
      var yaw = 0;
      if (finite(face.yaw)) yaw = face.yaw;
      else if (z[234] !== null && z[454] !== null) {
        yaw = Math.atan2((z[454] - z[234]) * width, lm[2 * 454] - lm[2 * 234]) * 180 / Math.PI;
      }
      var fw = Math.hypot(lm[2 * 454] - lm[2 * 234], lm[2 * 454 + 1] - lm[2 * 234 + 1]);
      out.push({ id: face.id, lm: lm, yaw: yaw, fw: fw, g: 1 });
    });
    out.sort(function (a, b) { return b.fw - a.fw; });
    return out;
  }

  // The entry card's pill: {text, on}.
  function pill(state) {
    if (typeof state.faceRefine !== 'string') return { text: '需要新版原生端', on: false };
    if (state.faceRefine === '') return { text: '未开', on: false };
    var draft = read(state.faceRefine);
    if (!draft) return { text: '数据无效，打开后重新做', on: false };
    return { text: (draft.on ? '已开' : '已关') + ' · ' + moved(draft).length + ' 个点' + (symmetryActive(draft) ? ' · 一键对称' : ''),
      on: draft.on };
  }
  function countText(draft) {
    return moved(draft).length + ' 个点' + (draft.auto.mode && draft.auto.amt > 0 ? ' · 一键对称' : '');
  }

  // A drag of point `point` by the image movement (mx, my) from its start offset: the new offset
  // in head coordinates, clamped to the brush, and whether the limit was reached.
  function dragOffset(head, start, mx, my, brush, midline) {
    var dx = start[0] + (mx * head.cosA + my * head.sinA) / head.fw;
    var dy = start[1] + (-mx * head.sinA + my * head.cosA) / head.fw;
    if (midline) dx = 0;
    var limit = MX.REFINE.maxD(brush.r, brush.r0);
    var len = Math.hypot(dx, dy);
    if (len > limit) { dx = dx * limit / len; dy = dy * limit / len; }
    return { dx: dx, dy: dy, limited: len > limit };
  }
  // Sets a point's manual row (and, when linked, its mirror's with dx negated).
  function setRow(draft, point, dx, dy, brush, linked) {
    function put(p, x) {
      for (var i = 0; i < draft.manual.length; i++) {
        if (draft.manual[i][0] === p) { draft.manual[i] = [p, x, dy, brush.r, brush.r0]; return; }
      }
      draft.manual.push([p, x, dy, brush.r, brush.r0]);
    }
    put(point, dx);
    var mirror = MX.REFINE.MIRROR[point];
    if (linked && mirror !== undefined && mirror !== point) put(mirror, -dx);
  }

  // Resamples the pixels (RGBA) of every face grid's box: output pixel p shows source p − D(p).
  function warp(src, dst, width, height, results) {
    dst.set(src);
    if (width < 2 || height < 2) return;
    results.forEach(function (face) {
      if (!face || !face.dx) return;
      var x0 = Math.max(0, Math.floor(face.box[0]) - 1), y0 = Math.max(0, Math.floor(face.box[1]) - 1);
      var x1 = Math.min(width, Math.ceil(face.box[0] + face.box[2]) + 1), y1 = Math.min(height, Math.ceil(face.box[1] + face.box[3]) + 1);
      for (var y = y0; y < y1; y++) {
        for (var x = x0; x < x1; x++) {
          var d = MX.fieldAt(face, x + 0.5, y + 0.5);
          if (Math.abs(d[0]) < 0.0001 && Math.abs(d[1]) < 0.0001) continue;
          // The pixel centre x + 0.5 moved by -d, in pixel-index units.
          var sx = clamp(x - d[0], 0, width - 1), sy = clamp(y - d[1], 0, height - 1);
          var ix = Math.min(width - 2, Math.floor(sx)), iy = Math.min(height - 2, Math.floor(sy));
          var fx = clamp(sx - ix, 0, 1), fy = clamp(sy - iy, 0, 1);
          var o = (y * width + x) * 4;
          for (var c = 0; c < 3; c++) {
            var a = src[(iy * width + ix) * 4 + c], b = src[(iy * width + ix + 1) * 4 + c];
            var e = src[((iy + 1) * width + ix) * 4 + c], f = src[((iy + 1) * width + ix + 1) * 4 + c];
            dst[o + c] = (a * (1 - fx) + b * fx) * (1 - fy) + (e * (1 - fx) + f * fx) * fy;
          }
        }
      }
    });
  }

  return { LIMIT: LIMIT, emptyDraft: emptyDraft, read: read, write: write, moved: moved, symmetryActive: symmetryActive,
    hasContent: hasContent, refineInput: refineInput, faces: faces, pill: pill, countText: countText,
    dragOffset: dragOffset, setRow: setRow, warp: warp };
}());
