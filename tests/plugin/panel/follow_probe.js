// Put in front of the panel page's script by the panel host's outside-change test (never
// installed). It answers each outside value of the global strength the page shows with a click
// of its own, as a streamer would answer what they see: once the page says it took over a change
// made outside the panel and shows one of the values below, it moves the strength to that value's
// answer, once. It sends nothing itself and keeps the page's timers.
(function () {
  'use strict';
  var answers = { '100%': 75, '30%': 45 };
  var followed = '滤镜已在工作台外更改';

  function look() {
    if (document.hidden) return;
    var range = document.querySelector('.global-range');
    var number = document.getElementById('global-number');
    var status = document.getElementById('bridge-status');
    if (!range || !number || !status || range.disabled) return;
    var answer = answers[number.textContent];
    if (answer === undefined || status.textContent.indexOf(followed) < 0) return;
    delete answers[number.textContent];
    range.value = String(answer);
    range.dispatchEvent(new Event('input', { bubbles: true }));
    range.dispatchEvent(new Event('change', { bubbles: true }));
  }

  setInterval(look, 50);
}());
