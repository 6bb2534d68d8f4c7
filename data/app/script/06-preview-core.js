// ---------------------------------------------------------------------------------------------
// Face-shaping preview core (`MX`): the same shaping items with the same numbers as the filter's
// own face shaping, computed for the faces of a still frame. Output pixel p shows the source
// pixel at p - D(p). No state between calls.
// ---------------------------------------------------------------------------------------------
var MX = (function () {
  var OVAL = [10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152, 148, 176,
    149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109];
  var HALF_A = [10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152];
  var HALF_B = [10, 109, 67, 103, 54, 21, 162, 127, 234, 93, 132, 58, 172, 136, 150, 149, 176, 148, 152];
  var EYE_A = [33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246];
  var EYE_B = [362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398];
  var LIPS = [61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185];
  var NOSE = [168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 98, 327, 48, 278, 64, 294, 129, 358];
  var BROW_A = [70, 63, 105, 66, 107, 46, 53, 52, 65, 55];
  var BROW_B = [300, 293, 334, 296, 336, 276, 283, 282, 295, 285];
  var IRIS = [[468, 469, 470, 471, 472], [473, 474, 475, 476, 477]];

  var CONTOUR_ITEMS = ['smooth', 'small', 'thin', 'narrow', 'jawline', 'jawbone', 'cheekbone', 'short', 'vface', 'chin',
    'lower', 'middle', 'upper', 'hairline', 'forehead', 'temple'];
  var TABS = [
    { id: 'face', name: '脸型', items: ['smooth', 'small', 'thin', 'narrow', 'jawline', 'jawbone', 'cheekbone', 'short',
      'vface', 'chin', 'lower', 'middle', 'upper', 'hairline', 'forehead', 'temple', 'nasolabial'] },
    { id: 'eye', name: '眼睛', items: ['bigeye', 'brighteye', 'eyedist', 'eyecorner', 'eyeheight', 'eyetilt', 'lowerlid'] },
    { id: 'nose', name: '鼻子', items: ['nosethin', 'bridge', 'noseheight', 'nosesize', 'nose3d', 'tipup', 'hump', 'root',
      'noserot'] },
    { id: 'mouth', name: '嘴巴', items: ['teeth', 'mouthsize', 'mouthheight', 'mouthtilt', 'lips', 'smilelip', 'smile',
      'mlip'] },
    { id: 'brow', name: '眉毛', items: ['browheight', 'browdist', 'browpeak', 'browtilt', 'browsmooth', 'willow', 'sword',
      'browthick'] }
  ];
  var ITEMS = [];
  TABS.forEach(function (tab) { ITEMS = ITEMS.concat(tab.items); });
  var SPLIT = ['smooth', 'thin', 'jawline', 'jawbone', 'cheekbone', 'vface', 'bigeye', 'eyedist', 'eyecorner',
    'eyeheight', 'eyetilt', 'smilelip', 'smile', 'browheight', 'browdist', 'browpeak', 'browtilt', 'browsmooth',
    'willow', 'sword', 'lowerlid', 'browthick'];
  var GRID_N = 96;
  var RING = 0.2;
  var RADIUS = 0.3;
  var RING_FADE = 0.12;
  var CELL = 0.022;
  var SIDE_FEATURE = 0.025;
  var SIDE_CONTOUR = 0.04;
  var ITEM_FOLD_FLOOR = 0.1;
  var PI = Math.PI;

  // Building blocks.
  function clamp(x, a, b) { return x < a ? a : x > b ? b : x; }
  function ss(a, b, x) { var t = clamp((x - a) / (b - a), 0, 1); return t * t * (3 - 2 * t); }
  function wend(q) { q = clamp(q, 0, 1); var a = 1 - q; return a * a * a * a * (4 * q + 1); }
  function dist(a, b) { return Math.hypot(a[0] - b[0], a[1] - b[1]); }
  function mid(a, b) { return [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2]; }
  function mean(pts) {
    var x = 0, y = 0;
    for (var i = 0; i < pts.length; i++) { x += pts[i][0]; y += pts[i][1]; }
    return pts.length ? [x / pts.length, y / pts.length] : [0, 0];
  }

  // Arc-length resampling into n points: {pts, u (fractions), s (length at each vertex), tot}.
  function resample(poly, n) {
    var count = poly.length;
    var s = new Array(count).fill(0);
    for (var i = 1; i < count; i++) s[i] = s[i - 1] + Math.hypot(poly[i][0] - poly[i - 1][0], poly[i][1] - poly[i - 1][1]);
    var out = { pts: [], u: [], s: s, tot: count ? s[count - 1] : 0 };
    if (count < 2 || n < 2) return out;
    var e = out.tot === 0 ? 1e-9 : out.tot;
    var j = 0;
    for (var k = 0; k < n; k++) {
      var t = k * e / (n - 1);
      while (j < count - 2 && s[j + 1] < t) j++;
      var f = clamp((t - s[j]) / Math.max(s[j + 1] - s[j], 1e-9), 0, 1);
      out.pts.push([poly[j][0] + f * (poly[j + 1][0] - poly[j][0]), poly[j][1] + f * (poly[j + 1][1] - poly[j][1])]);
      out.u.push(t / e);
    }
    out.pts[0] = poly[0].slice();
    out.pts[n - 1] = poly[count - 1].slice();
    return out;
  }

  function cross(o, a, b) { return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]); }
  // Convex hull by monotone chain.
  function hull(points) {
    var p = points.map(function (q) { return q.slice(); });
    p.sort(function (a, b) { return a[0] - b[0] || a[1] - b[1]; });
    function chain(list) {
      var c = [];
      for (var i = 0; i < list.length; i++) {
        while (c.length >= 2 && cross(c[c.length - 2], c[c.length - 1], list[i]) <= 0) c.pop();
        c.push(list[i]);
      }
      return c;
    }
    var lower = chain(p);
    var upper = chain(p.slice().reverse());
    lower.pop();
    upper.pop();
    return lower.concat(upper);
  }

  // Distance to a polygon's edges; inside it is 0, or minus the distance when `signedInside`.
  function polyDist(poly, x, y, signedInside) {
    var count = poly.length;
    if (!count) return 1e9;
    var inside = false;
    var best = 1e18;
    for (var i = 0, prev = count - 1; i < count; prev = i++) {
      var a = poly[i], b = poly[prev];
      if ((a[1] > y) !== (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) inside = !inside;
      var bx = Math.max(Math.min(a[0], b[0]) - x, x - Math.max(a[0], b[0]), 0);
      var by = Math.max(Math.min(a[1], b[1]) - y, y - Math.max(a[1], b[1]), 0);
      if (bx * bx + by * by > 1.000000001 * best) continue;
      var ex = b[0] - a[0], ey = b[1] - a[1];
      var l2 = ex * ex + ey * ey;
      if (l2 === 0) l2 = 1e-12;
      var t = clamp(((x - a[0]) * ex + (y - a[1]) * ey) / l2, 0, 1);
      var qx = x - a[0] - t * ex, qy = y - a[1] - t * ey;
      best = Math.min(best, qx * qx + qy * qy);
    }
    var d = Math.sqrt(best);
    if (!inside) return d;
    return signedInside ? -d : 0;
  }

  // Gauss-Jordan elimination with partial pivoting on a 3 x 4 augmented matrix.
  function solve3(m) {
    for (var c = 0; c < 3; c++) {
      var pivot = c;
      for (var r = c + 1; r < 3; r++) if (Math.abs(m[r][c]) > Math.abs(m[pivot][c])) pivot = r;
      var swap = m[c]; m[c] = m[pivot]; m[pivot] = swap;
      for (r = 0; r < 3; r++) {
        if (r === c) continue;
        var f = m[r][c] / m[c][c];
        for (var k = c; k < 4; k++) m[r][k] -= f * m[c][k];
      }
    }
    return [m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]];
  }

  // Least-squares affine fit of displacements D observed at P; null when nothing moves.
  function fitAffine(P, D) {
    var moved = false;
    for (var i = 0; i < P.length && !moved; i++) moved = Math.abs(D[i][0]) + Math.abs(D[i][1]) > 1e-9;
    if (!moved) return null;
    var mx = [[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]], my = [[0, 0, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]];
    for (i = 0; i < P.length; i++) {
      var v = [P[i][0], P[i][1], 1];
      for (var r = 0; r < 3; r++) {
        for (var c = 0; c < 3; c++) mx[r][c] += v[r] * v[c];
        mx[r][3] += v[r] * D[i][0];
        my[r][3] += v[r] * D[i][1];
      }
    }
    mx[0][0] += 1e-6;
    mx[1][1] += 1e-6;
    for (r = 0; r < 3; r++) for (c = 0; c < 3; c++) my[r][c] = mx[r][c];
    return { x: solve3(mx), y: solve3(my) };
  }
  function fitAt(fit, p) {
    return [fit.x[0] * p[0] + fit.x[1] * p[1] + fit.x[2], fit.y[0] * p[0] + fit.y[1] * p[1] + fit.y[2]];
  }

  // Values: item key -> number or {l, r}; each side's raw number (non-finite reads as 0).
  function sideValues(values) {
    var left = {}, right = {};
    ITEMS.forEach(function (key) {
      var raw = values ? values[key] : undefined;
      var l = 0, r = 0;
      if (typeof raw === 'number') { l = r = raw; } else if (raw && typeof raw === 'object') { l = raw.l; r = raw.r; }
      left[key] = typeof l === 'number' && isFinite(l) ? l : 0;
      right[key] = typeof r === 'number' && isFinite(r) ? r : 0;
    });
    return { left: left, right: right };
  }

  // The head frame of a face: landmarks in face widths around the eyes' midpoint, x towards 263.
  function headOf(lm) {
    if (!lm || lm.length < 956) return null;
    for (var i = 0; i < 956; i++) if (typeof lm[i] !== 'number' || !isFinite(lm[i]) || Math.abs(lm[i]) > 1e6) return null;
    var at = function (k) { return [lm[2 * k], lm[2 * k + 1]]; };
    var p33 = at(33), p263 = at(263);
    var o = mid(p33, p263);
    var angle = Math.atan2(p263[1] - p33[1], p263[0] - p33[0]);
    var cosA = Math.cos(angle), sinA = Math.sin(angle);
    var fw = dist(at(234), at(454));
    if (!(fw > 1e-6)) return null;
    var L = new Array(478);
    for (i = 0; i < 478; i++) {
      var dx = lm[2 * i] - o[0], dy = lm[2 * i + 1] - o[1];
      L[i] = [(dx * cosA + dy * sinA) / fw, (-dx * sinA + dy * cosA) / fw];
    }
    return {
      L: L, o: o, angle: angle, cosA: cosA, sinA: sinA, fw: fw,
      toI: function (q) { return [o[0] + (cosA * q[0] - sinA * q[1]) * fw, o[1] + (sinA * q[0] + cosA * q[1]) * fw]; },
      vecI: function (d) { return [(cosA * d[0] - sinA * d[1]) * fw, (sinA * d[0] + cosA * d[1]) * fw]; },
      toH: function (p) {
        var x = p[0] - o[0], y = p[1] - o[1];
        return [(x * cosA + y * sinA) / fw, (-x * sinA + y * cosA) / fw];
      }
    };
  }

  // The measures every stage shares, on top of the head frame.
  function measure(h, values, gain, yaw) {
    var L = h.L;
    var f = h;
    var sides = sideValues(values);
    f.gain = typeof gain === 'number' && isFinite(gain) ? gain : 0;
    f.yawS = typeof yaw === 'number' && isFinite(yaw) ? yaw : 0;
    f.vs = function (k, side) { return clamp((side < 0 ? sides.left[k] : sides.right[k]) * f.gain, -1, 1); };
    f.v = function (k) {
      var a = f.vs(k, -1), b = f.vs(k, 1);
      if (Math.abs(a) >= Math.abs(b)) return a === 0 ? b : a;
      return b;
    };
    f.pts = function (idx) { return idx.map(function (i) { return L[i]; }); };
    f.mid = (L[168][0] + L[1][0] + L[152][0] + L[9][0]) / 4;
    f.yc = L[152][1];
    f.yn = L[2][1];
    f.yt = L[10][1];
    var brows = 0;
    BROW_A.concat(BROW_B).forEach(function (i) { brows += L[i][1]; });
    f.yb = brows / 20;
    f.far = 1 - ss(8, 25, Math.abs(f.yawS));
    var sA = mean(f.pts(HALF_A))[0] >= f.mid ? 1 : -1;
    f.farSign = f.yawS > 0 ? sA : -sA;
    var a = L[168], c = L[152];
    f.xs = function (p) {
      var hh = c[1] - a[1];
      if (hh === 0) hh = 1e-6;
      return p[0] - (a[0] + (p[1] - a[1]) * (c[0] - a[0]) / hh);
    };
    return f;
  }

  // Contour layer: the fixed ring, and displaced control points when a contour item is on.
  function contourLayer(f) {
    var c = { ring: [], anyA: false, anyL: false, anyR: false, P: [], D: [], DL: [], DR: [], groups: [] };
    var closed = f.pts(OVAL);
    var cen = mean(closed);
    closed = closed.concat([closed[0]]);
    resample(closed, 72).pts.forEach(function (q) {
      var d = dist(q, cen);
      if (d === 0) d = 1e-6;
      var k = 1 + RING / d;
      c.ring.push([cen[0] + (q[0] - cen[0]) * k, cen[1] + (q[1] - cen[1]) * k]);
    });
    for (var k = 0; k < CONTOUR_ITEMS.length && !c.anyA; k++) c.anyA = Math.abs(f.v(CONTOUR_ITEMS[k])) > 0.0001;
    if (!c.anyA) return c;

    function pointDisp(p, ctx, sel) {
      var dx = 0, dy = 0, s, w, u = ctx.u;
      if (sel !== 0) {
        if (!ctx.contour || sel !== ctx.sg) return [0, 0];
        var sg = ctx.sg;
        if ((s = f.vs('smooth', sg)) !== 0 && u >= 0) {
          var sn = Math.sin(PI * u);
          dx -= sg * sn * sn * (1 - ss(0.7, 1, u)) * 0.065 * s;
        }
        if ((s = f.vs('thin', sg)) !== 0) dx -= sg * wend(Math.abs(u - 0.3) / 0.45) * (1 - ss(0.8, 1, u)) * 0.055 * s;
        if ((s = f.vs('cheekbone', sg)) !== 0) dx -= sg * wend(Math.abs(u - 0.02) / 0.42) * 0.035 * s;
        if ((s = f.vs('jawbone', sg)) !== 0) {
          w = wend(Math.abs(u - 0.52) / 0.27);
          dx -= sg * w * 0.04 * s;
          dy -= w * 0.01 * s;
        }
        if ((s = f.vs('jawline', sg)) !== 0) {
          w = ss(0.35, 0.6, u) * (1 - ss(0.9, 1, u));
          dx -= sg * w * 0.036 * s;
          dy -= w * 0.008 * s * (1 - ss(0.7, 0.9, u));
        }
        if ((s = f.vs('vface', sg)) !== 0) {
          w = ss(0.2, 0.55, u) * (1 - ss(0.82, 0.97, u));
          dx -= sg * w * 0.042 * s;
          dy -= w * 0.009 * s * (1 - ss(0.65, 0.85, u));
        }
      } else {
        var outline = ctx.contour, eyeOrBrow = ctx.g === 0 || ctx.g === 3, nose = ctx.g === 2, lips = ctx.g === 1;
        if ((s = f.v('chin')) !== 0 && outline) dy += 0.048 * s * ss(0.6, 1, u);
        if ((s = f.v('narrow')) !== 0) {
          if (outline) dx -= (p[0] - f.mid) * 0.075 * s;
          else if (eyeOrBrow) dx -= (ctx.gc[0] - f.mid) * 0.035 * s;
        }
        if ((s = f.v('small')) !== 0) {
          dx -= (p[0] - f.L[5][0]) * 0.09 * s;
          dy -= (p[1] - f.L[5][1]) * 0.09 * s;
        }
        if ((s = f.v('short')) !== 0 && (outline || nose || lips)) dy -= 0.06 * s * clamp(p[1] / f.yc, 0, 1);
        if ((s = f.v('lower')) !== 0 && (outline || lips)) dy += 0.06 * s * clamp((p[1] - f.yn) / (f.yc - f.yn), 0, 1);
        if ((s = f.v('middle')) !== 0 && (outline || nose || lips)) {
          var m = 0;
          if (p[1] <= 0) m = 0;
          else if (p[1] <= f.yn) m = p[1] / f.yn;
          else m = clamp((f.yc - p[1]) / (f.yc - f.yn), 0, 1);
          dy += 0.05 * s * m;
        }
        if ((s = f.v('upper')) !== 0 && outline && p[1] < f.yb) dy -= 0.045 * s * clamp((f.yb - p[1]) / (f.yb - f.yt), 0, 1);
        if ((s = f.v('hairline')) !== 0 && outline && p[1] < f.yb) {
          var hm = clamp(1 - (p[1] - f.yt) / (0.55 * (f.yb - f.yt)), 0, 1);
          dy -= 0.04 * s * hm * hm;
        }
        if ((s = f.v('forehead')) !== 0 && outline && u < 0) dx += ctx.sg * wend(Math.abs(u + 0.6) / 0.4) * 0.035 * s;
        if ((s = f.v('temple')) !== 0 && outline && u < 0) dx += ctx.sg * wend(Math.abs(u + 0.28) / 0.22) * 0.025 * s;
      }
      return ctx.contour ? [dx * ctx.k, dy * ctx.k] : [dx, dy];
    }

    [HALF_A, HALF_B].forEach(function (half) {
      var pts = f.pts(half);
      var r = resample(pts, 40);
      var vc = clamp(r.tot > 0 ? r.s[8] / r.tot : 0.5, 1e-6, 1 - 1e-6);
      var sg = mean(pts)[0] >= f.mid ? 1 : -1;
      var k = (half === HALF_A) === (f.yawS > 0) ? f.far : 1;
      for (var i = 0; i < r.pts.length; i++) {
        var fr = r.u[i];
        var u = fr >= vc ? (fr - vc) / (1 - vc) : (fr - vc) / vc;
        var ctx = { contour: true, u: u, sg: sg, k: k, g: -1, gc: [0, 0] };
        c.P.push(r.pts[i]);
        c.D.push(pointDisp(r.pts[i], ctx, 0));
        c.DL.push(pointDisp(r.pts[i], ctx, -1));
        c.DR.push(pointDisp(r.pts[i], ctx, 1));
      }
    });
    c.ring.forEach(function (q) { c.P.push(q); c.D.push([0, 0]); c.DL.push([0, 0]); c.DR.push([0, 0]); });
    [[EYE_A, 0], [EYE_B, 0], [LIPS, 1], [NOSE, 2], [BROW_A, 3], [BROW_B, 3]].forEach(function (group) {
      var ps = f.pts(group[0]);
      var ctx = { contour: false, u: 0, sg: 0, k: 1, g: group[1], gc: mean(ps) };
      var ds = ps.map(function (p) { return pointDisp(p, ctx, 0); });
      ps.forEach(function (p, i) { c.P.push(p); c.D.push(ds[i]); c.DL.push([0, 0]); c.DR.push([0, 0]); });
      c.groups.push({ hull: hull(ps), fit: fitAffine(ps, ds) });
    });
    var moved = function (list) { return list.some(function (d) { return d[0] !== 0 || d[1] !== 0; }); };
    c.anyL = moved(c.DL);
    c.anyR = moved(c.DR);
    return c;
  }

  // Feature layer: elliptic blobs that move content x to pivot + M(x - pivot) + t.
  function makeBlob(c, ax, ay, rot, r0, own, side, M, t, pivot) {
    var b = { c: c, ax: ax, ay: ay, rot: rot, r0: r0, own: own, side: side, t: t || [0, 0], ct: pivot || c,
      cr: Math.cos(rot), sr: Math.sin(rot), Mi: [1, 0, 0, 1] };
    if (M) {
      var det = M[0] * M[3] - M[1] * M[2];
      b.Mi = [M[3] / det, -M[1] / det, -M[2] / det, M[0] / det];
    }
    return b;
  }
  function blobRho(b, p) {
    var rx = p[0] - b.c[0], ry = p[1] - b.c[1];
    var ux = (rx * b.cr + ry * b.sr) / b.ax, uy = (-rx * b.sr + ry * b.cr) / b.ay;
    return Math.sqrt(ux * ux + uy * uy);
  }
  function blobWeight(b, r) {
    if (b.r0 > 0) return 1 - ss(b.r0, 1, r);
    var a = 1 - r * r;
    return a * a;
  }
  function blobShift(b, p) {
    var qx = p[0] - b.ct[0] - b.t[0], qy = p[1] - b.ct[1] - b.t[1];
    return [p[0] - (b.ct[0] + b.Mi[0] * qx + b.Mi[1] * qy), p[1] - (b.ct[1] + b.Mi[2] * qx + b.Mi[3] * qy)];
  }
  function scaleM(a) { return [a, 0, 0, a]; }
  function diagM(a, b) { return [a, 0, 0, b]; }
  function rotM(deg) { var a = deg * PI / 180; return [Math.cos(a), -Math.sin(a), Math.sin(a), Math.cos(a)]; }

  function featureBlobs(f) {
    var blobs = [], L = f.L, s;
    var own = 0, side = 0;
    function move(c, ax, ay, rot, r0, t) { blobs.push(makeBlob(c, ax, ay, rot, r0, own, side, null, t)); }
    function transform(c, ax, ay, rot, r0, M, pivot) { blobs.push(makeBlob(c, ax, ay, rot, r0, own, side, M, null, pivot)); }

    [[EYE_A, 133, 33, 145, 159], [EYE_B, 362, 263, 374, 386]].forEach(function (e) {
      var c = mean(f.pts(e[0]));
      var inner = L[e[1]], outer = L[e[2]], lo = L[e[3]];
      var ew = dist(inner, outer) / 2;
      var se = c[0] >= f.mid ? 1 : -1;
      var eh = Math.max(0.02, dist(lo, L[e[4]]));
      own = se >= 0 ? 1 : 0;
      side = se;
      if ((s = f.vs('bigeye', se)) !== 0) transform(c, 2.3 * ew, 1.9 * ew, 0, 0, scaleM(1 + 0.2 * s));
      if ((s = f.vs('eyedist', se)) !== 0) move(c, 1.8 * ew, 1.4 * ew, 0, 0.45, [se * 0.022 * s, 0]);
      if ((s = f.vs('eyeheight', se)) !== 0) move(c, 1.8 * ew, 1.4 * ew, 0, 0.45, [0, -0.022 * s]);
      if ((s = f.vs('eyetilt', se)) !== 0) {
        move(outer, 1.0 * ew, 0.9 * ew, 0, 0.2, [0, -0.016 * s]);
        move(inner, 0.9 * ew, 0.8 * ew, 0, 0.2, [0, 0.009 * s]);
      }
      if ((s = f.vs('eyecorner', se)) !== 0) {
        move(inner, 0.75 * ew, 0.6 * ew, 0, 0.2, [-se * 0.016 * s, 0]);
        move(outer, 0.75 * ew, 0.6 * ew, 0, 0.2, [se * 0.006 * s, -0.002 * s]);
      }
      if ((s = f.vs('lowerlid', se)) !== 0) move(lo, 1.1 * ew, eh, 0, 0.25, [0, 0.009 * s]);
    });

    own = 4;
    side = 0;
    var nw = Math.max(0.05, dist(L[98], L[327]) / 2);
    var nl = Math.max(0.1, L[2][1] - L[168][1]);
    var nx = (L[1][0] + L[168][0]) / 2;
    if ((s = f.v('nosethin')) !== 0) transform([nx, (L[98][1] + L[327][1]) / 2 - 0.01], 1.6 * nw, 1.0 * nw, 0, 0.5, diagM(1 - 0.22 * s, 1));
    if ((s = f.v('bridge')) !== 0) transform([nx, (L[6][1] + L[195][1]) / 2], 0.9 * nw, 0.42 * nl, 0, 0.3, diagM(1 - 0.22 * s, 1));
    if ((s = f.v('noseheight')) !== 0) move([nx, (L[195][1] + L[2][1]) / 2], 1.7 * nw, 0.6 * nl, 0, 0.35, [0, -0.027 * s]);
    if ((s = f.v('nosesize')) !== 0) transform(mean([L[1], L[98], L[327]]), 1.75 * nw, 1.45 * nw, 0, 0.3, scaleM(1 + 0.16 * s));
    if ((s = f.v('tipup')) !== 0) {
      transform([L[1][0], L[1][1] - 0.018], 0.072, 0.072, 0, 0, scaleM(1 - 0.15 * s));
      move(L[1], 0.75 * nw, 0.65 * nw, 0, 0.2, [0, -0.012 * s]);
    }
    if ((s = f.v('hump')) !== 0) transform([nx, L[197][1]], 0.8 * nw, 0.3 * nl, 0, 0.3, diagM(1 - 0.12 * s, 1));
    if ((s = f.v('noserot')) !== 0) transform([nx, (L[168][1] + L[2][1]) / 2], 1.8 * nw, 0.62 * nl, 0, 0.45, rotM(-4 * s), L[168]);

    own = 5;
    side = 0;
    var cm = mean(f.pts(LIPS));
    var mw = dist(L[61], L[291]) / 2;
    var mh = Math.max(0.02, (L[17][1] - L[0][1]) / 2);
    var mrot = Math.atan2(L[291][1] - L[61][1], L[291][0] - L[61][0]);
    var my = Math.max(1.8 * mh, 0.75 * mw);
    if ((s = f.v('mouthsize')) !== 0) transform(cm, 1.4 * mw, my, mrot, 0.35, scaleM(1 + 0.15 * s));
    if ((s = f.v('mouthheight')) !== 0) move(cm, 1.4 * mw, my, mrot, 0.45, [0, -0.027 * s]);
    if ((s = f.v('mouthtilt')) !== 0) transform(cm, 1.4 * mw, my, mrot, 0.45, rotM(-5 * s));
    if ((s = f.v('lips')) !== 0) transform(cm, 1.3 * mw, Math.max(2.2 * mh, 0.7 * mw), mrot, 0.35, diagM(1, 1 + 0.2 * s));
    if ((s = f.v('mlip')) !== 0) {
      move(L[37], 0.24 * mw, 0.22 * mw, 0, 0.2, [0, -0.0045 * s]);
      move(L[267], 0.24 * mw, 0.22 * mw, 0, 0.2, [0, -0.0045 * s]);
      move(L[0], 0.16 * mw, 0.18 * mw, 0, 0.2, [0, 0.003 * s]);
    }
    [61, 291].forEach(function (corner) {
      var p = L[corner];
      var se = corner === 61 ? (p[0] > f.mid ? 1 : -1) : (p[0] >= f.mid ? 1 : -1);
      side = se;
      if ((s = f.vs('smilelip', se)) !== 0) move(p, 0.45 * mw, 0.4 * mw, 0, 0.15, [se * 0.0045 * s, -0.016 * s]);
      if ((s = f.vs('smile', se)) !== 0) move(p, 0.55 * mw, 0.45 * mw, 0, 0.15, [se * 0.008 * s, -0.021 * s]);
    });
    own = 6;
    [205, 425].forEach(function (cheek) {
      var p = L[cheek];
      side = p[0] >= f.mid ? 1 : -1;
      if ((s = f.vs('smile', side)) !== 0) move(p, 0.13, 0.10, 0, 0.3, [0, -0.011 * s]);
    });

    // Brows: blobs and the bending profiles.
    var profiles = [];
    [BROW_A, BROW_B].forEach(function (table) {
      var pts = f.pts(table);
      var line = [], thick = 0;
      for (var i = 0; i < 5; i++) {
        line.push(mid(pts[i], pts[i + 5]));
        thick += dist(pts[i], pts[i + 5]);
      }
      var bl = dist(line[0], line[4]);
      var bt = Math.max(thick / 5, 0.01);
      var c = mean(line);
      var se = c[0] >= f.mid ? 1 : -1;
      var rot = Math.atan2(line[0][1] - line[4][1], line[0][0] - line[4][0]);
      own = se >= 0 ? 3 : 2;
      side = se;
      var ax = 0.75 * bl, ay = Math.max(2.4 * bt, 0.3 * bl);
      var ra = se > 0 ? rot : rot + PI;
      if ((s = f.vs('browheight', se)) !== 0) move(c, ax, ay, ra, 0.4, [0, -0.023 * s]);
      if ((s = f.vs('browdist', se)) !== 0) move(c, ax, ay, ra, 0.4, [se * 0.018 * s, 0]);
      if ((s = f.vs('browtilt', se)) !== 0) transform(c, ax, ay, ra, 0.4, rotM(-se * 5 * s), line[4]);
      if ((s = f.vs('browthick', se)) !== 0) {
        var cr = Math.cos(rot), sr = Math.sin(rot);
        var k = s >= 0 ? 1 + 0.35 * s : 1 / (1 - 0.35 * s);
        transform(c, ax, Math.max(1.6 * bt, 0.18 * bl), ra, 0.4,
          [cr * cr + k * sr * sr, (1 - k) * cr * sr, (1 - k) * cr * sr, sr * sr + k * cr * cr]);
      }
      if ((s = f.vs('browpeak', se)) !== 0) move(mid(line[1], line[2]), 0.32 * bl, Math.max(1.9 * bt, 0.15 * bl), ra, 0.2, [0, -0.011 * s]);

      var sm = f.vs('browsmooth', se);
      var wl = Math.max(0, f.vs('willow', se));
      var sw = Math.max(0, f.vs('sword', se));
      if (Math.abs(sm) + wl + sw > 0.0001) {
        var bump = function (t, m, w) { return wend(Math.abs(t - m) / w); };
        var shape = { pts: [], rx: 0.2 * bl, ry: Math.max(2.6 * bt, 0.2 * bl), own: own, side: se };
        for (var q = 0; q <= 8; q++) {
          var t = q / 8;
          var dy = sm * (0.006 * bump(t, 0.6, 0.35) - 0.005 * ss(0.75, 1, t)) +
            wl * (-0.006 * bump(t, 0.5, 0.4) + 0.008 * ss(0.68, 1, t)) +
            sw * (-0.012 * t + 0.006 * bump(t, 0.6, 0.3) + 0.003 * (1 - t));
          shape.pts.push({ p: [line[4][0] + (line[0][0] - line[4][0]) * t, line[4][1] + (line[0][1] - line[4][1]) * t], d: [0, dy] });
        }
        profiles.push(shape);
      }
    });
    return { blobs: blobs, profiles: profiles };
  }

  function browProfileAt(shape, p) {
    if (!(shape.rx > 0) || !(shape.ry > 0)) return null;
    var sw = 0, sx = 0, sy = 0, env = 1;
    for (var i = 0; i < shape.pts.length; i++) {
      var pt = shape.pts[i];
      var ux = (p[0] - pt.p[0]) / shape.rx, uy = (p[1] - pt.p[1]) / shape.ry;
      var q = ux * ux + uy * uy;
      if (q >= 1) continue;
      var w = (1 - q) * (1 - q);
      sw += w;
      sx += w * pt.d[0];
      sy += w * pt.d[1];
      env *= 1 - w;
    }
    if (!(sw > 0)) return null;
    return [sx / sw * (1 - env), sy / sw * (1 - env)];
  }

  // Feature protection: features 0/1 eyes, 2/3 brows, 4 nose, 5 mouth, 6 cheeks.
  var PROTECT = [[1, 2, 3, 4, 5], [0, 2, 3, 4, 5], [3, 0, 1, 4, 5], [2, 0, 1, 4, 5], [0, 1, 2, 3, 5], [0, 1, 2, 3, 4],
    [0, 1, 2, 3, 4]];
  function featureProtection(f) {
    var feats = [];
    for (var i = 0; i < 7; i++) feats.push({ present: false, hull: [], lo: [1e9, 1e9], hi: [-1e9, -1e9] });
    function setFeature(feat, pts) {
      feat.hull = hull(pts);
      feat.present = true;
      feat.hull.forEach(function (p) {
        feat.lo = [Math.min(feat.lo[0], p[0]), Math.min(feat.lo[1], p[1])];
        feat.hi = [Math.max(feat.hi[0], p[0]), Math.max(feat.hi[1], p[1])];
      });
    }
    [EYE_A, EYE_B].forEach(function (eye) {
      var pts = f.pts(eye);
      var c = mean(pts);
      var d0 = dist(f.L[IRIS[0][0]], c), d1 = dist(f.L[IRIS[1][0]], c);
      IRIS[d0 < d1 ? 0 : 1].forEach(function (k) { pts.push(f.L[k]); });
      setFeature(feats[f.xs(c) >= 0 ? 1 : 0], pts);
    });
    [BROW_A, BROW_B].forEach(function (brow) {
      var pts = f.pts(brow);
      setFeature(feats[f.xs(mean(pts)) >= 0 ? 3 : 2], pts);
    });
    setFeature(feats[4], f.pts(NOSE));
    setFeature(feats[5], f.pts(LIPS));
    var keeps = [];
    for (var own = 0; own < 7; own++) {
      var list = [];
      PROTECT[own].forEach(function (n) {
        var other = feats[n];
        if (!other.present) return;
        var gap = 0.03;
        if (own !== 6) {
          gap = 1e9;
          feats[own].hull.forEach(function (p) { gap = Math.min(gap, polyDist(other.hull, p[0], p[1], false)); });
        }
        gap = clamp(gap, 0.01, 0.05);
        list.push({ hull: other.hull, bb: [other.lo[0] - gap, other.lo[1] - gap, other.hi[0] + gap, other.hi[1] + gap], gap: gap });
      });
      keeps.push(list);
    }
    return {
      ovalL: f.pts(OVAL),
      keepOut: function (ownIndex, p) {
        var k = 1;
        var list = keeps[ownIndex];
        for (var i = 0; i < list.length; i++) {
          var keep = list[i];
          if (p[0] < keep.bb[0] || p[1] < keep.bb[1] || p[0] > keep.bb[2] || p[1] > keep.bb[3]) continue;
          k *= ss(0, keep.gap, polyDist(keep.hull, p[0], p[1], false));
          if (k === 0) break;
        }
        return k;
      }
    };
  }

  function sideMask(side, x, band) {
    if (side < 0) return 1 - ss(-CELL - band, -CELL, x);
    if (side > 0) return ss(CELL, CELL + band, x);
    return 1;
  }
  function edgeFade(d, own, p, dr) {
    var fo = 1 - ss(-0.052, -0.022, d);
    if (own !== 2 && own !== 3) return fo;
    var t = ss(-0.07, -0.03, p[1]);
    if (t >= 1) return fo;
    return (1 - t) * (1 - ss(-RING_FADE, 0, dr)) + t * fo;
  }

  // Point-control brushes, their soft-maximum field and the analytic fold guard.
  function refineBrushes(f, rows) {
    var g = clamp(f.gain, 0, 1);
    var brushes = [];
    rows.forEach(function (row) {
      var point = row[0], ex = row[1], ey = row[2];
      if (!(point >= 0 && point <= 477) || point !== Math.floor(point)) return;
      if (![ex, ey, row[3], row[4]].every(function (v) { return typeof v === 'number' && isFinite(v); })) return;
      var r = Math.max(row[3], 1e-6), r0 = clamp(row[4], 0, 0.999);
      var c = f.L[point];
      var len = Math.hypot(ex, ey);
      var lim = 0.45 * (1 - r0) * r;
      var cl = !row[5] && len > lim ? lim / len : 1;
      var k = g * cl * (1 + (f.far - 1) * ss(0, 0.05, f.xs(c) * f.farSign));
      var dx = ex * k, dy = ey * k;
      if (Math.abs(dx) + Math.abs(dy) < 1e-7) return;
      brushes.push({ x: c[0] + dx, y: c[1] + dy, dx: dx, dy: dy, r: r, r0: r0 });
    });
    return brushes;
  }

  function brushJacobian(brushes, p) {
    var W = 0, Sx = 0, Sy = 0, P = 0, a0 = 0, a1 = 0, b0 = 0, b1 = 0, g0 = 0, g1 = 0, h0 = 0, h1 = 0;
    for (var i = 0; i < brushes.length; i++) {
      var b = brushes[i];
      var rx = p[0] - b.x, ry = p[1] - b.y;
      if (!(rx * rx + ry * ry < b.r * b.r)) continue;
      var d = Math.sqrt(rx * rx + ry * ry);
      var t = clamp((d / b.r - b.r0) / (1 - b.r0), 0, 1);
      var w = 1 - t * t * (3 - 2 * t);
      W += w;
      Sx += w * b.dx;
      Sy += w * b.dy;
      P += w * w * w * w;
      if (t > 0 && t < 1 && d >= 1e-9) {
        var k = -6 * t * (1 - t) / ((1 - b.r0) * b.r) / d;
        var gx = k * rx, gy = k * ry;
        a0 += gx * b.dx; a1 += gy * b.dx;
        b0 += gx * b.dy; b1 += gy * b.dy;
        g0 += gx; g1 += gy;
        h0 += gx * w * w * w; h1 += gy * w * w * w;
      }
    }
    if (W < 1e-12) return [0, 0, 0, 0];
    var Dx = Sx / W, Dy = Sy / W;
    var E0 = Math.pow(P, 0.25);
    var E = Math.min(1, E0);
    var gE0 = 0, gE1 = 0;
    if (E0 < 1) { var e3 = E0 * E0 * E0; gE0 = h0 / e3; gE1 = h1 / e3; }
    return [Dx * gE0 + E * (a0 - Dx * g0) / W, Dx * gE1 + E * (a1 - Dx * g1) / W,
      Dy * gE0 + E * (b0 - Dy * g0) / W, Dy * gE1 + E * (b1 - Dy * g1) / W];
  }

  function refineGuard(brushes) {
    var samples = [];
    brushes.forEach(function (b) {
      var near = brushes.filter(function (o) { return Math.hypot(o.x - b.x, o.y - b.y) < o.r + b.r; });
      for (var k = 0; k <= 8; k++) {
        var radius = b.r * (b.r0 + (1 - b.r0) * k / 8);
        for (var j = 0; j < 24; j++) {
          var a = 2 * PI * (j + 0.5 * (k % 2)) / 24;
          samples.push(brushJacobian(near, [b.x + radius * Math.cos(a), b.y + radius * Math.sin(a)]));
        }
      }
    });
    function ok(s) {
      for (var i = 0; i < samples.length; i++) {
        var J = samples[i];
        if ((1 - s * J[0]) * (1 - s * J[3]) - s * s * J[1] * J[2] < 0.25) return false;
      }
      return true;
    }
    if (ok(1)) return 1;
    var lo = 0, hi = 1;
    for (var i = 0; i < 12; i++) {
      var m = (lo + hi) / 2;
      if (ok(m)) lo = m; else hi = m;
    }
    return lo;
  }

  // Smallest det(I - J) over the grid of D + s R (R may be null).
  function minDet(DX, DY, RX, RY, s, n, gA) {
    if (n < 2) return 1e9;
    var best = 1e9;
    var g0 = gA[0], g1 = gA[1], g2 = gA[2], g3 = gA[3];
    var refine = RX !== null;
    for (var j = 0; j + 1 < n; j++) {
      for (var i = 0; i + 1 < n; i++) {
        var a = j * n + i, b = a + 1, c = a + n;
        var xa = DX[a], xb = DX[b], xc = DX[c], ya = DY[a], yb = DY[b], yc = DY[c];
        if (refine) {
          xa += s * RX[a]; xb += s * RX[b]; xc += s * RX[c];
          ya += s * RY[a]; yb += s * RY[b]; yc += s * RY[c];
        }
        var pux = xb - xa, pvx = xc - xa, puy = yb - ya, pvy = yc - ya;
        var ux = n * (pux * g0 + pvx * g2), uy = n * (pux * g1 + pvx * g3);
        var vx = n * (puy * g0 + pvy * g2), vy = n * (puy * g1 + pvy * g3);
        var det = (1 - ux) * (1 - vy) - uy * vx;
        if (det < best) best = det;
      }
    }
    return best;
  }

  // Control points in square buckets of RADIUS; each cell looks at the 3 x 3 buckets around it.
  function buckets(points) {
    if (!points.length) return { cellsAround: function () { return []; } };
    var minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
    points.forEach(function (p) {
      minX = Math.min(minX, p[0]); minY = Math.min(minY, p[1]);
      maxX = Math.max(maxX, p[0]); maxY = Math.max(maxY, p[1]);
    });
    var nx = Math.floor(Math.min((maxX - minX) / RADIUS, 255)) + 1;
    var ny = Math.floor(Math.min((maxY - minY) / RADIUS, 255)) + 1;
    var cells = [];
    for (var i = 0; i < nx * ny; i++) cells.push([]);
    function index(v, n) { return !(v > 0) ? 0 : v >= n - 1 ? n - 1 : Math.floor(v); }
    function col(x) { return index(Math.floor((x - minX) / RADIUS), nx); }
    function row(y) { return index(Math.floor((y - minY) / RADIUS), ny); }
    points.forEach(function (p, k) { cells[row(p[1]) * nx + col(p[0])].push(k); });
    var around = [];
    return {
      // The bucket lists of the 3 x 3 buckets around p (one array reused between calls).
      cellsAround: function (p) {
        around.length = 0;
        var cx = col(p[0]), cy = row(p[1]);
        for (var y = Math.max(cy - 1, 0); y <= Math.min(cy + 1, ny - 1); y++) {
          for (var x = Math.max(cx - 1, 0); x <= Math.min(cx + 1, nx - 1); x++) around.push(cells[y * nx + x]);
        }
        return around;
      }
    };
  }

  // A signed distance to a polygon over the grid's cells, evaluated exactly only when an answer
  // needs it: a distance changes by at most the distance moved, so the values (or bounds) at the
  // cell to the left and the cell above bound it at the current cell. Never changes a result.
  function boundedDistance(polygon, n, stepX, stepY) {
    var INF = 1e300, SLACK = 1e-9;
    var above = new Float64Array(2 * n), row = new Float64Array(2 * n);
    var sx = stepX + SLACK, sy = stepY + SLACK;
    var d = { lo: -INF, hi: INF, x: 0, y: 0, i: 0 };
    function exact() {
      if (d.lo !== d.hi) d.lo = d.hi = polyDist(polygon, d.x, d.y, true);
      return d.lo;
    }
    d.enter = function (i, j, x, y) {
      d.x = x; d.y = y; d.i = i;
      d.lo = -INF; d.hi = INF;
      if (i > 0) { d.lo = Math.max(d.lo, row[2 * i - 2] - sx); d.hi = Math.min(d.hi, row[2 * i - 1] + sx); }
      if (j > 0) { d.lo = Math.max(d.lo, above[2 * i] - sy); d.hi = Math.min(d.hi, above[2 * i + 1] + sy); }
    };
    d.leave = function () {
      row[2 * d.i] = d.lo;
      row[2 * d.i + 1] = d.hi;
      if (d.i + 1 === n) { var t = above; above = row; row = t; }
    };
    // The distance, or any value on the same side of `below` or `beyond` when it lies past one.
    d.clampedTo = function (below, beyond) {
      if (d.hi <= below) return below;
      if (d.lo >= beyond) return beyond;
      return exact();
    };
    d.positive = function () {
      if (d.lo > 0) return true;
      if (d.hi <= 0) return false;
      return exact() > 0;
    };
    return d;
  }

  // The grid of one face: item layers and, apart, the point-control field under its fold guard.
  function displacementGrid(f, layers, imgW, imgH, n, out) {
    if (!(n >= 2 && n <= 1024) || !(imgW > 0) || !(imgH > 0)) return false;
    var contour = layers.contour;
    var umin = Infinity, vmin = Infinity, umax = -Infinity, vmax = -Infinity;
    contour.ring.forEach(function (q) {
      umin = Math.min(umin, q[0]); vmin = Math.min(vmin, q[1]);
      umax = Math.max(umax, q[0]); vmax = Math.max(vmax, q[1]);
    });
    umin -= RADIUS; vmin -= RADIUS; umax += RADIUS; vmax += RADIUS;
    var gw = umax - umin, gh = vmax - vmin;
    var gO = f.toI([umin, vmin]);
    var gEu = f.vecI([gw, 0]), gEv = f.vecI([0, gh]);
    var x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    [[umin, vmin], [umax, vmin], [umin, vmax], [umax, vmax]].forEach(function (corner) {
      var c = f.toI(corner);
      x0 = Math.min(x0, c[0]); y0 = Math.min(y0, c[1]);
      x1 = Math.max(x1, c[0]); y1 = Math.max(y1, c[1]);
    });
    x0 = Math.max(0, x0); y0 = Math.max(0, y0);
    x1 = Math.min(imgW, x1); y1 = Math.min(imgH, y1);
    if (!(x1 - x0 >= 4) || !(y1 - y0 >= 4)) return false;
    var det = gEu[0] * gEv[1] - gEv[0] * gEu[1];
    var gA = [gEv[1] / det, -gEv[0] / det, -gEu[1] / det, gEu[0] / det];

    var DX = new Float32Array(n * n), DY = new Float32Array(n * n);
    var refine = layers.brushes.length > 0;
    var RX = refine ? new Float32Array(n * n) : null, RY = refine ? new Float32Array(n * n) : null;
    var near = buckets(contour.anyA ? contour.P : []);
    var groupBoxes = contour.groups.map(function (g) {
      var bb = [1e9, 1e9, -1e9, -1e9];
      g.hull.forEach(function (p) { bb = [Math.min(bb[0], p[0]), Math.min(bb[1], p[1]), Math.max(bb[2], p[0]), Math.max(bb[3], p[1])]; });
      return [bb[0] - 0.07, bb[1] - 0.07, bb[2] + 0.07, bb[3] + 0.07];
    });
    var prot = layers.protection;
    var so = boundedDistance(prot.ovalL, n, gw / n, gh / n);
    var dr = boundedDistance(contour.ring, n, gw / n, gh / n);
    var keepCache = new Float64Array(7);
    var P = contour.P, D = contour.D, DL = contour.DL, DR = contour.DR;
    var blobs = layers.blobs, profiles = layers.profiles, brushes = layers.brushes;
    var p = [0, 0];
    function ringFade() { return so.positive() ? 1 - ss(-RING_FADE, 0, dr.clampedTo(-RING_FADE, 0)) : 1; }
    function keepOut(own) {
      if (keepCache[own] < 0) keepCache[own] = prot.keepOut(own, p);
      return keepCache[own];
    }
    function fadeFor(own) {
      var browAbove = (own === 2 || own === 3) && p[1] < -0.03;
      return edgeFade(so.clampedTo(-0.052, -0.022), own, p, browAbove ? dr.clampedTo(-RING_FADE, 0) : 0);
    }
    for (var j = 0; j < n; j++) {
      for (var i = 0; i < n; i++) {
        p = [umin + (i + 0.5) * gw / n, vmin + (j + 0.5) * gh / n];
        so.enter(i, j, p[0], p[1]);
        dr.enter(i, j, p[0], p[1]);
        if (so.lo > 0 && dr.lo >= 0) {
          // Outside the outline and the ring: every layer is 0 here.
          so.leave();
          dr.leave();
          continue;
        }
        var xm = f.xs(p);
        var dx = 0, dy = 0;
        if (contour.anyA) {
          var sw = 0, sD0 = 0, sD1 = 0, sL0 = 0, sL1 = 0, sR0 = 0, sR1 = 0;
          var cells = near.cellsAround(p);
          for (var ci = 0; ci < cells.length; ci++) {
            var list = cells[ci];
            for (var li = 0; li < list.length; li++) {
              var k = list[li];
              var ex = p[0] - P[k][0], ey = p[1] - P[k][1];
              var e2 = ex * ex + ey * ey;
              if (!(e2 < RADIUS * RADIUS)) continue;
              var w = wend(Math.sqrt(e2) / RADIUS);
              sw += w;
              sD0 += D[k][0] * w; sD1 += D[k][1] * w;
              if (contour.anyL) { sL0 += DL[k][0] * w; sL1 += DL[k][1] * w; }
              if (contour.anyR) { sR0 += DR[k][0] * w; sR1 += DR[k][1] * w; }
            }
          }
          var nrm = 1 / (sw + 0.15);
          dx = sD0 * nrm;
          dy = sD1 * nrm;
          if (contour.anyL) { var mL = nrm * sideMask(-1, xm, SIDE_CONTOUR); dx += sL0 * mL; dy += sL1 * mL; }
          if (contour.anyR) { var mR = nrm * sideMask(1, xm, SIDE_CONTOUR); dx += sR0 * mR; dy += sR1 * mR; }
          for (var g = 0; g < contour.groups.length; g++) {
            var bb = groupBoxes[g];
            if (!(p[0] >= bb[0] && p[1] >= bb[1] && p[0] <= bb[2] && p[1] <= bb[3])) continue;
            var gd = polyDist(contour.groups[g].hull, p[0], p[1], false);
            if (gd >= 0.07) continue;
            var pr = 1 - ss(0.03, 0.07, gd);
            var fit = contour.groups[g].fit ? fitAt(contour.groups[g].fit, p) : [0, 0];
            dx = dx * (1 - pr) + fit[0] * pr;
            dy = dy * (1 - pr) + fit[1] * pr;
          }
          var fade = ringFade();
          dx *= fade;
          dy *= fade;
        }
        keepCache.fill(-1);
        for (var bi = 0; bi < blobs.length; bi++) {
          var blob = blobs[bi];
          var rho = blobRho(blob, p);
          if (!(rho < 1)) continue;
          var W = blobWeight(blob, rho) * sideMask(blob.side, xm, SIDE_FEATURE);
          if (W > 0) W *= fadeFor(blob.own);
          if (W > 0) W *= keepOut(blob.own);
          if (!(W > 0)) continue;
          var sh = blobShift(blob, p);
          dx += W * sh[0];
          dy += W * sh[1];
        }
        for (var pi = 0; pi < profiles.length; pi++) {
          var shape = profiles[pi];
          var offset = browProfileAt(shape, p);
          if (!offset) continue;
          var K = sideMask(shape.side, xm, SIDE_FEATURE);
          if (!(K > 0)) continue;
          var m = K * fadeFor(shape.own) * keepOut(shape.own);
          dx += offset[0] * m;
          dy += offset[1] * m;
        }
        var q = j * n + i;
        var cs = f.cosA, sn = f.sinA, fw = f.fw;
        DX[q] = (cs * dx - sn * dy) * fw;
        DY[q] = (sn * dx + cs * dy) * fw;
        if (refine) {
          var rw = 0, s4 = 0, o0 = 0, o1 = 0;
          for (var ri = 0; ri < brushes.length; ri++) {
            var b = brushes[ri];
            var bx = p[0] - b.x, by = p[1] - b.y;
            if (!(bx * bx + by * by < b.r * b.r)) continue;
            var bw = 1 - ss(b.r0, 1, Math.sqrt(bx * bx + by * by) / b.r);
            rw += bw;
            o0 += b.dx * bw;
            o1 += b.dy * bw;
            s4 += bw * bw * bw * bw;
          }
          if (rw > 1e-12) {
            var fr = Math.min(1, Math.pow(s4, 0.25)) / rw * ringFade();
            var rx = o0 * fr, ry = o1 * fr;
            RX[q] = (cs * rx - sn * ry) * fw;
            RY[q] = (sn * rx + cs * ry) * fw;
          }
        }
        so.leave();
        dr.leave();
      }
    }

    // Extreme combinations of items can fold the picture on their own: scale the item layers back.
    out.shapeScale = 1;
    if (minDet(DX, DY, null, null, 0, n, gA) < ITEM_FOLD_FLOOR) {
      var zero = new Float32Array(n * n);
      var lo = 0, hi = 1;
      for (var k = 0; k < 12; k++) {
        var mm = (lo + hi) / 2;
        if (minDet(zero, zero, DX, DY, mm, n, gA) >= ITEM_FOLD_FLOOR) lo = mm; else hi = mm;
      }
      for (q = 0; q < n * n; q++) { DX[q] = lo * DX[q]; DY[q] = lo * DY[q]; }
      out.shapeScale = lo;
    }
    out.refineScale = 1;
    if (refine) {
      var sc = layers.guardScale;
      var thr = Math.min(0.05, 0.5 * minDet(DX, DY, RX, RY, 0, n, gA));
      if (minDet(DX, DY, RX, RY, sc, n, gA) < thr) {
        var lo2 = 0, hi2 = sc;
        for (k = 0; k < 12; k++) {
          var m2 = (lo2 + hi2) / 2;
          if (minDet(DX, DY, RX, RY, m2, n, gA) >= thr) lo2 = m2; else hi2 = m2;
        }
        sc = lo2;
      }
      for (q = 0; q < n * n; q++) { DX[q] = DX[q] + sc * RX[q]; DY[q] = DY[q] + sc * RY[q]; }
      out.refineScale = sc;
    }
    out.box = [x0, y0, x1 - x0, y1 - y0];
    out.ga = [gO[0], gO[1], gA[0], gA[1], gA[2], gA[3]];
    out.gf = [gO[0], gO[1], gEu[0], gEu[1], gEv[0], gEv[1]];
    out.n = n;
    out.dx = DX;
    out.dy = DY;
    return true;
  }

  // One face: {fw, ring} and, when something moves, the grid fields. Null for a mesh that cannot
  // carry a face.
  function computeFace(lm, values, gain, yaw, imgW, imgH, options) {
    var h = headOf(lm);
    if (!h) return null;
    var f = measure(h, values, gain, yaw);
    var opts = options || {};
    var n = opts.gridN === undefined ? GRID_N : opts.gridN;
    var rows = Array.isArray(opts.refine) ? opts.refine : [];
    var brushes = rows.length ? refineBrushes(f, rows) : [];
    var guard = brushes.length ? refineGuard(brushes) : 1;
    var contour = contourLayer(f);
    var features = featureBlobs(f);
    var out = { fw: f.fw, ring: contour.ring.map(f.toI) };
    if (!contour.anyA && !features.blobs.length && !features.profiles.length && !brushes.length) return out;
    displacementGrid(f, { contour: contour, blobs: features.blobs, profiles: features.profiles, brushes: brushes,
      guardScale: guard, protection: featureProtection(f) }, imgW, imgH, n, out);
    return out;
  }

  // Sampling a grid.
  function gridUV(face, x, y) {
    var g = face.ga, ox = x - g[0], oy = y - g[1];
    return [g[2] * ox + g[3] * oy, g[4] * ox + g[5] * oy];
  }
  function fieldAt(face, x, y) {
    if (!face || !face.dx) return [0, 0];
    var uv = gridUV(face, x, y);
    if (uv[0] < 0 || uv[0] > 1 || uv[1] < 0 || uv[1] > 1) return [0, 0];
    var n = face.n;
    var cx = clamp(uv[0] * n - 0.5, 0, n - 1), cy = clamp(uv[1] * n - 0.5, 0, n - 1);
    var i0 = Math.min(n - 2, Math.floor(cx)), j0 = Math.min(n - 2, Math.floor(cy));
    var tx = cx - i0, ty = cy - j0;
    var a = j0 * n + i0, b = a + 1, c = a + n, d = c + 1;
    function lerp(F) {
      return (F[a] * (1 - tx) + F[b] * tx) * (1 - ty) + (F[c] * (1 - tx) + F[d] * tx) * ty;
    }
    return [lerp(face.dx), lerp(face.dy)];
  }
  function fieldSum(faces, x, y) {
    var s = [0, 0];
    (faces || []).forEach(function (face) { var v = fieldAt(face, x, y); s[0] += v[0]; s[1] += v[1]; });
    return s;
  }
  function gridPt(face, i, j) {
    var g = face.gf, u = (i + 0.5) / face.n, v = (j + 0.5) / face.n;
    return [g[0] + g[2] * u + g[4] * v, g[1] + g[3] * u + g[5] * v];
  }

  // Point control: brushes, symmetry targets and the refinement list.
  var CENTER = [10, 152, 168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 17, 0];
  var PAIRS = [[148, 377], [176, 400], [149, 378], [150, 379], [136, 365], [172, 397], [58, 288], [132, 361], [93, 323],
    [234, 454], [127, 356], [162, 389], [21, 251], [54, 284], [103, 332], [67, 297], [109, 338], [70, 300], [63, 293],
    [105, 334], [66, 296], [107, 336], [46, 276], [53, 283], [52, 282], [65, 295], [55, 285], [33, 263], [7, 249],
    [163, 390], [144, 373], [145, 374], [153, 380], [154, 381], [155, 382], [133, 362], [173, 398], [157, 384],
    [158, 385], [159, 386], [160, 387], [161, 388], [246, 466], [98, 327], [48, 278], [64, 294], [129, 358], [61, 291],
    [146, 375], [91, 321], [181, 405], [84, 314], [37, 267], [39, 269], [40, 270], [185, 409]];
  var MIRROR = {};
  PAIRS.forEach(function (pair) { MIRROR[pair[0]] = pair[1]; MIRROR[pair[1]] = pair[0]; });
  CENTER.forEach(function (i) { MIRROR[i] = i; });
  function brush(size, softness) {
    return { r: 0.05 + 0.007 * clamp(size, 1, 50), r0: 0.2 + 0.5 * (1 - clamp(softness, 0, 10) / 10) };
  }
  function maxD(r, r0) { return 0.45 * (1 - r0) * r; }
  var AUTO = brush(30, 3);
  var REFINE = {
    PTS: OVAL.concat(BROW_A, BROW_B, EYE_A, EYE_B, NOSE, LIPS),
    CENTER: CENTER,
    MIRROR: MIRROR,
    AUTO_BRUSH: AUTO,
    AUTO_MAX_YAW: 3,
    brush: brush,
    maxD: maxD,
    // Offsets at full strength that put each moving point on its counterpart's mirror image.
    symTargets: function (lm, mode) {
      var h = headOf(lm);
      if (!h) return [];
      var L = h.L;
      var c = 0;
      CENTER.forEach(function (i) { c += L[i][0]; });
      c /= CENTER.length;
      var out = [];
      REFINE.PTS.forEach(function (i) {
        var j = MIRROR[i];
        if (j === i) { out.push([i, c - L[i][0], 0]); return; }
        var moves = mode === 'L2R' ? L[i][0] < L[j][0] : mode === 'R2L' ? L[i][0] > L[j][0] : false;
        if (moves) out.push([i, 2 * c - L[j][0] - L[i][0], L[j][1] - L[i][1]]);
      });
      return out;
    },
    // The draft {on, manual, auto} as rows [point, dx, dy, r, r0, unlimited].
    list: function (refine) {
      var rows = [];
      if (!refine || !refine.on) return rows;
      var at = {};
      (refine.manual || []).forEach(function (m) {
        if (!(Math.abs(m[1]) + Math.abs(m[2]) > 0.000001)) return;
        var row = [m[0], m[1], m[2], m[3], m[4], false];
        if (at[m[0]] === undefined) { at[m[0]] = rows.length; rows.push(row); } else rows[at[m[0]]] = row;
      });
      var auto = refine.auto;
      if (auto && auto.amt > 0 && Array.isArray(auto.rows)) {
        auto.rows.forEach(function (a) {
          var ax = auto.amt * a[1], ay = auto.amt * a[2];
          if (Math.abs(ax) + Math.abs(ay) < 0.000001) return;
          if (at[a[0]] === undefined) {
            at[a[0]] = rows.length;
            rows.push([a[0], ax, ay, AUTO.r, AUTO.r0, true]);
          } else {
            var row = rows[at[a[0]]];
            row[1] += ax;
            row[2] += ay;
            row[5] = true;
          }
        });
      }
      return rows;
    }
  };

  // All faces of a frame, the wider face in front.
  function computeFrame(faces, values, imgW, imgH, options) {
    var vals = values || {};
    var refine = vals.refine;
    var rows = REFINE.list(refine);
    var anyValue = ITEMS.some(function (key) {
      var v = vals[key];
      if (typeof v === 'number') return Math.abs(v) > 0.0001;
      return v && typeof v === 'object' && Math.abs(+v.l || 0) + Math.abs(+v.r || 0) > 0.0001;
    });
    if (!rows.length && !anyValue) return [];
    var opts = options || {};
    var results = (faces || []).map(function (face) {
      var own = refine && (refine.face === null || refine.face === undefined || refine.face === face.id);
      var r = computeFace(face.lm, vals, face.g, face.yaw, imgW, imgH, { gridN: opts.gridN, refine: own ? rows : [] });
      if (r) r.id = face.id;
      return r;
    }).filter(function (r) { return r !== null; });
    combine(results);
    return results;
  }

  // Fades every later face's grid inside (and just outside) the ring of each wider face.
  function combine(results) {
    var order = results.filter(function (r) { return r.dx; });
    order = order.map(function (r, k) { return [r, k]; })
      .sort(function (a, b) { return b[0].fw - a[0].fw || a[1] - b[1]; }).map(function (e) { return e[0]; });
    for (var k = 1; k < order.length; k++) {
      var back = order[k], N = back.n, g = back.gf;
      for (var j = 0; j < N; j++) {
        for (var i = 0; i < N; i++) {
          var u = (i + 0.5) / N, v = (j + 0.5) / N;
          var X = g[0] + g[2] * u + g[4] * v, Y = g[1] + g[3] * u + g[5] * v;
          var w = 0;
          for (var e = 0; e < k; e++) {
            var front = order[e];
            var t = clamp(polyDist(front.ring, X, Y, false) / (0.05 * front.fw), 0, 1);
            w = Math.max(w, 1 - t * t * (3 - 2 * t));
          }
          if (w > 0) {
            var q = j * N + i;
            back.dx[q] = back.dx[q] * (1 - w);
            back.dy[q] = back.dy[q] * (1 - w);
          }
        }
      }
    }
  }

  return {
    ITEMS: ITEMS, TABS: TABS, SPLIT: SPLIT, GRID_N: GRID_N, REFINE: REFINE,
    headOf: headOf, computeFace: computeFace, computeFrame: computeFrame,
    gridPt: gridPt, gridUV: gridUV, fieldAt: fieldAt, fieldSum: fieldSum
  };
}());
