// The panel page's script: the request client that keeps a pending display of the studio state in
// step with the native bridge, the face-shaping preview core (`MX`) and the page's own shell. The
// pure parts at the top need no document, so tools (and the node tests) can load this file as a
// module; the shell at the bottom runs only inside the panel's browser.
'use strict';
