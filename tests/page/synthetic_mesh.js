// The mirrored synthetic 478-point face the shaping tests share (the same layout as the C++ tests'
// synthetic face, without its roll): cheek points `width` pixels apart, eyes' midpoint at (cx, cy).
'use strict';

function mirroredFace(cx, cy, width) {
  const lm = new Array(956).fill(0);
  const put = (i, x, y) => { lm[2 * i] = cx + x * width; lm[2 * i + 1] = cy + y * width; };
  for (let i = 0; i < 478; i++) {
    const r = Math.sqrt((i + 0.5) / 478);
    put(i, 0.4 * r * Math.cos(i * 2.4), 0.05 + 0.55 * r * Math.sin(i * 2.4));
  }
  const ellipse = (ids, ex, ey, rx, ry, start, step) => ids.forEach((id, k) => {
    const a = (start + k * step) * Math.PI / 180;
    put(id, ex + rx * Math.cos(a), ey + ry * Math.sin(a));
  });
  ellipse([10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152, 148, 176,
    149, 150, 136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109], 0, 0.087, 0.5 / Math.cos(Math.PI / 18), 0.68, -90, 10);
  ellipse([33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246], -0.21, 0, 0.1, 0.035, 180, -22.5);
  ellipse([362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398], 0.21, 0, 0.1, 0.035, 180, -22.5);
  ellipse([468], -0.21, 0, 0, 0, 0, 0);
  ellipse([469, 470, 471, 472], -0.21, 0, 0.042, 0.042, 0, 90);
  ellipse([473], 0.21, 0, 0, 0, 0, 0);
  ellipse([474, 475, 476, 477], 0.21, 0, 0.042, 0.042, 0, 90);
  const bx = [0.38, 0.32, 0.25, 0.17, 0.09], by = [-0.10, -0.135, -0.15, -0.145, -0.13];
  const A = [70, 63, 105, 66, 107, 46, 53, 52, 65, 55], B = [300, 293, 334, 296, 336, 276, 283, 282, 295, 285];
  for (let i = 0; i < 5; i++) {
    put(A[i], -bx[i], by[i]); put(A[i + 5], -bx[i], by[i] + 0.03);
    put(B[i], bx[i], by[i]); put(B[i + 5], bx[i], by[i] + 0.03);
  }
  ellipse([61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185], 0, 0.42, 0.19, 0.065, 180, -18);
  for (const [id, x, y] of [[9, 0, -0.12], [168, 0, -0.02], [6, 0, 0.04], [197, 0, 0.09], [195, 0, 0.13], [5, 0, 0.18],
    [4, 0, 0.21], [1, 0, 0.23], [19, 0, 0.25], [94, 0, 0.265], [2, 0, 0.275], [98, -0.075, 0.25], [327, 0.075, 0.25],
    [48, -0.07, 0.2], [278, 0.07, 0.2], [64, -0.085, 0.24], [294, 0.085, 0.24], [129, -0.065, 0.21], [358, 0.065, 0.21],
    [205, -0.25, 0.24], [425, 0.25, 0.24]]) put(id, x, y);
  return lm;
}

module.exports = { mirroredFace };
