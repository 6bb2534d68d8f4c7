#include "native_panel/panels.h"

namespace orvane {

void closePanels() noexcept {}
void shutdownPanels() noexcept {}

} // namespace orvane
