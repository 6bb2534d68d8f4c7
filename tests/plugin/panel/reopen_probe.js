// Put in front of the panel page's script by the panel host's reopen test (never installed). It
// does what a streamer does each time the panel is shown: as soon as the controls take input, it
// moves the global strength to the next value of its list and, once the native side confirmed
// it, presses the page's own close button. It sends nothing itself and keeps the page's timers.
(function () {
  'use strict';
  var values = [90, 75, 60, 45, 30];
  var round = 0;
  var busy = false;

  function after(check, then) {
    var poll = setInterval(function () {
      if (!check()) return;
      clearInterval(poll);
      then();
    }, 50);
  }

  function shown() {
    if (busy || document.hidden) return;
    busy = true;
    var value = values[round++ % values.length];
    var range = document.querySelector('.global-range');
    after(function () { return !range.disabled; }, function () {
      range.value = String(value);
      range.dispatchEvent(new Event('input', { bubbles: true }));
      range.dispatchEvent(new Event('change', { bubbles: true }));
      after(function () {
        return document.getElementById('global-number').textContent === value + '%' &&
          document.getElementById('scheme-state').textContent === '原生参数已同步';
      }, function () {
        busy = false;
        document.getElementById('wf494-close').click();
      });
    });
  }

  document.addEventListener('visibilitychange', shown);
  document.addEventListener('DOMContentLoaded', shown);
}());
