// Put in front of the panel page's script by the panel host's ended-browser test (never
// installed). Once per page, as soon as the controls take input, it answers the global strength
// the page shows with a click of its own: 100% (a filter not yet edited) with 80, 80% (the edit
// the page before made) with 85. The filter reaching 85 shows that a new page showed the filter's
// value and edits it. It sends nothing itself and keeps the page's timers.
(function () {
  'use strict';
  var answers = { '100%': 80, '80%': 85 };
  var acted = false;

  function look() {
    if (acted || document.hidden) return;
    var range = document.querySelector('.global-range');
    var number = document.getElementById('global-number');
    if (!range || !number || range.disabled) return;
    var answer = answers[number.textContent];
    if (answer === undefined) return;
    acted = true;
    range.value = String(answer);
    range.dispatchEvent(new Event('input', { bubbles: true }));
    range.dispatchEvent(new Event('change', { bubbles: true }));
  }

  setInterval(look, 50);
}());
