#pragma once
// The panel's watch over its filter between page requests. The filter can change without the
// panel: OBS's own properties (their 默认值 button), a remote control such as obs-websocket, a
// profile or scene-collection switch. The panel looks each time it is shown and on its tick while
// shown; when the filter's studio revision moved, the bridge adopts the filter's state and the page
// gets it as an unsolicited snapshot, so what the page shows and the revision its next click quotes
// are the filter's own. Panel thread only.

#include "panel/panel_record.h"

namespace orvane {

// The status text the page shows after it took over an outside change.
inline constexpr const char* kFilterFollowedText = "滤镜已在工作台外更改，已同步当前值";

// Looks at the filter once, when the page is connected and the bridge not blocked (the tick's
// blocked road reads by itself). True when a snapshot was posted: the outside change as "ok", or,
// when the filter could not be read, the blocked snapshot that turns the page read-only until the
// tick reads the filter again.
bool followFilter(Panel& panel);

} // namespace orvane
