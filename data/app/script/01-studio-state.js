// ---------------------------------------------------------------------------------------------
// Studio state: the neutral state, the strict check of a native state, patches.
// ---------------------------------------------------------------------------------------------
var StudioState = (function () {
  var CURVE_CHANNELS = ['RGB', 'L', 'R', 'G', 'B'];
  var PATCH_FIELDS = ['enabled', 'global', 'curves', 'style', 'whiteEnabled', 'multiply', 'add', 'faceRefine',
    'samples', 'selected'];
  var COLOUR = /^#[0-9a-fA-F]{6}$/;
  var TARGET = /^(band([0-9]|1[0-5])|custom[0-3])$/;

  function copy(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
  }

  function neutral() {
    var curves = {};
    CURVE_CHANNELS.forEach(function (channel) { curves[channel] = [[0, 0], [1, 1]]; });
    return {
      samples: [null, null, null, null], selected: 'band0', values: {}, enabled: true, global: 100,
      curves: curves, style: 'cool', whiteEnabled: true, multiply: '#FFFFFF', add: '#000000'
    };
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value) &&
      Object.getPrototypeOf(value) === Object.prototype;
  }
  function finite(value) { return typeof value === 'number' && isFinite(value); }
  function isColour(value) { return typeof value === 'string' && COLOUR.test(value); }

  function validCurve(points) {
    if (!Array.isArray(points) || points.length < 2 || points.length > 64) return false;
    for (var i = 0; i < points.length; i++) {
      var p = points[i];
      if (!Array.isArray(p) || p.length !== 2 || !finite(p[0]) || !finite(p[1])) return false;
      if (p[0] < 0 || p[0] > 1 || p[1] < 0 || p[1] > 1) return false;
      if (i > 0 && !(p[0] > points[i - 1][0])) return false;
    }
    return points[0][0] === 0 && points[points.length - 1][0] === 1;
  }

  // True when a snapshot's state can be shown.
  function validate(s) {
    if (!isPlainObject(s)) return false;
    if (!Array.isArray(s.samples) || s.samples.length !== 4) return false;
    for (var i = 0; i < 4; i++) if (s.samples[i] !== null && !isColour(s.samples[i])) return false;
    if (typeof s.selected !== 'string' || !TARGET.test(s.selected)) return false;
    if (typeof s.enabled !== 'boolean' || typeof s.whiteEnabled !== 'boolean') return false;
    if (!finite(s.global) || s.global < 0 || s.global > 100) return false;
    if (s.style !== 'cool' && s.style !== 'pink' && s.style !== 'warm') return false;
    if (!isColour(s.multiply) || !isColour(s.add)) return false;
    if (s.faceRefine !== undefined && (typeof s.faceRefine !== 'string' || s.faceRefine.length > 16384)) return false;
    if (!isPlainObject(s.values)) return false;
    var keys = Object.keys(s.values);
    if (keys.length > 512) return false;
    for (var k = 0; k < keys.length; k++) if (!finite(s.values[keys[k]])) return false;
    if (!isPlainObject(s.curves)) return false;
    for (var c = 0; c < CURVE_CHANNELS.length; c++) if (!validCurve(s.curves[CURVE_CHANNELS[c]])) return false;
    return true;
  }

  // Applies a patch ({values, fields}) to a state in place.
  function applyPatch(target, patch) {
    if (!patch) return target;
    if (patch.values) {
      Object.keys(patch.values).forEach(function (key) { target.values[key] = patch.values[key]; });
    }
    if (patch.fields) {
      Object.keys(patch.fields).forEach(function (key) {
        if (PATCH_FIELDS.indexOf(key) >= 0) target[key] = copy(patch.fields[key]);
      });
    }
    return target;
  }

  // Merges patch `more` into the accumulated patch `into` (values with values, fields with fields).
  function mergePatch(into, more) {
    if (!more) return into;
    if (more.values) {
      into.values = into.values || {};
      Object.keys(more.values).forEach(function (key) { into.values[key] = more.values[key]; });
    }
    if (more.fields) {
      into.fields = into.fields || {};
      Object.keys(more.fields).forEach(function (key) { into.fields[key] = copy(more.fields[key]); });
    }
    return into;
  }

  // True when applying the patch would change the shown state.
  function patchChanges(shown, patch) {
    if (!patch) return false;
    var values = patch.values || {};
    for (var key in values) {
      if (Object.prototype.hasOwnProperty.call(values, key) && shown.values[key] !== values[key]) return true;
    }
    var fields = patch.fields || {};
    for (var name in fields) {
      if (Object.prototype.hasOwnProperty.call(fields, name) &&
          JSON.stringify(shown[name]) !== JSON.stringify(fields[name])) return true;
    }
    return false;
  }

  // The patch that puts every field (but the samples and the target) and every value of `before` back.
  function restoringPatch(before) {
    var fields = {};
    PATCH_FIELDS.forEach(function (name) {
      if (name !== 'samples' && name !== 'selected' && before[name] !== undefined) fields[name] = copy(before[name]);
    });
    return { values: copy(before.values), fields: fields };
  }

  // True when two states give the same picture: every field and value alike, whatever is selected
  // and in whatever order the values came.
  function sameLook(a, b) {
    if (!a || !b) return false;
    function canonical(s) {
      var values = {};
      Object.keys(s.values || {}).sort().forEach(function (key) { values[key] = s.values[key]; });
      var fields = {};
      PATCH_FIELDS.forEach(function (name) { if (name !== 'selected') fields[name] = s[name] === undefined ? null : s[name]; });
      return JSON.stringify([fields, values]);
    }
    return canonical(a) === canonical(b);
  }

  return {
    CURVE_CHANNELS: CURVE_CHANNELS, copy: copy, neutral: neutral, validate: validate, applyPatch: applyPatch,
    mergePatch: mergePatch, patchChanges: patchChanges, restoringPatch: restoringPatch, isColour: isColour,
    sameLook: sameLook
  };
}());
