// ---------------------------------------------------------------------------------------------
// Page shell: navigation, status line, toasts, window buttons, glass and the appearance
// preference, wired to one request client. Runs only in the panel's browser.
// ---------------------------------------------------------------------------------------------
var PageShell = (function () {
  var PAGES = [
    { id: 'colors', tab: 'HSL' }, { id: 'white', tab: '白感风格' }, { id: 'body', tab: '美体' },
    { id: 'face', tab: '美型' }, { id: 'makeup', tab: '妆容滤镜' }, { id: 'basic', tab: '基础修正' },
    { id: 'curves', tab: '曲线' }, { id: 'customers', tab: '我的方案' }, { id: 'settings', tab: null }
  ];
  var APPEARANCE_KEY = 'norlite-studio-appearance-v1';
  var GLASS_DEBOUNCE_MS = 180;
  var TOAST_MS = 3000;
  var WINDOW_TOAST = '窗口按钮要在 OBS 里打开的工作台才能用。';

  // Glass percentage to the shell's style variables.
  function glassScale(p) { return p <= 38 ? 1 + (38 - p) / 38 * 0.612903 : (100 - p) / 62; }

  // A stored appearance text to a preference; anything unknown reads as the default.
  function readAppearance(text) {
    var pref = { theme: 'peach', font: 'normal' };
    try {
      var stored = JSON.parse(text);
      if (stored && stored.theme === 'calm') pref.theme = 'calm';
      if (stored && stored.font === 'large') pref.font = 'large';
    } catch (e) { /* a missing or unreadable entry gives the defaults */ }
    return pref;
  }

  function pageName(page) {
    for (var i = 0; i < PAGES.length; i++) if (PAGES[i].id === page) return page;
    return 'colors';
  }

  return { PAGES: PAGES, APPEARANCE_KEY: APPEARANCE_KEY, GLASS_DEBOUNCE_MS: GLASS_DEBOUNCE_MS, TOAST_MS: TOAST_MS,
    WINDOW_TOAST: WINDOW_TOAST, glassScale: glassScale, readAppearance: readAppearance, pageName: pageName };
}());

if (typeof module === 'object' && module && module.exports) {
  module.exports.PageShell = PageShell;
}
